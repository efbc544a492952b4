// The plant of a screen: the "site" query parameter checked against the sites of a purpose.

import type { Membership } from '../session/profile';
import { planningViewSites, purposeSites, siteList } from './scope';

export const SITE_REFUSED = 'Выберите доступный завод. Область данных не подтверждена.';

const SITE_VALUE = /^[1-9]\d*$/;

/** One "site" value as a plant id: a positive decimal without leading zeros that is a safe integer. */
export function parseSiteValue(values: string[]): number | null {
  if (values.length !== 1 || !SITE_VALUE.test(values[0]!)) return null;
  const id = Number(values[0]);
  return Number.isSafeInteger(id) ? id : null;
}

export type SitePurpose = 'catalog' | 'execution' | 'execution-planning' | 'planning' | 'stock';

/** The sites a chooser of a purpose offers, in the membership's order. */
export function chooserSites(m: Membership | undefined, purpose: SitePurpose = 'catalog'): number[] {
  switch (purpose) {
    case 'catalog':
      return siteList(m, 'catalog_site_ids');
    case 'planning':
      return [...new Set([...siteList(m, 'planning_site_ids'), ...planningViewSites(m)])];
    case 'execution':
      return purposeSites(m, 'execution');
    case 'stock':
      return [...new Set([...siteList(m, 'site_stock_site_ids'), ...siteList(m, 'site_exchange_site_ids'), ...purposeSites(m, 'stock')])];
    case 'execution-planning':
      return [...new Set([...purposeSites(m, 'execution'), ...siteList(m, 'planning_site_ids')])];
  }
}

export type SiteChoice = { site: number; sites: number[] } | { refused: string; sites: number[] };

/** The current plant: the one "site" value of the query, or the first site when there is none. */
export function chooseSite(search: string | URLSearchParams, sites: number[]): SiteChoice {
  const values = new URLSearchParams(search).getAll('site');
  if (values.length === 0) return sites.length > 0 ? { site: sites[0]!, sites } : { refused: SITE_REFUSED, sites };
  const id = parseSiteValue(values);
  if (id === null || !sites.includes(id)) return { refused: SITE_REFUSED, sites };
  return { site: id, sites };
}

/** The address of another plant: "site" set, the record-bound parameters dropped. */
export function siteSearch(search: string, site: number): string {
  const query = new URLSearchParams(search);
  for (const key of ['site', 'product', 'card', 'create']) query.delete(key);
  query.set('site', String(site));
  return `?${query.toString()}`;
}
