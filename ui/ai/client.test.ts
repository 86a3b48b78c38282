// @vitest-environment node
import { createServer } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { AiConfig } from '../workspace/types';
import { clearApiKey, setApiKey, useSettingsStore } from '../workspace/settingsStore';
import { AI_MESSAGES, AiError, callAi, chatCompletionsUrl, makeAiError, streamChatCompletion, testAiConnection, type AiCallOptions } from './client';
import { chunk, startFakeChatService, status, streamed, type FakeChatService } from './testing/fakeChatService';

const KEY = 'sk-secret-123';
let service: FakeChatService;
const config = (extra: Partial<AiConfig> = {}): AiConfig => ({
  aiEnabled: true, provider: 'custom', baseUrl: service.baseUrl, model: 'm1', temperature: 0.3, locale: 'zh-CN', apiKey: KEY, ...extra,
});
const ask = (options: AiCallOptions = {}, extra: Partial<AiConfig> = {}) =>
  streamChatCompletion([{ role: 'user', content: '问' }], config(extra), options);

/** The failure of a call as [kind, message]; a success fails the test. */
async function failure(promise: Promise<unknown>): Promise<[string, string]> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(AiError);
    expect((error as Error).message).not.toContain(KEY);
    return [(error as AiError).kind, (error as Error).message];
  }
  throw new Error('the call succeeded');
}

beforeAll(async () => {
  service = await startFakeChatService();
});
afterAll(() => service.close());
afterEach(() => {
  service.requests.length = 0;
  vi.useRealTimers();
});

describe('request', () => {
  it('posts model, messages, temperature and stream in order, with the trimmed key as bearer', async () => {
    service.reply(streamed([chunk('好'), 'data: [DONE]\n\n']));
    await ask({}, { baseUrl: `${service.baseUrl}///`, apiKey: `  ${KEY}\n` });
    const [request] = service.requests;
    expect([request.method, request.url, request.headers.authorization, request.headers['content-type']]).toEqual([
      'POST', '/v1/chat/completions', `Bearer ${KEY}`, 'application/json',
    ]);
    expect(request.body).toBe('{"model":"m1","messages":[{"role":"user","content":"问"}],"temperature":0.3,"stream":true}');
  });

  // The whole set of options, so that no cookie, referrer or other header can join the
  // request unnoticed: the key goes to the service and nowhere else.
  it('sends exactly these fetch options: no credentials, no referrer', async () => {
    const realFetch = globalThis.fetch;
    const calls: Parameters<typeof fetch>[] = [];
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (...args) => {
      calls.push(args);
      return realFetch(...args);
    });
    try {
      service.reply(streamed([chunk('好'), 'data: [DONE]\n\n']));
      await ask({}, { baseUrl: `${service.baseUrl}/` });
    } finally {
      vi.restoreAllMocks();
    }
    expect(calls).toHaveLength(1);
    const [url, init] = calls[0];
    expect(url).toBe(`${service.baseUrl}/chat/completions`);
    expect(init).toStrictEqual({
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${KEY}` },
      body: '{"model":"m1","messages":[{"role":"user","content":"问"}],"temperature":0.3,"stream":true}',
      signal: expect.any(AbortSignal),
      credentials: 'omit',
      referrerPolicy: 'no-referrer',
    });
    expect(service.requests[0].headers.cookie).toBeUndefined();
    expect(service.requests[0].headers.referer).toBeUndefined();
  });

  it('callAi takes the settings and the key as they are at the moment of the call', async () => {
    useSettingsStore.getState().update({ baseUrl: service.baseUrl, model: 'first' });
    setApiKey(KEY);
    service.reply(streamed([chunk('a'), 'data: [DONE]\n\n']));
    const pending = callAi([{ role: 'user', content: 'q' }]);
    useSettingsStore.getState().update({ model: 'later' });
    await pending;
    service.reply(streamed([chunk('b'), 'data: [DONE]\n\n']));
    await callAi([{ role: 'user', content: 'q' }]);
    clearApiKey();
    expect(service.requests.map((r) => [JSON.parse(r.body).model, r.headers.authorization])).toEqual([
      ['first', `Bearer ${KEY}`],
      ['later', `Bearer ${KEY}`],
    ]);
    expect(await failure(callAi([{ role: 'user', content: 'q' }]))).toEqual(['auth', AI_MESSAGES.noKey]);
  });

  it.each([
    ['https://api.example.com/v1/', 'https://api.example.com/v1/chat/completions'],
    ['http://127.0.0.1:8080', 'http://127.0.0.1:8080/chat/completions'],
    ['http://localhost:1/x//', 'http://localhost:1/x/chat/completions'],
    ['http://api.example.com/v1', null],
    ['ftp://127.0.0.1/', null],
    ['javascript:alert(1)', null],
    ['api.example.com', null],
    ['', null],
  ])('%j is sent to %j', (base, expected) => {
    expect(chatCompletionsUrl(base)).toBe(expected);
  });

  it.each([
    ['an empty key', { apiKey: ' \t' }, ['auth', AI_MESSAGES.noKey]],
    ['a plain-http base off this machine', { baseUrl: 'http://api.example.com/v1' }, ['network', AI_MESSAGES.insecureUrl]],
    ['a base of another scheme', { baseUrl: 'file:///etc' }, ['network', AI_MESSAGES.insecureUrl]],
  ])('refuses %s before anything is sent', async (_name, extra, expected) => {
    expect(await failure(ask({}, extra as Partial<AiConfig>))).toEqual(expected);
    expect(service.requests).toHaveLength(0);
  });
});

describe('answers', () => {
  const text = (pieces: (string | Uint8Array)[]) => {
    service.reply(streamed(pieces));
    const got: string[] = [];
    return ask({ onChunk: (p) => got.push(p) }).then((answer) => ({ answer, got }));
  };
  const bytes = new TextEncoder().encode(chunk('均值为 12') + 'data: [DONE]\n\n');
  // Split inside the three bytes of 均.
  const cut = [...bytes].findIndex((b) => b === 0xe5) + 1;

  it.each<[string, (string | Uint8Array)[], string, string[]]>([
    ['two pieces', [chunk('你好'), chunk('，世界'), 'data: [DONE]\n\n'], '你好，世界', ['你好', '，世界']],
    ['a multi-byte character split over two pieces', [bytes.slice(0, cut), bytes.slice(cut)], '均值为 12', ['均值为 12']],
    ['a line split over pieces', [chunk('ab').slice(0, 9), chunk('ab').slice(9), 'data: [DONE]\n\n'], 'ab', ['ab']],
    ['CRLF line ends', [chunk('x').replace(/\n/g, '\r\n'), 'data: [DONE]\r\n\r\n'], 'x', ['x']],
    ['comments and event, id and retry lines', [': ping\n\nevent: message\nid: 7\nretry: 100\n' + chunk('y'), ': bye\n\ndata: [DONE]\n\n'], 'y', ['y']],
    ['two data lines of one event', ['data: {"choices":[{"delta":\ndata: {"content":"z"}}]}\n\n', 'data: [DONE]\n\n'], 'z', ['z']],
    ['a data line without the space', ['data:{"choices":[{"delta":{"content":"w"}}]}\n\ndata:[DONE]\n\n'], 'w', ['w']],
    ['no [DONE] and no last empty line', [chunk('a'), 'data: {"choices":[{"delta":{"content":"b"}}]}'], 'ab', ['a', 'b']],
    ['role-only and empty deltas', ['data: {"choices":[{"delta":{"role":"assistant"}}]}\n\n', chunk(''), chunk(' 答 '), 'data: {"choices":[{"finish_reason":"stop"}],"usage":{}}\n\ndata: [DONE]\n\n'], '答', [' 答 ']],
    ['text after [DONE]', [chunk('end'), 'data: [DONE]\n\n', chunk('ignored')], 'end', ['end']],
  ])('%s', async (_name, pieces, answer, got) => {
    expect(await text(pieces)).toEqual({ answer, got });
  });

  it.each<[string, () => void, [string, string]]>([
    ['401', () => service.reply(status(401)), ['auth', AI_MESSAGES.auth]],
    ['403', () => service.reply(status(403)), ['auth', AI_MESSAGES.auth]],
    ['429', () => service.reply(status(429)), ['server', 'AI 服务返回错误（HTTP 429）']],
    ['500', () => service.reply(status(500)), ['server', 'AI 服务返回错误（HTTP 500）']],
    ['a stream of only [DONE]', () => service.reply(streamed(['data: [DONE]\n\n'])), ['empty', AI_MESSAGES.empty]],
    ['an empty body', () => service.reply(streamed([])), ['empty', AI_MESSAGES.empty]],
    ['blanks and line feeds', () => service.reply(streamed([chunk(' \n\n '), 'data: [DONE]\n\n'])), ['empty', AI_MESSAGES.empty]],
    ['bad JSON', () => service.reply(streamed([chunk('a'), 'data: {not json\n\n'])), ['server', AI_MESSAGES.badJson]],
    ['a body cut off', () => service.reply(async (res) => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Content-Length': '1000' });
      res.write(chunk('part'));
      setTimeout(() => res.destroy(), 20);
    }), ['network', AI_MESSAGES.read]],
  ])('%s fails as expected', async (_name, arrange, expected) => {
    arrange();
    expect(await failure(ask())).toEqual(expected);
  });

  it('reports a refused port as a connection failure', async () => {
    const port = await new Promise<number>((ok) => {
      const probe = createServer().listen(0, '127.0.0.1', () => {
        const { port: p } = probe.address() as { port: number };
        probe.close(() => ok(p));
      });
    });
    expect(await failure(ask({}, { baseUrl: `http://127.0.0.1:${port}` }))).toEqual(['network', AI_MESSAGES.connect]);
  });

  it('masks the key in every message', () => {
    expect(makeAiError(`bad key ${KEY} and ${KEY}`, 'auth', KEY).message).toBe('bad key [已隐藏] and [已隐藏]');
    expect(makeAiError('plain', 'server', '').message).toBe('plain');
  });
});

describe('time-out and cancellation', () => {
  it('times the connection test out after 20 seconds when the service never answers', async () => {
    service.reply(() => undefined);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const outcome = failure(testAiConnection(config()));
    // Real time passes for the request to arrive; only the client's own timer is faked.
    while (service.requests.length === 0) await new Promise((r) => setImmediate(r));
    await vi.advanceTimersByTimeAsync(19_999);
    let settled = false;
    void outcome.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toEqual(['timeout', AI_MESSAGES.timeout]);
  });

  it('times out during a stream, even with part of the answer shown', async () => {
    service.reply(async (res) => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.write(chunk('half'));
    });
    const got: string[] = [];
    expect(await failure(ask({ timeoutMs: 150, onChunk: (p) => got.push(p) }))).toEqual(['timeout', AI_MESSAGES.timeout]);
    expect(got).toEqual(['half']);
  });

  /** Starts a call and cancels it once `when` says so; resolves to the outcome. */
  async function cancelWhen(reply: Parameters<FakeChatService['reply']>[0], when: (got: string[]) => boolean) {
    service.reply(reply);
    const controller = new AbortController();
    const got: string[] = [];
    const call = ask({ signal: controller.signal, onChunk: (p) => got.push(p) });
    await vi.waitFor(() => expect(when(got)).toBe(true), { timeout: 2000, interval: 5 });
    controller.abort();
    return call.then((answer) => ({ answer }), (error: AiError) => ({ kind: error.kind, message: error.message }));
  }

  it('fails as cancelled when stopped before sending', async () => {
    const controller = new AbortController();
    controller.abort();
    expect(await failure(ask({ signal: controller.signal }))).toEqual(['cancelled', AI_MESSAGES.cancelled]);
  });

  it('fails as cancelled when stopped while waiting for the response', async () => {
    expect(await cancelWhen(() => undefined, () => service.requests.length === 1)).toEqual({ kind: 'cancelled', message: AI_MESSAGES.cancelled });
  });

  it('fails as cancelled when stopped after the response arrived but before the first piece', async () => {
    const realFetch = globalThis.fetch;
    let responded = false;
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (...args) => {
      const response = await realFetch(...args);
      responded = true;
      return response;
    });
    const reply = (res: import('node:http').ServerResponse) => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.write(': waiting\n\n');
    };
    try {
      expect(await cancelWhen(reply, () => responded)).toEqual({ kind: 'cancelled', message: AI_MESSAGES.cancelled });
    } finally {
      vi.restoreAllMocks();
    }
  });

  it('returns the pieces received so far, untrimmed, when stopped mid-answer', async () => {
    const reply = (res: import('node:http').ServerResponse) => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.write(chunk(' 第一段'));
      res.write(chunk('第二段 '));
    };
    expect(await cancelWhen(reply, (got) => got.length === 2)).toEqual({ answer: ' 第一段第二段 ' });
  });
});
