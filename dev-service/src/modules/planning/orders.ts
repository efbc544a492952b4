// Production orders as plans use them: reading, planning parameters and the commitment steps.

import { createHash } from 'node:crypto';
import type Database from 'better-sqlite3';
import type { Db } from '../../db/database.ts';
import { HttpError, badRequest, notFound } from '../../http/errors.ts';
import { cardById, cardOperations } from './cards.ts';
import { formatMicros, parseMicros } from './decimal.ts';

export interface OrderRow {
  id: number;
  organization_id: number;
  site_id: number;
  number: string;
  item_id: number;
  quantity: string;
  status: string;
  commitment_status: string;
  tech_card_id: number | null;
  customer: string | null;
  notes: string;
  due_date: string | null;
  priority: number;
  urgency: number;
  parameters_serial: number;
  created_at: string;
  /** How far the order's quantities can be trusted: 'native', or 'legacy' for orders of the former model. */
  execution_detail: string;
  /** The order this one makes a component for. */
  parent_order_id: number | null;
  product_code: string;
  product_name: string;
  unit: string;
}

const ORDER = `SELECT o.*, i.code AS product_code, i.name AS product_name, i.unit
  FROM production_orders o JOIN items i ON i.id = o.item_id`;

// Many rows at a time are read as arrays and made into rows here: better-sqlite3 builds row objects
// property by property, which costs about twice what the whole read does.
const ROW_COLUMNS = `o.id, o.organization_id, o.site_id, o.number, o.item_id, o.quantity, o.status, o.commitment_status, o.tech_card_id,
  o.customer, o.notes, o.due_date, o.priority, o.urgency, o.parameters_serial, o.created_at, o.execution_detail, o.parent_order_id,
  i.code, i.name, i.unit FROM production_orders o JOIN items i ON i.id = o.item_id`;
type RowTuple = [number, number, number, string, number, string, string, string, number | null, string | null, string, string | null,
  number, number, number, string, string, number | null, string, string, string];
const rowOf = (r: RowTuple): OrderRow => ({
  id: r[0], organization_id: r[1], site_id: r[2], number: r[3], item_id: r[4], quantity: r[5], status: r[6], commitment_status: r[7],
  tech_card_id: r[8], customer: r[9], notes: r[10], due_date: r[11], priority: r[12], urgency: r[13], parameters_serial: r[14],
  created_at: r[15], execution_detail: r[16], parent_order_id: r[17], product_code: r[18], product_name: r[19], unit: r[20],
});

export function orderRows(db: Db, organization: number, site: number | null, ids?: number[]): OrderRow[] {
  const rows = (prepared(db).rows.all(organization, site, site) as RowTuple[]).map(rowOf);
  if (!ids) return rows;
  const wanted = new Set(ids);
  return rows.filter((r) => wanted.has(r.id));
}

/** The organisation's (or a plant's) orders by due date (undated last), then number: one page of them. */
export function orderPage(db: Db, organization: number, site: number | null, limit: number, offset: number): OrderRow[] {
  // The page's ids come from the list index alone; whole rows are read only for the page, not for every row skipped.
  const s = prepared(db);
  const ids = (site === null ? s.pageIds.all(organization, limit, offset) : s.plantPageIds.all(organization, site, limit, offset)) as number[];
  if (ids.length === 0) return [];
  const byId = new Map((s.rowsById.all(JSON.stringify(ids)) as RowTuple[]).map((r) => [r[0], r]));
  return ids.map((id) => rowOf(byId.get(id)!));
}

export function orderCount(db: Db, organization: number, site: number | null): number {
  const s = prepared(db);
  return (site === null ? s.count.get(organization) : s.plantCount.get(organization, site)) as number;
}

export function orderRow(db: Db, organization: number, id: number): OrderRow {
  const row = db.prepare(`${ORDER} WHERE o.organization_id = ? AND o.id = ?`).get(organization, id) as OrderRow | undefined;
  if (!row) throw notFound('Заказ не найден.');
  return row;
}

/** The revision of an order's planning parameters: changes whenever they change. */
export function parametersRevision(row: Pick<OrderRow, 'id' | 'parameters_serial'>): string {
  return createHash('sha256').update(`production-order:${row.id}:${row.parameters_serial}`).digest('hex');
}

/** order, id, status, source step, source element */
type StepTuple = [number, number, string, number | null, number | null];
type MaterialLine = { quantity: string; id: number; code: string; name: string; unit: string };

// The order list's page reads, and the steps and the bills of materials of a whole page of orders, one query
// each, prepared once per database.
// The identifiers go in as one JSON array, so a page of any size is a single parameter.
type Statement = Database.Statement<unknown[]>;
const statements = new WeakMap<Db, Record<'materials' | 'steps' | 'pageIds' | 'plantPageIds' | 'rowsById' | 'rows' | 'stepsText' | 'count' | 'plantCount', Statement>>();
function prepared(db: Db) {
  let s = statements.get(db);
  if (!s) {
    s = {
      // Counted on the list indexes, as the pages are read.
      count: db.prepare('SELECT COUNT(*) FROM production_orders WHERE organization_id = ?').pluck(true),
      plantCount: db.prepare('SELECT COUNT(*) FROM production_orders WHERE organization_id = ? AND site_id = ?').pluck(true),
      pageIds: db.prepare(`SELECT id FROM production_orders WHERE organization_id = ?
          ORDER BY COALESCE(due_date, '9999-12-31'), id LIMIT ? OFFSET ?`).pluck(true),
      plantPageIds: db.prepare(`SELECT id FROM production_orders WHERE organization_id = ? AND site_id = ?
          ORDER BY COALESCE(due_date, '9999-12-31'), id LIMIT ? OFFSET ?`).pluck(true),
      rowsById: db.prepare(`SELECT ${ROW_COLUMNS} WHERE o.id IN (SELECT value FROM json_each(?))`).raw(true),
      // One row per order: its steps as JSON text, and whether a source id is anything but a whole number.
      stepsText: db.prepare(`SELECT order_id,
          json_group_array(json_object('id', id, 'status', status,
            'snapshot', json_object('source_step_id', source_step_id, 'source_element_id', source_element_id)) ORDER BY position),
          max(typeof(source_step_id) NOT IN ('integer', 'null') OR typeof(source_element_id) NOT IN ('integer', 'null'))
          FROM order_steps WHERE order_id IN (SELECT value FROM json_each(?)) GROUP BY order_id`).raw(true),
      rows: db.prepare(`SELECT ${ROW_COLUMNS} WHERE o.organization_id = ? AND (? IS NULL OR o.site_id = ?) ORDER BY o.id`).raw(true),
      materials: db.prepare(`SELECT b.parent_item_id AS parent, b.quantity, i.id, i.code, i.name, i.unit FROM bom_lines b
          JOIN items i ON i.id = b.component_item_id
         WHERE b.parent_item_id IN (SELECT value FROM json_each(?)) AND i.kind IN ('material','purchased')
         ORDER BY b.parent_item_id, b.position`),
      // Rows as arrays: a page holds thousands of steps, and plain arrays are much cheaper to build than objects.
      steps: db.prepare(`SELECT order_id, id, status, source_step_id, source_element_id FROM order_steps
         WHERE order_id IN (SELECT value FROM json_each(?)) ORDER BY order_id, position`).raw(true),
    };
    statements.set(db, s);
  }
  return s;
}

function groupBy<T extends Record<K, number>, K extends string>(rows: T[], key: K): Map<number, T[]> {
  const out = new Map<number, T[]>();
  for (const r of rows) {
    const list = out.get(r[key]);
    if (list) list.push(r);
    else out.set(r[key], [r]);
  }
  return out;
}

/** a × b of two decimals of millionths, up to the next whole thousandth: a need is stated in thousandths and never understated. */
const needOf = (a: bigint, b: bigint) => ((a * b + 999_999_999n) / 1_000_000_000n) * 1000n;

function materials(lines: MaterialLine[], quantity: string) {
  const qty = parseMicros(quantity) ?? 0n;
  return lines.map((l) => ({
    material: l.id, material_code: l.code, material_name: l.name, unit: l.unit,
    net_qty: formatMicros(needOf(parseMicros(l.quantity) ?? 0n, qty)),
  }));
}

/** An order's own fields, in the order of the answer (its steps and material requirements follow). */
function orderHead(row: OrderRow): Record<string, unknown> {
  return {
    id: row.id,
    organization: row.organization_id,
    site: row.site_id,
    number: row.number,
    product: row.item_id,
    product_code: row.product_code,
    product_name: row.product_name,
    qty: row.quantity,
    unit: row.unit,
    status: row.status,
    commitment_status: row.commitment_status,
    due_date: row.due_date,
    priority: row.priority,
    urgency: row.urgency,
    tech_card: row.tech_card_id,
    notes: row.notes,
    customer_name: row.customer,
    created_at: row.created_at,
  };
}

/**
 * Orders as the plan reads them; a list is answered with one read of steps and one of materials.
 * `listed` adds the order list's own fields (the product and quantity under the stock readers' names).
 */
export function ordersJson(db: Db, rows: OrderRow[], plant?: { canManage: boolean }, listed = false): Record<string, unknown>[] {
  if (rows.length === 0) return [];
  const s = prepared(db);
  const steps = new Map<number, Record<string, unknown>[]>();
  for (const [order, id, status, sourceStep, sourceElement] of s.steps.all(JSON.stringify(rows.map((r) => r.id))) as StepTuple[]) {
    const step = { id, status, snapshot: { source_step_id: sourceStep, source_element_id: sourceElement } };
    const list = steps.get(order);
    if (list) list.push(step);
    else steps.set(order, [step]);
  }
  const bills = groupBy(s.materials.all(JSON.stringify([...new Set(rows.map((r) => r.item_id))])) as (MaterialLine & { parent: number })[], 'parent');
  // Orders of one product and quantity need the same materials: computed once per page, the lines shared.
  const needs = new Map<string, ReturnType<typeof materials>>();
  const needsOf = (row: OrderRow) => {
    const key = `${row.item_id}:${row.quantity}`;
    let lines = needs.get(key);
    if (!lines) needs.set(key, (lines = materials(bills.get(row.item_id) ?? [], row.quantity)));
    return lines;
  };
  return rows.map((row) => {
    const order: Record<string, unknown> = {
      ...orderHead(row),
      steps: steps.get(row.id) ?? [],
      material_requirements: needsOf(row),
    };
    if (plant) {
      order.planning_parameters_revision = parametersRevision(row);
      order.can_manage_planning_parameters = plant.canManage;
    }
    if (listed) {
      order.item = row.item_id;
      order.item_name = row.product_name;
      order.quantity = row.quantity;
    }
    return order;
  });
}

/**
 * The order list's rows as JSON text: the same answer as `ordersJson(db, rows, undefined, true)`, built faster.
 * Each order's steps come from SQLite as JSON text, and each product and quantity's materials are written once
 * per page. Steps with a source id that is not a whole number (never written by this service) take the plain path.
 */
export function orderListJson(db: Db, rows: OrderRow[]): string {
  if (rows.length === 0) return '[]';
  const s = prepared(db);
  const stepTexts = new Map<number, string>();
  for (const [order, text, odd] of s.stepsText.all(JSON.stringify(rows.map((r) => r.id))) as [number, string, number][]) {
    if (odd) return JSON.stringify(ordersJson(db, rows, undefined, true));
    stepTexts.set(order, text);
  }
  const bills = groupBy(s.materials.all(JSON.stringify([...new Set(rows.map((r) => r.item_id))])) as (MaterialLine & { parent: number })[], 'parent');
  const needs = new Map<string, string>();
  const parts = rows.map((row) => {
    const key = `${row.item_id}:${row.quantity}`;
    let lines = needs.get(key);
    if (lines === undefined) needs.set(key, (lines = JSON.stringify(materials(bills.get(row.item_id) ?? [], row.quantity))));
    const head = JSON.stringify(orderHead(row));
    const tail = JSON.stringify({ item: row.item_id, item_name: row.product_name, quantity: row.quantity });
    return `${head.slice(0, -1)},"steps":${stepTexts.get(row.id) ?? '[]'},"material_requirements":${lines},${tail.slice(1)}`;
  });
  return `[${parts.join(',')}]`;
}

export function orderJson(db: Db, row: OrderRow, plant?: { canManage: boolean }): Record<string, unknown> {
  return ordersJson(db, [row], plant)[0]!;
}

export interface Parameters {
  due_date: string | null;
  priority: number;
  urgency: number;
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;

export function isDate(text: unknown): text is string {
  if (typeof text !== 'string' || !DATE.test(text)) return false;
  const d = new Date(`${text}T00:00:00Z`);
  return !Number.isNaN(d.getTime()) && d.toISOString().slice(0, 10) === text;
}

export function readParameters(body: Record<string, unknown>): Parameters {
  const due = body.due_date;
  if (due !== null && !isDate(due)) throw badRequest('Поле «due_date»: ожидается дата ГГГГ-ММ-ДД или null.', { field: 'due_date' });
  for (const name of ['priority', 'urgency'] as const) {
    const v = body[name];
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > 32767) {
      throw badRequest(`Поле «${name}»: ожидается целое число от 0 до 32767.`, { field: name });
    }
  }
  return { due_date: due as string | null, priority: body.priority as number, urgency: body.urgency as number };
}

/** Writes new parameters; the revision moves only when something changed. Returns whether it did. */
export function writeParameters(db: Db, row: OrderRow, p: Parameters): boolean {
  const changed = row.due_date !== p.due_date || row.priority !== p.priority || row.urgency !== p.urgency;
  if (changed) {
    db.prepare(`UPDATE production_orders SET due_date = ?, priority = ?, urgency = ?, parameters_serial = parameters_serial + 1
      WHERE id = ?`).run(p.due_date, p.priority, p.urgency, row.id);
  }
  return changed;
}

const conflict = (detail: string) => new HttpError(409, { detail });

/** Fixes a published route for a scenario order and copies its operations as the order's steps. */
export function assignRoute(db: Db, row: OrderRow, card: number): void {
  if (row.commitment_status !== 'scenario') throw conflict('Маршрут назначается только заказу-сценарию.');
  if (row.tech_card_id !== null) throw conflict('Маршрут заказа уже назначен.');
  const c = cardById(db, card);
  if (!c || c.organization !== row.organization_id || c.product !== row.item_id) {
    throw badRequest('Техкарта не относится к изделию заказа.', { field: 'tech_card' });
  }
  if (c.status !== 'published') throw badRequest('Назначить можно только опубликованный маршрут.', { field: 'tech_card' });
  if (c.site !== null && c.site !== row.site_id) throw badRequest('Техкарта другого завода.', { field: 'tech_card' });
  db.prepare('UPDATE production_orders SET tech_card_id = ? WHERE id = ?').run(card, row.id);
  db.prepare('DELETE FROM order_steps WHERE order_id = ?').run(row.id);
  cardOperations(db, card).forEach((op, i) => {
    db.prepare(`INSERT INTO order_steps (order_id, position, source_step_id, name, work_center_id, setup_minutes, unit_minutes)
      VALUES (?, ?, ?, ?, ?, ?, ?)`).run(row.id, i + 1, op.id, op.name, op.work_center, op.setup_minutes, op.unit_minutes);
  });
}

export function confirmDemand(db: Db, row: OrderRow): void {
  if (row.commitment_status !== 'scenario') throw conflict('Подтвердить потребность можно только у заказа-сценария.');
  if (row.tech_card_id === null) throw conflict('Сначала назначьте заказу опубликованный маршрут.');
  db.prepare("UPDATE production_orders SET commitment_status = 'confirmed' WHERE id = ?").run(row.id);
}

export function releaseToWork(db: Db, row: OrderRow): void {
  if (row.commitment_status !== 'confirmed') throw conflict('Выпустить в работу можно только заказ с подтверждённой потребностью.');
  db.prepare("UPDATE production_orders SET commitment_status = 'released' WHERE id = ?").run(row.id);
}
