import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandUrl, hasHostBridge, invoke, MAX_REQUEST_BODY, type HostBridge } from './core';
import { message, open, save } from './dialog';
import { readFile, readFileRange, writeFile } from './fs';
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

  it('read a piece of a file with the size the host puts ahead of it', async () => {
    const answer = new Uint8Array([0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 7, 8, 9]);
    const calls = installBridge(answer.buffer);
    const piece = await readFileRange('/d/big.csv', 4096, 3);
    expect(calls[0]).toEqual(['plugin:fs|read_file_range', { path: '/d/big.csv', offset: 4096, length: 3 }, {}]);
    expect(piece.size).toBe(2 ** 32 + 5);
    expect(Array.from(piece.bytes)).toEqual([7, 8, 9]);
  });

  it('announce the length of a raw body, and refuse one beyond the host cap without sending it', async () => {
    const fetchMock = vi.fn(async () => new Response('null', { headers: { 'Content-Type': 'application/json' } }));
    vi.stubGlobal('fetch', fetchMock);
    await invoke('plugin:fs|write_file', new Uint8Array(10), { headers: { path: '%2Fx' } });
    const [, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(new Headers(init.headers).get('X-Body-Length')).toBe('10');
    // Zero pages the test never touches: no memory to speak of, and nothing is sent.
    await expect(invoke('plugin:fs|write_file', new Uint8Array(MAX_REQUEST_BODY + 1))).rejects.toBe('the request is larger than 512 MiB');
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});
