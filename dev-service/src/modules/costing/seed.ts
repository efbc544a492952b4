import type { Db } from '../../db/database.ts';

/** Demo rows of the main organisation. */
export function seedDemo(db: Db): void {
  const order_cost_snapshots = db.prepare('INSERT INTO order_cost_snapshots (organization_id, site_id, order_number, material_cost, labor_cost, taken_at) VALUES (?, ?, ?, ?, ?, ?)');
  order_cost_snapshots.run(1, 1, 'ЗП-2026-0141', '412380.50', '186240.00', '2026-12-10');
  order_cost_snapshots.run(1, 1, 'ЗП-2026-0138', '96410.00', '58320.75', '2026-12-05');
  order_cost_snapshots.run(1, 2, 'ЗП-2026-0144', '148900.00', '92310.40', '2026-12-09');
  const labor_cost_rates = db.prepare('INSERT INTO labor_cost_rates (organization_id, category, rate_per_hour, valid_from) VALUES (?, ?, ?, ?)');
  labor_cost_rates.run(1, 'Оператор станков с ЧПУ, 5 разряд', '780.00', '2026-01-01');
  labor_cost_rates.run(1, 'Слесарь-сборщик, 4 разряд', '640.00', '2026-01-01');
  labor_cost_rates.run(1, 'Электросварщик, 5 разряд', '720.00', '2026-01-01');
}
