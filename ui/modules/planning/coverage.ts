// Materials coverage of a plan in exact fixed-point thousandths. A quantity that is not a decimal
// with at most three places fails the whole table: a partial table would show false zeros.

export const COVERAGE_TEXT = {
  badQuantity: 'Некорректное количество в данных обеспеченности.',
  noRow: 'Нет данных об остатке',
  enough: 'Хватает остатка',
} as const;

const QTY = /^-?\d+(\.\d{1,3})?$/;

export class CoverageError extends Error {
  constructor() {
    super(COVERAGE_TEXT.badQuantity);
  }
}

/** Thousandths of a quantity text. */
export function milli(text: unknown): bigint {
  if (typeof text !== 'string' || !QTY.test(text)) throw new CoverageError();
  const negative = text.startsWith('-');
  const [whole, frac = ''] = (negative ? text.slice(1) : text).split('.');
  const value = BigInt(whole) * 1000n + BigInt(frac.padEnd(3, '0'));
  return negative ? -value : value;
}

const plus = (v: bigint) => (v < 0n ? 0n : v);
const min = (a: bigint, b: bigint) => (a < b ? a : b);

export function formatMilli(v: bigint): string {
  const negative = v < 0n;
  const abs = negative ? -v : v;
  const frac = (abs % 1000n).toString().padStart(3, '0').replace(/0+$/, '');
  return `${negative ? '-' : ''}${abs / 1000n}${frac ? `.${frac}` : ''}`;
}

export interface CoverageOrder {
  id: number;
  status: string;
  qty: string;
  /** Earliest calculated operation start of the order (ISO), when calculated. */
  firstStart: string | null;
  material_requirements: { material: number; material_code: string; material_name: string; unit: string; net_qty: string }[];
}

export interface AvailabilityRow {
  product: number;
  unit: string;
  item_ids: number[];
  physical_qty: string;
  available_qty: string;
  usable_physical_qty: string;
  reserved_qty: string;
  ordered_unconfirmed_qty?: string;
}

export interface Reservation {
  order: number;
  item: number;
  qty: string;
}

export interface CoverageLine {
  material: number;
  code: string;
  name: string;
  unit: string;
  need: string;
  physical: string | null;
  available: string | null;
  ownReserve: string | null;
  /** "<n> <unit> · проверить поставку к запуску", "Хватает остатка" or "Нет данных об остатке". */
  shortage: string;
  neededBy: string | null;
  orders: { order: number; qty: string; at: string | null }[];
  openDeliveries: string | null;
}

export function coverage(orders: CoverageOrder[], availability: AvailabilityRow[], reservations: Reservation[]): CoverageLine[] {
  const live = orders.filter((o) => o.status !== 'done' && o.status !== 'cancelled');
  const lines = new Map<string, CoverageLine & { needMilli: bigint }>();
  for (const o of live) {
    for (const r of o.material_requirements) {
      const key = `${r.material}\u0000${r.unit}`;
      const line = lines.get(key) ?? {
        material: r.material, code: r.material_code, name: r.material_name, unit: r.unit, need: '0', needMilli: 0n,
        physical: null, available: null, ownReserve: null, shortage: COVERAGE_TEXT.noRow, neededBy: null, orders: [], openDeliveries: null,
      };
      line.needMilli += plus(milli(r.net_qty));
      line.orders.push({ order: o.id, qty: o.qty, at: o.firstStart });
      if (o.firstStart && (!line.neededBy || o.firstStart < line.neededBy)) line.neededBy = o.firstStart;
      lines.set(key, line);
    }
  }
  const ids = new Set(live.map((o) => o.id));
  return [...lines.values()].map(({ needMilli, ...line }) => {
    const row = availability.find((a) => a.product === line.material && a.unit === line.unit);
    const out: CoverageLine = { ...line, need: formatMilli(needMilli) };
    if (!row) return out;
    const items = new Set(row.item_ids);
    const own = reservations
      .filter((r) => ids.has(r.order) && items.has(r.item))
      .reduce((sum, r) => sum + plus(milli(r.qty)), 0n);
    const capacity = min(plus(milli(row.available_qty)) + own, milli(row.usable_physical_qty) - plus(milli(row.reserved_qty) - own));
    const shortage = plus(needMilli - capacity);
    return {
      ...out,
      physical: formatMilli(milli(row.physical_qty)),
      available: formatMilli(milli(row.available_qty)),
      ownReserve: formatMilli(own),
      shortage: shortage > 0n ? `${formatMilli(shortage)} ${line.unit} · проверить поставку к запуску` : COVERAGE_TEXT.enough,
      openDeliveries: row.ordered_unconfirmed_qty === undefined ? null : formatMilli(milli(row.ordered_unconfirmed_qty)),
    };
  });
}
