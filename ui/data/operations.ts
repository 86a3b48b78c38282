// The data operations behind the Data menu's compute, recode and aggregate. Each checks
// everything before it writes, so a failure leaves the data set as it was.
import { shortestNumberText } from '../workspace/format';
import { translate } from '../workspace/i18n';
import { variableNameError } from '../workspace/variableName';
import { createVariable, cloneVariable, Dataset, uniqueVariableName } from '../workspace/model';
import type { Cell, DatasetShape, Variable } from '../workspace/types';
import { compileRowExpression, expressionVariables, type ExpressionValue } from './expression';

export interface ValueRule {
  from: string;
  to: string;
}

export interface RangeRule {
  from: string;
  to: string;
  value: string;
}

export interface ComputeResult {
  name: string;
  created: boolean;
}

export interface RecodeResult {
  name: string;
  changed: number;
}

export const AGGREGATE_FUNCTIONS = ['mean', 'sum', 'count', 'sd', 'min', 'max'] as const;
export type AggregateFunction = (typeof AGGREGATE_FUNCTIONS)[number];

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** A decimal number as the user writes it: digits with an optional point, sign allowed. */
const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

function readDecimal(text: string): number | null {
  const trimmed = text.trim();
  if (!DECIMAL.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

/** Messages for an expression's text and names; syntax is checked when it is evaluated. */
export function validateExpression(dataset: DatasetShape, text: string): string[] {
  const trimmed = text.trim();
  if (trimmed === '') return ['表达式不能为空'];
  let names: string[];
  try {
    names = expressionVariables(trimmed);
  } catch (error) {
    return [(error as Error).message];
  }
  const known = new Set(dataset.variables.map((v) => v.name));
  return names.filter((name) => !known.has(name)).map((name) => `变量不存在：${name}`);
}

function numericResult(value: ExpressionValue): number | null {
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (!isFiniteNumber(value)) return null;
  // Rounding residue such as 0.1 + 0.2 - 0.3 is stored as an exact 0.
  return Math.abs(value) < 1e-12 ? 0 : value;
}

/**
 * One number or missing per case. Text cells reach the expression so that comparisons
 * such as gender = "男" work; arithmetic on a text is still missing.
 */
export function computeColumn(dataset: DatasetShape, text: string): (number | null)[] {
  if (dataset.rows.length === 0) return [];
  const evaluateRow = compileRowExpression(dataset, text);
  const column: (number | null)[] = new Array(dataset.rows.length);
  for (let i = 0; i < dataset.rows.length; i += 1) column[i] = numericResult(evaluateRow(i));
  return column;
}

function setColumn(dataset: DatasetShape, index: number, values: readonly Cell[]): void {
  dataset.rows.forEach((row, r) => {
    // A short row is padded so the written cell lands in its own column.
    while (row.length < index) row.push(null);
    row[index] = values[r] ?? null;
  });
}

function appendColumn(dataset: DatasetShape, variable: Variable, values: readonly Cell[]): void {
  const index = dataset.variables.length;
  dataset.variables.push(variable);
  setColumn(dataset, index, values);
}

export function computeVariable(dataset: DatasetShape, target: string, text: string): ComputeResult {
  const messages = validateExpression(dataset, text);
  if (messages.length > 0) throw new Error(messages.join('；'));
  const name = target.trim();
  if (name === '') throw new Error('请输入目标变量名');
  const index = dataset.variables.findIndex((v) => v.name === name);
  // A new variable needs a name later expressions can use; an existing one is overwritten as it is.
  if (index < 0) refuseName(name);
  const column = computeColumn(dataset, text);
  if (index >= 0) {
    setColumn(dataset, index, column);
    return { name, created: false };
  }
  appendColumn(dataset, createVariable({ name, type: 'numeric', measure: 'scale' }), column);
  return { name, created: true };
}

function refuseName(name: string): void {
  const error = variableNameError(name);
  if (error !== undefined) throw new Error(error);
}

/** The trimmed target of a recode; a new variable's name must be one expressions can use. */
function recodeTarget(target: string, source: Variable): string {
  const name = target.trim();
  if (name !== '' && name !== source.name) refuseName(name);
  return name;
}

/** A recode value: missing when blank, a number (or missing) for a numeric source, else the text. */
export function parseRecodeValue(text: string, numeric: boolean): number | string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  return numeric ? readDecimal(trimmed) : trimmed;
}

/**
 * A numeric new value that is not blank must read as a number: otherwise the matched
 * cells would silently turn missing, in place when recoding into the source.
 */
function readNewValue(text: string, numeric: boolean): number | string | null {
  const value = parseRecodeValue(text, numeric);
  if (value === null && text.trim() !== '') throw new Error(translate('recode.badNewValue', { value: text.trim() }));
  return value;
}

function cellKey(cell: Cell | undefined): string {
  if (cell === null || cell === undefined) return '';
  return typeof cell === 'number' ? shortestNumberText(cell) : cell;
}

function sourceOf(dataset: DatasetShape, name: string): { index: number; variable: Variable } {
  const index = dataset.variables.findIndex((v) => v.name === name);
  if (index < 0) throw new Error(`变量不存在：${name}`);
  return { index, variable: dataset.variables[index] };
}

function writeRecode(
  dataset: DatasetShape,
  source: { index: number; variable: Variable },
  target: string,
  values: Cell[],
  makeVariable: (name: string) => Variable,
): string {
  if (target === source.variable.name) {
    setColumn(dataset, source.index, values);
    return target;
  }
  const name = uniqueVariableName(
    dataset.variables.map((v) => v.name),
    target,
  );
  appendColumn(dataset, makeVariable(name), values);
  return name;
}

export function recodeValues(dataset: DatasetShape, sourceName: string, rules: readonly ValueRule[], target: string, keepUnmatched: boolean): RecodeResult {
  const source = sourceOf(dataset, sourceName);
  const numeric = source.variable.type === 'numeric';
  const map = new Map<string, number | string | null>();
  for (const rule of rules) {
    const from = rule.from.trim();
    if (from === '') continue;
    let key: string;
    if (numeric) {
      const value = readDecimal(from);
      // A key no cell can have: an unreadable old value matches nothing.
      key = value === null ? `\u0000${from}` : shortestNumberText(value);
    } else {
      key = from;
    }
    map.set(key, readNewValue(rule.to, numeric));
  }
  if (map.size === 0) throw new Error('请至少设置一条重编码规则');
  const name = recodeTarget(target, source.variable);
  const keep = keepUnmatched || name === source.variable.name;
  let changed = 0;
  const values = dataset.rows.map((row) => {
    const cell = row[source.index] ?? null;
    const key = cellKey(cell);
    if (key !== '' && map.has(key)) {
      changed += 1;
      return map.get(key) ?? null;
    }
    return keep ? cell : null;
  });
  if (name === '') throw new Error('请输入目标变量名');
  const written = writeRecode(dataset, source, name, values, (n) =>
    createVariable({ name: n, type: source.variable.type, measure: source.variable.measure, label: `重编码自 ${source.variable.name}` }),
  );
  return { name: written, changed };
}

interface Range {
  lower: number;
  upper: number;
  value: number | null;
}

function readBound(text: string, open: string): number | null {
  const trimmed = text.trim().toUpperCase();
  if (trimmed === '' || trimmed === open) return open === 'LO' ? -Infinity : Infinity;
  return readDecimal(trimmed);
}

export function recodeRanges(dataset: DatasetShape, sourceName: string, rules: readonly RangeRule[], target: string, keepUnmatched: boolean): RecodeResult {
  const source = sourceOf(dataset, sourceName);
  if (source.variable.type !== 'numeric') throw new Error('区间重编码仅支持数值型变量');
  const ranges: Range[] = [];
  for (const rule of rules) {
    const lower = readBound(rule.from, 'LO');
    const upper = readBound(rule.to, 'HI');
    if (lower === null || upper === null) continue;
    ranges.push({ lower, upper, value: readNewValue(rule.value, true) as number | null });
  }
  if (ranges.length === 0) throw new Error('请至少设置一条有效的区间重编码规则');
  const name = recodeTarget(target, source.variable);
  let changed = 0;
  const values = dataset.rows.map((row) => {
    const cell = row[source.index] ?? null;
    if (!isFiniteNumber(cell)) return keepUnmatched ? cell : null;
    const hit = ranges.find((r) => r.lower <= cell && cell <= r.upper);
    if (hit) {
      changed += 1;
      return hit.value;
    }
    return keepUnmatched ? cell : null;
  });
  if (name === '') throw new Error('请输入目标变量名');
  const written = writeRecode(dataset, source, name, values, (n) =>
    createVariable({ name: n, type: 'numeric', measure: source.variable.measure, label: `区间重编码自 ${source.variable.name}` }),
  );
  return { name: written, changed };
}

function summarise(values: readonly number[], fn: AggregateFunction): number | null {
  const n = values.length;
  if (n === 0) return null;
  switch (fn) {
    case 'count':
      return n;
    case 'sum':
      return values.reduce((a, b) => a + b, 0);
    case 'mean':
      return values.reduce((a, b) => a + b, 0) / n;
    case 'min':
      return values.reduce((a, b) => (b < a ? b : a));
    case 'max':
      return values.reduce((a, b) => (b > a ? b : a));
    case 'sd': {
      if (n < 2) return null;
      const mean = values.reduce((a, b) => a + b, 0) / n;
      const squares = values.reduce((a, b) => a + (b - mean) * (b - mean), 0);
      return Math.sqrt(squares / (n - 1));
    }
  }
}

/** Cells of the same group share this key: missing, number by its shortest text, or text. */
function groupCellKey(cell: Cell | undefined): string {
  if (cell === null || cell === undefined) return 'm';
  return typeof cell === 'number' ? `n${shortestNumberText(cell)}` : `s${cell}`;
}

export function aggregateDataset(dataset: DatasetShape, groupNames: readonly string[], valueNames: readonly string[], fn: AggregateFunction): Dataset {
  if (groupNames.length === 0) throw new Error('请至少选择一个分组变量');
  if (valueNames.length === 0) throw new Error('请至少选择一个聚合变量');
  const indexOf = (name: string) => {
    const index = dataset.variables.findIndex((v) => v.name === name);
    if (index < 0) throw new Error(`变量不存在：${name}`);
    return index;
  };
  const groupIdx = groupNames.map(indexOf);
  const valueIdx = valueNames.map(indexOf);

  const groups = new Map<string, { cells: Cell[]; values: number[][] }>();
  for (const row of dataset.rows) {
    // JSON keeps the parts apart whatever characters a text holds.
    const key = JSON.stringify(groupIdx.map((i) => groupCellKey(row[i])));
    let group = groups.get(key);
    if (!group) {
      group = { cells: groupIdx.map((i) => row[i] ?? null), values: valueIdx.map(() => []) };
      groups.set(key, group);
    }
    valueIdx.forEach((i, k) => {
      const cell = row[i];
      if (isFiniteNumber(cell)) group.values[k].push(cell);
    });
  }

  const variables: Variable[] = groupIdx.map((i) => cloneVariable(dataset.variables[i]));
  for (const i of valueIdx) {
    const source = dataset.variables[i];
    variables.push({
      ...cloneVariable(source),
      id: `${source.id}_${fn}`,
      // A group variable may already bear the name (score_mean); names stay unique.
      name: uniqueVariableName(
        variables.map((v) => v.name),
        `${source.name}_${fn}`,
      ),
      label: `${source.label === '' ? source.name : source.label}（${fn}）`,
      valueLabels: {},
      missingValues: [],
    });
  }
  const rows: Cell[][] = [...groups.values()].map((g) => [...g.cells, ...g.values.map((v) => summarise(v, fn))]);
  const result = new Dataset([], []);
  result.variables = variables;
  result.rows = rows;
  return result;
}

