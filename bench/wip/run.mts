// Work in progress at size: 5,000 lots, 300 buffers, 1,000 andon signals. Prints the service time to read each
// whole list (every page, as the UI reads it) and the time until "/wip-andon" is usable in chromium (the three
// reads done, panels and tables drawn, signal commands enabled).
// Needs the UI build (npm run build -w ui). Run from the repository root: node --import tsx bench/wip/run.mts [rounds]
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { createApp } from '../../dev-service/src/app.ts';
import { migrate, openDatabase } from '../../dev-service/src/db/database.ts';
import { seedDemo } from '../../dev-service/src/seed/demo.ts';

const ROUNDS = Number(process.argv[2] ?? 7);
const LOTS = 5000;
const BUFFERS = 300;
const SIGNALS = 1000;
const root = join(import.meta.dirname, '..', '..');
const uiDist = join(root, 'ui', 'dist');
if (!existsSync(join(uiDist, 'index.html'))) {
  console.error('ui/dist is missing: run npm run build -w ui first');
  process.exit(2);
}

const PASSWORD = 'bench-pass-1';
const dir = mkdtempSync(join(tmpdir(), 'qor-bench-wip-'));
const db = openDatabase(join(dir, 'db.sqlite'));
migrate(db);
seedDemo(db, PASSWORD);

// Bulk data: buffers on work centres of their own, lots spread over them (some summary rows, some unknown ages).
db.transaction(() => {
  db.exec('DELETE FROM wip_lots; DELETE FROM wip_buffers; DELETE FROM andon_signals;');
  const workshop = Number(db.prepare("INSERT INTO workshops (site_id, name, code) VALUES (1, 'Цех буферов', 'BUF')").run().lastInsertRowid);
  const center = db.prepare("INSERT INTO work_centers (workshop_id, name, code, kind) VALUES (?, ?, ?, 'buffer')");
  const buffer = db.prepare('INSERT INTO wip_buffers (work_center_id, cap_milli) VALUES (?, ?)');
  const centers: number[] = [];
  for (let i = 0; i < BUFFERS; i++) {
    const id = Number(center.run(workshop, `Буфер ${i + 1}`, `B${String(i + 1).padStart(3, '0')}`).lastInsertRowid);
    centers.push(id);
    buffer.run(id, i % 10 === 0 ? null : 20_000 + (i % 7) * 5_000);
  }
  const lot = db.prepare(
    `INSERT INTO wip_lots (organization_id, work_center_id, order_number, location_name, label_code, qty_milli, state, record_kind, started_at)
     VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  const states = ['queue', 'processing', 'good', 'scrap', 'quarantine'];
  for (let i = 0; i < LOTS; i++) {
    const c = centers[i % BUFFERS]!;
    lot.run(c, `ЗП-${1000 + (i % 700)}`, `Буфер ${(i % BUFFERS) + 1}`, `L-${i + 1}`, 1_000 + (i % 9) * 250, states[i % 5],
      i % 25 === 0 ? 'summary' : 'operational', i % 50 === 0 ? null : new Date(Date.now() - (i % 200) * 3_600_000).toISOString());
  }
  const signal = db.prepare("INSERT INTO andon_signals (organization_id, title, status, escalate_after_min, created_at) VALUES (1, ?, ?, ?, ?)");
  for (let i = 0; i < SIGNALS; i++) {
    signal.run(`Сигнал ${i + 1}`, ['open', 'ack', 'resolved'][i % 3], 15 + (i % 4) * 15, new Date(Date.now() - (i % 300) * 60_000).toISOString());
  }
})();

const app = createApp({ db, uiDist });
const server = await app.listen(0, '127.0.0.1');
const origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
const tokens = (await (
  await fetch(`${origin}/api/auth/token/`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username: 'master', password: PASSWORD }) })
).json()) as { access: string; refresh: string };
const auth = { headers: { Authorization: `Bearer ${tokens.access}` } };

/** Reads every page of a list as the UI does; returns the number of rows. */
async function readWhole(path: string): Promise<number> {
  let url: string | null = `${origin}${path}?organization=1&page_size=200`;
  let rows = 0;
  while (url) {
    const res = await fetch(url, auth);
    if (!res.ok) throw new Error(`${path}: ${res.status}`);
    const page = (await res.json()) as { results: unknown[]; next: string | null };
    rows += page.results.length;
    url = page.next ? origin + new URL(page.next).pathname + new URL(page.next).search : null;
  }
  return rows;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const max = (xs: number[]) => Math.max(...xs);

console.log(`data: ${LOTS} lots, ${BUFFERS} buffers, ${SIGNALS} signals; ${ROUNDS} rounds`);
for (const path of ['/api/wip-lots/', '/api/wip-lots/occupancy/', '/api/andon/']) {
  await readWhole(path);
  const times: number[] = [];
  let rows = 0;
  for (let i = 0; i < ROUNDS; i++) {
    const start = performance.now();
    rows = await readWhole(path);
    times.push(performance.now() - start);
  }
  console.log(`${`GET ${path} (whole list, ${rows} rows)`.padEnd(52)} median ${median(times).toFixed(1).padStart(7)} ms  max ${max(times).toFixed(1).padStart(7)} ms  (target 300 ms)`);
}

// Written as page source: the bundler's helpers must not leak into the page.
const USABLE_AFTER_NAVIGATION = `new Promise((resolve) => {
  const start = performance.now();
  window.history.pushState({}, '', '/wip-andon');
  window.dispatchEvent(new PopStateEvent('popstate'));
  const ready = () =>
    !!document.querySelector('section[aria-label="Время сигналов Andon"]') &&
    [...document.querySelectorAll('section[aria-label="Andon"] button')].some((b) => b.textContent === 'Принять в работу' && !b.disabled);
  const poll = () => (ready() ? requestAnimationFrame(() => resolve(performance.now() - start)) : requestAnimationFrame(poll));
  poll();
})`;

const profile = mkdtempSync(join(tmpdir(), 'qor-bench-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.QOR_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`${origin}/login`);
  await page.evaluate(([a, r]) => {
    localStorage.setItem('qor_access', a!);
    localStorage.setItem('qor_refresh', r!);
  }, [tokens.access, tokens.refresh]);
  const times: number[] = [];
  for (let i = 0; i <= ROUNDS; i++) {
    await page.goto(`${origin}/`);
    await page.getByText('Сергей Волков').first().waitFor();
    // In-app navigation, as from the menu: the route's code, the three reads, then the drawn page; timed inside
    // the page until the panels are drawn and a signal command is enabled, plus the frame that paints them.
    const elapsed = (await page.evaluate(USABLE_AFTER_NAVIGATION)) as number;
    if (i > 0) times.push(elapsed); // the first round loads the route's code and warms up
  }
  console.log(`${'"/wip-andon" usable in chromium'.padEnd(52)} median ${median(times).toFixed(1).padStart(7)} ms  max ${max(times).toFixed(1).padStart(7)} ms  (target 1000 ms)`);
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
  server.closeAllConnections();
  server.close();
  db.close();
  rmSync(dir, { recursive: true, force: true });
}
