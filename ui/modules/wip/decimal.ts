// Exact arithmetic on the decimal texts of the service (quantities, caps) without binary floats.
import Decimal from 'decimal.js';

const DECIMAL = /^(\d+)(?:\.(\d+))?$/;
const SCALE = 9;

/** The text as an integer of 10^-9 units, or null when it is not a non-negative decimal with a dot. */
export function scaled(text: string): bigint | null {
  const m = DECIMAL.exec(text);
  if (!m || (m[2] ?? '').length > SCALE) return null;
  return BigInt(m[1]!) * 10n ** BigInt(SCALE) + BigInt((m[2] ?? '').padEnd(SCALE, '0') || '0');
}

/** A scaled integer back as a plain decimal text without trailing zeros ("2.5", "12"). */
export function unscaled(value: bigint): string {
  const sign = value < 0n ? '-' : '';
  const abs = value < 0n ? -value : value;
  const unit = 10n ** BigInt(SCALE);
  const fraction = (abs % unit).toString().padStart(SCALE, '0').replace(/0+$/, '');
  return `${sign}${abs / unit}${fraction ? `.${fraction}` : ''}`;
}

/** A positive finite number (as the service sends caps) as a scaled integer. */
export function scaledNumber(value: number): bigint | null {
  if (!Number.isFinite(value) || value < 0) return null;
  // The number's shortest decimal form (what the service wrote), not a rounding of its binary value.
  return scaled(new Decimal(value).toDecimalPlaces(SCALE).toFixed());
}

/** Russian display form: thin grouping by spaces, decimal comma ("1 250,5"). */
export function displayDecimal(text: string): string {
  const v = scaled(text);
  if (v === null) return text;
  const [whole, fraction] = unscaled(v).split('.');
  const grouped = whole!.replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  return fraction ? `${grouped},${fraction}` : grouped;
}
