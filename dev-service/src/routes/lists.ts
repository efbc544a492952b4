import type { App } from '../http/server.ts';
import { paged } from '../http/paging.ts';
import { organizationOf, siteOf } from './scope.ts';

export function registerLists(app: App): void {
  app.route('GET', '/api/sites/', (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const where = 'WHERE organization_id = ?';
    return {
      body: paged(
        ctx,
        () => (app.db.prepare(`SELECT COUNT(*) AS n FROM sites ${where}`).get(org) as { n: number }).n,
        (limit, offset) =>
          (
            app.db
              .prepare(`SELECT id, organization_id AS organization, name, code, address, is_active FROM sites ${where}
                        ORDER BY id LIMIT ? OFFSET ?`)
              .all(org, limit, offset) as Record<string, unknown>[]
          ).map((r) => ({ ...r, is_active: r.is_active === 1 })),
      ),
    };
  });

  app.route('GET', '/api/employees/', (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const site = siteOf(ctx, org);
    const where = 'WHERE e.organization_id = ? AND (? IS NULL OR e.site_id = ?)';
    const args = [org, site, site];
    return {
      body: paged(
        ctx,
        () => (app.db.prepare(`SELECT COUNT(*) AS n FROM employees e ${where}`).get(...args) as { n: number }).n,
        (limit, offset) =>
          app.db
            .prepare(
              `SELECT e.id, e.organization_id AS organization, e.site_id AS site, e.workshop_id AS workshop,
                      e.personnel_number, e.full_name, e.position, e.grade, e.hired_on
                 FROM employees e ${where} ORDER BY e.full_name, e.id LIMIT ? OFFSET ?`,
            )
            .all(...args, limit, offset),
      ),
    };
  });

  app.route('GET', '/api/items/', (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const kind = ctx.url.searchParams.get('kind');
    const where = 'WHERE organization_id = ? AND (? IS NULL OR kind = ?)';
    const args = [org, kind, kind];
    return {
      body: paged(
        ctx,
        () => (app.db.prepare(`SELECT COUNT(*) AS n FROM items ${where}`).get(...args) as { n: number }).n,
        (limit, offset) =>
          app.db
            .prepare(
              `SELECT id, organization_id AS organization, kind, code, name, unit, drawing_number
                 FROM items ${where} ORDER BY code LIMIT ? OFFSET ?`,
            )
            .all(...args, limit, offset),
      ),
    };
  });
}
