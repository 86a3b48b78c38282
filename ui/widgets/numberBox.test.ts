import { describe, expect, it } from 'vitest';
import { translateIn } from '../workspace/i18n';
import { numberProblem, readNumberBox } from './numberBox';

const en = (key: string, params?: Record<string, string | number>) => translateIn('en-US', key, params);

describe('readNumberBox', () => {
  it.each([
    ['', false, 0],
    ['  ', false, 0],
    ['', true, Number.NaN],
    ['12', false, 12],
    ['-2.5', false, -2.5],
    // A web view that keeps an overflowing number as typed still gives no number.
    ['1e400', false, Number.NaN],
  ])('%j (bad input %s) reads as %s', (value, badInput, expected) => {
    expect(readNumberBox({ value, validity: { badInput } })).toBe(expected);
  });
});

describe('numberProblem', () => {
  const rule = { labelKey: 'field.resamples', min: 100, max: 20000, integer: true };
  it.each([
    [rule, 2000, ''],
    [rule, 100, ''],
    [rule, undefined, ''],
    [rule, Number.NaN, 'Resamples needs a number'],
    [rule, '300', 'Resamples needs a number'],
    [rule, 99, 'Resamples must be a whole number from 100 to 20000'],
    [rule, Number.POSITIVE_INFINITY, 'Resamples needs a number'],
    [{ labelKey: 'field.confidence', min: 51, max: 99 }, 99.5, 'Confidence level (%) must be between 51 and 99'],
    [{ labelKey: 'field.confidence', min: 51, max: 99 }, 90.5, ''],
    [{ labelKey: 'field.seed', integer: true }, 1.5, 'Random seed must be a whole number'],
    [{ labelKey: 'field.testValue' }, -1e300, ''],
  ])('%j with %s gives %j', (r, value, expected) => {
    expect(numberProblem(r, value, en)).toBe(expected);
  });
});
