// The feedback request and the replies it can meet, against a fake service on 127.0.0.1.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setLocale } from '../workspace/i18n';
import {
  DEVICE_ID_KEY,
  buildFeedbackRequest,
  canSend,
  getDeviceId,
  sendFeedback,
  submitFeedback,
  useFeedbackForm,
} from './feedback';

type Handler = (req: IncomingMessage, res: ServerResponse, body: string) => void;
let handler: Handler = (_req, res) => res.end('{}');
let server: Server;
let base = '';
const received: { path: string; type: string | undefined; body: string }[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      received.push({ path: req.url ?? '', type: req.headers['content-type'], body });
      handler(req, res, body);
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => {
  server.closeAllConnections();
  server.close();
});

beforeEach(() => {
  setLocale('en-US');
  received.length = 0;
  localStorage.clear();
});

const reply = (status: number, body: string): Handler => (_req, res) => {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(body);
};

describe('the build settings', () => {
  it('name no feedback service and no web site unless the build gives them', async () => {
    const pkg = (await import('../../package.json')).default as { nimbra: Record<string, string> };
    expect(pkg.nimbra).toEqual({ feedbackOrigin: '', feedbackSite: '' });
    expect(await sendFeedback(buildFeedbackRequest('bug', '', 'long enough text', 'd'), { baseUrl: '' })).toEqual({
      kind: 'fail',
      message: 'No feedback service is set up in this build, so nothing is sent. You can copy your message and pass it on another way.',
    });
    expect(received).toEqual([]);
  });
});

describe('getDeviceId', () => {
  it('creates one id of the stated form and keeps it', () => {
    const id = getDeviceId();
    expect(id).toMatch(/^d-[0-9a-z]{6,}$/);
    expect(localStorage.getItem(DEVICE_ID_KEY)).toBe(id);
    expect(getDeviceId()).toBe(id);
  });

  it('is "unknown-device" when storage cannot be used, and stores nothing', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    expect(getDeviceId(broken)).toBe('unknown-device');
  });
});

describe('the request', () => {
  it('trims contact and message and keeps the member order', () => {
    const request = buildFeedbackRequest('bug', '  me@example.com ', '\n 这里有一个问题需要处理 \t', 'd-x');
    expect(JSON.stringify(request)).toBe(
      '{"category":"bug","contact":"me@example.com","message":"这里有一个问题需要处理","source":"desktop","deviceId":"d-x"}',
    );
    expect(buildFeedbackRequest('other', '   ', 'x', 'd').contact).toBe('');
  });

  it.each([
    ['  123456789  ', false],
    ['1234567890', true],
    ['这是九个汉字的留言', false],
    ['这是十个汉字的留言啊', true],
  ])('%j can be sent: %s', (message, expected) => expect(canSend(message)).toBe(expected));

  it('is a JSON POST to /api/feedback', async () => {
    handler = reply(200, '{"ok":true}');
    await sendFeedback(buildFeedbackRequest('idea', 'c', 'a long enough message', 'd-1'), { baseUrl: base + '/' });
    expect(received).toEqual([
      {
        path: '/api/feedback',
        type: 'application/json',
        body: '{"category":"idea","contact":"c","message":"a long enough message","source":"desktop","deviceId":"d-1"}',
      },
    ]);
  });
});

describe('replies', () => {
  it.each([
    [200, '{"ok":true}', 'ok', 'Received — thank you! We read every single message.'],
    [200, '{"ok":false,"code":"RATE_LIMITED"}', 'fail', 'Too many submissions today, please try tomorrow.'],
    [400, '{"ok":false,"code":"TOO_SHORT"}', 'fail', 'Please write at least 10 characters with a bit more detail.'],
    [413, '{"ok":false,"code":"TOO_LONG"}', 'fail', 'Too long — please keep it under 2000 characters.'],
    [400, '{"ok":false,"code":"BANNED","error":"blocked word"}', 'fail', 'Submission failed: blocked word'],
    [500, '<html>oops</html>', 'fail', 'Submission failed: 500'],
    [200, 'not json', 'fail', 'Submission failed: 200'],
    [503, '{"ok":true}', 'fail', 'Submission failed: 503'],
  ])('%i %s → %s', async (status, body, kind, message) => {
    handler = reply(status, body);
    const outcome = await sendFeedback(buildFeedbackRequest('bug', '', 'long enough text', 'd'), { baseUrl: base });
    expect(outcome).toEqual({ kind, message });
  });

  it('a refused port is the offline text', async () => {
    const closed = createServer();
    await new Promise<void>((ok) => closed.listen(0, '127.0.0.1', ok));
    const port = (closed.address() as AddressInfo).port;
    await new Promise((ok) => closed.close(ok));
    const request = buildFeedbackRequest('bug', '', 'long enough text', 'd');
    // The project's web site is named only where the build gives one.
    expect(await sendFeedback(request, { baseUrl: `http://127.0.0.1:${port}`, site: '' })).toEqual({
      kind: 'fail',
      message: 'Network unavailable. Please retry.',
    });
    expect(await sendFeedback(request, { baseUrl: `http://127.0.0.1:${port}`, site: 'example.test' })).toEqual({
      kind: 'fail',
      message: 'Network unavailable. Please retry, or leave a message on example.test.',
    });
  });

  it('a service that never answers times out, and the form can be sent again', async () => {
    handler = () => {};
    useFeedbackForm.getState().set({ message: 'keep this message please', status: { kind: 'idle', message: '' } });
    await submitFeedback({ baseUrl: base, timeoutMs: 200 });
    const state = useFeedbackForm.getState();
    expect(state.status.kind).toBe('fail');
    expect(state.status.message).toMatch(/^Network unavailable/);
    expect(state.message).toBe('keep this message please');
    handler = reply(200, '{"ok":true}');
    await submitFeedback({ baseUrl: base });
    expect(useFeedbackForm.getState().status.kind).toBe('ok');
    expect(useFeedbackForm.getState().message).toBe('');
    expect(JSON.parse(received.at(-1)!.body).deviceId).toBe(JSON.parse(received[0].body).deviceId);
  });
});
