import { HttpError, badRequest } from './errors.ts';
import type { Ctx } from './server.ts';

export const DEFAULT_PAGE_SIZE = 50;
export const MAX_PAGE_SIZE = 200;

export interface Page<T> {
  count: number;
  next: string | null;
  previous: string | null;
  results: T[];
}

function positive(text: string | null, name: string, fallback: number, max?: number): number {
  if (text === null) return fallback;
  if (!/^[1-9][0-9]{0,8}$/.test(text)) throw badRequest(`Параметр ${name}: ожидается положительное целое число.`);
  const n = Number(text);
  return max ? Math.min(n, max) : n;
}

/**
 * Pages a query: `count` runs the count, `rows` fetches one page by limit and offset.
 * `next`/`previous` are the addresses of the neighbouring pages, or null.
 */
export function paged<T>(
  ctx: Ctx,
  count: () => number,
  rows: (limit: number, offset: number) => T[],
  /** A list whose rows are small may allow larger pages than the common limit. */
  options: { maxPageSize?: number } = {},
): Page<T> {
  const page = positive(ctx.url.searchParams.get('page'), 'page', 1);
  const size = positive(ctx.url.searchParams.get('page_size'), 'page_size', DEFAULT_PAGE_SIZE, options.maxPageSize ?? MAX_PAGE_SIZE);
  const total = count();
  const pages = Math.max(1, Math.ceil(total / size));
  if (page > pages) throw new HttpError(404, { detail: 'Неверная страница.' });
  const link = (n: number) => {
    const q = new URLSearchParams(ctx.url.searchParams);
    if (n === 1) q.delete('page');
    else q.set('page', String(n));
    const qs = q.toString();
    return `${ctx.app.publicOrigin}${ctx.url.pathname}${qs ? `?${qs}` : ''}`;
  };
  return {
    count: total,
    next: page < pages ? link(page + 1) : null,
    previous: page > 1 ? link(page - 1) : null,
    results: rows(size, (page - 1) * size),
  };
}
