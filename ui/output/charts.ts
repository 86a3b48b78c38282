// The charts of a result: the chart library's option records, built from the summary and,
// for some methods, from what the charts keep of the rows the analysis used (chartRows).

import type { AnalysisResult, ChartData, ChartKind, ChartSpec } from '../workspace/types';
import { formatNumber } from '../workspace/format';
import { translate } from '../workspace/i18n';
import { isNum, isRecord, listOf, optionalList, orElse, roundTo } from '../workspace/nullSafe';
import {
  captureChartData,
  extent,
  fiveNumbers,
  histogramBins,
  type ChartDataOf,
  type ChartRows,
  type HistogramBins,
  type NamedBox,
  type NamedMean,
  type ValueGroup,
} from './chartRows';
import { methodSummary, type SummaryMethod, type SummaryOf } from '../workspace/summaries';
import type {
  AnovaRmSummary,
  BootstrapSummary,
  ChiGofSummary,
  ChiIndependenceSummary,
  CorrelationSummary,
  FactorEfaSummary,
  FrequenciesSummary,
  GroupStats,
  LogisticRegressionSummary,
  RegressionLinearSummary,
  ReliabilitySummary,
  SurvivalSummary,
  TtestOneSummary,
} from '../workspace/summaries';

export { groupValuesBy, numericColumn, quantile, sturgesBinCount, type ChartRows, type ValueGroup } from './chartRows';

type Option = Record<string, unknown>;

export const CHART_BASE_OPTION: Readonly<Option> = Object.freeze({
  textStyle: { fontFamily: 'Segoe UI, Microsoft YaHei, sans-serif' },
});

const tr = (key: string, params?: Record<string, string>): string => translate(key, params);

const grid = (left: number, right: number, top: number, bottom: number) => ({ left, right, top, bottom });

function spec(kind: ChartKind, title: string, option: Option): ChartSpec {
  return { kind, title, option: { ...CHART_BASE_OPTION, ...option } };
}

// ---- building blocks ---------------------------------------------------------------

export function binsOption(axisName: string, bins: HistogramBins): Option {
  const { start, width, counts } = bins;
  return {
    tooltip: { trigger: 'axis' },
    grid: grid(48, 16, 32, 40),
    xAxis: {
      type: 'category',
      data: counts.map((_, i) => formatNumber(start + i * width, 1)),
      name: axisName,
      nameLocation: 'middle',
      nameGap: 26,
    },
    yAxis: { type: 'value', name: tr('chart.axisFreq') },
    series: [{ type: 'bar', data: counts, barCategoryGap: '8%' }],
  };
}

export function histogramOption(axisName: string, values: readonly number[]): Option {
  return binsOption(axisName, histogramBins(values));
}

export function boxesOption(boxes: readonly NamedBox[]): Option {
  return {
    tooltip: { trigger: 'item' },
    grid: grid(48, 16, 24, 48),
    xAxis: { type: 'category', data: boxes.map((b) => b.name) },
    yAxis: { type: 'value' },
    series: [{ type: 'boxplot', data: boxes.map((b) => [...b.box]) }],
  };
}

export function boxplotOption(groups: readonly ValueGroup[]): Option {
  return boxesOption(groups.map((g) => ({ name: g.name, box: fiveNumbers(g.values) })));
}

interface RenderApi {
  value(dimension: number): number;
  coord(point: [number, number]): [number, number];
}

const ERROR_BAR_STYLE = { stroke: '#1f2937', lineWidth: 1.5 };
const CAP_HALF_WIDTH = 8;

/** A vertical line from mean + error to mean − error with a 16 px cap at each end. */
export function renderErrorBar(_params: unknown, api: RenderApi) {
  const x = api.value(0);
  const [cx, top] = api.coord([x, api.value(1)]);
  const [, bottom] = api.coord([x, api.value(2)]);
  const line = (x1: number, y1: number, x2: number, y2: number) => ({
    type: 'line',
    shape: { x1, y1, x2, y2 },
    style: ERROR_BAR_STYLE,
  });
  return {
    type: 'group',
    children: [
      line(cx, top, cx, bottom),
      line(cx - CAP_HALF_WIDTH, top, cx + CAP_HALF_WIDTH, top),
      line(cx - CAP_HALF_WIDTH, bottom, cx + CAP_HALF_WIDTH, bottom),
    ],
  };
}

export function meanErrorBarOption(
  categories: readonly string[],
  means: readonly (number | null)[],
  errors: readonly (number | null)[],
  valueName: string,
): Option {
  // A mean or error that could not be formed draws no bar of its own.
  const bars: [number, number, number][] = [];
  means.forEach((mean, i) => {
    const error = errors[i];
    if (isNum(mean) && isNum(error)) bars.push([i, mean + error, mean - error]);
  });
  return {
    tooltip: { trigger: 'axis' },
    grid: grid(56, 16, 32, 40),
    xAxis: { type: 'category', data: [...categories] },
    yAxis: { type: 'value', name: valueName, scale: true },
    series: [
      {
        name: tr('chart.mean'),
        type: 'bar',
        data: means.map((m) => roundTo(m, 3)),
        barMaxWidth: 60,
        itemStyle: { color: '#7ba7d7' },
      },
      {
        name: tr('chart.errorSE'),
        type: 'custom',
        data: bars,
        encode: { x: 0, y: [1, 2] },
        renderItem: renderErrorBar,
      },
    ],
  };
}

export interface FitLine {
  slope: number;
  intercept: number;
}

export function scatterOption(
  xName: string,
  yName: string,
  points: readonly [number, number][],
  line?: FitLine,
): Option {
  const series: Option[] = [
    { name: tr('chart.dataPoint'), type: 'scatter', symbolSize: 7, itemStyle: { opacity: 0.7 }, data: points },
  ];
  if (line && points.length > 0) {
    const [minX, maxX] = extent(points.map((p) => p[0]));
    series.push({
      name: tr('chart.regLine'),
      type: 'line',
      data: [
        [minX, line.intercept + line.slope * minX],
        [maxX, line.intercept + line.slope * maxX],
      ],
      showSymbol: false,
      symbol: 'none',
      itemStyle: { color: '#dc2626' },
      lineStyle: { color: '#dc2626', width: 2 },
    });
  }
  return {
    tooltip: { trigger: 'item' },
    grid: grid(56, 24, 24, 44),
    xAxis: { type: 'value', name: xName, nameLocation: 'middle', nameGap: 28, scale: true },
    yAxis: { type: 'value', name: yName, nameLocation: 'middle', nameGap: 40, scale: true },
    series,
  };
}

function barOption(
  categories: readonly string[],
  series: Option[],
  valueName: string,
  barMaxWidth: number,
  legend: boolean,
): Option {
  return {
    tooltip: { trigger: 'axis' },
    ...(legend ? { legend: { top: 0 } } : {}),
    grid: grid(48, 16, 24, 40),
    xAxis: { type: 'category', data: [...categories] },
    yAxis: { type: 'value', name: valueName },
    series: series.map((s) => ({ type: 'bar', barMaxWidth, ...s })),
  };
}

/** Mean and standard error (SD / √n) of each group's summary statistics. */
function groupErrorBars(groups: readonly GroupStats[]) {
  return {
    categories: groups.map((g) => g.label),
    means: groups.map((g) => (isNum(g.mean) ? g.mean : null)),
    errors: groups.map((g) => (isNum(g.sd) && isNum(g.n) && g.n > 0 ? g.sd / Math.sqrt(g.n) : null)),
  };
}

/** The pairs where both values are numbers, rounded for the chart. */
function roundedPairs(xs: readonly unknown[], ys: readonly unknown[], xDecimals: number, yDecimals = xDecimals): [number, number][] {
  const points: [number, number][] = [];
  const n = Math.min(xs.length, ys.length);
  for (let i = 0; i < n; i++) {
    const x = xs[i];
    const y = ys[i];
    if (isNum(x) && isNum(y)) points.push([roundTo(x, xDecimals) as number, roundTo(y, yDecimals) as number]);
  }
  return points;
}

function namedMeansOption(groups: readonly NamedMean[], valueName: string): Option {
  return meanErrorBarOption(
    groups.map((g) => g.name),
    groups.map((g) => g.mean),
    groups.map((g) => g.error),
    valueName,
  );
}

// ---- charts per method -------------------------------------------------------------------

/** The charts of one method, from its summary and what its charts kept of the rows. */
type Builder<M extends SummaryMethod> = (s: SummaryOf<M>, data: ChartDataOf<M>) => ChartSpec[];

function descriptivesCharts(_s: unknown, data: ChartDataOf<'descriptives'>): ChartSpec[] {
  const vars = optionalList<ChartDataOf<'descriptives'>['variables'][number]>(data.variables);
  const charts: ChartSpec[] = [];
  for (const v of vars.slice(0, 4)) {
    if (v.bins) charts.push(spec('histogram', tr('chart.histogram', { name: v.name }), binsOption(v.name, v.bins)));
  }
  const boxes = vars.slice(0, 6).flatMap((v) => (v.box ? [{ name: v.name, box: v.box }] : []));
  if (boxes.length) charts.push(spec('boxplot', tr('chart.boxplot'), boxesOption(boxes)));
  return charts;
}

function frequenciesCharts(s: FrequenciesSummary): ChartSpec[] {
  const first = listOf<FrequenciesSummary['variables'][number]>(s.variables, 'variables')[0];
  if (!first) return [];
  const values = listOf<FrequenciesSummary['variables'][number]['values'][number]>(first.values, 'values');
  if (values.length === 0) return [];
  const option = barOption(
    values.map((v) => v.label ?? String(v.value)),
    [{ data: values.map((v) => v.count) }],
    tr('chart.axisFreq'),
    48,
    false,
  );
  return [spec('bar', tr('chart.freq', { name: first.name }), option)];
}

function reliabilityCharts(s: ReliabilitySummary): ChartSpec[] {
  const items = listOf<ReliabilitySummary['items'][number]>(s.items, 'items');
  if (items.length === 0) return [];
  const option = barOption(
    items.map((i) => i.name),
    [{ data: items.map((i) => roundTo(i.mean, 3)) }],
    tr('chart.axisMean'),
    40,
    false,
  );
  return [spec('bar', tr('chart.itemMeans'), option)];
}

function groupMeansChart(dependent: string, groups: unknown): ChartSpec[] {
  const list = listOf<GroupStats>(groups, 'groups');
  if (list.length === 0) return [];
  const { categories, means, errors } = groupErrorBars(list);
  return [
    spec('errorbar', tr('chart.groupMeans', { name: dependent }), meanErrorBarOption(categories, means, errors, dependent)),
  ];
}

function ttestPairedCharts(_s: unknown, data: ChartDataOf<'ttest_paired'>): ChartSpec[] {
  const columns = optionalList<NamedMean>(data.columns);
  if (columns.every((c) => c.mean === null)) return [];
  return [spec('errorbar', tr('chart.pairedMeans'), namedMeansOption(columns, tr('chart.axisMean')))];
}

function ttestOneCharts(s: TtestOneSummary): ChartSpec[] {
  const { means, errors } = groupErrorBars([{ label: s.variable, n: s.n, mean: s.mean, sd: s.sd }]);
  const option = meanErrorBarOption([s.variable], means, errors, s.variable);
  return [spec('errorbar', tr('chart.oneSample', { name: s.variable }), option)];
}

function heatmapCharts(s: Pick<CorrelationSummary, 'variables' | 'matrix'>): ChartSpec[] {
  const names = listOf<string>(s.variables, 'variables');
  const matrix = listOf<(number | null)[]>(s.matrix, 'matrix');
  const cells: [number, number, number | '-'][] = [];
  names.forEach((_, i) => {
    names.forEach((__, j) => {
      const r = matrix[i]?.[j];
      // A coefficient that could not be computed is an empty cell, not a zero.
      cells.push([j, i, isNum(r) ? r : '-']);
    });
  });
  const option: Option = {
    tooltip: { position: 'top' },
    grid: grid(80, 24, 24, 60),
    xAxis: { type: 'category', data: [...names], axisLabel: { rotate: 30 } },
    yAxis: { type: 'category', data: [...names], inverse: true },
    visualMap: {
      type: 'continuous',
      min: -1,
      max: 1,
      calculable: true,
      orient: 'horizontal',
      left: 'center',
      bottom: 0,
      inRange: { color: ['#3b82f6', '#f8fafc', '#ef4444'] },
    },
    series: [
      {
        type: 'heatmap',
        data: cells,
        label: { show: true, fontSize: 10, formatter: heatmapLabel },
      },
    ],
  };
  return [spec('heatmap', tr('chart.corrHeatmap'), option)];
}

export function heatmapLabel(params: { value?: unknown }): string {
  const value = Array.isArray(params.value) ? params.value[2] : undefined;
  return formatNumber(value, 2);
}

function chiIndependenceCharts(s: ChiIndependenceSummary): ChartSpec[] {
  const rowLabels = listOf<string>(s.rowLabels, 'rowLabels');
  const colLabels = listOf<string>(s.colLabels, 'colLabels');
  const observed = listOf<number[]>(s.observed, 'observed');
  const series = colLabels.map((name, j) => ({ name, data: rowLabels.map((_, i) => observed[i]?.[j] ?? null) }));
  const option = barOption(rowLabels, series, tr('chart.axisFreq'), 40, true);
  return [spec('bar', tr('chart.crossDist'), option)];
}

function chiGofCharts(s: ChiGofSummary): ChartSpec[] {
  const series = [
    { name: tr('chart.observed'), data: listOf<number>(s.observed, 'observed') },
    { name: tr('chart.expected'), data: listOf<number | null>(s.expected, 'expected').map((v) => roundTo(v, 2)) },
  ];
  const option = barOption(listOf<string>(s.labels, 'labels'), series, tr('chart.axisFreq'), 32, true);
  return [spec('bar', tr('chart.gof'), option)];
}

function regressionCharts(s: RegressionLinearSummary, data: ChartDataOf<'regression_linear'>): ChartSpec[] {
  const predictors = listOf<string>(s.predictors, 'predictors');
  const coefficients = listOf<RegressionLinearSummary['coefficients'][number]>(s.coefficients, 'coefficients');
  const charts: ChartSpec[] = [];
  if (predictors.length === 1) {
    const predictor = predictors[0];
    const scatter = isRecord(data.scatter) ? data.scatter : null;
    const coef = coefficients.find((c) => c.name === predictor);
    if (scatter) {
      // Through the point of means of all the plotted cases.
      const line: FitLine | undefined =
        coef && isNum(coef.b) && scatter.count >= 2 ? { slope: coef.b, intercept: scatter.meanY - coef.b * scatter.meanX } : undefined;
      charts.push(
        spec(
          'scatter',
          tr('chart.scatter', { y: s.dependent, x: predictor }),
          scatterOption(predictor, s.dependent, scatter.points, line),
        ),
      );
    }
  } else if (predictors.length > 1 && coefficients.length) {
    charts.push(
      spec('bar', tr('chart.beta'), {
        tooltip: { trigger: 'axis' },
        grid: grid(80, 24, 24, 40),
        xAxis: { type: 'value' },
        yAxis: { type: 'category', data: coefficients.map((c) => c.name) },
        series: [{ type: 'bar', data: coefficients.map((c) => roundTo(c.beta, 3)), barMaxWidth: 32 }],
      }),
    );
  }
  const residualPoints = roundedPairs(optionalList(s.fitted), optionalList(s.residuals), 4);
  if (residualPoints.length) {
    charts.push(
      spec(
        'scatter',
        tr('chart.residFitted'),
        scatterOption(tr('chart.fitted'), tr('chart.residual'), residualPoints, { slope: 0, intercept: 0 }),
      ),
    );
  }
  return charts;
}

/** Boxes of the groups (at least two), or of related samples. */
function boxesChart(title: string, boxes: unknown): ChartSpec[] {
  const list = optionalList<NamedBox>(boxes);
  if (list.length < 2) return [];
  return [spec('boxplot', title, boxesOption(list))];
}

function screeCharts(s: FactorEfaSummary): ChartSpec[] {
  const eigenvalues = listOf<number | null>(s.eigenvalues, 'eigenvalues');
  if (eigenvalues.length === 0) return [];
  return [
    spec('line', tr('chart.scree'), {
      tooltip: { trigger: 'axis' },
      grid: grid(48, 24, 24, 44),
      xAxis: {
        type: 'category',
        data: eigenvalues.map((_, i) => String(i + 1)),
        name: tr('factor.factor'),
        nameLocation: 'middle',
        nameGap: 26,
      },
      yAxis: { type: 'value', name: tr('factor.eigenvalue') },
      series: [
        {
          type: 'line',
          data: eigenvalues.map((v) => roundTo(v, 3)),
          symbolSize: 6,
          itemStyle: { color: '#2563eb' },
          lineStyle: { color: '#2563eb' },
          markLine: {
            silent: true,
            symbol: ['none', 'none'],
            lineStyle: { type: 'dashed', color: '#dc2626' },
            data: [{ yAxis: 1 }],
          },
        },
      ],
    }),
  ];
}

function rocCharts(s: LogisticRegressionSummary): ChartSpec[] {
  if (s.type !== 'binary' || !isRecord(s.roc)) return [];
  const points = roundedPairs(optionalList(s.roc.fpr), optionalList(s.roc.tpr), 4);
  if (points.length === 0) return [];
  return [
    // The axis and curve names are the same in every language.
    spec('line', tr('chart.roc'), {
      tooltip: { trigger: 'axis' },
      grid: grid(56, 24, 24, 44),
      xAxis: { type: 'value', min: 0, max: 1, name: '1 - Specificity', nameLocation: 'middle', nameGap: 28 },
      yAxis: { type: 'value', min: 0, max: 1, name: 'Sensitivity', nameLocation: 'middle', nameGap: 40 },
      series: [
        {
          name: `AUC = ${formatNumber(orElse(s.auc, 0), 3)}`,
          type: 'line',
          data: points,
          showSymbol: false,
          symbol: 'none',
          itemStyle: { color: '#2563eb' },
          lineStyle: { color: '#2563eb', width: 2 },
        },
        {
          name: tr('chart.rocDiagonal'),
          type: 'line',
          data: [
            [0, 0],
            [1, 1],
          ],
          showSymbol: false,
          symbol: 'none',
          itemStyle: { color: '#94a3b8' },
          lineStyle: { type: 'dashed', color: '#94a3b8' },
        },
      ],
    }),
  ];
}

function rmCharts(s: AnovaRmSummary): ChartSpec[] {
  const levels = optionalList<AnovaRmSummary['levels'][number]>(s.levels);
  if (levels.length < 2) return [];
  return [
    spec('line', tr('chart.rmMeans'), {
      tooltip: { trigger: 'axis' },
      grid: grid(56, 24, 24, 44),
      xAxis: { type: 'category', data: levels.map((l) => l.name) },
      yAxis: { type: 'value', name: tr('chart.axisMean'), scale: true },
      series: [
        {
          type: 'line',
          data: levels.map((l) => roundTo(l.mean, 3)),
          symbolSize: 7,
          itemStyle: { color: '#2563eb' },
          lineStyle: { color: '#2563eb' },
        },
      ],
    }),
  ];
}

function factorialCharts(s: SummaryOf<'anova_factorial'>, data: ChartDataOf<'anova_factorial'>): ChartSpec[] {
  const groups = optionalList<NamedMean>(data.groups);
  if (groups.length < 2) return [];
  return [spec('errorbar', tr('chart.factMeans', { name: s.dependent }), namedMeansOption(groups, s.dependent))];
}

function bootstrapCharts(s: BootstrapSummary): ChartSpec[] {
  const values = optionalList<number | null>(s.distribution).filter(isNum).map((v) => roundTo(v, 6) as number);
  if (values.length === 0) return [];
  return [spec('histogram', tr('chart.bootDist'), histogramOption(tr('boot.observed'), values))];
}

function survivalCharts(s: SurvivalSummary): ChartSpec[] {
  const curves = optionalList<SurvivalSummary['curves'][number]>(s.curves);
  if (curves.length === 0) return [];
  return [
    spec('line', tr('chart.kmCurves'), {
      tooltip: { trigger: 'axis' },
      legend: { top: 0 },
      grid: grid(56, 24, 32, 44),
      xAxis: { type: 'value', name: tr('chart.time'), nameLocation: 'middle', nameGap: 28 },
      yAxis: { type: 'value', min: 0, max: 1, name: tr('chart.survivalProb') },
      series: curves.map((c) => ({
        name: c.label,
        type: 'line',
        // Each estimate holds until the next event time.
        step: 'end',
        data: roundedPairs(optionalList(c.times), optionalList(c.survival), 3, 4),
        showSymbol: false,
        symbol: 'none',
      })),
    }),
  ];
}

// Keyed by method with each method's summary type: a builder wired to another method's
// summary fails the type check.
const BUILDERS: { [M in SummaryMethod]?: Builder<M> } = {
  descriptives: descriptivesCharts,
  frequencies: frequenciesCharts,
  reliability: reliabilityCharts,
  ttest_ind: (s) => groupMeansChart(s.dependent, s.groups),
  ttest_paired: ttestPairedCharts,
  ttest_one: ttestOneCharts,
  correlation: heatmapCharts,
  partial_corr: heatmapCharts,
  chi_independence: chiIndependenceCharts,
  chi_gof: chiGofCharts,
  anova_one: (s) => groupMeansChart(s.dependent, s.groups),
  regression_linear: regressionCharts,
  npar_mannwhitney: (s, data) => boxesChart(tr('chart.nparBox', { name: s.dependent }), data.boxes),
  npar_ks_two: (s, data) => boxesChart(tr('chart.nparBox', { name: s.dependent }), data.boxes),
  npar_kruskal: (s, data) => boxesChart(tr('chart.nparBox', { name: s.dependent }), data.boxes),
  npar_friedman: (_s, data) => boxesChart(tr('chart.nparRelatedBox'), data.boxes),
  factor_efa: screeCharts,
  logistic_regression: rocCharts,
  anova_rm: rmCharts,
  anova_factorial: factorialCharts,
  bootstrap: bootstrapCharts,
  survival: survivalCharts,
};

/** Methods that draw charts. */
export const CHARTED_METHODS: readonly string[] = Object.keys(BUILDERS);

function drawMethod<M extends SummaryMethod>(method: M, summary: SummaryOf<M>, data: ChartData): ChartSpec[] {
  const builder = BUILDERS[method];
  return builder ? builder(summary, data as ChartDataOf<M>) : [];
}

/**
 * The charts of one result from what they kept of its rows (chartRows), in drawing order,
 * with titles in the current language. No chart data (no data set at the run) gives none.
 * Throws on a malformed summary; the card then shows none.
 */
export function chartsFromData(result: AnalysisResult, data: ChartData | null | undefined): ChartSpec[] {
  if (!data) return [];
  const typed = methodSummary(result);
  if (!typed || !BUILDERS[typed.method]) return [];
  if (!isRecord(result.summary)) throw new Error('result has no summary');
  return drawMethod(typed.method, typed.summary, data);
}

/**
 * The charts of one result drawn from `rows`, the rows its analysis used; no data set gives
 * no charts. Throws on a malformed summary.
 */
export function buildCharts(result: AnalysisResult, rows: ChartRows | null | undefined): ChartSpec[] {
  return chartsFromData(result, captureChartData(result, rows));
}
