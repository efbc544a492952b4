// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CadImportError, importExactCad, sha256Hex } from './exactCad';
import { fetchLimited } from './mediaFetch';
import { cadAnswer } from './testing/fixtures';
import { startServer, type TestServer } from '../testing/httpServer';

/** Stands in for the worker: records what it is sent and answers as the test says. */
class FakeWorker {
  posted: { message: any; transfer: Transferable[] }[] = [];
  terminated = false;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  constructor(private readonly answer: (w: FakeWorker, message: any) => void) {}
  postMessage(message: any, transfer: Transferable[]) {
    this.posted.push({ message, transfer });
    queueMicrotask(() => this.answer(this, message));
  }
  reply(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
  terminate() {
    this.terminated = true;
  }
}

const wasm = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]);
let digest = '';
beforeAll(async () => {
  digest = await sha256Hex(wasm.slice().buffer);
});

async function run(answer: (w: FakeWorker, message: any) => void, opts: { model?: ArrayBuffer; digest?: string; signal?: AbortSignal; timeoutMs?: number } = {}) {
  const workers: FakeWorker[] = [];
  let moduleSignal: AbortSignal | null = null;
  const outcome = await importExactCad({
    format: 'step',
    loadModel: async () => opts.model ?? new TextEncoder().encode('ISO-10303-21;').buffer,
    loadModule: async (signal) => {
      moduleSignal = signal;
      return wasm.slice().buffer;
    },
    expectedDigest: opts.digest ?? digest,
    startWorker: () => {
      const w = new FakeWorker(answer);
      workers.push(w);
      return w as unknown as Worker;
    },
    signal: opts.signal,
    timeoutMs: opts.timeoutMs,
  }).then(
    (result) => ({ ok: true as const, result }),
    (err: CadImportError) => ({ ok: false as const, code: err.code, reason: err.reason }),
  );
  return { outcome, workers, moduleSignal: moduleSignal as AbortSignal | null };
}

describe('exact CAD import', () => {
  it('posts bytes only, transfers both buffers and returns the checked result', async () => {
    const { outcome, workers, moduleSignal } = await run((w, m) => w.reply(cadAnswer(m.id, 2)));
    expect(outcome.ok).toBe(true);
    expect(workers).toHaveLength(1);
    const [{ message, transfer }] = workers[0].posted;
    expect(Object.keys(message).sort()).toEqual(['format', 'id', 'kind', 'model', 'wasm']);
    expect(message).toMatchObject({ kind: 'import', format: 'step' });
    expect(Number.isSafeInteger(message.id) && message.id > 0).toBe(true);
    expect(transfer).toEqual([message.model, message.wasm]);
    expect(workers[0].terminated).toBe(true);
    expect(moduleSignal!.aborted).toBe(true);
  });

  it('gives every request its own id', async () => {
    const ids: number[] = [];
    for (let i = 0; i < 3; i++) await run((w, m) => (ids.push(m.id), w.reply(cadAnswer(m.id))));
    expect(new Set(ids).size).toBe(3);
  });

  it.each<[string, (w: FakeWorker, m: any) => void, Parameters<typeof run>[1], string, number]>([
    ['a module whose digest differs', () => {}, { digest: 'f'.repeat(64) }, 'CAD_ASSET_INTEGRITY_FAILED', 0],
    ['an expected digest that is not 64 hex digits', () => {}, { digest: 'F'.repeat(64) }, 'CAD_ASSET_INTEGRITY_FAILED', 0],
    ['an empty model', () => {}, { model: new ArrayBuffer(0) }, 'CAD_PREVIEW_LIMIT', 0],
    ['a model over 20 MiB', () => {}, { model: new ArrayBuffer(20 * 1048576 + 1) }, 'CAD_PREVIEW_LIMIT', 0],
    ['a worker that cannot start', (w) => w.onerror?.({ preventDefault() {} } as ErrorEvent), {}, 'CAD_WORKER_FAILED', 1],
    ['an answer that cannot be read', (w) => w.onmessageerror?.(), {}, 'CAD_WORKER_FAILED', 1],
    ['the worker refusing the model as too big', (w, m) => w.reply({ kind: 'error', id: m.id, code: 'CAD_PREVIEW_LIMIT' }), {}, 'CAD_PREVIEW_LIMIT', 1],
    ['an error code the worker never sends', (w, m) => w.reply({ kind: 'error', id: m.id, code: 'OK' }), {}, 'CAD_INVALID_OR_LIMIT_RESULT', 1],
    ['a result for another request', (w, m) => w.reply(cadAnswer(m.id + 1)), {}, 'CAD_INVALID_OR_LIMIT_RESULT', 1],
    ['a result over the vertex limit', (w, m) => {
      const a = cadAnswer(m.id, 2);
      a.meshes[0].position = new Float32Array(3 * 2000000);
      a.meshes[0].normal = null;
      w.reply(a);
    }, {}, 'CAD_PREVIEW_LIMIT', 1],
  ])('fails on %s, terminating any worker', async (_, answer, opts, reason, started) => {
    const { outcome, workers } = await run(answer, opts);
    expect(outcome).toEqual({ ok: false, code: 'CAD_PREVIEW_UNAVAILABLE', reason });
    expect(workers).toHaveLength(started);
    expect(workers.every((w) => w.terminated)).toBe(true);
  });

  it('reports a cancel and a time-out alike, and stops the silent worker', async () => {
    const caller = new AbortController();
    const cancelled = run((w) => (w.posted.length ? caller.abort() : undefined), { signal: caller.signal });
    const timedOut = run(() => {}, { timeoutMs: 50 });
    for (const { outcome, workers } of await Promise.all([cancelled, timedOut])) {
      expect(outcome).toMatchObject({ ok: false, code: 'CAD_CANCELLED_OR_TIMEOUT' });
      expect(workers.map((w) => w.terminated)).toEqual([true]);
    }
  });
});

describe('limited download', () => {
  let server: TestServer;
  beforeAll(async () => {
    server = await startServer((req, res) => {
      const at = req.path;
      if (at === '/media/ok.stl') {
        res.writeHead(200, { 'Content-Type': 'model/stl' });
        res.end(Buffer.alloc(1000, 1));
      } else if (at === '/media/redirect.stl') {
        res.writeHead(302, { Location: '/media/ok.stl' });
        res.end();
      } else if (at === '/media/page.stl' || at === '/media/answer.stl') {
        res.writeHead(200, { 'Content-Type': at === '/media/page.stl' ? 'text/html; charset=utf-8' : 'application/problem+json' });
        res.end('<p>');
      } else if (at === '/media/declared.stl') {
        res.writeHead(200, { 'Content-Type': 'model/stl', 'Content-Length': 1001 });
        res.write(Buffer.alloc(10));
      } else if (at === '/media/stream.stl') {
        res.writeHead(200, { 'Content-Type': 'model/stl' });
        for (let i = 0; i < 11; i++) res.write(Buffer.alloc(100));
        res.end();
      } else {
        res.writeHead(404);
        res.end();
      }
    });
  });
  afterAll(() => server.close());

  const fetchCode = (path: string) =>
    fetchLimited(`${server.origin}${path}`, { limit: 1000, signal: new AbortController().signal }).then(
      (b) => `ok ${b.byteLength}`,
      (e: Error) => e.message,
    );

  it.each([
    ['/media/ok.stl', 'ok 1000'],
    ['/media/missing.stl', 'DOCUMENT_DOWNLOAD_FAILED'],
    ['/media/redirect.stl', 'DOCUMENT_DOWNLOAD_FAILED'],
    ['/media/page.stl', 'DOCUMENT_DOWNLOAD_FAILED'],
    ['/media/answer.stl', 'DOCUMENT_DOWNLOAD_FAILED'],
    ['/media/declared.stl', 'DOCUMENT_PREVIEW_LIMIT'],
    ['/media/stream.stl', 'DOCUMENT_PREVIEW_LIMIT'],
  ])('%s → %s', async (path, expected) => expect(await fetchCode(path)).toBe(expected));

});
