import { notFound } from '../../http/errors.ts';
import { paged } from '../../http/paging.ts';
import type { App } from '../../http/server.ts';
import { organizationOf, siteOf } from '../../routes/scope.ts';

const TOOL_SELECT = `
  SELECT t.id, t.organization_id AS organization, t.site_id AS site, s.name AS site_name, t.tool_type_id AS tool_type, y.name AS tool_type_name,
         t.name, t.inventory_number, t.status, t.equipment_id AS equipment, e.name AS equipment_name
    FROM tools t JOIN sites s ON s.id = t.site_id JOIN tool_types y ON y.id = t.tool_type_id LEFT JOIN equipment e ON e.id = t.equipment_id`;

/** Tool types and tool instances of the organisation: read-only lists and cards. */
export function registerTools(app: App): void {
  const db = app.db;
  app.route('GET', '/api/tool-types/', (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const rows = db.prepare('SELECT id, organization_id AS organization, name, code FROM tool_types WHERE organization_id = ? ORDER BY name, id').all(org);
    return { body: paged(ctx, () => rows.length, (limit, offset) => rows.slice(offset, offset + limit)) };
  });
  app.route('GET', '/api/tools/', (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const site = siteOf(ctx, org);
    const rows = db.prepare(`${TOOL_SELECT} WHERE t.organization_id = ? AND (? IS NULL OR t.site_id = ?) ORDER BY y.name, t.name, t.id`).all(org, site, site);
    return { body: paged(ctx, () => rows.length, (limit, offset) => rows.slice(offset, offset + limit)) };
  });
  app.route('GET', /^\/api\/tools\/([1-9][0-9]{0,15})\/$/, (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const row = db.prepare(`${TOOL_SELECT} WHERE t.id = ? AND t.organization_id = ?`).get(Number(ctx.params[0]), org);
    if (!row) throw notFound('Оснастка не найдена.');
    return { body: row };
  });
}
