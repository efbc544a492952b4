// Demo work of the worker Иван Петров: one order whose route puts his operations in every status
// (done, running and needing an input lot, paused, blocked, waiting), the next step assigned to the
// master so finishing leaves a handover message, and a handover message already waiting for him.

import { randomUUID } from 'node:crypto';
import type { Db } from '../../db/database.ts';
import { localToUtc, localParts } from '../planning/calendar.ts';

export function seedWorker(db: Db): void {
  const one = <T>(sql: string, ...args: unknown[]) => db.prepare(sql).get(...args) as T | undefined;
  const worker = one<{ id: number; user_id: number }>("SELECT e.id, e.user_id FROM employees e JOIN users u ON u.id = e.user_id WHERE u.username = 'worker'");
  const master = one<{ id: number; user_id: number }>("SELECT e.id, e.user_id FROM employees e JOIN users u ON u.id = e.user_id WHERE u.username = 'master'");
  const item = one<{ id: number }>("SELECT id FROM items WHERE organization_id = 1 AND code = 'KPM.125.02.002'");
  const center = (code: string) => one<{ id: number }>('SELECT c.id FROM work_centers c JOIN workshops w ON w.id = c.workshop_id WHERE w.site_id = 1 AND c.code = ?', code)?.id ?? null;
  if (!worker || !master || !item) return;

  const now = Date.now();
  const today = localParts(now, 'Europe/Moscow');
  const at = (h: number, m = 0) => new Date(localToUtc(today.y, today.m, today.d, h * 60 + m, 'Europe/Moscow')).toISOString();
  const ago = (min: number) => new Date(now - min * 60_000).toISOString();

  const order = Number(db.prepare(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, commitment_status,
      customer, notes, due_date, created_at) VALUES (1, 1, 'ЗП-2026-0210', ?, '20', 'in_progress', 'released', 'Склад запчастей', '', ?, ?)`)
    .run(item.id, at(0).slice(0, 10), ago(24 * 60)).lastInsertRowid);
  const steps: [string, string, string, number | null, string | null, string][] = [
    ['Токарная черновая', 'T01', 'done', worker.id, at(6), 'Снять припуск по чертежу, оставить 0,5 мм на чистовую.'],
    ['Токарная чистовая', 'T01', 'in_progress', worker.id, at(8), 'Чистовая обточка шеек под подшипники. Брать заготовки только из входящей партии.'],
    ['Фрезерование шпоночного паза', 'F01', 'in_progress', worker.id, at(9, 30), ''],
    ['Зубофрезерование', 'Z01', 'blocked', worker.id, at(11), 'Фреза модульная m=2.'],
    ['Шлифование шеек', 'S01', 'queue', worker.id, at(13), 'Шероховатость Ra 0,8.'],
    ['Контрольная операция', 'S01', 'queue', master.id, at(15), ''],
  ];
  const ins = db.prepare(`INSERT INTO order_steps (order_id, position, name, work_center_id, setup_minutes, unit_minutes, status,
      assignee_employee_id, assigned_for_at, operation_notes) VALUES (?, ?, ?, ?, '15', '4', ?, ?, ?, ?)`);
  const ids = steps.map(([name, code, status, who, when, notes], i) =>
    Number(ins.run(order, i + 1, name, center(code), status, who, when, notes).lastInsertRowid));
  const [done, running, paused, blocked] = ids;
  db.prepare('UPDATE order_steps SET started_at = ?, finished_at = ?, actual_minutes = 95 WHERE id = ?').run(ago(300), ago(205), done);
  db.prepare('UPDATE order_steps SET started_at = ?, requires_input_lot = 1 WHERE id = ?').run(ago(120), running);
  db.prepare('UPDATE order_steps SET started_at = ?, paused_at = ? WHERE id = ?').run(ago(90), ago(30), paused);
  db.prepare("UPDATE order_steps SET started_at = ?, block_title = 'Нет модульной фрезы' WHERE id = ?").run(ago(60), blocked);

  const fact = db.prepare(`INSERT INTO order_step_quantity_facts (step_id, kind, qty_milli, source_lot, reason, idempotency_key, actor_id, created_at)
    VALUES (?, ?, ?, NULL, '', ?, ?, ?)`);
  fact.run(done, 'good', 20_000, randomUUID(), worker.user_id, ago(205));
  fact.run(done, 'transfer', 20_000, randomUUID(), worker.user_id, ago(205));

  // The input lot of the running operation.
  const t02 = center('T02');
  if (t02 !== null) {
    db.prepare(`INSERT INTO wip_lots (organization_id, work_center_id, order_number, location_name, label_code, qty_milli, state, record_kind, started_at)
      VALUES (1, ?, 'ЗП-2026-0210', 'Стеллаж у T02', 'L-0210-01', 5000, 'processing', 'operational', ?)`).run(t02, ago(120));
  }

  db.prepare(`INSERT INTO handover_notifications (organization_id, recipient_id, step_id, title, text, created_at) VALUES (1, ?, ?, ?, ?, ?)`)
    .run(worker.user_id, running, 'Можно начинать: Токарная чистовая',
      'Заказ ЗП-2026-0210: этап «Токарная черновая» завершён. Следующий этап «Токарная чистовая» назначен вам.', ago(205));
}
