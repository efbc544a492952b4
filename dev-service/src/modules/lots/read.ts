// Reads of lots, route links and transfers, also for other modules (the worker's workspace names
// the input lot of a fact): plain queries on the module's tables, no rights checked here.

import type { Db } from '../../db/database.ts';
import { formatMilliShort } from '../materials/quantity.ts';

export interface LotRow {
  id: number;
  organization_id: number;
  order_id: number;
  step_id: number | null;
  code: string;
  qty_milli: number;
  status: string;
}

export interface LinkRow {
  id: number;
  organization_id: number;
  site_id: number;
  from_center_id: number;
  from_name: string;
  to_center_id: number;
  to_name: string;
  transport: string;
  move_time_min: number;
}

export const LOT_STATUSES = ['wip', 'good', 'rework', 'scrap', 'consumed'] as const;
export const TRANSPORT_LABEL: Record<string, string> = {
  cart: 'Тележка',
  forklift: 'Погрузчик',
  crane: 'Кран-балка',
  conveyor: 'Конвейер',
  manual: 'Вручную',
};

export function lotById(db: Db, id: number): LotRow | undefined {
  return db.prepare('SELECT * FROM order_lots WHERE id = ?').get(id) as LotRow | undefined;
}

/** The lot when it belongs to the order (and, when given, sits at the step); else undefined. */
export function lotOfOrder(db: Db, lot: number, order: number, step?: number): LotRow | undefined {
  const row = lotById(db, lot);
  if (!row || row.order_id !== order) return undefined;
  if (step !== undefined && row.step_id !== step) return undefined;
  return row;
}

/** Lots at a step, in the order they were made. */
export function lotsOfStep(db: Db, step: number): LotRow[] {
  return db.prepare('SELECT * FROM order_lots WHERE step_id = ? ORDER BY id').all(step) as LotRow[];
}

/** Lots a step of the order may take as its input: the order's lots in work, good or reworked. */
export function inputLotsOfOrder(db: Db, order: number): { id: number; code: string }[] {
  return db.prepare("SELECT id, code FROM order_lots WHERE order_id = ? AND status IN ('wip','good','rework') ORDER BY id").all(order) as
    { id: number; code: string }[];
}

export function lotsOfOrder(db: Db, order: number): LotRow[] {
  return db.prepare('SELECT * FROM order_lots WHERE order_id = ? ORDER BY id').all(order) as LotRow[];
}

/** Thousandths of the lot already on the way or delivered (cancelled transfers give it back). */
export function dispatchedMilli(db: Db, lot: number): number {
  return (db.prepare("SELECT COALESCE(SUM(qty_milli), 0) AS n FROM internal_transfers WHERE lot_id = ? AND status <> 'cancelled'").get(lot) as { n: number }).n;
}

export function lotJson(db: Db, lot: LotRow): Record<string, unknown> {
  const parents = (db.prepare('SELECT parent_id FROM order_lot_parents WHERE lot_id = ? ORDER BY parent_id').all(lot.id) as { parent_id: number }[])
    .map((p) => p.parent_id);
  return {
    id: lot.id, order: lot.order_id, code: lot.code, qty: formatMilliShort(lot.qty_milli), status: lot.status, step: lot.step_id, parents,
    dispatched_qty: formatMilliShort(dispatchedMilli(db, lot.id)),
  };
}

const LINKS = `SELECT l.*, f.name AS from_name, t.name AS to_name FROM interop_links l
  JOIN work_centers f ON f.id = l.from_center_id JOIN work_centers t ON t.id = l.to_center_id`;

export function linkById(db: Db, id: number): LinkRow | undefined {
  return db.prepare(`${LINKS} WHERE l.id = ?`).get(id) as LinkRow | undefined;
}

export function linksOf(db: Db, organization: number, site: number | null): LinkRow[] {
  return (site === null
    ? db.prepare(`${LINKS} WHERE l.organization_id = ? ORDER BY l.id`).all(organization)
    : db.prepare(`${LINKS} WHERE l.organization_id = ? AND l.site_id = ? ORDER BY l.id`).all(organization, site)) as LinkRow[];
}

export function linkJson(l: LinkRow): Record<string, unknown> {
  return {
    id: l.id, site: l.site_id, from_center: l.from_center_id, from_name: l.from_name, to_center: l.to_center_id, to_name: l.to_name,
    transport: TRANSPORT_LABEL[l.transport] ?? l.transport, move_time_min: l.move_time_min,
  };
}

const TRANSFERS = `SELECT t.*, o.code AS lot_code, o.order_id, k.site_id, k.transport, f.name AS from_center_name, c.name AS to_center_name
  FROM internal_transfers t JOIN order_lots o ON o.id = t.lot_id JOIN interop_links k ON k.id = t.route_link_id
  JOIN work_centers f ON f.id = k.from_center_id JOIN work_centers c ON c.id = k.to_center_id`;

interface TransferRow {
  id: number; organization_id: number; lot_id: number; route_link_id: number; qty_milli: number; notes: string; status: string;
  idempotency_key: string; dispatched_by: number; dispatched_at: string; received_at: string | null; lot_code: string; order_id: number;
  site_id: number; transport: string; from_center_name: string; to_center_name: string;
}

function transferJson(t: TransferRow): Record<string, unknown> {
  return {
    id: t.id, organization: t.organization_id, order: t.order_id, site: t.site_id, lot: t.lot_id, lot_code: t.lot_code,
    route_link: t.route_link_id, from_center_name: t.from_center_name, to_center_name: t.to_center_name,
    qty: formatMilliShort(t.qty_milli), notes: t.notes, transport_label: TRANSPORT_LABEL[t.transport] ?? t.transport, status: t.status,
    idempotency_key: t.idempotency_key, dispatched_by: t.dispatched_by, dispatched_at: t.dispatched_at, received_at: t.received_at,
  };
}

export function transferById(db: Db, id: number): Record<string, unknown> {
  return transferJson(db.prepare(`${TRANSFERS} WHERE t.id = ?`).get(id) as TransferRow);
}

/** Transfers of the organisation, of one plant, or of one order's lots; newest first. */
export function transfersOf(db: Db, organization: number, filter: { site: number | null; order: number | null }): Record<string, unknown>[] {
  const where = ['t.organization_id = ?'];
  const args: number[] = [organization];
  if (filter.site !== null) { where.push('k.site_id = ?'); args.push(filter.site); }
  if (filter.order !== null) { where.push('o.order_id = ?'); args.push(filter.order); }
  return (db.prepare(`${TRANSFERS} WHERE ${where.join(' AND ')} ORDER BY t.id DESC`).all(...args) as TransferRow[]).map(transferJson);
}
