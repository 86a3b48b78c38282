// Spreadsheet files (.xlsx, .xls): the used range of one sheet, cell by cell, then the same
// inference as text files. Dates are recognised by how a number cell is displayed.
import { read, utils, type CellObject, type WorkBook } from '@e965/xlsx';
import { inferColumns } from './infer';
import { shortestNumberText } from '../workspace/format';
import { emptyTable, tableToResult, type ImportResult, type ImportTable } from './table';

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

function readWorkbook(bytes: ArrayBuffer | Uint8Array): WorkBook {
  const data = ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : new Uint8Array(bytes);
  return read(data, { type: 'array', cellDates: false, cellText: true, cellNF: false, dense: false });
}

export function parseWorkbookTable(bytes: ArrayBuffer | Uint8Array, sheet?: string): ImportTable {
  const workbook = readWorkbook(bytes);
  const sheetNames = [...workbook.SheetNames];
  if (sheetNames.length === 0) return emptyTable({ sheetNames, sheetName: '' });
  const sheetName = sheet !== undefined && sheetNames.includes(sheet) ? sheet : sheetNames[0];
  const extras = { sheetNames, sheetName };
  const worksheet = workbook.Sheets[sheetName];
  const ref = worksheet?.['!ref'];
  if (!ref) return emptyTable(extras);
  const date1904 = Boolean(workbook.Workbook?.WBProps?.date1904);
  const range = utils.decode_range(ref);
  const width = range.e.c - range.s.c + 1;
  const kept: string[][] = [];
  for (let r = range.s.r; r <= range.e.r; r += 1) {
    const texts: string[] = new Array(width);
    let any = false;
    for (let c = range.s.c; c <= range.e.c; c += 1) {
      const text = cellText(worksheet[utils.encode_cell({ r, c })] as SheetCell | undefined, date1904);
      texts[c - range.s.c] = text;
      if (text !== '') any = true;
    }
    if (any) kept.push(texts);
  }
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
