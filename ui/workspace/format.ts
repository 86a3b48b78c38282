// The interface's display of numbers, p values and significance stars.

/** True for null, absent, non-numbers (texts included), NaN and infinities. */
export function isMissingNumber(value: unknown): boolean {
  return typeof value !== 'number' || !Number.isFinite(value);
}

/** The shortest text that reads back as the same double (exponent form from 1e21 and below 1e-6); -0 is "0". */
export function shortestNumberText(value: number): string {
  return Object.is(value, -0) ? '0' : String(value);
}

const MAX_DECIMALS = 100;

function clampDecimals(decimals: number): number {
  // A variable's decimals can be typed by the user; keep them to what fixed notation supports.
  if (!Number.isFinite(decimals)) return 2;
  return Math.min(MAX_DECIMALS, Math.max(0, Math.trunc(decimals)));
}

/** Fixed decimals, halves rounded away from zero on the exact value of the double, never "-0", empty for missing. */
export function formatNumber(value: unknown, decimals = 2): string {
  if (isMissingNumber(value)) return '';
  const places = clampDecimals(decimals);
  const magnitude = Math.abs(value as number);
  // The language defines toFixed on the exact value of the double, the larger multiple on
  // a tie: halves away from zero for a magnitude below 1e21, and much cheaper than BigInt.
  if (magnitude >= TO_FIXED_LIMIT) return exactFixedText(value as number, places);
  const text = magnitude.toFixed(places);
  return (value as number) < 0 && NONZERO_DIGIT.test(text) ? `-${text}` : text;
}

/** From here on toFixed gives exponent form. */
const TO_FIXED_LIMIT = 1e21;
const NONZERO_DIGIT = /[1-9]/;

const bits = new DataView(new ArrayBuffer(8));

// Every finite double is a decimal with finitely many digits: its mantissa times a
// power of two, that is digits / 10^scale. Rounding those digits is exact, so a
// double stored just below a half (2.675) rounds down and a true tie (2.125) away.
function exactDecimal(value: number): { digits: bigint; scale: number } {
  bits.setFloat64(0, Math.abs(value));
  const biased = bits.getUint32(0) >>> 20;
  const high = (bits.getUint32(0) & 0xfffff) | (biased === 0 ? 0 : 0x100000);
  const low = bits.getUint32(4);
  if (high === 0 && low === 0) return { digits: 0n, scale: 0 };
  let exponent = biased === 0 ? -1074 : biased - 1075;
  // Trailing zero bits of the mantissa would only lengthen the digits.
  const zeros = low !== 0 ? trailingZeros(low) : 32 + trailingZeros(high);
  const shift = exponent < 0 ? Math.min(zeros, -exponent) : 0;
  const mantissa = ((BigInt(high) << 32n) | BigInt(low)) >> BigInt(shift);
  exponent += shift;
  if (exponent >= 0) return { digits: mantissa << BigInt(exponent), scale: 0 };
  return { digits: mantissa * 5n ** BigInt(-exponent), scale: -exponent };
}

function trailingZeros(word: number): number {
  return 31 - Math.clz32(word & -word);
}

/** The fixed text worked out from the exact decimal expansion: what formatNumber shows at any magnitude. */
export function exactFixedText(value: number, decimals: number): string {
  const { digits, scale } = exactDecimal(value);
  let units: bigint;
  if (scale <= decimals) {
    units = digits * 10n ** BigInt(decimals - scale);
  } else {
    const step = 10n ** BigInt(scale - decimals);
    units = digits / step;
    if (2n * (digits - units * step) >= step) units += 1n;
  }
  let text = units.toString();
  if (decimals > 0) {
    text = text.padStart(decimals + 1, '0');
    text = `${text.slice(0, -decimals)}.${text.slice(-decimals)}`;
  }
  return value < 0 && units !== 0n ? `-${text}` : text;
}

/** The name used for test statistics; the same display as formatNumber. */
export function formatStat(value: unknown, decimals = 2): string {
  return formatNumber(value, decimals);
}

function threeDecimals(p: number): string {
  const text = formatNumber(p, 3);
  return text.startsWith('0') ? text.slice(1) : text;
}

/** A p value phrased for a sentence: "p < .001", "p > .999" or "p = .xxx". */
export function formatP(p: unknown): string {
  if (isMissingNumber(p)) return '';
  const value = p as number;
  if (value < 0.001) return 'p < .001';
  const text = threeDecimals(value);
  return text === '1.000' ? 'p > .999' : `p = ${text}`;
}

/** "***", "**", "*" at the strict thresholds .001, .01, .05; empty otherwise. */
export function significanceStars(p: unknown): string {
  if (isMissingNumber(p)) return '';
  const value = p as number;
  if (value < 0.001) return '***';
  if (value < 0.01) return '**';
  if (value < 0.05) return '*';
  return '';
}
