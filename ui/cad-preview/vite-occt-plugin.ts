// Puts the CAD-preview worker directory into the build: our fixed worker
// script plus the kernel's script loader, its WebAssembly module and the
// licence texts, taken unchanged from the occt-import-js package.
//
// Also defines, for the page side of the preview:
//   __QOR_OCCT_WASM_SHA256__  the module's SHA-256 (64 lower-case hex digits)
//   __QOR_OCCT_WASM_LENGTH__  the module's exact length in bytes
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

export const OCCT_VERSION = '0.0.23';
export const OCCT_DIR = `cad-preview/occt-${OCCT_VERSION}`;

interface KernelFile {
  name: string; // name in the worker directory
  path: string; // source on disk
}

function kernelFiles(): KernelFile[] {
  const here = dirname(fileURLToPath(import.meta.url));
  const require = createRequire(import.meta.url);
  const pkgJson = require.resolve('occt-import-js/package.json');
  const pkg = JSON.parse(readFileSync(pkgJson, 'utf8')) as { version?: string };
  if (pkg.version !== OCCT_VERSION) {
    throw new Error(`occt-import-js ${OCCT_VERSION} is required, found ${String(pkg.version)}`);
  }
  const dist = join(dirname(pkgJson), 'dist');
  return [
    { name: 'worker.js', path: join(here, `occt-${OCCT_VERSION}`, 'worker.js') },
    { name: 'occt-import-js.js', path: join(dist, 'occt-import-js.js') },
    { name: 'occt-import-js.wasm', path: join(dist, 'occt-import-js.wasm') },
    { name: 'license.occt-import-js.txt', path: join(dist, 'license.occt-import-js.txt') },
    { name: 'license.occt.txt', path: join(dist, 'license.occt.txt') },
  ];
}

const CONTENT_TYPES: Record<string, string> = {
  js: 'text/javascript',
  wasm: 'application/wasm',
  txt: 'text/plain; charset=utf-8',
};

/** The page's constants of the shipped module; refuses a worker whose length constant disagrees. */
export function occtDefines(files: KernelFile[] = kernelFiles()): Record<string, string> {
  const wasm = readFileSync(files.find((f) => f.name.endsWith('.wasm'))!.path);
  const worker = readFileSync(files[0].path, 'utf8');
  // The worker accepts only a module of exactly this build's length.
  const declared = /const WASM_LENGTH = (\d+);/.exec(worker);
  if (!declared || Number(declared[1]) !== wasm.length) {
    throw new Error(`worker.js expects a kernel module of ${declared?.[1]} bytes, the package has ${wasm.length}`);
  }
  const digest = createHash('sha256').update(wasm).digest('hex');
  return {
    __QOR_OCCT_WASM_SHA256__: JSON.stringify(digest),
    __QOR_OCCT_WASM_LENGTH__: JSON.stringify(wasm.length),
  };
}

export function occtKernelPlugin(): Plugin {
  const files = kernelFiles();
  const define = occtDefines(files);

  return {
    name: 'qor-occt-kernel',
    config() {
      return { define };
    },
    configureServer(server) {
      // The development server answers the same addresses from the sources.
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? '').split('?')[0];
        const file = files.find((f) => path === `/${OCCT_DIR}/${f.name}`);
        if (!file) return next();
        const ext = file.name.slice(file.name.lastIndexOf('.') + 1);
        res.setHeader('Content-Type', CONTENT_TYPES[ext] ?? 'application/octet-stream');
        res.setHeader('Cache-Control', 'no-store');
        res.end(readFileSync(file.path));
      });
    },
    generateBundle() {
      for (const file of files) {
        this.emitFile({ type: 'asset', fileName: `${OCCT_DIR}/${file.name}`, source: readFileSync(file.path) });
      }
    },
  };
}
