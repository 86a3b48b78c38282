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
  const range = 'Resamples must be a whole number from 100 to 20000';
  const confidence = { labelKey: 'field.confidence', min: 51, max: 99 };
  const confidenceRange = 'Confidence level (%) must be between 51 and 99';
  // Both bounds belong to the box: at each, one inside it and one outside.
  it.each([
    [rule, 99, range],
    [rule, 100, ''],
    [rule, 101, ''],
    [rule, 19999, ''],
    [rule, 20000, ''],
    [rule, 20001, range],
    [confidence, 50.99, confidenceRange],
    [confidence, 51, ''],
    [confidence, 98.99, ''],
    [confidence, 99, ''],
    [confidence, 99.01, confidenceRange],
  ])('%j with %s at its bounds gives %j', (r, value, expected) => {
    expect(numberProblem(r, value, en)).toBe(expected);
  });

  it.each([
    [rule, 2000, ''],
    [rule, undefined, ''],
    [rule, Number.NaN, 'Resamples needs a number'],
    [rule, '300', 'Resamples needs a number'],
    [rule, Number.POSITIVE_INFINITY, 'Resamples needs a number'],
    [{ labelKey: 'field.confidence', min: 51, max: 99 }, 99.5, 'Confidence level (%) must be between 51 and 99'],
    [{ labelKey: 'field.confidence', min: 51, max: 99 }, 90.5, ''],
    [{ labelKey: 'field.seed', integer: true }, 1.5, 'Random seed must be a whole number'],
    [{ labelKey: 'field.testValue' }, -1e300, ''],
  ])('%j with %s gives %j', (r, value, expected) => {
    expect(numberProblem(r, value, en)).toBe(expected);
  });
});
