// Decimal texts shown in Russian form: a no-break space between thousands, a comma as decimal mark.
export function ruDecimal(text: string | null | undefined): string {
  if (typeof text !== 'string' || !/^-?\d+(\.\d+)?$/.test(text)) return text ?? '';
  const [whole, fraction] = text.split('.');
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');
  return fraction ? `${grouped},${fraction}` : grouped;
}
