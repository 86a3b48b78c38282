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

/** Fixed decimals, halves rounded toward positive infinity, never "-0", empty for missing. */
export function formatNumber(value: unknown, decimals = 2): string {
  if (isMissingNumber(value)) return '';
  const v = value as number;
  const d = clampDecimals(decimals);
  const scale = 10 ** d;
  const scaled = v * scale;
  // A product that is already whole needs no rounding, and dividing it back would move a
  // large value to a neighbouring double (1e21 would show as 999999999999999868928).
  // An overflowing product likewise belongs to a value with no fraction to round.
  const whole = Math.round(scaled);
  let rounded = Number.isFinite(scaled) && whole !== scaled ? whole / scale : v;
  if (rounded === 0) rounded = 0;
  return toFixedDigits(rounded, d);
}

// Fixed notation switches to exponent form from 1e21 on; such doubles are whole numbers,
// so their digits come exactly from a big integer.
function toFixedDigits(value: number, decimals: number): string {
  if (Math.abs(value) < 1e21) return value.toFixed(decimals);
  const whole = BigInt(value).toString();
  return decimals === 0 ? whole : `${whole}.${'0'.repeat(decimals)}`;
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
  if (Math.round(value * 1000) === 1000) return 'p > .999';
  return `p = ${threeDecimals(value)}`;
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
