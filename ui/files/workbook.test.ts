import { utils, write, type WorkSheet } from '@e965/xlsx';
import { describe, expect, it } from 'vitest';
import { importFile } from './importFile';
import { parseTable } from './parsers';
import { cellText, excelSerialToDate, isDateCell, parseWorkbook } from './workbook';

// 45296 is 2024-01-05 in the 1900 date system.
const SERIAL = 45296;

function workbookBytes(sheets: Record<string, WorkSheet>, date1904 = false, bookType: 'xlsx' | 'biff8' = 'xlsx'): Uint8Array {
  const book = utils.book_new();
  for (const [name, sheet] of Object.entries(sheets)) utils.book_append_sheet(book, sheet, name);
  book.Workbook = { ...(book.Workbook ?? {}), WBProps: { date1904 } };
  return new Uint8Array(write(book, { type: 'array', bookType }) as ArrayBuffer);
}

function sheetOf(rows: unknown[][], origin = 'A1'): WorkSheet {
  const sheet = utils.aoa_to_sheet([]);
  utils.sheet_add_aoa(sheet, rows, { origin });
  return sheet;
}

function dated(format: string, serial = SERIAL): WorkSheet {
  const sheet = sheetOf([['when'], [0]]);
  sheet.A2 = { t: 'n', v: serial, z: format };
  return sheet;
}

describe('spreadsheet cells', () => {
  it.each([
    ['2024/1/5', true],
    ['2024-01-05', true],
    ['2024年1月5日', true],
    ['1/5/24', true],
    ['5-1-2024', true],
    ['5-Jan-24', false],
    ['45296', false],
  ])('a number shown as %s is a date: %s', (shown, date) => {
    expect(isDateCell({ t: 'n', v: SERIAL, w: shown })).toBe(date);
  });

  it.each([
    [SERIAL, false, '2024-01-05'],
    [SERIAL, true, '2028-01-06'],
    [SERIAL + 0.75, false, '2024-01-05'],
    [61, false, '1900-03-01'],
    [59, false, '1900-02-28'],
    [1, false, '1900-01-01'],
    // Around the 1900 system's nonexistent leap day each serial keeps the day it shows;
    // the 1904 system counts a true leap year.
    [60, false, '1900-02-29'],
    [60.5, false, '1900-02-29'],
    [59.99, false, '1900-02-28'],
    [0, true, '1904-01-01'],
    [59, true, '1904-02-29'],
    [60, true, '1904-03-01'],
  ])('serial %s (1904 system: %s) is %s', (serial, date1904, text) => {
    expect(excelSerialToDate(serial, date1904)).toBe(text);
  });

  it('imports the serials 59, 60 and 61 as the three days the spreadsheet shows', () => {
    const sheet = sheetOf([['when'], [0], [0], [0]]);
    [59, 60, 61].forEach((serial, i) => (sheet[`A${i + 2}`] = { t: 'n', v: serial, z: 'yyyy-mm-dd' }));
    const result = parseWorkbook(workbookBytes({ s: sheet }));
    expect(result.variables[0].type).toBe('date');
    expect(result.rows).toEqual([['1900-02-28'], ['1900-02-29'], ['1900-03-01']]);
  });

  it('gives booleans as TRUE and FALSE, errors and empty cells as nothing, numbers shortest', () => {
    expect(cellText({ t: 'b', v: true }, false)).toBe('TRUE');
    expect(cellText({ t: 'b', v: false }, false)).toBe('FALSE');
    expect(cellText({ t: 'e', v: 0x2a, w: '#N/A' }, false)).toBe('');
    expect(cellText(undefined, false)).toBe('');
    expect(cellText({ t: 'n', v: 0.1 + 0.2, w: '0.3' }, false)).toBe('0.30000000000000004');
  });
});

describe('parseWorkbook', () => {
  it('reads a date column from its display and a serial shown by month name as a number', () => {
    const result = parseWorkbook(workbookBytes({ s: dated('yyyy/m/d') }));
    expect(result.variables[0].type).toBe('date');
    expect(result.rows).toEqual([['2024-01-05']]);
    const monthly = parseWorkbook(workbookBytes({ s: dated('mmm-yy') }));
    expect(monthly.variables[0].type).toBe('numeric');
    expect(monthly.rows).toEqual([[SERIAL]]);
  });

  it('counts serials from 1904 when the workbook says so', () => {
    expect(parseWorkbook(workbookBytes({ s: dated('yyyy-mm-dd') }, true)).rows).toEqual([['2028-01-06']]);
  });

  it('reads the used range only, drops empty rows and keeps booleans as text', () => {
    const sheet = sheetOf([[' name ', 'ok'], ['a', true], [], ['b', false]], 'C3');
    sheet['!ref'] = 'C3:D6';
    const result = parseWorkbook(workbookBytes({ data: sheet }));
    expect(result.variables.map((v) => [v.name, v.type])).toEqual([
      ['name', 'string'],
      ['ok', 'string'],
    ]);
    expect(result.rows).toEqual([
      ['a', 'TRUE'],
      ['b', 'FALSE'],
    ]);
    expect(result.sheetNames).toEqual(['data']);
    expect(result.sheetName).toBe('data');
  });

  it('opens the older .xls (BIFF8) format through the same road', async () => {
    const sheet = dated('yyyy/m/d');
    utils.sheet_add_aoa(sheet, [['code'], ['007']], { origin: 'B1' });
    const opened = await importFile('old.XLS', workbookBytes({ answers: sheet }, false, 'biff8'), { parse: parseTable });
    expect(opened.kind).toBe('xlsx');
    expect(opened.result.variables.map((v) => [v.name, v.type])).toEqual([
      ['when', 'date'],
      ['code', 'string'],
    ]);
    expect(opened.result.rows).toEqual([['2024-01-05', '007']]);
  });

  it('reads the named sheet, else the first', () => {
    const bytes = workbookBytes({ one: sheetOf([['x'], [1]]), two: sheetOf([['y'], [2]]) });
    expect(parseWorkbook(bytes, 'two').rows).toEqual([[2]]);
    expect(parseWorkbook(bytes, 'three').sheetName).toBe('one');
  });
});
