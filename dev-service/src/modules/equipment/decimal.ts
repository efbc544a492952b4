// Counter values travel as decimal texts with at most two decimals and are kept as integers of
// hundredths, so comparisons and differences are exact.

const DECIMAL = /^(\d{1,12})(?:\.(\d{1,2}))?$/;

export function parseCents(text: string): number | null {
  const m = DECIMAL.exec(text);
  if (!m) return null;
  return Number(m[1]) * 100 + Number((m[2] ?? '').padEnd(2, '0'));
}

export function formatCents(c: number): string {
  return `${Math.trunc(c / 100)}.${String(c % 100).padStart(2, '0')}`;
}

export const centsOrNull = (c: number | null) => (c === null ? null : formatCents(c));
