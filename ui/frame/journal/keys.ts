// Command keys: random UUIDs from the browser's cryptographic generator, in lower case.

const KEY = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

export function newCommandKey(): string {
  return crypto.randomUUID().toLowerCase();
}

/** 8-4-4-4-12 lower-case hexadecimal digits. */
export function isCommandKey(value: unknown): value is string {
  return typeof value === 'string' && KEY.test(value);
}

/** A command key of the version-4 form (third group "4…", fourth group "8…" to "b…"). */
export function isV4CommandKey(value: unknown): value is string {
  return typeof value === 'string' && V4.test(value);
}

/** A positive safe integer: the only acceptable scope member (actor, organisation, site, object). */
export function isScopeId(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
}
