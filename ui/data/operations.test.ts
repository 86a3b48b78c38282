import { describe, expect, it } from 'vitest';
import { createVariable, Dataset } from '../workspace/model';
import type { Cell, VariableInit } from '../workspace/types';
import {
  aggregateDataset,
  computeColumn,
  computeVariable,
  parseRecodeValue,
  recodeRanges,
  recodeValues,
  validateExpression,
  type AggregateFunction,
  type RangeRule,
  type ValueRule,
} from './operations';

function data(vars: VariableInit[], rows: Cell[][]): Dataset {
  return new Dataset(vars.map(createVariable), rows);
}

// Expected values are worked out by hand from the operations' rules.
const scores = () =>
  data(
    [{ name: 'pretest', label: '前测成绩', decimals: 0, measure: 'ordinal' }, { name: 'posttest' }, { name: 'gender', type: 'string' }],
    [
      [60, 70, '男'],
      [null, 80, '女'],
      [90, 100, '男'],
      [1, 9, ''],
    ],
  );

describe('validateExpression', () => {
  const cases: [string, string[]][] = [
    ['', ['表达式不能为空']],
    ['   ', ['表达式不能为空']],
    ['pretest + posttest', []],
    ['a + b * pretest + a', ['变量不存在：a', '变量不存在：b']],
    ['SUM(pretest) + if(1, 2, 3)', []],
    ['pretest # 2', ['第 9 个字符处存在不支持的符号：#']],
    // Syntax is left to evaluation.
    ['pretest >', []],
  ];
  it.each(cases)('%j gives %j', (text, messages) => {
    expect(validateExpression(scores(), text)).toEqual(messages);
  });
});

describe('computeColumn and computeVariable', () => {
  const cases: [string, (number | null)[]][] = [
    ['(pretest + posttest) / 2', [65, null, 95, 5]],
    ['0.1 + 0.2 - 0.3 + pretest * 0', [0, null, 0, 0]],
    ['pretest > 50', [1, null, 1, 0]],
    // Text cells reach comparisons; arithmetic on them stays missing.
    ['IF(gender = "男", 1, 0)', [1, 0, 1, 0]],
    ['gender + 1', [null, null, null, null]],
    ['gender', [null, null, null, null]],
    ['5 / (posttest - posttest)', [null, null, null, null]],
  ];
  it.each(cases)('computes %s per case', (expr, column) => {
    expect(computeColumn(scores(), expr)).toEqual(column);
  });

  it('appends a new numeric scale variable with 2 decimals', () => {
    const ds = scores();
    expect(computeVariable(ds, '  mean2 ', '(pretest + posttest) / 2')).toEqual({ name: 'mean2', created: true });
    expect(ds.variables[3]).toMatchObject({ name: 'mean2', type: 'numeric', measure: 'scale', decimals: 2, label: '' });
    expect(ds.getColumn('mean2')).toEqual([65, null, 95, 5]);
  });

  it('overwrites an existing variable keeping its type and label', () => {
    const ds = scores();
    expect(computeVariable(ds, 'gender', 'pretest * 2')).toEqual({ name: 'gender', created: false });
    expect(ds.variables).toHaveLength(3);
    expect(ds.variables[2]).toMatchObject({ type: 'string', label: '' });
    expect(ds.getColumn('gender')).toEqual([120, null, 180, 2]);
  });

  const failures: [string, string, string][] = [
    ['', '', '表达式不能为空'],
    ['t', 'a + b', '变量不存在：a；变量不存在：b'],
    ['  ', 'pretest + 1', '请输入目标变量名'],
    ['t', 'pretest >', '表达式意外结束'],
    ['t', 'and(pretest)', '未知函数：and'],
  ];
  it.each(failures)('target %j with %j fails with %s and changes nothing', (target, expr, message) => {
    const ds = scores();
    const before = JSON.stringify(ds);
    expect(() => computeVariable(ds, target, expr)).toThrow(message);
    expect(JSON.stringify(ds)).toBe(before);
  });
});

describe('parseRecodeValue', () => {
  const cases: [string, boolean, number | string | null][] = [
    ['', true, null],
    ['  ', false, null],
    [' 12.5 ', true, 12.5],
    ['abc', true, null],
    [' abc ', false, 'abc'],
    ['01', false, '01'],
  ];
  it.each(cases)('%j numeric=%s gives %j', (text, numeric, value) => {
    expect(parseRecodeValue(text, numeric)).toBe(value);
  });
});

describe('recodeValues', () => {
  const codes = () => data([{ name: 'x', measure: 'nominal', decimals: 0 }, { name: 's', type: 'string' }], [[1, 'a'], [2, 'b'], [9, 'a'], [null, null], [3, 'c']]);
  const cases: [string, ValueRule[], boolean, (number | null)[], number][] = [
    ['later rule wins over the same key', [{ from: '1', to: '10' }, { from: '01', to: '20' }], true, [20, 2, 9, null, 3], 1],
    ['empty from is ignored, empty to gives missing', [{ from: ' ', to: '5' }, { from: '9', to: '' }], true, [1, 2, null, null, 3], 1],
    ['keep off empties unmatched cells', [{ from: '1.0', to: '7' }], false, [7, null, null, null, null], 1],
    ['an unreadable old value matches nothing', [{ from: 'x', to: '7' }, { from: '2', to: '4' }], true, [1, 4, 9, null, 3], 1],
  ];
  it.each(cases)('%s', (_, rules, keep, column, changed) => {
    const ds = codes();
    const result = recodeValues(ds, 'x', rules, 'y', keep);
    expect(result).toEqual({ name: 'y', changed });
    expect(ds.getColumn('y')).toEqual(column);
    expect(ds.getVariable('y')).toMatchObject({ type: 'numeric', measure: 'nominal', label: '重编码自 x', decimals: 2 });
  });

  it('recodes a text source by its trimmed text', () => {
    const ds = codes();
    expect(recodeValues(ds, 's', [{ from: ' a ', to: ' A ' }], 's2', false)).toEqual({ name: 's2', changed: 2 });
    expect(ds.getColumn('s2')).toEqual(['A', null, 'A', null, null]);
    expect(ds.getVariable('s2')?.type).toBe('string');
  });

  it('into the source name keeps unmatched cells and adds no variable', () => {
    const ds = codes();
    expect(recodeValues(ds, 'x', [{ from: '1', to: '0' }], ' x ', false)).toEqual({ name: 'x', changed: 1 });
    expect(ds.variables).toHaveLength(2);
    expect(ds.getColumn('x')).toEqual([0, 2, 9, null, 3]);
    expect(ds.getVariable('x')?.label).toBe('');
  });

  it('makes a taken target name unique', () => {
    const ds = codes();
    expect(recodeValues(ds, 'x', [{ from: '1', to: '0' }], 's', true).name).toBe('s2');
  });

  const failures: [string, ValueRule[], string, string][] = [
    ['nope', [{ from: '1', to: '2' }], 'y', '变量不存在：nope'],
    ['x', [{ from: '', to: '2' }], 'y', '请至少设置一条重编码规则'],
    ['x', [{ from: '1', to: '2' }], '  ', '请输入目标变量名'],
  ];
  it.each(failures)('source %s rules %j target %j fails with %s', (source, rules, target, message) => {
    const ds = codes();
    const before = JSON.stringify(ds);
    expect(() => recodeValues(ds, source, rules, target, true)).toThrow(message);
    expect(JSON.stringify(ds)).toBe(before);
  });
});

describe('recodeRanges', () => {
  const nums = () => data([{ name: 'x', measure: 'ordinal' }, { name: 's', type: 'string' }], [[7, 'a'], [11, 'b'], [null, 'c'], [3, 'd'], [20, 'e']]);
  const cases: [string, RangeRule[], boolean, (number | null)[], number][] = [
    ['first match wins, bounds inclusive', [{ from: 'LO', to: '10', value: '1' }, { from: '5', to: 'hi', value: '2' }], false, [1, 2, null, 1, 2], 4],
    ['empty bounds are open', [{ from: '', to: '7', value: '1' }], true, [1, 11, null, 1, 20], 2],
    ['HI–LO and unreadable bounds are dropped', [{ from: 'HI', to: 'LO', value: '9' }, { from: 'a', to: '5', value: '9' }, { from: '10', to: '15', value: '' }], true, [7, null, null, 3, 20], 1],
  ];
  it.each(cases)('%s', (_, rules, keep, column, changed) => {
    const ds = nums();
    expect(recodeRanges(ds, 'x', rules, 'band', keep)).toEqual({ name: 'band', changed });
    expect(ds.getColumn('band')).toEqual(column);
    expect(ds.getVariable('band')).toMatchObject({ type: 'numeric', measure: 'ordinal', label: '区间重编码自 x' });
  });

  it('into the source name without the flag empties unmatched cells', () => {
    const ds = nums();
    recodeRanges(ds, 'x', [{ from: '0', to: '10', value: '1' }], 'x', false);
    expect(ds.getColumn('x')).toEqual([1, null, null, 1, null]);
    expect(ds.variables).toHaveLength(2);
  });

  const failures: [string, RangeRule[], string, string][] = [
    ['s', [{ from: '1', to: '2', value: '3' }], 'y', '区间重编码仅支持数值型变量'],
    ['nope', [{ from: '1', to: '2', value: '3' }], 'y', '变量不存在：nope'],
    ['x', [{ from: 'HI', to: '2', value: '3' }], 'y', '请至少设置一条有效的区间重编码规则'],
    ['x', [{ from: '1', to: '2', value: '3' }], '', '请输入目标变量名'],
  ];
  it.each(failures)('source %s rules %j target %j fails with %s', (source, rules, target, message) => {
    const ds = nums();
    const before = JSON.stringify(ds);
    expect(() => recodeRanges(ds, source, rules, target, true)).toThrow(message);
    expect(JSON.stringify(ds)).toBe(before);
  });
});

describe('aggregateDataset', () => {
  const classes = () =>
    data(
      [
        { name: 'class', valueLabels: { '1': 'A' }, missingValues: [99] },
        { name: 'score', label: '前测成绩', decimals: 1, measure: 'scale', valueLabels: { '5': 'x' }, missingValues: [-1] },
        { name: 'kind', type: 'string' },
      ],
      [
        [2, 10, 'u'],
        [1, 4, 'u'],
        [2, 20, 'v'],
        [-0, null, 'w'],
        [0, 'n/a', 'w'],
        [1, 6, 'u'],
        ['1', 3, 'u'],
        [null, 8, 'u'],
      ],
    );
  // Groups in order of first appearance: 2, 1, 0 (with -0), "1", missing.
  const cases: [AggregateFunction, (number | null)[]][] = [
    ['mean', [15, 5, null, 3, 8]],
    ['sum', [30, 10, null, 3, 8]],
    ['count', [2, 2, null, 1, 1]],
    ['sd', [Math.sqrt(50), Math.sqrt(2), null, null, null]],
    ['min', [10, 4, null, 3, 8]],
    ['max', [20, 6, null, 3, 8]],
  ];
  it.each(cases)('%s per group', (fn, values) => {
    const ds = classes();
    const before = JSON.stringify(ds);
    const out = aggregateDataset(ds, ['class'], ['score'], fn);
    expect(out.rows.map((r) => r[0])).toEqual([2, 1, -0, '1', null]);
    expect(out.rows.map((r) => r[1])).toEqual(values);
    expect(JSON.stringify(ds)).toBe(before);
  });

  it('copies group variables and names value copies by the function', () => {
    const ds = classes();
    const out = aggregateDataset(ds, ['kind', 'class'], ['score', 'class'], 'mean');
    expect(out.variables.map((v) => v.name)).toEqual(['kind', 'class', 'score_mean', 'class_mean']);
    expect(out.variables[1]).toMatchObject({ valueLabels: { '1': 'A' }, missingValues: [99] });
    expect(out.variables[2]).toMatchObject({ id: `${ds.variables[1].id}_mean`, label: '前测成绩（mean）', decimals: 1, valueLabels: {}, missingValues: [] });
    expect(out.variables[3].label).toBe('class（mean）');
    expect(out.rows).toHaveLength(6);
    expect(out.rows[0]).toEqual(['u', 2, 10, 2]);
  });

  it('keeps names unique when a group variable already bears a produced name', () => {
    const ds = data([{ name: 'score_mean' }, { name: 'score' }], [[1, 2]]);
    const out = aggregateDataset(ds, ['score_mean'], ['score'], 'mean');
    expect(out.variables.map((v) => v.name)).toEqual(['score_mean', 'score_mean2']);
  });

  const failures: [string[], string[], string][] = [
    [[], ['score'], '请至少选择一个分组变量'],
    [['class'], [], '请至少选择一个聚合变量'],
    [['class', 'nope'], ['zip'], '变量不存在：nope'],
    [['class'], ['zip'], '变量不存在：zip'],
  ];
  it.each(failures)('groups %j values %j fail with %s', (groups, values, message) => {
    expect(() => aggregateDataset(classes(), groups, values, 'mean')).toThrow(message);
  });
});
