// The interface's one path to the engine worker: a single queue with one request in
// flight, replies matched by id, and a record of which data set the engine holds so
// that a data set is sent only when it changed.

import { useAppStore } from '../workspace/appStore';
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
} from '../workspace/types';
import { encodeDataset, transferables } from './frame';

export const ENGINE_NOT_STARTED = '计算引擎尚未启动';
export const ENGINE_LOAD_FAILED = '引擎加载失败';

/** What the client needs of a worker; tests pass a fake. */
export interface EngineWorker {
  postMessage(message: EngineRequest, transfer?: Transferable[]): void;
  addEventListener(type: 'message' | 'error', listener: (event: Event) => void): void;
}

export interface EngineClientOptions {
  createWorker?: () => EngineWorker;
  setStatus?: (status: EngineStatus, error?: string) => void;
}

export type EngineParams = Record<string, unknown>;

interface Waiting {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

function createEngineWorker(): EngineWorker {
  return new Worker(new URL('./worker.ts', import.meta.url), { type: 'module' });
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

  // Bumped by invalidate, so a load that was in flight when the data changed is not recorded.
  private loadGeneration = 0;
  private readonly createWorker: () => EngineWorker;
  private readonly setStatus: (status: EngineStatus, error?: string) => void;

  constructor(options: EngineClientOptions = {}) {
    this.createWorker = options.createWorker ?? createEngineWorker;
    this.setStatus =
      options.setStatus ?? ((status, error) => useAppStore.getState().setEngineStatus(status, error));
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
      (err) => this.setStatus('error', toError(err).message),
    );
  }

  /** Runs the task after every earlier entry has settled; a failure never blocks the ones behind. */
  enqueue<T>(task: () => Promise<T>): Promise<T> {
    const settled = this.chain.then(task);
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
  runOn(dataset: Dataset | null | undefined, revision: number, method: string, params: EngineParams = {}): Promise<AnalysisResult> {
    const sent = { ...params };
    return this.enqueue(async () => {
      if (dataset) await this.loadAtHead(dataset, revision);
      return this.request<AnalysisResult>('run', method, undefined, sent);
    });
  }

  request<T = unknown>(
    kind: EngineRequestKind,
    method?: string,
    payload?: EnginePayload,
    params?: EngineParams,
    frame?: EngineRequest['frame'],
  ): Promise<T> {
    const worker = this.worker;
    if (!worker) return Promise.reject(new Error(ENGINE_NOT_STARTED));
    if (this.workerFailure !== null) return Promise.reject(new Error(this.workerFailure));
    const message: EngineRequest = { id: this.nextId, kind };
    this.nextId += 1;
    if (method !== undefined) message.method = method;
    if (payload !== undefined) message.payload = payload;
    if (params !== undefined) message.params = params;
    if (frame !== undefined) message.frame = frame;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(message.id, { resolve: resolve as (value: unknown) => void, reject });
      try {
        // The data set's column buffers move to the worker instead of being copied.
        if (message.frame) worker.postMessage(message, transferables(message.frame));
        else worker.postMessage(message);
      } catch (err) {
        // For example a parameter that cannot be cloned: nothing was sent, so nothing will answer.
        this.pending.delete(message.id);
        reject(toError(err));
      }
    });
  }

  private async loadAtHead(dataset: Dataset, revision: number): Promise<void> {
    if (dataset === this.loadedDataset && revision === this.loadedRevision) return;
    const generation = this.loadGeneration;
    await this.request<EngineLoadResult>('loadData', undefined, undefined, undefined, encodeDataset(dataset));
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
    if (reply.ok === true) waiting.resolve(reply.result);
    else waiting.reject(new Error(String((reply as { error?: unknown }).error ?? '')));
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
