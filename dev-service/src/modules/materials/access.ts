import { forbidden } from '../../http/errors.ts';
import type { Ctx } from '../../http/server.ts';
import type { Db } from '../../db/database.ts';
import { organizationOf } from '../../routes/scope.ts';
import { parseId } from '../../http/validate.ts';
import { badRequest } from '../../http/errors.ts';

/**
 * Who may do what with stock in one request. Organisation scope needs the `materials` capability;
 * plant scope ("site" in the query) needs the stock or quality purpose of that plant.
 */
export interface StockScope {
  user: number;
  organization: number;
  /** The plant of a plant-scope request, else null. */
  site: number | null;
  /** Warehouses, items, balances and movements may be read. */
  canRead: boolean;
  canPost: boolean;
  canManage: boolean;
  canDecideHold: boolean;
  canDisposeHold: boolean;
}

interface MembershipRow {
  id: number;
  is_admin: number;
  capabilities: string;
}

function sitesOf(db: Db, membership: number, list: string, permission = ''): Set<number> {
  const rows = db
    .prepare('SELECT site_id FROM membership_sites WHERE membership_id = ? AND list = ? AND permission = ?')
    .all(membership, list, permission) as { site_id: number }[];
  return new Set(rows.map((r) => r.site_id));
}

export function stockScope(ctx: Ctx): StockScope {
  const user = ctx.auth();
  const organization = organizationOf(ctx, user);
  const db = ctx.app.db;
  const m = db
    .prepare('SELECT id, is_admin, capabilities FROM memberships WHERE user_id = ? AND organization_id = ?')
    .get(user.id, organization) as MembershipRow;
  const admin = m.is_admin === 1;
  const siteValues = ctx.url.searchParams.getAll('site');
  if (siteValues.length === 0) {
    const caps = JSON.parse(m.capabilities) as string[];
    if (!admin && !caps.includes('materials')) throw forbidden('Нет доступа к материалам предприятия.');
    const poster = admin || caps.includes('warehouse');
    return {
      user: user.id, organization, site: null, canRead: true, canPost: poster, canManage: poster,
      canDecideHold: poster, canDisposeHold: poster,
    };
  }
  const site = siteValues.length === 1 ? parseId(siteValues[0]) : null;
  if (site === null) throw badRequest('Параметр site: ожидается один положительный номер завода.');
  if (!db.prepare('SELECT 1 FROM sites WHERE id = ? AND organization_id = ?').get(site, organization)) {
    throw forbidden('Завод не относится к выбранному предприятию.');
  }
  const stock = sitesOf(db, m.id, 'purpose:stock').has(site);
  const quality = sitesOf(db, m.id, 'purpose:quality').has(site);
  if (!stock && !quality && !admin) throw forbidden('Нет доступа к материалам выбранного завода.');
  const manage = admin || sitesOf(db, m.id, 'purpose:stock', 'warehouse.manage').has(site);
  const inspect = admin || sitesOf(db, m.id, 'purpose:quality', 'quality.inspect').has(site);
  return {
    user: user.id, organization, site, canRead: admin || stock, canPost: false, canManage: manage,
    canDecideHold: inspect, canDisposeHold: manage,
  };
}

export function requireRead(scope: StockScope): void {
  if (!scope.canRead) throw forbidden('Складские данные этого завода недоступны.');
}

/** The scope of a write: the organisation comes from the query or else from the body, and both must agree. */
export function writeScope(ctx: Ctx): StockScope {
  const body = ctx.body as Record<string, unknown> | undefined;
  const fromBody = body && typeof body === 'object' ? body.organization : undefined;
  if (!ctx.url.searchParams.has('organization') && typeof fromBody === 'number') ctx.url.searchParams.set('organization', String(fromBody));
  const scope = stockScope(ctx);
  if (fromBody !== undefined && fromBody !== scope.organization) throw badRequest('Предприятие в теле запроса не совпадает с выбранным.', { field: 'organization' });
  return scope;
}

