import { beforeEach, describe, expect, it } from 'vitest';
import { useAppStore } from '../workspace/appStore';
import { useSettingsStore } from '../workspace/settingsStore';
import { Dataset, createVariable } from '../workspace/model';
import type { EngineReply, EngineRequest, EngineStatus } from '../workspace/types';
import { EngineClient, isStopped, type EngineWorker, type KeptFrames } from './client';
import { assembleFrame, decodeFrame } from './frame';

/** Records what the client posts; answers only when told to, or through `autoReply`. */
class FakeWorker implements EngineWorker {
  posted: EngineRequest[] = [];
  transferred: Transferable[][] = [];
  autoReply: ((request: EngineRequest) => EngineReply | null) | null = null;
  private listeners: Record<string, ((event: Event) => void)[]> = { message: [], error: [] };

  addEventListener(type: 'message' | 'error', listener: (event: Event) => void): void {
    this.listeners[type].push(listener);
  }

  postMessage(message: EngineRequest, transfer: Transferable[] = []): void {
    // A worker receives a clone, so later changes by the client cannot leak into it.
    const copy = structuredClone(message);
    this.posted.push(copy);
    this.transferred.push(transfer);
    const reply = this.autoReply?.(copy);
    if (reply) queueMicrotask(() => this.reply(reply));
  }

  reply(reply: EngineReply): void {
    for (const listener of this.listeners.message) listener({ data: reply } as MessageEvent);
  }

  fail(message?: string): void {
    for (const listener of this.listeners.error) listener({ message } as ErrorEvent);
  }

  kinds(): string[] {
    return this.posted.map((m) => (m.kind === 'run' ? `run:${m.method}` : m.kind));
  }
}

/** Lets the queue move on: replies and queue entries settle through promise jobs. */
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const okReply = (request: EngineRequest): EngineReply => ({
  id: request.id,
  ok: true,
  result:
    request.kind === 'init'
      ? { python: '3.11.2' }
      : request.kind === 'loadData'
        ? { n: 0, k: 0 }
        : { method: request.method, params: request.params },
});

function makeClient(autoReply: FakeWorker['autoReply'] = okReply) {
  const worker = new FakeWorker();
  worker.autoReply = autoReply;
  const statuses: [EngineStatus, string][] = [];
  let created = 0;
  const client = new EngineClient({
    createWorker: () => {
      created += 1;
      return worker;
    },
    setStatus: (status, error) => statuses.push([status, error ?? '']),
  });
  return { client, worker, statuses, created: () => created };
}

const sampleVariables = [
  createVariable({ name: 'score', label: 'Score', valueLabels: { '1': 'low' }, missingValues: [99], decimals: 1 }),
  createVariable({ name: 'group', type: 'string', measure: 'nominal' }),
];
const makeDataset = () => new Dataset(sampleVariables, [[1, 'a'], [2], [null, 'b']]);

describe('EngineClient start and status', () => {
  it('creates one worker, sends one init and reports loading then ready', async () => {
    const { client, worker, statuses, created } = makeClient();
    client.start();
    client.start();
    await settle();
    expect(created()).toBe(1);
    expect(worker.posted).toEqual([{ id: 1, kind: 'init' }]);
    expect(statuses).toEqual([
      ['loading', ''],
      ['ready', ''],
    ]);
  });

  it('keeps the boot failure as the status even when a later request succeeds', async () => {
    const { client, statuses } = makeClient((request) =>
      request.kind === 'init' ? { id: request.id, ok: false, error: 'Traceback ...\nImportError: no scipy' } : okReply(request),
    );
    client.start();
    await expect(client.run('power', {})).resolves.toMatchObject({ method: 'power' });
    expect(statuses).toEqual([
      ['loading', ''],
      ['error', 'Traceback ...\nImportError: no scipy'],
    ]);
  });

  it('says a failure of the host in the interface language and keeps what the host said for the status', async () => {
    useSettingsStore.setState({ locale: 'en-US' });
    const problem = { key: 'missingLibrary', library: 'scipy' };
    const worker = new FakeWorker();
    worker.autoReply = (request) =>
      request.kind === 'init'
        ? { id: request.id, ok: false, error: '统计引擎无法启动', host: problem }
        : { id: request.id, ok: false, error: '引擎进程意外退出（信号 9 SIGKILL）', host: { key: 'endedBySignal', signal: 'SIGKILL' } };
    const client = new EngineClient({ createWorker: () => worker });
    client.start();
    await settle();
    const sentence =
      'The statistics engine could not start: the Python library “scipy” is missing. Install python3-scipy, then reopen the program.';
    expect(useAppStore.getState()).toMatchObject({ engineStatus: 'error', engineError: sentence, engineProblem: problem });
    await expect(client.run('power', {})).rejects.toThrow(/^The statistics engine was ended unexpectedly \(signal SIGKILL/);
    useSettingsStore.setState({ locale: 'zh-CN' });
  });

  it('writes the status into the application store by default', async () => {
    const worker = new FakeWorker();
    worker.autoReply = okReply;
    const client = new EngineClient({ createWorker: () => worker });
    client.start();
    expect(useAppStore.getState().engineStatus).toBe('loading');
    await settle();
    expect(useAppStore.getState().engineStatus).toBe('ready');
    expect(useAppStore.getState().engineError).toBe('');
  });

  it('reports a worker that cannot be created', () => {
    const statuses: [EngineStatus, string][] = [];
    const client = new EngineClient({
      createWorker: () => {
        throw new Error('SecurityError: worker blocked');
      },
      setStatus: (status, error) => statuses.push([status, error ?? '']),
    });
    client.start();
    expect(statuses.at(-1)).toEqual(['error', 'SecurityError: worker blocked']);
  });

  it('fails every request made before start', async () => {
    const { client, worker } = makeClient();
    await expect(client.run('descriptives', {})).rejects.toThrow('计算引擎尚未启动');
    await expect(client.loadData(makeDataset(), 1)).rejects.toThrow('计算引擎尚未启动');
    await expect(client.runOn(makeDataset(), 1, 'descriptives', {})).rejects.toThrow('计算引擎尚未启动');
    expect(worker.posted).toEqual([]);
  });
});

describe('EngineClient queue', () => {
  let setup: ReturnType<typeof makeClient>;
  beforeEach(() => {
    setup = makeClient(null);
    setup.client.start();
  });

  it('keeps one request in flight, in call order, and matches replies by id', async () => {
    const { client, worker } = setup;
    const first = client.run('ttest_ind', { a: 1 });
    const second = client.run('anova_one', { b: 2 });
    await settle();
    expect(worker.kinds()).toEqual(['init']); // runs wait behind the boot
    worker.reply({ id: 1, ok: true, result: { python: '3.11.2' } });
    await settle();
    expect(worker.kinds()).toEqual(['init', 'run:ttest_ind']);

    worker.reply({ id: 99, ok: true, result: 'stray' }); // not pending: ignored
    worker.reply({ id: 2, ok: false, error: 'Traceback ...\nValueError: 有效样本不足' });
    await expect(first).rejects.toThrow('Traceback ...\nValueError: 有效样本不足');
    await settle();
    // a failed request does not block the next one
    expect(worker.kinds()).toEqual(['init', 'run:ttest_ind', 'run:anova_one']);
    worker.reply({ id: 3, ok: true, result: { title: 'ANOVA' } });
    await expect(second).resolves.toEqual({ title: 'ANOVA' });
  });

  it("sends a run's parameters as the caller gave them, adding no locale", async () => {
    const { client, worker } = setup;
    worker.autoReply = okReply;
    await settle();
    worker.reply({ id: 1, ok: true, result: {} });
    const params = { x: 'score' };
    const queued = client.run('descriptives', params);
    params.x = 'changed'; // a later change by the caller does not reach the queued request
    await queued;
    await client.run('descriptives', { x: 'score', _locale: 'en-US' });
    await client.run('power');
    await client.runOn(null, 0, 'power', { _locale: 'zh-CN' });
    expect(worker.posted.slice(1).map((m) => m.params)).toEqual([
      { x: 'score' },
      { x: 'score', _locale: 'en-US' },
      {},
      { _locale: 'zh-CN' },
    ]);
  });
});

describe('EngineClient data loading', () => {
  const loadsSent = (worker: FakeWorker) => worker.posted.filter((m) => m.kind === 'loadData').length;

  it.each([
    ['same object, same revision', (d: Dataset) => [d, 3] as const, false],
    ['same object, other revision', (d: Dataset) => [d, 4] as const, true],
    ['other object, same revision', () => [makeDataset(), 3] as const, true],
  ])('after a load, %s sends: %s', async (_label, next, expectSend) => {
    const { client, worker } = makeClient();
    client.start();
    const dataset = makeDataset();
    await client.loadData(dataset, 3);
    expect(loadsSent(worker)).toBe(1);
    const [again, revision] = next(dataset);
    await client.loadData(again, revision);
    expect(loadsSent(worker)).toBe(expectSend ? 2 : 1);
  });

  it('sends again after invalidate and after a failed load, keeping the earlier record', async () => {
    let failLoads = false;
    const { client, worker } = makeClient((request) =>
      failLoads && request.kind === 'loadData' ? { id: request.id, ok: false, error: 'bad payload' } : okReply(request),
    );
    client.start();
    const first = makeDataset();
    const second = makeDataset();
    await client.loadData(first);
    expect([client.loadedDataset, client.loadedRevision]).toEqual([first, 0]);

    client.invalidate();
    expect([client.loadedDataset, client.loadedRevision]).toEqual([null, -1]);
    await client.loadData(first);
    expect(loadsSent(worker)).toBe(2);

    failLoads = true;
    await expect(client.loadData(second, 5)).rejects.toThrow('bad payload');
    expect(client.loadedDataset).toBe(first);
    failLoads = false;
    await client.loadData(second, 5);
    expect(loadsSent(worker)).toBe(4);
    expect(client.loadedDataset).toBe(second);
  });

  it('builds the payload when the load reaches the head of the queue', async () => {
    const { client, worker } = makeClient(null);
    client.start();
    const dataset = makeDataset();
    const loaded = client.loadData(dataset, 1);
    await settle();
    dataset.rows[0][0] = 42; // changed in place while the load waits behind init
    worker.reply({ id: 1, ok: true, result: {} });
    await settle();
    const sent = worker.posted[1];
    expect([sent.id, sent.kind, sent.payload]).toEqual([2, 'loadData', undefined]);
    expect(decodeFrame(assembleFrame(sent.id, sent.frame!)).payload).toEqual({
      variables: [
        { name: 'score', type: 'numeric', label: 'Score', valueLabels: { '1': 'low' }, missingValues: [99] },
        { name: 'group', type: 'string', label: '', valueLabels: {}, missingValues: [] },
      ],
      // the short second row sends null for its absent cell
      data: { score: [42, 2, null], group: ['a', null, 'b'] },
    });
    // The frame's one buffer moves to the worker instead of being copied.
    expect(worker.transferred[1]).toHaveLength(1);
    worker.reply({ id: 2, ok: true, result: { n: 3, k: 2 } });
    await loaded;
  });

  it('does not record a load that was in flight when the data set was invalidated', async () => {
    const { client, worker } = makeClient(null);
    client.start();
    await settle();
    worker.reply({ id: 1, ok: true, result: {} });
    const dataset = makeDataset();
    const loaded = client.loadData(dataset, 2);
    await settle();
    dataset.rows[0][0] = 7; // the data changes while the engine is loading the old cells
    client.invalidate();
    worker.reply({ id: 2, ok: true, result: { n: 3, k: 2 } });
    await loaded;
    expect(client.loadedDataset).toBeNull();
  });
});

describe('EngineClient runOn', () => {
  it("keeps each caller's load and run together while several callers work at once", async () => {
    const { client, worker } = makeClient();
    client.start();
    const mine = makeDataset();
    const theirs = makeDataset();
    await client.loadData(mine, 1);

    // Three callers at the same time; the first finds its data already loaded.
    const results = await Promise.all([
      client.runOn(mine, 1, 'descriptives', {}),
      client.runOn(theirs, 1, 'frequencies', {}),
      client.runOn(mine, 1, 'ttest_one', {}),
    ]);
    expect(results.map((r) => r.method)).toEqual(['descriptives', 'frequencies', 'ttest_one']);
    expect(worker.kinds()).toEqual([
      'init',
      'loadData',
      'run:descriptives',
      'loadData',
      'run:frequencies',
      'loadData',
      'run:ttest_one',
    ]);
    // each run follows the load of its own caller's data set
    expect(worker.posted[3].payload).toEqual(worker.posted[1].payload);
    expect(worker.posted[5].payload).toEqual(worker.posted[1].payload);
    expect(client.loadedDataset).toBe(mine);
  });

  it('does not run when its load fails, and runs a data-free method without loading', async () => {
    const { client, worker } = makeClient((request) =>
      request.kind === 'loadData' ? { id: request.id, ok: false, error: 'load failed' } : okReply(request),
    );
    client.start();
    await expect(client.runOn(makeDataset(), 1, 'descriptives', {})).rejects.toThrow('load failed');
    await expect(client.runOn(null, 1, 'power', { test: 't' })).resolves.toMatchObject({ method: 'power' });
    expect(worker.kinds()).toEqual(['init', 'loadData', 'run:power']);
  });
});

describe('EngineClient stop', () => {
  it('stops the run in flight through the host, fails it as stopped and runs the next entry', async () => {
    const { client, worker } = makeClient((request) => (request.kind === 'run' && request.method === 'bootstrap' ? null : okReply(request)));
    client.start();
    const stop = new AbortController();
    const long = client.runOn(null, 0, 'bootstrap', {}, stop.signal);
    const after = client.runOn(null, 0, 'descriptives', {});
    await settle();
    const running = worker.posted.at(-1)!;
    expect(running.method).toBe('bootstrap');
    stop.abort();
    // The host ends that request with a stopped reply (the engine child with it).
    expect(worker.posted.at(-1)).toEqual({ id: running.id, kind: 'stop' });
    worker.reply({ id: running.id, ok: false, error: '分析已停止', stopped: true });
    const failure = await long.catch((error: unknown) => error);
    expect(isStopped(failure)).toBe(true);
    expect((failure as Error).message).toBe('分析已停止。');
    await expect(after).resolves.toMatchObject({ method: 'descriptives' });
    stop.abort(); // again, and after the end: nothing more is sent
    expect(worker.kinds().filter((k) => k === 'stop')).toHaveLength(1);
  });

  it('fails an entry stopped before its turn without sending it, and leaves the others alone', async () => {
    const { client, worker } = makeClient(null);
    client.start();
    const stop = new AbortController();
    const first = client.runOn(null, 0, 'descriptives', {});
    const stopped = client.runOn(makeDataset(), 1, 'frequencies', {}, stop.signal);
    await settle();
    stop.abort();
    expect(worker.kinds()).toEqual(['init']); // nothing in flight of the stopped entry: no stop sent
    worker.reply({ id: 1, ok: true, result: {} });
    await settle();
    worker.reply({ id: 2, ok: true, result: { method: 'descriptives' } });
    await expect(first).resolves.toMatchObject({ method: 'descriptives' });
    expect(isStopped(await stopped.catch((e: unknown) => e))).toBe(true);
    expect(worker.kinds()).toEqual(['init', 'run:descriptives']);
  });

  it('takes a failure that comes after Stop as the stop, whatever it says', async () => {
    const { client, worker } = makeClient(null);
    client.start();
    await settle();
    worker.reply({ id: 1, ok: true, result: {} });
    const stop = new AbortController();
    const run = client.runOn(null, 0, 'bootstrap', {}, stop.signal);
    await settle();
    stop.abort();
    worker.reply({ id: 2, ok: false, error: '引擎进程意外退出（信号 9 SIGKILL）' });
    expect(isStopped(await run.catch((e: unknown) => e))).toBe(true);
  });
});

describe('EngineClient loads from the kept workspace', () => {
  class Kept implements KeptFrames {
    asked: Dataset[] = [];
    constructor(public key: number | null, public waitFor: Promise<void> = Promise.resolve()) {}
    async keyFor(dataset: Dataset) {
      this.asked.push(dataset);
      await this.waitFor;
      return this.key;
    }
  }

  it('sends the key instead of the frame, and a frame when the host holds no such key or there is none', async () => {
    let hostHolds = true;
    const { client, worker } = makeClient((request) =>
      request.kind === 'loadKept' && !hostHolds ? { id: request.id, ok: false, error: '数据未保留', notKept: true } : okReply(request),
    );
    const kept = new Kept(41);
    client.kept = kept;
    client.start();
    const dataset = makeDataset();
    await client.runOn(dataset, 2, 'descriptives', {});
    await client.runOn(dataset, 2, 'frequencies', {});
    expect(worker.kinds()).toEqual(['init', 'loadKept', 'run:descriptives', 'run:frequencies']);
    expect(worker.posted[1]).toEqual({ id: 2, kind: 'loadKept', key: 41 });

    hostHolds = false;
    await client.runOn(dataset, 3, 'descriptives', {});
    expect(worker.kinds().slice(4)).toEqual(['loadKept', 'loadData', 'run:descriptives']);
    expect(decodeFrame(assembleFrame(1, worker.posted[5].frame!)).payload.data.score).toEqual([1, 2, null]);

    kept.key = null; // a subset, say: not the workspace's own data set
    const subset = makeDataset();
    await client.runOn(subset, 3, 'descriptives', {});
    expect(worker.kinds().slice(7)).toEqual(['loadData', 'run:descriptives']);
    expect(kept.asked).toEqual([dataset, dataset, subset]);
    expect(client.loadedDataset).toBe(subset);
  });

  it('does not wait for the workspace to be kept once the run is stopped', async () => {
    const { client, worker } = makeClient();
    client.kept = new Kept(5, new Promise<void>(() => {})); // still being kept
    client.start();
    const stop = new AbortController();
    const run = client.runOn(makeDataset(), 1, 'descriptives', {}, stop.signal);
    await settle();
    stop.abort();
    expect(isStopped(await run.catch((e: unknown) => e))).toBe(true);
    expect(worker.kinds()).toEqual(['init']);
  });
});

describe("EngineClient after the worker's error event", () => {
  it.each([
    ['Script error: worker-B-VX3Ywd.js', 'Script error: worker-B-VX3Ywd.js'],
    [undefined, '引擎加载失败'],
  ])('fails waiting and later requests with the event text (%s)', async (eventMessage, expected) => {
    const { client, worker, statuses } = makeClient(null);
    client.start();
    const queued = client.run('descriptives', {});
    await settle();
    worker.fail(eventMessage);
    await expect(queued).rejects.toThrow(expected);
    await expect(client.runOn(makeDataset(), 1, 'frequencies', {})).rejects.toThrow(expected);
    expect(statuses.at(-1)).toEqual(['error', expected]);
    expect(worker.kinds()).toEqual(['init']);
  });
});
