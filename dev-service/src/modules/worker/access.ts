// The member behind a worker request: the organisation, the employee profile of the user there,
// the plants of each purpose, and the workspaces ("modes") those purposes grant.

import type { Db } from '../../db/database.ts';
import type { Ctx } from '../../http/server.ts';
import { organizationOf } from '../../routes/scope.ts';

export interface Employee {
  id: number;
  site_id: number | null;
  workshop_id: number | null;
  full_name: string;
}

export interface Member {
  user: number;
  organization: number;
  admin: boolean;
  /** Organisation-wide floor or planning rights: drives the work of every plant, as on the order card. */
  wide: boolean;
  /** With organisation-wide rights, also manages the work (shortfalls), as on the order card. */
  wideManager: boolean;
  roles: string[];
  /** "purpose:<name>" + ":" + permission ("" for viewing) → plant ids. */
  purposes: Map<string, Set<number>>;
  employee: Employee | null;
}

export function memberOf(ctx: Ctx, organization?: number): Member {
  const user = ctx.auth();
  const org = organization ?? organizationOf(ctx, user);
  return memberFor(ctx.app.db, user.id, org);
}

export function memberFor(db: Db, user: number, organization: number): Member {
  const m = db.prepare('SELECT id, is_admin, roles, permissions, capabilities, planning_scope FROM memberships WHERE user_id = ? AND organization_id = ?')
    .get(user, organization) as { id: number; is_admin: number; roles: string; permissions: string; capabilities: string; planning_scope: string };
  const roles = JSON.parse(m.roles) as string[];
  const caps = JSON.parse(m.capabilities) as string[];
  const permissions = JSON.parse(m.permissions) as string[];
  const purposes = new Map<string, Set<number>>();
  for (const r of db.prepare("SELECT list, permission, site_id FROM membership_sites WHERE membership_id = ? AND list LIKE 'purpose:%'")
    .all(m.id) as { list: string; permission: string; site_id: number }[]) {
    const key = `${r.list}:${r.permission}`;
    if (!purposes.has(key)) purposes.set(key, new Set());
    purposes.get(key)!.add(r.site_id);
  }
  const employee = (db.prepare('SELECT id, site_id, workshop_id, full_name FROM employees WHERE user_id = ? AND organization_id = ? ORDER BY id LIMIT 1')
    .get(user, organization) as Employee | undefined) ?? null;
  const admin = m.is_admin === 1 || roles.includes('admin');
  const wide = admin || (m.planning_scope === 'organization' && (caps.includes('floor') || caps.includes('planning')));
  const manager = admin || permissions.includes('execution.manage') || roles.some((r) => MANAGER_ROLES.includes(r));
  return { user, organization, admin, wide, wideManager: wide && manager, roles, purposes, employee };
}

const MANAGER_ROLES = ['admin', 'director', 'pdo', 'master'];

export function sitesOf(member: Member, purpose: string, permission = ''): Set<number> {
  return member.purposes.get(`purpose:${purpose}:${permission}`) ?? new Set();
}

export type ModeKey = 'worker' | 'master' | 'quality' | 'warehouse' | 'director' | 'additional';

export interface Mode {
  key: ModeKey;
  title: string;
  scope?: string;
}

export const MODE_TITLES: Record<ModeKey, string> = {
  worker: 'Мои операции',
  master: 'Рабочее место мастера',
  quality: 'Контроль качества',
  warehouse: 'Склад и приёмка',
  director: 'Состояние производства',
  additional: 'Дополнительные поручения',
};

const mode = (key: ModeKey, scope?: string): Mode => ({ key, title: MODE_TITLES[key], ...(scope ? { scope } : {}) });

/** Workspaces granted by the membership's purposes, in the order the tabs show them. */
export function modesOf(member: Member): Mode[] {
  const out: Mode[] = [];
  if (sitesOf(member, 'execution', 'execution.perform').size > 0 || member.roles.includes('worker')) out.push(mode('worker'));
  if (sitesOf(member, 'execution', 'execution.manage').size > 0 || member.roles.includes('master')) out.push(mode('master'));
  const inspects = sitesOf(member, 'quality', 'quality.inspect').size > 0;
  if (inspects) out.push(mode('quality'));
  else if (sitesOf(member, 'quality').size > 0) out.push(mode('quality', 'assigned_gate_only'));
  if (sitesOf(member, 'stock').size > 0) out.push(mode('warehouse'));
  if (member.roles.includes('director')) out.push(mode('director'));
  return out;
}

/**
 * Whether the member may drive the order steps of a plant (record facts from the order card): the
 * right to perform or manage the work there, or organisation-wide rights. Viewing the floor is not enough.
 */
export function drivesWorkAt(member: Member, site: number): boolean {
  return member.wide || sitesOf(member, 'execution', 'execution.perform').has(site) || sitesOf(member, 'execution', 'execution.manage').has(site);
}
