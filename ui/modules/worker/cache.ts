// The last list read, kept on the device per user and organisation, usable for eight hours.

import type { Operation } from './api';

export const CACHE_MINUTES = 480;

export interface CachedList {
  saved_at: string;
  items: Operation[];
  profile_present: boolean;
}

export const cacheKey = (user: number, organization: number) => `qor-worker-mobile:${user}:${organization}`;

export function writeCachedList(user: number, organization: number, items: Operation[], profilePresent: boolean, now = Date.now(), storage: Storage = localStorage): void {
  try {
    storage.setItem(cacheKey(user, organization), JSON.stringify({ saved_at: new Date(now).toISOString(), items, profile_present: profilePresent }));
  } catch {
    // Without a cache the list simply needs the connection next time.
  }
}

/** The cached list if it is readable and at most eight hours old. */
export function readCachedList(user: number, organization: number, now = Date.now(), storage: Storage = localStorage): CachedList | null {
  try {
    const value = JSON.parse(storage.getItem(cacheKey(user, organization)) ?? 'null') as Partial<CachedList> | null;
    if (!value || typeof value.saved_at !== 'string' || !Array.isArray(value.items) || typeof value.profile_present !== 'boolean') return null;
    const saved = Date.parse(value.saved_at);
    if (Number.isNaN(saved) || saved > now + 60_000 || now - saved > CACHE_MINUTES * 60_000) return null;
    return value as CachedList;
  } catch {
    return null;
  }
}
