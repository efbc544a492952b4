import { createHash } from 'node:crypto';

/**
 * The canonical JSON text over which command digests are made: members sorted by name in
 * code-unit order, no blanks, numbers in shortest form, every character from U+007F upward
 * escaped as \uXXXX so the text is pure ASCII. An undefined value anywhere is an error.
 * The UI computes the same text; both sides must agree byte for byte.
 */
export function canonicalJson(value: unknown): string {
  return asciiOnly(canonical(value));
}

function canonical(value: unknown): string {
  if (value === undefined || typeof value === 'function' || typeof value === 'symbol' || typeof value === 'bigint') {
    throw new Error('command_json');
  }
  if (value === null || typeof value !== 'object') {
    if (typeof value === 'number' && !Number.isFinite(value)) throw new Error('command_json');
    return JSON.stringify(value);
  }
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  const record = value as Record<string, unknown>;
  const names = Object.keys(record).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return `{${names.map((name) => `${JSON.stringify(name)}:${canonical(record[name])}`).join(',')}}`;
}

function asciiOnly(text: string): string {
  return text.replace(/[\u007f-\uffff]/g, (ch) => `\\u${ch.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

/** SHA-256 of the canonical JSON, 64 lower-case hexadecimal digits. */
export function bodyHash(value: unknown): string {
  return createHash('sha256').update(canonicalJson(value), 'utf8').digest('hex');
}
