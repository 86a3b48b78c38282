// A chat service on 127.0.0.1 for the client's tests: each test says how the next request
// is answered (status, pieces of body with pauses, or no answer at all); every request is
// recorded with its headers and body.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface RecordedRequest {
  method: string;
  url: string;
  headers: IncomingMessage['headers'];
  body: string;
}

export type Reply = (response: ServerResponse, request: RecordedRequest) => void | Promise<void>;

export interface FakeChatService {
  baseUrl: string;
  requests: RecordedRequest[];
  reply(next: Reply): void;
  close(): Promise<void>;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A streamed 200 answer written as the given pieces (text or bytes), with a pause between them. */
export function streamed(pieces: (string | Uint8Array)[], pauseMs = 5): Reply {
  return async (response) => {
    response.writeHead(200, { 'Content-Type': 'text/event-stream' });
    for (const piece of pieces) {
      response.write(piece);
      await sleep(pauseMs);
    }
    response.end();
  };
}

export function status(code: number, body = '{"error":"x"}'): Reply {
  return (response) => {
    response.writeHead(code, { 'Content-Type': 'application/json' });
    response.end(body);
  };
}

/** The SSE line of one chat-completions chunk holding `content`. */
export const chunk = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

export async function startFakeChatService(): Promise<FakeChatService> {
  const requests: RecordedRequest[] = [];
  let next: Reply = status(500);
  const open = new Set<ServerResponse>();
  const server = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      const recorded = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body };
      requests.push(recorded);
      open.add(res);
      res.on('close', () => open.delete(res));
      void Promise.resolve(next(res, recorded)).catch(() => res.destroy());
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    requests,
    reply: (r) => (next = r),
    close: () =>
      new Promise((ok) => {
        for (const res of open) res.destroy();
        server.close(() => ok());
        server.closeAllConnections();
      }),
  };
}
