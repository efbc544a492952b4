import type { App } from '../../http/server.ts';
import { paged } from '../../http/paging.ts';

/** The organisations of the signed-in user with their plants and people, for comparison. */
export function register(app: App): void {
  app.route('GET', '/api/organizations/', (ctx) => {
    const user = ctx.auth();
    const from = `FROM organizations o JOIN memberships m ON m.organization_id = o.id AND m.user_id = ?`;
    return {
      body: paged(
        ctx,
        () => (app.db.prepare(`SELECT COUNT(*) AS n ${from}`).get(user.id) as { n: number }).n,
        (limit, offset) =>
          app.db
            .prepare(
              `SELECT o.id, o.name, o.inn,
                      (SELECT COUNT(*) FROM sites s WHERE s.organization_id = o.id) AS sites,
                      (SELECT COUNT(*) FROM employees e WHERE e.organization_id = o.id) AS employees,
                      (SELECT COUNT(*) FROM production_orders p WHERE p.organization_id = o.id AND p.status = 'in_progress') AS orders_in_progress
               ${from} ORDER BY m.position, o.id LIMIT ? OFFSET ?`,
            )
            .all(user.id, limit, offset),
      ),
    };
  });
}
