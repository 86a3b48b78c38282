import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { createVariable, Dataset } from '../workspace/model';
import type { Cell } from '../workspace/types';
import { csvText, exportCsv, xlsxBytes } from './export';
import { parseWorkbook } from './workbook';

const dataset = (names: string[], rows: Cell[][]) => new Dataset(names.map((name) => createVariable({ name })), rows);

describe('exportCsv', () => {
  it('writes the byte-order mark, CR LF between records and none after the last', async () => {
    const blob = exportCsv(dataset(['a', 'b'], [[1, 'x'], [null, 2]]));
    expect(blob.type).toBe('text/csv;charset=utf-8');
    const bytes = new Uint8Array(await blob.arrayBuffer());
    expect(Array.from(bytes.subarray(0, 3))).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder().decode(bytes)).toBe('a,b\r\n1,x\r\n,2');
  });

  it.each<[string, Cell, string]>([
    ['a comma', 'a,b', '"a,b"'],
    ['a quote', 'say "hi"', '"say ""hi"""'],
    ['a line break', 'two\nlines', '"two\nlines"'],
    ['a carriage return', 'a\rb', '"a\rb"'],
    ['a byte-order mark', '\uFEFFx', '"\uFEFFx"'],
    ['a leading space', ' x', '" x"'],
    ['a trailing space', 'x ', '"x "'],
    ['an inner space', 'x y', 'x y'],
    ['0.1', 0.1, '0.1'],
    ['one third', 1 / 3, '0.3333333333333333'],
    ['1e21', 1e21, '1e+21'],
    ['minus zero', -0, '0'],
    ['a tiny number', 1e-7, '1e-7'],
  ])('writes %s as its field', (_what, cell, field) => {
    expect(csvText(dataset(['v'], [[cell]]))).toBe(`\uFEFFv\r\n${field}`);
  });

  it('writes only the mark and the header for no cases', () => {
    expect(csvText(dataset(['a', 'b'], []))).toBe('\uFEFFa,b');
  });
});

describe('exportXlsx', () => {
  it('writes sheet "data" with names, numbers and texts, no cell for missing, no value labels', () => {
    const ds = dataset(['id', 'when'], [[1, '2024-01-05'], [null, 'x']]);
    ds.variables[0].valueLabels = { 1: 'one' };
    const back = parseWorkbook(xlsxBytes(ds));
    expect(back.sheetNames).toEqual(['data']);
    expect(back.rows).toEqual([
      [1, '2024-01-05'],
      [null, 'x'],
    ]);
  });
});

// python3-openpyxl (Debian) reads the workbook as another program would: sheet names, cell
// types and values.
describe('exportXlsx read by openpyxl', () => {
  it('holds number cells, text cells (dates and formula-like texts too) and no cell for missing', () => {
    const ds = dataset(['id', 'name', 'when', 'note'], [[1, '张三', '2024-01-05', '=1+1'], [2.5, null, null, '007'], [null, 'x', '2024/1/6', null]]);
    const folder = mkdtempSync(join(tmpdir(), 'nimbra-xlsx-'));
    try {
      const file = join(folder, 'out.xlsx');
      writeFileSync(file, xlsxBytes(ds));
      const run = spawnSync(
        '/usr/bin/python3',
        [
          '-c',
          `import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book['data']
print(json.dumps({'sheets': book.sheetnames, 'cells': [[[c.data_type, c.value] for c in row] for row in sheet.iter_rows()]}))`,
          file,
        ],
        { encoding: 'utf8' },
      );
      expect(run.status, run.stderr).toBe(0);
      const { sheets, cells } = JSON.parse(run.stdout);
      expect(sheets).toEqual(['data']);
      expect(cells).toEqual([
        [['s', 'id'], ['s', 'name'], ['s', 'when'], ['s', 'note']],
        [['n', 1], ['s', '张三'], ['s', '2024-01-05'], ['s', '=1+1']],
        [['n', 2.5], ['n', null], ['n', null], ['s', '007']],
        [['n', null], ['s', 'x'], ['s', '2024/1/6'], ['n', null]],
      ]);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
