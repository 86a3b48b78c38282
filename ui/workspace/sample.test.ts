import { describe, expect, it } from 'vitest';
import { clampRound, createSampleDataset, mulberry32, randomNormal } from './sample';

// Reference rows and counts are the documented values of the sample data set. The first
// draws were recomputed independently with Python integers:
//   s = (s + 0x6D2B79F5) % 2**32; z = ((s ^ s>>15) * (s|1)) % 2**32;
//   z = ((z + ((z ^ z>>7) * (z|61)) % 2**32) % 2**32) ^ z; (z ^ z>>14) / 2**32
describe('generator', () => {
  it('gives the known first draws of the seed', () => {
    const next = mulberry32(20260930);
    expect([next(), next(), next()]).toEqual([0.7129707557614893, 0.9029586620163172, 0.8964550015516579]);
  });

  it('keeps a normal draw to exactly two uniform draws and guards a zero first draw', () => {
    const draws = [0, 0.25, 0.5];
    // u1 = 0 would make the logarithm infinite; it is replaced by 1e-12.
    let i = 0;
    const next = () => draws[i++];
    // sqrt(-2 ln 1e-12) * cos(pi / 2) is 0 up to rounding, and finite.
    expect(randomNormal(next)).toBeCloseTo(0, 10);
    expect(i).toBe(2);
    // u1 = e^-0.5, u2 = 0: sqrt(-2 * -0.5) * cos(0) = 1.
    let j = 0;
    const fixed = [Math.exp(-0.5), 0];
    expect(randomNormal(() => fixed[j++])).toBeCloseTo(1, 12);
  });

  it.each([
    [2.5, 1, 5, 3],
    [-2.5, -5, 5, -2],
    [0.4, 1, 5, 1],
    [7.6, 1, 5, 5],
    [3.49, 1, 5, 3],
  ])('clampRound(%s, %s, %s) is %s', (x, lo, hi, expected) => {
    expect(clampRound(x, lo, hi)).toBe(expected);
  });
});

describe('createSampleDataset', () => {
  it('has the twelve variables with their metadata', () => {
    const ds = createSampleDataset();
    expect(ds.variables.map((v) => v.name)).toEqual([
      'id', 'class', 'gender', 'pretest', 'posttest', 'subject', 's1', 's2', 's3', 's4', 's5', 'satisfaction',
    ]);
    expect(ds.variables.every((v) => v.type === 'numeric' && v.width === 8)).toBe(true);
    const s3 = ds.getVariable('s3')!;
    expect([s3.label, s3.measure, s3.decimals, s3.missingValues]).toEqual(['量表题3', 'ordinal', 0, [9]]);
    expect(ds.getVariable('pretest')).toMatchObject({ label: '前测成绩', measure: 'scale', decimals: 2 });
    expect(ds.getVariable('class')!.valueLabels).toEqual({ '1': '实验班', '2': '对照班' });
    expect(ds.getVariable('satisfaction')!.valueLabels['5']).toBe('很满意');
    expect(ds.getVariable('subject')).toMatchObject({ measure: 'nominal', valueLabels: { '3': '英语' } });
  });

  it('reproduces the known rows', () => {
    const ds = createSampleDataset();
    expect(ds.rowCount).toBe(60);
    expect(ds.rows.slice(0, 5)).toEqual([
      [1, 1, 2, 75, 76, 3, 4, 4, 2, 3, 4, 3],
      [2, 2, 2, 79, 71, 2, 2, 2, 3, 1, 2, 2],
      [3, 1, 2, 57, 67, 3, 4, 3, 4, 3, 3, 3],
      [4, 2, 1, 71, 66, 3, 4, 3, 4, 9, 4, 4],
      [5, 1, 1, 74, 73, 1, 3, 3, 4, 3, 3, 3],
    ]);
    expect(ds.rows[59]).toEqual([60, 2, 2, 84, 75, 1, 4, 2, 4, 2, 3, 3]);
  });

  it('reproduces the known counts and missing codes', () => {
    const ds = createSampleDataset();
    const count = (name: string, value: number) => ds.getColumn(name).filter((c) => c === value).length;
    expect(count('gender', 1)).toBe(28);
    expect([1, 2, 3].map((v) => count('subject', v))).toEqual([11, 13, 36]);
    expect(ds.rows.every((row) => row.every((c) => Number.isInteger(c)))).toBe(true);
    expect(ds.normalizeMissing()).toBe(20);
    const items = ['s1', 's2', 's3', 's4', 's5'].flatMap((n) => ds.getColumn(n));
    expect(items.filter((c) => c === null)).toHaveLength(20);
  });

  it('gives the same cells on every call, with fresh ids', () => {
    const a = createSampleDataset();
    const b = createSampleDataset();
    expect(b.rows).toEqual(a.rows);
    expect(b.variables.map((v) => v.id)).not.toEqual(a.variables.map((v) => v.id));
  });
});
