// The reader on files written by GNU PSPP 1.6.2 (ui/files/fixtures/make-fixtures.py makes
// them); the expected dictionaries and cells are what PSPP's DISPLAY DICTIONARY and LIST show.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { createVariable, Dataset } from '../workspace/model';
import { useSettingsStore } from '../workspace/settingsStore';
import { importWarningText } from './importFile';
import { parseSav } from './sav';
import { writeSav } from './savWriter';

const fixture = (name: string) => new Uint8Array(readFileSync(resolve('ui/files/fixtures', name)));
const LONG = Array.from({ length: 600 }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');

describe.each(['plain.sav', 'compressed.sav'])('the PSPP file %s', (file) => {
  it('reads names, labels, value labels, missing codes and measures', async () => {
    const { variables, warnings } = await parseSav(fixture(file), importWarningText);
    expect(variables.map((v) => [v.name, v.type, v.label, v.measure])).toEqual([
      ['id', 'numeric', '', 'scale'],
      ['sex', 'numeric', 'Sex of respondent', 'nominal'],
      ['city', 'string', '', 'nominal'],
      ['satisfaction_score', 'numeric', 'Overall satisfaction', 'ordinal'],
      ['income', 'numeric', '', 'scale'],
      ['comment', 'string', '', 'nominal'],
      ['longtext', 'string', '', 'nominal'],
    ]);
    expect(variables[1].valueLabels).toEqual({ 1: 'male', 2: 'female' });
    expect(variables[1].missingValues).toEqual([8, 9]);
    expect(variables[2].valueLabels).toEqual({ bj: 'Beijing', sh: 'Shanghai' });
    expect(variables[5].valueLabels).toEqual({ second: 'The second one' });
    expect(variables[4].missingValues).toEqual([]);
    expect(warnings).toEqual(['变量「income」声明了缺失值范围，暂不支持自动排除。']);
  });

  it('reads the cases: padding removed, system-missing and blank texts missing, very long strings whole', async () => {
    const { rows } = await parseSav(fixture(file));
    expect(rows).toEqual([
      [1, 1, 'bj', 4.5, 1200.5, 'first', LONG],
      [2, 2, 'sh', 3.25, 9, 'second', 'short'],
      [3, 9, null, null, 99, 'third', LONG],
    ]);
  });
});

describe('a PSPP file in the GBK code page', () => {
  it('decodes names, labels, value labels and texts with the declared encoding', async () => {
    const { variables, rows } = await parseSav(fixture('gbk.sav'));
    expect(variables.map((v) => [v.name, v.label])).toEqual([
      ['编号', ''],
      ['性别', '学生性别'],
      ['姓名', ''],
    ]);
    expect(variables[1].valueLabels).toEqual({ 1: '男', 2: '女' });
    expect(rows).toEqual([
      [1, 1, '张三'],
      [2, 2, '李四'],
    ]);
  });
});

describe('a file without an encoding record', () => {
  it('decodes with the code page of its character-code field', async () => {
    const bytes = fixture('gbk.sav').slice();
    const view = new DataView(bytes.buffer);
    // Turn the encoding record (7, 20) into one the reader passes over; the machine
    // record's character code, 936, is what is left.
    let at = 176;
    while (!(view.getInt32(at, true) === 7 && view.getInt32(at + 4, true) === 20)) at += 1;
    view.setInt32(at + 4, 99, true);
    const { variables, rows } = await parseSav(bytes);
    expect(variables.map((v) => v.name)).toEqual(['编号', '性别', '姓名']);
    expect(rows[1]).toEqual([2, 2, '李四']);
  });
});

describe('files that are not readable', () => {
  // The plain fixture with the zlib format's mark: its "$FL3" magic, or compression code 2.
  function zlibMarked(how: 'magic' | 'code'): Uint8Array {
    const bytes = fixture('plain.sav').slice();
    if (how === 'magic') bytes.set(new TextEncoder().encode('$FL3'), 0);
    else new DataView(bytes.buffer, bytes.byteOffset).setInt32(72, 2, true);
    return bytes;
  }

  it.each([
    ['not a system file', new TextEncoder().encode('id,score\n1,2\n'.repeat(20)), 'sav.notSav'],
    ['zlib-compressed ($FL3)', zlibMarked('magic'), 'sav.zlib'],
    ['zlib-compressed (code 2)', zlibMarked('code'), 'sav.zlib'],
    ['cut in its dictionary', fixture('plain.sav').subarray(0, 300), 'sav.damaged'],
    ['cut inside a case', fixture('plain.sav').subarray(0, fixture('plain.sav').length - 100), 'sav.damaged'],
  ])('%s fails with its message key', async (_what, bytes, key) => {
    await expect(parseSav(bytes)).rejects.toMatchObject({ key });
  });
});

describe('missing-value ranges', () => {
  // The writer puts the codes 100, 200 and 9 of the first variable down as three discrete
  // values, their count at byte 188 (the variable record starts at 176 with the record
  // type, the width, the label flag, then the count). The format reads a count of -3 as
  // the range 100 to 200 plus the one value 9, and -2 as the range alone.
  function savWithMissingCount(codes: number[], count: number): Uint8Array {
    const bytes = writeSav(new Dataset([createVariable({ name: 'x', missingValues: codes })], [[9], [150], [100], [200], [5]]));
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    expect([view.getInt32(176, true), view.getInt32(188, true)]).toEqual([2, codes.length]);
    view.setInt32(188, count, true);
    return bytes;
  }
  const RANGE_WARNING = '变量「x」声明了缺失值范围，暂不支持自动排除。';

  it.each([
    ['three discrete values', [100, 200, 9], 3, [100, 200, 9], [], [null, 150, null, null, 5]],
    ['a range plus one value', [100, 200, 9], -3, [9], [RANGE_WARNING], [null, 150, 100, 200, 5]],
    ['a range alone', [100, 200], -2, [], [RANGE_WARNING], [9, 150, 100, 200, 5]],
  ])('%s: the codes kept and the cells they make missing', async (_what, codes, count, kept, warnings, cells) => {
    const result = await parseSav(savWithMissingCount(codes, count), importWarningText);
    expect(result.variables[0].missingValues).toEqual(kept);
    expect(result.warnings ?? []).toEqual(warnings);
    const opened = new Dataset(result.variables, result.rows);
    opened.normalizeMissing();
    expect(opened.getColumn('x')).toEqual(cells);
  });
});

describe('a header that declares more cases than the file holds', () => {
  // The case count sits at byte 80 of the header: after the magic, the 60-byte product
  // text, the layout code, the case size, the compression and the weight index.
  function savDeclaring(cases: number): Uint8Array {
    const bytes = writeSav(new Dataset([createVariable({ name: 'x' })], [[1], [2], [3], [4]]));
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    expect(view.getInt32(80, true)).toBe(4);
    view.setInt32(80, cases, true);
    return bytes;
  }

  it.each([
    ['the count it holds', 4, []],
    ['no count (-1)', -1, []],
    ['one case more', 5, ['文件头声明有 5 个个案，但文件中只有 4 个，已导入这 4 个个案；文件可能不完整。']],
    ['2,147,483,647 cases', 2_147_483_647, ['文件头声明有 2,147,483,647 个个案，但文件中只有 4 个，已导入这 4 个个案；文件可能不完整。']],
  ])('opens the cases it holds and says so when the header declared %s', async (_what, declared, warnings) => {
    const result = await parseSav(savDeclaring(declared), importWarningText);
    expect(result.rows).toEqual([[1], [2], [3], [4]]);
    expect(result.warnings ?? []).toEqual(warnings);
  });

  it('in the language of the interface', async () => {
    useSettingsStore.setState({ locale: 'en-US' });
    try {
      const { warnings } = await parseSav(savDeclaring(2_147_483_647), importWarningText);
      expect(warnings).toEqual(['The file header declares 2,147,483,647 cases, but the file holds only 4; those 4 cases were imported. The file may be incomplete.']);
    } finally {
      useSettingsStore.setState({ locale: 'zh-CN' });
    }
  });
});
