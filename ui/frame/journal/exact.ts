// Exact comparison of quantities, texts and times with the service's answer. Quantities are
// decimal texts and are never turned into binary floating point.

import Decimal from 'decimal.js';

// Exponents are limited below, so no comparison ever rounds.
const Exact = Decimal.clone({ precision: 1e9, maxE: 9e15, minE: -9e15 });

function asText(value: unknown): string | null {
  if (typeof value === 'string') return value;
  // A JSON number is exact only as a safe integer; anything else may carry float noise.
  if (typeof value === 'number' && Number.isSafeInteger(value)) return String(value);
  return null;
}

const STOCK = /^[+-]?\d+(\.\d+)?([eE][+-]?(\d+))?$/;

/** A stock quantity: at most 128 characters, no negative value, exponent at most 1000 in size. */
export function stockQuantity(value: unknown): Decimal | null {
  const text = asText(value);
  if (text === null || text.length > 128) return null;
  const m = STOCK.exec(text);
  if (!m || text.startsWith('-')) return null;
  if (m[3] !== undefined && Number(m[3]) > 1000) return null;
  return new Exact(text);
}

export function sameStockQuantity(a: unknown, b: unknown): boolean {
  const x = stockQuantity(a);
  const y = stockQuantity(b);
  return x !== null && y !== null && x.eq(y);
}

function fixed(value: unknown, intDigits: number, decimals: number): string | null {
  const text = asText(value);
  if (text === null) return null;
  const m = new RegExp(`^(\\d{1,${intDigits}})(?:\\.(\\d{1,${decimals}}))?$`).exec(text);
  if (!m) return null;
  return `${BigInt(m[1]).toString()}.${(m[2] ?? '').padEnd(decimals, '0')}`;
}

/** A machine quantity: 1 to 11 integer digits, up to 3 decimals; as "int.ddd". */
export const machineQuantity = (value: unknown) => fixed(value, 11, 3);
/** A counter value: 1 to 12 integer digits, up to 2 decimals; as "int.dd". */
export const counterValue = (value: unknown) => fixed(value, 12, 2);

/** An order or site-material quantity as whole thousandths: at most 32 characters, up to 3 decimals. */
export function thousandths(value: unknown): bigint | null {
  const text = asText(value);
  if (text === null || text.length > 32) return null;
  const m = /^(-?)(\d+)(?:\.(\d{1,3}))?$/.exec(text);
  if (!m) return null;
  const n = BigInt(m[2]) * 1000n + BigInt((m[3] ?? '').padEnd(3, '0') || '0');
  return m[1] === '-' ? -n : n;
}

export function sameThousandths(a: unknown, b: unknown): boolean {
  const x = thousandths(a);
  return x !== null && x === thousandths(b);
}

const BLANKS = '\\u0009-\\u000d\\u001c-\\u0020\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const EDGES = new RegExp(`^[${BLANKS}]+|[${BLANKS}]+$`, 'g');

/** A text without the blank characters at both ends that the service does not keep. */
export function trimText(text: string): string {
  return text.replace(EDGES, '');
}

/** Texts (references, reasons, notes) compared after trimming; null equals only null. */
export function sameText(a: unknown, b: unknown): boolean {
  if (a === null || b === null) return a === b;
  return typeof a === 'string' && typeof b === 'string' && trimText(a) === trimText(b);
}

/** ISO times compared as instants, not as texts. */
export function sameInstant(a: unknown, b: unknown): boolean {
  if (typeof a !== 'string' || typeof b !== 'string') return false;
  const x = Date.parse(a);
  const y = Date.parse(b);
  return Number.isFinite(x) && x === y;
}
