// What a data file may hold before the import refuses it: beyond these it cannot be a data
// table the window could show, and reading on would only fill memory.
import { FileReadError } from './table';

/** The widest sheet a spreadsheet holds. */
export const MAX_COLUMNS = 16_384;
/** Cases × variables; ten million cases of twenty variables still open. */
export const MAX_CELLS = 250_000_000;
/** One record of a text file, in characters. */
export const MAX_RECORD_CHARS = 64 * 1024 * 1024;
/**
 * What the parts of one workbook may inflate to together. The spreadsheet reader takes
 * about six times a sheet's XML in memory while it parses, so this keeps the import
 * worker near 1.5 GB, and a sheet of some 700,000 rows of ten numbers still opens.
 */
export const MAX_INFLATED_BYTES = 256 * 1024 * 1024;
/** How much of a file's start decides whether it is text. */
export const BINARY_SAMPLE_BYTES = 1024 * 1024;

/** A count as the sentences write it: 16,384. */
export const countText = (n: number) => n.toLocaleString('en-US');

export const tooManyColumns = () => new FileReadError('import.tooManyColumns', { max: countText(MAX_COLUMNS) });
export const tooManyCells = () => new FileReadError('import.tooManyCells', { max: countText(MAX_CELLS) });
export const recordTooLong = () => new FileReadError('import.lineTooLong', { max: countText(MAX_RECORD_CHARS) });
export const workbookTooLarge = () => new FileReadError('import.workbookTooLarge', { max: `${MAX_INFLATED_BYTES / 1024 ** 2} MB` });
export const binaryFile = () => new FileReadError('import.binary');
export const emptyFile = () => new FileReadError('import.emptyFile');
export const workbookDoctype = () => new FileReadError('import.workbookDoctype');
export const workbookMisdeclared = () => new FileReadError('import.workbookMisdeclared');

/** Throws when a table of `rows` × `columns` would hold more cells than the bound. */
export function checkCellCount(rows: number, columns: number): void {
  if (rows * columns > MAX_CELLS) throw tooManyCells();
}

/** Throws when a table of `rows` × `columns` would pass the bounds of a text or spreadsheet file. */
export function checkTableSize(rows: number, columns: number): void {
  if (columns > MAX_COLUMNS) throw tooManyColumns();
  checkCellCount(rows, columns);
}

// Control characters text files do not hold; tab, line ends, form feed and the two field
// separators a data file may use are allowed.
function isStrayControl(code: number): boolean {
  return code < 0x20 && code !== 0x09 && code !== 0x0a && code !== 0x0b && code !== 0x0c && code !== 0x0d && code !== 0x1a && code !== 0x1e && code !== 0x1f;
}

/** A zero, or more than a tenth of stray control characters: binary content, not text. */
export function looksBinary(codes: ArrayLike<number>): boolean {
  let stray = 0;
  for (let i = 0; i < codes.length; i += 1) {
    const code = codes[i];
    if (code === 0) return true;
    if (isStrayControl(code)) stray += 1;
  }
  return stray * 10 > codes.length;
}

/** The same test over decoded text (a file in UTF-16). */
export function textLooksBinary(text: string): boolean {
  const codes = new Uint16Array(text.length);
  for (let i = 0; i < text.length; i += 1) codes[i] = text.charCodeAt(i);
  return looksBinary(codes);
}
