// The streamed chat-completions client of every AI feature: one POST per exchange, the
// server-sent events read piece by piece, a time-out over the whole exchange, the caller's
// cancellation, and every failure an AiError of a known kind whose text never holds the key.
import { getAiConfig } from '../workspace/settingsStore';
import type { AiConfig } from '../workspace/types';

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

export type AiTask = 'chat' | 'polish' | 'scenario_search';

export interface AiCallOptions {
  signal?: AbortSignal;
  onChunk?: (piece: string) => void;
  /** The whole exchange, waiting and streaming together. */
  timeoutMs?: number;
  /** Names the request for the caller; it does not change what is sent. */
  task?: AiTask;
  /** The longest answer taken, in characters; the rest is not read. */
  maxChars?: number;
  /** Called once when the answer was cut at `maxChars`. */
  onCut?: () => void;
}

export type AiErrorKind = 'timeout' | 'cancelled' | 'network' | 'auth' | 'server' | 'empty';

export const DEFAULT_TIMEOUT_MS = 60_000;
/** Far beyond any answer worth reading; a service that sends more is not read further. */
export const MAX_ANSWER_CHARS = 200_000;
// One event line carries one small chunk; a line longer than this is no answer's piece.
const MAX_LINE_CHARS = 1_000_000;
export const TEST_TIMEOUT_MS = 20_000;
export const KEY_MASK = '[已隐藏]';

export const AI_MESSAGES = {
  timeout: '请求超时，请检查网络或稍后重试',
  cancelled: '请求已停止',
  connect: '网络连接失败，请检查网络、接口地址或浏览器跨域设置',
  read: '读取 AI 响应失败，请稍后重试',
  auth: 'API Key 无效或未授权（401/403）',
  noBody: 'AI 服务没有返回可读取的数据流',
  badJson: 'AI 服务返回了无法解析的流式数据',
  empty: 'AI 未返回有效内容',
  // Refused before anything is sent.
  noKey: '请先在设置中填写 API Key',
  insecureUrl: '接口地址必须以 https:// 开头',
} as const;

export const serverStatusMessage = (status: number) => `AI 服务返回错误（HTTP ${status}）`;

export class AiError extends Error {
  readonly kind: AiErrorKind;
  constructor(message: string, kind: AiErrorKind) {
    super(message);
    this.name = 'AiError';
    this.kind = kind;
  }
}

/** An AiError whose message has every occurrence of the key replaced by the mask. */
export function makeAiError(message: string, kind: AiErrorKind, key: string): AiError {
  return new AiError(key ? message.split(key).join(KEY_MASK) : message, kind);
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * The request address: the base without trailing slashes plus "/chat/completions", or
 * null unless the base is https (plain http only to this machine's loopback address).
 */
export function chatCompletionsUrl(baseUrl: string): string | null {
  const base = String(baseUrl ?? '').trim().replace(/\/+$/, '');
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return null;
  }
  const secure = url.protocol === 'https:' || (url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname));
  return secure ? `${base}/chat/completions` : null;
}

/** Splits decoded text into server-sent-event payloads, holding back unfinished lines and events. */
export class EventStreamParser {
  private pending = '';
  private data: string[] = [];

  /** Feeds decoded text; returns the payloads of the events it completed. */
  push(text: string): string[] {
    const buffered = this.pending + text;
    const payloads: string[] = [];
    // Each line is cut out once; the unfinished rest is kept for the next piece.
    let start = 0;
    for (let newline = buffered.indexOf('\n'); newline >= 0; newline = buffered.indexOf('\n', start)) {
      this.line(buffered.slice(start, buffered[newline - 1] === '\r' ? newline - 1 : newline), payloads);
      start = newline + 1;
    }
    this.pending = buffered.slice(start);
    return payloads;
  }

  /** True when the unfinished line is longer than any event line of an answer. */
  get overlong(): boolean {
    return this.pending.length > MAX_LINE_CHARS;
  }

  /** The end of the body: a last unterminated line, then a pending event. */
  end(): string[] {
    const payloads: string[] = [];
    if (this.pending !== '') {
      const line = this.pending;
      this.pending = '';
      this.line(line.endsWith('\r') ? line.slice(0, -1) : line, payloads);
    }
    this.line('', payloads);
    return payloads;
  }

  private line(line: string, payloads: string[]): void {
    if (line === '') {
      if (this.data.length > 0) payloads.push(this.data.join('\n'));
      this.data = [];
    } else if (line.startsWith('data:')) {
      const rest = line.slice(5);
      this.data.push(rest.startsWith(' ') ? rest.slice(1) : rest);
    }
    // Comments (":…") and the event, id and retry fields carry nothing we use.
  }
}

const DONE = Symbol('done');

/** The text piece of one chunk payload, DONE for the end marker; throws on bad JSON. */
function pieceOf(payload: string): string | typeof DONE {
  if (payload === '[DONE]') return DONE;
  const chunk = JSON.parse(payload) as { choices?: { delta?: { content?: unknown } }[] };
  const content = chunk?.choices?.[0]?.delta?.content;
  return typeof content === 'string' ? content : '';
}

export async function streamChatCompletion(messages: readonly ChatMessage[], config: AiConfig, options: AiCallOptions = {}): Promise<string> {
  const key = String(config.apiKey ?? '').trim();
  const fail = (message: string, kind: AiErrorKind) => makeAiError(message, kind, key);
  if (key === '') throw fail(AI_MESSAGES.noKey, 'auth');
  const url = chatCompletionsUrl(config.baseUrl);
  if (!url) throw fail(AI_MESSAGES.insecureUrl, 'network');

  const controller = new AbortController();
  let timedOut = false;
  const callerSignal = options.signal;
  const onCallerAbort = () => controller.abort();
  if (callerSignal?.aborted) controller.abort();
  else callerSignal?.addEventListener('abort', onCallerAbort);
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, options.timeoutMs ?? DEFAULT_TIMEOUT_MS);
  const cancelled = () => Boolean(callerSignal?.aborted);
  let reader: ReadableStreamDefaultReader<Uint8Array> | null = null;

  try {
    let response: Response;
    try {
      response = await fetch(url, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${key}` },
        body: JSON.stringify({
          model: config.model,
          messages: messages.map((m) => ({ role: m.role, content: m.content })),
          temperature: config.temperature,
          stream: true,
        }),
        signal: controller.signal,
        // The key goes to the service only; no cookies, no referrer.
        credentials: 'omit',
        referrerPolicy: 'no-referrer',
      });
    } catch {
      if (timedOut) throw fail(AI_MESSAGES.timeout, 'timeout');
      if (cancelled()) throw fail(AI_MESSAGES.cancelled, 'cancelled');
      throw fail(AI_MESSAGES.connect, 'network');
    }
    if (response.status === 401 || response.status === 403) throw fail(AI_MESSAGES.auth, 'auth');
    if (response.status < 200 || response.status > 299) throw fail(serverStatusMessage(response.status), 'server');
    if (!response.body) throw fail(AI_MESSAGES.noBody, 'server');

    reader = response.body.getReader();
    const decoder = new TextDecoder('utf-8');
    const parser = new EventStreamParser();
    const maxChars = options.maxChars ?? MAX_ANSWER_CHARS;
    let answer = '';
    let done = false;
    // An answer beyond the limit is cut there and the rest is not read.
    const cut = () => {
      done = true;
      options.onCut?.();
    };
    const take = (payloads: string[]) => {
      for (const payload of payloads) {
        if (done) return;
        let piece: string | typeof DONE;
        try {
          piece = pieceOf(payload);
        } catch {
          throw fail(AI_MESSAGES.badJson, 'server');
        }
        if (piece === DONE) {
          done = true;
        } else if (piece.length > 0) {
          const room = maxChars - answer.length;
          const taken = piece.length > room ? piece.slice(0, room) : piece;
          answer += taken;
          if (taken.length > 0) options.onChunk?.(taken);
          if (piece.length > room) cut();
        }
      }
    };

    try {
      while (!done) {
        if (controller.signal.aborted) break;
        const { value, done: ended } = await reader.read();
        if (ended) {
          take(parser.push(decoder.decode()));
          if (!done) take(parser.end());
          break;
        }
        take(parser.push(decoder.decode(value, { stream: true })));
        if (!done && parser.overlong) cut();
      }
    } catch (error) {
      if (error instanceof AiError) throw error;
      if (!timedOut && !cancelled()) throw fail(AI_MESSAGES.read, 'network');
    }

    if (timedOut) throw fail(AI_MESSAGES.timeout, 'timeout');
    if (cancelled()) {
      // Stopped before the first piece: nothing was received, which the views show as stopped.
      if (answer === '') throw fail(AI_MESSAGES.cancelled, 'cancelled');
      return answer;
    }
    if (answer.trim() === '') throw fail(AI_MESSAGES.empty, 'empty');
    return answer.trim();
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener('abort', onCallerAbort);
    if (reader) reader.cancel().catch(() => undefined);
  }
}

export type CallAi = (messages: readonly ChatMessage[], options?: AiCallOptions) => Promise<string>;

/** The features' entry: the settings and key as they are at the moment of the call. */
export function callAi(messages: readonly ChatMessage[], options: AiCallOptions = {}): Promise<string> {
  return streamChatCompletion(messages, getAiConfig(), options);
}

export const CONNECTION_TEST_MESSAGES: readonly ChatMessage[] = [
  { role: 'system', content: '你是连接测试助手。' },
  { role: 'user', content: '请只回复四个字：连接成功' },
];

export function testAiConnection(config: AiConfig): Promise<string> {
  return streamChatCompletion(CONNECTION_TEST_MESSAGES, config, { timeoutMs: TEST_TIMEOUT_MS });
}
