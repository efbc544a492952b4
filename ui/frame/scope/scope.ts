// Scope of the data on screen: which sites a membership works on, which capabilities it has,
// where it lands and which paths it may open. Every work module reads scope through here.

import type { Membership } from '../session/profile';

function isSiteId(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
}

/** Positive safe integers only, duplicates dropped, first-seen order. */
export function cleanSiteIds(value: unknown): number[] {
  if (!Array.isArray(value)) return [];
  return [...new Set(value.filter(isSiteId))];
}

/** A list that holds anything other than positive safe integers counts as empty. */
export function strictSiteIds(value: unknown): number[] {
  if (!Array.isArray(value) || !value.every(isSiteId)) return [];
  return [...new Set(value)];
}

export const PURPOSES = [
  'execution', 'quality', 'planning', 'stock', 'catalog', 'structure', 'workflow', 'maintenance', 'chat', 'people', 'documents',
] as const;
export type Purpose = (typeof PURPOSES)[number];

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function purposeOf(m: Membership | undefined, purpose: string): Record<string, unknown> {
  return record(record(m?.site_purposes)[purpose]);
}

/**
 * The sites of a purpose (its view list, or the sites of one permission) as a module checks them:
 * a list with any malformed entry counts as empty.
 */
export function purposeSites(m: Membership | undefined, purpose: Purpose, permission?: string): number[] {
  const entry = purposeOf(m, purpose);
  return strictSiteIds(permission === undefined ? entry.view_site_ids : record(entry.permissions)[permission]);
}

/** The same sites cleaned, as the menus and route access read them. */
function cleanedPurposeSites(m: Membership, purpose: string, permission?: string): number[] {
  const entry = purposeOf(m, purpose);
  return cleanSiteIds(permission === undefined ? entry.view_site_ids : record(entry.permissions)[permission]);
}

export type SiteList =
  | 'dashboard_site_ids' | 'document_site_ids' | 'catalog_site_ids' | 'planning_site_ids' | 'shift_site_ids'
  | 'shift_view_site_ids' | 'site_stock_site_ids' | 'site_exchange_site_ids';

export function siteList(m: Membership | undefined, list: SiteList): number[] {
  return cleanSiteIds(m?.[list]);
}

const flag = (m: Membership, name: string) => m[name] === true;
const any = (ids: number[]) => ids.length > 0;

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

/** The membership's own capability keys plus the ones its site lists and flags give. */
export function capabilitySet(m: Membership | undefined): Set<string> {
  const caps = new Set<string>(m ? texts(m.capabilities) : []);
  if (!m) return caps;
  if (
    any(cleanedPurposeSites(m, 'execution', 'execution.perform')) ||
    any(cleanedPurposeSites(m, 'execution', 'execution.manage')) ||
    any(cleanedPurposeSites(m, 'quality', 'quality.inspect')) ||
    any(cleanedPurposeSites(m, 'planning', 'planning.manage'))
  ) {
    caps.add('my_work');
  }
  const stockView = any(cleanedPurposeSites(m, 'stock'));
  if (stockView || any(cleanedPurposeSites(m, 'quality'))) caps.add('site_materials');
  if (stockView) caps.add('site_stock_read');
  if (any(siteList(m, 'document_site_ids'))) caps.add('documents');
  if (any(siteList(m, 'dashboard_site_ids'))) caps.add('overview');
  if (flag(m, 'can_manage_shifts') && any(siteList(m, 'shift_site_ids'))) caps.add('shifts');
  if (any(siteList(m, 'site_stock_site_ids')) || any(siteList(m, 'site_exchange_site_ids'))) caps.add('site_stock');
  if (any(siteList(m, 'catalog_site_ids'))) {
    caps.add('products').add('technology_cards').add('standards');
    if (!flag(m, 'can_manage_factory_catalog')) caps.add('site_module_policy');
  }
  if (any(cleanedPurposeSites(m, 'catalog')) || flag(m, 'can_read_catalog_organization')) caps.add('technology_cards');
  if (m.planning_scope === 'site' && any(siteList(m, 'planning_site_ids'))) {
    caps.add('planning');
    if (caps.has('floor')) caps.add('site_orders');
  }
  return caps;
}

/** Planning office: an administrator, an "admin", "director" or "pdo" role, or "execution.manage". */
export function isPlanner(m: Membership | undefined): boolean {
  if (!m) return false;
  if (m.is_admin === true) return true;
  const roles = [...texts(m.roles), ...(typeof m.role === 'string' ? [m.role] : [])];
  if (roles.some((r) => r === 'admin' || r === 'director' || r === 'pdo')) return true;
  return texts(m.permissions).includes('execution.manage');
}

function hasExecutionSites(m: Membership): boolean {
  return any(cleanedPurposeSites(m, 'execution', 'execution.view')) || any(cleanedPurposeSites(m, 'execution', 'execution.manage'));
}

/** The set the worker layout works with: derived keys plus plant orders for a non-planner with execution sites. */
export function workerCapabilities(m: Membership | undefined): Set<string> {
  const caps = capabilitySet(m);
  if (m && !isPlanner(m) && hasExecutionSites(m)) caps.add('site_orders');
  return caps;
}

/** The set the main layout works with (route access and menus). */
export function layoutCapabilities(m: Membership | undefined): Set<string> {
  const caps = workerCapabilities(m);
  if (!m) return caps;
  if (flag(m, 'can_view_personnel')) caps.add('personnel');
  if (any(siteList(m, 'shift_view_site_ids'))) caps.add('shifts');
  return caps;
}

export type EquipmentVisibility = 'full' | 'maintenance' | 'floor' | 'hidden';

export function equipmentVisibility(m: Membership | undefined, caps: Set<string>): EquipmentVisibility {
  if (!m) return 'hidden';
  if (flag(m, 'can_manage_factory_catalog') || any(cleanedPurposeSites(m, 'structure'))) return 'full';
  if (any(cleanedPurposeSites(m, 'maintenance'))) return 'maintenance';
  return caps.has('floor') ? 'floor' : 'hidden';
}

/** Whether "/equipment" or "/tooling" may be shown; the maintenance view covers equipment only. */
export function equipmentPathVisible(path: string, visibility: EquipmentVisibility): boolean {
  if (visibility === 'hidden') return false;
  return path !== '/tooling' || visibility !== 'maintenance';
}

export function isStructureViewer(m: Membership | undefined): boolean {
  return !!m && any(cleanedPurposeSites(m, 'structure'));
}

/** May set up structure or people of a site without the organisation settings. */
export function isSettingsGuideUser(m: Membership | undefined, caps: Set<string>): boolean {
  if (!m || caps.has('settings')) return false;
  return (
    (isStructureViewer(m) && !flag(m, 'can_manage_factory_catalog')) ||
    flag(m, 'can_configure_factory_structure') ||
    flag(m, 'can_manage_site_people')
  );
}

/** Structure rights of a settings-guide user. */
export function hasStructureRights(m: Membership | undefined): boolean {
  return isStructureViewer(m) || (!!m && flag(m, 'can_configure_factory_structure'));
}

/** The settings pages a settings-guide user may open. */
export function settingsGuideAllows(m: Membership | undefined, path: string): boolean {
  if (!m) return false;
  if (path === '/settings') return true;
  if (['/settings/sites', '/settings/centers', '/settings/equipment', '/settings/tools', '/equipment', '/tooling'].includes(path)) {
    return hasStructureRights(m);
  }
  if (path === '/settings/people') return flag(m, 'can_manage_site_people');
  if (path === '/settings/departments') return flag(m, 'can_manage_departments');
  return false;
}

/** The guided set-up step that a settings page opens for a settings-guide user. */
export const GUIDED_SETTINGS_STEPS: Record<string, number> = {
  '/settings/sites': 2,
  '/settings/centers': 3,
  '/settings/equipment': 5,
  '/settings/tools': 6,
};

function overviewOff(m: Membership): boolean {
  return m.can_overview === false && any(siteList(m, 'dashboard_site_ids'));
}

/** Where a membership lands after sign-in. */
export function landingPath(m: Membership | undefined): string {
  if (!m) return '/skills';
  if (overviewOff(m)) return '/';
  if (typeof m.home_path === 'string' && m.home_path.startsWith('/')) return m.home_path;
  return '/skills';
}

/** The page behind "Вернуться в платформу" of the worker layout, or null. */
export function workerReturnPath(m: Membership | undefined): string | null {
  if (!m) return null;
  if (overviewOff(m)) return '/';
  const caps = capabilitySet(m);
  const order: [string, string][] = [['overview', '/'], ['planning', '/planning'], ['pdo', '/pdo'], ['floor', '/floor'], ['settings', '/settings/people']];
  return order.find(([key]) => caps.has(key))?.[1] ?? null;
}

const REQUIRED: [string[], string[][]][] = [
  [['/current-orders'], [['floor', 'planning', 'pdo', 'site_orders']]],
  [['/settings/site-policy'], [['site_module_policy']]],
  [['/settings'], [['settings']]],
  [['/engineering', '/technology', '/pdo'], [['engineering'], ['technology'], ['pdo']]],
  [['/site-insights'], [['overview']]],
  [['/site-module-policy'], [['site_module_policy']]],
  [['/site-orders', '/planning', '/requests', '/floor'], [['site_orders'], ['planning'], ['requests'], ['floor']]],
  [['/orders'], [['my_work', 'floor', 'planning']]],
  [['/wip-andon', '/site-materials', '/materials', '/warehouse'], [['andon'], ['site_materials'], ['materials'], ['warehouse']]],
  [['/site-stock/read', '/site-stock'], [['site_stock_read'], ['site_stock']]],
  [['/equipment', '/tooling'], [['settings', 'floor']]],
  [['/costing'], [['materials']]],
  [['/products', '/tech-cards', '/standards', '/drawings'], [['products'], ['technology_cards'], ['standards'], ['documents']]],
  [['/personnel', '/org-chart'], [['personnel']]],
  [
    ['/skills', '/shifts', '/attendance', '/tasks', '/chat', '/improvements', '/lean', '/pipeline', '/ai', '/group'],
    [['skills'], ['shifts'], ['attendance'], ['tasks'], ['chat'], ['improvements'], ['lean'], ['pipeline'], ['ai'], ['group']],
  ],
  [['/mobile'], [['my_work']]],
  [['/onboarding'], [['onboarding']]],
];

/** The entry of the access table that governs a path: its own path and the keys of which one is needed. */
export function requiredCapabilities(pathname: string): { path: string; anyOf: string[] } | null {
  if (pathname === '/') return { path: '/', anyOf: ['overview'] };
  for (const [paths, keys] of REQUIRED) {
    for (let i = 0; i < paths.length; i += 1) {
      const path = paths[i]!;
      if (pathname === path || pathname.startsWith(`${path}/`)) return { path, anyOf: keys[keys.length === 1 ? 0 : i]! };
    }
  }
  return null;
}

export interface AccessContext {
  /** Whether the service confirmed access to assigned checks on "/mobile". */
  assignedChecks?: boolean;
}

/** Whether the main layout lets the membership stay on a path (else it goes to its landing page). */
export function routeAllowed(m: Membership | undefined, pathname: string, ctx: AccessContext = {}): boolean {
  const entry = requiredCapabilities(pathname);
  if (!entry) return true;
  const caps = layoutCapabilities(m);
  if (entry.anyOf.some((key) => caps.has(key))) return true;
  if (isSettingsGuideUser(m, caps) && (settingsGuideAllows(m, pathname) || pathname === '/onboarding')) return true;
  if ((pathname === '/equipment' || pathname === '/tooling') && equipmentPathVisible(pathname, equipmentVisibility(m, caps))) return true;
  if (pathname === '/planning' && any(purposeOfPlanningView(m))) return true;
  if (pathname === '/mobile' && ctx.assignedChecks === true) return true;
  return false;
}

function purposeOfPlanningView(m: Membership | undefined): number[] {
  return m ? cleanedPurposeSites(m, 'planning') : [];
}

/** The sites of the planning purpose that the membership may view (cleaned). */
export function planningViewSites(m: Membership | undefined): number[] {
  return purposeOfPlanningView(m);
}

/** Sites where the membership works (execution, quality or planning permissions, cleaned). */
export function workSites(m: Membership | undefined): number[] {
  if (!m) return [];
  return cleanSiteIds([
    ...cleanedPurposeSites(m, 'execution', 'execution.perform'),
    ...cleanedPurposeSites(m, 'execution', 'execution.manage'),
    ...cleanedPurposeSites(m, 'quality', 'quality.inspect'),
    ...cleanedPurposeSites(m, 'planning', 'planning.manage'),
  ]);
}
