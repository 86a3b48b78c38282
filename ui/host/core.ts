// Command-bridge client: every host service call is a POST to /ipc/<command id> at the app
// origin. In pages the host's start-of-document script installs the bridge object; a module
// worker has none and posts to the same path itself.

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface InvokeOptions {
  headers?: HeadersInit;
}

export interface HostBridge {
  invoke<T = unknown>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T>;
}

declare global {
  // Installed by the host in every page of its window.
  var __NIMBRA_HOST__: HostBridge | undefined;
}

export const BRIDGE_PATH = '/ipc/';
/** The host's cap on a request body; a larger body is refused before it is sent. */
export const MAX_REQUEST_BODY = 512 * 1024 * 1024;
export const TOO_LARGE_REQUEST = 'the request is larger than 512 MiB';

export function commandUrl(cmd: string): string {
  return BRIDGE_PATH + encodeURIComponent(cmd);
}

/** True inside the desktop host: its bridge object is present in the page. */
export function hasHostBridge(): boolean {
  return typeof globalThis.__NIMBRA_HOST__?.invoke === 'function';
}

function isRaw(args: InvokeArgs | undefined): args is ArrayBuffer | Uint8Array {
  return args instanceof ArrayBuffer || ArrayBuffer.isView(args);
}

/** Posts a command directly; what the bridge object does, for contexts without it. */
export async function postCommand<T = unknown>(cmd: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const raw = isRaw(args);
  // Once sent, the web view would have copied the body into the host before the host could refuse it.
  if (raw && args.byteLength > MAX_REQUEST_BODY) throw TOO_LARGE_REQUEST;
  const headers = new Headers(options.headers);
  if (!headers.has('Content-Type')) headers.set('Content-Type', raw ? 'application/octet-stream' : 'application/json');
  // The host refuses a body beyond its cap from this announcement, before reading any of it.
  if (raw && !headers.has('X-Body-Length')) headers.set('X-Body-Length', String(args.byteLength));
  const response = await fetch(commandUrl(cmd), {
    method: 'POST',
    headers,
    body: raw ? (args as BodyInit) : JSON.stringify(args),
  });
  const type = response.headers.get('Content-Type') ?? '';
  if (!response.ok) throw await response.text();
  if (type.includes('application/json')) return (await response.json()) as T;
  if (type.includes('application/octet-stream')) return (await response.arrayBuffer()) as T;
  return (await response.text()) as T;
}

/** Calls a host command; rejects with the command's error text. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const bridge = globalThis.__NIMBRA_HOST__;
  return bridge ? bridge.invoke<T>(cmd, args, options) : postCommand<T>(cmd, args, options);
}
