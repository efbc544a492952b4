// Residual needs: the materials open orders still need, covered once by stock and then by expected supply,
// nearest need-by date first, then the order's priority (its number of creation).
import type { Db } from '../../db/database.ts';
import type { StockScope } from './access.ts';
import { formatMilli, parseMilli } from './quantity.ts';
import { HELD_STATUSES } from './rules.ts';

const NEED_LABELS: Record<string, string> = { open: 'Открыта', cancelled: 'Отменена' };

/** Free stock per item over the scope's warehouses: physical less held. */
export function freeStock(db: Db, scope: StockScope): Map<number, number> {
  const free = new Map<number, number>();
  const physical = db
    .prepare(
      `SELECT m.item_id, SUM(m.delta_milli) AS q FROM stock_movements m JOIN warehouses w ON w.id = m.warehouse_id
        WHERE m.organization_id = ? AND (? IS NULL OR w.site_id = ?) GROUP BY m.item_id`,
    )
    .all(scope.organization, scope.site, scope.site) as { item_id: number; q: number }[];
  for (const r of physical) free.set(r.item_id, r.q);
  const held = db
    .prepare(
      `SELECT h.item_id, SUM(h.qty_milli - h.disposed_milli) AS q FROM stock_holds h JOIN warehouses w ON w.id = h.warehouse_id
        WHERE h.organization_id = ? AND (? IS NULL OR w.site_id = ?) AND h.status IN ${HELD_STATUSES} GROUP BY h.item_id`,
    )
    .all(scope.organization, scope.site, scope.site) as { item_id: number; q: number }[];
  for (const r of held) free.set(r.item_id, (free.get(r.item_id) ?? 0) - r.q);
  return free;
}

/** Thousandths of a product of two decimal texts, rounded up to a whole thousandth. */
function product(a: string, b: string): number {
  const x = BigInt(parseMilli(a) ?? 0) * BigInt(parseMilli(b) ?? 0);
  return Number((x + 999n) / 1000n);
}

export function refreshNeeds(db: Db, scope: StockScope): Record<string, unknown>[] {
  const orders = db
    .prepare(
      `SELECT id, number, site_id, item_id, quantity, due_date FROM production_orders
        WHERE organization_id = ? AND status NOT IN ('completed','cancelled') AND (? IS NULL OR site_id = ?)
        ORDER BY due_date, id`,
    )
    .all(scope.organization, scope.site, scope.site) as { id: number; number: string; site_id: number; item_id: number; quantity: string; due_date: string }[];
  const lines = db.prepare(
    `SELECT s.id AS item, b.quantity FROM bom_lines b JOIN stock_items s ON s.catalog_item_id = b.component_item_id AND s.organization_id = ?
      WHERE b.parent_item_id = ? ORDER BY b.position`,
  );
  const free = freeStock(db, scope);
  const supplies = db
    .prepare('SELECT id, item_id, number, qty_milli, expected_date FROM expected_supplies WHERE organization_id = ? ORDER BY expected_date IS NULL, expected_date, id')
    .all(scope.organization) as { id: number; item_id: number; number: string; qty_milli: number; expected_date: string | null }[];
  const version = ((db.prepare('SELECT MAX(calculation_version) AS v FROM procurement_needs WHERE organization_id = ?').get(scope.organization) as { v: number | null }).v ?? 0) + 1;

  db.prepare('DELETE FROM procurement_needs WHERE organization_id = ? AND (? IS NULL OR site_id = ?)').run(scope.organization, scope.site, scope.site);
  const insert = db.prepare(
    `INSERT INTO procurement_needs (organization_id, site_id, status, calculation_version, reason, order_id, item_id, need_by,
       gross_milli, covered_stock_milli, covered_supply_milli, shortage_milli) VALUES (?, ?, 'open', ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  const cover = db.prepare('INSERT INTO procurement_need_coverage (need_id, supply_id, qty_milli) VALUES (?, ?, ?)');
  const supplyLeft = new Map(supplies.map((s) => [s.id, s.qty_milli]));
  // Orders come sorted by need-by date and then by creation, so each pool is spent in that order.
  for (const order of orders) {
    for (const line of lines.all(scope.organization, order.item_id) as { item: number; quantity: string }[]) {
      const gross = product(line.quantity, order.quantity);
      if (gross <= 0) continue;
      const stock = Math.min(gross, Math.max(free.get(line.item) ?? 0, 0));
      free.set(line.item, (free.get(line.item) ?? 0) - stock);
      let rest = gross - stock;
      const used: [number, number][] = [];
      for (const s of supplies) {
        if (rest === 0) break;
        if (s.item_id !== line.item) continue;
        const take = Math.min(rest, supplyLeft.get(s.id)!);
        if (take === 0) continue;
        supplyLeft.set(s.id, supplyLeft.get(s.id)! - take);
        used.push([s.id, take]);
        rest -= take;
      }
      const supplied = gross - stock - rest;
      const need = Number(
        insert.run(scope.organization, order.site_id, version, 'Спецификация заказа', order.id, line.item, order.due_date, gross, stock, supplied, rest).lastInsertRowid,
      );
      for (const [supply, qty] of used) cover.run(need, supply, qty);
    }
  }
  return listNeeds(db, scope);
}

export function listNeeds(db: Db, scope: StockScope): Record<string, unknown>[] {
  const rows = db
    .prepare(
      `SELECT n.*, o.number AS order_number, i.code AS material_code, i.name AS material_name, i.unit
         FROM procurement_needs n JOIN production_orders o ON o.id = n.order_id JOIN stock_items i ON i.id = n.item_id
        WHERE n.organization_id = ? AND (? IS NULL OR n.site_id = ?) ORDER BY n.need_by IS NULL, n.need_by, n.order_id, n.id`,
    )
    .all(scope.organization, scope.site, scope.site) as Record<string, unknown>[];
  const coverage = db.prepare(
    `SELECT c.supply_id AS purchase, s.number, c.qty_milli, s.expected_date FROM procurement_need_coverage c
       JOIN expected_supplies s ON s.id = c.supply_id WHERE c.need_id = ? ORDER BY s.expected_date, s.id`,
  );
  return rows.map((n) => ({
    id: n.id, status: n.status, status_label: NEED_LABELS[n.status as string], calculation_version: n.calculation_version,
    reason: n.reason, order_number: n.order_number, material: n.item_id, material_code: n.material_code,
    material_name: n.material_name, need_by: n.need_by, gross_qty: formatMilli(n.gross_milli as number),
    covered_stock_qty: formatMilli(n.covered_stock_milli as number), covered_supply_qty: formatMilli(n.covered_supply_milli as number),
    shortage_qty: formatMilli(n.shortage_milli as number), unit: n.unit,
    coverage: (coverage.all(n.id) as Record<string, unknown>[]).map((c) => ({
      kind: 'purchase', purchase: c.purchase, number: c.number, qty: formatMilli(c.qty_milli as number), expected_date: c.expected_date,
    })),
  }));
}
