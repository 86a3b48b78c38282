// What every import path produces. Inside the import the cells are kept by column, numeric
// columns as doubles with NaN for missing, so a million-row file crosses from the import
// worker as a few transferable buffers instead of millions of small arrays. A text file's
// columns come in blocks of rows, its text columns as codes into their distinct texts, so
// the rows are built while the blocks already used are let go, and a million cases of a few
// words hold a few strings.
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

export const BLOCK_SHIFT = 16;
/** Rows per block of a blocked column. */
export const BLOCK_ROWS = 1 << BLOCK_SHIFT;
/** The code of a missing cell in a coded column. */
export const MISSING_CODE = 0xffffffff;

/** Numbers by blocks of `BLOCK_ROWS` rows (the last holds the rows left), NaN for missing; null where a block was handed over. */
export interface NumberBlocks {
  blocks: (Float64Array | null)[];
}

/** Cells as codes by blocks of `BLOCK_ROWS` rows into their entries, `MISSING_CODE` for missing; null where a block was let go. */
export interface CodedBlocks {
  blocks: (Uint32Array | null)[];
  entries: Cell[];
}

export type ColumnCells = Float64Array | Cell[] | NumberBlocks | CodedBlocks;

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
  /**
   * Rows made already, from the first, from blocks handed over while the file was read
   * (`rowsFromBlocks`); their cells of the columns not handed over come from `columns`.
   */
  rows?: Cell[][];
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

/** Reads row `row` of a column; a block's cells are read in order, block after block. */
function cellReader(column: ColumnCells): (row: number) => Cell {
  if (column instanceof Float64Array) return (row) => (Number.isNaN(column[row]) ? null : column[row]);
  if (Array.isArray(column)) return (row) => column[row] ?? null;
  if ('entries' in column) {
    const { blocks, entries } = column;
    return (row) => {
      const code = blocks[row >>> BLOCK_SHIFT]![row & (BLOCK_ROWS - 1)];
      return code === MISSING_CODE ? null : (entries[code] ?? null);
    };
  }
  const { blocks } = column;
  return (row) => {
    const value = blocks[row >>> BLOCK_SHIFT]![row & (BLOCK_ROWS - 1)];
    return Number.isNaN(value) ? null : value;
  };
}

/** A column's `rows` cells as a list, null for missing (for checks and small tables). */
export function columnCells(column: ColumnCells, rows: number): Cell[] {
  const read = cellReader(column);
  return Array.from({ length: rows }, (_, r) => read(r));
}

/**
 * Rows of block `index` made from one block of each column, NaN for missing, null for a
 * column whose cells come with the table; they go after the rows of the blocks before it,
 * in place of any made before from a reading begun again.
 */
export function rowsFromBlocks(rows: Cell[][], index: number, blocks: readonly (Float64Array | null)[]): void {
  const width = blocks.length;
  rows.length = Math.min(rows.length, index * BLOCK_ROWS);
  for (let i = 0; i < BLOCK_ROWS; i += 1) {
    const row: Cell[] = new Array(width);
    for (let c = 0; c < width; c += 1) {
      const block = blocks[c];
      const value = block ? block[i] : Number.NaN;
      row[c] = value === value ? value : null;
    }
    rows.push(row);
  }
}

function isBlocked(column: ColumnCells): column is NumberBlocks | CodedBlocks {
  return !(column instanceof Float64Array) && !Array.isArray(column);
}

/**
 * Turns the column store into rows, the warnings into sentences by `warningText` (left out
 * without it); the extras pass through. Each block of a blocked column is let go once its
 * rows are built, so the table and its rows are not held whole side by side.
 */
export function tableToResult(table: ImportTable, warningText?: WarningText): ImportResult {
  const { columns, rowCount } = table;
  const width = columns.length;
  const readers = columns.map(cellReader);
  const rows: Cell[][] = table.rows ?? [];
  table.rows = undefined;
  rows.length = Math.min(rows.length, rowCount);
  const made = rows.length;
  for (let from = 0; from < rowCount; from += BLOCK_ROWS) {
    const to = Math.min(rowCount, from + BLOCK_ROWS);
    const block = from >>> BLOCK_SHIFT;
    if (from < made) {
      // Made from the blocks handed over: the cells of the other columns.
      for (let c = 0; c < width; c += 1) {
        const column = columns[c];
        if (isBlocked(column) && !('entries' in column) && column.blocks[block] === null) continue;
        for (let r = from; r < to; r += 1) rows[r][c] = readers[c](r);
      }
    } else {
      for (let r = from; r < to; r += 1) {
        // Made at its width and filled in order: the most compact array a row can be.
        const row: Cell[] = new Array(width);
        for (let c = 0; c < width; c += 1) row[c] = readers[c](r);
        rows[r] = row;
      }
    }
    for (const column of columns) if (isBlocked(column)) column.blocks[block] = null;
  }
  const result: ImportResult = { variables: table.variables, rows };
  if (warningText && table.warnings && table.warnings.length > 0) result.warnings = table.warnings.map(warningText);
  if (table.sheetNames) result.sheetNames = table.sheetNames;
  if (table.sheetName !== undefined) result.sheetName = table.sheetName;
  return result;
}

/** The buffers a worker can hand over without copying. */
export function transferablesOf(table: ImportTable): ArrayBuffer[] {
  const buffers: ArrayBuffer[] = [];
  for (const column of table.columns) {
    if (column instanceof Float64Array) buffers.push(column.buffer as ArrayBuffer);
    else if (isBlocked(column)) for (const block of column.blocks) if (block) buffers.push(block.buffer as ArrayBuffer);
  }
  return buffers;
}
