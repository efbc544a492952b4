// Reads a whole collection, page by page. Never returns a partial list.

import { api } from './client';
import { TEXT } from './errors';

export const MAX_PAGES = 200;

export type RequestFn = (path: string) => Promise<unknown>;

export async function apiList<T = unknown>(path: string, request: RequestFn = (p) => api(p)): Promise<T[]> {
  if (!path.startsWith('/api/') || /[?&]page=/.test(path)) throw new Error(TEXT.badListPath);
  const items: T[] = [];
  for (let page = 1; page <= MAX_PAGES; page += 1) {
    const pagePath = page === 1 ? path : `${path}${path.includes('?') ? '&' : '?'}page=${page}`;
    const answer = await request(pagePath);
    if (Array.isArray(answer)) return items.concat(answer as T[]);
    if (answer === null || typeof answer !== 'object' || !Array.isArray((answer as { results?: unknown }).results)) {
      throw new Error(TEXT.unknownListFormat);
    }
    const { results, next } = answer as { results: T[]; next?: unknown };
    items.push(...results);
    if (next === undefined || next === null || next === '') return items;
  }
  throw new Error(TEXT.listTooLarge);
}
