// The page's view of a calculation: query keys, operations placed at their plants, and the filters over them.
import type { Operation } from './api';

export type View = 'orders' | 'equipment' | 'people';
export type Execution = 'all' | 'in_progress';

export const VIEW_LABELS: Record<View, string> = { orders: 'Общий план', equipment: 'Оборудование', people: 'Сотрудники' };
export const PLANTS_PER_PAGE = 8;

export const VIEW_TEXT = {
  empty: 'В выбранном представлении нет совпадений',
  showAll: 'Показать весь расчёт',
  unplaced: (n: number) => `${n} операций не сопоставлены с заводом по загруженным данным.`,
  plantCount: (n: number) => `${n} операций в загруженном расчёте`,
} as const;

export interface PageQuery {
  view: View;
  operation: string | null;
  day: string | null;
  product: number | null;
  card: number | null;
}

const positive = (text: string | null) => (text !== null && /^[1-9]\d*$/.test(text) && Number.isSafeInteger(Number(text)) ? Number(text) : null);

/** A calendar date `YYYY-MM-DD` that exists. */
export function validDay(text: string | null): string | null {
  if (text === null || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return null;
  const d = new Date(`${text}T00:00:00Z`);
  return !Number.isNaN(d.getTime()) && d.toISOString().slice(0, 10) === text ? text : null;
}

/** The page's own query keys; unknown or malformed values fall back to none (the orders view). */
export function readPageQuery(query: URLSearchParams): PageQuery {
  const view = query.get('view');
  const operation = query.get('operation');
  return {
    view: view === 'equipment' || view === 'people' ? view : 'orders',
    operation: operation && operation.trim() ? operation : null,
    day: validDay(query.get('day')),
    product: positive(query.get('product')),
    card: positive(query.get('card')),
  };
}

export interface WorkCentre {
  id: number;
  site: number;
  site_name?: string;
  workshop_name: string;
  name: string;
  kind?: string;
}

export interface PlacedOperation extends Operation {
  site_id?: number;
  site_name?: string;
  workshop_name?: string;
  work_center_name?: string;
}

/** Operations with the plant, workshop and centre of their work centre; unknown centres leave the plant unknown. */
export function placeOperations(ops: Operation[], centres: WorkCentre[], plantNames: Map<number, string>): PlacedOperation[] {
  const byId = new Map(centres.map((c) => [c.id, c]));
  return ops.map((op) => {
    const c = byId.get(op.work_center);
    if (!c) return op;
    return {
      ...op,
      site_id: c.site,
      site_name: c.site_name ?? plantNames.get(c.site) ?? '',
      workshop_name: c.workshop_name,
      work_center_name: c.kind === 'workshop' ? `${c.workshop_name} — цех целиком` : c.name,
    };
  });
}

export interface Filters {
  /** A plant, or null for all plants. */
  site: number | null;
  execution: Execution;
}

/**
 * Operations kept by the filters: the plant filter keeps the plant's operations and those whose plant is
 * unknown; "in progress" keeps operations whose step is in work. Unknown-plant operations are counted.
 */
export function filterOperations(ops: PlacedOperation[], filters: Filters, stepStatus: (op: PlacedOperation) => string) {
  const shown = ops.filter((op) =>
    (filters.site === null || op.site_id === undefined || op.site_id === filters.site) &&
    (filters.execution === 'all' || stepStatus(op) === 'in_progress'));
  return { shown, unplaced: ops.filter((op) => op.site_id === undefined).length };
}

/** Operations per plant in the loaded calculation (segments counted once). */
export function operationsPerPlant(ops: PlacedOperation[]): Map<number, number> {
  const out = new Map<number, number>();
  for (const op of ops) if (op.site_id !== undefined && op.segment_index === 0) out.set(op.site_id, (out.get(op.site_id) ?? 0) + 1);
  return out;
}

/** One page of plants matching the search by name. */
export function plantPage<T extends { name: string }>(plants: T[], search: string, page: number) {
  const needle = search.trim().toLowerCase();
  const found = plants.filter((p) => !needle || p.name.toLowerCase().includes(needle));
  const pages = Math.max(1, Math.ceil(found.length / PLANTS_PER_PAGE));
  const at = Math.min(Math.max(0, page), pages - 1);
  return { rows: found.slice(at * PLANTS_PER_PAGE, (at + 1) * PLANTS_PER_PAGE), page: at, pages };
}
