import { describe, expect, it } from 'vitest';
import { Dataset, createVariable } from '../workspace/model';
import type { Cell } from '../workspace/types';
import {
  evaluateCondition,
  evaluateExpression,
  evaluateNumeric,
  expressionVariables,
  filterRowIndices,
  parseExpression,
  subsetDataset,
  tokenizeExpression,
  type ExpressionValue,
  type NameResolver,
} from './expression';

const resolverOf =
  (values: Record<string, number | string | null>): NameResolver =>
  (name) =>
    Object.hasOwn(values, name) ? values[name] : null;

// Expected values are worked out by hand from the language's rules; "null" is missing.
describe('evaluateExpression', () => {
  const vars = { a: null, two: 2, score: 5, 成绩: 75, AND: 3, x: 3, s: 'abc', empty: '' };
  const cases: [string, ExpressionValue][] = [
    // precedence and grouping
    ['1 + 2 * 3', 7],
    ['(1 + 2) * 3', 9],
    ['- 2 * 3', -6],
    ['2 - - 3', 5],
    ['- - 2', 2],
    ['7 - 2 - 1', 4],
    ['8 / 4 / 2', 1],
    // missing propagation and three-valued logic
    ['a + 1', null],
    ['a > 1', null],
    ['-a', null],
    ['(a > 1) OR 1', true],
    ['(a > 1) | 1', true],
    ['(a > 1) AND 0', false],
    ['(a > 1) & 0', false],
    ['(a > 1) AND 1', null],
    ['(a > 1) or 0', null],
    ['NOT (a > 1)', null],
    ['NOT NOT 1', true],
    ['!0', true],
    ['not two', false],
    // division, domains and overflow
    ['5 / 0', null],
    ['MOD(5, 0)', null],
    ['SQRT(-1)', null],
    ['LN(0)', null],
    ['LOG10(-1)', null],
    ['EXP(1000) > 5', true],
    ['EXP(1000) + 1', null],
    // texts and mixed comparisons
    ['"abc" = \'abc\'', true],
    ['"10" > "9"', false],
    ['"a" != "b"', true],
    ['s <> "abc"', false],
    ['2 == 2', true],
    ['1 = "1"', null],
    ['(two > 1) = 1', null],
    ['(two > 1) + 1', null],
    // names: exact case, Chinese, keywords in operand position
    ['Score + 1', null],
    ['score + 1', 6],
    ['成绩 >= 60', true],
    ['x = AND', true],
    // functions, case-insensitive
    ['abs(-3)', 3],
    ['Sqrt(16)', 4],
    ['EXP(0)', 1],
    ['LN(1)', 0],
    ['log10(1000)', 3],
    ['MOD(-7, 3)', -1],
    ['MOD(7, -3)', 1],
    ['MIN(3, a, 1)', 1],
    ['MAX("z", 2, -1)', 2],
    ['MIN()', null],
    ['MEAN(1, "x", 3)', 2],
    ['SUM(1, a, 2.5)', 3.5],
    ['SUM()', null],
    ['SD(5)', null],
    ['SD(5, a)', null],
    ['IF(two > 1, "big", "small")', 'big'],
    ['IF(a > 1, "big", "small")', 'small'],
    ['if(empty, 1, 2)', 2],
    ['IF(1, 2)', 2],
    ['IF(0, 2)', null],
    ['ROUND(2.5)', 3],
    ['ROUND(-2.5)', -2],
    // 1.005 * 100 is 100.49999999999999 in binary arithmetic
    ['ROUND(1.005, 2)', 1],
    ['ROUND(12.345, -1)', 12],
    // second argument truncated toward zero: 1.9 -> 1 decimal; 1.25 * 10 = 12.5 exactly
    ['ROUND(1.25, 1.9)', 1.3],
    ['ROUND(2.5, "x")', 3],
    ['ROUND(s)', null],
    ['TRUNC(-2.7)', -2],
    ['TRUNC(2.7)', 2],
    ['TRUNC("1")', null],
  ];

  it.each(cases)('%s', (text, expected) => {
    expect(evaluateExpression(text, resolverOf(vars))).toBe(expected);
  });

  it('computes SD as the sample standard deviation', () => {
    // 2,4,4,4,5,5,7,9: mean 5, squared deviations sum to 32, divisor n - 1 = 7
    expect(evaluateExpression('SD(2, 4, 4, 4, 5, 5, 7, 9)', () => null)).toBeCloseTo(Math.sqrt(32 / 7), 12);
  });

  it('combines truth values by Kleene logic', () => {
    const T = '(1 = 1)';
    const F = '(1 = 0)';
    const M = '(a = 1)';
    const truth: [string, string, boolean | null, boolean | null][] = [
      // left, right, AND, OR
      [T, T, true, true],
      [T, F, false, true],
      [T, M, null, true],
      [F, F, false, false],
      [F, M, false, null],
      [M, M, null, null],
    ];
    for (const [left, right, and, or] of truth) {
      for (const [l, r] of [
        [left, right],
        [right, left],
      ]) {
        expect(evaluateExpression(`${l} AND ${r}`, resolverOf(vars))).toBe(and);
        expect(evaluateExpression(`${l} OR ${r}`, resolverOf(vars))).toBe(or);
      }
    }
  });

  it('evaluates both sides of AND and OR and every argument of IF', () => {
    expect(() => evaluateExpression('0 AND foo(1)', () => null)).toThrow('未知函数：foo');
    expect(() => evaluateExpression('1 OR foo(1)', () => null)).toThrow('未知函数：foo');
    expect(() => evaluateExpression('IF(1, 2, Foo(1))', () => null)).toThrow('未知函数：Foo');
  });

  it('reads the text anew on every call', () => {
    let value: number | null = 1;
    const resolve: NameResolver = () => value;
    expect(evaluateExpression('v + 1', resolve)).toBe(2);
    value = null;
    expect(evaluateExpression('v + 1', resolve)).toBeNull();
  });
});

describe('parseExpression', () => {
  // A compact rendering of the tree so that grouping is visible.
  const show = (text: string): string => {
    const render = (n: ReturnType<typeof parseExpression>): string => {
      switch (n.kind) {
        case 'number':
        case 'string':
          return String(n.value);
        case 'ident':
          return n.name;
        case 'unary':
          return `(-${render(n.operand)})`;
        case 'not':
          return `(NOT ${render(n.operand)})`;
        case 'call':
          return `${n.name}[${n.args.map(render).join(',')}]`;
        default:
          return `(${render(n.left)} ${n.op} ${render(n.right)})`;
      }
    };
    return render(parseExpression(tokenizeExpression(text)));
  };

  it.each([
    ['NOT a > 1', '(NOT (a > 1))'],
    ['a > 1 AND b < 2 OR c = 3', '(((a > 1) and (b < 2)) or (c = 3))'],
    ['a | b & c', '(a or (b and c))'],
    ['! a = b', '(NOT (a = b))'],
    ['1 - 2 + 3 * -x', '((1 - 2) + (3 * (-x)))'],
    ['f()', 'f[]'],
    ['g(1, a OR b)', 'g[1,(a or b)]'],
    ['x = AND', '(x = AND)'],
    ['AND(1)', 'AND[1]'],
  ])('%s', (text, expected) => {
    expect(show(text)).toBe(expected);
  });
});

const messageOf = (action: () => unknown): string | undefined => {
  try {
    action();
  } catch (err) {
    return (err as Error).message;
  }
  return undefined;
};

describe('expression errors', () => {
  it.each([
    ['1.2.3', '第 1 个字符处的数字无效：1.2.3'],
    ['x + 12.', '第 5 个字符处的数字无效：12.'],
    // no exponent: 1e5 is the number 1 followed by the identifier e5
    ['1e5', '第 2 个字符处存在多余内容'],
    ['"abc', '第 1 个字符处的字符串缺少结束引号'],
    ["x = 'ab\"", '第 5 个字符处的字符串缺少结束引号'],
    ['a # b', '第 3 个字符处存在不支持的符号：#'],
    // positions count UTF-16 units: a Chinese character is one, the astral 𝑥 is two
    ['成绩 ＞ 1', '第 4 个字符处存在不支持的符号：＞'],
    ['𝑥 # 1', '第 4 个字符处存在不支持的符号：#'],
    ['a + 😀', '第 5 个字符处存在不支持的符号：😀'],
    ['a < b < c', '第 7 个字符处存在多余内容'],
    ['a >= 1 <> 0', '第 8 个字符处存在多余内容'],
    ['(1) (2)', '第 5 个字符处存在多余内容'],
    ['f(1, 2', '缺少右括号'],
    ['(1 + 2', '缺少右括号'],
    ['', '表达式意外结束'],
    [' \t\u3000', '表达式意外结束'],
    ['\u0085\u2028\u00a0', '表达式意外结束'],
    ['\ufeff1', '第 1 个字符处存在不支持的符号：\ufeff'],
    ['1 +', '表达式意外结束'],
    ['NOT', '表达式意外结束'],
    // no unary plus
    ['+1', '第 1 个字符处存在语法错误'],
    ['1 + )', '第 5 个字符处存在语法错误'],
    ['f(1,)', '第 5 个字符处存在语法错误'],
    ['foo(1)', '未知函数：foo'],
    ['AND(1)', '未知函数：AND'],
  ])('%s', (text, message) => {
    expect(messageOf(() => evaluateExpression(text, () => null))).toBe(message);
  });
});

describe('evaluateNumeric and evaluateCondition', () => {
  const resolve = resolverOf({ a: null, t: 'x' });
  it.each([
    ['1 > 0', 1, true],
    ['1 < 0', 0, false],
    ['2.5', 2.5, true],
    ['-1', -1, true],
    ['0', 0, false],
    ['"x"', null, true],
    ['""', null, false],
    ['a', null, false],
    ['a > 1', null, false],
    ['EXP(1000)', null, true],
  ])('%s', (text, numeric, condition) => {
    expect(evaluateNumeric(text, resolve)).toBe(numeric);
    expect(evaluateCondition(text, resolve)).toBe(condition);
  });
});

describe('expressionVariables', () => {
  it.each([
    ['score > 60 AND Mean(x, y) = 2', ['score', 'x', 'y']],
    ['sum + If + b + B + b OR not c', ['b', 'B', 'c']],
    ['"quoted" = 成绩', ['成绩']],
    ['1', []],
  ])('%s', (text, names) => {
    expect(expressionVariables(text)).toEqual(names);
  });

  it('raises the tokenizer error', () => {
    expect(() => expressionVariables('a # b')).toThrow('第 3 个字符处存在不支持的符号：#');
  });
});

describe('filterRowIndices and subsetDataset', () => {
  const variables = [
    createVariable({ name: 'age', valueLabels: { '30': 'thirty' }, missingValues: [99] }),
    createVariable({ name: 'city', type: 'string' }),
    // same name as the first: the later column wins in expressions
    createVariable({ name: 'dup' }),
    createVariable({ name: 'dup' }),
  ];
  const rows: Cell[][] = [
    [25, 'Beijing', 1, 10],
    [40, 'Shanghai', 10, 1],
    [null, 'Beijing', 1, 10],
    [35, null, 1, 10],
    [Infinity, 'Beijing'],
  ];
  const data = new Dataset(variables, rows);

  it.each([
    ['age > 30', [1, 3]],
    ['age > 30 OR city = "Beijing"', [0, 1, 2, 3, 4]],
    ['NOT (age > 30)', [0]],
    ['city <> "Beijing"', [1]],
    ['dup > 5', [0, 2, 3]],
    // an infinite cell and a cell beyond a short row read as missing
    ['age > 100 OR dup < 5', [1]],
    ['nosuch = 1 OR age < 30', [0]],
    ['1', [0, 1, 2, 3, 4]],
  ])('%s', (text, expected) => {
    expect(filterRowIndices(data, text)).toEqual(expected);
  });

  it('raises syntax and unknown-function errors, except over no rows', () => {
    expect(() => filterRowIndices(data, 'age >')).toThrow('表达式意外结束');
    expect(() => filterRowIndices(data, 'foo(age)')).toThrow('未知函数：foo');
    const noRows = new Dataset(variables, []);
    expect(filterRowIndices(noRows, 'age >')).toEqual([]);
    expect(filterRowIndices(noRows, 'foo(age)')).toEqual([]);
  });

  it('copies the chosen rows in the given order, skipping indices out of range', () => {
    const subset = subsetDataset(data, [2, 0, 2, -1, 5, 1.5]);
    expect(subset).not.toBe(data);
    expect(subset.rows).toEqual([rows[2], rows[0], rows[2]]);
    expect(subset.variables.map((v) => v.name)).toEqual(['age', 'city', 'dup', 'dup']);

    // nothing changeable is shared with the source or between duplicated rows
    subset.rows[0][1] = 'changed';
    subset.variables[0].valueLabels['1'] = 'one';
    subset.variables[0].missingValues.push(-1);
    expect(subset.rows[2][1]).toBe('Beijing');
    expect(data.rows[2][1]).toBe('Beijing');
    expect(data.variables[0].valueLabels).toEqual({ '30': 'thirty' });
    expect(data.variables[0].missingValues).toEqual([99]);
  });
});
