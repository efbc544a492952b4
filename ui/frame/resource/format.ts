// How a column's value is shown: Russian number format, dates as day.month.year, choices by their label.

export interface Column {
  key: string;
  label: string;
  kind?: 'text' | 'number' | 'decimal' | 'percent' | 'date' | 'choice';
  /** Labels of the values of a choice column. */
  choices?: Record<string, string>;
}

/** "1234567.5" → "1 234 567,5": digits grouped by thin spaces, comma as the decimal mark; the text stays exact. */
export function formatDecimal(text: string): string {
  const m = /^(-?)(\d+)(?:\.(\d+))?$/.exec(text);
  if (!m) return text;
  const grouped = m[2]!.replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');
  return `${m[1]}${grouped}${m[3] ? `,${m[3]}` : ''}`;
}

export function formatCell(value: unknown, column: Column): string {
  if (value === null || value === undefined || value === '') return '—';
  switch (column.kind) {
    case 'number':
    case 'decimal':
      return formatDecimal(String(value));
    case 'percent': {
      const m = /^(\d+)(?:\.(\d+))?$/.exec(String(value));
      if (!m) return String(value);
      // Shares travel as exact decimal text: the point moves two places without binary arithmetic.
      const fraction = (m[2] ?? '').padEnd(2, '0');
      const intPart = String(Number(`${m[1]}${fraction.slice(0, 2)}`));
      const rest = fraction.slice(2);
      return `${intPart}${rest ? `,${rest}` : ''} %`;
    }
    case 'date': {
      const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(value));
      return m ? `${m[3]}.${m[2]}.${m[1]}` : String(value);
    }
    case 'choice':
      return column.choices?.[String(value)] ?? String(value);
    default:
      return String(value);
  }
}
