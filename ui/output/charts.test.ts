// Chart option records. Expected bins, quartiles, means and standard errors are worked by
// hand from the formulas stated beside each case (quartiles: R's quantile(type = 7)).
import { afterEach, describe, expect, it } from 'vitest';
import type { AnalysisResult, Cell } from '../workspace/types';
import { Dataset, createVariable } from '../workspace/model';
import { setLocale } from '../workspace/i18n';
import {
  boxplotOption,
  buildCharts,
  CHART_BASE_OPTION,
  groupValuesBy,
  heatmapLabel,
  histogramOption,
  renderErrorBar,
  sturgesBinCount,
} from './charts';
import ttestInd from './fixtures/ttest_ind.json';
import correlation from './fixtures/correlation.json';
import chiInd from './fixtures/chi_independence.json';
import frequencies from './fixtures/frequencies.json';

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- the assertions read options by path
type Option = Record<string, any>;

function result(method: string, summary: Record<string, unknown>, n = 50): AnalysisResult {
  return { method, title: method, tables: [], summary, n, warnings: [], notes: [] };
}

/** A data set from named columns of equal length. */
function data(columns: Record<string, Cell[]>, labels: Record<string, Record<string, string>> = {}): Dataset {
  const names = Object.keys(columns);
  const rows = columns[names[0]].map((_, i) => names.map((n) => columns[n][i]));
  return new Dataset(
    names.map((name) => createVariable({ name, valueLabels: labels[name] ?? {} })),
    rows,
  );
}

const series = (option: Option) => option.series as Option[];
const barCounts = (option: Option) => series(option)[0].data as number[];

afterEach(() => setLocale('zh-CN'));

describe('histogram bins', () => {
  it.each([
    [0, 1],
    [1, 1],
    [2, 3],
    [4, 3],
    [100, 8], // ceil(log2(100) + 1) = ceil(7.64)
  ])('%i values give %i bins', (n, k) => expect(sturgesBinCount(n)).toBe(k));

  it('five equal values fill the first of four unit-wide bins', () => {
    const option: Option = histogramOption('x', [3, 3, 3, 3, 3]);
    expect(option.xAxis.data).toEqual(['3.0', '4.0', '5.0', '6.0']);
    expect(barCounts(option)).toEqual([5, 0, 0, 0]);
  });

  it('the largest value falls into the last bin', () => {
    // 1..10: k = ceil(log2(10) + 1) = 5, width 1.8; 10 would be bin 5, clamped to 4.
    const option: Option = histogramOption('x', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(option.xAxis.data).toEqual(['1.0', '2.8', '4.6', '6.4', '8.2']);
    expect(barCounts(option)).toEqual([2, 2, 2, 2, 2]);
    expect(option.xAxis).toMatchObject({ name: 'x', nameLocation: 'middle', nameGap: 26 });
    expect(option.grid).toEqual({ left: 48, right: 16, top: 32, bottom: 40 });
  });
});

describe('boxplot five numbers', () => {
  it('quartiles interpolate between order statistics', () => {
    // quantile(c(1, 2, 3, 4)) in R: 1, 1.75, 2.5, 3.25, 4
    const option: Option = boxplotOption([{ name: 'g', values: [4, 1, 3, 2] }]);
    expect(series(option)[0].data).toEqual([[1, 1.75, 2.5, 3.25, 4]]);
    expect(option.tooltip).toEqual({ trigger: 'item' });
  });

  it('groups by value label in order of first appearance, skipping missing cells', () => {
    const rows = data(
      { y: [5, 6, null, 7, 'x', 8], g: [2, 1, 1, null, 2, 2] },
      { g: { '1': 'boys' } },
    );
    expect(groupValuesBy(rows, 'y', 'g')).toEqual([
      { name: '2', values: [5, 8] },
      { name: 'boys', values: [6] },
    ]);
  });
});

describe('charts per method', () => {
  it('returns nothing without a data set, or for methods without charts', () => {
    expect(buildCharts(fixtureResult(ttestInd), null)).toEqual([]);
    expect(buildCharts(result('glm', {}), data({ a: [1] }))).toEqual([]);
  });

  it('every option carries the base font', () => {
    const [chart] = buildCharts(fixtureResult(ttestInd), data({ a: [1] }));
    expect((chart.option as Option).textStyle).toEqual(CHART_BASE_OPTION.textStyle);
  });

  it('independent t test: group means with SD/√n error bars', () => {
    const [chart] = buildCharts(fixtureResult(ttestInd), data({ a: [1] }));
    expect(chart.kind).toBe('errorbar');
    const [bars, errors] = series(chart.option);
    expect(bars.data).toEqual([5.583, 4.533]);
    // SE = sd / √6: 0.549242 / 2.449490 = 0.224227; 0.366970 / 2.449490 = 0.149815
    const [[i0, hi0, lo0], [i1, hi1, lo1]] = errors.data as number[][];
    expect([i0, i1]).toEqual([0, 1]);
    expect(hi0).toBeCloseTo(5.583333 + 0.224227, 5);
    expect(lo0).toBeCloseTo(5.583333 - 0.224227, 5);
    expect(hi1).toBeCloseTo(4.533333 + 0.149815, 5);
    expect(lo1).toBeCloseTo(4.533333 - 0.149815, 5);
    expect((chart.option as Option).yAxis).toMatchObject({ name: 'score', scale: true });
  });

  it('error bars draw a vertical line with 16 px caps', () => {
    const api = { value: (d: number) => [1, 12, 8][d], coord: ([x, y]: [number, number]) => [x * 100, 200 - y * 10] as [number, number] };
    const shapes = renderErrorBar(null, api).children.map((c) => c.shape);
    expect(shapes).toEqual([
      { x1: 100, y1: 80, x2: 100, y2: 120 },
      { x1: 92, y1: 80, x2: 108, y2: 80 },
      { x1: 92, y1: 120, x2: 108, y2: 120 },
    ]);
  });

  it('paired t test: each column uses all of its own values', () => {
    // pre: 1, 2, 3, 6 (mean 3, sd √(14/3) = 2.160247, SE 1.080123); post: 4, 8 (mean 6, sd 2.828427, SE 2)
    const rows = data({ pre: [1, 2, 3, 6], post: [4, null, 8, 'x'] });
    const [chart] = buildCharts(result('ttest_paired', { pair: ['pre', 'post'] }), rows);
    const [bars, errors] = series(chart.option);
    expect(bars.data).toEqual([3, 6]);
    const [[, hiPre], [, hiPost, loPost]] = errors.data as number[][];
    expect(hiPre).toBeCloseTo(3 + 1.080123, 5);
    expect([hiPost, loPost]).toEqual([8, 4]);
  });

  it('correlation heat map leaves an uncomputable coefficient empty', () => {
    const summary = {
      ...fixtureResult(correlation).summary,
      matrix: [
        [1, null, 0],
        [null, 1, -0.0628],
        [0, -0.0628, 1],
      ],
    };
    const [chart] = buildCharts(result('correlation', summary), data({ a: [1] }));
    const heat = series(chart.option)[0];
    expect(heat.data.slice(0, 3)).toEqual([
      [0, 0, 1],
      [1, 0, '-'],
      [2, 0, 0],
    ]);
    expect(heat.data).toHaveLength(9);
    expect([heatmapLabel({ value: [1, 0, '-'] }), heatmapLabel({ value: [2, 1, -0.0628] })]).toEqual(['', '-0.06']);
    expect((chart.option as Option).visualMap).toMatchObject({ min: -1, max: 1, calculable: true, orient: 'horizontal' });
  });

  it('crosstab bars: one series per column category', () => {
    const [chart] = buildCharts(fixtureResult(chiInd), data({ a: [1] }));
    expect((chart.option as Option).xAxis.data).toEqual(['F', 'M']);
    expect(series(chart.option).map((s) => [s.name, s.data])).toEqual([
      ['yes', [18, 6]],
      ['no', [7, 19]],
    ]);
    expect((chart.option as Option).legend).toEqual({ top: 0 });
  });

  it('frequencies chart only the first variable, by label or value', () => {
    const charts = buildCharts(fixtureResult(frequencies), data({ a: [1] }));
    expect(charts).toHaveLength(1);
    expect(charts[0].title).toBe('频率分布：gender');
    expect((charts[0].option as Option).xAxis.data).toEqual(['female', 'male']);
  });

  it('descriptives: four histograms and one boxplot, skipping a variable without numbers', () => {
    const cols: Record<string, Cell[]> = {};
    for (const name of ['v1', 'v2', 'txt', 'v4', 'v5', 'v6', 'v7']) cols[name] = name === 'txt' ? ['a', null] : [1, 2];
    const vars = Object.keys(cols).map((name) => ({ name, n: 2 }));
    const charts = buildCharts(result('descriptives', { variables: vars }), data(cols));
    expect(charts.map((c) => c.kind)).toEqual(['histogram', 'histogram', 'histogram', 'boxplot']);
    expect((charts[3].option as Option).xAxis.data).toEqual(['v1', 'v2', 'v4', 'v5', 'v6']);
  });

  it('one-predictor regression plots complete rows and a line through their means', () => {
    // Complete rows (x, y): (1, 2), (2, 4), (4, 5); means x = 7/3, y = 11/3; slope b = 0.9.
    const rows = data({ x: [1, 2, null, 4], y: [2, 4, 9, 5] });
    const summary = {
      dependent: 'y',
      predictors: ['x'],
      coefficients: [{ name: 'x', b: 0.9, beta: 0.8 }],
      fitted: [2.5, null],
      residuals: [-0.5, 0.3],
    };
    const [scatter, resid] = buildCharts(result('regression_linear', summary), rows);
    const [points, line] = series(scatter.option);
    expect(points.data).toEqual([
      [1, 2],
      [2, 4],
      [4, 5],
    ]);
    const intercept = 11 / 3 - 0.9 * (7 / 3);
    expect(line.data[0][1]).toBeCloseTo(intercept + 0.9, 10);
    expect(line.data[1]).toEqual([4, expect.closeTo(intercept + 3.6, 10)]);
    expect(resid.title).toBe('残差 vs 拟合值');
    expect(series(resid.option)[0].data).toEqual([[2.5, -0.5]]);
    expect(series(resid.option)[1].data).toEqual([
      [2.5, 0],
      [2.5, 0],
    ]);
  });

  it('several predictors give a horizontal beta chart', () => {
    const summary = { dependent: 'y', predictors: ['a', 'b'], coefficients: [{ name: 'a', beta: 0.12345 }, { name: 'b', beta: -0.5 }] };
    const [chart] = buildCharts(result('regression_linear', summary), data({ a: [1] }));
    expect((chart.option as Option).yAxis).toEqual({ type: 'category', data: ['a', 'b'] });
    expect(series(chart.option)[0].data).toEqual([0.123, -0.5]);
  });

  it.each([
    ['multinomial', { type: 'multinomial', coefficients: [] }],
    ['binary without ROC', { type: 'binary', coefficients: [], auc: 0.8 }],
  ])('logistic regression, %s, draws nothing', (_label, summary) => {
    expect(buildCharts(result('logistic_regression', summary), data({ a: [1] }))).toEqual([]);
  });

  it('ROC names stay the same in every language; other names follow it', () => {
    const summary = { type: 'binary', auc: 0.81234, roc: { fpr: [0, 0.5, 1], tpr: [0, 0.83333333, 1] }, coefficients: [] };
    const names = (locale: 'zh-CN' | 'en-US') => {
      setLocale(locale);
      const [chart] = buildCharts(result('logistic_regression', summary), data({ a: [1] }));
      return [chart.title, (chart.option as Option).xAxis.name, (chart.option as Option).yAxis.name, ...series(chart.option).map((s) => s.name)];
    };
    expect(names('en-US')).toEqual(['ROC Curve', '1 - Specificity', 'Sensitivity', 'AUC = 0.812', 'Reference line']);
    expect(names('zh-CN')).toEqual(['ROC 曲线', '1 - Specificity', 'Sensitivity', 'AUC = 0.812', '参考线']);
  });

  it('group boxplots need two groups', () => {
    const rows = data({ y: [1, 2, 3, 4], g: ['a', 'a', 'b', 'b'], one: ['a', 'a', 'a', 'a'] });
    const mw = (groupVariable: string) =>
      buildCharts(result('npar_mannwhitney', { dependent: 'y', groupVariable }), rows).map((c) => c.kind);
    expect(mw('g')).toEqual(['boxplot']);
    expect(mw('one')).toEqual([]);
  });

  it('factorial means per level of the first factor', () => {
    // level 1: 2, 4 (mean 3, sd √2, SE 1); level 2: 10 (mean 10, sd 0 with divisor max(1, 0))
    const rows = data({ y: [2, 10, 4], f: [1, 2, 1] }, { f: { '1': 'low', '2': 'high' } });
    const [chart] = buildCharts(result('anova_factorial', { dependent: 'y', factors: ['f'] }), rows);
    expect((chart.option as Option).xAxis.data).toEqual(['low', 'high']);
    expect(series(chart.option)[1].data).toEqual([
      [0, 4, 2],
      [1, 10, 10],
    ]);
  });

  it('survival curves are step lines; scree has the eigenvalue-1 reference', () => {
    const [km] = buildCharts(
      result('survival', { curves: [{ label: 'All', times: [0, 2.12345], survival: [1, 0.666666] }] }),
      data({ a: [1] }),
    );
    expect(series(km.option)[0]).toMatchObject({ name: 'All', step: 'end', data: [[0, 1], [2.123, 0.6667]] });
    const [scree] = buildCharts(result('factor_efa', { eigenvalues: [2.34567, 0.9] }), data({ a: [1] }));
    expect((scree.option as Option).xAxis.data).toEqual(['1', '2']);
    expect(series(scree.option)[0].markLine.data).toEqual([{ yAxis: 1 }]);
  });

  it('a malformed summary throws', () => {
    expect(() => buildCharts(result('reliability', {}), data({ a: [1] }))).toThrow();
  });
});

function fixtureResult(f: { result: unknown }): AnalysisResult {
  return f.result as AnalysisResult;
}
