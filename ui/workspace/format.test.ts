import { describe, expect, it } from 'vitest';
import { exactFixedText, formatNumber, formatP, formatStat, isMissingNumber, significanceStars } from './format';
import { roundingCases, roundingDisagreements } from './roundingCases';
import rounding from './fixtures/rounding.json';

// Expected texts are worked by hand from the exact binary value of each double:
// halves go away from zero, p values then lose their leading zero.
describe('formatNumber', () => {
  // The engine's tests read the same table, so a table cell and a sentence agree.
  it.each(rounding.numbers as [number, number, string][])('rounds %s to %s decimals as %s', (value, decimals, expected) => {
    expect(formatNumber(value, decimals)).toBe(expected);
    expect(formatStat(value, decimals)).toBe(expected);
  });

  it.each([
    [-0.004, 2, '0.00'], // rounds to -0, shown as plain zero
    [-0, 2, '0.00'],
    [0.125, 2, '0.13'], // 12.5 -> 13
    [-0.125, 2, '-0.13'], // -12.5 -> -13 (away from zero)
    [2.5, 0, '3'],
    [-2.5, 0, '-3'],
    [-0.5, 0, '-1'], // the half goes away from zero
    [1.005, 2, '1.00'], // stored as 1.00499999999999989..., below the half
    [3.14159, 0, '3'],
    [3.14159, 4, '3.1416'],
    [1234.5, 1, '1234.5'],
    [7, 3, '7.000'],
  ])('formatNumber(%s, %s) is %s', (value, decimals, expected) => {
    expect(formatNumber(value, decimals)).toBe(expected);
    expect(formatStat(value, decimals)).toBe(expected);
  });

  it.each([null, undefined, NaN, Infinity, -Infinity, '3', {}])('shows %s as an empty cell', (value) => {
    expect(isMissingNumber(value)).toBe(true);
    expect(formatNumber(value)).toBe('');
  });

  it('defaults to two decimals and keeps out-of-range decimals displayable', () => {
    expect(formatNumber(2)).toBe('2.00');
    expect(formatNumber(2.25, -3)).toBe('2'); // below 0: no decimals (2.25 -> 2)
    expect(formatNumber(1, 250)).toBe('1.' + '0'.repeat(100)); // above 100: 100 decimals
    // 2^80 = 1208925819614629174706176 exactly; fixed notation, never "1.2e+24"
    expect(formatNumber(2 ** 80, 1)).toBe('1208925819614629174706176.0');
    expect(formatNumber(-(2 ** 80), 0)).toBe('-1208925819614629174706176');
    expect(formatNumber(1e300, 100)).toMatch(/^1\d{300}\.0{100}$/); // the scaled product overflows
  });

  // Whole values beyond 2^53 must keep their own digits even when scaling by 10^d is inexact.
  // Expected digits: Python 3, format(v, '.2f') of the same double.
  it.each([
    [1e21, '1000000000000000000000.00'],
    [1.2345678901234567e20, '123456789012345667584.00'],
    [-9.87654321e22, '-98765432100000007979008.00'],
  ])('keeps the digits of the large whole value %s', (value, expected) => {
    expect(formatNumber(value, 2)).toBe(expected);
  });
});

describe('formatP and significanceStars', () => {
  it.each(rounding.pValues as [number, string, string][])('p = %s reads %s in a sentence', (p, sentence) => {
    expect(formatP(p)).toBe(sentence);
  });

  it.each([
    [0.0004, 'p < .001', '***'],
    [0.000999, 'p < .001', '***'],
    [0.001, 'p = .001', '**'],
    [0.0099, 'p = .010', '**'],
    [0.01, 'p = .010', '*'],
    [0.03, 'p = .030', '*'],
    [0.04999, 'p = .050', '*'],
    [0.05, 'p = .050', ''],
    [0.0456, 'p = .046', '*'],
    [0.9994, 'p = .999', ''],
    [0.9995, 'p > .999', ''], // 999.5 rounds up to 1000
    [0.9996, 'p > .999', ''],
    [1, 'p > .999', ''],
  ])('p = %s reads %s with stars %s', (p, sentence, stars) => {
    expect(formatP(p)).toBe(sentence);
    expect(significanceStars(p)).toBe(stars);
  });

  it.each([null, undefined, NaN, Infinity, '0.01'])('gives nothing for the missing p %s', (p) => {
    expect(formatP(p)).toBe('');
    expect(significanceStars(p)).toBe('');
  });
});

// formatNumber takes toFixed where the language defines it exactly; the exact expansion is the reference.
describe('formatNumber against the exact expansion', () => {
  it('agrees on seeded ties, near-ties, neighbours and doubles of every size', () => {
    const cases = roundingCases(20270101, 4000);
    expect(cases.length).toBeGreaterThan(30000);
    expect(roundingDisagreements(cases)).toEqual([]);
  });

  it.each([
    [0.125, 2, '0.13'], // exact tie
    [2.5, 0, '3'],
    [-2.5, 0, '-3'],
    [1.5e-5, 5, '0.00002'], // stored as 1.50000000000000000380e-5 (Python: decimal.Decimal(1.5e-5)), above the half
    [2.5e-7, 6, '0.000000'], // stored as 2.49999999999999988687e-7, below the half
    [-0.0000001, 3, '0.000'], // rounds to zero: no sign
    [999999999999999900000, 0, '999999999999999868928'], // just below 1e21, still fixed notation
    [1e21, 0, '1000000000000000000000'], // from here toFixed would give exponent form
    [-1e21, 1, '-1000000000000000000000.0'],
    [5e-324, 100, '0.' + '0'.repeat(100)],
  ])('formatNumber(%s, %s) is %s, as the exact expansion says', (value, decimals, expected) => {
    expect(formatNumber(value, decimals)).toBe(expected);
    expect(exactFixedText(value, decimals)).toBe(expected);
  });
});
