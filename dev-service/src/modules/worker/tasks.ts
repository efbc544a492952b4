// The member's own operations as the worker screens read them: the list of assigned steps of live
// orders with their quantities, and one operation with its notes, lots and work events.

import type { Db } from '../../db/database.ts';
import { formatMilliShort } from '../materials/quantity.ts';
import { inputLotsOf } from '../orders/facts.ts';
import { orderMilli } from '../orders/quantities.ts';
import { stepExtras } from '../worker-tasks/documents.ts';

export interface OperationRow {
  id: number;
  order_id: number;
  position: number;
  status: string;
  paused_at: string | null;
  name: string;
  work_center_id: number | null;
  work_center_name: string | null;
  setup_minutes: string;
  unit_minutes: string;
  assignee_employee_id: number | null;
  assigned_for_at: string | null;
  actual_minutes: number | null;
  revision: number;
  operation_notes: string;
  requires_input_lot: number;
  order_number: string;
  order_qty: string;
  site_id: number;
  organization_id: number;
  product_name: string;
}

const SELECT = `SELECT s.id, s.order_id, s.position, s.status, s.paused_at, s.name, s.work_center_id, c.name AS work_center_name,
    s.setup_minutes, s.unit_minutes, s.assignee_employee_id, s.assigned_for_at, s.actual_minutes, s.revision, s.operation_notes,
    s.requires_input_lot, o.number AS order_number, o.quantity AS order_qty, o.site_id, o.organization_id, i.name AS product_name
  FROM order_steps s JOIN production_orders o ON o.id = s.order_id JOIN items i ON i.id = o.item_id
  LEFT JOIN work_centers c ON c.id = s.work_center_id`;
const LIVE = "o.commitment_status = 'released' AND o.status NOT IN ('draft','cancelled')";

export function workerStatus(row: { status: string; paused_at: string | null }): string {
  if (row.status === 'in_progress' && row.paused_at !== null) return 'paused';
  return row.status;
}

export const STARTED = ['in_progress', 'paused', 'blocked'];

/**
 * Good, scrap and in-work thousandths of the given steps. A step's input is what the step before it
 * passed on (the order quantity for the first), so only these steps and their predecessors are read.
 */
function quantitiesOf(db: Db, rows: OperationRow[]): Map<number, { good: number; scrap: number; in_work: number }> {
  const out = new Map<number, { good: number; scrap: number; in_work: number }>();
  if (rows.length === 0) return out;
  const prev = new Map<number, number>();
  for (const r of db.prepare(`SELECT s.id, p.id AS prev FROM order_steps s JOIN order_steps p ON p.order_id = s.order_id AND p.position = s.position - 1
      WHERE s.id IN (SELECT value FROM json_each(?))`).all(JSON.stringify(rows.map((r) => r.id))) as { id: number; prev: number }[]) {
    prev.set(r.id, r.prev);
  }
  const sums = new Map<number, Record<string, number>>();
  const ids = JSON.stringify([...rows.map((r) => r.id), ...prev.values()]);
  for (const f of db.prepare(`SELECT step_id, kind, SUM(qty_milli) AS total FROM order_step_quantity_facts
      WHERE step_id IN (SELECT value FROM json_each(?)) GROUP BY step_id, kind`).all(ids) as { step_id: number; kind: string; total: number }[]) {
    const s = sums.get(f.step_id) ?? {};
    s[f.kind] = f.total;
    sums.set(f.step_id, s);
  }
  for (const r of rows) {
    const before = prev.get(r.id);
    const input = before === undefined ? orderMilli(r.order_qty) : (sums.get(before)?.transfer ?? 0);
    const k = sums.get(r.id) ?? {};
    const good = k.good ?? 0;
    const scrap = k.scrap ?? 0;
    out.set(r.id, { good, scrap, in_work: input - good - (k.rework ?? 0) - scrap - (k.shortfall ?? 0) });
  }
  return out;
}

function plannedMinutes(r: OperationRow): number {
  return Math.round(Number(r.setup_minutes) + Number(r.unit_minutes) * Number(r.order_qty));
}

function openAlarms(db: Db, ids: number[]): Map<number, number> {
  const out = new Map<number, number>();
  if (ids.length === 0) return out;
  for (const r of db.prepare(`SELECT src.step_id, COUNT(*) AS n FROM andon_signal_sources src JOIN andon_signals a ON a.id = src.signal_id
      WHERE a.status <> 'resolved' AND src.step_id IN (SELECT value FROM json_each(?)) GROUP BY src.step_id`).all(JSON.stringify(ids)) as
    { step_id: number; n: number }[]) out.set(r.step_id, r.n);
  return out;
}

function operationJson(r: OperationRow, q: { good: number; scrap: number; in_work: number } | undefined, alarms: number): Record<string, unknown> {
  return {
    id: r.id,
    order_number: r.order_number,
    title: r.name,
    product_name: r.product_name,
    status: workerStatus(r),
    work_center: r.work_center_name,
    planned_min: plannedMinutes(r),
    actual_min: r.actual_minutes,
    quantities: q
      ? { good: formatMilliShort(q.good), scrap: formatMilliShort(q.scrap), in_work: formatMilliShort(q.in_work) }
      : { good: null, scrap: null, in_work: null },
    assigned_for_at: r.assigned_for_at,
    open_alarms: alarms,
    revision: r.revision,
  };
}

/** The employee's operations of live orders; in a started-only state just the started ones. */
export function listOperations(db: Db, organization: number, employee: number, startedOnly: boolean): Record<string, unknown>[] {
  const rows = db.prepare(`${SELECT} WHERE s.assignee_employee_id = ? AND o.organization_id = ? AND ${LIVE}
      ORDER BY s.assigned_for_at IS NULL, s.assigned_for_at, s.id`).all(employee, organization) as OperationRow[];
  const shown = startedOnly ? rows.filter((r) => STARTED.includes(workerStatus(r))) : rows;
  const quantities = quantitiesOf(db, shown);
  const alarms = openAlarms(db, shown.map((r) => r.id));
  return shown.map((r) => operationJson(r, quantities.get(r.id), alarms.get(r.id) ?? 0));
}

export function operationRow(db: Db, step: number): OperationRow | undefined {
  return db.prepare(`${SELECT} WHERE s.id = ?`).get(step) as OperationRow | undefined;
}

/** One operation of the employee in full, or undefined when it is not theirs. */
export function operationDetail(db: Db, organization: number, employee: number, step: number): Record<string, unknown> | undefined {
  const r = operationRow(db, step);
  if (!r || r.organization_id !== organization || r.assignee_employee_id !== employee) return undefined;
  const neighbours = db.prepare(`SELECT s.position, s.name, c.name AS center FROM order_steps s LEFT JOIN work_centers c ON c.id = s.work_center_id
      WHERE s.order_id = ? AND s.position IN (?, ?)`).all(r.order_id, r.position - 1, r.position + 1) as { position: number; name: string; center: string | null }[];
  const before = neighbours.find((n) => n.position === r.position - 1);
  const after = neighbours.find((n) => n.position === r.position + 1);
  const place = (n: { name: string; center: string | null } | undefined, none: string) => (n ? `${n.name}${n.center ? ` (${n.center})` : ''}` : none);
  const events = db.prepare('SELECT id, action, occurred_at, reason FROM step_work_events WHERE step_id = ? ORDER BY occurred_at, id').all(step);
  return {
    ...operationJson(r, quantitiesOf(db, [r]).get(r.id), openAlarms(db, [r.id]).get(r.id) ?? 0),
    movement: `Откуда: ${place(before, 'начало маршрута')} · Куда: ${place(after, 'конец маршрута')}`,
    operation_notes: r.operation_notes,
    requires_input_lot: r.requires_input_lot === 1,
    input_lots: inputLotsOf(db, r),
    // The step's machine, self-checks, documents and standard, kept by the worker-tasks module.
    ...stepExtras(db, r.id, r.work_center_id),
    work_events: events,
  };
}
