#!/usr/bin/env node
// Bundle budget of the UI and first paint of the sign-in screen.
//
//   node bench/ui/bundle-budget.mjs [--dist <built ui dir>] [--runs <n>] [--no-paint]
//
// 1. Builds the UI (or reads --dist), compresses the initial script and stylesheet named by
//    index.html with Brotli and prints their total against the 250 KB budget.
// 2. Builds an empty React page with the same toolchain and measures first-contentful-paint of
//    both pages in Debian's chromium (median of several runs), printing both and the ratio.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';
import { CHROMIUM_ARGS, serveStatic } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const BUDGET_KB = 250;
const RATIO_TARGET = 1.5;

function option(name, fallback) {
  const index = process.argv.indexOf(name);
  return index >= 0 ? process.argv[index + 1] : fallback;
}

function brotliSize(file) {
  return brotliCompressSync(readFileSync(file), {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT },
  }).length;
}

/** The script and stylesheet files that index.html loads before anything else. */
function initialAssets(dist) {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const refs = [
    ...html.matchAll(/<script[^>]+type="module"[^>]+src="([^"]+)"/g),
    ...html.matchAll(/<link[^>]+rel="(?:stylesheet|modulepreload)"[^>]+href="([^"]+)"/g),
  ].map((m) => m[m.length - 1]);
  return [...new Set(refs)].filter((ref) => ref.startsWith('/assets/')).map((ref) => join(dist, ref));
}

function buildUi(outDir) {
  execFileSync('npm', ['run', 'build', '-w', 'ui', '--', '--outDir', outDir], {
    cwd: repo,
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, QOR_UI_SERVICE_ORIGIN: '', QOR_UI_LOCAL_QA: '' },
  });
}

/**
 * An empty React page built the same way: the same page shell (head with its policy, manifest,
 * theme colour and icon, and the static files), Vite and the React plug-in, rendering one element.
 */
async function buildEmptyReact(outDir, uiDist) {
  const project = mkdtempSync(join(here, '.empty-react-'));
  try {
    const shell = readFileSync(join(uiDist, 'index.html'), 'utf8')
      .replace(/\s*<script type="module"[^>]*><\/script>/, '')
      .replace(/\s*<link rel="stylesheet"[^>]*>/, '')
      .replace('</head>', '    <script type="module" src="/main.jsx"></script>\n  </head>');
    writeFileSync(join(project, 'index.html'), shell);
    writeFileSync(
      join(project, 'main.jsx'),
      "import { createRoot } from 'react-dom/client';\n" +
        "createRoot(document.getElementById('root')).render(<main>QOR Studio</main>);\n",
    );
    const { build } = await import('vite');
    const react = (await import('@vitejs/plugin-react')).default;
    await build({
      root: project,
      configFile: false,
      logLevel: 'error',
      publicDir: join(repo, 'ui', 'public'),
      plugins: [react()],
      build: { outDir, emptyOutDir: true },
    });
  } finally {
    rmSync(project, { recursive: true, force: true });
  }
}

const FCP = () =>
  new Promise((resolve) => {
    new PerformanceObserver((list) => {
      const entry = list.getEntriesByName('first-contentful-paint')[0];
      if (entry) resolve(entry.startTime);
    }).observe({ type: 'paint', buffered: true });
  });

/** First contentful paint and the renderer's main-thread time (script, layout, all tasks) of one fresh load. */
async function firstPaint(browser, url, ready) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(url);
  await page.waitForSelector(ready);
  const fcp = await page.evaluate(FCP);
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  await context.close();
  return { fcp, script: metrics.ScriptDuration * 1000, layout: metrics.LayoutDuration * 1000, task: metrics.TaskDuration * 1000 };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const work = mkdtempSync(join(tmpdir(), 'qor-bundle-'));
let failed = false;
try {
  let dist = option('--dist');
  if (!dist) {
    dist = join(work, 'ui');
    buildUi(dist);
  }
  dist = resolve(dist);
  const files = initialAssets(dist);
  let total = 0;
  for (const file of files) {
    const size = brotliSize(file);
    total += size;
    console.log(`  ${file.slice(dist.length)}  ${(readFileSync(file).length / 1024).toFixed(1)} KB raw, ${(size / 1024).toFixed(1)} KB brotli`);
  }
  const totalKb = total / 1024;
  console.log(`initial script + stylesheet after Brotli: ${totalKb.toFixed(1)} KB (budget ${BUDGET_KB} KB) ${totalKb <= BUDGET_KB ? 'OK' : 'OVER'}`);
  if (totalKb > BUDGET_KB) failed = true;

  if (!process.argv.includes('--no-paint')) {
    const runs = Number(option('--runs', '15'));
    const emptyDist = join(work, 'empty');
    await buildEmptyReact(emptyDist, dist);
    const ui = await serveStatic(dist);
    const empty = await serveStatic(emptyDist);
    const { chromium } = await import('playwright-core');
    const load = (await import('node:os')).loadavg()[0];
    console.log(`machine load average (1 min) at start: ${load.toFixed(1)} on ${(await import('node:os')).cpus().length} cores`);
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
    try {
      await firstPaint(browser, `${ui.origin}/login`, 'button[type=submit]');
      await firstPaint(browser, `${empty.origin}/`, 'main');
      const signIn = [];
      const bare = [];
      for (let run = 0; run < runs; run += 1) {
        signIn.push(await firstPaint(browser, `${ui.origin}/login`, 'button[type=submit]'));
        bare.push(await firstPaint(browser, `${empty.origin}/`, 'main'));
      }
      const a = median(signIn.map((r) => r.fcp));
      const b = median(bare.map((r) => r.fcp));
      // Runs alternate, so each pair saw about the same machine load; the median of the
      // pairwise ratios is steadier than the ratio of the medians on a busy machine.
      const paired = median(signIn.map((r, i) => r.fcp / bare[i].fcp));
      const cpu = (rows) =>
        ['script', 'layout', 'task'].map((k) => `${k} ${median(rows.map((r) => r[k])).toFixed(0)} ms`).join(', ');
      console.log(`main thread until ready, medians: sign-in screen ${cpu(signIn)}; empty React page ${cpu(bare)}`);
      console.log(`first contentful paint, median of ${runs}: sign-in screen ${a.toFixed(1)} ms, empty React page ${b.toFixed(1)} ms`);
      console.log(`ratio of medians ${(a / b).toFixed(2)}, median of paired ratios ${paired.toFixed(2)} (target <= ${RATIO_TARGET}) ${paired <= RATIO_TARGET ? 'OK' : 'OVER'}`);
    } finally {
      await browser.close();
      await ui.close();
      await empty.close();
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
