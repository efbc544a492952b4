// Demo data of the plan workspace, dated from the seeding day: machines (one under repair),
// plant and workshop calendars (the second plant in another time zone), orders in every status
// and commitment with their steps, a sub-assembly tree, a grouped entry, a product with two
// routes, and plans: head contour, a published plant plan with a newer draft, an uncalculated one.

import type { Db } from '../../db/database.ts';
import { cardByCode, insertDemoCard } from './cards.ts';
import { assignRoute } from './orders.ts';
import { createPlan, planRow, publish, recompute } from './rules.ts';

const ORG = 1;
const DAY = 86_400_000;

export function seedPlanning(db: Db, nowMs = Date.now()): void {
  const one = <T>(sql: string, ...args: unknown[]) => db.prepare(sql).get(...args) as T;
  const center = (code: string) => one<{ id: number; kind: string; workshop_id: number }>('SELECT id, kind, workshop_id FROM work_centers WHERE code = ?', code);
  const item = (code: string) => one<{ id: number }>('SELECT id FROM items WHERE organization_id = ? AND code = ?', ORG, code).id;
  const day = (offset: number) => new Date(nowMs + offset * DAY).toISOString().slice(0, 10);
  const created = new Date(nowMs).toISOString();

  const machine = db.prepare(`INSERT INTO machines (organization_id, work_center_id, code, name, machine_kind, status)
    VALUES (?, ?, ?, ?, ?, ?)`);
  const centers = db.prepare(`SELECT c.id, c.code, c.name, c.kind FROM work_centers c JOIN workshops w ON w.id = c.workshop_id
    JOIN sites s ON s.id = w.site_id WHERE s.organization_id = ? ORDER BY c.id`).all(ORG) as { id: number; code: string; name: string; kind: string }[];
  for (const c of centers) machine.run(ORG, c.id, `${c.code}-1`, c.name, c.kind, 'idle');
  machine.run(ORG, center('F01').id, 'F01-2', 'Фрезерный центр DMU 50 (второй)', 'milling', 'idle');
  machine.run(ORG, center('T01').id, 'T01-2', 'Токарный станок с ЧПУ Haas ST-20 (второй)', 'turning', 'repair');

  const calendar = db.prepare(`INSERT INTO work_calendars (organization_id, site_id, workshop_id, timezone, weekdays, shift_start_min, shift_end_min)
    VALUES (?, ?, ?, ?, ?, ?, ?)`);
  calendar.run(ORG, 1, null, 'Europe/Moscow', '12345', 8 * 60, 20 * 60);
  calendar.run(ORG, 2, null, 'Asia/Yekaterinburg', '12345', 7 * 60, 16 * 60);
  calendar.run(ORG, 1, center('P01').workshop_id, 'Europe/Moscow', '1234567', 0, 1440);

  // Routes: the catalogue's published cards (output shaft, gear) plus published assembly and frame routes
  // and a second route of the output shaft, so that one product has two routes to choose from.
  insertDemoCard(db, null, item('KPM.125.02.002'), 'ПЛ-125-02-002', 'Вал выходной (укрупнённый маршрут)', [
    ['Токарная комплексная', center('T02').id, '30', '26'], ['Фрезерная (шпоночный паз)', center('F01').id, '30', '9'],
    ['Круглошлифовальная', center('S01').id, '20', '11.25'],
  ]);
  insertDemoCard(db, 1, item('RC-125'), 'ПЛ-125-00-000', 'Сборка РЦ-125', [
    ['Сборка редуктора', center('SR1').id, '15', '85'], ['Обкатка и испытание', center('IS1').id, '10', '40'],
  ]);
  insertDemoCard(db, 1, item('RC-160'), 'ПЛ-160-00-000', 'Сборка РЦ-160', [
    ['Сборка редуктора', center('SR1').id, '20', '95'], ['Обкатка и испытание', center('IS1').id, '10', '45'],
  ]);
  insertDemoCard(db, 2, item('RM-01'), 'ПЛ-310-00-000', 'Рама монтажная', [
    ['Гибка', center('LG1').id, '20', '6.5'], ['Сварка рамы', center('SV1').id, '15', '42'], ['Окраска', center('OK1').id, '25', '12'],
  ]);
  const card = (code: string) => cardByCode(db, ORG, code)!.id;

  const order = db.prepare(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, commitment_status,
      customer, notes, due_date, priority, urgency, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  const add = (site: number, number: string, product: string, qty: string, status: string, commitment: string, due: string | null,
    notes = '', customer: string | null = null, priority = 100) =>
    Number(order.run(ORG, site, number, item(product), qty, status, commitment, customer, notes, due, priority, 100, created).lastInsertRowid);
  const group = (line: number) => `QOR_PLAN_GROUP_V1\n${JSON.stringify({ id: 'grp-dec', title: 'Валы на склад', line, total: 2, source: 'planning-page' })}`;
  const shafts = add(1, 'ЗП-2026-0150', 'KPM.125.02.002', '24', 'planned', 'released', day(8), group(1));
  const gears = add(1, 'ЗП-2026-0151', 'KPM.125.02.003', '24', 'planned', 'released', day(8), group(2));
  add(1, 'ЗП-2026-0152', 'KPM.125.02.002', '10', 'draft', 'scenario', day(20), '', 'ООО «ТехноСервис»');
  const scenarioRouted = add(1, 'ЗП-2026-0153', 'RC-125', '4', 'draft', 'scenario', day(25), '', 'АО «Волгаэнерго»');
  const confirmed = add(1, 'ЗП-2026-0154', 'RC-125', '2', 'draft', 'confirmed', day(30), '', 'АО «Волгаэнерго»', 50);
  const cancelled = add(2, 'ЗП-2026-0155', 'RM-01', '5', 'cancelled', 'released', day(10));

  // Orders of the frame's seed move their due dates next to the seeding day and get their routes.
  const shift = db.prepare('UPDATE production_orders SET due_date = ? WHERE organization_id = ? AND number = ?');
  [['ЗП-2026-0141', 10], ['ЗП-2026-0142', 14], ['ЗП-2026-0143', 28], ['ЗП-2026-0138', -5], ['ЗП-2026-0144', 7], ['ЗП-2026-0145', 35]]
    .forEach(([n, d]) => shift.run(day(d as number), ORG, n));
  const id = (number: string) => one<{ id: number }>('SELECT id FROM production_orders WHERE organization_id = ? AND number = ?', ORG, number).id;
  const route = (orderId: number, code: string) => {
    db.prepare("UPDATE production_orders SET commitment_status = 'scenario', tech_card_id = NULL WHERE id = ?").run(orderId);
    const row = one<Parameters<typeof assignRoute>[1]>(`SELECT o.*, i.code AS product_code, i.name AS product_name, i.unit
      FROM production_orders o JOIN items i ON i.id = o.item_id WHERE o.id = ?`, orderId);
    assignRoute(db, row, card(code));
  };
  const routes: [number, string, string][] = [
    [id('ЗП-2026-0141'), 'ПЛ-125-00-000', 'released'], [id('ЗП-2026-0142'), 'ПЛ-160-00-000', 'released'],
    [id('ЗП-2026-0143'), 'ПЛ-125-00-000', 'released'], [id('ЗП-2026-0138'), 'ТК-125-02-002', 'released'],
    [id('ЗП-2026-0144'), 'ПЛ-310-00-000', 'released'], [id('ЗП-2026-0145'), 'ПЛ-310-00-000', 'released'],
    [shafts, 'ТК-125-02-002', 'released'], [gears, 'ТК-125-02-003', 'released'], [scenarioRouted, 'ПЛ-125-00-000', 'scenario'],
    [confirmed, 'ПЛ-125-00-000', 'confirmed'], [cancelled, 'ПЛ-310-00-000', 'released'],
  ];
  for (const [o, code, commitment] of routes) {
    route(o, code);
    db.prepare('UPDATE production_orders SET commitment_status = ? WHERE id = ?').run(commitment, o);
  }
  // Execution facts: the first order has begun, the finished one is done throughout.
  const steps = (o: number) => (db.prepare('SELECT id FROM order_steps WHERE order_id = ? ORDER BY position').all(o) as { id: number }[]).map((s) => s.id);
  const [s141a, s141b] = steps(id('ЗП-2026-0141'));
  db.prepare("UPDATE order_steps SET status = 'done' WHERE id = ?").run(s141a);
  db.prepare("UPDATE order_steps SET status = 'in_progress' WHERE id = ?").run(s141b);
  db.prepare("UPDATE order_steps SET status = 'done' WHERE order_id = ?").run(id('ЗП-2026-0138'));
  db.prepare("UPDATE order_steps SET status = 'blocked' WHERE id = ?").run(steps(id('ЗП-2026-0144'))[0]);

  const plant1 = createPlan(db, ORG, {
    name: 'План завода №1 на две недели', horizon_start: day(0), horizon_end: day(14), mode: 'on_time', site: 1,
    order_ids: [id('ЗП-2026-0141'), id('ЗП-2026-0142'), shafts, gears, id('ЗП-2026-0138')],
  }, created);
  recompute(db, plant1, 'on_time', nowMs);
  publish(db, plant1, nowMs);
  const pinned = steps(id('ЗП-2026-0142'))[0];
  db.prepare('INSERT INTO plan_pins (plan_id, step_id, pinned_start, note) VALUES (?, ?, ?, ?)')
    .run(plant1.id, pinned, new Date(nowMs + 3 * DAY).toISOString().slice(0, 10) + 'T07:00:00.000Z', 'Ручной перенос из плана');
  recompute(db, planRow(db, ORG, plant1.id), 'on_time', nowMs + 60_000);
  const day2 = new Date(nowMs + 2 * DAY).toISOString().slice(0, 10);
  db.prepare(`INSERT INTO plan_manual_works (plan_id, name, start_at, end_at, published, equipment_id, work_center_id, assignee_ids)
      VALUES (?, ?, ?, ?, 0, (SELECT id FROM machines WHERE code = 'F01-1'), ?, '[]')`)
    .run(plant1.id, 'Переналадка фрезерного центра под новую оснастку', `${day2}T06:00:00.000Z`, `${day2}T08:30:00.000Z`, center('F01').id);

  createPlan(db, ORG, {
    name: 'План завода №2 на месяц', horizon_start: day(0), horizon_end: day(30), mode: 'min_changeovers', site: 2,
    order_ids: [id('ЗП-2026-0144'), id('ЗП-2026-0145')],
  }, created);
  const head = createPlan(db, ORG, {
    name: 'Сводный план предприятия', horizon_start: day(0), horizon_end: day(45), mode: 'on_time', site: null,
    order_ids: [id('ЗП-2026-0143'), scenarioRouted, confirmed, id('ЗП-2026-0145')],
  }, created);
  recompute(db, head, 'on_time', nowMs);
  // Reservations: part of the bearings for the assembly in work (the plant plan still lacks bearings), and oil
  // held for an order outside that plan.
  const reserve = db.prepare(`INSERT INTO stock_reservations (organization_id, warehouse_id, item_id, order_id, qty_milli, revision)
      VALUES (?, (SELECT id FROM warehouses WHERE code = 'CS'), (SELECT id FROM stock_items WHERE code = ?), ?, ?, 1)`);
  reserve.run(ORG, '6208-2RS', id('ЗП-2026-0141'), 30_000);
  reserve.run(ORG, 'OIL-I40A', id('ЗП-2026-0143'), 20_000);
  // Published a minute before the plant plan, so that the plant plan stays the one opened first; plants
  // may ask to change their part of it.
  publish(db, head, nowMs - 60_000);
}
