import { describe, expect, it } from 'vitest';
import type { Membership } from '../session/profile';
import { capabilitySet, landingPath, layoutCapabilities, purposeSites, requiredCapabilities, routeAllowed, workerReturnPath } from './scope';
import { chooseSite, SITE_REFUSED, siteSearch } from './site';

const member = (extra: Partial<Membership>): Membership => ({ organization_id: 1, organization_name: 'Завод', capabilities: [], ...extra });
const purposes = (p: Record<string, { view_site_ids?: unknown; permissions?: Record<string, unknown> }>) => ({ site_purposes: p });
const derived = (m: Membership) => [...capabilitySet(m)].sort();

describe('capabilities of a membership', () => {
  it.each<[string, Partial<Membership>, string[]]>([
    ['perform rights give own work', purposes({ execution: { permissions: { 'execution.perform': [3] } } }), ['my_work']],
    ['a view right alone gives no own work', purposes({ execution: { view_site_ids: [3], permissions: { 'execution.view': [3] } } }), []],
    ['inspection rights', purposes({ quality: { view_site_ids: [1], permissions: { 'quality.inspect': [1] } } }), ['my_work', 'site_materials']],
    ['stock view', purposes({ stock: { view_site_ids: [2] } }), ['site_materials', 'site_stock_read']],
    ['catalogue sites without catalogue management', { catalog_site_ids: [1] }, ['products', 'site_module_policy', 'standards', 'technology_cards']],
    ['catalogue sites with catalogue management', { catalog_site_ids: [1], can_manage_factory_catalog: true }, ['products', 'standards', 'technology_cards']],
    ['organisation catalogue reading', { can_read_catalog_organization: true }, ['technology_cards']],
    ['shifts need the right and sites', { can_manage_shifts: true, shift_site_ids: [] }, []],
    ['shifts', { can_manage_shifts: true, shift_site_ids: [1] }, ['shifts']],
    ['exchange sites give plant stock', { site_exchange_site_ids: [1] }, ['site_stock']],
    ['site planner with the floor', { planning_scope: 'site', planning_site_ids: [1], capabilities: ['floor'] }, ['floor', 'planning', 'site_orders']],
    ['organisation planner gains nothing from planning sites', { planning_scope: 'organization', planning_site_ids: [1] }, []],
    ['documents and dashboards', { document_site_ids: [1], dashboard_site_ids: [2] }, ['documents', 'overview']],
    ['malformed ids are cleaned away', { dashboard_site_ids: [0, -1, 1.5, '2', 2 ** 53] as unknown as number[] }, []],
    ['one good id among bad ones still counts', { dashboard_site_ids: [0, 4] }, ['overview']],
  ])('%s', (_name, extra, expected) => {
    expect(derived(member(extra))).toEqual(expected);
  });

  it('a purpose list with a malformed entry is cleaned for menus but empty for a module check', () => {
    const m = member(purposes({ stock: { view_site_ids: [2, 0, 2] }, execution: { permissions: { 'execution.perform': [1, 'x'] } } }));
    expect(capabilitySet(m).has('site_stock_read')).toBe(true);
    expect(capabilitySet(m).has('my_work')).toBe(true);
    expect(purposeSites(m, 'stock')).toEqual([]);
    expect(purposeSites(m, 'execution', 'execution.perform')).toEqual([]);
    expect(purposeSites(member(purposes({ stock: { view_site_ids: [5, 3, 5] } })), 'stock')).toEqual([5, 3]);
  });

  it('the main layout adds plant orders for a non-planner with execution sites, and personnel and shift views', () => {
    const exec = purposes({ execution: { permissions: { 'execution.view': [1] } } });
    expect(layoutCapabilities(member(exec)).has('site_orders')).toBe(true);
    expect(layoutCapabilities(member({ ...exec, roles: ['pdo'] })).has('site_orders')).toBe(false);
    expect(layoutCapabilities(member({ ...exec, permissions: ['execution.manage'] })).has('site_orders')).toBe(false);
    expect([...layoutCapabilities(member({ can_view_personnel: true, shift_view_site_ids: [1] }))].sort()).toEqual(['personnel', 'shifts']);
  });
});

describe('landing page and return page', () => {
  it.each<[string, Partial<Membership>, string, string | null]>([
    ['overview off with dashboard sites', { can_overview: false, dashboard_site_ids: [4], home_path: '/mobile' }, '/', '/'],
    ['overview off, dashboard ids all malformed', { can_overview: false, dashboard_site_ids: [0, -4], home_path: '/mobile' }, '/mobile', null],
    ['home path', { home_path: '/floor', capabilities: ['floor'] }, '/floor', '/floor'],
    ['nothing', {}, '/skills', null],
    ['return page follows the order overview, planning, pdo, floor, settings', { capabilities: ['settings', 'pdo'] }, '/skills', '/pdo'],
    ['settings alone returns to people', { capabilities: ['settings'] }, '/skills', '/settings/people'],
  ])('%s', (_name, extra, landing, back) => {
    expect(landingPath(member(extra))).toBe(landing);
    expect(workerReturnPath(member(extra))).toBe(back);
  });
});

describe('route access', () => {
  it.each<[string, string | null]>([
    ['/current-orders/tracking', '/current-orders'],
    ['/settings/site-policy', '/settings/site-policy'],
    ['/settings/sites', '/settings'],
    ['/orders/17', '/orders'],
    ['/site-orders', '/site-orders'],
    ['/site-stock/read', '/site-stock/read'],
    ['/site-stock', '/site-stock'],
    ['/', '/'],
    ['/settingsx', null],
    ['/company-setup', null],
  ])('%s is governed by %s', (path, entry) => {
    expect(requiredCapabilities(path)?.path ?? null).toBe(entry);
  });

  it.each<[string, Partial<Membership>, string, boolean]>([
    ['catalogue sites open the site policy', { catalog_site_ids: [1] }, '/settings/site-policy', true],
    ['but not the other settings', { catalog_site_ids: [1] }, '/settings/plant', false],
    ['planning view sites open the plan', purposes({ planning: { view_site_ids: [1] } }), '/planning', true],
    ['an order path with own work only', purposes({ execution: { permissions: { 'execution.perform': [1] } } }), '/orders/5', true],
    ['an order path without', {}, '/orders/5', false],
    ['structure viewer may open site settings', purposes({ structure: { view_site_ids: [1] } }), '/settings/sites', true],
    ['structure viewer may open onboarding', purposes({ structure: { view_site_ids: [1] } }), '/onboarding', true],
    ['site people manager may open people settings', { can_manage_site_people: true }, '/settings/people', true],
    ['site people manager may not open site settings', { can_manage_site_people: true }, '/settings/sites', false],
    ['maintenance view opens equipment', purposes({ maintenance: { view_site_ids: [1] } }), '/equipment', true],
    ['maintenance view does not open tooling', purposes({ maintenance: { view_site_ids: [1] } }), '/tooling', false],
    ['unknown paths need nothing', {}, '/nowhere', true],
  ])('%s', (_name, extra, path, allowed) => {
    expect(routeAllowed(member(extra), path)).toBe(allowed);
  });
});

describe('site chooser', () => {
  it.each<[string, string, number | string]>([
    ['no parameter takes the first site', '', 3],
    ['a listed site', '?site=7', 7],
    ['zero', '?site=0', SITE_REFUSED],
    ['leading zero', '?site=01', SITE_REFUSED],
    ['not a number', '?site=abc', SITE_REFUSED],
    ['two values', '?site=3&site=7', SITE_REFUSED],
    ['a site outside the list', '?site=9', SITE_REFUSED],
    ['beyond safe integers', '?site=9007199254740993', SITE_REFUSED],
  ])('%s', (_name, search, expected) => {
    const choice = chooseSite(search, [3, 7]);
    expect('site' in choice ? choice.site : choice.refused).toBe(expected);
  });

  it('another plant drops the record-bound parameters', () => {
    expect(siteSearch('?site=3&product=4&card=5&create=1&tab=x', 7)).toBe('?tab=x&site=7');
  });
});
