// Generated released orders for the orders benchmark and the answer comparison: both plants on their own
// work centres, every fourth order running, some blocked, some done.
import type { Db } from '../../dev-service/src/db/database.ts';

/** Adds `count` orders of `steps` steps to organisation 1; returns the id of the middle one. */
export function addOrders(db: Db, count: number, steps: number): number {
  let sample = 0;
  const centers = db.prepare(`SELECT c.id, w.site_id FROM work_centers c JOIN workshops w ON w.id = c.workshop_id WHERE w.site_id IN (1, 2)`)
    .all() as { id: number; site_id: number }[];
  const product = (db.prepare("SELECT id FROM items WHERE organization_id = 1 AND code = 'RC-125'").get() as { id: number }).id;
  const order = db.prepare(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, commitment_status,
      due_date, priority, urgency, created_at) VALUES (1, ?, ?, ?, ?, ?, 'released', ?, ?, 100, ?)`);
  const step = db.prepare(`INSERT INTO order_steps (order_id, position, status, name, work_center_id, setup_minutes, unit_minutes)
    VALUES (?, ?, ?, ?, ?, '15', '4.5')`);
  const now = new Date().toISOString();
  for (let o = 0; o < count; o++) {
    const site = o % 3 === 0 ? 2 : 1;
    const own = centers.filter((c) => c.site_id === site);
    const phase = o % 8; // 0-1 queue, 2-4 running, 5 blocked, 6-7 done
    const id = Number(order.run(site, `BENCH-${String(o + 1).padStart(5, '0')}`, product, String(1 + (o % 9)),
      phase >= 6 ? 'done' : phase >= 2 ? 'in_progress' : 'planned', new Date(Date.now() + (o % 60) * 86_400_000).toISOString().slice(0, 10),
      o % 200, now).lastInsertRowid);
    if (o === count / 2) sample = id;
    for (let s = 0; s < steps; s++) {
      const status = phase >= 6 ? 'done' : phase === 5 && s === 3 ? 'blocked' : phase >= 2 && s < 3 ? 'done' : phase >= 2 && s === 3 ? 'in_progress' : 'queue';
      step.run(id, s + 1, status, `Операция ${s + 1}`, own[(o + s) % own.length]!.id);
    }
  }
  return sample;
}
