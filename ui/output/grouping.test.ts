import { describe, expect, it } from 'vitest';
import type { ResultRecord } from '../workspace/types';
import { groupResultsForDisplay } from './grouping';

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
