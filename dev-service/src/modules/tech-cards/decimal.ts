// Exact minutes: decimal texts held as integers of millionths (BigInt), never binary floats.

const SCALE = 6;
const PLAIN = /^(0|[1-9][0-9]{0,8})(\.[0-9]{1,6})?$/;

/** Whether a text is a plain non-negative decimal accepted for times and quantities. */
export const isPlainDecimal = (text: string): boolean => PLAIN.test(text);

export function toMicro(text: string): bigint {
  if (!PLAIN.test(text)) throw new Error(`not a plain decimal: ${text}`);
  const [whole, fraction = ''] = text.split('.');
  return BigInt(whole + fraction.padEnd(SCALE, '0'));
}

/** The shortest decimal text of a value in millionths: no trailing zeros, no trailing point. */
export function fromMicro(value: bigint): string {
  const negative = value < 0n;
  const digits = (negative ? -value : value).toString().padStart(SCALE + 1, '0');
  const whole = digits.slice(0, -SCALE);
  const fraction = digits.slice(-SCALE).replace(/0+$/, '');
  return `${negative ? '-' : ''}${whole}${fraction ? `.${fraction}` : ''}`;
}

/** The same decimal written without trailing zeros ("1.50" → "1.5", "2.0" → "2"). */
export const normalDecimal = (text: string): string => fromMicro(toMicro(text));
