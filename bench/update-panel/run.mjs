#!/usr/bin/env node
// Main-thread cost of the desktop update panel's progress events.
//
//   node bench/update-panel/run.mjs [--dist <built ui dir>] [--events 20000]
//
// Builds the UI (or reads --dist) and opens it in Debian's chromium with a fake desktop bridge in
// place of the shell's. The fake offers a 1.25 GiB update; after "Скачать обновление" it delivers
// one "studio-update-progress" event per task in 64 KiB steps, as the shell does during such a
// download. Per event it measures the listener call plus the microtasks it queued (React's
// commit), with cross-origin isolation for a fine clock; long tasks come from the Long Tasks API,
// rendering from the DevTools protocol's task total. Targets: median <= 0.1 ms, no task > 50 ms.

import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM_ARGS } from '../ui/lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const STEP = 64 * 1024;
const BYTES = 1.25 * 1024 * 1024 * 1024;
const MEDIAN_TARGET_MS = 0.1;
const LONG_TASK_MS = 50;

function option(name, fallback) {
  const index = process.argv.indexOf(name);
  return index >= 0 ? process.argv[index + 1] : fallback;
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.svg': 'image/svg+xml', '.png': 'image/png' };

/** The built UI, cross-origin isolated (a fine performance.now()); every API call answers 401. */
async function serve(root) {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    const isolation = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
    if (url.pathname.startsWith('/api/')) {
      res.writeHead(401, { 'Content-Type': 'application/json', ...isolation });
      return res.end('{"detail":"Не авторизован."}');
    }
    const path = normalize(join(root, decodeURIComponent(url.pathname)));
    const file = path.startsWith(root) && existsSync(path) && statSync(path).isFile() ? path : join(root, 'index.html');
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', ...isolation });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }) };
}

/** Installed before the page's scripts: the shell's bridge, answering the update commands. */
function fakeBridge(bytes) {
  const handlers = new Set();
  window.__bench = { handlers, downloadDone: null };
  window.__QOR_DESKTOP__ = {
    windowsCommandSet: true,
    async appVersion() {
      return { name: 'QOR STUDIO', version: '0.1.32', identifier: 'ru.qorstudio.desktop' };
    },
    async listen(event, handler) {
      if (event === 'studio-update-progress') handlers.add(handler);
      return () => handlers.delete(handler);
    },
    invoke(command) {
      if (command === 'desktop_update_check') return Promise.resolve({ generation: 1, version: '0.2.0', bytes });
      if (command === 'desktop_update_download') return new Promise((resolve) => (window.__bench.downloadDone = resolve));
      if (command === 'desktop_update_cancel') return Promise.resolve(null);
      if (command === 'remembered_session_read') return Promise.resolve(null);
      return Promise.reject('update_unavailable');
    },
  };
}

/** Runs in the page: delivers the events, one per task, and measures each. */
function deliver({ events, step, bytes, longTaskMs }) {
  return new Promise((done) => {
    const long = [];
    new PerformanceObserver((list) => long.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
    const costs = new Float64Array(events);
    const channel = new MessageChannel();
    let index = 0;
    const started = performance.now();
    channel.port1.onmessage = () => {
      const received = Math.min((index + 1) * step, bytes);
      const t0 = performance.now();
      for (const handler of window.__bench.handlers) handler({ generation: 1, received, total: bytes, phase: 'downloading' });
      // Microtasks queued by the listener (the commit) run before this one.
      queueMicrotask(() => {
        costs[index] = performance.now() - t0;
        index += 1;
        if (index < events) channel.port2.postMessage(0);
        else
          setTimeout(() => {
            const sorted = Array.from(costs).sort((a, b) => a - b);
            const text = document.querySelector('[role="region"][aria-label="Обновления приложения"]')?.innerText ?? '';
            done({
              wallMs: performance.now() - started,
              median: sorted[Math.floor(events / 2)],
              p99: sorted[Math.floor(events * 0.99)],
              max: sorted[events - 1],
              longTasks: long.filter((d) => d > longTaskMs),
              isolated: crossOriginIsolated,
              text,
            });
          }, 100);
      });
    };
    channel.port2.postMessage(0);
  });
}

const work = mkdtempSync(join(tmpdir(), 'qor-update-panel-bench-'));
let failed = false;
try {
  const events = Number(option('--events', '20000'));
  const bytes = Math.min(BYTES, events * STEP);
  let dist = option('--dist');
  if (!dist) {
    dist = join(work, 'ui');
    execFileSync('npm', ['run', 'build', '-w', 'ui', '--', '--outDir', dist], {
      cwd: repo,
      stdio: ['ignore', 'ignore', 'inherit'],
      env: { ...process.env, QOR_UI_SERVICE_ORIGIN: '', QOR_UI_LOCAL_QA: '' },
    });
  }
  const site = await serve(resolve(dist));
  const { chromium } = await import('playwright-core');
  console.log(`machine load average (1 min) at start: ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.addInitScript(fakeBridge, bytes);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    await page.goto(`${site.origin}/login`);
    await page.getByRole('button', { name: 'Скачать обновление' }).click();
    await page.waitForFunction(() => window.__bench.downloadDone !== null && window.__bench.handlers.size > 0);
    const taskTotal = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value * 1000;
    const before = await taskTotal();
    const r = await page.evaluate(deliver, { events, step: STEP, bytes, longTaskMs: LONG_TASK_MS });
    const mainThread = (await taskTotal()) - before;
    await context.close();

    const mib = Math.floor(bytes / 1048576);
    console.log(`${events} progress events of a ${mib} MiB download in ${STEP / 1024} KiB steps, one per task`);
    console.log(`  clock: ${r.isolated ? 'cross-origin isolated (fine)' : 'NOT isolated (100 us steps)'}`);
    const us = (ms) => (ms === 0 ? '< 5 us (below the clock step)' : `${(ms * 1000).toFixed(1)} us`);
    console.log(`  per event (listener + commit): median ${us(r.median)}, p99 ${us(r.p99)}, max ${r.max.toFixed(2)} ms`);
    console.log(`  main thread in all tasks (incl. style, layout, paint, harness): ${mainThread.toFixed(0)} ms, ${((mainThread / events) * 1000).toFixed(1)} us per event; wall ${r.wallMs.toFixed(0)} ms`);
    console.log(`  tasks over ${LONG_TASK_MS} ms: ${r.longTasks.length}${r.longTasks.length ? ` (${r.longTasks.map((d) => d.toFixed(0)).join(', ')} ms)` : ''}`);
    const shown = /Скачано \d+ из \d+ МБ…/.exec(r.text)?.[0] ?? '(no figure)';
    console.log(`  panel at the end: ${shown}`);
    const ok = r.median <= MEDIAN_TARGET_MS && r.longTasks.length === 0 && shown === `Скачано ${mib} из ${mib} МБ…`;
    console.log(`median <= ${MEDIAN_TARGET_MS} ms and no task > ${LONG_TASK_MS} ms: ${ok ? 'OK' : 'OVER'}`);
    if (!ok) failed = true;
  } finally {
    await browser.close();
    await site.close();
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
