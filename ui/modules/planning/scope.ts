// The planner's scope from the selected membership: organisation planner or plant planner with
// their planning plants and per-plant rights.

import { purposeSites } from '../../frame/scope/scope';
import type { Membership } from '../../frame/session/profile';

export interface PlanningScope {
  kind: 'organization' | 'site';
  organization: number;
  /** Planning plants of a plant planner (positive, de-duplicated). */
  sites: number[];
  manageSites: number[];
  publishSites: number[];
  /** Order parameters and commitment steps of an organisation planner. */
  manageOrders: boolean;
  timezone: string;
}

export function planningScope(m: Membership): PlanningScope {
  const permissions = Array.isArray(m.permissions) ? (m.permissions as string[]) : [];
  const roles = Array.isArray(m.roles) ? (m.roles as string[]) : [];
  const org = m.planning_scope === 'organization' && m.capabilities.includes('planning');
  return {
    kind: org ? 'organization' : 'site',
    organization: m.organization_id,
    sites: org ? [] : purposeSites(m, 'planning'),
    manageSites: purposeSites(m, 'planning', 'planning.manage'),
    publishSites: purposeSites(m, 'planning', 'planning.publish'),
    manageOrders: permissions.includes('execution.manage') || roles.some((r) => ['admin', 'pdo', 'master'].includes(r)),
    timezone: typeof m.timezone === 'string' && m.timezone ? m.timezone : 'UTC',
  };
}

export const mayManage = (s: PlanningScope, site: number | null) => s.kind === 'organization' || (site !== null && s.manageSites.includes(site));
export const mayPublish = (s: PlanningScope, site: number | null) => s.kind === 'organization' || (site !== null && s.publishSites.includes(site));
