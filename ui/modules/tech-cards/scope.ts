// The plants whose catalogue a membership keeps, and the plant chosen by the page's "site" key.
import type { Membership } from '../../frame/session/profile';

const isSite = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

/** A list of site ids, or empty when it holds anything that is not a positive safe integer. */
function siteList(value: unknown): number[] {
  return Array.isArray(value) && value.every(isSite) ? [...new Set(value)] : [];
}

export function catalogSites(m: Membership | undefined): number[] {
  const purposes = m?.site_purposes;
  const catalog = purposes !== null && typeof purposes === 'object' ? (purposes as Record<string, unknown>).catalog : undefined;
  const view = catalog !== null && typeof catalog === 'object' ? siteList((catalog as Record<string, unknown>).view_site_ids) : [];
  return [...new Set([...siteList(m?.catalog_site_ids), ...view])].sort((a, b) => a - b);
}

/**
 * The "site" key of the page: absent (organisation scope), one allowed plant, or invalid (null).
 */
export function chosenSite(params: URLSearchParams, allowed: number[]): number | 'organization' | null {
  const values = params.getAll('site');
  if (values.length === 0) return 'organization';
  if (values.length !== 1 || !/^[1-9]\d*$/.test(values[0]!)) return null;
  const id = Number(values[0]);
  return Number.isSafeInteger(id) && allowed.includes(id) ? id : null;
}
