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

  it('gives a string its width, continuation records, padded cells and a width of whole characters', () => {
    const ds = build(
      [{ name: 's', type: 'string' }, { name: 'n', decimals: 12 }],
      [['0123456789', null], [null, Number.NaN], ['中'.repeat(100), 1]],
    );
    const bytes = writeSav(ds, NOW);
    const c = new Cursor(bytes, 176);
    // 100 three-byte characters cut to the 85 whole ones that fit in 255 bytes.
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

  it('gives names longer than 8 bytes unique short names, and file-safe long names', () => {
    const names = ['satisfaction', 'satisfied_a', '满意度评分', 'score (pre)', 'and', 'A', 'a'];
    const { long, short } = savNames(names.map((name) => createVariable({ name })));
    expect(long).toEqual(['satisfaction', 'satisfied_a', '满意度评分', 'score__pre_', 'and_', 'A', 'a_2']);
    expect(short).toEqual(['SATISFAC', 'SATISFIE', '满意', 'SCORE__P', 'AND_', 'A', 'A_2']);
    for (const name of short) expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(8);
  });
});

describe('reading back', () => {
  it('returns names, labels, value labels, missing codes, measures and cells; dates come back as text', async () => {
    const ds = build(
      [
        { name: 'satisfaction', label: '总体满意度', measure: 'ordinal', valueLabels: { 1: '很不满意', 5: '很满意' }, missingValues: [9] },
        { name: '学生姓名', type: 'string', measure: 'nominal' },
        { name: 'when', type: 'date', measure: 'nominal' },
      ],
      [[1, '张三', '2024-01-05'], [null, null, null], [9, ' x', '2024/1/6']],
    );
    const blob = exportSav(ds);
    expect(blob.type).toBe('application/x-spss-sav');
    const back = await parseSav(new Uint8Array(await blob.arrayBuffer()));
    expect(back.variables.map((v) => [v.name, v.type, v.label, v.measure, v.missingValues])).toEqual([
      ['satisfaction', 'numeric', '总体满意度', 'ordinal', [9]],
      ['学生姓名', 'string', '', 'nominal', []],
      ['when', 'string', '', 'nominal', []],
    ]);
    expect(back.variables[0].valueLabels).toEqual({ 1: '很不满意', 5: '很满意' });
    expect(back.rows).toEqual([[1, '张三', '2024-01-05'], [null, null, null], [9, ' x', '2024/1/6']]);
  });
});

// GNU PSPP 1.6.2 reads the program's own file; its dictionary and listing (CSV output) are
// compared with what was written.
describe('GNU PSPP on the written file', () => {
  it('reads names, labels, value labels, missing codes, formats and data without a warning', () => {
    const ds = build(
      [
        { name: 'id', decimals: 0, measure: 'nominal' },
        { name: 'satisfaction', label: '总体满意度', decimals: 0, measure: 'ordinal', valueLabels: { 1: '很不满意', 5: '很满意' }, missingValues: [9] },
        { name: '学生姓名', type: 'string', measure: 'nominal' },
        { name: 'precise', decimals: 10 },
        { name: 'when', type: 'date', measure: 'nominal' },
      ],
      [[1, 5, '张三', 0.1234567891, '2024-01-05'], [2, null, '李四', null, null]],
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
      expect(out).toContain('总体满意度,1,很不满意\n,5,很满意');
      expect(out).toContain('id,satisfaction,学生姓名,precise,when\n1,5,张三,.1234567891,2024-01-05\n');
      // System-missing shows as "."; PSPP pads the listing's empty fields.
      expect(out).toMatch(/^2,\.,李四,\.\s*,\s*$/m);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
