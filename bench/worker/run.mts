// The worker workspace at size: 10,000 released orders of 10 steps (100,000 steps), 1,000 of them assigned
// to the demo worker. Prints the service time of the worker's operation list, the time until "/mobile" shows
// that list in chromium, and the time to synchronise a backlog of 500 queued actions (service alone, and
// through the page's offline queue). Needs the UI build (npm run build -w ui).
// Run from the repository root: node --import tsx bench/worker/run.mts [rounds]
import { randomUUID } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { createApp } from '../../dev-service/src/app.ts';
import { migrate, openDatabase } from '../../dev-service/src/db/database.ts';
import { seedDemo } from '../../dev-service/src/seed/demo.ts';

const ROUNDS = Number(process.argv[2] ?? 7);
const ORDERS = 10_000;
const STEPS = 10;
const OWN = 1000;
const BACKLOG = 500;
const root = join(import.meta.dirname, '..', '..');
const uiDist = join(root, 'ui', 'dist');
if (!existsSync(join(uiDist, 'index.html'))) {
  console.error('ui/dist is missing: run npm run build -w ui first');
  process.exit(2);
}

const PASSWORD = 'bench-pass-1';
const dir = mkdtempSync(join(tmpdir(), 'qor-bench-worker-'));
const db = openDatabase(join(dir, 'db.sqlite'));
migrate(db);
seedDemo(db, PASSWORD);

const worker = db.prepare("SELECT e.id, e.user_id FROM employees e JOIN users u ON u.id = e.user_id WHERE u.username = 'worker'").get() as { id: number; user_id: number };
// A shift over the whole day, so the list holds every operation whatever the hour of the run.
db.prepare('UPDATE employee_shifts SET start_min = 0, end_min = 1440 WHERE employee_id = ?').run(worker.id);
const running: number[] = [];
db.transaction(() => {
  const centers = (db.prepare('SELECT c.id FROM work_centers c JOIN workshops w ON w.id = c.workshop_id WHERE w.site_id = 1').all() as { id: number }[]).map((c) => c.id);
  const product = (db.prepare("SELECT id FROM items WHERE organization_id = 1 AND code = 'RC-125'").get() as { id: number }).id;
  const order = db.prepare(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, commitment_status,
      due_date, created_at) VALUES (1, 1, ?, ?, '100', 'in_progress', 'released', '2027-01-31', ?)`);
  const step = db.prepare(`INSERT INTO order_steps (order_id, position, status, name, work_center_id, setup_minutes, unit_minutes,
      assignee_employee_id, assigned_for_at) VALUES (?, ?, ?, ?, ?, '15', '4.5', ?, ?)`);
  const now = Date.now();
  const statuses = ['queue', 'in_progress', 'in_progress', 'blocked', 'done'];
  for (let o = 0; o < ORDERS; o++) {
    const id = Number(order.run(`BENCH-W-${String(o + 1).padStart(5, '0')}`, product, new Date(now).toISOString()).lastInsertRowid);
    const mine = o % (ORDERS / OWN) === 0;
    for (let s = 0; s < STEPS; s++) {
      const own = mine && s === 0;
      const status = own ? statuses[(o / (ORDERS / OWN)) % statuses.length]! : 'queue';
      const sid = Number(step.run(id, s + 1, status, `Операция ${s + 1}`, centers[(o + s) % centers.length]!, own ? worker.id : null,
        own ? new Date(now + (o % 48) * 1_800_000).toISOString() : null).lastInsertRowid);
      if (own && status === 'in_progress') running.push(sid);
    }
  }
})();

const app = createApp({ db, uiDist });
const server = await app.listen(0, '127.0.0.1');
const origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
const tokens = (await (
  await fetch(`${origin}/api/auth/token/`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username: 'worker', password: PASSWORD }) })
).json()) as { access: string; refresh: string };
const headers = { Authorization: `Bearer ${tokens.access}`, 'Content-Type': 'application/json' };

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const max = (xs: number[]) => Math.max(...xs);
const line = (label: string, times: number[], target: number) =>
  console.log(`${label.padEnd(56)} median ${median(times).toFixed(1).padStart(8)} ms  max ${max(times).toFixed(1).padStart(8)} ms  (target ${target} ms)`);

console.log(`data: ${ORDERS} orders of ${STEPS} steps, ${OWN} of them the worker's; ${ROUNDS} rounds`);
const list = async () => {
  const res = await fetch(`${origin}/api/me/worker-tasks/?organization=1`, { headers });
  if (!res.ok) throw new Error(`list: ${res.status}`);
  return ((await res.json()) as { items: unknown[] }).items.length;
};
console.log(`  (the list holds ${await list()} operations)`);
const listTimes: number[] = [];
for (let i = 0; i < ROUNDS; i++) {
  const start = performance.now();
  await list();
  listTimes.push(performance.now() - start);
}
line('GET /api/me/worker-tasks/', listTimes, 200);

const backlog = () => Array.from({ length: BACKLOG }, (_, i) => ({
  client_id: randomUUID(), action_type: 'quantity_fact', created_at: new Date().toISOString(), device_label: 'tablet-rm', status: 'pending',
  payload: { step_id: running[i % running.length], kind: 'good', qty: '0.001', reason: '', source_lot: null },
}));
{
  const start = performance.now();
  const res = await fetch(`${origin}/api/offline-actions/sync/`, { method: 'POST', headers, body: JSON.stringify({ organization: 1, actions: backlog() }) });
  const body = (await res.json()) as { results: { status: string }[] };
  const applied = body.results.filter((r) => r.status === 'applied').length;
  line(`POST /api/offline-actions/sync/ (${BACKLOG} actions, ${applied} applied)`, [performance.now() - start], 10_000);
}

const profile = mkdtempSync(join(tmpdir(), 'qor-bench-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.QOR_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  viewport: { width: 390, height: 844 },
});
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`${origin}/login`);
  await page.evaluate(([a, r]) => {
    localStorage.setItem('qor_access', a!);
    localStorage.setItem('qor_refresh', r!);
  }, [tokens.access, tokens.refresh]);
  const pageTimes: number[] = [];
  for (let i = 0; i <= ROUNDS; i++) {
    await page.goto(`${origin}/security`);
    await page.waitForLoadState('networkidle');
    // Written as page source: the bundler's helpers must not leak into the page.
    const elapsed = (await page.evaluate(`new Promise((resolve) => {
      const start = performance.now();
      window.history.pushState({}, '', '/mobile');
      window.dispatchEvent(new PopStateEvent('popstate'));
      const poll = () => (document.querySelector('button.worker-op') ? requestAnimationFrame(() => resolve(performance.now() - start)) : requestAnimationFrame(poll));
      poll();
    })`)) as number;
    if (i > 0) pageTimes.push(elapsed);
  }
  line(`"/mobile" list usable in chromium (${OWN} operations)`, pageTimes, 1000);

  // A backlog of queued actions on the device, sent by the page's queue on "Синхронизировать".
  const key = `qor_offline_queue:${worker.user_id}:1`;
  await page.evaluate(([k, text]) => localStorage.setItem(k!, text!), [key, JSON.stringify(backlog())]);
  await page.reload();
  const start = Date.now();
  await page.waitForFunction((k) => (JSON.parse(localStorage.getItem(k) ?? '[]') as { status: string }[]).every((a) => a.status === 'synced'), key, { timeout: 60_000, polling: 50 });
  line(`${BACKLOG}-action backlog synced by the page (reload to done)`, [Date.now() - start], 10_000);
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
  server.closeAllConnections();
  server.close();
  db.close();
  rmSync(dir, { recursive: true, force: true });
}
