// The text of one grid cell and the parsing of typed missing-value codes.
import { formatNumber, shortestNumberText } from '../workspace/format';
import { parseNumber } from '../workspace/model';
import type { TranslateFn } from '../workspace/i18n';
import type { Cell, Variable } from '../workspace/types';

/** The label stored under a number's shortest decimal text, if any (1 under "1", never "01"). */
export function valueLabelOf(variable: Variable, value: number): string | undefined {
  const key = shortestNumberText(value);
  return Object.prototype.hasOwnProperty.call(variable.valueLabels, key) ? variable.valueLabels[key] : undefined;
}

/** A grid cell's text and, for a number shown by its label, the tooltip "value = label". */
export function cellDisplay(value: Cell, variable: Variable, showLabels: boolean): { text: string; title?: string } {
  if (value === null) return { text: '' };
  if (typeof value !== 'number') return { text: String(value) };
  const label = showLabels ? valueLabelOf(variable, value) : undefined;
  if (label === undefined) return { text: formatNumber(value, variable.decimals) };
  return { text: label, title: `${value} = ${label}` };
}

export function formatCellValue(value: Cell, variable: Variable, showLabels: boolean): string {
  return cellDisplay(value, variable, showLabels).text;
}

/** Codes typed as "9, 99，x", split at commas, full-width commas and blanks: the numbers, and the pieces that are not. */
export function readMissingCodes(text: string): { codes: number[]; unreadable: string[] } {
  const codes: number[] = [];
  const unreadable: string[] = [];
  for (const piece of text.split(/[,，\s]+/)) {
    if (piece === '') continue;
    const code = parseNumber(piece);
    if (code === null) unreadable.push(piece);
    else codes.push(code);
  }
  return { codes, unreadable };
}

/** The finite numbers among the typed codes. */
export function parseMissingCodes(text: string): number[] {
  return readMissingCodes(text).codes;
}

/** The sentence refusing codes that hold pieces which are not numbers, or nothing. */
export function missingCodesError(unreadable: readonly string[], t: TranslateFn): string | undefined {
  if (unreadable.length === 0) return undefined;
  return t('missing.notNumbers', { pieces: unreadable.join(t('list.separator')) });
}
