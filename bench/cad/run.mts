// CAD preview benchmark.
//
//   node --import tsx bench/cad/run.mts [--runs 5] [--only checks|step] [--sample-only] [--fresh-process]
//
// 1. Pre-parse checks of ~20 MiB STL (binary and text), OBJ and GLB files against the three.js
//    loaders' parse of the same bytes, in Node. Target: a check costs at most a quarter of a parse.
// 2. STEP import, call to checked result: in chromium through the page's import (module fetch,
//    digest, worker, kernel, transfer, result checks) against occt-import-js called directly in Node
//    (module initialisation and ReadStepFile with the same parameters), on the kernel package's
//    largest STEP sample and on a file of 5,000 separate solids. Median of the runs after one
//    warm-up. Target: chromium at most 1.25 × Node + 150 ms. Node is measured twice: with a kernel
//    initialised afresh in a new thread per import (as each preview's worker does), and in one
//    warm process, where V8 serves each initialisation from the kernel it compiled before.
//    --fresh-process adds a new Node process per import (start-up included).
import { execFileSync, fork } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { GLTFExporter } from 'three/examples/jsm/exporters/GLTFExporter.js';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';
import * as THREE from 'three';
import { checkGlb } from '../../ui/cad-preview/checks/glb.ts';
import { checkObj } from '../../ui/cad-preview/checks/obj.ts';
import { checkStl } from '../../ui/cad-preview/checks/stl.ts';
import { stepSolids } from '../../ui/cad-preview/testing/step-solids.mjs';
import { launchBrowser } from '../../e2e/lib/browser.ts';
import { startService } from '../../e2e/lib/service.ts';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const option = (name: string, fallback: string) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
};
const RUNS = Number(option('--runs', '5'));
const ONLY = option('--only', '');
const SAMPLE_ONLY = process.argv.includes('--sample-only');
const FRESH_PROCESS = process.argv.includes('--fresh-process');
const LIMIT = 20 * 1048576;

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}
/** Alternates the two so that both meet the same load of a busy machine; medians of each. */
async function timedPair(a: () => unknown, b: () => unknown | Promise<unknown>): Promise<[number, number]> {
  await a();
  await b();
  const ta: number[] = [];
  const tb: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    let t = performance.now();
    await a();
    ta.push(performance.now() - t);
    t = performance.now();
    await b();
    tb.push(performance.now() - t);
  }
  return [median(ta), median(tb)];
}
const ms = (v: number) => `${v.toFixed(v < 10 ? 2 : 0)} ms`;

// --- 1. checks against loaders -------------------------------------------------------------

function bigBinaryStl(): Uint8Array {
  const facets = Math.floor((LIMIT - 84) / 50);
  const bytes = new Uint8Array(84 + 50 * facets);
  const view = new DataView(bytes.buffer);
  view.setUint32(80, facets, true);
  for (let f = 0; f < facets; f++) for (let k = 0; k < 12; k++) view.setFloat32(84 + 50 * f + 4 * k, (f % 997) + k, true);
  return bytes;
}
function bigTextStl(): Uint8Array {
  const facet = (i: number) =>
    `facet normal 0 0 1\n outer loop\n  vertex ${i} 0 0\n  vertex ${i + 1} 0 0\n  vertex ${i} 1 0\n endloop\nendfacet\n`;
  const parts = ['solid big\n'];
  let size = 10;
  for (let i = 0; size < LIMIT - 200; i++) {
    const f = facet(i % 100000);
    parts.push(f);
    size += f.length;
  }
  parts.push('endsolid big\n');
  return new TextEncoder().encode(parts.join(''));
}
function bigObj(): Uint8Array {
  // Six-decimal coordinates keep the file within the line limit at 20 MiB.
  const lines: string[] = ['o big'];
  let size = 0;
  let v = 0;
  const c = (x: number) => (x + 0.123456).toFixed(6);
  while (size < LIMIT - 400) {
    const quad =
      `v ${c(v)} ${c(0)} ${c(v / 3)}\nv ${c(v + 1)} ${c(0)} ${c(v / 3)}\nv ${c(v + 1)} ${c(1)} ${c(v / 3)}\n` +
      `v ${c(v)} ${c(1)} ${c(v / 3)}\nf ${v + 1} ${v + 2} ${v + 3}\nf ${v + 1} ${v + 3} ${v + 4}`;
    lines.push(quad);
    size += quad.length + 1;
    v += 4;
  }
  return new TextEncoder().encode(lines.join('\n'));
}
async function bigGlb(): Promise<Uint8Array> {
  // The exporter reads its blobs back with FileReader.
  (globalThis as Record<string, unknown>).FileReader ??= class {
    result: ArrayBuffer | null = null;
    onloadend: (() => void) | null = null;
    readAsArrayBuffer(blob: Blob) {
      void blob.arrayBuffer().then((b) => ((this.result = b), this.onloadend?.()));
    }
  };
  const vertices = Math.floor((LIMIT - 4096) / (12 + 12 + 4));
  const g = new THREE.BufferGeometry();
  const pos = new Float32Array(vertices * 3).map((_, i) => (i * 7919) % 1000);
  g.setAttribute('position', new THREE.BufferAttribute(pos, 3));
  g.setAttribute('normal', new THREE.BufferAttribute(new Float32Array(vertices * 3).fill(0.5), 3));
  g.setIndex(new THREE.BufferAttribute(new Uint32Array(vertices).map((_, i) => i), 1));
  const out = await new GLTFExporter().parseAsync(new THREE.Mesh(g, new THREE.MeshStandardMaterial()), { binary: true });
  return new Uint8Array(out as ArrayBuffer);
}

async function checksAgainstLoaders() {
  const buf = (b: Uint8Array) => b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;
  const files: [string, Uint8Array, (b: Uint8Array) => string, (b: Uint8Array) => unknown][] = [
    ['STL binary', bigBinaryStl(), checkStl, (b) => new STLLoader().parse(buf(b))],
    ['STL text', bigTextStl(), checkStl, (b) => new STLLoader().parse(buf(b))],
    ['OBJ', bigObj(), checkObj, (b) => new OBJLoader().parse(new TextDecoder().decode(b))],
    ['GLB', await bigGlb(), checkGlb, (b) => new GLTFLoader().parseAsync(buf(b), '')],
  ];
  console.log('\nPre-parse checks against the three.js loaders (Node, median of %d after a warm-up)', RUNS);
  console.log('| file | size | check | loader parse | check / parse | target ≤ 0.25 |');
  console.log('|---|---|---|---|---|---|');
  for (const [name, bytes, check, parse] of files) {
    if (check(bytes) !== 'ok') throw new Error(`${name}: the check refused the benchmark file (${check(bytes)})`);
    const [c, p] = await timedPair(() => check(bytes), () => parse(bytes));
    console.log(`| ${name} | ${(bytes.length / 1048576).toFixed(2)} MiB | ${ms(c)} | ${ms(p)} | ${(c / p).toFixed(3)} | ${c / p <= 0.25 ? 'met' : 'MISSED'} |`);
  }
}

// --- 2. STEP import, chromium against Node ---------------------------------------------------

const PARAMS = { linearUnit: 'millimeter', linearDeflectionType: 'bounding_box_ratio', linearDeflection: 0.001, angularDeflection: 0.5 };

function largestStep(dir: string): string {
  let best = '';
  let size = -1;
  const walk = (d: string) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      const st = statSync(p);
      if (st.isDirectory()) walk(p);
      else if (/\.(stp|step)$/i.test(name) && st.size > size) {
        best = p;
        size = st.size;
      }
    }
  };
  walk(dir);
  return best;
}

/** Module initialisation and ReadStepFile in a new Node process (start-up included). */
function importInFreshProcess(file: string): void {
  const require = createRequire(import.meta.url);
  const pkg = require.resolve('occt-import-js');
  const wasm = join(dirname(require.resolve('occt-import-js/package.json')), 'dist', 'occt-import-js.wasm');
  const code = `
    const { readFileSync } = require('node:fs');
    require(${JSON.stringify(pkg)})({ wasmBinary: readFileSync(${JSON.stringify(wasm)}), print() {}, printErr() {} }).then((occt) => {
      const r = occt.ReadStepFile(new Uint8Array(readFileSync(${JSON.stringify(file)})), ${JSON.stringify(PARAMS)});
      process.exit(r.success ? 0 : 1);
    });`;
  execFileSync(process.execPath, ['-e', code], { stdio: 'ignore' });
}

/** Imports in new threads of a child process whose kernel is compiled afresh for each (node-import.mjs). */
function freshThreadImporter() {
  const child = fork(fileURLToPath(new URL('./node-import.mjs', import.meta.url)), [], {
    execArgv: ['--no-wasm-native-module-cache-enabled'],
    serialization: 'advanced',
    stdio: ['ignore', 'inherit', 'inherit', 'ipc'],
  });
  return {
    run(wasm: Uint8Array, model: Uint8Array): Promise<number> {
      return new Promise((resolve, reject) => {
        child.once('message', (m: { ms?: number; error?: string }) => (m.ms === undefined ? reject(new Error(m.error)) : resolve(m.ms)));
        child.send({ wasm, model, params: PARAMS });
      });
    },
    stop: () => child.kill(),
  };
}

/** Runs each measure once as a warm-up, then `RUNS` rounds of all of them in turn; medians. */
async function timedRounds(measures: (() => Promise<number>)[]): Promise<number[]> {
  for (const m of measures) await m();
  const times = measures.map(() => [] as number[]);
  for (let r = 0; r < RUNS; r++) for (const [i, m] of measures.entries()) times[i].push(await m());
  return times.map(median);
}
const clock = (work: () => unknown) => async () => {
  const t = performance.now();
  await work();
  return performance.now() - t;
};

async function stepImports() {
  const require = createRequire(import.meta.url);
  const pkg = dirname(require.resolve('occt-import-js/package.json'));
  const occtimportjs = require('occt-import-js') as (o: object) => Promise<{ ReadStepFile(b: Uint8Array, p: object): { success: boolean } }>;
  const wasm = readFileSync(join(pkg, 'dist', 'occt-import-js.wasm'));
  const samples = join(pkg, 'test', 'testfiles');
  const largest = largestStep(samples);
  const benchDir = join(repo, 'dev-service', 'media', 'bench');
  mkdirSync(benchDir, { recursive: true });
  const solidsFile = join(benchDir, 'solids-5000.step');
  writeFileSync(solidsFile, stepSolids(5000));
  const files: [string, string, string][] = [
    [`largest sample (${relative(samples, largest)})`, largest, `/media/occt-samples/${relative(samples, largest).split('/').map(encodeURIComponent).join('/')}`],
    ['5,000 separate solids', solidsFile, '/media/bench/solids-5000.step'],
  ].slice(0, SAMPLE_ONLY ? 1 : 2) as [string, string, string][];

  const ui = mkdtempSync(join(tmpdir(), 'qor-bench-ui-'));
  let service: Awaited<ReturnType<typeof startService>> | null = null;
  let browser: Awaited<ReturnType<typeof launchBrowser>> | null = null;
  const importer = freshThreadImporter();
  try {
    execFileSync('npm', ['run', 'build', '-w', 'ui', '--', '--outDir', ui], {
      cwd: repo,
      stdio: ['ignore', 'ignore', 'inherit'],
      env: { ...process.env, QOR_UI_TEST_PAGES: '1', QOR_UI_SERVICE_ORIGIN: '' },
    });
    service = await startService({ uiDist: ui, seed: false, testFaults: false });
    browser = await launchBrowser();
    const page = browser.page;
    await page.goto(`${service.origin}/test/cad-preview`);
    await page.waitForFunction(() => typeof window.qorCadImportMs === 'function');

    console.log('\nSTEP import, call to checked result (median of %d rounds after a warm-up round)', RUNS);
    console.log('Node, fresh: occt-import-js in a new thread per import, its kernel compiled from the module bytes each time,');
    console.log('as in a new preview worker (rounds alternate with chromium). Node, warm: imports one after another in one');
    console.log('process, where V8 hands each initialisation the kernel it compiled and optimised in the run before.');
    console.log('| file | size | Node, fresh | Node, warm | chromium (page → worker → checks) | target 1.25 × fresh + 150 ms | | target 1.25 × warm + 150 ms | |' + (FRESH_PROCESS ? ' Node, fresh process |' : ''));
    console.log('|---|---|---|---|---|---|---|---|---|' + (FRESH_PROCESS ? '---|' : ''));
    for (const [name, path, src] of files) {
      const bytes = new Uint8Array(readFileSync(path));
      const warm = clock(async () => {
        const occt = await occtimportjs({ wasmBinary: wasm, print() {}, printErr() {} });
        if (!occt.ReadStepFile(bytes, PARAMS).success) throw new Error(`${name}: import failed`);
      });
      const fresh = () => importer.run(wasm, bytes);
      const inPage = () => page.evaluate((s) => window.qorCadImportMs!(s, 'step', 600000), src);
      // The warm runs follow one another so that each finds the kernel of the one before.
      const [nodeWarm] = await timedRounds([warm]);
      const measures = [fresh, inPage, ...(FRESH_PROCESS ? [clock(() => importInFreshProcess(path))] : [])];
      const [nodeFresh, chromium, freshProcess] = await timedRounds(measures);
      const verdict = (node: number) => {
        const target = 1.25 * node + 150;
        return `${ms(target)} | ${chromium <= target ? 'met' : 'MISSED'}`;
      };
      console.log(
        `| ${name} | ${(bytes.length / 1024).toFixed(0)} KiB | ${ms(nodeFresh)} | ${ms(nodeWarm)} | ${ms(chromium)} | ${verdict(nodeFresh)} | ${verdict(nodeWarm)} |` +
          (FRESH_PROCESS ? ` ${ms(freshProcess)} |` : ''),
      );
    }
  } finally {
    importer.stop();
    await browser?.close();
    await service?.stop();
    rmSync(ui, { recursive: true, force: true });
    rmSync(benchDir, { recursive: true, force: true });
  }
}

if (ONLY !== 'step') await checksAgainstLoaders();
if (ONLY !== 'checks') await stepImports();
