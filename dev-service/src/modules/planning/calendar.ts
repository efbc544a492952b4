// Working time of a plant or workshop: daily shift windows on working weekdays in the calendar's
// own time zone, with per-day exceptions.

export interface WorkCalendar {
  timezone: string;
  /** ISO weekdays that work, as digits 1 (Monday) to 7. */
  weekdays: string;
  /** Shift window in minutes after local midnight. */
  startMin: number;
  endMin: number;
  /** Local day "YYYY-MM-DD" → working or not, overriding the weekday rule. */
  exceptions: Map<string, boolean>;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(timezone: string): Intl.DateTimeFormat {
  let f = formatters.get(timezone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: timezone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
      hour: '2-digit', minute: '2-digit', second: '2-digit',
    });
    formatters.set(timezone, f);
  }
  return f;
}

/** The wall-clock fields of an instant in a time zone. */
export function localParts(ms: number, timezone: string): { y: number; m: number; d: number; minutes: number } {
  const parts: Record<string, number> = {};
  for (const p of formatter(timezone).formatToParts(new Date(ms))) {
    if (p.type !== 'literal') parts[p.type] = Number(p.value);
  }
  return { y: parts.year, m: parts.month, d: parts.day, minutes: parts.hour * 60 + parts.minute };
}

function offsetMs(ms: number, timezone: string): number {
  const p = localParts(ms, timezone);
  const asUtc = Date.UTC(p.y, p.m - 1, p.d, 0, p.minutes);
  return asUtc - Math.floor(ms / 60_000) * 60_000;
}

/** The instant of a local wall-clock time (a skipped time resolves forward by the jump). */
export function localToUtc(y: number, m: number, d: number, minutes: number, timezone: string): number {
  const guess = Date.UTC(y, m - 1, d, 0, minutes);
  const first = guess - offsetMs(guess, timezone);
  return guess - offsetMs(first, timezone);
}

export function dayText(y: number, m: number, d: number): string {
  return `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}

/** Working windows [start, end) in order, from the local day containing `fromMs`, for up to `maxDays` days. */
export function* windows(cal: WorkCalendar, fromMs: number, maxDays = 3660): Generator<[number, number]> {
  const first = localParts(fromMs, cal.timezone);
  let day = Date.UTC(first.y, first.m - 1, first.d);
  for (let i = 0; i < maxDays; i++, day += 86_400_000) {
    const date = new Date(day);
    const y = date.getUTCFullYear();
    const m = date.getUTCMonth() + 1;
    const d = date.getUTCDate();
    const weekday = String(((date.getUTCDay() + 6) % 7) + 1);
    const working = cal.exceptions.get(dayText(y, m, d)) ?? cal.weekdays.includes(weekday);
    if (!working) continue;
    const start = localToUtc(y, m, d, cal.startMin, cal.timezone);
    const end = localToUtc(y, m, d, cal.endMin, cal.timezone);
    if (end > fromMs) yield [start, end];
  }
}

/** Segments [start, end) that give `durationMs` of working time starting no earlier than `fromMs`. */
export function placeWork(cal: WorkCalendar, fromMs: number, durationMs: number): [number, number][] | null {
  const segments: [number, number][] = [];
  let left = durationMs;
  for (const [ws, we] of windows(cal, fromMs)) {
    const s = Math.max(ws, fromMs);
    if (s >= we) continue;
    if (left === 0) return [[s, s]];
    const take = Math.min(left, we - s);
    segments.push([s, s + take]);
    left -= take;
    if (left === 0) return segments;
  }
  return null;
}
