// The read side of stock reservations under production orders: stock readers see them for their scope, and
// planners see them for the plans they may read (the plan's materials count the plan's own reservations).
import type { Db } from '../../db/database.ts';
import { HttpError, notFound } from '../../http/errors.ts';
import { paged } from '../../http/paging.ts';
import type { App, Ctx } from '../../http/server.ts';
import { requireRead, stockScope } from '../materials/access.ts';
import { formatMilli } from '../materials/quantity.ts';
import { planningAccess } from './access.ts';

function readScope(ctx: Ctx): { organization: number; site: number | null } {
  try {
    const s = stockScope(ctx);
    requireRead(s);
    return s;
  } catch (err) {
    if (!(err instanceof HttpError) || err.status !== 403) throw err;
    const access = planningAccess(ctx);
    return { organization: access.organization, site: access.site };
  }
}

const SELECT = `SELECT v.id, v.organization_id AS organization, v.warehouse_id AS warehouse, w.name AS warehouse_name, v.item_id AS item,
    i.name AS item_name, v.order_id AS "order", o.number AS order_number, v.qty_milli, v.revision
  FROM stock_reservations v JOIN warehouses w ON w.id = v.warehouse_id JOIN stock_items i ON i.id = v.item_id
  JOIN production_orders o ON o.id = v.order_id
  WHERE v.organization_id = ? AND (? IS NULL OR w.site_id = ?)`;

const shape = ({ qty_milli, ...r }: Record<string, unknown>) => ({ ...r, qty: formatMilli(qty_milli as number) });

export function registerStockReservations(app: App): void {
  const db: Db = app.db;
  app.route('GET', '/api/stock-reservations/', (ctx) => {
    const s = readScope(ctx);
    const args = [s.organization, s.site, s.site];
    return {
      body: paged(ctx, () => (db.prepare(`SELECT COUNT(*) AS n FROM (${SELECT})`).get(...args) as { n: number }).n, (limit, offset) =>
        (db.prepare(`${SELECT} ORDER BY v.id LIMIT ? OFFSET ?`).all(...args, limit, offset) as Record<string, unknown>[]).map(shape)),
    };
  });

  app.route('GET', /^\/api\/stock-reservations\/([1-9][0-9]{0,15})\/$/, (ctx) => {
    const s = readScope(ctx);
    const row = db.prepare(`${SELECT} AND v.id = ?`).get(s.organization, s.site, s.site, Number(ctx.params[0])) as Record<string, unknown> | undefined;
    if (!row) throw notFound('Резерв не найден.');
    return { body: shape(row) };
  });
}
