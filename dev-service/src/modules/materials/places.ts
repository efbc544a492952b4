import type { Db } from '../../db/database.ts';
import { HttpError, badRequest, notFound } from '../../http/errors.ts';
import type { StockScope } from './access.ts';

export interface Warehouse {
  id: number;
  site_id: number;
  name: string;
}

// Unknown or foreign references are refused as bad input (nothing is written after a refusal).
const unknown = (detail: string, field: string) => new HttpError(400, { detail, field });

/** A warehouse of the scope's organisation (and plant, in plant scope). */
export function warehouseOf(db: Db, scope: StockScope, id: number, field = 'warehouse'): Warehouse {
  const w = db
    .prepare(
      `SELECT w.id, w.site_id, w.name FROM warehouses w JOIN sites s ON s.id = w.site_id
        WHERE w.id = ? AND s.organization_id = ? AND (? IS NULL OR w.site_id = ?)`,
    )
    .get(id, scope.organization, scope.site, scope.site) as Warehouse | undefined;
  if (!w) throw unknown(`Склад №${id} не найден в выбранном предприятии.`, field);
  return w;
}

/** A stock item of the organisation that the warehouse's plant may hold (its own or a shared one). */
export function itemOf(db: Db, scope: StockScope, id: number, warehouse: Warehouse): { id: number; name: string; unit: string } {
  const item = db
    .prepare('SELECT id, name, unit, site_id FROM stock_items WHERE id = ? AND organization_id = ?')
    .get(id, scope.organization) as { id: number; name: string; unit: string; site_id: number | null } | undefined;
  if (!item) throw unknown(`Позиция №${id} не найдена в выбранном предприятии.`, 'item');
  if (item.site_id !== null && item.site_id !== warehouse.site_id) {
    throw unknown(`Позиция №${id} принадлежит другому заводу.`, 'item');
  }
  return item;
}

/** A storage place of the warehouse: null (no address) or an active leaf bin of that warehouse. */
export function binOf(db: Db, warehouse: Warehouse, id: number | null, field = 'bin'): number | null {
  if (id === null) return null;
  const bin = db
    .prepare(
      `SELECT b.warehouse_id, b.is_active, EXISTS (SELECT 1 FROM warehouse_bins c WHERE c.parent_id = b.id) AS parent
         FROM warehouse_bins b WHERE b.id = ?`,
    )
    .get(id) as { warehouse_id: number; is_active: number; parent: number } | undefined;
  if (!bin) throw unknown(`Место хранения №${id} не найдено.`, field);
  if (bin.warehouse_id !== warehouse.id) throw unknown(`Место хранения №${id} относится к другому складу.`, field);
  if (bin.is_active !== 1) throw unknown(`Место хранения №${id} не используется.`, field);
  if (bin.parent === 1) throw unknown(`Место хранения №${id} объединяет другие места; выберите конечное.`, field);
  return id;
}

export function orderOf(db: Db, scope: StockScope, id: number, warehouse: Warehouse): { id: number; item_id: number } {
  const order = db
    .prepare('SELECT id, item_id, site_id FROM production_orders WHERE id = ? AND organization_id = ?')
    .get(id, scope.organization) as { id: number; item_id: number; site_id: number } | undefined;
  if (!order) throw unknown(`Заказ №${id} не найден.`, 'order');
  if (order.site_id !== warehouse.site_id) throw unknown(`Заказ №${id} относится к другому заводу.`, 'order');
  return order;
}

export function requireFound<T>(row: T | undefined, detail: string): T {
  if (row === undefined) throw notFound(detail);
  return row;
}

export { badRequest };
