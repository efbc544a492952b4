import type { App } from '../../http/server.ts';
import { paged } from '../../http/paging.ts';
import { organizationOf, siteOf } from '../../routes/scope.ts';
import { formatMilliShort } from '../materials/quantity.ts';

/**
 * Balances of the organisation's warehouses, optionally of one plant; quantities as exact decimal text.
 * Balances are the sums of the materials module's movements, one row per warehouse, item and bin.
 */
export function register(app: App): void {
  app.route('GET', '/api/stock-balances/', (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const site = siteOf(ctx, org);
    const from = `FROM stock_balances b JOIN warehouses w ON w.id = b.warehouse_id JOIN sites s ON s.id = w.site_id
                  JOIN stock_items i ON i.id = b.item_id LEFT JOIN warehouse_bins x ON x.id = b.bin_id
                 WHERE s.organization_id = ? AND (? IS NULL OR s.id = ?) AND b.qty_milli <> 0`;
    const args = [org, site, site];
    return {
      body: paged(
        ctx,
        () => (app.db.prepare(`SELECT COUNT(*) AS n ${from}`).get(...args) as { n: number }).n,
        (limit, offset) =>
          (
            app.db
              .prepare(
                `SELECT ROW_NUMBER() OVER (ORDER BY w.id, COALESCE(x.code, ''), i.id) AS id, s.organization_id AS organization,
                        s.id AS site, w.id AS warehouse, w.name AS warehouse_name, i.id AS item, i.code AS item_code,
                        i.name AS item_name, i.unit, COALESCE(x.code, '') AS bin, b.qty_milli
                 ${from} ORDER BY w.id, COALESCE(x.code, ''), i.id LIMIT ? OFFSET ?`,
              )
              .all(...args, limit, offset) as ({ qty_milli: number } & Record<string, unknown>)[]
          ).map(({ qty_milli, ...row }) => ({ ...row, quantity: formatMilliShort(qty_milli) })),
      ),
    };
  });
}
