// One order at the size the tracking card accepts at most: 500 route steps and a bill of 500 materials,
// with assignments, quantity facts along the route and stock issued to the order and partly returned,
// so that every part of its tracking document is filled; the organisation's stock journal around it holds
// 20,000 further movements, received and issued to other orders, as a plant's journal does after a while.
import type { Db } from '../../dev-service/src/db/database.ts';

export const TRACKED_STEPS = 500;
export const TRACKED_MATERIALS = 500;
export const TRACKED_NUMBER = 'BENCH-TRACK';
export const OTHER_MOVEMENTS = 20_000;
const QTY = 40;

/** Adds the order to organisation 1, plant 1; returns its id. */
export function addTrackedOrder(db: Db): number {
  const one = <T>(sql: string, ...args: unknown[]) => db.prepare(sql).get(...args) as T;
  const centers = (db.prepare(`SELECT c.id FROM work_centers c JOIN workshops w ON w.id = c.workshop_id WHERE w.site_id = 1 ORDER BY c.id`)
    .all() as { id: number }[]).map((c) => c.id);
  const people = (db.prepare('SELECT id FROM employees WHERE organization_id = 1 AND site_id = 1 ORDER BY id').all() as { id: number }[]).map((e) => e.id);
  const actor = one<{ id: number }>('SELECT id FROM users ORDER BY id LIMIT 1').id;
  const warehouse = one<{ id: number }>("SELECT id FROM warehouses WHERE site_id = 1 AND code = 'CS'").id;
  const now = new Date().toISOString();
  const insert = (sql: string, ...args: unknown[]) => Number(db.prepare(sql).run(...args).lastInsertRowid);

  const product = insert(`INSERT INTO items (organization_id, kind, code, name, unit) VALUES (1, 'product', 'BENCH-TRK', 'Стенд испытательный', 'шт')`);
  const item = db.prepare(`INSERT INTO items (organization_id, kind, code, name, unit) VALUES (1, ?, ?, ?, ?)`);
  const line = db.prepare('INSERT INTO bom_lines (parent_item_id, component_item_id, quantity, position) VALUES (?, ?, ?, ?)');
  const stock = db.prepare(`INSERT INTO stock_items (organization_id, site_id, catalog_item_id, code, name, unit) VALUES (1, 1, ?, ?, ?, ?)`);
  const move = db.prepare(`INSERT INTO stock_movements (organization_id, warehouse_id, item_id, kind, delta_milli, reference, idempotency_key,
      order_id, created_by, created_at) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  const order = insert(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, commitment_status,
      due_date, priority, urgency, created_at) VALUES (1, 1, ?, ?, ?, 'in_progress', 'released', ?, 10, 100, ?)`,
  TRACKED_NUMBER, product, String(QTY), new Date(Date.now() + 30 * 86_400_000).toISOString().slice(0, 10), now);

  for (let m = 0; m < TRACKED_MATERIALS; m++) {
    const code = `BENCH-M${String(m + 1).padStart(3, '0')}`;
    const [name, unit] = [`Материал ${m + 1} · ${m % 2 ? 'лист 2 мм' : 'круг 45'}`, m % 3 ? 'кг' : 'м'];
    const material = Number(item.run(m % 5 ? 'material' : 'purchased', code, name, unit).lastInsertRowid);
    line.run(product, material, (0.125 * (1 + (m % 7))).toFixed(3), m + 1);
    const stockItem = Number(stock.run(material, code, name, unit).lastInsertRowid);
    // Most materials issued (some in two portions), every fifth partly returned, the last tenth not issued at all.
    if (m % 10 === 9) continue;
    const gross = Math.round(0.125 * (1 + (m % 7)) * QTY * 1000);
    const portions = m % 4 === 0 ? [Math.floor(gross / 2), gross - Math.floor(gross / 2)] : [gross];
    portions.forEach((p, i) => move.run(warehouse, stockItem, 'issue', -p, TRACKED_NUMBER, `bench-issue-${m}-${i}`, order, actor, now));
    if (m % 5 === 0) move.run(warehouse, stockItem, 'return', Math.max(1, Math.floor(gross / 10)), TRACKED_NUMBER, `bench-return-${m}`, order, actor, now);
  }

  // The first 300 steps are done and passed the whole quantity on, the next one runs with part of it
  // recorded, one is blocked, the rest wait; every step has a work centre, most an assignee.
  const step = db.prepare(`INSERT INTO order_steps (order_id, position, status, name, work_center_id, setup_minutes, unit_minutes,
      assignee_employee_id, assigned_for_at, started_at, finished_at, actual_minutes) VALUES (?, ?, ?, ?, ?, '15', '4.5', ?, ?, ?, ?, ?)`);
  const fact = db.prepare(`INSERT INTO order_step_quantity_facts (step_id, kind, qty_milli, source_lot, reason, idempotency_key, actor_id, created_at)
      VALUES (?, ?, ?, NULL, ?, ?, ?, ?)`);
  for (let s = 0; s < TRACKED_STEPS; s++) {
    const status = s < 300 ? 'done' : s === 300 ? 'in_progress' : s === 301 ? 'blocked' : 'queue';
    const started = status === 'done' || status === 'in_progress' ? now : null;
    const assignee = s % 6 === 5 ? null : people[s % people.length] ?? null;
    const id = Number(step.run(order, s + 1, status, `Операция ${s + 1}`, centers[s % centers.length], assignee, assignee ? now : null,
      started, status === 'done' ? now : null, status === 'done' ? 20 + (s % 30) : null).lastInsertRowid);
    const facts: [string, number, string][] = status === 'done'
      ? [['good', (QTY - 1) * 1000, ''], ['rework', 1000, ''], ['transfer', QTY * 1000, '']]
      : status === 'in_progress' ? [['good', 12_500, ''], ['scrap', 500, 'Брак заготовки'], ['transfer', 10_000, '']] : [];
    facts.forEach(([kind, q, reason], i) => fact.run(id, kind, q, reason, `bench-fact-${s}-${i}`, actor, now));
  }
  // Other stock: every second movement a receipt, the others issues to the organisation's other orders.
  const others = (db.prepare('SELECT id FROM production_orders WHERE organization_id = 1 AND id <> ? ORDER BY id LIMIT 1000').all(order) as
    { id: number }[]).map((o) => o.id);
  const otherStock = (db.prepare('SELECT id FROM stock_items WHERE organization_id = 1 ORDER BY id').all() as { id: number }[]).map((i) => i.id);
  for (let i = 0; i < OTHER_MOVEMENTS; i++) {
    const issue = i % 2 === 1 && others.length > 0;
    move.run(warehouse, otherStock[i % otherStock.length], issue ? 'issue' : 'receipt', issue ? -1000 : 2000, `BENCH-J${i}`, `bench-journal-${i}`,
      issue ? others[i % others.length] : null, actor, now);
  }
  return order;
}
