// The personal-plan interval filter: a window of the day in the organisation's time zone.

import type { Operation } from './api';
import { localDate, localInstant } from './zone';

export const WINDOWS = [60, 120, 240, 480] as const;

export interface IntervalFilter {
  date: string;
  startMin: number;
  minutes: number;
}

/** Distinct local dates of the operations' planned starts, in order. */
export function offeredDays(items: Operation[], zone: string): string[] {
  return [...new Set(items.filter((i) => i.assigned_for_at).map((i) => localDate(Date.parse(i.assigned_for_at!), zone)))].sort();
}

/** Operations whose planned start lies in the window; those without a planned time always stay. */
export function applyFilter(items: Operation[], filter: IntervalFilter | null, zone: string): Operation[] {
  if (!filter) return items;
  const from = localInstant(filter.date, filter.startMin, zone);
  const to = from + filter.minutes * 60_000;
  return items.filter((i) => {
    if (!i.assigned_for_at) return true;
    const t = Date.parse(i.assigned_for_at);
    return t >= from && t < to;
  });
}
