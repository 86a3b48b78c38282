// Workbooks as the reader meets them from outside: a sheet that declares far more than it
// holds, files that are no workbook at all, and texts of formula cells, decoded once.
import { CFB, utils, write } from '@e965/xlsx';
import { describe, expect, it } from 'vitest';
import { createVariable, Dataset } from '../workspace/model';
import { xlsxBytes } from './export';
import { importFile } from './importFile';
import { parseTable } from './parsers';
import { escapeFormulaTexts, parseWorkbook } from './workbook';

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
