// Step commands: assignment, start, finish and block, with the order's status following its steps.

import type { Db } from '../../db/database.ts';
import { HttpError, badRequest } from '../../http/errors.ts';
import type { AssignInput } from './inputs.ts';
import type { StepRow } from './read.ts';

const conflict = (detail: string, code: string) => new HttpError(409, { detail, code });

interface OrderState { id: number; site_id: number; organization_id: number; status: string; commitment_status: string }

function orderOf(db: Db, step: StepRow): OrderState {
  return db.prepare('SELECT id, site_id, organization_id, status, commitment_status FROM production_orders WHERE id = ?').get(step.order_id) as OrderState;
}

function requireLive(order: OrderState): void {
  if (order.commitment_status !== 'released') throw conflict('Заказ ещё не выпущен в работу.', 'order_not_released');
  if (order.status === 'cancelled' || order.status === 'draft') throw conflict('Заказ не в работе: шаги не выполняются.', 'order_not_live');
}

export function assign(db: Db, step: StepRow, input: AssignInput): void {
  const order = orderOf(db, step);
  requireLive(order);
  if (step.status === 'done') throw conflict('Шаг уже закрыт: назначение не меняется.', 'step_done');
  const employee = db.prepare('SELECT id, organization_id, site_id FROM employees WHERE id = ?').get(input.employee) as
    { id: number; organization_id: number; site_id: number | null } | undefined;
  if (!employee || employee.organization_id !== order.organization_id || (employee.site_id !== null && employee.site_id !== order.site_id)) {
    throw badRequest('Сотрудник не относится к заводу заказа.', { field: 'employee' });
  }
  if (!db.prepare('SELECT 1 FROM employee_shifts WHERE employee_id = ?').get(employee.id)) {
    throw conflict('Назначение невозможно: сотруднику не назначена смена.', 'no_shift');
  }
  db.prepare('UPDATE order_steps SET assignee_employee_id = ?, assigned_for_at = ? WHERE id = ?')
    .run(employee.id, new Date(input.assigned_for_at).toISOString(), step.id);
}

export function start(db: Db, step: StepRow, nowMs: number): void {
  const order = orderOf(db, step);
  requireLive(order);
  if (step.status !== 'queue') throw conflict('Запустить можно только шаг в очереди.', 'step_not_queued');
  db.prepare("UPDATE order_steps SET status = 'in_progress', started_at = ?, block_title = NULL WHERE id = ?")
    .run(new Date(nowMs).toISOString(), step.id);
  if (order.status === 'planned') db.prepare("UPDATE production_orders SET status = 'in_progress' WHERE id = ?").run(order.id);
}

export function complete(db: Db, step: StepRow, nowMs: number): void {
  const order = orderOf(db, step);
  requireLive(order);
  if (step.status !== 'in_progress') throw conflict('Завершить можно только шаг в работе.', 'step_not_running');
  const started = step.started_at === null ? null : Date.parse(step.started_at);
  const minutes = started === null ? null : Math.max(0, Math.round((nowMs - started) / 60_000));
  db.prepare("UPDATE order_steps SET status = 'done', finished_at = ?, actual_minutes = ? WHERE id = ?")
    .run(new Date(nowMs).toISOString(), minutes, step.id);
  const open = db.prepare("SELECT COUNT(*) AS n FROM order_steps WHERE order_id = ? AND status <> 'done'").get(order.id) as { n: number };
  if (open.n === 0) db.prepare("UPDATE production_orders SET status = 'done' WHERE id = ?").run(order.id);
}

export function block(db: Db, step: StepRow, title: string | undefined): void {
  requireLive(orderOf(db, step));
  db.prepare("UPDATE order_steps SET status = 'blocked', block_title = ? WHERE id = ?").run(title?.trim() ?? 'Проблема на шаге', step.id);
}
