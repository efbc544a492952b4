// The order as the order card and the board read it: header, route steps with their execution,
// and the board's columns, which follow the state of the steps.

import type { Db } from '../../db/database.ts';
import { cardById } from '../planning/cards.ts';
import { orderRow, orderRows, type OrderRow } from '../planning/orders.ts';
import { formatMilliShort } from '../materials/quantity.ts';
import { balanceJson, balancesOf, type Balance } from './quantities.ts';

export interface StepRow {
  id: number;
  order_id: number;
  position: number;
  status: string;
  source_step_id: number | null;
  name: string;
  work_center_id: number | null;
  work_center_name: string | null;
  setup_minutes: string;
  unit_minutes: string;
  assignee_employee_id: number | null;
  assignee_name: string | null;
  assigned_for_at: string | null;
  started_at: string | null;
  finished_at: string | null;
  actual_minutes: number | null;
  block_title: string | null;
  /** Running total of the pull batches authorised for the step (the lots module keeps it). */
  pull_authorized_milli?: number;
}

const STEPS = `SELECT s.*, c.name AS work_center_name, e.full_name AS assignee_name FROM order_steps s
  LEFT JOIN work_centers c ON c.id = s.work_center_id LEFT JOIN employees e ON e.id = s.assignee_employee_id`;

export function stepsOf(db: Db, order: number): StepRow[] {
  return db.prepare(`${STEPS} WHERE s.order_id = ? ORDER BY s.position`).all(order) as StepRow[];
}

export function stepById(db: Db, id: number): StepRow | undefined {
  return db.prepare(`${STEPS} WHERE s.id = ?`).get(id) as StepRow | undefined;
}

/** Planned minutes of a step: set-up once plus the run time of every piece, whole minutes. */
function plannedMinutes(step: StepRow, qty: string): number {
  return Math.round(Number(step.setup_minutes) + Number(step.unit_minutes) * Number(qty));
}

/** The quality gates of the card steps the order's steps were copied from, by card step. */
export function gatesOf(db: Db, sourceSteps: (number | null)[]): Map<number, Record<string, unknown>[]> {
  const ids = sourceSteps.filter((s): s is number => s !== null);
  const out = new Map<number, Record<string, unknown>[]>();
  if (ids.length === 0) return out;
  const rows = db.prepare(`SELECT id, step_id, sequence, fields FROM quality_gates WHERE step_id IN (SELECT value FROM json_each(?))
    ORDER BY step_id, sequence, id`).all(JSON.stringify(ids)) as { id: number; step_id: number; sequence: number; fields: string }[];
  for (const r of rows) {
    const f = JSON.parse(r.fields) as Record<string, unknown>;
    const gate = { id: r.id, sequence: r.sequence, name: typeof f.name === 'string' ? f.name : '', method: f.method ?? null,
      checker: f.checker ?? null, checklist: typeof f.checklist === 'string' ? f.checklist : '', require_photo: f.require_photo === true };
    out.set(r.step_id, [...(out.get(r.step_id) ?? []), gate]);
  }
  return out;
}

export function stepJson(step: StepRow, qty: string, balance: Balance | undefined, gates: Record<string, unknown>[] = []): Record<string, unknown> {
  return {
    id: step.id,
    order: step.order_id,
    sequence: step.position,
    name: step.name,
    work_center: step.work_center_id,
    work_center_name: step.work_center_name,
    planned_min: plannedMinutes(step, qty),
    actual_min: step.actual_minutes,
    status: step.status,
    assignee: step.assignee_employee_id,
    assignee_name: step.assignee_name,
    assigned_for_at: step.assigned_for_at,
    started_at: step.started_at,
    finished_at: step.finished_at,
    block_title: step.block_title,
    work_standard: null,
    standard_title: null,
    pull_authorized_qty: formatMilliShort(step.pull_authorized_milli ?? 0),
    quantities: balanceJson(balance),
    snapshot: { source_step_id: step.source_step_id, quality_gates: gates },
  };
}

/**
 * Orders made for this order's components, as the card lists them (read only); a plant's reader
 * (`site`) sees only those of its own plant.
 */
function componentOrders(db: Db, row: OrderRow, site: number | null): Record<string, unknown>[] {
  return db.prepare(`SELECT o.id, o.number, i.name AS product_name, o.quantity AS qty, o.status, o.site_id AS site, o.due_date
      FROM production_orders o JOIN items i ON i.id = o.item_id WHERE o.parent_order_id = ? AND o.organization_id = ?
       AND (? IS NULL OR o.site_id = ?) ORDER BY o.id`)
    .all(row.id, row.organization_id, site, site) as Record<string, unknown>[];
}

/** The order card; `site` is the plant the reader is limited to, null for the organisation's view. */
export function orderCardJson(db: Db, row: OrderRow, site: number | null = null): Record<string, unknown> {
  const card = row.tech_card_id === null ? undefined : cardById(db, row.tech_card_id);
  const balances = balancesOf(db, row.id, row.quantity);
  const steps = stepsOf(db, row.id);
  const gates = gatesOf(db, steps.map((s) => s.source_step_id));
  const components = componentOrders(db, row, site);
  return {
    id: row.id,
    organization: row.organization_id,
    site: row.site_id,
    number: row.number,
    product: row.item_id,
    product_name: row.product_name,
    customer_name: row.customer,
    notes: row.notes,
    qty: row.quantity,
    status: row.status,
    tech_card: row.tech_card_id,
    tech_card_code: card?.code ?? null,
    tech_card_version: card?.version ?? null,
    execution_detail: row.execution_detail,
    can_manage_component_orders: components.length > 0,
    component_orders: components,
    parent_order: row.parent_order_id,
    priority: row.priority,
    due_date: row.due_date,
    steps: steps.map((s) => stepJson(s, row.quantity, balances.get(s.id), s.source_step_id === null ? [] : gates.get(s.source_step_id))),
  };
}

export type Column = 'queue' | 'in_progress' | 'blocked' | 'done';

/** The board column of an order from its steps; null for an order the board does not show. */
export function columnOf(statuses: string[]): Column | null {
  if (statuses.length === 0) return null;
  if (statuses.every((s) => s === 'done')) return 'done';
  if (statuses.includes('blocked')) return 'blocked';
  if (statuses.includes('in_progress')) return 'in_progress';
  return 'queue';
}

/** Released, live orders with a route, by column; a plant sees only its own. */
export function kanban(db: Db, organization: number, site: number | null): Record<Column, Record<string, unknown>[]> {
  const board: Record<Column, Record<string, unknown>[]> = { queue: [], in_progress: [], blocked: [], done: [] };
  const statuses = new Map<number, string[]>();
  for (const s of db.prepare(`SELECT s.order_id, s.status FROM production_orders o JOIN order_steps s ON s.order_id = o.id
      WHERE o.organization_id = ? ORDER BY o.id, s.position`).all(organization) as { order_id: number; status: string }[]) {
    const list = statuses.get(s.order_id) ?? [];
    list.push(s.status);
    statuses.set(s.order_id, list);
  }
  const rows = orderRows(db, organization, site)
    .filter((o) => o.commitment_status === 'released' && o.status !== 'draft' && o.status !== 'cancelled')
    .sort((a, b) => a.priority - b.priority || a.id - b.id);
  for (const o of rows) {
    const column = columnOf(statuses.get(o.id) ?? []);
    if (column) board[column].push({ id: o.id, number: o.number, product_name: o.product_name, qty: o.quantity, priority: o.priority, site: o.site_id });
  }
  return board;
}

export { orderRow };
