import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { createVariable, Dataset } from '../workspace/model';
import { useSettingsStore } from '../workspace/settingsStore';
import type { ResultRecord } from '../workspace/types';
import { WorkspaceKeeper } from './keeper';
import { useRecoveryNotice } from './notice';
import { RecoveryNotice } from './RecoveryNotice';
import { pageDrawn, restoreWorkspace } from './restore';
import { FakeRecoveryHost } from './testing/fakeRecoveryHost';

const record = (id: string): ResultRecord => ({
  id,
  analysisId: 'ttest_ind',
  title: `t ${id}`,
  timestamp: 5,
  rowsUsed: [0, 2],
  splitGroup: 'A',
  result: { method: 'ttest_ind', title: 't', tables: [{ id: 't1', title: 'T', columns: [], rows: [['1']], footnotes: [] }], summary: { t: 2.5 }, n: 2, warnings: [], notes: [] },
});

/** A workspace worth coming back to, kept in the fake host; returns what it was. */
async function keptWorkspace(host: FakeRecoveryHost, results = [record('res_a'), record('res_b')]) {
  const variables = [
    createVariable({ id: 'var_1', name: 'score', label: '成绩', valueLabels: { '1': '低', '2': '高' }, missingValues: [99, -1], decimals: 0, width: 12, measure: 'ordinal' }),
    createVariable({ id: 'var_2', name: 'group', type: 'string', label: '组别', measure: 'nominal' }),
    createVariable({ id: 'var_3', name: 'when', type: 'date' }),
  ];
  const dataset = new Dataset(variables, [
    [1, 'a', '2024-01-31'],
    ['3.5', null, null],
    [99, '😀\ud800', '2024-02-29'],
    [-0, 'a', ''],
  ]);
  const keeper = new WorkspaceKeeper(host.invoke, useAppStore, { delayMs: 0, pieceBytes: 48 });
  keeper.start();
  const store = useAppStore.getState();
  store.setDataset(dataset, '示例数据');
  store.setFilter('score > 1');
  store.setSplit('group');
  store.setWeight('score');
  store.bumpRevision('09:00 已生成新变量：x');
  for (const r of results) store.addResult(r);
  store.recordAnalysis({ method: 'ttest_ind', params: { testVariable: 'score' }, title: 't' });
  store.setActiveView('variables');
  await keeper.settled();
  keeper.stop();
  const before = useAppStore.getState();
  useAppStore.setState(createInitialAppFields()); // the page is lost with its store
  return before;
}

beforeEach(() => {
  useAppStore.setState(createInitialAppFields());
  useRecoveryNotice.setState({ notice: null });
  useSettingsStore.getState().update({ locale: 'zh-CN' });
});

afterEach(cleanup);

describe('coming back after the page was lost', () => {
  it('brings back the data set with every attribute, the results and the settings', async () => {
    const host = new FakeRecoveryHost();
    const before = await keptWorkspace(host);
    host.lost = true;
    const adopted = await restoreWorkspace(host.invoke, useAppStore);
    const after = useAppStore.getState();
    expect(after.dataset!.variables).toEqual(before.dataset!.variables);
    // Cells as they were, a short row read as missing; the -0 of a numeric column holding
    // texts comes back as 0.
    expect(after.dataset!.rows).toEqual([[1, 'a', '2024-01-31'], ['3.5', null, null], [99, '😀\ud800', '2024-02-29'], [0, 'a', '']]);
    const fields = ['datasetName', 'filterExpression', 'splitVariable', 'weightVariable', 'results', 'opLogs', 'analysisScript', 'activeView', 'dataRevision'] as const;
    for (const field of fields) expect(after[field], field).toEqual(before[field]);
    expect(adopted).toEqual({ key: host.data!.key });
    expect(host.settled).toBe(1);
    expect(useRecoveryNotice.getState().notice).toEqual({ kind: 'restored', dropped: 0 });

    // The keeper goes on from the restored frame: the engine loads it without a crossing.
    const keeper = new WorkspaceKeeper(host.invoke, useAppStore, { delayMs: 0 });
    keeper.start(adopted);
    const sent = host.calls.length;
    await expect(keeper.keyFor(after.dataset!)).resolves.toBe(adopted!.key);
    await keeper.settled();
    expect(host.calls.slice(sent)).not.toContain('plugin:recovery|keep_data');
    keeper.stop();
  });

  it.each([
    ['the oldest results too large to keep', (h: FakeRecoveryHost) => editRecord(h, { droppedResults: 3 }), { kind: 'restoredSome', dropped: 3 }],
    ['a data set too large to keep', (h: FakeRecoveryHost) => editRecord(h, { data: 'notKept' }), { kind: 'resultsOnly', dropped: 0 }],
    ['nothing kept at all', (h: FakeRecoveryHost) => ((h.data = null), (h.record = null)), { kind: 'lost', dropped: 0 }],
  ])('says so in one sentence after %s', async (_label, spoil, notice) => {
    const host = new FakeRecoveryHost();
    await keptWorkspace(host);
    spoil(host);
    host.lost = true;
    await restoreWorkspace(host.invoke, useAppStore);
    expect(useRecoveryNotice.getState().notice).toEqual(notice);
    if (notice.kind === 'resultsOnly') expect(useAppStore.getState().dataset).toBeNull();
  });

  it('shows nothing on a first start, and leaves a data set the user opened meanwhile', async () => {
    const empty = new FakeRecoveryHost();
    await expect(restoreWorkspace(empty.invoke, useAppStore)).resolves.toBeNull();
    expect(useRecoveryNotice.getState().notice).toBeNull();
    expect(empty.settled).toBe(1);

    const host = new FakeRecoveryHost();
    const before = await keptWorkspace(host);
    host.lost = true;
    const opened = new Dataset([createVariable({ name: 'mine' })], [[1]]);
    const original = host.invoke;
    const opening = async <T,>(command: string, args?: Record<string, unknown> | Uint8Array) => {
      if (command === 'plugin:recovery|restore_data') useAppStore.getState().setDataset(opened, 'mine');
      return original<T>(command, args);
    };
    await expect(restoreWorkspace(opening, useAppStore)).resolves.toBeNull();
    expect(useAppStore.getState().dataset).toBe(opened);
    expect(useAppStore.getState().results).toEqual(before.results);
  });

  it('counts the page settled only once the restored workspace is drawn', async () => {
    const host = new FakeRecoveryHost();
    const before = await keptWorkspace(host);
    host.lost = true;
    let drawn = () => {};
    let asked = false;
    const drawing = new Promise<void>((resolve) => (drawn = resolve));
    const restoring = restoreWorkspace(host.invoke, useAppStore, () => ((asked = true), drawing));
    await vi.waitFor(() => expect(asked).toBe(true));
    // The cards are in the store, the page draws them: a loss now still counts against them.
    expect(useAppStore.getState().results).toEqual(before.results);
    expect(host.settled).toBe(0);
    drawn();
    await restoring;
    expect(host.settled).toBe(1);
    expect(useRecoveryNotice.getState().notice).toEqual({ kind: 'restored', dropped: 0 });
  });

  // The host's total says how long the frame is; pieces that do not add up to it are no frame.
  describe.each([
    ['numbers only', () => new Dataset([createVariable({ name: 'a' }), createVariable({ name: 'b' })], [[1.5, 2], [3, null], [4, 5]])],
    ['numbers and texts', () => new Dataset([createVariable({ name: 'a' }), createVariable({ name: 't', type: 'string' })], [[1, 'x'], [2, '衡析'], [3, 'y']])],
  ])('a kept frame of %s', (_kind, dataset) => {
    it.each([
      ['one byte short of its total', -1, false],
      ['its total exactly', 0, true],
      ['one byte past its total', 1, false],
    ])('whose last piece brings it to %s', async (_label, change, restored) => {
      const host = new FakeRecoveryHost();
      const keeper = new WorkspaceKeeper(host.invoke, useAppStore, { delayMs: 0, pieceBytes: 40 });
      keeper.start();
      const kept = dataset();
      useAppStore.getState().setDataset(kept, 'd');
      await keeper.settled();
      keeper.stop();
      useAppStore.setState(createInitialAppFields());
      const pieces = host.data!.pieces;
      const last = pieces[pieces.length - 1];
      pieces[pieces.length - 1] = change < 0 ? last.slice(0, last.length + change) : Uint8Array.from([...last, ...new Array<number>(change).fill(0)]);
      host.lost = true;
      await restoreWorkspace(host.invoke, useAppStore, async () => {});
      expect(useAppStore.getState().dataset?.rows ?? null).toEqual(restored ? kept.rows : null);
      expect(useRecoveryNotice.getState().notice?.kind).toBe(restored ? 'restored' : 'lost');
      expect(host.settled).toBe(1);
    });
  });

  it('takes the page as drawn after two frames without a change, or after its longest wait', async () => {
    const nextFrame = async () => {
      vi.advanceTimersToNextFrame();
      await Promise.resolve();
    };
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    try {
      let drawn = false;
      void pageDrawn(1000).then(() => (drawn = true));
      // A chart made in each of the first four frames keeps the wait going.
      for (let frame = 0; frame < 4; frame++) {
        await nextFrame();
        document.body.append(document.createElement('canvas'));
        await Promise.resolve();
        expect(drawn, `frame ${frame}`).toBe(false);
      }
      await nextFrame();
      await nextFrame();
      expect(drawn).toBe(false);
      await nextFrame();
      expect(drawn).toBe(true);

      let late = false;
      void pageDrawn(1000).then(() => (late = true));
      const busy = setInterval(() => document.body.append(document.createElement('i')), 5);
      await vi.advanceTimersByTimeAsync(999);
      expect(late).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(late).toBe(true);
      clearInterval(busy);
    } finally {
      vi.useRealTimers();
      document.body.replaceChildren();
    }
  });

  it('shows its sentence in the interface language until dismissed', () => {
    render(<RecoveryNotice />);
    act(() => useRecoveryNotice.setState({ notice: { kind: 'restoredSome', dropped: 2 } }));
    expect(screen.getByRole('status').textContent).toContain('较早的 2 个结果过大，未能保留。');
    act(() => useSettingsStore.getState().update({ locale: 'en-US' }));
    expect(screen.getByRole('status').textContent).toContain('but the 2 oldest results were too large to keep.');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('status')).toBeNull();
  });
});

function editRecord(host: FakeRecoveryHost, change: Record<string, unknown>) {
  host.record = JSON.stringify({ ...JSON.parse(host.record!), ...change });
}
