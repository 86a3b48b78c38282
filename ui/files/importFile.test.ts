import { afterEach, describe, expect, it, vi } from 'vitest';
import { createVariable } from '../workspace/model';
import { useSettingsStore } from '../workspace/settingsStore';
import { baseName, pickFile, readPickedFile, saveBlob } from './access';
import { chosenSheet, importFile, readFailureText, sheetPromptText } from './importFile';
import { parseTable, type ParseRequest } from './parsers';
import { emptyTable } from './table';

const utf8 = (text: string) => new TextEncoder().encode(text);

describe('importFile', () => {
  it('reads .csv and .txt as text, whatever the case of the extension', async () => {
    const txt = await importFile('Wave.TXT', utf8('a\tb\n1\t2\n'), { parse: parseTable });
    expect(txt.kind).toBe('csv');
    expect(txt.name).toBe('Wave.TXT');
    expect(txt.result.rows).toEqual([[1, 2]]);
  });

  it.each([
    ['report.docx', '暂不支持的文件类型：.docx'],
    ['noextension', '暂不支持的文件类型：.noextension'],
  ])('refuses %s', async (name, text) => {
    await expect(importFile(name, new Uint8Array(), { parse: parseTable })).rejects.toThrow(text);
  });

  it('asks which sheet of a workbook of several to read and reads it again for a valid answer', async () => {
    const requests: ParseRequest[] = [];
    const parse = async (request: ParseRequest) => {
      requests.push(request);
      return emptyTable({ sheetNames: ['one', 'two'], sheetName: request.sheet ?? 'one', variables: [createVariable({ name: 'v' })] });
    };
    const prompt = vi.fn(() => '2');
    const read = await importFile('book.xlsx', new Uint8Array([1]), { parse, prompt });
    expect(prompt).toHaveBeenCalledWith('检测到多个工作表，请输入要导入的序号：\n1. one\n2. two', '1');
    expect(requests.map((r) => r.sheet)).toEqual([undefined, 'two']);
    expect(read.result.sheetName).toBe('two');
  });

  it.each([
    ['2', 'two'],
    [' 1 ', 'one'],
    ['3', undefined],
    ['1.5', undefined],
    ['', undefined],
    [null, undefined],
  ])('takes the sheet prompt answer %j as %s', (answer, sheet) => {
    expect(chosenSheet(['one', 'two'], answer)).toBe(sheet);
    expect(sheetPromptText(['a'])).toBe('检测到多个工作表，请输入要导入的序号：\n1. a');
  });

  it('turns read failures into catalogue sentences of the current language', async () => {
    useSettingsStore.setState({ locale: 'en-US' });
    try {
      expect(readFailureText({ key: 'sav.damaged' })).toBe('The .sav file is incomplete or damaged.');
      expect(readFailureText({ message: 'RangeError: Array buffer allocation failed' })).toBe('The file could not be read.');
      await expect(parseTable({ kind: 'xlsx', bytes: new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0]) })).rejects.toMatchObject({ key: 'import.badWorkbook' });
    } finally {
      useSettingsStore.setState({ locale: 'zh-CN' });
    }
  });
});

describe('file access through the host', () => {
  afterEach(() => {
    delete globalThis.__NIMBRA_HOST__;
  });

  function hostAnswering(answers: Record<string, unknown>) {
    const calls: Array<[string, unknown, unknown]> = [];
    globalThis.__NIMBRA_HOST__ = {
      invoke: (async (cmd: string, args?: unknown, options?: unknown) => {
        calls.push([cmd, args, options]);
        return answers[cmd];
      }) as never,
    };
    return calls;
  }

  it('opens with one data-file filter, and reads the chosen path whole only when asked to', async () => {
    const bytes = new Uint8Array([1, 2, 3]);
    const calls = hostAnswering({ 'plugin:dialog|open': 'C:\\data/sub\\wave 2.csv', 'plugin:fs|read_file': bytes.buffer });
    const picked = await pickFile(['.csv', '.sav']);
    expect(calls[0]).toEqual(['plugin:dialog|open', { options: { multiple: false, filters: [{ name: '数据文件', extensions: ['csv', 'sav'] }] } }, {}]);
    // A data file is read later, in pieces, by the import.
    expect(calls).toHaveLength(1);
    expect(picked).toEqual({ name: 'wave 2.csv', source: { kind: 'host', path: 'C:\\data/sub\\wave 2.csv' } });
    expect(Array.from(await readPickedFile(picked!))).toEqual([1, 2, 3]);
    expect(calls[1]).toEqual(['plugin:fs|read_file', { path: 'C:\\data/sub\\wave 2.csv' }, {}]);
  });

  it('answers nothing and reads nothing when the dialog is cancelled or answers a list', async () => {
    for (const answer of [null, ['/a', '/b']]) {
      const calls = hostAnswering({ 'plugin:dialog|open': answer });
      expect(await pickFile(['.json'])).toBeNull();
      expect(calls).toHaveLength(1);
    }
  });

  it('saves through the save dialog with the name extension as filter, and writes nothing when cancelled', async () => {
    let calls = hostAnswering({ 'plugin:dialog|save': '/home/u/out.csv' });
    await saveBlob(new Blob([new Uint8Array([7, 8])]), 'data-export.csv');
    expect(calls[0]).toEqual(['plugin:dialog|save', { options: { defaultPath: 'data-export.csv', filters: [{ name: '文件', extensions: ['csv'] }] } }, {}]);
    expect(calls[1][0]).toBe('plugin:fs|write_file');
    expect(Array.from(calls[1][1] as Uint8Array)).toEqual([7, 8]);
    calls = hostAnswering({ 'plugin:dialog|save': null });
    await saveBlob(new Blob(['x']), 'report.html');
    expect(calls.map((c) => c[0])).toEqual(['plugin:dialog|save']);
  });

  it.each([
    ['a refused read', { 'plugin:dialog|open': '/data/wave.csv' }, 'plugin:fs|read_file', () => pickFile(['.csv']).then((p) => readPickedFile(p!)), '无法读取文件「wave.csv」：文件可能不存在、正被占用或没有读取权限。'],
    ['a refused write', { 'plugin:dialog|save': '/ro/out.sav' }, 'plugin:fs|write_file', () => saveBlob(new Blob(['x']), 'data-export.sav'), '无法写入文件「out.sav」：位置可能只读、空间不足或没有写入权限。'],
    ['a failed dialog', {}, 'plugin:dialog|open', () => pickFile(['.csv']), '无法打开文件对话框。'],
  ])('turns %s into a sentence naming the file, without the host text', async (_what, answers, failing, act, sentence) => {
    useSettingsStore.setState({ locale: 'zh-CN' });
    globalThis.__NIMBRA_HOST__ = {
      invoke: (async (cmd: string) => {
        if (cmd === failing) throw 'cannot read /data/wave.csv: Permission denied';
        return (answers as Record<string, unknown>)[cmd];
      }) as never,
    };
    await expect(act()).rejects.toThrow(sentence);
  });

  it('says a file is too large to read whole when the host refuses it for its size', async () => {
    useSettingsStore.setState({ locale: 'zh-CN' });
    globalThis.__NIMBRA_HOST__ = {
      invoke: (async () => {
        throw 'file too large to read whole: /d/script.json holds 70000000 bytes, more than 64 MiB; read it in ranges';
      }) as never,
    };
    await expect(readPickedFile({ name: 'script.json', source: { kind: 'host', path: '/d/script.json' } })).rejects.toThrow(
      '文件「script.json」超过 64 MB，不能整体读取。',
    );
  });

  it('names a file by the text after the last separator of either kind', () => {
    expect(baseName('C:\\a/b\\c.sav')).toBe('c.sav');
    expect(baseName('/x/y.csv')).toBe('y.csv');
  });
});

describe('file access in a plain page', () => {
  it('downloads through a link and revokes the address a second later', async () => {
    vi.useFakeTimers();
    const create = vi.fn(() => 'blob:x');
    const revoke = vi.fn();
    Object.assign(URL, { createObjectURL: create, revokeObjectURL: revoke });
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      expect([this.href, this.download]).toEqual(['blob:x', 'data-export.xlsx']);
    });
    await saveBlob(new Blob(['x']), 'data-export.xlsx');
    expect(click).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(999);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith('blob:x');
    vi.useRealTimers();
    click.mockRestore();
  });

  it('answers nothing when the chooser is cancelled', async () => {
    const click = vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
      expect([this.type, this.accept, this.multiple]).toEqual(['file', '.csv,.sav', false]);
      this.dispatchEvent(new Event('cancel'));
    });
    expect(await pickFile(['.csv', '.sav'])).toBeNull();
    click.mockRestore();
  });
});
