import { describe, expect, it } from 'vitest';
import { decodeText, parseCsv } from './csv';
import { inferColumns } from './infer';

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
    if (cells) expect(Array.from(got, (c) => (typeof c === 'number' && Number.isNaN(c) ? null : c))).toEqual(cells);
  });
});
