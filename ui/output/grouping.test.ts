import { describe, expect, it } from 'vitest';
import type { ResultRecord } from '../workspace/types';
import { batchItems, groupResultsForDisplay } from './grouping';

function record(id: string, extra: Partial<ResultRecord> = {}): ResultRecord {
  return {
    id,
    analysisId: 'descriptives',
    title: id,
    timestamp: 0,
    result: { method: 'descriptives', title: id, tables: [], summary: {}, n: 1, warnings: [], notes: [] },
    ...extra,
  };
}

const step = (id: string, run: string, order?: number) =>
  record(id, { scenarioRunId: run, scenarioId: 'S3', scenarioStepId: 'x', scenarioStepOrder: order });

const shape = (records: ResultRecord[]) =>
  groupResultsForDisplay(records).map((item) =>
    item.type === 'single' ? item.id : `${item.id}[${item.results.map((r) => r.id).join(',')}]`,
  );

describe('groupResultsForDisplay', () => {
  it.each([
    ['newest single first', [record('A'), record('B'), record('C')], ['C', 'B', 'A']],
    [
      'a run keeps the place of its first record; a later rerun joins it by step order',
      [step('s0', 'run1', 0), step('s1', 'run1', 1), record('single'), step('rerun', 'run1', 0)],
      ['single', 'run1[s0,rerun,s1]'],
    ],
    [
      'equal step orders keep stored order; a missing order counts as 0',
      [step('b', 'r', 1), step('a', 'r', 1), step('none', 'r')],
      ['r[none,b,a]'],
    ],
    [
      'a record with a run id but no scenario id is single',
      [record('half', { scenarioRunId: 'r' }), step('s', 'r', 0)],
      ['r[s]', 'half'],
    ],
  ])('%s', (_label, records, expected) => {
    expect(shape(records)).toEqual(expected);
  });
});

describe('batchItems', () => {
  const items = (count: number, from = 0) =>
    groupResultsForDisplay(Array.from({ length: count }, (_, i) => record(`r${from + i}`)));
  // Each box as its item ids, newest first, as the list shows them.
  const boxes = (batches: ReturnType<typeof batchItems>['batches']) => batches.map((b) => b.items.map((item) => item.id));
  const ids = (...numbers: number[]) => numbers.map((n) => `r${n}`);
  const range = (from: number, to: number) => Array.from({ length: from - to + 1 }, (_, i) => `r${from - i}`);

  it.each([
    [9, [range(8, 0)]],
    [10, [range(9, 0)]],
    [11, [ids(10), range(9, 0)]],
  ])('%i items: boxes of at most ten, the newest box on top', (count, expected) => {
    expect(boxes(batchItems(items(count), new Map()).batches)).toEqual(expected);
  });

  it('keeps each item in its box as items are deleted and added, and forgets what left', () => {
    let list = items(12);
    let { batches, keys } = batchItems(list, new Map());
    // r3 deleted: the newest two stay in their box, which fills up before a new one opens.
    list = list.filter((item) => item.id !== 'r3');
    for (let n = 12; n < 22; n++) {
      list = [...items(1, n), ...list];
      ({ batches, keys } = batchItems(list, keys));
    }
    expect(boxes(batches)).toEqual([range(21, 20), range(19, 10), [...range(9, 4), ...ids(2, 1, 0)]]);
    ({ batches, keys } = batchItems(list.slice(0, 2), keys));
    expect(boxes(batches)).toEqual([range(21, 20)]);
    expect([...keys.keys()]).toEqual(ids(20, 21));
  });

  it('a list whose known items come out of order still gives whole boxes of at most ten', () => {
    // Keys from another list: the oldest item was last in a newer box, a new one sits between.
    const previous = new Map([['r0', 5], ['r2', 1], ['r3', 1]]);
    const { batches } = batchItems(items(14), previous);
    const shown = boxes(batches);
    expect(shown.flat()).toEqual(range(13, 0));
    expect(shown.every((box) => box.length <= 10)).toBe(true);
    expect(new Set(batches.map((b) => b.key)).size).toBe(batches.length);
  });
});
