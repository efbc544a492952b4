// The plants a membership may open on the plant page, from the frame's scope model.
import { purposeSites } from '../../frame/scope/scope';
import { parseSiteValue } from '../../frame/scope/site';
import type { Membership } from '../../frame/session/profile';

export interface MaterialsPlant {
  id: number;
  /** The stock purpose views the plant (else quality only). */
  stock: boolean;
  /** `warehouse.manage` is granted for the plant. */
  manage: boolean;
}

/** Plants whose stock or quality purposes the membership views, in ascending order. */
export function materialsPlants(m: Membership | undefined): MaterialsPlant[] {
  const stock = purposeSites(m, 'stock');
  const manage = new Set(purposeSites(m, 'stock', 'warehouse.manage'));
  const ids = [...new Set([...stock, ...purposeSites(m, 'quality')])].sort((a, b) => a - b);
  return ids.map((id) => ({ id, stock: stock.includes(id), manage: manage.has(id) }));
}

/** The plant chosen by the "site" query key: exactly one positive integer among the offered plants. */
export function chosenPlant(params: URLSearchParams, plants: MaterialsPlant[]): MaterialsPlant | null {
  const id = parseSiteValue(params.getAll('site'));
  return id === null ? null : (plants.find((p) => p.id === id) ?? null);
}
