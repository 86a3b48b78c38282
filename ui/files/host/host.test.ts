import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandUrl, hasHostBridge, invoke, type HostBridge } from './core';
import { message, open, save } from './dialog';
import { readFile, writeFile } from './fs';
import { openUrl } from './opener';
import { readText } from './clipboard';

function installBridge(answer: unknown) {
  const calls: Array<[string, unknown, unknown]> = [];
  const bridge: HostBridge = {
    invoke: (async (cmd: string, args?: unknown, options?: unknown) => {
      calls.push([cmd, args, options]);
      return answer;
    }) as HostBridge['invoke'],
  };
  globalThis.__NIMBRA_HOST__ = bridge;
  return calls;
}

afterEach(() => {
  delete globalThis.__NIMBRA_HOST__;
  vi.unstubAllGlobals();
});

describe('host service clients', () => {
  it('send each command with the arguments the host expects', async () => {
    const calls = installBridge(null);
    const filters = [{ name: '数据文件', extensions: ['csv', 'sav'] }];
    await open({ multiple: false, filters });
    await save({ defaultPath: 'report.html', filters: [{ name: '文件', extensions: ['html'] }] });
    await message('导入失败：x');
    await openUrl(new URL('https://example.org/a b'));
    await readText();
    expect(calls).toEqual([
      ['plugin:dialog|open', { options: { multiple: false, filters } }, {}],
      ['plugin:dialog|save', { options: { defaultPath: 'report.html', filters: [{ name: '文件', extensions: ['html'] }] } }, {}],
      ['plugin:dialog|message', { message: '导入失败：x' }, {}],
      ['plugin:opener|open_url', { url: 'https://example.org/a%20b' }, {}],
      ['plugin:clipboard-manager|read_text', {}, {}],
    ]);
  });

  it('write the raw bytes with the percent-encoded path header and read bytes back', async () => {
    const calls = installBridge(new Uint8Array([1, 2, 0]).buffer);
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf]);
    await writeFile('/home/u/报告 1.csv', bytes);
    expect(calls[0]).toEqual([
      'plugin:fs|write_file',
      bytes,
      { headers: { path: '%2Fhome%2Fu%2F%E6%8A%A5%E5%91%8A%201.csv', options: '{}' } },
    ]);
    expect(Array.from(await readFile('/x'))).toEqual([1, 2, 0]);
    expect(calls[1]).toEqual(['plugin:fs|read_file', { path: '/x' }, {}]);
  });

  it('post to the bridge path themselves where no bridge object is installed', async () => {
    expect(hasHostBridge()).toBe(false);
    const fetchMock = vi.fn(async () =>
      new Response('引擎进程意外退出（信号 9 SIGKILL）', { status: 500, headers: { 'Content-Type': 'text/plain' } }),
    );
    vi.stubGlobal('fetch', fetchMock);
    await expect(invoke('plugin:engine|request', { id: 1, kind: 'init' })).rejects.toBe('引擎进程意外退出（信号 9 SIGKILL）');
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/ipc/plugin%3Aengine%7Crequest');
    expect(commandUrl('plugin:engine|request')).toBe(url);
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{"id":1,"kind":"init"}');

    fetchMock.mockImplementationOnce(async () => new Response('{"id":1,"ok":true}', { headers: { 'Content-Type': 'application/json' } }));
    await expect(invoke('plugin:engine|request', { id: 1 })).resolves.toEqual({ id: 1, ok: true });
    installBridge('x');
    expect(hasHostBridge()).toBe(true);
  });
});
