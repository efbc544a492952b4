// Quality holds: a held quantity stays in physical stock but cannot be issued, reserved or planned.
import type { Db } from '../../db/database.ts';
import { HttpError, badRequest } from '../../http/errors.ts';
import type { StockScope } from './access.ts';
import type { HoldCreateInput, HoldDecideInput, HoldDisposeInput } from './inputs.ts';
import { binOf, itemOf, warehouseOf } from './places.ts';
import { formatMilli } from './quantity.ts';
import { availableInWarehouse, binBalance, conflict, insertMovement, readMovement } from './rules.ts';

export const HOLD_LABELS: Record<string, string> = {
  quarantine: 'Карантин',
  blocked: 'Блокировка',
  rejected: 'Отклонено ОТК',
  released: 'Разрешено ОТК',
  disposed: 'Списано',
};

interface HoldRow {
  id: number;
  organization_id: number;
  warehouse_id: number;
  item_id: number;
  qty_milli: number;
  disposed_milli: number;
  status: string;
  reason: string;
  source: string;
  decision_reason: string;
  decision_key: string | null;
  idempotency_key: string;
}

export const HOLD_SELECT = `SELECT h.*, w.name AS warehouse_name, i.name AS item_name, w.site_id
  FROM stock_holds h JOIN warehouses w ON w.id = h.warehouse_id JOIN stock_items i ON i.id = h.item_id`;

export function holdAnswer(row: Record<string, unknown>, scope: StockScope): Record<string, unknown> {
  const h = row as unknown as HoldRow & { warehouse_name: string; item_name: string };
  return {
    id: h.id, organization: h.organization_id, warehouse: h.warehouse_id, warehouse_name: h.warehouse_name, item: h.item_id,
    item_name: h.item_name, qty: formatMilli(h.qty_milli), disposed_qty: formatMilli(h.disposed_milli), status: h.status,
    status_label: HOLD_LABELS[h.status] ?? h.status, reason: h.reason, source: h.source, decision_reason: h.decision_reason,
    decision_key: h.decision_key, can_decide_hold: scope.canDecideHold, can_dispose_hold: scope.canDisposeHold,
  };
}

export function readHold(db: Db, scope: StockScope, id: number): Record<string, unknown> {
  const row = db
    .prepare(`${HOLD_SELECT} WHERE h.id = ? AND h.organization_id = ? AND (? IS NULL OR w.site_id = ?)`)
    .get(id, scope.organization, scope.site, scope.site) as Record<string, unknown> | undefined;
  if (!row) throw new HttpError(404, { detail: `Блокировка №${id} не найдена.` });
  return holdAnswer(row, scope);
}

const holdRow = (db: Db, scope: StockScope, id: number) => {
  readHold(db, scope, id);
  return db.prepare('SELECT * FROM stock_holds WHERE id = ?').get(id) as HoldRow;
};

export function createHold(db: Db, scope: StockScope, input: HoldCreateInput): { created: boolean; hold: Record<string, unknown> } {
  if (!scope.canDecideHold && !scope.canManage) throw new HttpError(403, { detail: 'Недостаточно прав для блокировки остатка.' });
  const earlier = db.prepare('SELECT * FROM stock_holds WHERE organization_id = ? AND idempotency_key = ?').get(scope.organization, input.idempotency_key) as
    | HoldRow
    | undefined;
  if (earlier) {
    const same = earlier.warehouse_id === input.warehouse && earlier.item_id === input.item && earlier.qty_milli === input.qty &&
      earlier.reason === input.reason && earlier.source === input.source;
    if (!same) throw conflict('Ключ операции уже использован для другой блокировки.');
    return { created: false, hold: readHold(db, scope, earlier.id) };
  }
  const warehouse = warehouseOf(db, scope, input.warehouse);
  itemOf(db, scope, input.item, warehouse);
  const free = availableInWarehouse(db, warehouse.id, input.item);
  if (free < input.qty) {
    throw badRequest(`Нельзя заблокировать больше доступного остатка: есть ${formatMilli(Math.max(free, 0))}.`, { field: 'qty' });
  }
  const id = Number(
    db
      .prepare(
        `INSERT INTO stock_holds (organization_id, warehouse_id, item_id, qty_milli, status, reason, source, idempotency_key, created_at)
         VALUES (?, ?, ?, ?, 'quarantine', ?, ?, ?, ?)`,
      )
      .run(scope.organization, warehouse.id, input.item, input.qty, input.reason, input.source, input.idempotency_key, new Date().toISOString())
      .lastInsertRowid,
  );
  return { created: true, hold: readHold(db, scope, id) };
}

export function decideHold(db: Db, scope: StockScope, id: number, input: HoldDecideInput): Record<string, unknown> {
  if (!scope.canDecideHold) throw new HttpError(403, { detail: 'Решение по блокировке принимает ОТК.' });
  const hold = holdRow(db, scope, id);
  if (hold.decision_key === input.idempotency_key) {
    const same = hold.status === (input.decision === 'release' ? 'released' : 'rejected') && hold.decision_reason === input.reason;
    if (!same) throw conflict('Ключ решения уже использован для другого решения.');
    return readHold(db, scope, id);
  }
  if (hold.status !== 'quarantine' && hold.status !== 'blocked') throw conflict('По этой блокировке решение уже принято.');
  db.prepare('UPDATE stock_holds SET status = ?, decision_reason = ?, decision_key = ? WHERE id = ?').run(
    input.decision === 'release' ? 'released' : 'rejected', input.reason, input.idempotency_key, id,
  );
  return readHold(db, scope, id);
}

/** Writes off part or all of a rejected hold: a write-off movement and the disposed quantity raised together. */
export function disposeHold(db: Db, scope: StockScope, id: number, input: HoldDisposeInput): Record<string, unknown> {
  if (!scope.canDisposeHold) throw new HttpError(403, { detail: 'Недостаточно прав для списания.' });
  const hold = holdRow(db, scope, id);
  const answer = (movement: number) => {
    const h = readHold(db, scope, id);
    const now = db.prepare('SELECT qty_milli - disposed_milli AS rest FROM stock_holds WHERE id = ?').get(id) as { rest: number };
    return { ...h, movement, movement_record: readMovement(db, movement), remaining_held_qty: formatMilli(now.rest) };
  };
  const earlier = db.prepare('SELECT movement_id FROM hold_disposals WHERE hold_id = ? AND idempotency_key = ?').get(id, input.idempotency_key) as
    | { movement_id: number }
    | undefined;
  if (earlier) {
    const m = db.prepare('SELECT bin_id, delta_milli, reference FROM stock_movements WHERE id = ?').get(earlier.movement_id) as {
      bin_id: number | null; delta_milli: number; reference: string;
    };
    if (m.bin_id !== input.bin || -m.delta_milli !== input.qty || m.reference !== input.reason) {
      throw conflict('Ключ списания уже использован для другого списания.');
    }
    return answer(earlier.movement_id);
  }
  if (hold.status !== 'rejected') throw conflict('Списывать можно только отклонённое ОТК количество.');
  const rest = hold.qty_milli - hold.disposed_milli;
  if (input.qty > rest) throw badRequest(`Списание больше заблокированного остатка: осталось ${formatMilli(rest)}.`, { field: 'qty' });
  const warehouse = { id: hold.warehouse_id, site_id: 0, name: '' };
  const bin = binOf(db, warehouse, input.bin);
  const atBin = binBalance(db, hold.warehouse_id, hold.item_id, bin);
  if (atBin < input.qty) {
    throw badRequest(`Недостаточно остатка в выбранном месте: есть ${formatMilli(atBin)}.`, { field: 'qty' });
  }
  const movement = insertMovement(db, {
    organization: scope.organization, warehouse: hold.warehouse_id, item: hold.item_id, bin, kind: 'writeoff', milli: input.qty,
    reference: input.reason, key: `hold-dispose:${input.idempotency_key}`, user: scope.user,
  });
  db.prepare('UPDATE stock_holds SET disposed_milli = disposed_milli + ? WHERE id = ?').run(input.qty, id);
  db.prepare('INSERT INTO hold_disposals (idempotency_key, hold_id, movement_id) VALUES (?, ?, ?)').run(input.idempotency_key, id, movement);
  return answer(movement);
}
