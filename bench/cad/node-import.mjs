// Child process of run.mts: one STEP import per request, each in a new thread that loads the
// kernel's script and initialises the kernel from the module bytes it is given, as a new preview
// worker does. Started with --no-wasm-native-module-cache-enabled, so that no thread is handed
// the kernel another thread compiled (V8 otherwise shares a compiled module between threads of
// one process while any of them holds it).
import { createRequire } from 'node:module';
import { Worker } from 'node:worker_threads';

const loader = createRequire(import.meta.url).resolve('occt-import-js');
const code = `
  const { parentPort, workerData } = require('node:worker_threads');
  require(workerData.loader)({ wasmBinary: workerData.wasm, print() {}, printErr() {} }).then((occt) => {
    const result = occt.ReadStepFile(workerData.model, workerData.params);
    parentPort.postMessage(result.success === true);
  }, () => parentPort.postMessage(false));`;

function importInThread({ wasm, model, params }) {
  return new Promise((resolve, reject) => {
    const thread = new Worker(code, { eval: true, workerData: { loader, wasm, model, params } });
    thread.once('message', (ok) => {
      void thread.terminate();
      if (ok) resolve();
      else reject(new Error('import failed'));
    });
    thread.once('error', reject);
  });
}

process.on('message', async (request) => {
  const started = performance.now();
  try {
    await importInThread(request);
    process.send({ ms: performance.now() - started });
  } catch (err) {
    process.send({ error: String(err) });
  }
});
