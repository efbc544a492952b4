// A generated organisation for plan benchmarks (and the chart's): plants, workshops, work centres,
// machines, routed orders and one plan holding them all, added to the demo organisation.
import type { Db } from '../../dev-service/src/db/database.ts';

export interface Generated {
  plan: number;
  orders: number;
  operations: number;
  machines: number;
}

export function generateOrganisation(db: Db, opts = { plants: 3, orders: 400, stepsPerOrder: 10, machines: 80 }): Generated {
  const ORG = 1;
  const ins = (sql: string, ...args: unknown[]) => Number(db.prepare(sql).run(...args).lastInsertRowid);
  return db.transaction(() => {
    const kinds = ['saw', 'turning', 'milling', 'drilling', 'grinding', 'heat', 'welding', 'painting', 'assembly', 'testing'];
    const sites: number[] = [];
    const centers: { id: number; kind: string; site: number }[] = [];
    for (let p = 0; p < opts.plants; p += 1) {
      const site = ins('INSERT INTO sites (organization_id, name, code) VALUES (?, ?, ?)', ORG, `Генерируемый завод ${p + 1}`, `GEN${p + 1}`);
      sites.push(site);
      ins(`INSERT INTO work_calendars (organization_id, site_id, timezone, weekdays, shift_start_min, shift_end_min)
        VALUES (?, ?, ?, '12345', 480, 1200)`, ORG, site, p === 2 ? 'Asia/Yekaterinburg' : 'Europe/Moscow');
      const shop = ins('INSERT INTO workshops (site_id, name, code) VALUES (?, ?, ?)', site, `Цех ${p + 1}`, `GW${p + 1}`);
      for (const kind of kinds) {
        centers.push({ id: ins('INSERT INTO work_centers (workshop_id, name, code, kind) VALUES (?, ?, ?, ?)', shop, `Центр ${kind} ${p + 1}`, `G${p + 1}-${kind}`, kind), kind, site });
      }
    }
    for (let m = 0; m < opts.machines; m += 1) {
      const c = centers[m % centers.length];
      ins(`INSERT INTO machines (organization_id, work_center_id, code, name, machine_kind, status) VALUES (?, ?, ?, ?, ?, ?)`,
        ORG, c.id, `GM-${m + 1}`, `Станок ${m + 1}`, c.kind, m % 37 === 36 ? 'repair' : 'idle');
    }
    const products = Array.from({ length: 20 }, (_, i) =>
      ins("INSERT INTO items (organization_id, kind, code, name, unit) VALUES (?, 'product', ?, ?, 'шт')", ORG, `GEN-P${i + 1}`, `Изделие ${i + 1}`));
    const now = new Date().toISOString();
    const orderIds: number[] = [];
    for (let o = 0; o < opts.orders; o += 1) {
      const site = sites[o % sites.length];
      const due = new Date(Date.now() + (10 + (o % 50)) * 86_400_000).toISOString().slice(0, 10);
      const id = ins(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, commitment_status, due_date, priority, urgency, created_at)
        VALUES (?, ?, ?, ?, ?, 'planned', 'released', ?, ?, ?, ?)`, ORG, site, `GEN-${String(o + 1).padStart(4, '0')}`, products[o % products.length],
        String(1 + (o % 7)), due, o % 100, (o * 7) % 100, now);
      orderIds.push(id);
      const own = centers.filter((c) => c.site === site);
      for (let s = 0; s < opts.stepsPerOrder; s += 1) {
        const c = own[(s + o) % own.length];
        ins(`INSERT INTO order_steps (order_id, position, name, work_center_id, setup_minutes, unit_minutes) VALUES (?, ?, ?, ?, ?, ?)`,
          id, s + 1, `Операция ${s + 1}`, c.id, String(5 + (s % 4) * 5), `${3 + (o + s) % 11}.5`);
      }
    }
    const start = new Date().toISOString().slice(0, 10);
    const end = new Date(Date.now() + 120 * 86_400_000).toISOString().slice(0, 10);
    const plan = ins(`INSERT INTO production_plans (organization_id, site_id, name, horizon_start, horizon_end, mode, created_at)
      VALUES (?, NULL, 'Генерируемый план', ?, ?, 'on_time', ?)`, ORG, start, end, now);
    for (const id of orderIds) ins('INSERT INTO plan_order_links (plan_id, order_id) VALUES (?, ?)', plan, id);
    return { plan, orders: opts.orders, operations: opts.orders * opts.stepsPerOrder, machines: opts.machines };
  })();
}
