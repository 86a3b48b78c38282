import { afterEach, describe, expect, it } from 'vitest';
import { CsvReader, decodeText, parseCsv, parseCsvTable, recordsToTable, splitRecords } from './csv';
import { readFailureText } from './importFile';
import { inferColumns } from './infer';
import { checkTableSize, MAX_CELLS, MAX_COLUMNS } from './limits';
import { parseTable } from './parsers';
import { readBytes } from './reading';
import { BLOCK_ROWS, columnCells, rowsFromBlocks, tableToResult, type ImportTable } from './table';
import type { Cell } from '../workspace/types';
import { useSettingsStore } from '../workspace/settingsStore';

const utf8 = (text: string) => new TextEncoder().encode(text);
// 中文,名字 in GBK (bytes from iconv -f UTF-8 -t GBK).
const GBK_HEADER = [0xd6, 0xd0, 0xce, 0xc4, 0x2c, 0xc3, 0xfb, 0xd7, 0xd6];

describe('decodeText', () => {
  it.each([
    ['drops the byte-order mark', [0xef, 0xbb, 0xbf, 0x61], 'a'],
    ['reads GBK when UTF-8 is damaged and GBK is clean', GBK_HEADER, '中文,名字'],
    ['takes GBK when a U+FFFD in UTF-8 reads cleanly as GBK', [0xef, 0xbf, 0xbd, 0x61], '锟絘'],
    ['keeps the UTF-8 reading when neither is clean', [0x61, 0x81, 0x20, 0x62], 'a\uFFFD b'],
  ])('%s', (_what, bytes, text) => {
    expect(decodeText(new Uint8Array(bytes))).toBe(text);
  });
});

describe('parseCsv', () => {
  it('reads the header without a stray mark, separators by detection, quoted fields whole', () => {
    const result = parseCsv(utf8('\uFEFFname\tnote\r\n"a\tb"\t"say ""hi"""\r\n\r\n   \r\nc\td\r\n'));
    expect(result.variables.map((v) => v.name)).toEqual(['name', 'note']);
    expect(result.rows).toEqual([
      ['a\tb', 'say "hi"'],
      ['c', 'd'],
    ]);
  });

  it('keeps fields beyond the header as further variables and fills short records', () => {
    const result = parseCsv(utf8('a,b\n1,2,x\n3\n'));
    expect(result.variables.map((v) => [v.name, v.type])).toEqual([
      ['a', 'numeric'],
      ['b', 'numeric'],
      ['V1', 'string'],
    ]);
    expect(result.rows).toEqual([
      [1, 2, 'x'],
      [3, null, null],
    ]);
  });

  it('reads GBK Chinese headers as names', () => {
    const bytes = new Uint8Array([...GBK_HEADER, 0x0a, 0x31, 0x2c, 0x32, 0x0a]);
    expect(parseCsv(bytes).variables.map((v) => v.name)).toEqual(['中文', '名字']);
  });

  it('gives no variables for a file without records', () => {
    expect(parseCsv(utf8('\r\n \n'))).toEqual({ variables: [], rows: [] });
  });
});

describe('inferColumns', () => {
  const infer = (texts: string[]) => inferColumns(['x'], [texts])[0];

  it('names from the headers: empty ones V1, V2, repeated ones numbered and labelled', () => {
    const columns = inferColumns(['a', '', ' a ', ''], [[], [], [], []]);
    expect(columns.map((c) => [c.variable.name, c.variable.label])).toEqual([
      ['a', ''],
      ['V1', ''],
      ['a2', 'a'],
      ['V2', ''],
    ]);
  });

  it.each([
    ['whole numbers, few values', ['1', '2', '', '2'], 'numeric', 'nominal', [1, 2, null, 2]],
    ['a fraction among them', ['1', '1.5', '2'], 'numeric', 'scale', [1, 1.5, 2]],
    ['ten distinct whole numbers', ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10'], 'numeric', 'nominal', null],
    ['eleven distinct whole numbers', ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11'], 'numeric', 'scale', null],
    ['signs, bare fractions and exponents', ['+.5e3', ' -2 ', '1E-2'], 'numeric', 'scale', [500, -2, 0.01]],
    ['a trailing point', ['1', '1.'], 'string', 'nominal', ['1', '1.']],
    ['dates of either separator, kept as written', ['2024-01-05', '2024/1/6'], 'date', 'nominal', ['2024-01-05', '2024/1/6']],
    ['a date beside n/a', ['2024-01-05', 'n/a'], 'string', 'nominal', ['2024-01-05', 'n/a']],
    ['identifiers with leading zeros', ['007', '12'], 'string', 'nominal', ['007', '12']],
    ['18-digit identity numbers', ['110105199003071234', '1'], 'string', 'nominal', ['110105199003071234', '1']],
    ['sixteen-digit fractions, as the CSV export writes them', ['0.3333333333333333', '1'], 'numeric', 'scale', null],
    ['no value at all', ['', ' '], 'string', 'nominal', [null, null]],
    ['a number beyond the double range', ['1e999', '1'], 'string', 'nominal', ['1e999', '1']],
  ])('%s', (_what, texts, type, measure, cells) => {
    const { variable, cells: got } = infer(texts);
    expect([variable.type, variable.measure]).toEqual([type, measure]);
    if (cells) expect(columnCells(got, texts.length)).toEqual(cells);
  });
});

describe('a text file read in pieces', () => {
  /** Variables and cells in a comparable form (NaN and null both as null). */
  const shape = (table: ImportTable) => ({
    variables: table.variables.map((v) => [v.name, v.type, v.measure, v.label]),
    rowCount: table.rowCount,
    columns: table.columns.map((c) => columnCells(c, table.rowCount)),
  });
  const whole = (bytes: Uint8Array) => shape(recordsToTable(splitRecords(decodeText(bytes))));
  const inPieces = (bytes: Uint8Array, size: number) => shape(readBytes(new CsvReader(), bytes, size));

  it.each([
    ['quoted fields holding separators, quotes and line ends', 'name,note\r\n"a,b","say ""hi"""\r\n"two\r\nlines",x\r\n\r\nc,"end"'],
    ['quotes only late in the file', 'a;b\n1;2\n3;4\n5;"x;y"\n6;7\n'],
    ['text of several bytes a character', '名字,分数\n张三,80\n李四,"9""0"\n王五,85\n'],
    ['a byte-order mark and CR line ends', '\uFEFFa|b\r1|2\r3|\r'],
    ['a column whose first text comes late', 'x,y\n1.50,1\n+3,2\n,3\nn/a,4\n007,5\n'],
    ['records wider than the header and blank lines', 'a,b\n1,2,3\n\n  ,  \n4\n'],
  ])('%s: the same table at every piece size as read whole', (_what, text) => {
    const bytes = new TextEncoder().encode(text);
    for (const size of [1, 2, 3, 5, 64]) expect(inPieces(bytes, size), `pieces of ${size}`).toEqual(whole(bytes));
  });

  it('agrees with the whole reading on seeded random texts with quotes, cut into random pieces', () => {
    let state = 20261231;
    const random = () => ((state = (state * 1664525 + 1013904223) >>> 0) / 2 ** 32);
    const pieces = ['1', '2.5', '"', '""', ',', ';', '\n', '\r\n', '\r', ' ', 'x', '中', 'n/a', ''];
    for (let n = 0; n < 300; n += 1) {
      const text = Array.from({ length: 5 + Math.floor(random() * 40) }, () => pieces[Math.floor(random() * pieces.length)]).join('');
      const bytes = new TextEncoder().encode('a,b\n' + text);
      expect(inPieces(bytes, 1 + Math.floor(random() * 9)), JSON.stringify(text)).toEqual(whole(bytes));
    }
  });

  it('agrees with the whole reading past the first MiB, whatever piece a line or its end is cut in', () => {
    // Past the start the file's layout is judged from, lines left unfinished by one piece are
    // finished with the next: CR LF ends cut between their two characters, blank and short
    // lines, a late text, then quotes that hold line ends.
    let state = 7;
    const random = () => ((state = (state * 1664525 + 1013904223) >>> 0) / 2 ** 32);
    const fields = ['1', '22.5', '-3e2', '', ' ', 'x', '中文', '7'];
    const line = () => Array.from({ length: 1 + Math.floor(random() * 4) }, () => fields[Math.floor(random() * fields.length)]).join(',');
    const lines = Array.from({ length: 150_000 }, line);
    for (const newline of ['\r\n', '\n']) {
      const quotedTail = `${newline}"a${newline}b",1${newline}2,"c""d"${newline}`;
      const bytes = utf8('p,q,r' + newline + lines.join(newline) + quotedTail);
      expect(bytes.length).toBeGreaterThan(1024 * 1024);
      const expected = whole(bytes);
      for (const size of [997, 65_537]) expect(inPieces(bytes, size), `pieces of ${size}`).toEqual(expected);
    }
  }, 20_000);

  it('keeps the texts of a column that turned out not to be numeric exactly as written', () => {
    const table = parseCsvTable(utf8('x,y\n1.50,1\n+3,2\n,3\n1e2,4\nn/a,5\n'));
    expect(table.variables[0].type).toBe('string');
    expect(columnCells(table.columns[0], table.rowCount)).toEqual(['1.50', '+3', null, '1e2', 'n/a']);
  });

  it('reads GBK even when its first Chinese character comes after the first pieces', () => {
    const bytes = new Uint8Array([...utf8('id,v\n' + '1,2\n'.repeat(50)), ...GBK_HEADER, 0x0a]);
    const table = readBytes(new CsvReader(), bytes, 16);
    expect(table.rowCount).toBe(51);
    expect(columnCells(table.columns[0], table.rowCount).at(-1)).toBe('中文');
    expect(columnCells(table.columns[1], table.rowCount).at(-1)).toBe('名字');
  });

  it.each([
    ['little-endian', 'utf-16le'],
    ['big-endian', 'utf-16be'],
  ] as const)('decodes UTF-16 %s text by its byte-order mark', (_what, encoding) => {
    const text = '姓名\t成绩\r\n张三\t80\r\n';
    const units = Array.from(text, (c) => c.charCodeAt(0));
    const body = units.flatMap((u) => (encoding === 'utf-16le' ? [u & 0xff, u >> 8] : [u >> 8, u & 0xff]));
    const bytes = new Uint8Array([...(encoding === 'utf-16le' ? [0xff, 0xfe] : [0xfe, 0xff]), ...body]);
    expect(decodeText(bytes)).toBe(text);
    for (const size of [1, 3, 4096]) {
      const table = readBytes(new CsvReader(), bytes, size);
      expect(table.variables.map((v) => v.name)).toEqual(['姓名', '成绩']);
      expect(columnCells(table.columns[0], table.rowCount)).toEqual(['张三']);
      expect(columnCells(table.columns[1], table.rowCount)).toEqual([80]);
    }
  });
});

describe('a text file of more rows than a block', () => {
  // Past two block ends: a column with a fraction, one of three whole numbers, one whose
  // first text comes in the second block, one that first appears in the second block (a
  // record wider than the header), and words, some blank.
  const rows = 2 * BLOCK_ROWS + 123;
  const late = BLOCK_ROWS + 5;
  const lines = ['a,b,c,e'];
  for (let r = 0; r < rows; r += 1) {
    const c = r === late ? 'n/a' : r % 7 === 0 ? '1.50' : String(r % 5);
    const e = r % 11 === 0 ? '  ' : ['alpha', 'beta', 'gamma'][r % 3];
    const extra = r >= BLOCK_ROWS + 10 ? `,${r % 2}` : '';
    lines.push(`${r % 13 === 0 ? '' : r / 4},${1 + (r % 3)},${c},${e}${extra}`);
  }
  const text = lines.join('\n') + '\n';
  const bytes = utf8(text);
  const shape = (table: ImportTable) => ({
    variables: table.variables.map((v) => [v.name, v.type, v.measure]),
    rowCount: table.rowCount,
    columns: table.columns.map((c) => columnCells(c, table.rowCount)),
  });

  /**
   * The rows as the page makes them: from each block handed over on the way, which then
   * comes back to be filled anew, and the rest from the table.
   */
  const handedRows = (input: Uint8Array, pieceBytes?: number) => {
    const rows: Cell[][] = [];
    const spares: Float64Array[] = [];
    let handed = 0;
    const handOff = (index: number, blocks: (Float64Array | null)[]) => {
      handed += 1;
      rowsFromBlocks(rows, index, blocks);
      for (const block of blocks) if (block) spares.push(block.fill(7));
    };
    const reader = new CsvReader({ handOff, spare: () => spares.pop() });
    const table = readBytes(reader, input, pieceBytes);
    return { handed, rows: tableToResult({ ...table, rows }).rows };
  };

  it('reads the same table as the general parser', () => {
    const kept = readBytes(new CsvReader(), bytes);
    expect(shape(kept)).toEqual(shape(recordsToTable(splitRecords(text))));
    expect(kept.variables.map((v) => [v.type, v.measure])).toEqual([
      ['numeric', 'scale'],
      ['numeric', 'nominal'],
      ['string', 'nominal'],
      ['string', 'nominal'],
      ['numeric', 'nominal'],
    ]);
    expect(columnCells(kept.columns[2], rows).slice(late - 1, late + 1)).toEqual([String((late - 1) % 5), 'n/a']);
    expect(columnCells(kept.columns[4], rows).slice(BLOCK_ROWS + 9, BLOCK_ROWS + 11)).toEqual([null, (BLOCK_ROWS + 10) % 2]);
  });

  it('becomes the same rows whether its blocks are handed over on the way or not, and lets each block go', () => {
    const expected = tableToResult(recordsToTable(splitRecords(text))).rows;
    const table = readBytes(new CsvReader(), bytes);
    expect(tableToResult(table).rows).toEqual(expected);
    for (const column of table.columns) expect(column).toMatchObject({ blocks: [null, null, null] });
    const handed = handedRows(bytes);
    expect(handed.handed).toBe(2);
    expect(handed.rows).toEqual(expected);
  });

  it('ends with a block handed over whole when its rows are a whole number of blocks', () => {
    const exact = 'id,v\n' + Array.from({ length: 2 * BLOCK_ROWS }, (_, r) => `${r},${r % 3}\n`).join('');
    const { handed, rows: got } = handedRows(utf8(exact));
    expect(handed).toBe(2);
    expect(got).toEqual(tableToResult(recordsToTable(splitRecords(exact))).rows);
  });

  it('makes its rows anew when a character past the blocks handed over shows the file to be GBK', () => {
    // Past the first MiB, which alone decides the first reading.
    const cases = 3 * BLOCK_ROWS + 50;
    const ascii = utf8('id,v\n' + Array.from({ length: cases }, (_, r) => `${r},${r % 3}\n`).join(''));
    const gbk = new Uint8Array([...ascii, ...GBK_HEADER, 0x0a]);
    const { handed, rows: got } = handedRows(gbk, 1 << 16);
    // Both readings hand over blocks: the UTF-8 one up to the piece that shows it wrong.
    expect(handed).toBeGreaterThan(3);
    expect(got).toHaveLength(cases + 1);
    expect(got[0]).toEqual(['0', '0']);
    expect(got[cases]).toEqual(['中文', '名字']);
    expect(got).toEqual(tableToResult(readBytes(new CsvReader(), gbk)).rows);
  });
});

describe('what cannot be a data table is refused before the whole file is read', () => {
  afterEach(() => {
    delete globalThis.__NIMBRA_HOST__;
  });

  /** A file in the host of `size` bytes whose content `byteAt` makes; counts what is served. */
  function hostFile(size: number, fill: (piece: Uint8Array, offset: number) => void) {
    const served = { bytes: 0 };
    globalThis.__NIMBRA_HOST__ = {
      invoke: (async (cmd: string, args: { offset: number; length: number }) => {
        expect(cmd).toBe('plugin:fs|read_file_range');
        const length = Math.max(0, Math.min(args.length, size - args.offset));
        const answer = new Uint8Array(8 + length);
        new DataView(answer.buffer).setUint32(0, size % 2 ** 32, true);
        new DataView(answer.buffer).setUint32(4, Math.floor(size / 2 ** 32), true);
        fill(answer.subarray(8), args.offset);
        served.bytes += length;
        return answer.buffer;
      }) as never,
    };
    return served;
  }

  // Ten bytes a column, as a file of 9.9 MB holds them.
  const header = utf8(Array.from({ length: 1_000_000 }, (_, i) => `col${String(i).padStart(6, '0')}`).join(',') + '\n');
  it.each([
    ['a gibibyte of zero bytes', 1 << 30, () => undefined, 'import.binary'],
    ['seeded random bytes', 64 << 20, (piece: Uint8Array, offset: number) => piece.forEach((_, i) => (piece[i] = ((offset + i) * 2654435761) >>> 24)), 'import.binary'],
    ['a header of a million columns', header.length, (piece: Uint8Array, offset: number) => piece.set(header.subarray(offset, offset + piece.length)), 'import.tooManyColumns'],
    ['a line of 80 MiB without an end', 80 << 20, (piece: Uint8Array) => piece.fill(0x61), 'import.lineTooLong'],
  ])('%s', async (_what, size, fill, key) => {
    const served = hostFile(size, fill);
    await expect(parseTable({ kind: 'csv', source: { kind: 'host', path: '/data/big.csv' } })).rejects.toMatchObject({ key });
    expect(served.bytes).toBeLessThan(size);
  });

  it('gives the refusals as sentences in both languages', () => {
    for (const locale of ['zh-CN', 'en-US'] as const) {
      useSettingsStore.setState({ locale });
      for (const key of ['import.binary', 'import.tooManyColumns', 'import.tooManyCells', 'import.lineTooLong', 'import.emptyFile']) {
        const text = readFailureText({ key, params: { max: '16,384' } });
        expect(text).not.toBe(key);
        expect(text).not.toContain('{');
      }
    }
    useSettingsStore.setState({ locale: 'zh-CN' });
  });
});

describe('the bounds of a table, at the limit, one below and one above', () => {
  const fields = (n: number, field: (i: number) => string) => Array.from({ length: n }, (_, i) => field(i)).join(',');
  const outcome = (bytes: Uint8Array) =>
    parseTable({ kind: 'csv', bytes }).then(
      (table) => table.variables.length,
      (error: { key?: string }) => error.key,
    );

  it.each([
    [MAX_COLUMNS - 1, MAX_COLUMNS - 1],
    [MAX_COLUMNS, MAX_COLUMNS],
    [MAX_COLUMNS + 1, 'import.tooManyColumns'],
  ])('%i columns: in the header over numbers, over quoted texts, and in a later record', async (width, expected) => {
    const header = fields(width, (i) => `c${i}`);
    expect(await outcome(utf8(`${header}\n${fields(width, (i) => String(i))}\n`))).toBe(expected);
    expect(await outcome(utf8(`${header}\n${fields(width, (i) => `"t,${i}"`)}\n`))).toBe(expected);
    // A record wider than the header adds variables, up to the same bound.
    expect(await outcome(utf8(`a\n1\n${fields(width, (i) => String(i))}\n`))).toBe(expected);
  });

  // The cell bound is judged from the dimensions alone, so no test needs 250 million cells.
  it.each([
    [MAX_CELLS - 1, 1, 'kept'],
    [MAX_CELLS, 1, 'kept'],
    [MAX_CELLS + 1, 1, 'import.tooManyCells'],
    [MAX_CELLS / 2, 2, 'kept'],
    [MAX_CELLS / 2 + 1, 2, 'import.tooManyCells'],
    // 15,258 × 16,384 = 249,987,072 and 15,259 × 16,384 = 250,003,456.
    [15_258, MAX_COLUMNS, 'kept'],
    [15_259, MAX_COLUMNS, 'import.tooManyCells'],
    [0, MAX_COLUMNS + 1, 'import.tooManyColumns'],
    [2 ** 31 - 1, 2 ** 14, 'import.tooManyCells'],
  ])('%i cases × %i variables', (rows, columns, expected) => {
    const checked = () => {
      try {
        checkTableSize(rows, columns);
        return 'kept';
      } catch (error) {
        return (error as { key: string }).key;
      }
    };
    expect(checked()).toBe(expected);
  });
});
