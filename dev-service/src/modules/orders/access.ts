// Who may read and drive orders. Organisation-wide readers (floor or planning, organisation scope) see
// every plant; a plant user names its plant ("site") and sees only it. Assignment is for managers.

import type { Db } from '../../db/database.ts';
import { forbidden, notFound } from '../../http/errors.ts';
import type { Ctx } from '../../http/server.ts';
import { organizationOf, siteOf } from '../../routes/scope.ts';

export interface OrdersAccess {
  user: number;
  organization: number;
  /** The plant named by the request, or null for the organisation's view. */
  site: number | null;
  /** Assignment of people and other manager commands. */
  manage: boolean;
  /** New orders of the named plant (plant managers and planners of that plant). */
  create: boolean;
  /** Rights over the whole organisation (the tracking card needs them). */
  wide: boolean;
  /** Driving the work: step commands, quantity facts and lot transfers (not for readers such as inspectors or view-only members). */
  act: boolean;
}

const MANAGER_ROLES = ['admin', 'director', 'pdo', 'master'];

interface MembershipRow {
  id: number;
  is_admin: number;
  roles: string;
  permissions: string;
  capabilities: string;
  planning_scope: string;
}

function sitesOf(db: Db, membership: number, list: string, permission = ''): Set<number> {
  return new Set((db.prepare('SELECT site_id FROM membership_sites WHERE membership_id = ? AND list = ? AND permission = ?')
    .all(membership, list, permission) as { site_id: number }[]).map((r) => r.site_id));
}

export function ordersAccess(ctx: Ctx): OrdersAccess {
  const user = ctx.auth();
  const organization = organizationOf(ctx, user);
  const site = siteOf(ctx, organization);
  const db = ctx.app.db;
  const m = db.prepare('SELECT id, is_admin, roles, permissions, capabilities, planning_scope FROM memberships WHERE user_id = ? AND organization_id = ?')
    .get(user.id, organization) as MembershipRow;
  const roles = JSON.parse(m.roles) as string[];
  const caps = JSON.parse(m.capabilities) as string[];
  const permissions = JSON.parse(m.permissions) as string[];
  const admin = m.is_admin === 1 || roles.includes('admin');
  // A plant planner stays within its plants whatever capabilities it carries.
  const wide = admin || (m.planning_scope === 'organization' && (caps.includes('floor') || caps.includes('planning')));
  const manager = admin || permissions.includes('execution.manage') || roles.some((r) => MANAGER_ROLES.includes(r));
  if (site === null) {
    if (!wide) throw forbidden('Нет доступа к заказам предприятия.');
    return { user: user.id, organization, site: null, manage: manager, create: manager, wide: true, act: true };
  }
  if (wide) return { user: user.id, organization, site, manage: manager, create: manager, wide: true, act: true };
  // A plant's quality inspectors read its orders too: the order card shows them the gates of running steps.
  // Reading needs any execution or planning purpose at the plant; driving the work needs the right to
  // perform or manage it there (a view-only member or a plant planner reads the floor but does not run it).
  const act = sitesOf(db, m.id, 'purpose:execution', 'execution.perform').has(site)
    || sitesOf(db, m.id, 'purpose:execution', 'execution.manage').has(site);
  const reads = act || sitesOf(db, m.id, 'purpose:execution').has(site) || sitesOf(db, m.id, 'purpose:planning').has(site)
    || sitesOf(db, m.id, 'purpose:quality', 'quality.inspect').has(site);
  if (!reads) throw forbidden('Нет доступа к заказам выбранного завода.');
  const manage = sitesOf(db, m.id, 'purpose:execution', 'execution.manage').has(site);
  return { user: user.id, organization, site, manage, create: manage || sitesOf(db, m.id, 'purpose:planning', 'planning.manage').has(site), wide: false, act };
}

/** An order the caller may see: 404 outside the organisation, 403 for another plant. */
export function requireOrderInScope(access: OrdersAccess, order: { organization_id: number; site_id: number } | undefined): void {
  if (!order || order.organization_id !== access.organization) throw notFound('Заказ не найден.');
  if (access.site !== null && order.site_id !== access.site) throw forbidden('Заказ другого завода.');
}

/** Step commands, facts and transfers: refused to those who only read the plant's orders. */
export function requireAct(access: OrdersAccess): void {
  if (!access.act) throw forbidden('Нет права выполнять работы по заказам этого завода.');
}
