// The maintenance plants of the current membership, read from its site purposes.
import type { Membership } from '../../frame/session/profile';

const isSite = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

/** A list of site ids, or empty when it holds anything that is not a positive safe integer. */
function siteList(value: unknown): number[] {
  return Array.isArray(value) && value.every(isSite) ? [...new Set(value)] : [];
}

function purpose(m: Membership | undefined, name: string): { view: number[]; permissions: Record<string, unknown> } {
  const all = m?.site_purposes;
  const p = all !== null && typeof all === 'object' ? (all as Record<string, unknown>)[name] : undefined;
  if (p === null || typeof p !== 'object') return { view: [], permissions: {} };
  const rec = p as Record<string, unknown>;
  return { view: siteList(rec.view_site_ids), permissions: rec.permissions !== null && typeof rec.permissions === 'object' ? (rec.permissions as Record<string, unknown>) : {} };
}

/** Whether the membership reads maintenance of the plant, and whether it may write there. */
export function maintenancePlant(m: Membership | undefined, site: number): { read: boolean; write: boolean } {
  const maintenance = purpose(m, 'maintenance');
  const structure = purpose(m, 'structure');
  const read = maintenance.view.includes(site);
  const write = read && (siteList(maintenance.permissions['maintenance.manage']).includes(site) || siteList(structure.permissions['structure.manage']).includes(site));
  return { read, write };
}
