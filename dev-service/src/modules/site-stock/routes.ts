import type { App } from '../../http/server.ts';
import { paged } from '../../http/paging.ts';
import { organizationOf, siteOf } from '../../routes/scope.ts';

/** Balances of the organisation's warehouses, optionally of one plant; quantities as exact decimal text. */
export function register(app: App): void {
  app.route('GET', '/api/stock-balances/', (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const site = siteOf(ctx, org);
    const from = `FROM stock_balances b JOIN warehouses w ON w.id = b.warehouse_id JOIN sites s ON s.id = w.site_id
                  JOIN items i ON i.id = b.item_id
                 WHERE s.organization_id = ? AND (? IS NULL OR s.id = ?)`;
    const args = [org, site, site];
    return {
      body: paged(
        ctx,
        () => (app.db.prepare(`SELECT COUNT(*) AS n ${from}`).get(...args) as { n: number }).n,
        (limit, offset) =>
          app.db
            .prepare(
              `SELECT b.rowid AS id, s.organization_id AS organization, s.id AS site, w.id AS warehouse, w.name AS warehouse_name,
                      i.id AS item, i.code AS item_code, i.name AS item_name, i.unit, b.bin, b.quantity
               ${from} ORDER BY w.id, b.bin, b.rowid LIMIT ? OFFSET ?`,
            )
            .all(...args, limit, offset),
      ),
    };
  });
}
