// Times and numbers as the worker reads them.

/** A time in the given zone (Russian format), or "—". */
export function localTime(iso: string | null | undefined, timeZone?: string): string {
  if (!iso) return '—';
  const ms = Date.parse(iso);
  if (!Number.isFinite(ms)) return '—';
  try {
    return new Intl.DateTimeFormat('ru-RU', { timeZone, dateStyle: 'short', timeStyle: 'short' }).format(ms);
  } catch {
    return new Intl.DateTimeFormat('ru-RU', { dateStyle: 'short', timeStyle: 'short' }).format(ms);
  }
}

/** A decimal text with a comma as the decimal mark and spaces between thousands. */
export function ruDecimal(text: string): string {
  const [whole, fraction] = text.split('.');
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');
  return fraction ? `${grouped},${fraction}` : grouped;
}
