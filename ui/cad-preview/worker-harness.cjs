// Runs worker.js in a Node worker thread as a browser would run it: a global
// `self` with postMessage and close, importScripts resolved next to the
// worker, messages delivered to self.onmessage with structured cloning.
// workerData.kernel: "real" loads the package's loader; anything else names
// a stand-in kernel below.
const { parentPort, workerData } = require('node:worker_threads');
const { readFileSync } = require('node:fs');
const { join, dirname } = require('node:path');
const vm = require('node:vm');

const workerDir = join(__dirname, 'occt-0.0.23');
const loaderDir = join(dirname(require.resolve('occt-import-js/package.json')), 'dist');

globalThis.self = globalThis;
self.postMessage = (message, transfer) => parentPort.postMessage({ type: 'message', message }, transfer);
self.close = () => {
  parentPort.postMessage({ type: 'closed' });
  parentPort.close();
};

const mesh = (vertices, extra = {}) => ({
  attributes: {
    position: { array: Array.from({ length: vertices * 3 }, (_, i) => i % 7) },
    ...(extra.normal ? { normal: { array: extra.normal } } : {}),
  },
  index: { array: extra.index ?? Array.from({ length: 3 }, (_, i) => i % vertices) },
});
const ok = (meshes, root) => ({ success: true, meshes, root: root ?? { name: 'root', meshes: [0], children: [] } });

const scenarios = {
  failed: () => ({ success: false, meshes: [mesh(3)], root: {} }),
  empty: () => ok([]),
  throws: () => {
    throw new Error('kernel failure');
  },
  tooManyMeshes: () => ok(Array.from({ length: 5001 }, () => mesh(3))),
  maxMeshes: () => ok(Array.from({ length: 5000 }, () => mesh(3))),
  nanPosition: () => {
    const m = mesh(3);
    m.attributes.position.array[4] = NaN;
    return ok([m]);
  },
  hugePosition: () => {
    const m = mesh(3);
    m.attributes.position.array[4] = 1e300; // not finite as a 32-bit float
    return ok([m]);
  },
  indexOutOfRange: () => ok([mesh(3, { index: [0, 1, 3] })]),
  fractionalIndex: () => ok([mesh(3, { index: [0, 1, 1.5] })]),
  ragged: () => {
    const m = mesh(3);
    m.attributes.position.array.push(1);
    return ok([m]);
  },
  tooManyVertices: () => ok([mesh(1000000), mesh(1000001)]),
  normals: () =>
    ok(
      [mesh(3, { normal: Array(9).fill(0.5) }), mesh(3, { normal: Array(6).fill(0.5) }), mesh(3, { normal: [...Array(8).fill(0), Infinity] })],
      { meshes: [0, 1], children: [{ name: 'x'.repeat(300), meshes: [2], children: [] }] },
    ),
  cycle: () => {
    const root = { name: 'a', meshes: [0], children: [] };
    root.children.push(root);
    return ok([mesh(3)], root);
  },
  deep: (depth) => {
    let node = { name: 'leaf', meshes: [0], children: [] };
    for (let i = 1; i < depth; i++) node = { name: `n${i}`, meshes: [], children: [node] };
    return ok([mesh(3)], node);
  },
  badNodeMesh: () => ok([mesh(3)], { name: 'r', meshes: [1], children: [] }),
};

if (workerData.kernel === 'real') {
  // The loader's own Node detection expects these module globals.
  globalThis.require = require;
  globalThis.__dirname = loaderDir;
  globalThis.importScripts = (name) => vm.runInThisContext(readFileSync(join(loaderDir, name), 'utf8'));
} else {
  globalThis.importScripts = () => {
    globalThis.occtimportjs = async (options) => {
      if (!(options.wasmBinary instanceof Uint8Array)) throw new Error('no module bytes');
      const read = (format) => () => {
        parentPort.postMessage({ type: 'read', format });
        const [name, arg] = String(workerData.kernel).split(':');
        return scenarios[name](Number(arg));
      };
      return { ReadStepFile: read('step'), ReadIgesFile: read('iges') };
    };
  };
}

parentPort.on('message', (data) => {
  if (typeof self.onmessage === 'function') self.onmessage({ data });
});
vm.runInThisContext(readFileSync(join(workerDir, 'worker.js'), 'utf8'), { filename: 'worker.js' });
parentPort.postMessage({ type: 'ready' });
