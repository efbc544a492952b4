// The canonical JSON text of a command body and its SHA-256 digest. The service computes the
// same text, so both sides name a body by the same 64 hexadecimal digits.

export const COMMAND_JSON_ERROR = 'command_json';

function canonical(value: unknown): string {
  if (value === undefined || typeof value === 'function' || typeof value === 'symbol' || typeof value === 'bigint') {
    throw new Error(COMMAND_JSON_ERROR);
  }
  if (value === null || typeof value !== 'object') {
    if (typeof value === 'number' && !Number.isFinite(value)) throw new Error(COMMAND_JSON_ERROR);
    return JSON.stringify(value);
  }
  if (Array.isArray(value)) {
    const items: string[] = [];
    // A sparse array's holes are undefined values too.
    for (let i = 0; i < value.length; i += 1) items.push(canonical(value[i]));
    return `[${items.join(',')}]`;
  }
  const record = value as Record<string, unknown>;
  const names = Object.keys(record).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return `{${names.map((name) => `${JSON.stringify(name)}:${canonical(record[name])}`).join(',')}}`;
}

/**
 * Members sorted by name (code-unit order), no blanks, numbers in shortest form, and every
 * character from U+007F upward written as \uXXXX in lower-case hex: the result is pure ASCII.
 * An undefined value anywhere throws "command_json"; it is never silently dropped.
 */
export function canonicalJson(value: unknown): string {
  return canonical(value).replace(/[\u007f-\uffff]/g, (ch) => `\\u${ch.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

/** SHA-256 of a text's UTF-8 bytes, as 64 lower-case hexadecimal digits (Web Crypto). */
export async function sha256Hex(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  let out = '';
  for (const byte of digest) out += HEX[byte];
  return out;
}

/** The body digest: SHA-256 over the canonical JSON. */
export function bodyDigest(body: unknown): Promise<string> {
  return sha256Hex(canonicalJson(body));
}

export const DIGEST = /^[0-9a-f]{64}$/;
