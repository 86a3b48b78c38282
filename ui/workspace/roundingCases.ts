// Seeded doubles that try the rounding of fixed-decimal texts where it is easiest to get
// wrong. The unit tests and the end-to-end tests (inside the window's own script engine)
// both check formatNumber against exactFixedText on these, so one table serves both.
import { exactFixedText, formatNumber } from './format';
import { mulberry32 } from './sample';

export type RoundingCase = [value: number, decimals: number];

const bits = new DataView(new ArrayBuffer(8));

/** The neighbouring double one step further from zero (+1) or nearer to it (-1). */
function neighbour(value: number, step: 1 | -1): number {
  bits.setFloat64(0, value);
  bits.setBigUint64(0, bits.getBigUint64(0) + BigInt(step));
  return bits.getFloat64(0);
}

/**
 * `count` cases of each kind: exact binary ties (odd / 2^k at k - 1 decimals, such as
 * 0.125, 2.5), decimal halves that are not ties once stored (2.675, 1.5e-5) with their
 * neighbouring doubles, doubles of every size up to and past 1e21 at 0 to 100 decimals, and
 * negative values that round to zero.
 */
export function roundingCases(seed: number, count: number): RoundingCase[] {
  const next = mulberry32(seed);
  const int = (below: number) => Math.floor(next() * below);
  const sign = () => (next() < 0.5 ? -1 : 1);
  const cases: RoundingCase[] = [];
  for (let i = 0; i < count; i += 1) {
    // An odd numerator below 2^53 / 5^(k-1) keeps the product of the tie exact.
    const k = 1 + int(22);
    const odd = 2 * int(Math.min(2 ** 30, Math.floor(2 ** 52 / 5 ** (k - 1)))) + 1;
    const tie = (sign() * odd) / 2 ** k;
    cases.push([tie, k - 1], [neighbour(tie, 1), k - 1], [neighbour(tie, -1), k - 1]);

    const places = 1 + int(17);
    const half = (sign() * (2 * int(10 ** Math.min(places, 6)) + 1)) / (2 * 10 ** places);
    cases.push([half, places - 1], [neighbour(half, 1), places - 1], [neighbour(half, -1), places - 1]);

    bits.setUint32(0, int(2 ** 32));
    bits.setUint32(4, int(2 ** 32));
    const mantissa = bits.getFloat64(0);
    const any = sign() * (1 + next()) * 10 ** (int(50) - 28);
    cases.push([any, next() < 0.7 ? int(21) : int(101)]);
    // Negative values that round to zero are shown without their sign.
    const vanishing = 1 + int(20);
    cases.push([-next() * 0.5 * 10 ** -vanishing, vanishing]);
    if (Number.isFinite(mantissa)) cases.push([mantissa, int(101)]);
  }
  return cases;
}

/** The cases whose shown text differs from the one worked out from the exact expansion. */
export function roundingDisagreements(cases: readonly RoundingCase[]): { value: number; decimals: number; shown: string; exact: string }[] {
  const found = [];
  for (const [value, decimals] of cases) {
    const shown = formatNumber(value, decimals);
    const exact = exactFixedText(value, decimals);
    if (shown !== exact) found.push({ value, decimals, shown, exact });
  }
  return found;
}
