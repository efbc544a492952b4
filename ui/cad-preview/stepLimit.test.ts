// @vitest-environment node
// The mesh-count limit with the real kernel: a STEP file of 5000 separate solids is shown,
// one of 5001 is refused.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import { describe, expect, it } from 'vitest';
import { checkCadResult } from './checks/cadResult';
import { stepSolids } from './testing/step-solids.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pkgDir = dirname(createRequire(import.meta.url).resolve('occt-import-js/package.json'));

/** Runs the shipped worker script in a thread with the real kernel; resolves with its one answer. */
function importInWorker(model: Uint8Array, id: number): Promise<unknown> {
  const wasm = readFileSync(join(pkgDir, 'dist', 'occt-import-js.wasm'));
  return new Promise((resolve, reject) => {
    const worker = new Worker(join(here, 'worker-harness.cjs'), { workerData: { kernel: 'real' } });
    let answer: unknown;
    worker.on('error', reject);
    worker.on('exit', () => resolve(answer));
    worker.on('message', (m: { type: string; message?: unknown }) => {
      if (m.type === 'ready') {
        const message = { kind: 'import', id, format: 'step', model: model.slice().buffer, wasm: wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength) };
        worker.postMessage(message, [message.model, message.wasm]);
      } else if (m.type === 'message') {
        answer = m.message;
      } else if (m.type === 'closed') {
        void worker.terminate();
      }
    });
  });
}

describe('STEP files of many separate solids', () => {
  it.each([
    [5000, 'ok'],
    [5001, 'CAD_PREVIEW_LIMIT'],
  ])('%i solids → %s', async (count, expected) => {
    const model = new TextEncoder().encode(stepSolids(count));
    expect(model.length).toBeLessThanOrEqual(20 * 1048576);
    const answer = (await importInWorker(model, 5)) as { kind: string; code?: string };
    if (expected === 'ok') {
      const checked = checkCadResult(answer, 5);
      expect(checked.ok && checked.result.meshes.length).toBe(count);
    } else {
      expect(answer).toEqual({ kind: 'error', id: 5, code: expected });
    }
  }, 600_000);
});
