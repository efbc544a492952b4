// The one place where this module meets the command journal's mechanics (digests, compare-and-write,
// locks, exact comparison). Until the frame's journal is available these are small local stand-ins with
// the same names and behaviour; the module's records and checks are described in commands.ts.

export const DIGEST = /^[0-9a-f]{64}$/;

function canonical(value: unknown): string {
  if (value === undefined || typeof value === 'function' || typeof value === 'symbol' || typeof value === 'bigint') throw new Error('command_json');
  if (value === null || typeof value !== 'object') {
    if (typeof value === 'number' && !Number.isFinite(value)) throw new Error('command_json');
    return JSON.stringify(value);
  }
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  const record = value as Record<string, unknown>;
  const names = Object.keys(record).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return `{${names.map((n) => `${JSON.stringify(n)}:${canonical(record[n])}`).join(',')}}`;
}

export function canonicalJson(value: unknown): string {
  return canonical(value).replace(/[\u007f-\uffff]/g, (ch) => `\\u${ch.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

export async function bodyDigest(body: unknown): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(canonicalJson(body))));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function newCommandKey(): string {
  return crypto.randomUUID().toLowerCase();
}

export function readText(store: Storage, key: string): string | null {
  return store.getItem(key);
}

/** Writes `next` only while the stored text is still `expected`, then reads it back. */
export function compareAndWrite(store: Storage, key: string, expected: string | null, next: string): boolean {
  try {
    if (store.getItem(key) !== expected) return false;
    store.setItem(key, next);
    return store.getItem(key) === next;
  } catch {
    return false;
  }
}

/** Removes the entry only while it is still `expected`, then checks that it is gone. */
export function compareAndDelete(store: Storage, key: string, expected: string): boolean {
  try {
    if (store.getItem(key) !== expected) return false;
    store.removeItem(key);
    return store.getItem(key) === null;
  } catch {
    return false;
  }
}

export class LockUnavailable extends Error {}

export function locksAvailable(): boolean {
  return typeof navigator !== 'undefined' && !!navigator.locks && typeof navigator.locks.request === 'function';
}

export async function withExclusiveLock<T>(name: string, work: () => Promise<T>, refusal: string): Promise<T> {
  if (!locksAvailable()) throw new LockUnavailable(refusal);
  return navigator.locks.request(name, { mode: 'exclusive' }, work) as Promise<T>;
}

/** Texts compared after trimming the blanks and separators at both ends. */
export function trimText(text: string): string {
  return text.replace(/^[\u0009-\u000d\u001c-\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\u0009-\u000d\u001c-\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g, '');
}

/** A counter value (1 to 12 integer digits, up to 2 decimals) as "integer.two decimals", else null. */
export function counterValue(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const m = /^(\d{1,12})(?:\.(\d{1,2}))?$/.exec(value);
  if (!m) return null;
  return `${m[1]!.replace(/^0+(?=\d)/, '')}.${(m[2] ?? '').padEnd(2, '0')}`;
}

export function sameInstant(a: unknown, b: unknown): boolean {
  if (typeof a !== 'string' || typeof b !== 'string') return false;
  const x = Date.parse(a);
  return !Number.isNaN(x) && x === Date.parse(b);
}
