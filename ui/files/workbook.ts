// Spreadsheet files (.xlsx, .xls): the cells one sheet holds, row by row, then the same
// inference as text files. Dates are recognised by how a number cell is displayed.
import * as XLSX from '@e965/xlsx';
import { read, utils, type CellObject, type WorkBook, type WorkSheet } from '@e965/xlsx';
import { inferColumns } from './infer';
import { shortestNumberText } from '../workspace/format';
import { BAD_WORKBOOK, openArchive, type Archive } from './archive';
import { BINARY_SAMPLE_BYTES, checkTableSize, emptyFile, looksBinary, workbookDoctype } from './limits';
import { bytesOf } from './reading';
import { emptyTable, FileReadError, tableToResult, type ImportResult, type ImportTable } from './table';

export { BAD_WORKBOOK };

export const DATE_TEXT_PATTERN = /^(\d{4}[-/年]\d{1,2}[-/月]\d{1,2})|^(\d{1,2}[-/]\d{1,2}[-/]\d{2,4})/;

const MS_PER_DAY = 86_400_000;
const EPOCH_OFFSET_1900 = 25569;
const EPOCH_OFFSET_1904 = 24107;
// In the 1900 system serial 60 is the nonexistent 29 February 1900; earlier serials
// count one day more than the calendar.
const FIRST_TRUE_SERIAL_1900 = 61;
const LEAP_BUG_SERIAL_1900 = FIRST_TRUE_SERIAL_1900 - 1;

/** A cell as the reader gives it: type, stored value and displayed text. */
export type SheetCell = Pick<CellObject, 't' | 'v' | 'w'>;

export function isDateCell(cell: SheetCell | undefined): boolean {
  if (!cell || cell.t !== 'n' || typeof cell.w !== 'string') return false;
  return DATE_TEXT_PATTERN.test(cell.w.trim());
}

export function excelSerialToDate(serial: number, date1904: boolean): string {
  let offset = date1904 ? EPOCH_OFFSET_1904 : EPOCH_OFFSET_1900;
  // The day the spreadsheet shows, which no calendar has; counted like its neighbours it
  // would fall on 28 February, the date of serial 59.
  if (!date1904 && Math.floor(serial) === LEAP_BUG_SERIAL_1900) return '1900-02-29';
  if (!date1904 && serial < LEAP_BUG_SERIAL_1900) offset -= 1;
  const date = new Date(Math.round((serial - offset) * MS_PER_DAY));
  const month = String(date.getUTCMonth() + 1).padStart(2, '0');
  const day = String(date.getUTCDate()).padStart(2, '0');
  return `${date.getUTCFullYear()}-${month}-${day}`;
}

export function cellText(cell: SheetCell | undefined, date1904: boolean): string {
  if (!cell || cell.v === undefined || cell.v === null) return '';
  // Error values (#N/A, #DIV/0!) are no data.
  if (cell.t === 'e') return '';
  if (isDateCell(cell)) return excelSerialToDate(cell.v as number, date1904);
  if (cell.t === 'b') return cell.v ? 'TRUE' : 'FALSE';
  if (typeof cell.v === 'number') return shortestNumberText(cell.v);
  return String(cell.v);
}

// The reader's entry for a zip container, which the published types leave out.
const zipReader = XLSX as unknown as { parse_zip(zip: unknown, options: Record<string, unknown>): WorkBook };

const READ_OPTIONS = { cellDates: false, cellText: true, cellNF: false, dense: true, nodim: true } as const;
const WORKSHEET_PATH = /(^|\/)worksheets\/[^/]+\.xml$/i;
const CELL_TAG = /<((?:\w+:)?c)(\s[^>]*?)?(\/)?>/g;
const STR_TYPE = /\bt\s*=\s*(["'])str\1/;
const VALUE = /(<(?:\w+:)?v>)([^<]*)(<\/(?:\w+:)?v>)/;

function includesAscii(bytes: Uint8Array, text: string): boolean {
  const first = text.charCodeAt(0);
  for (let i = bytes.indexOf(first); i >= 0 && i + text.length <= bytes.length; i = bytes.indexOf(first, i + 1)) {
    let k = 1;
    while (k < text.length && bytes[i + k] === text.charCodeAt(k)) k += 1;
    if (k === text.length) return true;
  }
  return false;
}

function binaryText(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return text;
}

function textBytes(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/**
 * The reader decodes the value of a text-formula cell (t="str") twice, so "R&amp;D" came
 * back as "R&D". Escaping each "&" of those values once more beforehand leaves exactly one
 * decoding. `xml` holds one character per byte.
 */
export function escapeFormulaTexts(xml: string): string {
  const parts: string[] = [];
  let copied = 0;
  CELL_TAG.lastIndex = 0;
  for (let tag = CELL_TAG.exec(xml); tag; tag = CELL_TAG.exec(xml)) {
    if (tag[3] || !STR_TYPE.test(tag[2] ?? '')) continue;
    const bodyStart = CELL_TAG.lastIndex;
    const close = xml.indexOf(`</${tag[1]}>`, bodyStart);
    if (close < 0) break;
    const body = xml.slice(bodyStart, close);
    const escaped = body.replace(VALUE, (_all, open: string, value: string, end: string) => open + value.replace(/&/g, '&amp;') + end);
    if (escaped !== body) {
      parts.push(xml.slice(copied, bodyStart), escaped);
      copied = close;
    }
    CELL_TAG.lastIndex = close;
  }
  if (parts.length === 0) return xml;
  parts.push(xml.slice(copied));
  return parts.join('');
}

const XML_PART = /\.(xml|rels|vml)$/i;
const DOCTYPE = '!DOCTYPE';

/** Whether the bytes hold "<!DOCTYPE", in any case. */
function hasDoctype(bytes: Uint8Array): boolean {
  // "!" is rare in a workbook's XML, so it is the character looked for.
  for (let i = bytes.indexOf(0x21); i >= 0; i = bytes.indexOf(0x21, i + 1)) {
    if (i === 0 || bytes[i - 1] !== 0x3c || i + DOCTYPE.length > bytes.length) continue;
    let k = 1;
    while (k < DOCTYPE.length && (bytes[i + k] | 0x20) === (DOCTYPE.charCodeAt(k) | 0x20)) k += 1;
    if (k === DOCTYPE.length) return true;
  }
  return false;
}

/**
 * A part as the reader may take it: no document type declaration (its entities could
 * expand without end), and a sheet's formula texts decoded once.
 */
function preparedPart(path: string, content: Uint8Array): Uint8Array {
  if (!XML_PART.test(path)) return content;
  if (hasDoctype(content)) throw workbookDoctype();
  if (!WORKSHEET_PATH.test(path)) return content;
  if (!includesAscii(content, 't="str"') && !includesAscii(content, "t='str'")) return content;
  return textBytes(escapeFormulaTexts(binaryText(content)));
}

/** Runs the reader on the archive; a refusal met on the way wins over whatever the reader made of it. */
function parseArchive(archive: Archive, options: Record<string, unknown>): WorkBook {
  let book: WorkBook | null = null;
  let failure: unknown = null;
  try {
    book = zipReader.parse_zip(archive, options);
  } catch (error) {
    failure = error;
  }
  const refusal = archive.refusal();
  if (refusal) throw refusal;
  if (!book) throw failure;
  return book;
}

/** One sheet of an .xlsx workbook; only the parts the reader asks for are inflated. */
function readZipWorkbook(bytes: Uint8Array, sheet?: string): WorkBook {
  const archive = openArchive(bytes, { prepare: preparedPart });
  const names = parseArchive(archive, { bookSheets: true }).SheetNames ?? [];
  const index = sheet === undefined ? 0 : Math.max(0, names.indexOf(sheet));
  return parseArchive(archive, { ...READ_OPTIONS, sheets: index });
}

const ZIP = [0x50, 0x4b];
const COMPOUND = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
const startsWith = (bytes: Uint8Array, signature: number[]) => signature.every((b, i) => bytes[i] === b);

/** The workbook read from its bytes, or the catalogue's refusal of what is no workbook. */
function readWorkbook(bytes: Uint8Array, sheet?: string): WorkBook {
  // An .xlsx is read for the one sheet asked for; the older format, whose sheets are small, whole.
  if (bytes.length === 0) throw emptyFile();
  if (startsWith(bytes, ZIP)) return readZipWorkbook(bytes, sheet);
  // The older binary format (a compound file, or a bare BIFF stream); any other binary
  // content is no workbook. Text (a web page or delimited text saved as .xls) is read as such.
  const biff = bytes[0] === 0x09 && bytes[1] <= 0x08;
  if (!startsWith(bytes, COMPOUND) && !biff && looksBinary(bytes.subarray(0, BINARY_SAMPLE_BYTES))) throw new FileReadError(BAD_WORKBOOK);
  return read(bytes, { type: 'array', ...READ_OPTIONS });
}

/** Calls `visit` for each cell the sheet holds, row by row; never for the cells it lacks. */
function eachHeldCell(sheet: WorkSheet, visit: (row: number, column: number, cell: SheetCell) => void): void {
  const dense = (sheet as { '!data'?: (SheetCell | undefined)[][] })['!data'];
  if (dense) {
    dense.forEach((cells, row) => cells?.forEach((cell, column) => cell && visit(row, column, cell)));
    return;
  }
  const keyed = Object.keys(sheet)
    .filter((key) => key[0] !== '!')
    .map((key) => ({ ...utils.decode_cell(key), cell: sheet[key] as SheetCell }))
    .sort((a, b) => a.r - b.r || a.c - b.c);
  for (const { r, c, cell } of keyed) visit(r, c, cell);
}

export function parseWorkbookTable(input: ArrayBuffer | Uint8Array, sheet?: string): ImportTable {
  const workbook = readWorkbook(bytesOf(input), sheet);
  const sheetNames = [...workbook.SheetNames];
  if (sheetNames.length === 0) return emptyTable({ sheetNames, sheetName: '' });
  const sheetName = sheet !== undefined && sheetNames.includes(sheet) ? sheet : sheetNames[0];
  const extras = { sheetNames, sheetName };
  const worksheet = workbook.Sheets[sheetName];
  if (!worksheet) return emptyTable(extras);
  const date1904 = Boolean(workbook.Workbook?.WBProps?.date1904);

  // The cells the sheet holds decide its range; a declared dimension is not trusted, and
  // walking a declared range cell by cell could mean billions of absent cells. Two cells far
  // apart span a table as large as a text file of that many rows and columns would be, and
  // get the same refusal, before any row is built.
  let first = Infinity;
  let last = -1;
  let top = Infinity;
  let bottom = -1;
  eachHeldCell(worksheet, (row, column) => {
    if (column < first) first = column;
    if (column > last) last = column;
    if (row < top) top = row;
    if (row > bottom) bottom = row;
  });
  if (last < 0) return emptyTable(extras);
  const width = last - first + 1;
  // The first row is the header.
  checkTableSize(bottom - top, width);
  const kept: string[][] = [];
  let texts: string[] | null = null;
  let textRow = -1;
  let any = false;
  const keep = () => {
    if (texts && any) kept.push(texts);
  };
  eachHeldCell(worksheet, (row, column, cell) => {
    if (row !== textRow) {
      keep();
      texts = new Array<string>(width).fill('');
      textRow = row;
      any = false;
    }
    const text = cellText(cell, date1904);
    texts![column - first] = text;
    if (text !== '') any = true;
  });
  keep();
  if (kept.length === 0) return emptyTable(extras);
  const headers = kept[0].map((h) => h.trim());
  const columns = headers.map((_, c) => kept.slice(1).map((row) => row[c] ?? ''));
  const inferred = inferColumns(headers, columns);
  return {
    variables: inferred.map((i) => i.variable),
    columns: inferred.map((i) => i.cells),
    rowCount: kept.length - 1,
    ...extras,
  };
}

export function parseWorkbook(bytes: ArrayBuffer | Uint8Array, sheet?: string): ImportResult {
  return tableToResult(parseWorkbookTable(bytes, sheet));
}
