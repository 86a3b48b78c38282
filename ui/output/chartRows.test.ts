import { describe, expect, it } from 'vitest';
import type { ResultRecord } from '../workspace/types';
import { Dataset, createVariable } from '../workspace/model';
import { buildCharts } from './charts';
import { captureChartRows, chartRowsFor, forgetChartRows } from './chartRows';

function dataset(values: (number | null)[], groups: string[]): Dataset {
  return new Dataset(
    [createVariable({ name: 'y' }), createVariable({ name: 'g', type: 'string' }), createVariable({ name: 'other' })],
    values.map((v, i) => [v, groups[i], 0]),
  );
}

function mannWhitney(id: string, rowsUsed?: number[]): ResultRecord {
  return {
    id,
    analysisId: 'npar_mannwhitney',
    title: id,
    timestamp: 0,
    rowsUsed,
    result: {
      method: 'npar_mannwhitney',
      title: id,
      tables: [],
      summary: { dependent: 'y', groupVariable: 'g', groupLabels: ['a', 'b'] },
      n: 4,
      warnings: [],
      notes: [],
    },
  };
}

const boxes = (record: ResultRecord, ds: Dataset | null) =>
  (buildCharts(record.result, chartRowsFor(record, ds))[0]?.option.series as { data: number[][] }[] | undefined)?.[0]
    .data;

describe('rows kept for a card', () => {
  it('keeps only the needed columns of the used rows, skipping indexes outside the data set', () => {
    const kept = captureChartRows(mannWhitney('r', [0, 1, 4, 9]), dataset([1, 2, 3, 4, 5], ['a', 'a', 'b', 'b', 'b']));
    expect(kept?.variables.map((v) => v.name)).toEqual(['y', 'g']);
    expect(kept?.rows).toEqual([
      [1, 'a'],
      [2, 'a'],
      [5, 'b'],
    ]);
  });

  it('keeps no rows for a chart drawn from the summary alone', () => {
    const record: ResultRecord = {
      ...mannWhitney('t'),
      analysisId: 'ttest_ind',
      result: { ...mannWhitney('t').result, method: 'ttest_ind', summary: { groups: [] } },
    };
    const kept = captureChartRows(record, dataset([1, 2, 3, 4, 5], ['a', 'a', 'b', 'b', 'b']));
    expect([kept?.variables.length, kept?.rows.length]).toEqual([0, 0]);
    // All rows of the data set, without a list of their indexes, when the run used them all.
    expect(captureChartRows(mannWhitney('all'), dataset([1, 2, 3], ['a', 'b', 'b']))?.rows).toEqual([
      [1, 'a'],
      [2, 'b'],
      [3, 'b'],
    ]);
  });

  it('an old card keeps its charts after the data are sorted, edited or replaced', () => {
    const live = dataset([1, 2, 3, 4], ['a', 'a', 'b', 'b']);
    const record = mannWhitney('kept-1', [0, 1, 2, 3]);
    const before = boxes(record, live);
    expect(before).toEqual([
      [1, 1.25, 1.5, 1.75, 2],
      [3, 3.25, 3.5, 3.75, 4],
    ]);
    live.sortBy([{ name: 'y', ascending: false }]);
    live.rows[0][0] = 100;
    expect(boxes(record, live)).toEqual(before);
    expect(boxes(record, dataset([9, 9], ['a', 'b']))).toEqual(before);
    expect(boxes(record, null)).toEqual(before);
  });

  it('summary-only charts still draw from an empty copy; no data set at run time gives none', () => {
    const ttest: ResultRecord = {
      ...mannWhitney('t'),
      result: {
        ...mannWhitney('t').result,
        method: 'ttest_one',
        summary: { variable: 'y', n: 4, mean: 2, sd: 1 },
      },
    };
    expect(captureChartRows(ttest, dataset([1], ['a']))?.variables).toEqual([]);
    expect(buildCharts(ttest.result, captureChartRows(ttest, dataset([1], ['a'])))).toHaveLength(1);
    expect(captureChartRows(ttest, null)).toBeNull();
  });

  it('forgets records no longer listed', () => {
    const live = dataset([1, 2, 3, 4], ['a', 'a', 'b', 'b']);
    const record = mannWhitney('gone');
    chartRowsFor(record, live);
    forgetChartRows([]);
    // Captured afresh from the data now given.
    expect(chartRowsFor(record, dataset([7, 8], ['a', 'b']))?.rows).toEqual([
      [7, 'a'],
      [8, 'b'],
    ]);
  });
});
