// The plants a membership may open on the plant page, read from the profile's site purposes.
import type { Membership } from '../../frame/session/profile';

export interface MaterialsPlant {
  id: number;
  /** The stock purpose views the plant (else quality only). */
  stock: boolean;
  /** `warehouse.manage` is granted for the plant. */
  manage: boolean;
}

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
  const permissions = rec.permissions !== null && typeof rec.permissions === 'object' ? (rec.permissions as Record<string, unknown>) : {};
  return { view: siteList(rec.view_site_ids), permissions };
}

export function materialsPlants(m: Membership | undefined): MaterialsPlant[] {
  const stock = purpose(m, 'stock');
  const quality = purpose(m, 'quality');
  const manage = new Set(siteList(stock.permissions['warehouse.manage']));
  const ids = [...new Set([...stock.view, ...quality.view])].sort((a, b) => a - b);
  return ids.map((id) => ({ id, stock: stock.view.includes(id), manage: manage.has(id) }));
}

/** The plant chosen by the "site" query key: exactly one positive integer among the offered plants. */
export function chosenPlant(params: URLSearchParams, plants: MaterialsPlant[]): MaterialsPlant | null {
  const values = params.getAll('site');
  if (values.length !== 1 || !/^[1-9]\d*$/.test(values[0]!)) return null;
  const id = Number(values[0]);
  if (!Number.isSafeInteger(id)) return null;
  return plants.find((p) => p.id === id) ?? null;
}
