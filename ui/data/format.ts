// The text of one grid cell and the parsing of typed missing-value codes.
import { formatNumber, shortestNumberText } from '../workspace/format';
import { parseNumber } from '../workspace/model';
import type { Cell, Variable } from '../workspace/types';

/** The label stored under a number's shortest decimal text, if any (1 under "1", never "01"). */
export function valueLabelOf(variable: Variable, value: number): string | undefined {
  const key = shortestNumberText(value);
  return Object.prototype.hasOwnProperty.call(variable.valueLabels, key) ? variable.valueLabels[key] : undefined;
}

export function formatCellValue(value: Cell, variable: Variable, showLabels: boolean): string {
  if (value === null) return '';
  if (typeof value === 'number') {
    const label = showLabels ? valueLabelOf(variable, value) : undefined;
    return label ?? formatNumber(value, variable.decimals);
  }
  return String(value);
}

/** Codes typed as "9, 99，x": split at commas, full-width commas and blanks; finite numbers only. */
export function parseMissingCodes(text: string): number[] {
  return text
    .split(/[,，\s]+/)
    .filter((piece) => piece !== '')
    .map(parseNumber)
    .filter((n): n is number => n !== null);
}
