import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { sendJson, startServer, type TestServer } from '../../testing/httpServer';
import { clearTokens, setTokens } from '../api/client';
import { setSettingsForTests } from '../config';
import { bodyDigest } from './canonical';
import { guardedCommand, type CommandScope, type GuardedCommandDescription } from './guarded';

// A service stand-in with real receipt semantics: one application per key, receipts by key,
// and switches for losing an answer or forging a receipt.
interface Stored { receipt: Record<string, unknown>; status: number }
const receipts = new Map<string, Stored>();
let applied = 0;
let cutNext = false;
let refuseNext = 0;
let forge: Record<string, unknown> | null = null;
let server: TestServer;

beforeAll(async () => {
  server = await startServer(async (req, res) => {
    const m = /^\/api\/notes\/commands\/([0-9a-f-]+)\//.exec(req.path);
    if (req.method === 'GET' && m) {
      const stored = receipts.get(m[1]);
      return stored ? sendJson(res, 200, { ...stored.receipt, ...forge }) : sendJson(res, 404, {});
    }
    if (req.method === 'POST' && req.path.startsWith('/api/notes/')) {
      if (refuseNext > 0) {
        sendJson(res, refuseNext, { detail: 'Сервис недоступен' });
        refuseNext = 0;
        return;
      }
      const body = JSON.parse(req.body) as Record<string, unknown>;
      const key = String(body.command_id);
      if (!receipts.has(key)) {
        const rejected = body.text === 'reject';
        if (!rejected) applied += 1;
        receipts.set(key, {
          status: rejected ? 422 : 201,
          receipt: {
            state: rejected ? 'rejected' : 'committed', applied: !rejected,
            code: rejected ? 'note_validation_rejected' : null, reason: null, action: 'note', command_id: key,
            actor_id: 7, organization_id: 1, site_id: 2, target_id: 2, target: { site: 2 },
            body_hash: await bodyDigest(body), result: rejected ? null : { id: applied, text: body.text },
          },
        });
      }
      const stored = receipts.get(key)!;
      if (cutNext) {
        cutNext = false;
        res.destroy();
        return;
      }
      return sendJson(res, stored.status, stored.receipt);
    }
    sendJson(res, 404, {});
  });
  setSettingsForTests({ serviceOrigin: server.origin });
});
afterAll(async () => {
  setSettingsForTests(null);
  await server.close();
});
beforeEach(() => {
  setTokens('access', 'refresh');
  receipts.clear();
  applied = 0;
  cutNext = false;
  refuseNext = 0;
  forge = null;
});
afterEach(() => {
  clearTokens();
  window.sessionStorage.clear();
});

const notesDescription = {
  keyPrefix: 'qor:test-note:v1:',
  scopeKey: (s) => `${s.actor}:${s.organization}:${s.site}`,
  action: 'note',
  keyMembers: () => ['command_id', 'idempotency_key'],
  validTarget: (t): t is { site: number } => typeof t === 'object' && t !== null && (t as { site: unknown }).site === 2,
  endpoint: (s) => `/api/notes/?organization=${s.organization}&site=${s.site}`,
  expectedStatus: [200, 201],
  receiptPath: (s, _t, key) => `/api/notes/commands/${key}/?organization=${s.organization}&site=${s.site}`,
  targetId: (s) => s.site,
  withCreatedAt: true,
  texts: {
    busy: 'busy', contextChanged: 'context', notStored: 'not stored', bodyChanged: 'body changed', answerDiffers: 'differs',
    foreignReceipt: 'foreign', historyChanged: 'history', removalFailed: 'removal', damaged: 'damaged', notFound: 'none',
  },
} satisfies GuardedCommandDescription<{ site: number }>;
const notes = guardedCommand<{ site: number }>(notesDescription);
const scope: CommandScope = { actor: 7, organization: 1, site: 2 };
const target = { site: 2 };
const build = (text: string) => (key: string) => ({ command_id: key, idempotency_key: key, organization: 1, text });
const stored = () => window.sessionStorage.getItem('qor:test-note:v1:7:1:2');

describe('guarded commands', () => {
  it('stores before sending and removes only after the receipt confirmed it', async () => {
    let seenBeforeSend: string | null = null;
    const outcome = await notes.start(scope, target, (key) => {
      seenBeforeSend = stored();
      return build('Заметка')(key);
    });
    expect(seenBeforeSend).toBeNull();
    expect(outcome).toMatchObject({ state: 'committed', result: { id: 1, text: 'Заметка' } });
    const [post, read] = server.requests.slice(-2);
    expect(post.method).toBe('POST');
    expect(read.path).toMatch(/^\/api\/notes\/commands\/[0-9a-f-]{36}\/\?organization=1&site=2$/);
    expect(stored()).toBeNull();
  });

  it('keeps a command whose answer was lost, blocks the scope and settles it by the check', async () => {
    cutNext = true;
    await expect(notes.start(scope, target, build('Первая'))).rejects.toThrow();
    expect(notes.pending(scope, target)).toBe('pending');
    await expect(notes.start(scope, target, build('Вторая'))).rejects.toThrow('busy');
    const outcome = await notes.resume(scope, target);
    expect(outcome).toMatchObject({ state: 'committed', result: { text: 'Первая' } });
    expect(applied).toBe(1);
    expect(notes.pending(scope, target)).toBe('none');
  });

  it('sends the stored body again, with its key, when the service holds no receipt of it', async () => {
    refuseNext = 503;
    await expect(notes.start(scope, target, build('Не дошла'))).rejects.toThrow();
    const key = (JSON.parse(stored()!) as { command_id: string }).command_id;
    await expect(notes.resume(scope, target)).resolves.toMatchObject({ state: 'committed', result: { text: 'Не дошла' } });
    const posts = server.requests.filter((r) => r.method === 'POST').slice(-2);
    expect(posts.map((r) => (JSON.parse(r.body) as { command_id: string }).command_id)).toEqual([key, key]);
    expect(applied).toBe(1);
  });

  it('settles a refusal after validation by its rejected receipt', async () => {
    await expect(notes.start(scope, target, build('reject'))).resolves.toMatchObject({ state: 'rejected' });
    expect(stored()).toBeNull();
  });

  it('never removes a record on a receipt of another command', async () => {
    forge = { body_hash: '0'.repeat(64) };
    await expect(notes.start(scope, target, build('Заметка'))).rejects.toThrow('foreign');
    expect(notes.pending(scope, target)).toBe('pending');
    forge = null;
    await expect(notes.resume(scope, target)).resolves.toMatchObject({ state: 'committed' });
  });

  it('treats an edited or out-of-range record as damaged and never deletes it', async () => {
    cutNext = true;
    await notes.start(scope, target, build('Заметка')).catch(() => undefined);
    const text = stored()!;
    const record = JSON.parse(text) as Record<string, unknown>;
    for (const change of [{ createdAt: Date.now() + 61_000 }, { actor: 8 }, { extra: 1 }, { body: { ...(record.body as object), command_id: 'x' } }]) {
      window.sessionStorage.setItem('qor:test-note:v1:7:1:2', JSON.stringify({ ...record, ...change }));
      expect(notes.pending(scope, target)).toBe('damaged');
      await expect(notes.resume(scope, target)).rejects.toThrow('damaged');
      await expect(notes.start(scope, target, build('Ещё'))).rejects.toThrow('busy');
    }
    // A body edited under its old digest is caught before anything is read from the service.
    window.sessionStorage.setItem('qor:test-note:v1:7:1:2', JSON.stringify({ ...record, body: { ...(record.body as object), text: 'Другая' } }));
    await expect(notes.resume(scope, target)).rejects.toThrow('body changed');
    expect(stored()).not.toBeNull();
  });

  it('stores nothing when the context changes while the body is built', async () => {
    let current = true;
    await expect(
      notes.start(scope, target, (key) => {
        current = false;
        return build('Заметка')(key);
      }, { isCurrent: () => current }),
    ).rejects.toThrow('context');
    expect(stored()).toBeNull();
    expect(applied).toBe(0);
  });

  it('takes the own receipt check of a member in place of the common one', async () => {
    // The member does not look at target_id; the common check does.
    const own = guardedCommand<{ site: number }>({
      ...notesDescription,
      keyPrefix: 'qor:test-note-own:v1:',
      matchReceipt: (value) => ((value as { action?: unknown }).action === 'note' ? null : 'action'),
    });
    forge = { target_id: 99 };
    await expect(own.start(scope, target, build('Своя'))).resolves.toMatchObject({ state: 'committed' });
    await expect(notes.start(scope, target, build('Обычная'))).rejects.toThrow('foreign');
    expect(notes.pending(scope, target)).toBe('pending');
  });
});
