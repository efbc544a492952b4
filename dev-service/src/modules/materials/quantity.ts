// Quantities travel as decimal strings with at most three decimals and are kept as integers of
// thousandths, so sums and comparisons are exact.

const DECIMAL = /^(\d{1,12})(?:\.(\d{1,3}))?$/;

/** Thousandths of a non-negative decimal text, or null when the text is not one. */
export function parseMilli(text: string): number | null {
  const m = DECIMAL.exec(text);
  if (!m) return null;
  return Number(m[1]) * 1000 + Number((m[2] ?? '').padEnd(3, '0'));
}

/** The decimal text of a number of thousandths, always with three decimals ("12.500"). */
export function formatMilli(milli: number): string {
  const sign = milli < 0 ? '-' : '';
  const abs = Math.abs(milli);
  return `${sign}${Math.trunc(abs / 1000)}.${String(abs % 1000).padStart(3, '0')}`;
}

/** The shortest decimal text of a number of thousandths ("3400.25", "2100"). */
export function formatMilliShort(milli: number): string {
  return formatMilli(milli).replace(/\.?0+$/, '');
}
