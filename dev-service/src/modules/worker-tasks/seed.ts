// Demo data around the demo worker's steps: the machine's hour meter and cadences, self-checks, a
// work standard, documents of every preview kind, additional tasks and a shared one-off work.

import type { Db } from '../../db/database.ts';
import { demoGlb, demoObj, demoPdf, demoPng, demoStep, demoStl } from './demoFiles.ts';

const HOUR = 3_600_000;

/** The worker's steps, active ones first; assigns a few machining steps when the workspace seeded none. */
function workerSteps(db: Db, employee: number): { id: number; status: string; code: string | null }[] {
  const read = () =>
    db
      .prepare(
        `SELECT s.id, s.status, c.code FROM order_steps s LEFT JOIN work_centers c ON c.id = s.work_center_id
          WHERE s.assignee_employee_id = ? ORDER BY s.status = 'in_progress' DESC, s.status = 'blocked' DESC, s.status = 'queue' DESC, s.id`,
      )
      .all(employee) as { id: number; status: string; code: string | null }[];
  const own = read();
  if (own.length > 0) return own;
  const free = db
    .prepare(
      `SELECT s.id FROM order_steps s JOIN production_orders o ON o.id = s.order_id JOIN work_centers c ON c.id = s.work_center_id
        WHERE o.organization_id = 1 AND s.status = 'queue' AND s.assignee_employee_id IS NULL AND c.code IN ('T01','T02','F01') ORDER BY s.id LIMIT 3`,
    )
    .all() as { id: number }[];
  const now = new Date().toISOString();
  free.forEach((s, i) => {
    db.prepare('UPDATE order_steps SET assignee_employee_id = ?, assigned_for_at = ? WHERE id = ?').run(employee, now, s.id);
    if (i === 0) db.prepare("UPDATE order_steps SET status = 'in_progress', started_at = ? WHERE id = ?").run(now, s.id);
  });
  return read();
}

export function seedWorkerTasks(db: Db): void {
  const ins = (sql: string, ...args: unknown[]) => Number(db.prepare(sql).run(...args).lastInsertRowid);
  const worker = db.prepare("SELECT id FROM users WHERE username = 'worker'").get() as { id: number } | undefined;
  if (!worker) return;
  const employee = db.prepare('SELECT id FROM employees WHERE user_id = ? AND organization_id = 1').get(worker.id) as { id: number } | undefined;
  if (!employee) return;
  const now = Date.now();
  const iso = (ms: number) => new Date(ms).toISOString();

  // Hour meters: T01 due for a reading, F01 current, T02 without a meter, the rest not configured.
  const machine = (code: string) =>
    (db.prepare('SELECT e.id FROM equipment e JOIN work_centers c ON c.id = e.work_center_id WHERE c.code = ? AND e.organization_id = 1').get(code) as
      | { id: number }
      | undefined)?.id;
  const meter = db.prepare('INSERT INTO routine_meter_settings (equipment_id, meter, cadence_hours) VALUES (?, ?, ?)');
  if (machine('T01')) meter.run(machine('T01'), 'present', 24);
  if (machine('F01')) meter.run(machine('F01'), 'present', 24 * 7);
  if (machine('T02')) meter.run(machine('T02'), 'absent', null);

  const steps = workerSteps(db, employee.id);
  const active = steps.filter((s) => s.status !== 'done');
  const first = active[0] ?? steps[0];
  if (first) {
    const check = db.prepare(
      'INSERT INTO step_self_checks (step_id, name, method, checklist, require_signature, require_photo) VALUES (?, ?, ?, ?, ?, ?)',
    );
    check.run(first.id, 'Контроль диаметра Ø40h7', 'Микрометр МК-50, три сечения', JSON.stringify(['Диаметр в допуске', 'Нет забоин на поверхности']), 1, 0);
    check.run(first.id, 'Шероховатость посадочной шейки', 'Образцы шероховатости', JSON.stringify(['Ra не более 1,6']), 1, 1);
    db.prepare('INSERT INTO step_standards (step_id, code, version, title, summary) VALUES (?, ?, ?, ?, ?)').run(
      first.id, 'СТР-012', 3, 'Токарная обработка валов на станках с ЧПУ',
      'Проверить нулевую точку и вылет резца, первую деталь предъявить на контроль, далее контроль каждой пятой детали.',
    );
    const docs: [string, string, string, Buffer][] = [
      ['engineering', 'Эскиз вала 40×220', 'png', demoPng()],
      ['engineering', 'Операционная карта: токарная', 'pdf', demoPdf()],
      ['engineering', 'Заготовка-плита (STL)', 'stl', demoStl()],
      ['engineering', 'Заготовка-плита (OBJ)', 'obj', demoObj()],
      ['engineering', 'Заготовка-плита (GLB)', 'glb', demoGlb()],
      ['engineering', 'Модель призмы (STEP)', 'step', demoStep()],
      ['standard', 'Стандарт СТР-012: памятка', 'pdf', demoPdf()],
    ];
    for (const [kind, title, format, content] of docs) {
      const id = ins('INSERT INTO worker_documents (organization_id, kind, title, format, content) VALUES (1, ?, ?, ?, ?)', kind, title, format, content);
      ins('INSERT INTO worker_step_documents (step_id, document_id) VALUES (?, ?)', first.id, id);
    }
  }
  const second = active[1];
  if (second) {
    db.prepare('INSERT INTO step_self_checks (step_id, name, method, checklist, require_signature, require_photo) VALUES (?, ?, ?, ?, ?, ?)').run(
      second.id, 'Первая деталь после наладки', '', JSON.stringify(['Размеры по чертежу', 'Маркировка нанесена']), 0, 0,
    );
  }

  // A check of a lot the worker made: listed per lot with what of it is still to be checked.
  const withLot = db
    .prepare(
      `SELECT s.id FROM order_steps s WHERE s.assignee_employee_id = ?
          AND EXISTS (SELECT 1 FROM order_lots l WHERE l.step_id = s.id AND l.status IN ('good','rework')) ORDER BY s.status = 'done', s.id LIMIT 1`,
    )
    .get(employee.id) as { id: number } | undefined;
  if (withLot) {
    db.prepare('INSERT INTO step_self_checks (step_id, name, method, checklist, require_signature, require_photo) VALUES (?, ?, ?, ?, ?, ?)').run(
      withLot.id, 'Биение шеек партии', 'Индикатор в центрах', JSON.stringify(['Биение не более 0,05 мм']), 0, 0,
    );
  }

  // Additional tasks: one to start now, one running, one for tomorrow, one done.
  const task = db.prepare(
    `INSERT INTO workplace_tasks (organization_id, title, assignee, due_date, status, description, assignee_user_id, scheduled_start, scheduled_end, updated_at)
     VALUES (1, ?, 'Петров И. А.', ?, ?, ?, ?, ?, ?, ?)`,
  );
  const day = (ms: number) => iso(ms).slice(0, 10);
  task.run('Убрать стружку и протереть направляющие T01', day(now), 'open', 'Перед пересменкой, по чек-листу 5S.', worker.id, iso(now - HOUR), iso(now + 6 * HOUR), iso(now - 2 * HOUR));
  task.run('Заточить комплект резцов для партии валов', day(now), 'doing', 'Резцы лежат в ящике №3 у станка T02.', worker.id, iso(now - 2 * HOUR), iso(now + 2 * HOUR), iso(now - 30 * 60_000));
  task.run('Помочь с инвентаризацией оснастки', day(now + 24 * HOUR), 'open', 'Склад инструмента, вместе с кладовщиком.', worker.id, iso(now + 24 * HOUR), iso(now + 26 * HOUR), iso(now - 3 * HOUR));
  task.run('Проверить уровень СОЖ на F01', day(now - 24 * HOUR), 'done', '', worker.id, iso(now - 26 * HOUR), iso(now - 25 * HOUR), iso(now - 25 * HOUR));

  // A shared one-off work of the published plan of plant 1, for the worker and a colleague.
  const plan = db.prepare('SELECT id FROM production_plans WHERE organization_id = 1 AND site_id = 1 ORDER BY id LIMIT 1').get() as { id: number } | undefined;
  const colleague = db.prepare('SELECT id FROM employees WHERE organization_id = 1 AND site_id = 1 AND id <> ? ORDER BY id LIMIT 1').get(employee.id) as
    | { id: number }
    | undefined;
  if (plan) {
    const equipment = db.prepare("SELECT id FROM machines WHERE code = 'T01-1'").get() as { id: number } | undefined;
    ins(
      `INSERT INTO plan_manual_works (plan_id, name, start_at, end_at, published, equipment_id, work_center_id, assignee_ids)
       VALUES (?, ?, ?, ?, 1, ?, NULL, ?)`,
      plan.id, 'Замена патрона и выверка токарного станка', iso(now - 30 * 60_000), iso(now + 2 * HOUR), equipment?.id ?? null,
      JSON.stringify([employee.id, ...(colleague ? [colleague.id] : [])]),
    );
  }
}
