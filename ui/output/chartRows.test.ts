// What a card keeps of its run's rows for its charts. Expected boxes are R's
// quantile(type = 7) of the values named; bins and means are worked by hand beside each case.
import { describe, expect, it } from 'vitest';
import type { ChartData, ResultRecord } from '../workspace/types';
import { Dataset, createVariable } from '../workspace/model';
import { buildCharts, chartsFromData } from './charts';
import { captureChartData, chartDataFor, chartDataOfRun, chartReadsRows, rowsOf, SCATTER_POINT_LIMIT, spreadOf } from './chartRows';

function dataset(values: (number | null)[], groups: string[]): Dataset {
  return new Dataset(
    [createVariable({ name: 'y' }), createVariable({ name: 'g', type: 'string' }), createVariable({ name: 'other' })],
    values.map((v, i) => [v, groups[i], 0]),
  );
}

function record(id: string, method: string, summary: Record<string, unknown>, rowsUsed?: number[]): ResultRecord {
  return {
    id,
    analysisId: method,
    title: id,
    timestamp: 0,
    rowsUsed,
    result: { method, title: id, tables: [], summary, n: 4, warnings: [], notes: [] },
  };
}

const MANN_WHITNEY = { dependent: 'y', groupVariable: 'g', groupLabels: ['a', 'b'] };
const mannWhitney = (id: string, rowsUsed?: number[]) => record(id, 'npar_mannwhitney', MANN_WHITNEY, rowsUsed);

const boxesOf = (r: ResultRecord, data: ChartData | null) =>
  (chartsFromData(r.result, data)[0]?.option.series as { data: number[][] }[] | undefined)?.[0].data;

describe('what a card keeps of its rows', () => {
  it('reduces the used rows to the boxes the chart draws, skipping indexes outside the data set', () => {
    const r = mannWhitney('r', [0, 1, 4, 9]);
    const kept = chartDataOfRun(r, dataset([1, 2, 3, 4, 5], ['a', 'a', 'b', 'b', 'b']));
    // a: 1, 2 -> 1, 1.25, 1.5, 1.75, 2; b: 5 alone
    expect(kept).toEqual({
      boxes: [
        { name: 'a', box: [1, 1.25, 1.5, 1.75, 2] },
        { name: 'b', box: [5, 5, 5, 5, 5] },
      ],
    });
  });

  it('keeps nothing for charts drawn from the summary alone, and reads every row without a list', () => {
    const ttest = record('t', 'ttest_ind', { groups: [] });
    expect(chartDataOfRun(ttest, dataset([1, 2, 3, 4, 5], ['a', 'a', 'b', 'b', 'b']))).toEqual({});
    expect(chartDataOfRun(mannWhitney('all'), dataset([1, 2, 3], ['a', 'b', 'b']))).toEqual({
      boxes: [
        { name: 'a', box: [1, 1, 1, 1, 1] },
        { name: 'b', box: [2, 2.25, 2.5, 2.75, 3] },
      ],
    });
  });

  it('an old card keeps its charts after the data are sorted, edited or replaced', () => {
    const live = dataset([1, 2, 3, 4], ['a', 'a', 'b', 'b']);
    const r = mannWhitney('kept-1', [0, 1, 2, 3]);
    const before = boxesOf(r, chartDataFor(r, live));
    expect(before).toEqual([
      [1, 1.25, 1.5, 1.75, 2],
      [3, 3.25, 3.5, 3.75, 4],
    ]);
    live.sortBy([{ name: 'y', ascending: false }]);
    live.rows[0][0] = 100;
    expect(boxesOf(r, chartDataFor(r, live))).toEqual(before);
    expect(boxesOf(r, chartDataFor(r, dataset([9, 9], ['a', 'b'])))).toEqual(before);
    expect(boxesOf(r, chartDataFor(r, null))).toEqual(before);
    // Kept with the record at the run, it never reads the data again.
    const stored = { ...mannWhitney('kept-2'), chartData: chartDataOfRun(r, dataset([1, 2, 3, 4], ['a', 'a', 'b', 'b'])) };
    expect(boxesOf(stored, chartDataFor(stored, dataset([7, 8], ['a', 'b'])))).toEqual(before);
  });

  it('summary-only charts draw from an empty record; no data set at the run gives no charts', () => {
    const ttest = record('t', 'ttest_one', { variable: 'y', n: 4, mean: 2, sd: 1 });
    expect(captureChartData(ttest.result, dataset([1], ['a']))).toEqual({});
    expect(chartsFromData(ttest.result, {})).toHaveLength(1);
    expect(captureChartData(ttest.result, null)).toBeNull();
    expect(chartsFromData(ttest.result, null)).toEqual([]);
    expect(chartDataFor({ ...ttest, chartData: null }, dataset([1], ['a']))).toBeNull();
  });

  it('holds no copy of any row or column', () => {
    const rows = Array.from({ length: 1000 }, (_, i) => i);
    const kept = chartDataOfRun(record('d', 'descriptives', { variables: [{ name: 'y' }, { name: 'other' }] }), dataset(rows, rows.map(() => 'a')));
    // 1,000 values: ceil(log2(1000) + 1) = 11 bins of width 999 / 11.
    expect(kept).toEqual({
      variables: [
        { name: 'y', bins: { start: 0, width: 999 / 11, counts: expect.any(Array) }, box: [0, 249.75, 499.5, 749.25, 999] },
        { name: 'other', bins: { start: 0, width: 1, counts: [1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0] }, box: [0, 0, 0, 0, 0] },
      ],
    });
    expect(JSON.stringify(kept).length).toBeLessThan(400);
  });

  it('tells which charts read the rows', () => {
    expect(
      [
        ['descriptives', {}],
        ['npar_kruskal', {}],
        ['regression_linear', { predictors: ['x'] }],
        ['regression_linear', { predictors: ['x', 'z'] }],
        ['ttest_ind', {}],
        ['no_such_method', {}],
      ].map(([method, summary]) => chartReadsRows(method as string, summary)),
    ).toEqual([true, true, true, false, false, false]);
  });
});

describe('each rank test keeps the boxes of its own grouping', () => {
  const rows = new Dataset(
    [createVariable({ name: 'y' }), createVariable({ name: 'z' }), createVariable({ name: 'g', type: 'string' })],
    [1, 2, 3, 4, 5, 6].map((y, i) => [y, 10 - y, 'abc'[i % 3]]),
  );
  // quantile(c(1, 4)) = 1, 1.75, 2.5, 3.25, 4 and so on for each pair of values.
  it.each([
    ['npar_kruskal', { dependent: 'y', factor: 'g' }, [['a', [1, 1.75, 2.5, 3.25, 4]], ['b', [2, 2.75, 3.5, 4.25, 5]], ['c', [3, 3.75, 4.5, 5.25, 6]]]],
    ['npar_ks_two', { dependent: 'z', groupVariable: 'g' }, [['a', [6, 6.75, 7.5, 8.25, 9]], ['b', [5, 5.75, 6.5, 7.25, 8]], ['c', [4, 4.75, 5.5, 6.25, 7]]]],
    ['npar_friedman', { variables: ['y', 'z', 'none'] }, [['y', [1, 2.25, 3.5, 4.75, 6]], ['z', [4, 5.25, 6.5, 7.75, 9]]]],
  ])('%s', (method, summary, boxes) => {
    expect(captureChartData({ method, summary }, rows)).toEqual({ boxes: boxes.map(([name, box]) => ({ name, box })) });
    const [chart] = buildCharts(record('r', method, summary).result, rows);
    expect(chart.kind).toBe('boxplot');
    expect((chart.option.series as { data: number[][] }[])[0].data).toEqual(boxes.map(([, box]) => box));
  });
});

describe('the rows of a run, read in place', () => {
  it('gives the cells of the listed rows in their order, skipping indexes outside the data set', () => {
    const rows = rowsOf(dataset([1, 2, 3], ['a', 'b', 'c']), [2, 0, 7, -1, 1.5]);
    expect(rows.getColumn('g')).toEqual(['c', 'a']);
    expect(rows.getColumn('missing')).toEqual([]);
    expect(rows.getVariable('g')?.type).toBe('string');
  });
});

describe('scatter plots of many cases', () => {
  function regression(n: number) {
    const x = Array.from({ length: n }, (_, i) => (i * 7919) % n);
    const y = x.map((v, i) => 2 * v + (i % 5));
    const data = new Dataset(
      [createVariable({ name: 'x' }), createVariable({ name: 'y' })],
      x.map((v, i) => [v, y[i]]),
    );
    const result = record('reg', 'regression_linear', {
      dependent: 'y',
      predictors: ['x'],
      coefficients: [{ name: 'x', b: 2, beta: 0.99 }],
    }).result;
    return { x, y, data, result };
  }

  it('keeps every case up to the limit', () => {
    const { x, data, result } = regression(SCATTER_POINT_LIMIT);
    const [chart] = buildCharts(result, data);
    expect((chart.option.series as { data: unknown[] }[])[0].data).toHaveLength(x.length);
  });

  it('beyond it keeps an even spread with the extremes, so axes and line come out the same', () => {
    const n = 3 * SCATTER_POINT_LIMIT + 17;
    const { x, y, data, result } = regression(n);
    const [chart] = buildCharts(result, data);
    const [points, line] = chart.option.series as { data: [number, number][] }[];
    expect(points.data).toHaveLength(SCATTER_POINT_LIMIT);
    const xs = points.data.map((p) => p[0]);
    const ys = points.data.map((p) => p[1]);
    expect([Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)]).toEqual([
      0,
      n - 1,
      Math.min(...y),
      Math.max(...y),
    ]);
    // The line passes through the means of all n cases: mean x = (n − 1) / 2, mean y = 2 · mean x + mean(i mod 5).
    const meanX = x.reduce((a, b) => a + b, 0) / n;
    const meanY = y.reduce((a, b) => a + b, 0) / n;
    expect(line.data[0][0]).toBe(0);
    expect(line.data[0][1]).toBeCloseTo(meanY - 2 * meanX, 9);
    expect(line.data[1]).toEqual([n - 1, expect.closeTo(meanY + 2 * (n - 1 - meanX), 9)]);
  });

  it('spreads in row order without repeats', () => {
    const points = Array.from({ length: 100 }, (_, i): [number, number] => [i % 10, -i]);
    const spread = spreadOf(points, 12);
    expect(spread).toHaveLength(12);
    expect(new Set(spread).size).toBe(12);
    const at = spread.map((p) => points.indexOf(p));
    expect(at).toEqual([...at].sort((a, b) => a - b));
    // First and last of x (0 at row 0, 9 at row 9) and of y (row 99, row 0).
    expect(at).toEqual(expect.arrayContaining([0, 9, 99]));
  });
});
