import { afterEach, describe, expect, it, vi } from 'vitest';
import { cloneVariable, createVariable, Dataset, makeId, parseNumber, uniqueVariableName } from './model';
import type { Cell } from './types';

const numeric = (name: string, missingValues: number[] = []) => createVariable({ name, missingValues });

describe('variables', () => {
  it('fills absent and null fields with defaults but keeps a zero decimals', () => {
    const labels = { '1': 'yes' };
    const v = createVariable({ name: 'x', label: null, decimals: 0, valueLabels: labels });
    expect(v).toMatchObject({
      name: 'x', type: 'numeric', label: '', missingValues: [], decimals: 0, width: 8, measure: 'scale',
    });
    expect(v.id).toMatch(/^var_[0-9a-z]+_[0-9a-z]+$/);
    expect(v.valueLabels).toBe(labels); // used as given, not copied
  });

  it('clones into new label and code containers', () => {
    const v = createVariable({ name: 'x', valueLabels: { '1': 'a' }, missingValues: [9] });
    const c = cloneVariable(v);
    c.valueLabels['2'] = 'b';
    c.missingValues.push(8);
    expect(v.valueLabels).toEqual({ '1': 'a' });
    expect(v.missingValues).toEqual([9]);
    expect(c.id).toBe(v.id);
  });
});

describe('Dataset', () => {
  it('shares nothing changeable with the lists it was built from', () => {
    const a = new Dataset([numeric('k', [9])], [[3], [9], [1]]);
    const b = new Dataset(a.variables, a.rows);
    b.sortBy([{ name: 'k', ascending: true }]);
    b.normalizeMissing();
    b.rows[0][0] = 100;
    b.variables[0].name = 'renamed';
    b.variables[0].missingValues.push(1);
    expect(a.rows).toEqual([[3], [9], [1]]);
    expect(a.variables[0].name).toBe('k');
    expect(a.variables[0].missingValues).toEqual([9]);
  });

  it('finds variables by exact name, first match winning, and reads short rows as null', () => {
    const first = numeric('x');
    const ds = new Dataset([first, numeric('y'), numeric('x')], [[1, 2, 3], [4]]);
    expect([ds.rowCount, ds.columnCount]).toEqual([2, 3]);
    expect(ds.variableIndex('x')).toBe(0);
    expect(ds.variableIndex('X')).toBe(-1);
    expect(ds.getVariable('x')?.id).toBe(first.id);
    expect(ds.getVariable('nope')).toBeUndefined();
    expect(ds.getColumn('y')).toEqual([2, null]);
    expect(ds.getColumn('nope')).toEqual([]);
  });

  it('turns numeric cells equal to declared codes into null, never texts', () => {
    const ds = new Dataset(
      [numeric('s1', [9]), numeric('z', [0]), numeric('plain')],
      [[9, -0, 9], ['9', 0, 9], [1, 5, 9], [9]],
    );
    // s1: two numbers 9 (rows 0 and 3); z: -0 and 0 both equal the code 0; plain has no codes.
    expect(ds.normalizeMissing()).toBe(4);
    expect(ds.rows).toEqual([[null, null, 9], ['9', null, 9], [1, 5, 9], [null]]);
    expect(ds.normalizeMissing()).toBe(0);
  });

  describe('sortBy', () => {
    const column = (ds: Dataset) => ds.getColumn('v');
    const build = (cells: Cell[]) =>
      new Dataset([numeric('v'), numeric('pos')], cells.map((c, i) => [c, i]));

    it.each([
      [true, [1, 2, 3, null, null]],
      [false, [3, 2, 1, null, null]],
    ])('ascending=%s puts nulls last', (ascending, expected) => {
      const ds = build([3, null, 1, null, 2]);
      ds.sortBy([{ name: 'v', ascending }]);
      expect(column(ds)).toEqual(expected);
      // the two nulls tie and keep their earlier order (positions 1 then 3)
      expect(ds.getColumn('pos').slice(3)).toEqual([1, 3]);
    });

    it('is stable and takes keys in order', () => {
      const ds = new Dataset(
        [numeric('g'), numeric('x'), numeric('pos')],
        [[2, 5, 0], [1, 7, 1], [2, 5, 2], [1, 3, 3], [2, 1, 4], [1, 7, 5]],
      );
      ds.sortBy([{ name: 'g', ascending: true }, { name: 'missing', ascending: true }, { name: 'x', ascending: false }]);
      // g ascending; within g, x descending; full ties (rows 1/5 and 0/2) keep input order
      expect(ds.getColumn('pos')).toEqual([1, 5, 3, 0, 2, 4]);
    });

    it('leaves rows alone when every key is unknown', () => {
      const ds = build([3, 1, 2]);
      ds.sortBy([{ name: 'nope', ascending: true }]);
      expect(column(ds)).toEqual([3, 1, 2]);
      ds.sortBy([]);
      expect(column(ds)).toEqual([3, 1, 2]);
    });

    it('compares a number meeting a text by their texts', () => {
      // numerically 9 < 10, but as texts "10" sorts before "9"
      const ds = build([10, '9', 'a']);
      ds.sortBy([{ name: 'v', ascending: true }]);
      expect(column(ds)).toEqual([10, '9', 'a']);
      const numbers = build([10, 9]);
      numbers.sortBy([{ name: 'v', ascending: true }]);
      expect(column(numbers)).toEqual([9, 10]);
    });
  });

  describe('expandWeighted', () => {
    it('repeats rows by their weight rounded half up and drops the rest', () => {
      const weights: Cell[] = [2, 0, -1, null, 'x', 1.5, 0.4, -0.5, 2.5];
      const ds = new Dataset([numeric('w'), numeric('pos')], weights.map((w, i) => [w, i]));
      const { dataset, dropped } = ds.expandWeighted('w');
      // 2 -> 2 copies, 1.5 -> 2, 2.5 -> 3; 0, -1, null, "x", 0.4 -> 0 and -0.5 -> 0 are dropped
      expect(dataset.getColumn('pos')).toEqual([0, 0, 5, 5, 8, 8, 8]);
      expect(dropped).toBe(6);
      expect(dataset.getColumn('w')).toEqual([2, 2, 1.5, 1.5, 2.5, 2.5, 2.5]); // weights kept as they were
      dataset.rows[0][1] = 99;
      expect(dataset.rows[1][1]).toBe(0); // each copy is its own row
      expect(ds.rowCount).toBe(weights.length);
      expect(dataset.variables[0]).not.toBe(ds.variables[0]);
    });

    it('allows exactly the limit and fails one row past it', () => {
      const one = new Dataset([numeric('w')], [[1_000_000]]);
      expect(one.expandWeighted('w').dataset.rowCount).toBe(1_000_000);
      const over = new Dataset([numeric('w')], [[1_000_000], [1]]);
      expect(() => over.expandWeighted('w')).toThrow(new Error('加权后行数超过上限（1000000），请检查权重变量'));
      expect(over.rows).toEqual([[1_000_000], [1]]);
    });

    it('names the limit it was given and the unknown variable', () => {
      const ds = new Dataset([numeric('w')], [[2], [2]]);
      expect(ds.expandWeighted('w', 4).dataset.rowCount).toBe(4);
      expect(() => ds.expandWeighted('w', 3)).toThrow(new Error('加权后行数超过上限（3），请检查权重变量'));
      expect(() => ds.expandWeighted('weight')).toThrow(new Error('变量不存在：weight'));
    });
  });
});

describe('uniqueVariableName', () => {
  it.each([
    [['V1', 'V2'], '', 'V3'],
    [['V1', 'V3'], '', 'V2'],
    [[], '   ', 'V1'],
    [['V1', 'V2'], 'V1', 'V3'],
    [['V2', 'V3'], 'V2', 'V4'],
    [['V007'], 'V007', 'V8'],
    [['V1', 'V2'], '  age ', 'age'],
    [['V5'], 'V9', 'V9'],
    [['score', 'score2'], 'score', 'score3'],
    [['item1'], 'item1', 'item12'],
    [['v1'], 'v1', 'v12'], // lower-case v is not a generated name
    [['V1x'], 'V1x', 'V1x2'],
    [['V99999999999999999999'], 'V99999999999999999999', 'V100000000000000000000'],
  ])('with %j in use, %j gives %s', (taken, desired, expected) => {
    expect(uniqueVariableName(taken, desired)).toBe(expected);
  });
});

describe('makeId', () => {
  afterEach(() => vi.restoreAllMocks());

  it('joins prefix, time and counter in base 36; ids of one millisecond differ', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    const a = makeId('res');
    const b = makeId();
    const [prefixA, timeA, countA] = a.split('_');
    const [prefixB, timeB, countB] = b.split('_');
    expect([prefixA, prefixB]).toEqual(['res', 'v']);
    expect(timeA).toBe((1_700_000_000_000).toString(36));
    expect(timeB).toBe(timeA);
    expect(parseInt(countB, 36)).toBe(parseInt(countA, 36) + 1);
    expect(a).not.toBe(b);
  });
});

describe('parseNumber', () => {
  it.each([
    [' 12 ', 12],
    ['-3.5', -3.5],
    ['+.5', 0.5],
    ['1e3', 1000],
    ['2.5E-1', 0.25],
    ['007', 7],
    ['1.', null],
    ['1,000', null],
    ['NaN', null],
    ['Infinity', null],
    ['1e999', null],
    ['', null],
    ['   ', null],
    ['0x10', null],
    ['1e', null],
    ['.', null],
    ['-', null],
    ['1 2', null],
    ['١٢', null], // only ASCII digits count
  ])('parseNumber(%j) is %s', (text, expected) => {
    expect(parseNumber(text)).toBe(expected);
  });
});
