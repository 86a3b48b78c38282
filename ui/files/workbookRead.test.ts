// Workbooks as the reader meets them from outside: a sheet that declares far more than it
// holds, files that are no workbook at all, and texts of formula cells, decoded once.
import { CFB, utils, write } from '@e965/xlsx';
import { describe, expect, it } from 'vitest';
import { createVariable, Dataset } from '../workspace/model';
import { xlsxBytes } from './export';
import { useSettingsStore } from '../workspace/settingsStore';
import { importFile, readFailureText } from './importFile';
import { MAX_INFLATED_BYTES } from './limits';
import { parseTable, type ParseRequest } from './parsers';
import { escapeFormulaTexts, parseWorkbook } from './workbook';
import { sheetXml, workbookOf, type FixtureEntry } from './zipFixture';

// The worker's path without the worker: a refusal becomes its sentence, as the page shows it.
const parseInline = (request: ParseRequest) =>
  parseTable(request).catch((error: { key?: string; params?: Record<string, string> }) => {
    throw new Error(readFailureText(error));
  });

type Zip = { FullPaths: string[]; FileIndex: { name: string; content: Uint8Array }[] };

function bookOf(rows: unknown[][]): Uint8Array {
  const book = utils.book_new();
  utils.book_append_sheet(book, utils.aoa_to_sheet(rows), 'data');
  return new Uint8Array(write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer);
}

/** The workbook with its first sheet's XML rewritten by `edit`. */
function withSheetXml(bytes: Uint8Array, edit: (xml: string) => string): Uint8Array {
  const zip = CFB.read(bytes, { type: 'buffer' }) as Zip;
  const at = zip.FullPaths.findIndex((path) => /worksheets\/sheet1\.xml$/.test(path));
  const entry = zip.FileIndex[at];
  entry.content = new TextEncoder().encode(edit(new TextDecoder().decode(entry.content)));
  return new Uint8Array(CFB.write(zip, { fileType: 'zip', type: 'array' }) as ArrayBuffer);
}

describe('a sheet is read for the cells it holds', () => {
  it('whatever range it declares: the whole sheet of 17 billion cells declared, three held', () => {
    const bytes = withSheetXml(bookOf([['a', 'b'], [1, 'x']]), (xml) =>
      xml.replace(/<dimension ref="[^"]*"\/>/, '<dimension ref="A1:XFD1048576"/>'),
    );
    const result = parseWorkbook(bytes);
    expect(result.variables.map((v) => v.name)).toEqual(['a', 'b']);
    expect(result.rows).toEqual([[1, 'x']]);
  });

  it('and a cell far away widens the table to it, not to the declared range', () => {
    const bytes = withSheetXml(bookOf([['a'], [1]]), (xml) =>
      xml
        .replace(/<dimension ref="[^"]*"\/>/, '<dimension ref="A1:XFD1048576"/>')
        .replace('</sheetData>', '<row r="1048576"><c r="C1048576"><v>7</v></c></row></sheetData>'),
    );
    const result = parseWorkbook(bytes);
    expect(result.variables.map((v) => v.name)).toEqual(['a', 'V1', 'V2']);
    expect(result.rows).toEqual([
      [1, null, null],
      [null, null, 7],
    ]);
  });
});

describe('what is no workbook gets a sentence, and nothing is read from it', () => {
  // Seeded bytes: the same "random" file on every run.
  const noise = Uint8Array.from({ length: 64 * 1024 }, (_, i) => (i * 2654435761) >>> 24);

  it.each([
    ['an empty .xlsx', 'empty.xlsx', new Uint8Array(), 'import.emptyFile'],
    ['random bytes named .xlsx', 'noise.xlsx', noise, 'import.badWorkbook'],
    ['random bytes named .xls', 'noise.xls', noise, 'import.badWorkbook'],
    ['a zip that holds no workbook', 'other.xlsx', new Uint8Array(CFB.write(CFB.utils.cfb_new(), { fileType: 'zip', type: 'array' }) as ArrayBuffer), 'import.badWorkbook'],
  ])('%s', async (_what, name, bytes, key) => {
    await expect(importFile(name, bytes, { parse: parseTable })).rejects.toThrow(
      expect.objectContaining({ message: expect.not.stringContaining('Error') }),
    );
    await expect(parseTable({ kind: 'xlsx', bytes })).rejects.toMatchObject({ key });
  });

  it('while delimited text saved as .xls is still read as a table', async () => {
    const opened = await importFile('saved.xls', new TextEncoder().encode('a\tb\n1\t2\n'), { parse: parseTable });
    expect(opened.result.rows).toEqual([[1, 2]]);
  });
});

describe('texts of formula cells are decoded once', () => {
  const TEXTS = ['R&D', 'R&amp;D', '&lt;', '&#x41;', 'a<b>&c', '中文 & "引号"'];

  it('so the texts the XLSX export writes come back exactly', () => {
    const dataset = new Dataset([createVariable({ name: 'text' })], TEXTS.map((text) => [text]));
    expect(parseWorkbook(xlsxBytes(dataset)).rows).toEqual(TEXTS.map((text) => [text]));
  });

  it("and a formula's cached text in another program's workbook stays as it was computed", () => {
    const bytes = withSheetXml(bookOf([['v'], ['x']]), (xml) =>
      xml.replace(/<c r="A2"[^>]*>.*?<\/c>/, '<c r="A2" t="str"><f>"R&amp;"&amp;"D"</f><v>R&amp;D &amp;lt;</v></c>'),
    );
    expect(parseWorkbook(bytes).rows).toEqual([['R&D &lt;']]);
  });

  it('while other cells and empty or closed cells are left alone', () => {
    const xml = '<c r="A1" t="s"><v>0</v></c><c r="B1" t="str"/><x:c r="C1" t=\'str\'><x:v>a&amp;b</x:v></x:c><c r="D1"><v>1</v></c>';
    expect(escapeFormulaTexts(xml)).toBe('<c r="A1" t="s"><v>0</v></c><c r="B1" t="str"/><x:c r="C1" t=\'str\'><x:v>a&amp;amp;b</x:v></x:c><c r="D1"><v>1</v></c>');
  });
});

const cell = (ref: string, value: number) => `<c r="${ref}"><v>${value}</v></c>`;
const inline = (ref: string, text: string) => `<c r="${ref}" t="inlineStr"><is><t>${text}</t></is></c>`;
const rowOf = (row: number, cells: string) => `<row r="${row}">${cells}</row>`;
const failureOf = (promise: Promise<unknown>) => promise.then(() => 'read', (error: { key?: string }) => error.key ?? String(error));

describe('a workbook that inflates beyond what the import may hold is refused with a sentence', () => {
  const header = rowOf(1, inline('A1', 'v'));
  const bigSheet = sheetXml(header + rowOf(2, cell('A2', 1)) + ' '.repeat(8 * 1024 * 1024));

  it.each<[string, FixtureEntry, string, string]>([
    [
      'a sheet that declares more than the bound',
      { path: 'xl/worksheets/sheet1.xml', content: sheetXml(header), declaredSize: MAX_INFLATED_BYTES + 1 },
      'import.workbookTooLarge',
      'The spreadsheet unpacks to more than 256 MB, more than the program can read; it was not imported.',
    ],
    [
      'a sheet that declares a small size and inflates to megabytes',
      { path: 'xl/worksheets/sheet1.xml', content: bigSheet, declaredSize: 2000 },
      'import.workbookMisdeclared',
      'A part of the spreadsheet unpacks to more than the size it declares; the file is damaged or was built to mislead, and was not imported.',
    ],
  ])('%s', async (_what, sheet, key, sentence) => {
    const bytes = workbookOf(sheet);
    expect(await failureOf(parseTable({ kind: 'xlsx', bytes }))).toBe(key);
    useSettingsStore.setState({ locale: 'en-US' });
    try {
      await expect(importFile('bomb.xlsx', bytes, { parse: parseInline })).rejects.toThrow(sentence);
    } finally {
      useSettingsStore.setState({ locale: 'zh-CN' });
    }
  });

  it('while the same sheet declared as it is opens', () => {
    expect(parseWorkbook(workbookOf(bigSheet)).rows).toEqual([[1]]);
  });

  it('and a sheet not asked for is never inflated: the other sheets still open', async () => {
    const bytes = workbookOf([sheetXml(header + rowOf(2, cell('A2', 1))), { path: 'xl/worksheets/sheet2.xml', content: sheetXml(header), declaredSize: 2 ** 30 }]);
    expect(parseWorkbook(bytes)).toMatchObject({ sheetNames: ['data', 'data2'], sheetName: 'data', rows: [[1]] });
    expect(await failureOf(parseTable({ kind: 'xlsx', bytes, sheet: 'data2' }))).toBe('import.workbookTooLarge');
  });
});

describe('a document type declaration in a workbook part is refused, its entities never expanded', () => {
  const laughs = '<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;"><!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]>';
  const withDoctype = (xml: string, doctype = laughs) => xml.replace('?>', `?>${doctype}`);
  const strings = (doctype?: string) => ({
    path: 'xl/sharedStrings.xml',
    content: withDoctype(`<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1" uniqueCount="1"><si><t>&lol3;</t></si></sst>`, doctype),
  });
  const sharedCell = rowOf(1, '<c r="A1" t="s"><v>0</v></c>') + rowOf(2, cell('A2', 1));

  it.each<[string, Uint8Array]>([
    ['in the shared strings', workbookOf(sheetXml(sharedCell), [strings()])],
    ['in a sheet of inline strings', workbookOf(withDoctype(sheetXml(rowOf(1, inline('A1', '&lol3;')) + rowOf(2, cell('A2', 1)))))],
    ['written in lower case', workbookOf(sheetXml(sharedCell), [strings('<!doctype sst>')])],
  ])('%s', async (_what, bytes) => {
    expect(await failureOf(parseTable({ kind: 'xlsx', bytes }))).toBe('import.workbookDoctype');
  });

  it('while a text that merely mentions one is read', () => {
    const bytes = workbookOf(sheetXml(rowOf(1, inline('A1', 'note')) + rowOf(2, inline('A2', '&lt;!DOCTYPE html&gt;'))));
    expect(parseWorkbook(bytes).rows).toEqual([['<!DOCTYPE html>']]);
  });
});

describe("a sheet's extent is judged from its cells' references before any row is built", () => {
  // A header in row 1 and one cell in column ALL (the 1,000th): (row − 1) cases × 1,000 variables.
  it.each([
    ['one below the cell bound', 250_000, 'read'],
    ['exactly the cell bound', 250_001, 'read'],
    ['one row over the cell bound', 250_002, 'import.tooManyCells'],
  ])('%s', async (_what, row, outcome) => {
    const bytes = workbookOf(sheetXml(rowOf(1, inline('A1', 'first')) + rowOf(row, cell(`ALL${row}`, 1))));
    expect(await failureOf(parseTable({ kind: 'xlsx', bytes }))).toBe(outcome);
  });

  it.each([
    ['one column below the bound', 'B1', 'read', 16_383],
    ['exactly the column bound', 'A1', 'read', 16_384],
  ])('%s', async (_what, first, outcome, width) => {
    const bytes = workbookOf(sheetXml(rowOf(1, inline(first, 'first') + inline('XFD1', 'last')) + rowOf(2, cell('XFD2', 1))));
    expect(await failureOf(parseTable({ kind: 'xlsx', bytes }))).toBe(outcome);
    expect(parseWorkbook(bytes).variables).toHaveLength(width);
  });

  it('refuses a sheet of two cells at A1 and XFD1048576, with the sentence a text file of that size gets', async () => {
    const bytes = workbookOf(sheetXml(rowOf(1, inline('A1', 'a')) + rowOf(1_048_576, cell('XFD1048576', 1))));
    expect(await failureOf(parseTable({ kind: 'xlsx', bytes }))).toBe('import.tooManyCells');
    const sentence = await importFile('far.xlsx', bytes, { parse: parseInline }).catch((error: Error) => error.message);
    expect(sentence).toBe(readFailureText({ key: 'import.tooManyCells', params: { max: '250,000,000' } }));
  });
});

describe('a file that yields no variables and no cases is not opened', () => {
  it.each<[string, string, Uint8Array]>([
    ['a workbook whose sheet holds no cell', 'empty.xlsx', workbookOf(sheetXml(''))],
    ['a workbook whose cells are all empty texts', 'blank.xlsx', workbookOf(sheetXml(rowOf(1, inline('A1', ''))))],
    ['a text file of blank lines', 'blank.csv', new TextEncoder().encode('\n \n\n')],
  ])('%s', async (_what, name, bytes) => {
    await expect(importFile(name, bytes, { parse: parseInline })).rejects.toThrow('该文件中没有任何变量和个案，未导入。');
  });

  it('while a header without cases opens as variables', async () => {
    const opened = await importFile('header.csv', new TextEncoder().encode('a,b\n'), { parse: parseInline });
    expect([opened.result.variables.map((v) => v.name), opened.result.rows]).toEqual([['a', 'b'], []]);
  });
});
