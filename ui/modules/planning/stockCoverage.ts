// Stock data for the plan's materials: availability rows are kept per stock item, while orders name the
// catalogue product they need. Each row is put under the product its stock items stand for (rows of the
// same product and unit are added up), so that the coverage table can find it by product.
import { api } from '../../frame/api/client';
import { apiList } from '../../frame/api/list';
import { scoped, type Scope } from './api';
import { formatMilli, milli, type AvailabilityRow, type Reservation } from './coverage';

export const STOCK_TEXT = {
  unavailable: 'Складские данные для материалов плана недоступны.',
} as const;

export interface StockRow {
  unit: string;
  item_ids: number[];
  physical_qty: string;
  available_qty: string;
  usable_physical_qty: string;
  reserved_qty: string;
  ordered_unconfirmed_qty?: string;
}

export interface StockItem {
  id: number;
  product?: number | null;
}

const SUMMED = ['physical_qty', 'available_qty', 'usable_physical_qty', 'reserved_qty', 'ordered_unconfirmed_qty'] as const;

/** Availability by catalogue product; rows whose stock items name no single product are left out. */
export function byProduct(rows: StockRow[], items: StockItem[]): AvailabilityRow[] {
  const productOf = new Map(items.map((i) => [i.id, typeof i.product === 'number' ? i.product : null]));
  const out = new Map<string, AvailabilityRow>();
  for (const r of rows) {
    const products = new Set(r.item_ids.map((id) => productOf.get(id) ?? null));
    const [product] = products;
    if (products.size !== 1 || product === null || product === undefined) continue;
    const key = `${product}\u0000${r.unit}`;
    const have = out.get(key);
    if (!have) {
      out.set(key, { ...r, product, item_ids: [...r.item_ids] });
      continue;
    }
    have.item_ids.push(...r.item_ids);
    for (const f of SUMMED) {
      if (have[f] === undefined || r[f] === undefined) { delete have[f]; continue; }
      have[f] = formatMilli(milli(have[f]) + milli(r[f]));
    }
  }
  return [...out.values()];
}

export interface PlanStock {
  availability: AvailabilityRow[];
  reservations: Reservation[];
}

export async function readPlanStock(scope: Scope): Promise<PlanStock> {
  const [availability, items, reservations] = await Promise.all([
    api<{ rows?: unknown }>(scoped('/api/stock-balances/availability/', scope)),
    apiList<StockItem>(scoped('/api/stock-items/', scope)),
    apiList<Reservation>(scoped('/api/stock-reservations/', scope)),
  ]);
  if (!availability || !Array.isArray(availability.rows)) throw new Error(STOCK_TEXT.unavailable);
  return { availability: byProduct(availability.rows as StockRow[], items), reservations };
}
