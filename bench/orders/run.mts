// Production orders at size: 5,000 released orders of 10 steps each, spread over the board's columns. Prints the
// service time of the kanban answer, of the whole order list (every page, as the UI reads it) and of one order
// card, and the time until "/floor" shows its columns and "/current-orders" its list in chromium.
// Needs the UI build (npm run build -w ui). Run from the repository root: node --import tsx bench/orders/run.mts [rounds]
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { createApp } from '../../dev-service/src/app.ts';
import { migrate, openDatabase } from '../../dev-service/src/db/database.ts';
import { seedDemo } from '../../dev-service/src/seed/demo.ts';

const ROUNDS = Number(process.argv[2] ?? 7);
const ORDERS = 5000;
const STEPS = 10;
const root = join(import.meta.dirname, '..', '..');
const uiDist = join(root, 'ui', 'dist');
if (!existsSync(join(uiDist, 'index.html'))) {
  console.error('ui/dist is missing: run npm run build -w ui first');
  process.exit(2);
}

const PASSWORD = 'bench-pass-1';
const dir = mkdtempSync(join(tmpdir(), 'qor-bench-orders-'));
const db = openDatabase(join(dir, 'db.sqlite'));
migrate(db);
seedDemo(db, PASSWORD);

// Orders of both plants on their own work centres; every fourth order running, some blocked, some done.
let sample = 0;
db.transaction(() => {
  const centers = db.prepare(`SELECT c.id, w.site_id FROM work_centers c JOIN workshops w ON w.id = c.workshop_id WHERE w.site_id IN (1, 2)`)
    .all() as { id: number; site_id: number }[];
  const product = (db.prepare("SELECT id FROM items WHERE organization_id = 1 AND code = 'RC-125'").get() as { id: number }).id;
  const order = db.prepare(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, commitment_status,
      due_date, priority, urgency, created_at) VALUES (1, ?, ?, ?, ?, ?, 'released', ?, ?, 100, ?)`);
  const step = db.prepare(`INSERT INTO order_steps (order_id, position, status, name, work_center_id, setup_minutes, unit_minutes)
    VALUES (?, ?, ?, ?, ?, '15', '4.5')`);
  const now = new Date().toISOString();
  for (let o = 0; o < ORDERS; o++) {
    const site = o % 3 === 0 ? 2 : 1;
    const own = centers.filter((c) => c.site_id === site);
    const phase = o % 8; // 0-1 queue, 2-4 running, 5 blocked, 6-7 done
    const id = Number(order.run(site, `BENCH-${String(o + 1).padStart(5, '0')}`, product, String(1 + (o % 9)),
      phase >= 6 ? 'done' : phase >= 2 ? 'in_progress' : 'planned', new Date(Date.now() + (o % 60) * 86_400_000).toISOString().slice(0, 10),
      o % 200, now).lastInsertRowid);
    if (o === ORDERS / 2) sample = id;
    for (let s = 0; s < STEPS; s++) {
      const status = phase >= 6 ? 'done' : phase === 5 && s === 3 ? 'blocked' : phase >= 2 && s < 3 ? 'done' : phase >= 2 && s === 3 ? 'in_progress' : 'queue';
      step.run(id, s + 1, status, `Операция ${s + 1}`, own[(o + s) % own.length]!.id);
    }
  }
})();

const app = createApp({ db, uiDist });
const server = await app.listen(0, '127.0.0.1');
const origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
const tokens = (await (
  await fetch(`${origin}/api/auth/token/`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username: 'master', password: PASSWORD }) })
).json()) as { access: string; refresh: string };
const auth = { headers: { Authorization: `Bearer ${tokens.access}` } };

async function read(path: string): Promise<unknown> {
  const res = await fetch(`${origin}${path}`, auth);
  if (!res.ok) throw new Error(`${path}: ${res.status}`);
  return res.json();
}

/** Reads every page of a list as the UI does; returns the number of rows. */
async function readWhole(path: string): Promise<number> {
  let url: string | null = `${path}?organization=1&page_size=200`;
  let rows = 0;
  while (url) {
    const page = (await read(url)) as { results: unknown[]; next: string | null };
    rows += page.results.length;
    url = page.next ? new URL(page.next).pathname + new URL(page.next).search : null;
  }
  return rows;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const max = (xs: number[]) => Math.max(...xs);
async function time(label: string, target: number, run: () => Promise<unknown>): Promise<void> {
  await run();
  const times: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  console.log(`${label.padEnd(52)} median ${median(times).toFixed(1).padStart(7)} ms  max ${max(times).toFixed(1).padStart(7)} ms  (target ${target} ms)`);
}

console.log(`data: ${ORDERS} orders of ${STEPS} steps (plus the demo's); ${ROUNDS} rounds`);
const board = (await read('/api/orders/kanban/?organization=1')) as Record<string, unknown[]>;
await time(`GET /api/orders/kanban/ (${Object.values(board).flat().length} orders)`, 300, () => read('/api/orders/kanban/?organization=1'));
let rows = 0;
await time('GET /api/orders/ (whole list)', 300, async () => {
  rows = await readWhole('/api/orders/');
});
console.log(`  (${rows} rows)`);
await time(`GET /api/orders/{id}/ (${STEPS} steps)`, 100, () => read(`/api/orders/${sample}/?organization=1`));

// Written as page source: the bundler's helpers must not leak into the page.
const usableAfterNavigation = (path: string, ready: string) => `new Promise((resolve) => {
  const start = performance.now();
  window.history.pushState({}, '', '${path}');
  window.dispatchEvent(new PopStateEvent('popstate'));
  const ready = () => ${ready};
  const poll = () => (ready() ? requestAnimationFrame(() => resolve(performance.now() - start)) : requestAnimationFrame(poll));
  poll();
})`;
const SCREENS: [string, string, string][] = [
  ['"/floor" board drawn in chromium', '/floor',
    "document.querySelectorAll('section.orders-column').length === 4 && !!document.querySelector('section.orders-column article')"],
  ['"/current-orders" usable in chromium', '/current-orders',
    "!!document.querySelector('input[placeholder=\"Например, PR-2041\"]') && !!document.querySelector('.orders-status-list li')"],
];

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
  for (const [label, path, ready] of SCREENS) {
    const times: number[] = [];
    for (let i = 0; i <= ROUNDS; i++) {
      await page.goto(`${origin}/wip-andon`);
      await page.getByText('Сергей Волков').first().waitFor();
      const elapsed = (await page.evaluate(usableAfterNavigation(path, ready))) as number;
      if (i > 0) times.push(elapsed); // the first round loads the route's code and warms up
    }
    console.log(`${label.padEnd(52)} median ${median(times).toFixed(1).padStart(7)} ms  max ${max(times).toFixed(1).padStart(7)} ms  (target 1000 ms)`);
  }
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
  server.closeAllConnections();
  server.close();
  db.close();
  rmSync(dir, { recursive: true, force: true });
}
