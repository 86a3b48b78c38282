import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { createVariable, Dataset } from '../workspace/model';
import type { Cell, VariableInit } from '../workspace/types';
import { parseSav } from './sav';
import { exportSav, savNames, writeSav, SAV_SYSMIS } from './savWriter';

const build = (inits: VariableInit[], rows: Cell[][]) => new Dataset(inits.map(createVariable), rows);
const NOW = new Date(2026, 0, 5, 9, 5, 0);

class Cursor {
  view: DataView;
  constructor(
    readonly bytes: Uint8Array,
    public pos = 0,
  ) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  i32() {
    const v = this.view.getInt32(this.pos, true);
    this.pos += 4;
    return v;
  }
  f64() {
    const v = this.view.getFloat64(this.pos, true);
    this.pos += 8;
    return v;
  }
  text(n: number) {
    const t = new TextDecoder().decode(this.bytes.subarray(this.pos, this.pos + n));
    this.pos += n;
    return t;
  }
}

describe('the records the writer puts down', () => {
  it('writes header, variable, machine, display, long-name and encoding records for one numeric variable', () => {
    const bytes = writeSav(build([{ name: 'x' }], []), NOW);
    const c = new Cursor(bytes);
    expect(c.text(4)).toBe('$FL2');
    expect(c.text(60).trimEnd()).toBe('@(#) Nimbra SPSS-compatible export');
    expect([c.i32(), c.i32(), c.i32(), c.i32(), c.i32(), c.f64()]).toEqual([2, 1, 0, 0, 0, 100]);
    expect(c.text(9)).toBe('05 Jan 26');
    expect(c.text(8)).toBe('09:05:00');
    c.pos = 176;
    expect([c.i32(), c.i32(), c.i32(), c.i32(), c.i32(), c.i32(), c.text(8)]).toEqual([2, 0, 0, 0, 329730, 329730, 'X       ']);
    expect([c.i32(), c.i32(), c.i32(), c.i32()]).toEqual([7, 3, 4, 8]);
    expect(Array.from({ length: 8 }, () => c.i32())).toEqual([23, 0, 0, 2, 1, 0, 2, 65001]);
    expect(Array.from({ length: 7 }, () => c.i32())).toEqual([7, 11, 4, 3, 3, 8, 1]);
    expect([c.i32(), c.i32(), c.i32(), c.i32(), c.text(3)]).toEqual([7, 13, 1, 3, 'X=x']);
    expect([c.i32(), c.i32(), c.i32(), c.i32(), c.text(5)]).toEqual([7, 20, 1, 5, 'UTF-8']);
    expect([c.i32(), c.i32()]).toEqual([999, 0]);
    expect(c.pos).toBe(bytes.length);
  });

  it('gives a string its width in bytes, continuation records and padded cells', () => {
    const ds = build(
      [{ name: 's', type: 'string' }, { name: 'n', decimals: 12 }],
      [['0123456789', null], [null, Number.NaN], ['中'.repeat(85), 1]],
    );
    const bytes = writeSav(ds, NOW);
    const c = new Cursor(bytes, 176);
    // 85 three-byte characters: the widest string that needs no second segment.
    expect([c.i32(), c.i32(), c.i32(), c.i32(), c.i32()]).toEqual([2, 255, 0, 0, 65536 + 256 * 255]);
    c.pos += 4 + 8;
    for (let k = 1; k < 32; k += 1) expect([c.i32(), c.i32(), c.i32(), c.i32(), c.i32(), c.i32(), c.text(8)]).toEqual([2, -1, 0, 0, 0, 0, '        ']);
    // Twelve decimals need a wider field than F8.
    expect([c.i32(), c.i32(), c.i32(), c.i32(), c.i32()]).toEqual([2, 0, 0, 0, 5 * 65536 + 14 * 256 + 12]);
    const caseBytes = 33 * 8;
    const data = bytes.length - 3 * caseBytes;
    const cell = (row: number) => new Cursor(bytes, data + row * caseBytes);
    expect(cell(0).text(256).trimEnd()).toBe('0123456789');
    expect(cell(1).text(256)).toBe(' '.repeat(256));
    expect(new Cursor(bytes, data + caseBytes + 256).f64()).toBe(SAV_SYSMIS);
    expect(cell(2).text(255)).toBe('中'.repeat(85));
  });

  it('writes value labels with their length byte and padding, and the index counting segments', () => {
    const ds = build(
      [{ name: 's', type: 'string' }, { name: 'g', valueLabels: { 1: '男', x: 'not a code' }, missingValues: [9, 99, 999, 9999], label: 'abcde' }],
      [['a'.repeat(20), 1]],
    );
    const bytes = writeSav(ds, NOW);
    const c = new Cursor(bytes, 176 + 3 * 32);
    expect([c.i32(), c.i32(), c.i32(), c.i32()]).toEqual([2, 0, 1, 3]);
    c.pos += 8 + 8;
    expect([c.i32(), c.text(8)]).toEqual([5, 'abcde   ']);
    expect([c.f64(), c.f64(), c.f64()]).toEqual([9, 99, 999]);
    expect([c.i32(), c.i32(), c.f64(), bytes[c.pos]]).toEqual([3, 1, 1, 3]);
    c.pos += 1;
    expect(c.text(7)).toBe('男    ');
    expect([c.i32(), c.i32(), c.i32()]).toEqual([4, 1, 4]);
  });

  it('writes a text of more than 255 bytes whole, as a very long string in segments', () => {
    const essay = 'abcdefghij'.repeat(60);
    const ds = build([{ name: 'essay', type: 'string' }, { name: 'essay1' }, { name: 'g', valueLabels: { 1: 'one' } }], [[essay, 7, 1]]);
    const bytes = writeSav(ds, NOW);
    const c = new Cursor(bytes, 176);
    // 600 bytes: two segments of width 255 (32 slots each) and one of 600 − 2 × 252 = 96 (12 slots).
    const segment = () => {
      const head = [c.i32(), c.i32(), c.i32(), c.i32(), c.i32(), c.i32(), c.text(8)];
      const slots = head[1] === 0 ? 1 : Math.ceil((head[1] as number) / 8);
      c.pos += (slots - 1) * 32;
      return [head[1], head[6]];
    };
    // The segments' own names may not clash with the variable essay1 (short name ESSAY1).
    expect([segment(), segment(), segment(), segment()]).toEqual([
      [255, 'ESSAY   '],
      [255, 'ESSAY2  '],
      [96, 'ESSAY3  '],
      [0, 'ESSAY1  '],
    ]);
    segment();
    // g stands after 32 + 32 + 12 + 1 slots.
    c.pos += 4 * 2 + 8 + 1 + 7;
    expect([c.i32(), c.i32(), c.i32()]).toEqual([4, 1, 78]);
    const text = new TextDecoder().decode(bytes);
    expect(text).toContain('ESSAY=00600\0\t');
    expect(text).toContain('ESSAY=essay\tESSAY1=essay1\tG=g');
    const data = bytes.length - 78 * 8;
    const cell = new Cursor(bytes, data);
    expect(cell.text(256)).toBe(essay.slice(0, 255) + ' ');
    expect(cell.text(256)).toBe(essay.slice(255, 510) + ' ');
    expect(cell.text(96)).toBe(essay.slice(510).padEnd(96));
    expect(cell.f64()).toBe(7);
  });

  it('gives names longer than 8 bytes unique short names, and file-safe long names', () => {
    const names = ['satisfaction', 'satisfied_a', '满意度评分', 'score (pre)', 'and', 'A', 'a'];
    const { long, short } = savNames(names.map((name) => createVariable({ name })));
    expect(long).toEqual(['satisfaction', 'satisfied_a', '满意度评分', 'score__pre_', 'and_', 'A', 'a_2']);
    expect(short).toEqual(['SATISFAC', 'SATISFIE', '满意', 'SCORE__P', 'AND_', 'A', 'A_2']);
    for (const name of short) expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(8);
  });
});

describe('reading back', () => {
  it('returns names, labels, value labels, missing codes, measures and cells; dates come back as text, long texts whole', async () => {
    const ds = build(
      [
        { name: 'satisfaction', label: '总体满意度', measure: 'ordinal', valueLabels: { 1: '很不满意', 5: '很满意' }, missingValues: [9] },
        { name: '学生姓名', type: 'string', measure: 'nominal' },
        { name: 'when', type: 'date', measure: 'nominal' },
        { name: 'essay', type: 'string', measure: 'nominal' },
        { name: 'code', type: 'string', measure: 'nominal', valueLabels: { bj: '北京', sh: '上海' } },
        { name: 'city', type: 'string', measure: 'ordinal', valueLabels: { 'Beijing city': '首都' } },
        { name: 'after', measure: 'ordinal' },
      ],
      [
        [1, '张三', '2024-01-05', '长'.repeat(300), 'bj', 'Beijing city', 1],
        [null, null, null, null, null, null, null],
        [9, ' x', '2024/1/6', 'short', 'sh', 'x', 2],
      ],
    );
    const blob = exportSav(ds);
    expect(blob.type).toBe('application/x-spss-sav');
    const back = await parseSav(new Uint8Array(await blob.arrayBuffer()));
    expect(back.variables.map((v) => [v.name, v.type, v.label, v.measure, v.missingValues])).toEqual([
      ['satisfaction', 'numeric', '总体满意度', 'ordinal', [9]],
      ['学生姓名', 'string', '', 'nominal', []],
      ['when', 'string', '', 'nominal', []],
      ['essay', 'string', '', 'nominal', []],
      ['code', 'string', '', 'nominal', []],
      // The measures after a very long string still come from their own display entries.
      ['city', 'string', '', 'ordinal', []],
      ['after', 'numeric', '', 'ordinal', []],
    ]);
    expect(back.variables.map((v) => v.valueLabels)).toEqual([{ 1: '很不满意', 5: '很满意' }, {}, {}, {}, { bj: '北京', sh: '上海' }, { 'Beijing city': '首都' }, {}]);
    expect(back.rows).toEqual([
      [1, '张三', '2024-01-05', '长'.repeat(300), 'bj', 'Beijing city', 1],
      [null, null, null, null, null, null, null],
      [9, ' x', '2024/1/6', 'short', 'sh', 'x', 2],
    ]);
  });
});

// GNU PSPP 1.6.2 reads the program's own file; its dictionary and listing (CSV output) are
// compared with what was written.
describe('GNU PSPP on the written file', () => {
  it('reads names, labels, numeric and string value labels, missing codes, formats and data, long texts whole, without a warning', () => {
    const ds = build(
      [
        { name: 'id', decimals: 0, measure: 'nominal' },
        { name: 'satisfaction', label: '总体满意度', decimals: 0, measure: 'ordinal', valueLabels: { 1: '很不满意', 5: '很满意' }, missingValues: [9] },
        { name: '学生姓名', type: 'string', measure: 'nominal' },
        { name: 'precise', decimals: 10 },
        { name: 'when', type: 'date', measure: 'nominal' },
        { name: 'essay', type: 'string', label: '作文', measure: 'nominal' },
        { name: 'code', type: 'string', measure: 'nominal', valueLabels: { bj: '北京' } },
        { name: 'city', type: 'string', measure: 'nominal', valueLabels: { 'Beijing city': '首都' } },
      ],
      [
        [1, 5, '张三', 0.1234567891, '2024-01-05', 'abcdefghij'.repeat(60), 'bj', 'Beijing city'],
        [2, null, '李四', null, null, null, null, null],
      ],
    );
    const folder = mkdtempSync(join(tmpdir(), 'nimbra-sav-'));
    try {
      const file = join(folder, 'out.sav');
      writeFileSync(file, writeSav(ds));
      writeFileSync(join(folder, 'show.sps'), `GET FILE='${file}'.\nDISPLAY DICTIONARY.\nLIST.\n`);
      const run = spawnSync('pspp', ['-O', 'format=csv', '-o', join(folder, 'out.csv'), join(folder, 'show.sps')], { encoding: 'utf8' });
      expect(run.status).toBe(0);
      const out = readFileSync(join(folder, 'out.csv'), 'utf8');
      expect(out).not.toMatch(/warning|error/i);
      expect(out).toContain('Name,Position,Label,Measurement Level,Role,Width,Alignment,Print Format,Write Format,Missing Values');
      expect(out).toContain('id,1,,Nominal,Input,8,Right,F8.0,F8.0,');
      expect(out).toContain('satisfaction,2,总体满意度,Ordinal,Input,8,Right,F8.0,F8.0,9');
      expect(out).toContain('学生姓名,3,,Nominal,Input,8,Left,A8,A8,');
      expect(out).toContain('precise,4,,Scale,Input,8,Right,F12.10,F12.10,');
      expect(out).toContain('when,5,,Nominal,Input,10,Left,A10,A10,');
      expect(out).toContain('essay,6,作文,Nominal,Input,255,Left,A600,A600,');
      expect(out).toContain('code,7,,Nominal,Input,8,Left,A8,A8,');
      expect(out).toContain('city,8,,Nominal,Input,12,Left,A12,A12,');
      expect(out).toContain('总体满意度,1,很不满意\n,5,很满意');
      expect(out).toContain('code,bj,北京\ncity,Beijing city,首都');
      expect(out).toContain(
        `id,satisfaction,学生姓名,precise,when,essay,code,city\n1,5,张三,.1234567891,2024-01-05,${'abcdefghij'.repeat(60)},bj,Beijing city\n`,
      );
      // System-missing shows as "."; PSPP pads the listing's empty fields.
      expect(out).toMatch(/^2,\.,李四,\.\s*,\s*,\s*,\s*,\s*$/m);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
