// Who may plan what: organisation planners reach every plan and order of the organisation; plant
// planners only the plants of their planning purpose, with manage and publish rights per plant.

import type { Db } from '../../db/database.ts';
import { badRequest, forbidden } from '../../http/errors.ts';
import type { Ctx } from '../../http/server.ts';
import { parseId } from '../../http/validate.ts';
import { organizationOf } from '../../routes/scope.ts';

export interface PlanningAccess {
  user: number;
  organization: number;
  scope: 'organization' | 'site';
  /** Plants a plant planner plans for (empty for organisation planners: all). */
  sites: number[];
  /** The plant named by the request's "site" key (required for plant planners). */
  site: number | null;
  manageSites: number[];
  publishSites: number[];
  /** Order parameters and commitment steps at organisation level. */
  manageOrders: boolean;
}

const ORDER_ROLES = ['admin', 'pdo', 'master'];

export function accessOf(db: Db, user: number, organization: number, requestedSite: number | null): PlanningAccess {
  const m = db
    .prepare('SELECT id, roles, permissions, capabilities, planning_scope FROM memberships WHERE user_id = ? AND organization_id = ?')
    .get(user, organization) as { id: number; roles: string; permissions: string; capabilities: string; planning_scope: string };
  const sitesOf = (list: string, permission = '') =>
    (db.prepare('SELECT site_id FROM membership_sites WHERE membership_id = ? AND list = ? AND permission = ? ORDER BY site_id')
      .all(m.id, list, permission) as { site_id: number }[]).map((r) => r.site_id);
  const capabilities = JSON.parse(m.capabilities) as string[];
  const permissions = JSON.parse(m.permissions) as string[];
  const roles = JSON.parse(m.roles) as string[];
  const manageOrders = permissions.includes('execution.manage') || roles.some((r) => ORDER_ROLES.includes(r));
  if (m.planning_scope === 'organization') {
    if (!capabilities.includes('planning')) throw forbidden('Нет доступа к планированию.');
    return { user, organization, scope: 'organization', sites: [], site: requestedSite, manageSites: [], publishSites: [], manageOrders };
  }
  const sites = sitesOf('purpose:planning');
  if (sites.length === 0) throw forbidden('Нет доступа к планированию завода.');
  if (requestedSite === null) throw badRequest('Укажите завод: параметр site.');
  if (!sites.includes(requestedSite)) throw forbidden('Нет доступа к планированию этого завода.');
  return {
    user, organization, scope: 'site', sites, site: requestedSite,
    manageSites: sitesOf('purpose:planning', 'planning.manage'),
    publishSites: sitesOf('purpose:planning', 'planning.publish'),
    manageOrders: false,
  };
}

/** The caller's planning access for this request ("organization" and, for plants, "site" query keys). */
export function planningAccess(ctx: Ctx): PlanningAccess {
  const user = ctx.auth();
  const organization = organizationOf(ctx, user);
  const values = ctx.url.searchParams.getAll('site');
  let site: number | null = null;
  if (values.length > 0) {
    site = values.length === 1 ? parseId(values[0]) : null;
    if (site === null) throw badRequest('Параметр site: ожидается один положительный номер завода.');
    if (!ctx.app.db.prepare('SELECT 1 FROM sites WHERE id = ? AND organization_id = ?').get(site, organization)) {
      throw forbidden('Завод не относится к выбранному предприятию.');
    }
  }
  return accessOf(ctx.app.db, user.id, organization, site);
}

/** A plan of this plant (or the head contour, null) may be read by the caller. */
export function mayRead(access: PlanningAccess, planSite: number | null): boolean {
  if (access.scope === 'organization') return access.site === null || access.site === planSite;
  return planSite !== null && planSite === access.site;
}

export function mayManage(access: PlanningAccess, planSite: number | null): boolean {
  if (access.scope === 'organization') return true;
  return planSite !== null && access.manageSites.includes(planSite);
}

export function mayPublish(access: PlanningAccess, planSite: number | null): boolean {
  if (access.scope === 'organization') return true;
  return planSite !== null && access.publishSites.includes(planSite);
}
