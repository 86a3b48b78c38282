import { describe, expect, it } from 'vitest';
import { createVariable, Dataset } from '../workspace/model';
import type { Cell } from '../workspace/types';
import { addVariablesByKey, appendCases, mergeKeyOf } from './merge';

const dataset = (names: string[], rows: Cell[][]) => new Dataset(names.map((name) => createVariable({ name })), rows);

describe('mergeKeyOf', () => {
  it('equates missing with missing and equal numbers, never a number with its text', () => {
    expect(mergeKeyOf(null)).toBe(mergeKeyOf(undefined));
    expect(mergeKeyOf(0)).toBe(mergeKeyOf(-0));
    expect(mergeKeyOf(1)).toBe(mergeKeyOf(1.0));
    expect(mergeKeyOf(1)).not.toBe(mergeKeyOf('1'));
    expect(mergeKeyOf('missing')).not.toBe(mergeKeyOf(null));
  });
});

describe('appendCases', () => {
  it('aligns by name, keeps the first file attributes and leaves absent cells missing', () => {
    const first = dataset(['a', 'b'], [[1, 2]]);
    first.variables[1].label = 'first b';
    const second = dataset(['b', 'c'], [['x', 3]]);
    second.variables[0].label = 'second b';
    const merged = appendCases(first, second);
    expect(merged.variables.map((v) => [v.name, v.label])).toEqual([
      ['a', ''],
      ['b', 'first b'],
      ['c', ''],
    ]);
    expect(merged.rows).toEqual([
      [1, 2, null],
      [null, 'x', 3],
    ]);
  });
});

describe('addVariablesByKey', () => {
  const first = dataset(['id', 'age'], [[3, 20], [7, 30], [null, 40], ['3', 50]]);
  const second = dataset(['id', 'age', 'score'], [[3, 99, 1], [3, 98, 2], [null, 97, 5], [8, 96, 6]]);

  it('joins the first match of each key, leaves unmatched cases missing and reports what it left out', () => {
    const { dataset: merged, duplicateKeys, droppedNames } = addVariablesByKey(first, second, 'id');
    expect(merged.variables.map((v) => v.name)).toEqual(['id', 'age', 'score']);
    expect(merged.rows).toEqual([
      [3, 20, 1],
      [7, 30, null],
      [null, 40, 5],
      ['3', 50, null],
    ]);
    expect(duplicateKeys).toBe(1);
    expect(droppedNames).toEqual(['age']);
  });

  it('refuses a key that one of the files lacks', () => {
    expect(() => addVariablesByKey(first, dataset(['x'], []), 'id')).toThrow('合并键「id」在两个数据集中都必须存在');
  });
});
