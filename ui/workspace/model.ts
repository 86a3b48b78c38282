// The interface's data model: variables, the data set and its operations, variable
// naming, identifiers and the strict number reader.
import type { Cell, DatasetShape, ExportColumn, SortKey, Variable, VariableInit } from './types';

export const DEFAULT_WEIGHT_ROW_LIMIT = 1_000_000;

// One counter for the whole running interface, so identifiers made in the same
// millisecond still differ.
let idCounter = 0;

/** prefix + "_" + time in ms (base 36) + "_" + counter (base 36). */
export function makeId(prefix = 'v'): string {
  idCounter += 1;
  return `${prefix}_${Date.now().toString(36)}_${idCounter.toString(36)}`;
}

/** A complete variable; absent or null fields take their defaults (a decimals of 0 stays 0). */
export function createVariable(init: VariableInit): Variable {
  return {
    id: init.id ?? makeId('var'),
    name: init.name,
    type: init.type ?? 'numeric',
    label: init.label ?? '',
    valueLabels: init.valueLabels ?? {},
    missingValues: init.missingValues ?? [],
    decimals: init.decimals ?? 2,
    width: init.width ?? 8,
    measure: init.measure ?? 'scale',
  };
}

export function cloneVariable(variable: Variable): Variable {
  return {
    ...variable,
    valueLabels: { ...variable.valueLabels },
    missingValues: [...variable.missingValues],
  };
}

export const NUMBER_PATTERN = /^[+-]?(\d+(\.\d+)?|\.\d+)([eE][+-]?\d+)?$/;

/** The strict reader of a text as a finite number, or null. */
export function parseNumber(text: string): number | null {
  if (typeof text !== 'string') return null;
  const trimmed = text.trim();
  if (trimmed === '' || !NUMBER_PATTERN.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

/** Letters of any script (Chinese included) and "_" start a name; digits may follow. */
export const NAME_START = /[\p{L}_]/u;
export const NAME_PART = /[\p{L}\p{Nd}_]/u;
const NAME = /^[\p{L}_][\p{L}\p{Nd}_]*$/u;
/** The logical words of expressions read as operators, never as names. */
const RESERVED_NAMES = new Set(['AND', 'OR', 'NOT']);
export const MAX_NAME_LENGTH = 64;

/**
 * A name the user may give a variable: one the expression language writes unquoted, so
 * later expressions can use it. Names that come with a file are kept as they are.
 */
export function isValidVariableName(name: string): boolean {
  return NAME.test(name) && [...name].length <= MAX_NAME_LENGTH && !RESERVED_NAMES.has(name.toUpperCase());
}

const GENERATED_NAME = /^V(\d+)$/;

/**
 * Names for variables added one after another, each by the one naming rule for new
 * variables and unique among the existing and earlier ones. Each search goes on where the
 * last one for the same stem stopped, so a file of 16,384 unnamed columns is named in
 * linear time.
 */
export function variableNamer(existing: Iterable<string> = []): (desired: string) => string {
  const taken = new Set(existing);
  // V1 … V(firstFree − 1) are all taken.
  let firstFree = 1n;
  // For each stem, the suffixes 2 … next − 1 are all taken.
  const nextSuffix = new Map<string, number>();
  const firstFreeFrom = (start: bigint): string => {
    // Digits may exceed what a double holds exactly, so count with big integers.
    let n = start > firstFree ? start : firstFree;
    while (taken.has(`V${n}`)) n += 1n;
    if (start <= firstFree) firstFree = n;
    return `V${n}`;
  };
  const pick = (desired: string): string => {
    const name = (desired ?? '').trim();
    if (name === '') return firstFreeFrom(1n);
    if (!taken.has(name)) return name;
    const generated = GENERATED_NAME.exec(name);
    if (generated) return firstFreeFrom(BigInt(generated[1]) + 1n);
    let k = nextSuffix.get(name) ?? 2;
    while (taken.has(`${name}${k}`)) k += 1;
    nextSuffix.set(name, k);
    return `${name}${k}`;
  };
  return (desired) => {
    const name = pick(desired);
    taken.add(name);
    return name;
  };
}

/** A name not in `existing`, made from `desired` by the one naming rule for new variables. */
export function uniqueVariableName(existing: Iterable<string>, desired: string): string {
  return variableNamer(existing)(desired);
}

export interface WeightedExpansion {
  dataset: Dataset;
  dropped: number;
}

/** Ordered variables plus row-major cells; null is the only missing value. */
export class Dataset implements DatasetShape {
  variables: Variable[];
  rows: Cell[][];

  constructor(variables: readonly Variable[] = [], rows: readonly (readonly Cell[])[] = []) {
    this.variables = variables.map(cloneVariable);
    this.rows = rows.map((row) => row.slice());
  }

  /** A data set that takes `rows` as they are, without the constructor's copy: for rows made for it alone (an import's). */
  static ofRows(variables: readonly Variable[], rows: Cell[][]): Dataset {
    const dataset = new Dataset(variables);
    dataset.rows = rows;
    return dataset;
  }

  get rowCount(): number {
    return this.rows.length;
  }

  get columnCount(): number {
    return this.variables.length;
  }

  variableIndex(name: string): number {
    return this.variables.findIndex((v) => v.name === name);
  }

  getVariable(name: string): Variable | undefined {
    return this.variables.find((v) => v.name === name);
  }

  getColumn(name: string): Cell[] {
    const index = this.variableIndex(name);
    if (index < 0) return [];
    return this.rows.map((row) => row[index] ?? null);
  }

  /** Turns numeric cells equal to a declared missing code into null; returns how many changed. */
  normalizeMissing(): number {
    let changed = 0;
    this.variables.forEach((variable, index) => {
      if (variable.missingValues.length === 0) return;
      // Set membership uses SameValueZero, so 0 and -0 match each other.
      const codes = new Set<number>(variable.missingValues);
      for (const row of this.rows) {
        const cell = row[index];
        if (typeof cell === 'number' && codes.has(cell)) {
          row[index] = null;
          changed += 1;
        }
      }
    });
    return changed;
  }

  /** Stable multi-key sort in place; nulls go last in either direction; unknown keys are ignored. */
  sortBy(keys: readonly SortKey[]): void {
    const active = keys
      .map((key) => ({ index: this.variableIndex(key.name), ascending: key.ascending }))
      .filter((key) => key.index >= 0);
    if (active.length === 0) return;
    const collator = new Intl.Collator();
    const compareCells = (a: Cell, b: Cell): number => {
      if (typeof a === 'number' && typeof b === 'number') return a < b ? -1 : a > b ? 1 : 0;
      return collator.compare(String(a), String(b));
    };
    const decorated = this.rows.map((row, position) => ({ row, position }));
    decorated.sort((x, y) => {
      for (const key of active) {
        const a = x.row[key.index] ?? null;
        const b = y.row[key.index] ?? null;
        if (a === null && b === null) continue;
        if (a === null) return 1;
        if (b === null) return -1;
        const order = compareCells(a, b);
        if (order !== 0) return key.ascending ? order : -order;
      }
      return x.position - y.position;
    });
    this.rows = decorated.map((d) => d.row);
  }

  /**
   * Repeats each row by its weight rounded half up; rows of weight 0 or less, or with a
   * non-numeric weight, are dropped. Fails past `limit` rows; this data set never changes.
   */
  expandWeighted(weightName: string, limit: number = DEFAULT_WEIGHT_ROW_LIMIT): WeightedExpansion {
    const index = this.variableIndex(weightName);
    if (index < 0) throw new Error(`变量不存在：${weightName}`);
    const expanded: Cell[][] = [];
    let dropped = 0;
    for (const row of this.rows) {
      const cell = row[index];
      const weight = typeof cell === 'number' && Number.isFinite(cell) ? Math.round(cell) : 0;
      if (weight <= 0) {
        dropped += 1;
        continue;
      }
      for (let copy = 0; copy < weight; copy += 1) {
        // Checked before each copy so no more than the limit is ever built.
        if (expanded.length >= limit) {
          throw new Error(`加权后行数超过上限（${limit}），请检查权重变量`);
        }
        expanded.push(row.slice());
      }
    }
    const dataset = new Dataset(this.variables, []);
    dataset.rows = expanded;
    return { dataset, dropped };
  }
}

function exportCell(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** Appends each column as a new numeric variable (in place); returns the names chosen. */
export function appendExportColumns(dataset: Dataset, columns: readonly ExportColumn[]): string[] {
  const total = dataset.rowCount;
  for (const column of columns) {
    const length = Array.isArray(column.values) ? column.values.length : 0;
    if (length !== total) throw new Error(`导出列「${column.name}」长度（${length}）与数据行数（${total}）不一致`);
  }
  const names: string[] = [];
  for (const column of columns) {
    const name = uniqueVariableName(
      dataset.variables.map((v) => v.name),
      column.name,
    );
    const position = dataset.variables.length;
    dataset.variables.push(createVariable({ name, type: 'numeric', measure: 'scale', label: column.label || '' }));
    dataset.rows.forEach((row, r) => {
      // A short row reads as null in its missing positions; pad it so the value lands in its column.
      while (row.length < position) row.push(null);
      row[position] = exportCell(column.values[r]);
    });
    names.push(name);
  }
  return names;
}
