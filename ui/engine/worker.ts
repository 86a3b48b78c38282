// The engine's module worker. The statistics engine runs in a child process of the host;
// this worker relays each request to it over the host's command bridge, one reply per
// request, so the interface thread never waits on the engine.

import type { EngineReply, EngineRequest, HostProblem } from '../workspace/types';
import { PIECE_BYTES, assembleFrame, framePieces } from './frame';
import { messageOf } from '../workspace/errors';

export const ENGINE_COMMAND = 'plugin:engine|request';
export const ENGINE_URL = '/ipc/' + encodeURIComponent(ENGINE_COMMAND);

type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

const globalFetch: FetchLike = (url, init) => fetch(url, init);

function isReplyFor(value: unknown, id: number): value is EngineReply {
  if (typeof value !== 'object' || value === null) return false;
  const reply = value as Record<string, unknown>;
  return reply.id === id && typeof reply.ok === 'boolean';
}

/** Posts one body to the engine command and reads the reply it brings, or null for none. */
async function exchange(id: number, init: RequestInit, fetchImpl: FetchLike): Promise<EngineReply | null> {
  // The host's own text is kept for diagnosis; the page says the problem in its language.
  const failed = (error: string, host: HostProblem): EngineReply => ({ id, ok: false, error, host });
  let response: Response;
  let body: string;
  try {
    response = await fetchImpl(ENGINE_URL, init);
    body = await response.text();
  } catch (err) {
    return failed(messageOf(err), { key: 'unreachable' });
  }
  if (response.status !== 200) {
    const host: HostProblem =
      response.status === 413
        ? { key: 'bodyTooLarge' }
        : response.status === 429
          ? { key: 'busy' }
          : { key: 'transport', status: String(response.status) };
    return failed(body || `引擎请求失败（HTTP ${response.status}）`, host);
  }

  let reply: unknown;
  try {
    reply = JSON.parse(body);
  } catch (err) {
    return failed(`引擎回复无效：${messageOf(err)}`, { key: 'replyInvalid' });
  }
  if (reply === null) return null;
  if (typeof reply === 'object' && (reply as { noReply?: unknown }).noReply === true) return null;
  // A reply the client could not match would leave its caller waiting for ever.
  if (!isReplyFor(reply, id)) return failed(`引擎回复无效：${body.slice(0, 200)}`, { key: 'replyInvalid' });
  return reply;
}

function binary(body: Uint8Array<ArrayBuffer>): RequestInit {
  // The web view sends no length with the body; the host sizes its buffer by this one.
  const headers = { 'Content-Type': 'application/octet-stream', 'X-Body-Length': String(body.byteLength) };
  return { method: 'POST', headers, body };
}

/**
 * Sends one request to the host and returns the engine's reply, or null when the engine
 * gives none. Transport failures become an error reply, so every sent request that the
 * engine answers is answered here too. A data set crosses as one binary frame, or in
 * pieces when it is larger than one piece; everything else as JSON text.
 */
export async function relayToHost(
  request: EngineRequest,
  fetchImpl: FetchLike = globalFetch,
  pieceBytes = PIECE_BYTES,
): Promise<EngineReply | null> {
  if (!request.frame) {
    const init = { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(request) };
    return exchange(request.id, init, fetchImpl);
  }
  const frame = assembleFrame(request.id, request.frame);
  if (frame.byteLength <= pieceBytes) return exchange(request.id, binary(frame), fetchImpl);
  let reply: EngineReply | null = null;
  for (const piece of framePieces(frame, request.id, pieceBytes)) {
    reply = await exchange(request.id, binary(piece), fetchImpl);
    // A refused piece ends the load; the last piece's reply is the load's.
    if (!reply || !reply.ok) return reply;
  }
  return reply;
}

export const STOP_URL = '/ipc/' + encodeURIComponent('plugin:engine|stop');

/** Asks the host to stop the request with this id; its own reply then says so. */
async function stopInHost(id: number, fetchImpl: FetchLike): Promise<void> {
  try {
    await fetchImpl(STOP_URL, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ id }) });
  } catch {
    // The request then runs to its end; nothing else is waiting for this.
  }
}

/** Handles one message of the client: relay it, post the reply back if there is one. */
export async function handleEngineMessage(
  request: EngineRequest,
  post: (reply: EngineReply) => void,
  fetchImpl: FetchLike = globalFetch,
): Promise<void> {
  if (request.kind === 'stop') return stopInHost(request.id, fetchImpl);
  const reply = await relayToHost(request, fetchImpl);
  if (reply) post(reply);
}

// Only inside a real worker: importing this module elsewhere (tests) installs nothing.
if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  const scope = self as unknown as DedicatedWorkerGlobalScope;
  scope.addEventListener('message', (event: MessageEvent<EngineRequest>) => {
    void handleEngineMessage(event.data, (reply) => scope.postMessage(reply));
  });
}
