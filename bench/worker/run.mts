// The worker workspace at size: 10,000 released orders of 10 steps (100,000 steps), 1,000 of them assigned
// to the demo worker. Prints the service time of the worker's operation list, the time until "/mobile" shows
// that list in chromium, and the time to synchronise a backlog of 500 queued actions (service alone, and
// through the page's offline queue). Needs the UI build (npm run build -w ui).
// Run from the repository root: node --import tsx bench/worker/run.mts [rounds]
import { randomUUID } from 'node:crypto';
import type { Db } from '../../dev-service/src/db/database.ts';
import { signedInPage, timedNavigation } from '../lib/browser.mts';
import { report, rounds } from '../lib/figures.mts';
import { requireUiBuild, startBenchService } from '../lib/service.mts';

const ROUNDS = Number(process.argv[2] ?? 7);
const ORDERS = 10_000;
const STEPS = 10;
const OWN = 1000;
const BACKLOG = 500;
requireUiBuild();

/** The orders and their steps, one in ten orders with a first step of the demo worker's; answers the worker and their running steps. */
function addWorkerSteps(db: Db): { worker: { id: number; user_id: number }; running: number[] } {
  const worker = db.prepare("SELECT e.id, e.user_id FROM employees e JOIN users u ON u.id = e.user_id WHERE u.username = 'worker'").get() as { id: number; user_id: number };
  // A shift over the whole day, so the list holds every operation whatever the hour of the run.
  db.prepare('UPDATE employee_shifts SET start_min = 0, end_min = 1440 WHERE employee_id = ?').run(worker.id);
  const running: number[] = [];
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
  return { worker, running };
}

const service = await startBenchService('worker', addWorkerSteps);
const { worker, running } = service.generated;
const tokens = await service.signIn('worker');

console.log(`data: ${ORDERS} orders of ${STEPS} steps, ${OWN} of them the worker's; ${ROUNDS} rounds`);
const list = async () => ((await service.read('/api/me/worker-tasks/?organization=1', tokens)) as { items: unknown[] }).items.length;
const backlog = () => Array.from({ length: BACKLOG }, (_, i) => ({
  client_id: randomUUID(), action_type: 'quantity_fact', created_at: new Date().toISOString(), device_label: 'tablet-rm', status: 'pending',
  payload: { step_id: running[i % running.length], kind: 'good', qty: '0.001', reason: '', source_lot: null },
}));
try {
  console.log(`  (the list holds ${await list()} operations)`);
  report('GET /api/me/worker-tasks/', await rounds(ROUNDS, async () => {
    await list();
  }), 200);
  {
    const start = performance.now();
    const body = (await service.post('/api/offline-actions/sync/', { organization: 1, actions: backlog() }, tokens)) as { results: { status: string }[] };
    const elapsed = performance.now() - start;
    const applied = body.results.filter((r) => r.status === 'applied').length;
    report(`POST /api/offline-actions/sync/ (${BACKLOG} actions, ${applied} applied)`, [elapsed], 10_000);
  }

  const session = await signedInPage(service.origin, tokens, { viewport: { width: 390, height: 844 } });
  try {
    const { page } = session;
    const usable = await rounds(ROUNDS, async () => {
      await page.goto(`${service.origin}/security`);
      await page.waitForLoadState('networkidle');
      return (await page.evaluate(timedNavigation('/mobile', "!!document.querySelector('button.worker-op')"))) as number;
    });
    report(`"/mobile" list usable in chromium (${OWN} operations)`, usable, 1000);

    // A backlog of queued actions on the device, sent by the page's queue on "Синхронизировать".
    const key = `qor_offline_queue:${worker.user_id}:1`;
    await page.evaluate(([k, text]) => localStorage.setItem(k!, text!), [key, JSON.stringify(backlog())]);
    await page.reload();
    const start = Date.now();
    await page.waitForFunction((k) => (JSON.parse(localStorage.getItem(k) ?? '[]') as { status: string }[]).every((a) => a.status === 'synced'), key, { timeout: 60_000, polling: 50 });
    report(`${BACKLOG}-action backlog synced by the page (reload to done)`, [Date.now() - start], 10_000);
  } finally {
    await session.close();
  }
} finally {
  service.close();
}
