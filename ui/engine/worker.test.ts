import { describe, expect, it } from 'vitest';
import type { EngineReply, EngineRequest } from '../workspace/types';
import { Dataset, createVariable } from '../workspace/model';
import { decodeFrame, encodeDataset } from './frame';
import { handleEngineMessage, relayToHost } from './worker';

const request: EngineRequest = {
  id: 7,
  kind: 'loadData',
  payload: {
    variables: [{ name: '成绩', type: 'numeric', label: '', valueLabels: {}, missingValues: [99] }],
    data: { 成绩: [1, null, 2.5] },
  },
};

type Answer = () => Promise<Response>;

async function relay(answer: Answer) {
  const calls: { url: string; init: RequestInit }[] = [];
  const posted: EngineReply[] = [];
  await handleEngineMessage(
    request,
    (reply) => posted.push(reply),
    (url, init) => {
      calls.push({ url, init });
      return answer();
    },
  );
  return { calls, posted };
}

const respond = (status: number, body: string, type = 'application/json'): Answer => async () =>
  new Response(body, { status, headers: { 'Content-Type': type } });

describe('engine worker relay', () => {
  it('posts the request unchanged to the engine command of the host bridge', async () => {
    const { calls } = await relay(respond(200, JSON.stringify({ id: 7, ok: true, result: { n: 3, k: 1 } })));
    expect(calls).toHaveLength(1);
    expect(calls[0].url).toBe('/ipc/plugin%3Aengine%7Crequest');
    expect(calls[0].init.method).toBe('POST');
    expect(calls[0].init.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(JSON.parse(String(calls[0].init.body))).toEqual(request);
  });

  it.each<[string, Answer, EngineReply[]]>([
    ['a reply', respond(200, JSON.stringify({ id: 7, ok: true, result: { n: 3, k: 1 } })), [{ id: 7, ok: true, result: { n: 3, k: 1 } }]],
    [
      'an engine failure',
      respond(200, JSON.stringify({ id: 7, ok: false, error: 'Traceback ...\nValueError: 有效样本不足' })),
      [{ id: 7, ok: false, error: 'Traceback ...\nValueError: 有效样本不足' }],
    ],
    ['no reply from the engine', respond(200, 'null'), []],
    [
      'an error status with its text',
      respond(500, 'engine process exited', 'text/plain'),
      [{ id: 7, ok: false, error: 'engine process exited', host: { key: 'transport', status: '500' } }],
    ],
    [
      'an error status without text',
      respond(403, '', 'text/plain'),
      [{ id: 7, ok: false, error: '引擎请求失败（HTTP 403）', host: { key: 'transport', status: '403' } }],
    ],
    [
      'a body the host refuses by its size',
      respond(413, 'the request is larger than 512 MiB', 'text/plain'),
      [{ id: 7, ok: false, error: 'the request is larger than 512 MiB', host: { key: 'bodyTooLarge' } }],
    ],
    [
      'a body the host is too busy to read',
      respond(429, 'the host is busy: requests of 1040 MiB are being read', 'text/plain'),
      [{ id: 7, ok: false, error: 'the host is busy: requests of 1040 MiB are being read', host: { key: 'busy' } }],
    ],
    [
      'a network failure',
      () => Promise.reject(new TypeError('Failed to fetch')),
      [{ id: 7, ok: false, error: 'Failed to fetch', host: { key: 'unreachable' } }],
    ],
  ])('turns %s into the right message', async (_label, answer, expected) => {
    const { posted } = await relay(answer);
    expect(posted).toEqual(expected);
  });

  it.each([
    ['text that is not JSON', '<html>'],
    ['a reply for another request', JSON.stringify({ id: 8, ok: true, result: {} })],
    ['a value that is no reply', '42'],
  ])('answers %s with an error instead of leaving the request waiting', async (_label, body) => {
    const { posted } = await relay(respond(200, body));
    expect(posted).toHaveLength(1);
    expect(posted[0]).toMatchObject({ id: 7, ok: false, host: { key: 'replyInvalid' } });
    expect((posted[0] as { error: string }).error).toMatch(/^引擎回复无效：/);
  });

  it('sends a data set frame as one binary body that carries the request id', async () => {
    const dataset = new Dataset([createVariable({ name: '成绩', missingValues: [99] })], [[1], [null], [2.5]]);
    const calls: RequestInit[] = [];
    const posted: EngineReply[] = [];
    await handleEngineMessage(
      { id: 9, kind: 'loadData', frame: encodeDataset(dataset) },
      (reply) => posted.push(reply),
      async (_url, init) => {
        calls.push(init);
        return new Response(JSON.stringify({ id: 9, ok: true, result: { n: 3, k: 1 } }), { status: 200 });
      },
    );
    const body = calls[0].body as Uint8Array;
    expect(calls[0].headers).toEqual({ 'Content-Type': 'application/octet-stream', 'X-Body-Length': String(body.byteLength) });
    const { id, payload } = decodeFrame(body);
    expect(id).toBe(9);
    expect(payload.data).toEqual({ 成绩: [1, null, 2.5] });
    expect(posted).toEqual([{ id: 9, ok: true, result: { n: 3, k: 1 } }]);
  });

  it('sends a frame larger than a piece in pieces, the last reply standing for the load', async () => {
    const dataset = new Dataset([createVariable({ name: 'x' })], Array.from({ length: 40 }, (_, i) => [i]));
    const calls: Uint8Array[] = [];
    const headers: unknown[] = [];
    const reply = await relayToHost(
      { id: 4, kind: 'loadData', frame: encodeDataset(dataset) },
      async (_url, init) => {
        const body = init.body as Uint8Array;
        calls.push(body);
        headers.push(init.headers);
        const last = new DataView(body.buffer).getUint32(8, true) + 1 === new DataView(body.buffer).getUint32(12, true);
        return new Response(JSON.stringify({ id: 4, ok: true, result: last ? { n: 40, k: 1 } : {} }), { status: 200 });
      },
      100,
    );
    expect(reply).toEqual({ id: 4, ok: true, result: { n: 40, k: 1 } });
    expect(calls.length).toBeGreaterThan(3);
    expect(headers[0]).toEqual({ 'Content-Type': 'application/octet-stream', 'X-Body-Length': String(calls[0].byteLength) });
    // Put back together, the pieces are the frame, id and all.
    const whole = new Uint8Array(calls.reduce((sum, c) => sum + c.byteLength - 32, 0));
    calls.reduce((at, c) => (whole.set(c.subarray(32), at), at + c.byteLength - 32), 0);
    expect(decodeFrame(whole)).toMatchObject({ id: 4, payload: { data: { x: dataset.rows.map((r) => r[0]) } } });
  });

  it('stops sending pieces at the first refused one', async () => {
    const dataset = new Dataset([createVariable({ name: 'x' })], Array.from({ length: 40 }, (_, i) => [i]));
    let sent = 0;
    const reply = await relayToHost(
      { id: 5, kind: 'loadData', frame: encodeDataset(dataset) },
      async () => {
        sent += 1;
        const body = sent === 2 ? { id: 5, ok: false, error: '数据传输格式无效，未载入新的数据集' } : { id: 5, ok: true, result: {} };
        return new Response(JSON.stringify(body), { status: 200 });
      },
      100,
    );
    expect(sent).toBe(2);
    expect(reply).toEqual({ id: 5, ok: false, error: '数据传输格式无效，未载入新的数据集' });
  });

  it('asks the host to stop a request, and answers nothing itself', async () => {
    const calls: { url: string; init: RequestInit }[] = [];
    const posted: EngineReply[] = [];
    await handleEngineMessage({ id: 12, kind: 'stop' }, (reply) => posted.push(reply), async (url, init) => {
      calls.push({ url, init });
      return new Response('null', { status: 200 });
    });
    expect(calls.map((c) => [c.url, c.init.body])).toEqual([['/ipc/plugin%3Aengine%7Cstop', '{"id":12}']]);
    expect(posted).toEqual([]);
  });
});
