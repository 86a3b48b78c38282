// The interface's one path to the engine worker: a single queue with one request in
// flight, replies matched by id, and a record of which data set the engine holds so
// that a data set is sent only when it changed.

import { useAppStore } from '../workspace/appStore';
import { translate } from '../workspace/i18n';
import type { Dataset } from '../workspace/model';
import type {
  AnalysisResult,
  EngineInitResult,
  EngineLoadResult,
  EnginePayload,
  EngineReply,
  EngineRequest,
  EngineRequestKind,
  EngineStatus,
  HostProblem,
} from '../workspace/types';
import { encodeDataset, transferables } from './frame';
import { hostProblemText } from './hostProblem';

export const ENGINE_NOT_STARTED = '计算引擎尚未启动';
export const ENGINE_LOAD_FAILED = '引擎加载失败';

/** An engine request that failed, with what the host said of the failure. */
export class EngineFailure extends Error {
  constructor(
    message: string,
    /** Stopped on purpose (`stop`); nothing went wrong. */
    readonly stopped = false,
    /** A "loadKept" whose frame the host does not hold (any more). */
    readonly notKept = false,
    /** What the host said, when its own part of the request failed. */
    readonly host: HostProblem | null = null,
  ) {
    super(message);
  }
}

/** Whether a run failed only because it was stopped on purpose. */
export function isStopped(error: unknown): boolean {
  return error instanceof EngineFailure && error.stopped;
}

/**
 * Where the workspace keeps its own data frame in the host: the key under which it holds
 * this very data set as it stands now (kept first when it is not), or null when it cannot
 * (another data set than the workspace's, no host, too large).
 */
export interface KeptFrames {
  keyFor(dataset: Dataset): Promise<number | null>;
}

/** The queue entry being served, which `stop` ends. */
class StopMark {
  stopped = false;
  private fire: (() => void) | null = null;
  /** Settles when the entry is stopped; never fails. */
  readonly whenStopped = new Promise<void>((resolve) => (this.fire = resolve));

  stop(): void {
    this.stopped = true;
    this.fire?.();
  }
}

/** What the client needs of a worker; tests pass a fake. */
export interface EngineWorker {
  postMessage(message: EngineRequest, transfer?: Transferable[]): void;
  addEventListener(type: 'message' | 'error', listener: (event: Event) => void): void;
}

export interface EngineClientOptions {
  createWorker?: () => EngineWorker;
  setStatus?: (status: EngineStatus, error?: string, problem?: HostProblem | null) => void;
  kept?: KeptFrames;
  /** The text of a stopped request's failure. */
  stoppedText?: () => string;
}

export type EngineParams = Record<string, unknown>;

interface Waiting {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

function createEngineWorker(): EngineWorker {
  return new Worker(new URL('./worker.ts', import.meta.url), { type: 'module' });
}

function isHostProblem(value: unknown): value is HostProblem {
  return typeof value === 'object' && value !== null && typeof (value as HostProblem).key === 'string';
}

function toError(err: unknown): Error {
  return err instanceof Error ? err : new Error(String(err));
}

export class EngineClient {
  worker: EngineWorker | null = null;
  nextId = 1;
  pending = new Map<number, Waiting>();
  chain: Promise<void> = Promise.resolve();
  loadedDataset: Dataset | null = null;
  loadedRevision = -1;
  /** The text of the worker's error event; once set, the worker is taken as unable to answer. */
  workerFailure: string | null = null;
  /** Where loads of the workspace's own data set come from, once set. */
  kept: KeptFrames | null;

  // Bumped by invalidate, so a load that was in flight when the data changed is not recorded.
  private loadGeneration = 0;
  private serving: StopMark | null = null;
  private inFlight: number | null = null;
  private readonly createWorker: () => EngineWorker;
  private readonly setStatus: (status: EngineStatus, error?: string, problem?: HostProblem | null) => void;
  private readonly stoppedText: () => string;

  constructor(options: EngineClientOptions = {}) {
    this.createWorker = options.createWorker ?? createEngineWorker;
    this.setStatus =
      options.setStatus ??
      ((status, error, problem) => useAppStore.getState().setEngineStatus(status, error, problem));
    this.kept = options.kept ?? null;
    this.stoppedText = options.stoppedText ?? (() => translate('engine.stopped'));
  }

  start(): void {
    if (this.worker) return;
    this.setStatus('loading');
    let worker: EngineWorker;
    try {
      worker = this.createWorker();
    } catch (err) {
      this.setStatus('error', toError(err).message || ENGINE_LOAD_FAILED);
      return;
    }
    this.worker = worker;
    worker.addEventListener('message', (event) => this.handleReply((event as MessageEvent).data));
    worker.addEventListener('error', (event) => this.handleWorkerError(event));
    this.enqueue(() => this.request<EngineInitResult>('init')).then(
      () => this.setStatus('ready'),
      (err) => this.setStatus('error', toError(err).message, err instanceof EngineFailure ? err.host : null),
    );
  }

  /**
   * Runs the task after every earlier entry has settled; a failure never blocks the ones
   * behind. When `signal` aborts, the entry stops: a request of it in flight ends at once
   * (the host ends the engine child and starts a fresh one with the data set it held), it
   * sends no more, and it fails as stopped (`isStopped`); an entry still waiting fails so
   * when its turn comes. The entries behind it run as usual.
   */
  enqueue<T>(task: () => Promise<T>, signal?: AbortSignal): Promise<T> {
    const mark = new StopMark();
    const stop = () => {
      if (mark.stopped) return;
      mark.stop();
      if (this.serving === mark && this.inFlight !== null && this.worker) this.worker.postMessage({ id: this.inFlight, kind: 'stop' });
    };
    if (signal?.aborted) mark.stop();
    else signal?.addEventListener('abort', stop, { once: true });
    const settled = this.chain.then(async () => {
      this.serving = mark;
      try {
        if (mark.stopped) throw new EngineFailure(this.stoppedText(), true);
        return await task();
      } finally {
        if (this.serving === mark) this.serving = null;
        signal?.removeEventListener('abort', stop);
      }
    });
    this.chain = settled.then(
      () => undefined,
      () => undefined,
    );
    return settled;
  }

  invalidate(): void {
    this.loadedDataset = null;
    this.loadedRevision = -1;
    this.loadGeneration += 1;
  }

  /**
   * Sends the data set unless the engine already holds this object at this revision.
   * The decision and the payload are both made when the entry reaches the head of the
   * queue, so a load queued by another caller in between is seen.
   */
  loadData(dataset: Dataset, revision = 0): Promise<void> {
    return this.enqueue(() => this.loadAtHead(dataset, revision));
  }

  /**
   * One run on whatever the engine holds. The caller puts `_locale` into the parameters;
   * nothing is added here, so a run without it is answered in Chinese.
   */
  run(method: string, params: EngineParams = {}): Promise<AnalysisResult> {
    const sent = { ...params };
    return this.enqueue(() => this.request<AnalysisResult>('run', method, undefined, sent));
  }

  /**
   * A load and the run that needs it as one queue entry, so no other caller's load can
   * come between them. Without a data set (a data-free method) only the run is sent.
   * A failed load fails the entry and the run is not sent.
   */
  runOn(
    dataset: Dataset | null | undefined,
    revision: number,
    method: string,
    params: EngineParams = {},
    signal?: AbortSignal,
  ): Promise<AnalysisResult> {
    const sent = { ...params };
    return this.enqueue(async () => {
      if (dataset) await this.loadAtHead(dataset, revision);
      return this.request<AnalysisResult>('run', method, undefined, sent);
    }, signal);
  }

  request<T = unknown>(
    kind: EngineRequestKind,
    method?: string,
    payload?: EnginePayload,
    params?: EngineParams,
    frame?: EngineRequest['frame'],
    key?: number,
  ): Promise<T> {
    const worker = this.worker;
    if (!worker) return Promise.reject(new Error(ENGINE_NOT_STARTED));
    if (this.workerFailure !== null) return Promise.reject(new Error(this.workerFailure));
    if (this.serving?.stopped) return Promise.reject(new EngineFailure(this.stoppedText(), true));
    const message: EngineRequest = { id: this.nextId, kind };
    this.nextId += 1;
    if (method !== undefined) message.method = method;
    if (payload !== undefined) message.payload = payload;
    if (params !== undefined) message.params = params;
    if (frame !== undefined) message.frame = frame;
    if (key !== undefined) message.key = key;
    return new Promise<T>((resolve, reject) => {
      this.inFlight = message.id;
      this.pending.set(message.id, { resolve: resolve as (value: unknown) => void, reject });
      try {
        // The data set's column buffers move to the worker instead of being copied.
        if (message.frame) worker.postMessage(message, transferables(message.frame));
        else worker.postMessage(message);
      } catch (err) {
        // For example a parameter that cannot be cloned: nothing was sent, so nothing will answer.
        this.pending.delete(message.id);
        if (this.inFlight === message.id) this.inFlight = null;
        reject(toError(err));
      }
    });
  }

  /**
   * The workspace's own data set loads from the frame the page keeps in the host, so it
   * crosses from the page once however often it is loaded; any other data set (a subset, a
   * split group, a weighted expansion), or one the host does not hold, is sent as a frame.
   */
  private async loadAtHead(dataset: Dataset, revision: number): Promise<void> {
    if (dataset === this.loadedDataset && revision === this.loadedRevision) return;
    const generation = this.loadGeneration;
    const mark = this.serving;
    // A stop while the workspace is being kept need not wait for the keeping to end.
    const stopped = mark ? mark.whenStopped.then(() => null) : new Promise<null>(() => {});
    const key = this.kept ? await Promise.race([this.kept.keyFor(dataset), stopped]) : null;
    let loaded = false;
    if (key !== null) {
      try {
        await this.request<EngineLoadResult>('loadKept', undefined, undefined, undefined, undefined, key);
        loaded = true;
      } catch (err) {
        if (!(err instanceof EngineFailure && err.notKept)) throw err;
      }
    }
    if (!loaded) await this.request<EngineLoadResult>('loadData', undefined, undefined, undefined, encodeDataset(dataset));
    if (generation !== this.loadGeneration) return;
    this.loadedDataset = dataset;
    this.loadedRevision = revision;
  }

  private handleReply(data: unknown): void {
    if (typeof data !== 'object' || data === null) return;
    const reply = data as EngineReply;
    const waiting = this.pending.get(reply.id);
    if (!waiting) return;
    this.pending.delete(reply.id);
    if (this.inFlight === reply.id) this.inFlight = null;
    if (reply.ok === true) {
      waiting.resolve(reply.result);
      return;
    }
    const stopped = reply.stopped === true || this.serving?.stopped === true;
    const host = isHostProblem(reply.host) ? reply.host : null;
    const error = String((reply as { error?: unknown }).error ?? '');
    const text = stopped ? this.stoppedText() : host ? hostProblemText(host, error) : error;
    waiting.reject(new EngineFailure(text, stopped, reply.notKept === true, host));
  }

  // The worker script failed to load or broke outside a request: no reply will come, so
  // every waiting request fails with the event's text instead of waiting for ever.
  private handleWorkerError(event: Event): void {
    const message = (event as ErrorEvent).message || ENGINE_LOAD_FAILED;
    this.workerFailure = message;
    this.setStatus('error', message);
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const entry of waiting) entry.reject(new Error(message));
  }
}

/** The interface's one engine client, created without a worker; the application root starts it. */
export const engineClient = new EngineClient();
