// The plants whose catalogue a membership keeps, and the plant chosen by the page's "site" key.
import { purposeSites, siteList } from '../../frame/scope/scope';
import { parseSiteValue } from '../../frame/scope/site';
import type { Membership } from '../../frame/session/profile';

export function catalogSites(m: Membership | undefined): number[] {
  return [...new Set([...siteList(m, 'catalog_site_ids'), ...purposeSites(m, 'catalog')])].sort((a, b) => a - b);
}

/**
 * The "site" key of the page: absent (organisation scope), one allowed plant, or invalid (null).
 */
export function chosenSite(params: URLSearchParams, allowed: number[]): number | 'organization' | null {
  const values = params.getAll('site');
  if (values.length === 0) return 'organization';
  const id = parseSiteValue(values);
  return id !== null && allowed.includes(id) ? id : null;
}
