// Demo data of order execution: a shift for every employee of the main organisation except two
// (one in the machining shop, one in the assembly shop), so that assignment can be refused.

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
}
