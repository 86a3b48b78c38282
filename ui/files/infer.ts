// The one inference step of text and spreadsheet files: names, type, measurement level,
// label and converted cells of each column.
import { createVariable, NUMBER_PATTERN, variableNamer } from '../workspace/model';
import type { Cell, MeasureLevel, Variable, VariableType } from '../workspace/types';
import type { ColumnCells } from './table';

export const DATE_PATTERN = /^\d{4}[-/]\d{1,2}[-/]\d{1,2}$/;

// Texts that read as numbers but are identifiers: a leading zero ("007") or an integer
// of more digits than a double keeps exactly (18-digit ID numbers).
const LEADING_ZERO = /^[+-]?0\d/;
const LONG_INTEGER = /^[+-]?\d{16,}$/;
const NOMINAL_DISTINCT_LIMIT = 10;

export interface InferredColumn {
  variable: Variable;
  cells: ColumnCells;
}

/** A text trimmed of surrounding white space; plain ASCII ends skip the copy. */
function trimmed(text: string): string {
  const n = text.length;
  if (n === 0) return text;
  const first = text.charCodeAt(0);
  const last = text.charCodeAt(n - 1);
  return first > 32 && first < 127 && last > 32 && last < 127 ? text : text.trim();
}

/** A text the strict number rule reads, that is not an identifier written in digits. */
export function isNumberText(text: string): boolean {
  return NUMBER_PATTERN.test(text) && !LEADING_ZERO.test(text) && !LONG_INTEGER.test(text);
}

export interface Classified {
  type: VariableType;
  measure: MeasureLevel;
  cells: ColumnCells;
}

/** The measurement level of a numeric column, told its values a part at a time. */
export class MeasureTally {
  private readonly distinct = new Set<number>();
  private any = false;
  private fraction = false;

  add(values: Float64Array): void {
    if (this.fraction) return;
    const distinct = this.distinct;
    for (let i = 0; i < values.length; i += 1) {
      const v = values[i];
      if (Number.isNaN(v)) continue;
      this.any = true;
      if (!Number.isInteger(v)) {
        this.fraction = true;
        return;
      }
      if (distinct.size <= NOMINAL_DISTINCT_LIMIT) distinct.add(v === 0 ? 0 : v);
    }
  }

  get level(): MeasureLevel {
    return !this.fraction && this.any && this.distinct.size <= NOMINAL_DISTINCT_LIMIT ? 'nominal' : 'scale';
  }
}

/** The measurement level of a numeric column, from its values whole or in blocks. */
export function numericMeasureOf(values: Float64Array | readonly Float64Array[]): MeasureLevel {
  const tally = new MeasureTally();
  for (const part of values instanceof Float64Array ? [values] : values) tally.add(part);
  return tally.level;
}

/** Type, measure and cells of one column of texts. */
export function classifyColumn(texts: readonly string[]): Classified {
  const n = texts.length;
  const values = new Float64Array(n);
  let numeric = true;
  let nonEmpty = 0;
  for (let i = 0; i < n; i += 1) {
    const text = trimmed(texts[i] ?? '');
    if (text === '') {
      values[i] = NaN;
      continue;
    }
    nonEmpty += 1;
    if (!isNumberText(text)) {
      numeric = false;
      break;
    }
    const value = Number(text);
    if (!Number.isFinite(value)) {
      numeric = false;
      break;
    }
    values[i] = value;
  }
  if (numeric && nonEmpty > 0) return { type: 'numeric', measure: numericMeasureOf(values), cells: values };

  const cells: Cell[] = new Array(n);
  let allDates = true;
  let any = false;
  for (let i = 0; i < n; i += 1) {
    const text = trimmed(texts[i] ?? '');
    if (text === '') {
      cells[i] = null;
      continue;
    }
    any = true;
    if (allDates && !DATE_PATTERN.test(text)) allDates = false;
    cells[i] = text;
  }
  return { type: any && allDates ? 'date' : 'string', measure: 'nominal', cells };
}

/** Names, labels and variables for classified columns, in file order. */
export function namedColumns(headers: readonly string[], classified: readonly Classified[]): InferredColumn[] {
  const nameOf = variableNamer();
  return classified.map(({ type, measure, cells }, index) => {
    const header = (headers[index] ?? '').trim();
    const name = nameOf(header);
    const label = header !== '' && header !== name ? header : '';
    return { variable: createVariable({ name, type, measure, label }), cells };
  });
}

/** For each column, its variable and converted cells. */
export function inferColumns(
  headers: readonly string[],
  columns: readonly (readonly string[])[],
  onProgress?: (fraction: number) => void,
): InferredColumn[] {
  const classified = columns.map((texts, index) => {
    const c = classifyColumn(texts);
    onProgress?.((index + 1) / columns.length);
    return c;
  });
  return namedColumns(headers, classified);
}
