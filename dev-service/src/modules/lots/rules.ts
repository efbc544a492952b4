// The lot commands: a transfer sends (part of) a lot of an order along a route link that starts
// at the lot's work centre, never more than what of the lot is not yet on its way; a pull batch
// authorises the next portion of a running step's input, sized here and never past the order.

import type { Db } from '../../db/database.ts';
import { HttpError, badRequest, notFound } from '../../http/errors.ts';
import { formatMilliShort } from '../materials/quantity.ts';
import type { TransferInput } from './inputs.ts';
import { dispatchedMilli, linkById, transferById, type LotRow } from './read.ts';

const conflict = (detail: string, code: string) => new HttpError(409, { detail, code });

interface OrderState { id: number; site_id: number; status: string; commitment_status: string; quantity: string }

function orderState(db: Db, id: number): OrderState {
  return db.prepare('SELECT id, site_id, status, commitment_status, quantity FROM production_orders WHERE id = ?').get(id) as OrderState;
}

function requireLive(order: OrderState): void {
  if (order.commitment_status !== 'released' || order.status === 'draft' || order.status === 'cancelled') {
    throw conflict('Заказ не в работе: партии не перемещаются.', 'order_not_live');
  }
}

export interface Actor { user: number; organization: number; nowIso: string }

export function dispatchTransfer(db: Db, actor: Actor, lot: LotRow, input: TransferInput, notes: string): Record<string, unknown> {
  const order = orderState(db, lot.order_id);
  requireLive(order);
  const link = linkById(db, input.route_link);
  if (!link || link.organization_id !== actor.organization) throw notFound('Маршрут между участками не найден.');
  if (link.site_id !== order.site_id) throw badRequest('Маршрут относится к другому заводу.', { field: 'route_link' });
  if (!['wip', 'good', 'rework'].includes(lot.status)) {
    throw conflict('Передаются только партии в работе, годные или исправленные.', 'lot_not_movable');
  }
  const center = lot.step_id === null ? null
    : (db.prepare('SELECT work_center_id FROM order_steps WHERE id = ?').get(lot.step_id) as { work_center_id: number | null }).work_center_id;
  if (center !== link.from_center_id) {
    throw conflict('Маршрут начинается не с участка, на котором находится партия.', 'link_not_from_lot');
  }
  const left = lot.qty_milli - dispatchedMilli(db, lot.id);
  if (input.qty > left) {
    throw conflict(`Передать можно не больше остатка партии: ${formatMilliShort(Math.max(0, left))}.`, 'exceeds_lot');
  }
  const row = db.prepare(`INSERT INTO internal_transfers (organization_id, lot_id, route_link_id, qty_milli, notes, status, idempotency_key,
      dispatched_by, dispatched_at) VALUES (?, ?, ?, ?, ?, 'in_transit', ?, ?, ?)`)
    .run(actor.organization, lot.id, link.id, input.qty, notes, input.idempotency_key, actor.user, actor.nowIso);
  return transferById(db, Number(row.lastInsertRowid));
}

/** A batch is a fifth of the order, rounded up to whole pieces; the last one is what remains. */
export function pullBatchMilli(orderMilli: number, authorizedMilli: number): number {
  const batch = Math.max(1000, Math.ceil(orderMilli / 5 / 1000) * 1000);
  return Math.max(0, Math.min(batch, orderMilli - authorizedMilli));
}

export interface StepState { id: number; order_id: number; status: string; pull_authorized_milli: number }

export function authorizePull(db: Db, actor: Actor, step: StepState, key: string): Record<string, unknown> {
  const order = orderState(db, step.order_id);
  requireLive(order);
  if (step.status !== 'in_progress') throw conflict('Следующую партию можно разрешить только на шаге в работе.', 'step_not_running');
  const orderMilli = Math.round(Number(order.quantity) * 1000);
  const qty = pullBatchMilli(orderMilli, step.pull_authorized_milli);
  if (qty === 0) throw conflict('Всё количество заказа на этом шаге уже разрешено.', 'pull_exhausted');
  const total = step.pull_authorized_milli + qty;
  db.prepare('INSERT INTO pull_batches (step_id, qty_milli, total_milli, idempotency_key, actor_id, created_at) VALUES (?, ?, ?, ?, ?, ?)')
    .run(step.id, qty, total, key, actor.user, actor.nowIso);
  db.prepare('UPDATE order_steps SET pull_authorized_milli = ? WHERE id = ?').run(total, step.id);
  return { step: step.id, authorized_qty: formatMilliShort(qty), authorized_total: formatMilliShort(total), repeated: false };
}
