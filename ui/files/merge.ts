// Bringing a second data set into the current one: its cases appended by variable name, or
// its variables joined onto the current cases through a key variable (a left join).
import { cloneVariable, Dataset } from '../workspace/model';
import type { Cell, Variable } from '../workspace/types';
import { shortestNumberText } from '../workspace/format';

/** Key cells are equal when both are missing, equal numbers, or the same text; 1 never equals "1". */
export function mergeKeyOf(cell: Cell | undefined): string {
  if (cell === null || cell === undefined) return 'missing';
  return typeof cell === 'number' ? `n:${shortestNumberText(cell)}` : `s:${cell}`;
}

export function appendCases(first: Dataset, second: Dataset): Dataset {
  const names = first.variables.map((v) => v.name);
  const known = new Set(names);
  for (const v of second.variables) if (!known.has(v.name)) names.push(v.name);
  const variables = names.map((name) => cloneVariable((first.getVariable(name) ?? second.getVariable(name)) as Variable));
  const pick = (dataset: Dataset) => {
    const positions = names.map((name) => dataset.variableIndex(name));
    return dataset.rows.map((row) => positions.map((p) => (p < 0 ? null : (row[p] ?? null))));
  };
  const merged = new Dataset(variables);
  merged.rows = pick(first).concat(pick(second));
  return merged;
}

export interface KeyedMerge {
  dataset: Dataset;
  /** Cases of the second data set left unused because an earlier case had the same key. */
  duplicateKeys: number;
  /** Variables of the second data set left out because the first has one of that name. */
  droppedNames: string[];
}

export function addVariablesByKey(first: Dataset, second: Dataset, key: string): KeyedMerge {
  const firstKey = first.variableIndex(key);
  const secondKey = second.variableIndex(key);
  if (firstKey < 0 || secondKey < 0) throw new Error(`合并键「${key}」在两个数据集中都必须存在`);
  const added: number[] = [];
  const droppedNames: string[] = [];
  second.variables.forEach((v, i) => {
    if (i === secondKey) return;
    if (first.variableIndex(v.name) >= 0) droppedNames.push(v.name);
    else added.push(i);
  });
  const index = new Map<string, Cell[]>();
  let duplicateKeys = 0;
  for (const row of second.rows) {
    const k = mergeKeyOf(row[secondKey]);
    if (index.has(k)) duplicateKeys += 1;
    else index.set(k, row);
  }
  const variables = [...first.variables.map(cloneVariable), ...added.map((i) => cloneVariable(second.variables[i]))];
  const width = first.variables.length;
  const dataset = new Dataset(variables);
  dataset.rows = first.rows.map((row) => {
    const match = index.get(mergeKeyOf(row[firstKey]));
    const merged: Cell[] = Array.from({ length: width }, (_, i) => row[i] ?? null);
    for (const i of added) merged.push(match ? (match[i] ?? null) : null);
    return merged;
  });
  return { dataset, duplicateKeys, droppedNames };
}
