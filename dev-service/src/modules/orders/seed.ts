// Demo data of order execution: a legacy order, component orders, a quality gate on the running test; a shift for every employee of the main organisation except two
// (one in the machining shop, one in the assembly shop), so that assignment can be refused; and the
// quantity ledger of the running order: its finished first step made and passed on the whole order.

import { randomUUID } from 'node:crypto';
import type { Db } from '../../db/database.ts';

export const WITHOUT_SHIFT = ['Захаров Дмитрий Ильич', 'Павлов Константин Ильич'];

export function seedOrders(db: Db): void {
  const people = db.prepare('SELECT id, full_name, site_id FROM employees WHERE organization_id = 1 ORDER BY id').all() as
    { id: number; full_name: string; site_id: number | null }[];
  const shift = db.prepare('INSERT INTO employee_shifts (employee_id, name, start_min, end_min) VALUES (?, ?, ?, ?)');
  for (const p of people) {
    if (WITHOUT_SHIFT.includes(p.full_name)) continue;
    if (p.site_id === 2) shift.run(p.id, 'Смена 07:00–16:00', 7 * 60, 16 * 60);
    else shift.run(p.id, 'Первая смена 08:00–20:00', 8 * 60, 20 * 60);
  }

  const running = db.prepare(`SELECT o.id, o.quantity, MIN(s.id) AS first FROM production_orders o JOIN order_steps s ON s.order_id = o.id
    WHERE o.organization_id = 1 AND o.number = 'ЗП-2026-0141' GROUP BY o.id`).get() as { id: number; quantity: string; first: number } | undefined;
  const actor = db.prepare("SELECT id FROM users WHERE username = 'master'").get() as { id: number } | undefined;
  if (running && actor) {
    const milli = Math.round(Number(running.quantity) * 1000);
    const fact = db.prepare(`INSERT INTO order_step_quantity_facts (step_id, kind, qty_milli, source_lot, reason, idempotency_key, actor_id, created_at)
      VALUES (?, ?, ?, NULL, '', ?, ?, ?)`);
    const at = new Date().toISOString();
    fact.run(running.first, 'good', milli, randomUUID(), actor.id, at);
    fact.run(running.first, 'transfer', milli, randomUUID(), actor.id, at);
  }

  // A finished order carried over from the former model, whose lot quantities are only partly traceable.
  db.prepare("UPDATE production_orders SET execution_detail = 'legacy' WHERE organization_id = 1 AND number = 'ЗП-2026-0138'").run();
  // The shaft and the gear wheel are made for the queued РЦ-125 reducer as its component orders.
  db.prepare(`UPDATE production_orders SET parent_order_id = (SELECT id FROM production_orders WHERE organization_id = 1 AND number = 'ЗП-2026-0143')
    WHERE organization_id = 1 AND number IN ('ЗП-2026-0150', 'ЗП-2026-0151')`).run();
  // The running test of the reducer carries a quality gate, so the inspector sees what to check.
  const test = db.prepare(`SELECT s.source_step_id AS step FROM order_steps s JOIN production_orders o ON o.id = s.order_id
    WHERE o.organization_id = 1 AND o.number = 'ЗП-2026-0141' AND s.status = 'in_progress'`).get() as { step: number | null } | undefined;
  if (test?.step) {
    db.prepare('INSERT INTO quality_gates (step_id, sequence, fields) VALUES (?, 10, ?)').run(test.step, JSON.stringify({
      name: 'Шум и нагрев при обкатке', method: 'измерение', checker: 'ОТК', reviewer_membership: null, checklist: 'не выше 70 дБ, не выше 60 °C',
      require_photo: false, require_signature: false, is_pokayoke: false,
    }));
  }
}
