// Stock accounting: every change is a movement; balances and availability are sums of movements.
import type { Db } from '../../db/database.ts';
import { HttpError, badRequest } from '../../http/errors.ts';
import type { StockScope } from './access.ts';
import type { InventoryInput, PostingInput, RelocationInput, TransferInput } from './inputs.ts';
import { binOf, itemOf, orderOf, warehouseOf, type Warehouse } from './places.ts';
import { formatMilli } from './quantity.ts';

export const HELD_STATUSES = "('quarantine','blocked','rejected')";
const OUTBOUND = new Set(['issue', 'writeoff', 'transfer_out', 'inventory_loss']);

export const conflict = (detail: string) => new HttpError(409, { detail });

/** Physical quantity at one place (bin null: the unaddressed balance). */
export function binBalance(db: Db, warehouse: number, item: number, bin: number | null): number {
  return (
    db
      .prepare('SELECT COALESCE(SUM(delta_milli), 0) AS q FROM stock_movements WHERE warehouse_id = ? AND item_id = ? AND bin_id IS ?')
      .get(warehouse, item, bin) as { q: number }
  ).q;
}

/** Physical quantity of the item in the warehouse, less what quality holds block. */
export function availableInWarehouse(db: Db, warehouse: number, item: number): number {
  const physical = (
    db.prepare('SELECT COALESCE(SUM(delta_milli), 0) AS q FROM stock_movements WHERE warehouse_id = ? AND item_id = ?').get(warehouse, item) as { q: number }
  ).q;
  const held = (
    db
      .prepare(`SELECT COALESCE(SUM(qty_milli - disposed_milli), 0) AS q FROM stock_holds
                 WHERE warehouse_id = ? AND item_id = ? AND status IN ${HELD_STATUSES}`)
      .get(warehouse, item) as { q: number }
  ).q;
  return physical - held;
}

/** Refuses taking `milli` out of a place when the place or the unblocked warehouse stock has less. */
export function requireAvailable(db: Db, warehouse: number, item: number, bin: number | null, milli: number): void {
  const atBin = binBalance(db, warehouse, item, bin);
  if (atBin < milli) {
    throw badRequest(`Недостаточно остатка в выбранном месте: есть ${formatMilli(atBin)}, требуется ${formatMilli(milli)}.`, { field: 'qty' });
  }
  const free = availableInWarehouse(db, warehouse, item);
  if (free < milli) {
    throw badRequest(`Недостаточно доступного остатка на складе (с учётом блокировок): есть ${formatMilli(Math.max(free, 0))}, требуется ${formatMilli(milli)}.`, { field: 'qty' });
  }
}

export interface MovementRow {
  id: number;
  organization_id: number;
  warehouse_id: number;
  item_id: number;
  bin_id: number | null;
  kind: string;
  delta_milli: number;
  reference: string;
  idempotency_key: string;
  order_id: number | null;
  production_lot_id: number | null;
  source_issue_id: number | null;
  supplier_id: number | null;
  created_at: string;
}

export const MOVEMENT_SELECT = `SELECT m.id, m.organization_id AS organization, m.warehouse_id AS warehouse, w.name AS warehouse_name,
    m.item_id AS item, i.name AS item_name, m.bin_id AS bin, m.kind,
    printf('%d.%03d', ABS(m.delta_milli) / 1000, ABS(m.delta_milli) % 1000) AS qty, m.reference,
    m.idempotency_key, m.order_id AS "order", m.production_lot_id AS production_lot, m.source_issue_id AS source_issue,
    CAST(m.supplier_id AS TEXT) AS supplier_ref, m.created_at
  FROM stock_movements m JOIN warehouses w ON w.id = m.warehouse_id JOIN stock_items i ON i.id = m.item_id`;

/** A movement row as answered (the quantity is already its decimal text). */
export function movementAnswer(row: Record<string, unknown>): Record<string, unknown> {
  return row;
}

export function readMovement(db: Db, id: number): Record<string, unknown> {
  return movementAnswer(db.prepare(`${MOVEMENT_SELECT} WHERE m.id = ?`).get(id) as Record<string, unknown>);
}

interface NewMovement {
  organization: number;
  warehouse: number;
  item: number;
  bin: number | null;
  kind: string;
  milli: number;
  reference: string;
  key: string;
  order?: number | null;
  lot?: number | null;
  sourceIssue?: number | null;
  supplier?: number | null;
  user: number;
}

export function insertMovement(db: Db, m: NewMovement): number {
  const delta = OUTBOUND.has(m.kind) ? -m.milli : m.milli;
  return Number(
    db
      .prepare(
        `INSERT INTO stock_movements (organization_id, warehouse_id, item_id, bin_id, kind, delta_milli, reference,
           idempotency_key, order_id, production_lot_id, source_issue_id, supplier_id, created_by, created_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      )
      .run(m.organization, m.warehouse, m.item, m.bin, m.kind, delta, m.reference, m.key, m.order ?? null,
        m.lot ?? null, m.sourceIssue ?? null, m.supplier ?? null, m.user, new Date().toISOString()).lastInsertRowid,
  );
}

function movementByKey(db: Db, organization: number, key: string): MovementRow | undefined {
  return db.prepare('SELECT * FROM stock_movements WHERE organization_id = ? AND idempotency_key = ?').get(organization, key) as
    | MovementRow
    | undefined;
}

const keyReused = () => conflict('Ключ операции уже использован для другой операции.');

/** Posts one movement of the five posting kinds. A repeat of the same key and content answers the first result. */
export function postMovement(db: Db, scope: StockScope, input: PostingInput): { created: boolean; movement: Record<string, unknown> } {
  const order = input.order ?? null;
  const lot = input.production_lot ?? null;
  const sourceIssue = input.source_issue ?? null;
  const earlier = movementByKey(db, scope.organization, input.idempotency_key);
  if (earlier) {
    const same =
      earlier.warehouse_id === input.warehouse && earlier.item_id === input.item && earlier.bin_id === input.bin &&
      earlier.kind === input.kind && Math.abs(earlier.delta_milli) === input.qty && earlier.reference === input.reference &&
      earlier.supplier_id === input.supplier_ref && earlier.source_issue_id === sourceIssue &&
      earlier.production_lot_id === lot && (lot !== null || earlier.order_id === order);
    if (!same) throw keyReused();
    return { created: false, movement: readMovement(db, earlier.id) };
  }
  const warehouse = warehouseOf(db, scope, input.warehouse);
  itemOf(db, scope, input.item, warehouse);
  const bin = binOf(db, warehouse, input.bin);
  let orderId = order === null ? null : orderOf(db, scope, order, warehouse).id;
  if (input.supplier_ref !== null) {
    if (input.kind !== 'receipt') throw badRequest('Поставщик указывается только для прихода.', { field: 'supplier_ref' });
    const s = db.prepare('SELECT is_active FROM suppliers WHERE id = ? AND organization_id = ?').get(input.supplier_ref, scope.organization) as
      | { is_active: number }
      | undefined;
    if (!s || s.is_active !== 1) throw badRequest(`Поставщик №${input.supplier_ref} не найден.`, { field: 'supplier_ref' });
  }
  if ((input.kind === 'issue' || input.kind === 'return') && orderId === null) {
    throw badRequest('Для выдачи и возврата укажите производственный заказ.', { field: 'order' });
  }
  if (sourceIssue !== null && input.kind !== 'return') throw badRequest('Исходная выдача указывается только для возврата.', { field: 'source_issue' });
  if (lot !== null && input.kind !== 'finished_receipt') throw badRequest('Партия указывается только для прихода готовой продукции.', { field: 'production_lot' });

  if (input.kind === 'return') {
    if (sourceIssue === null) throw badRequest('Для возврата выберите исходную выдачу.', { field: 'source_issue' });
    const issue = db.prepare('SELECT * FROM stock_movements WHERE id = ? AND organization_id = ?').get(sourceIssue, scope.organization) as
      | MovementRow
      | undefined;
    if (!issue || issue.kind !== 'issue' || issue.item_id !== input.item || issue.order_id !== orderId) {
      throw badRequest(`Выдача №${sourceIssue} не относится к этой позиции и заказу.`, { field: 'source_issue' });
    }
    const returned = (
      db.prepare("SELECT COALESCE(SUM(delta_milli), 0) AS q FROM stock_movements WHERE source_issue_id = ? AND kind = 'return'").get(sourceIssue) as { q: number }
    ).q;
    if (returned + input.qty > -issue.delta_milli) {
      throw badRequest(`Возврат больше невозвращённой части выдачи: осталось ${formatMilli(-issue.delta_milli - returned)}.`, { field: 'qty' });
    }
  }
  if (input.kind === 'finished_receipt') {
    if (lot === null) throw badRequest('Для прихода готовой продукции выберите партию после ОТК.', { field: 'production_lot' });
    const candidate = finishedLot(db, scope.organization, lot);
    if (!candidate || candidate.item_id !== input.item) {
      throw new HttpError(404, { detail: `Партия №${lot} для этой позиции не найдена.`, field: 'production_lot' });
    }
    if (order !== null && order !== candidate.order_id) throw conflict('Партия относится к другому заказу.');
    if (candidate.remaining_milli < input.qty) {
      throw conflict(`В партии осталось ${formatMilli(candidate.remaining_milli)}, требуется ${formatMilli(input.qty)}.`);
    }
    orderId = candidate.order_id;
  }
  if (OUTBOUND.has(input.kind)) requireAvailable(db, warehouse.id, input.item, bin, input.qty);
  const id = insertMovement(db, {
    organization: scope.organization, warehouse: warehouse.id, item: input.item, bin, kind: input.kind, milli: input.qty,
    reference: input.reference, key: input.idempotency_key, order: orderId, lot, sourceIssue, supplier: input.supplier_ref,
    user: scope.user,
  });
  return { created: true, movement: readMovement(db, id) };
}

export interface LotCandidate {
  id: number;
  order_id: number;
  order_number: string;
  item_id: number;
  code: string;
  unit: string;
  remaining_milli: number;
}

const LOT_SELECT = `SELECT l.id, l.order_id, o.number AS order_number, l.item_id, l.code, i.unit,
    l.accepted_milli - COALESCE((SELECT SUM(delta_milli) FROM stock_movements m WHERE m.production_lot_id = l.id), 0) AS remaining_milli
  FROM production_lots l JOIN production_orders o ON o.id = l.order_id JOIN stock_items i ON i.id = l.item_id`;

export function finishedLot(db: Db, organization: number, lot: number): LotCandidate | undefined {
  return db.prepare(`${LOT_SELECT} WHERE l.id = ? AND l.organization_id = ?`).get(lot, organization) as LotCandidate | undefined;
}

/** Accepted lots of the item whose finished receipt is not complete, for orders of the warehouse's plant. */
export function finishedLots(db: Db, warehouse: Warehouse, item: number): LotCandidate[] {
  return (db.prepare(`${LOT_SELECT} WHERE l.item_id = ? AND o.site_id = ? ORDER BY l.id`).all(item, warehouse.site_id) as LotCandidate[]).filter(
    (l) => l.remaining_milli > 0,
  );
}

/** Moves stock between two places of one warehouse: a pair of movements keyed "address-out:" / "address-in:". */
export function relocate(db: Db, scope: StockScope, input: RelocationInput): { created: boolean; answer: Record<string, unknown> } {
  const outKey = `address-out:${input.idempotency_key}`;
  const inKey = `address-in:${input.idempotency_key}`;
  const earlier = movementByKey(db, scope.organization, outKey);
  if (earlier) {
    const inbound = movementByKey(db, scope.organization, inKey)!;
    const same = earlier.warehouse_id === input.warehouse && earlier.item_id === input.item && earlier.bin_id === input.source_bin &&
      inbound.bin_id === input.destination_bin && -earlier.delta_milli === input.qty && earlier.reference === input.reference;
    if (!same) throw keyReused();
    return { created: false, answer: { outbound: readMovement(db, earlier.id), inbound: readMovement(db, inbound.id) } };
  }
  if (input.source_bin === input.destination_bin) throw badRequest('Место назначения должно отличаться от исходного.', { field: 'destination_bin' });
  const warehouse = warehouseOf(db, scope, input.warehouse);
  itemOf(db, scope, input.item, warehouse);
  const from = binOf(db, warehouse, input.source_bin, 'source_bin');
  const to = binOf(db, warehouse, input.destination_bin, 'destination_bin');
  const atBin = binBalance(db, warehouse.id, input.item, from);
  if (atBin < input.qty) {
    throw badRequest(`Недостаточно остатка в исходном месте: есть ${formatMilli(atBin)}, требуется ${formatMilli(input.qty)}.`, { field: 'qty' });
  }
  const common = { organization: scope.organization, warehouse: warehouse.id, item: input.item, milli: input.qty, reference: input.reference, user: scope.user };
  const out = insertMovement(db, { ...common, bin: from, kind: 'transfer_out', key: outKey });
  const inn = insertMovement(db, { ...common, bin: to, kind: 'transfer_in', key: inKey });
  return { created: true, answer: { outbound: readMovement(db, out), inbound: readMovement(db, inn) } };
}

function transferAnswer(db: Db, id: number): Record<string, unknown> {
  const t = db.prepare('SELECT * FROM stock_transfers WHERE id = ?').get(id) as Record<string, number | string | null>;
  return {
    id: t.id, organization: t.organization_id, source: t.source_id, destination: t.destination_id, source_bin: t.source_bin_id,
    destination_bin: t.destination_bin_id, item: t.item_id, qty: formatMilli(t.qty_milli as number), reference: t.reference,
    idempotency_key: t.idempotency_key, status: t.status, outbound: t.outbound_id, inbound: t.inbound_id,
  };
}

/** Moves stock from one warehouse to another; received at once (both movements in one transaction). */
export function transfer(db: Db, scope: StockScope, input: TransferInput): { created: boolean; answer: Record<string, unknown> } {
  const earlier = db.prepare('SELECT * FROM stock_transfers WHERE organization_id = ? AND idempotency_key = ?').get(scope.organization, input.idempotency_key) as
    | Record<string, number | string | null>
    | undefined;
  if (earlier) {
    const same = earlier.source_id === input.source && earlier.destination_id === input.destination && earlier.item_id === input.item &&
      earlier.source_bin_id === input.source_bin && earlier.destination_bin_id === input.destination_bin &&
      earlier.qty_milli === input.qty && earlier.reference === input.reference;
    if (!same) throw keyReused();
    return { created: false, answer: transferAnswer(db, earlier.id as number) };
  }
  if (input.source === input.destination) throw badRequest('Склад назначения должен отличаться от исходного.', { field: 'destination' });
  const source = warehouseOf(db, scope, input.source, 'source');
  const destination = warehouseOf(db, scope, input.destination, 'destination');
  itemOf(db, scope, input.item, source);
  itemOf(db, scope, input.item, destination);
  const from = binOf(db, source, input.source_bin, 'source_bin');
  const to = binOf(db, destination, input.destination_bin, 'destination_bin');
  requireAvailable(db, source.id, input.item, from, input.qty);
  const common = { organization: scope.organization, item: input.item, milli: input.qty, reference: input.reference, user: scope.user };
  const out = insertMovement(db, { ...common, warehouse: source.id, bin: from, kind: 'transfer_out', key: `transfer-out:${input.idempotency_key}` });
  const inn = insertMovement(db, { ...common, warehouse: destination.id, bin: to, kind: 'transfer_in', key: `transfer-in:${input.idempotency_key}` });
  const id = Number(
    db
      .prepare(
        `INSERT INTO stock_transfers (organization_id, source_id, destination_id, source_bin_id, destination_bin_id, item_id,
           qty_milli, reference, idempotency_key, status, outbound_id, inbound_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'received', ?, ?)`,
      )
      .run(scope.organization, source.id, destination.id, from, to, input.item, input.qty, input.reference, input.idempotency_key, out, inn)
      .lastInsertRowid,
  );
  return { created: true, answer: transferAnswer(db, id) };
}

function countAnswer(db: Db, id: number): Record<string, unknown> {
  const c = db.prepare('SELECT * FROM inventory_counts WHERE id = ?').get(id) as Record<string, number | string | null>;
  return {
    id: c.id, organization: c.organization_id, warehouse: c.warehouse_id, bin: c.bin_id, item: c.item_id,
    counted_qty: formatMilli(c.counted_milli as number), book_qty: formatMilli(c.book_milli as number), reason: c.reason,
    idempotency_key: c.idempotency_key, movement: c.movement_id,
  };
}

/** Records a count of one place; a difference to the book quantity becomes a gain or loss movement. */
export function countInventory(db: Db, scope: StockScope, input: InventoryInput): { created: boolean; answer: Record<string, unknown> } {
  const earlier = db.prepare('SELECT * FROM inventory_counts WHERE organization_id = ? AND idempotency_key = ?').get(scope.organization, input.idempotency_key) as
    | Record<string, number | string | null>
    | undefined;
  if (earlier) {
    const same = earlier.warehouse_id === input.warehouse && earlier.bin_id === input.bin && earlier.item_id === input.item &&
      earlier.counted_milli === input.counted_qty && earlier.reason === input.reason;
    if (!same) throw keyReused();
    return { created: false, answer: countAnswer(db, earlier.id as number) };
  }
  const warehouse = warehouseOf(db, scope, input.warehouse);
  itemOf(db, scope, input.item, warehouse);
  const bin = binOf(db, warehouse, input.bin);
  const book = binBalance(db, warehouse.id, input.item, bin);
  const diff = input.counted_qty - book;
  const movement = diff === 0 ? null : insertMovement(db, {
    organization: scope.organization, warehouse: warehouse.id, item: input.item, bin, kind: diff > 0 ? 'inventory_gain' : 'inventory_loss',
    milli: Math.abs(diff), reference: input.reason, key: `inventory:${input.idempotency_key}`, user: scope.user,
  });
  const id = Number(
    db
      .prepare(
        `INSERT INTO inventory_counts (organization_id, warehouse_id, bin_id, item_id, counted_milli, book_milli, reason, idempotency_key, movement_id)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      )
      .run(scope.organization, warehouse.id, bin, input.item, input.counted_qty, book, input.reason, input.idempotency_key, movement).lastInsertRowid,
  );
  return { created: true, answer: countAnswer(db, id) };
}
