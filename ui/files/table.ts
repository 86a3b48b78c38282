// What every import path produces. Inside the import the cells are kept by column, numeric
// columns as doubles with NaN for missing, so a million-row file crosses from the import
// worker as a few transferable buffers instead of millions of small arrays.
import type { Cell, Variable } from '../workspace/types';

/** A read failure the interface shows as the catalogue sentence of `key`. */
export class FileReadError extends Error {
  readonly key: string;
  readonly params?: Record<string, string>;
  constructor(key: string, params?: Record<string, string>) {
    super(key);
    this.name = 'FileReadError';
    this.key = key;
    this.params = params;
  }
}

export type ColumnCells = Float64Array | Cell[];

/** A warning for the user, as a catalogue key: the import worker does not know the language. */
export interface ImportWarning {
  key: string;
  params?: Record<string, string>;
}

export type WarningText = (warning: ImportWarning) => string;

export interface ImportTable {
  variables: Variable[];
  columns: ColumnCells[];
  rowCount: number;
  warnings?: ImportWarning[];
  sheetNames?: string[];
  sheetName?: string;
}

/** The import's answer in the data model's shape: one row of cells per case. */
export interface ImportResult {
  variables: Variable[];
  rows: Cell[][];
  warnings?: string[];
  sheetNames?: string[];
  sheetName?: string;
}

export type ImportKind = 'csv' | 'xlsx' | 'sav';

export interface ImportedFile {
  kind: ImportKind;
  name: string;
  result: ImportResult;
}

export function emptyTable(extra: Partial<ImportTable> = {}): ImportTable {
  return { variables: [], columns: [], rowCount: 0, ...extra };
}

function cellAt(column: ColumnCells, row: number): Cell {
  if (column instanceof Float64Array) {
    const value = column[row];
    return Number.isNaN(value) ? null : value;
  }
  return column[row] ?? null;
}

/** Turns the column store into rows, the warnings into sentences by `warningText` (left out without it); the extras pass through. */
export function tableToResult(table: ImportTable, warningText?: WarningText): ImportResult {
  const { columns, rowCount } = table;
  const width = columns.length;
  const rows: Cell[][] = new Array(rowCount);
  for (let r = 0; r < rowCount; r += 1) {
    const row: Cell[] = new Array(width);
    for (let c = 0; c < width; c += 1) row[c] = cellAt(columns[c], r);
    rows[r] = row;
  }
  const result: ImportResult = { variables: table.variables, rows };
  if (warningText && table.warnings && table.warnings.length > 0) result.warnings = table.warnings.map(warningText);
  if (table.sheetNames) result.sheetNames = table.sheetNames;
  if (table.sheetName !== undefined) result.sheetName = table.sheetName;
  return result;
}

/** The buffers a worker can hand over without copying. */
export function transferablesOf(table: ImportTable): ArrayBuffer[] {
  return table.columns.filter((c): c is Float64Array => c instanceof Float64Array).map((c) => c.buffer as ArrayBuffer);
}
