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
  return asciiOnly(canonical(value));
}

// A plain loop: long texts of Cyrillic would otherwise cost one callback per character.
function asciiOnly(text: string): string {
  let out = '';
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code < 0x7f) continue;
    if (i > start) out += text.slice(start, i);
    out += (code < 0x100 ? '\\u00' : code < 0x1000 ? '\\u0' : '\\u') + code.toString(16);
    start = i + 1;
  }
  return start === 0 ? text : out + text.slice(start);
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

/** SHA-256 of a text's UTF-8 bytes, as 64 lower-case hexadecimal digits (Web Crypto). */
export async function sha256Hex(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  let out = '';
  for (const byte of digest) out += HEX[byte];
  return out;
}

const HEX_DIGITS = '0123456789abcdef';

/** The canonical JSON as ASCII bytes, written straight into a buffer (the digest's input). */
export function canonicalBytes(value: unknown): Uint8Array<ArrayBuffer> {
  const text = canonical(value);
  const bytes = new Uint8Array(text.length * 6);
  let n = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code < 0x7f) {
      bytes[n++] = code;
      continue;
    }
    bytes[n++] = 0x5c; // backslash
    bytes[n++] = 0x75; // u
    bytes[n++] = HEX_DIGITS.charCodeAt(code >> 12);
    bytes[n++] = HEX_DIGITS.charCodeAt((code >> 8) & 15);
    bytes[n++] = HEX_DIGITS.charCodeAt((code >> 4) & 15);
    bytes[n++] = HEX_DIGITS.charCodeAt(code & 15);
  }
  return bytes.slice(0, n);
}

/** The body digest: SHA-256 over the canonical JSON. */
export async function bodyDigest(body: unknown): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', canonicalBytes(body)));
  let out = '';
  for (const byte of digest) out += HEX[byte];
  return out;
}

export const DIGEST = /^[0-9a-f]{64}$/;
