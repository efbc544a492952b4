// Exact decimals for durations and quantities: values are held as integers of millionths.

const SCALE = 1_000_000n;
const TEXT = /^(\d{1,12})(?:\.(\d{1,6}))?$/;

/** Millionths of a non-negative decimal text, or null when the text is not one. */
export function parseMicros(text: string): bigint | null {
  const m = TEXT.exec(text);
  if (!m) return null;
  return BigInt(m[1]) * SCALE + BigInt((m[2] ?? '').padEnd(6, '0'));
}

export function formatMicros(value: bigint): string {
  const whole = value / SCALE;
  const frac = (value % SCALE).toString().padStart(6, '0').replace(/0+$/, '');
  return frac ? `${whole}.${frac}` : `${whole}`;
}

/** a × b for two decimals of millionths. */
export function mulMicros(a: bigint, b: bigint): bigint {
  return (a * b) / SCALE;
}

/** Whole milliseconds of a number of minutes, rounded up so that no work is lost. */
export function minutesToMs(minutes: bigint): number {
  const ms = minutes * 60_000n;
  return Number(ms / SCALE + (ms % SCALE === 0n ? 0n : 1n));
}
