// Display forms: decimal texts in Russian notation (thin grouping, comma) without going through floats.
import { thousandths } from '../../frame/journal';

export function qtyText(value: string): string {
  const m = /^(-?)(\d+)(?:\.(\d+))?$/.exec(value);
  if (!m) return value;
  const whole = m[2]!.replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');
  const fraction = (m[3] ?? '').replace(/0+$/, '');
  return `${m[1]}${whole}${fraction ? `,${fraction}` : ''}`;
}

/** a − b with three decimals, from two decimal texts; null when either is not one. */
export function difference(a: string, b: string): string | null {
  const x = thousandths(a);
  const y = thousandths(b);
  if (x === null || y === null) return null;
  const d = x - y;
  const abs = d < 0n ? -d : d;
  return `${d < 0n ? '-' : ''}${abs / 1000n}.${String(abs % 1000n).padStart(3, '0')}`;
}

export function isPositive(value: string): boolean {
  const t = thousandths(value);
  return t !== null && t > 0n;
}

export function compareQty(a: string, b: string): number {
  const x = thousandths(a) ?? 0n;
  const y = thousandths(b) ?? 0n;
  return x < y ? -1 : x > y ? 1 : 0;
}

export function localTime(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleString('ru-RU');
}

export function dateText(date: string | null): string | null {
  if (!date) return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  return m ? `${m[3]}.${m[2]}.${m[1]}` : date;
}
