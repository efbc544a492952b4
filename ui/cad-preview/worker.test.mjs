// The CAD-preview worker script, run in a worker thread with the real kernel
// and with stand-in kernels that return hostile or oversized results.
//   node --test ui/cad-preview/worker.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { Worker } from 'node:worker_threads';

const require = createRequire(import.meta.url);
const pkgDir = dirname(require.resolve('occt-import-js/package.json'));
const harness = new URL('./worker-harness.cjs', import.meta.url);
const WASM_LENGTH = 7604031;

const realWasm = () => {
  const b = readFileSync(join(pkgDir, 'dist', 'occt-import-js.wasm'));
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength);
};
const bytes = (text) => new TextEncoder().encode(text).buffer;

// Starts the worker, posts the messages and collects everything it says
// until it closes (or the time runs out).
function runWorker(kernel, messages, { timeout = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(harness, { workerData: { kernel } });
    const seen = { replies: [], reads: [], closed: false };
    const timer = setTimeout(() => worker.terminate().then(() => resolve(seen)), timeout);
    worker.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    worker.on('exit', () => {
      clearTimeout(timer);
      resolve(seen);
    });
    worker.on('message', (m) => {
      if (m.type === 'ready') {
        for (const [message, transfer] of messages) worker.postMessage(message, transfer ?? []);
      } else if (m.type === 'message') {
        seen.replies.push(m.message);
      } else if (m.type === 'read') {
        seen.reads.push(m.format);
      } else if (m.type === 'closed') {
        seen.closed = true;
        worker.terminate();
      }
    });
  });
}

const importMessage = (extra = {}) => {
  const message = { kind: 'import', id: 7, format: 'step', model: bytes('ISO-10303-21;'), wasm: new ArrayBuffer(WASM_LENGTH), ...extra };
  return [message, [message.model, message.wasm].filter((b) => b instanceof ArrayBuffer)];
};

test('imports a STEP file with the real kernel and ignores a second message', async () => {
  const model = readFileSync(join(pkgDir, 'test', 'testfiles', 'cube-10x10mm', 'Cube 10x10.stp'));
  const first = { kind: 'import', id: 41, format: 'step', model: model.buffer.slice(model.byteOffset, model.byteOffset + model.byteLength), wasm: realWasm() };
  const [second, secondTransfer] = importMessage({ id: 42 });
  const seen = await runWorker('real', [[first, [first.model, first.wasm]], [second, secondTransfer]], { timeout: 60000 });
  assert.equal(seen.replies.length, 1);
  assert.ok(seen.closed);
  const result = seen.replies[0];
  assert.equal(result.kind, 'result');
  assert.equal(result.id, 41);
  assert.equal(result.version, '0.0.23');
  assert.equal(result.unit, 'mm');
  assert.deepEqual(result.params, { linearUnit: 'millimeter', linearDeflectionType: 'bounding_box_ratio', linearDeflection: 0.001, angularDeflection: 0.5 });
  assert.ok(result.meshes.length >= 1);
  let max = -Infinity;
  for (const m of result.meshes) {
    assert.ok(m.position instanceof Float32Array && m.position.length % 3 === 0);
    assert.ok(m.index instanceof Uint32Array && m.index.length % 3 === 0);
    assert.ok(m.normal === null || (m.normal instanceof Float32Array && m.normal.length === m.position.length));
    for (const v of m.index) assert.ok(v < m.position.length / 3);
    for (const v of m.position) max = Math.max(max, Math.abs(v));
  }
  assert.ok(max > 4 && max <= 10.001, `a 10 mm cube, got ${max}`);
  assert.equal(typeof result.root.name, 'string');
  assert.ok(Array.isArray(result.root.children));
});

test('refuses malformed import messages before touching the kernel', async () => {
  const cases = [
    [{ id: 0 }, 0],
    [{ id: -3 }, 0],
    [{ id: 1.5 }, 0],
    [{ id: '7' }, 0],
    [{ id: 2 ** 53 }, 0],
    [{ kind: 'render' }, 7],
    [{ format: 'stl' }, 7],
    [{ format: 'STEP' }, 7],
    [{ model: new ArrayBuffer(0) }, 7],
    [{ model: new ArrayBuffer(20 * 1048576 + 1) }, 7],
    [{ model: 'ISO-10303-21;' }, 7],
    [{ wasm: new ArrayBuffer(WASM_LENGTH - 1) }, 7],
    [{ wasm: undefined }, 7],
  ];
  for (const [extra, id] of cases) {
    const seen = await runWorker('maxMeshes', [importMessage(extra)]);
    assert.deepEqual(seen.replies, [{ kind: 'error', id, code: 'CAD_INVALID_INPUT' }], JSON.stringify(extra));
    assert.deepEqual(seen.reads, []);
    assert.ok(seen.closed);
  }
  const notAnObject = await runWorker('maxMeshes', [[null]]);
  assert.deepEqual(notAnObject.replies, [{ kind: 'error', id: 0, code: 'CAD_INVALID_INPUT' }]);
});

test('maps kernel outcomes and result checks to error codes', async () => {
  const cases = [
    ['failed', 'CAD_IMPORT_FAILED'],
    ['empty', 'CAD_IMPORT_FAILED'],
    ['throws', 'CAD_IMPORT_FAILED'],
    ['tooManyMeshes', 'CAD_PREVIEW_LIMIT'],
    ['nanPosition', 'CAD_IMPORT_OR_LIMIT_FAILED'],
    ['hugePosition', 'CAD_IMPORT_OR_LIMIT_FAILED'],
    ['indexOutOfRange', 'CAD_IMPORT_OR_LIMIT_FAILED'],
    ['fractionalIndex', 'CAD_IMPORT_OR_LIMIT_FAILED'],
    ['ragged', 'CAD_IMPORT_OR_LIMIT_FAILED'],
    ['tooManyVertices', 'CAD_IMPORT_OR_LIMIT_FAILED'],
    ['cycle', 'CAD_IMPORT_OR_LIMIT_FAILED'],
    ['deep:65', 'CAD_IMPORT_OR_LIMIT_FAILED'],
    ['badNodeMesh', 'CAD_IMPORT_OR_LIMIT_FAILED'],
  ];
  for (const [kernel, code] of cases) {
    const seen = await runWorker(kernel, [importMessage()]);
    assert.deepEqual(seen.replies, [{ kind: 'error', id: 7, code }], kernel);
    assert.ok(seen.closed, kernel);
  }
});

test('keeps results at the limits and cleans names and normals', async () => {
  const atLimit = await runWorker('maxMeshes', [importMessage({ format: 'iges' })]);
  assert.deepEqual(atLimit.reads, ['iges']);
  assert.equal(atLimit.replies[0].kind, 'result');
  assert.equal(atLimit.replies[0].meshes.length, 5000);

  const deep = await runWorker('deep:64', [importMessage()]);
  assert.equal(deep.replies[0].kind, 'result');

  const seen = await runWorker('normals', [importMessage()]);
  const result = seen.replies[0];
  assert.equal(result.kind, 'result');
  assert.ok(result.meshes[0].normal instanceof Float32Array);
  assert.equal(result.meshes[1].normal, null); // wrong length
  assert.equal(result.meshes[2].normal, null); // not finite
  assert.equal(result.root.name, ''); // missing name
  assert.equal(result.root.children[0].name, 'x'.repeat(255));
  assert.deepEqual(result.root.children[0].meshes, [2]);
});
