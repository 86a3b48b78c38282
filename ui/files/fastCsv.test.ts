import { describe, expect, it } from 'vitest';
import { parseCsvTable, recordsToTable, splitRecords } from './csv';
import { lineEnding } from './fastCsv';
import { columnCells, type ImportTable } from './table';

const utf8 = (text: string) => new TextEncoder().encode(text);

/** Variables and cells in a comparable form (NaN and null both as null). */
function shape(table: ImportTable) {
  return {
    variables: table.variables.map((v) => [v.name, v.type, v.measure, v.label]),
    rowCount: table.rowCount,
    columns: table.columns.map((c) => columnCells(c, table.rowCount)),
  };
}

/** What the general parser alone makes of the text. */
const general = (text: string) => shape(recordsToTable(splitRecords(text)));
const quick = (text: string) => shape(parseCsvTable(utf8(text)));

// Cells from a small alphabet that reaches the number rule's edges, blank handling and
// stray line-end characters.
const PIECES = ['0', '1', '7', '9', '.', '-', '+', 'e', 'E', ' ', '\t', '\u00a0', '\r', 'x', '1e400', '12345678901234567', '0.1', ''];

function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function randomText(random: () => number, separator: string, newline: string): string {
  const pick = <T,>(items: readonly T[]) => items[Math.floor(random() * items.length)];
  const lines: string[] = [];
  const count = 1 + Math.floor(random() * 12);
  for (let r = 0; r < count; r += 1) {
    const fields = Array.from({ length: 1 + Math.floor(random() * 4) }, () =>
      Array.from({ length: Math.floor(random() * 4) }, () => pick(PIECES)).join(''),
    );
    lines.push(fields.join(separator));
  }
  return lines.join(newline) + (random() < 0.5 ? newline : '');
}

describe('the quick road for quote-free text', () => {
  it.each([
    ['numbers with blanks, exponents, signs and missing cells', 'a,b,c\n1, 2 ,+.5e3\n-0,,1E-2\n3,4,5\n'],
    ['identifiers with leading zeros and long digit strings stay text', 'id,code\n007,110105199003071234\n12,1\n'],
    ['a trailing point, an overflow and a bare sign make text', 'a,b,c\n1.,1e999,-\n2,3,4\n'],
    ['fields beyond the header and short records', 'a,b\n1,2,x,9\n3\n\n  ,  \n4,5\n'],
    ['tab-separated with CR LF and a lone LF inside a field', 'a\tb\r\n1\tx\ny\r\n2\t3\r\n'],
    ['CR line ends', 'a;b\r1;2\r3;4\r'],
    ['LF line ends with a stray CR in a field', 'a|b\n1\r|2\n3|4\n'],
    ['a single column', 'score\n1\n2.5\n\n3\n'],
    ['repeated and empty headers', 'a,,a,\n1,2,3,4\n'],
    ['dates and numbers of more digits than a double keeps exactly', 'd,x\n2024-01-05,0.1000000000000000055511151231257827\n2024/1/6,123456789012345.678\n'],
  ])('%s: same variables and cells as the general parser', (_what, text) => {
    expect(quick(text)).toEqual(general(text));
  });

  it('agrees with the general parser on seeded random texts of every separator and line end', () => {
    const random = seeded(20261231);
    for (let n = 0; n < 600; n += 1) {
      const text = randomText(random, [',', '\t', ';', '|'][n % 4], ['\n', '\r\n', '\r'][Math.floor(n / 4) % 3]);
      expect(quick(text), JSON.stringify(text)).toEqual(general(text));
    }
  });

  it.each([
    ['LF', 'a\nb\r\nc\n', '\n'],
    ['CR LF', 'a\r\nb\r\nc', '\r\n'],
    ['CR', 'a\rb\rc\n', '\r'],
    ['no line end at all', 'abc', '\n'],
  ])('judges the line end as the parser does: %s', (_what, text, newline) => {
    expect(lineEnding(text)).toBe(newline);
  });
});
