// What a card's charts draw from the cases of its run. When the run ends, the cells the
// charts read are reduced to what the charts show (a histogram's bins, a box's five numbers,
// a group's mean and standard error, and the points of a scatter plot, at most
// SCATTER_POINT_LIMIT of them) and kept with the result as plain data. So a card holds no copy
// of the rows, and a later sort, cell edit or newly opened data set does not redraw an old
// result with cases its tables never saw.

import type { Cell, ChartData, ResultRecord } from '../workspace/types';
import type { Dataset } from '../workspace/model';
import { isNum, isRecord, listOf, optionalList } from '../workspace/nullSafe';
import { methodSummary, type SummaryMethod, type SummaryOf } from '../workspace/summaries';

/** What the readers take of a data set: its columns and variable records. */
export type ChartRows = Pick<Dataset, 'getColumn' | 'getVariable'>;

// ---- what is kept --------------------------------------------------------------------------

/** Histogram bins: bin i starts at start + i · width. */
export interface HistogramBins {
  start: number;
  width: number;
  counts: number[];
}

/** Minimum, first quartile, median, third quartile, maximum. */
export type FiveNumbers = [number, number, number, number, number];

export interface NamedBox {
  name: string;
  box: FiveNumbers;
}

/** A mean with its standard error (SD / √n); null where no value was there to average. */
export interface NamedMean {
  name: string;
  mean: number | null;
  error: number | null;
}

/** The plotted cases of a scatter plot, and the means and count of all of them. */
export interface ScatterCases {
  /** Every plotted case up to the limit; beyond it an even spread that keeps the extremes. */
  points: [number, number][];
  count: number;
  meanX: number;
  meanY: number;
}

/** Method id to what its charts keep of the rows; the other methods keep nothing. */
export interface ChartDataByMethod {
  descriptives: { variables: { name: string; bins: HistogramBins | null; box: FiveNumbers | null }[] };
  ttest_paired: { columns: NamedMean[] };
  regression_linear: { scatter: ScatterCases | null };
  npar_mannwhitney: { boxes: NamedBox[] };
  npar_ks_two: { boxes: NamedBox[] };
  npar_kruskal: { boxes: NamedBox[] };
  npar_friedman: { boxes: NamedBox[] };
  anova_factorial: { groups: NamedMean[] };
}

/** Kept for a method whose charts read the summary alone. */
export type NoChartData = Record<string, never>;

export type ChartDataOf<M extends SummaryMethod> = M extends keyof ChartDataByMethod ? ChartDataByMethod[M] : NoChartData;

/** Beyond this many plotted cases a scatter plot keeps an even spread of them: a cloud that
 * size looks the same, and the card stays small. The engine caps its residual plot alike. */
export const SCATTER_POINT_LIMIT = 5000;

// ---- reducing values -----------------------------------------------------------------------

/** The finite numbers of a column, in row order. */
export function numericColumn(rows: ChartRows, name: string): number[] {
  return rows.getColumn(name).filter(isNum);
}

export interface ValueGroup {
  name: string;
  values: number[];
}

/** Values of one variable grouped by the labels of another, groups in order of first appearance. */
export function groupValuesBy(rows: ChartRows, valueName: string, groupName: string): ValueGroup[] {
  const values = rows.getColumn(valueName);
  const groups = rows.getColumn(groupName);
  const variable = rows.getVariable(groupName);
  const byLabel = new Map<string, number[]>();
  for (let i = 0; i < values.length; i++) {
    const value = values[i];
    const group: Cell | undefined = groups[i];
    if (!isNum(value) || group === null || group === undefined) continue;
    let label = String(group);
    if (typeof group === 'number' && variable) label = variable.valueLabels[String(group)] || label;
    const list = byLabel.get(label);
    if (list) list.push(value);
    else byLabel.set(label, [value]);
  }
  return [...byLabel].map(([name, list]) => ({ name, values: list }));
}

export function sturgesBinCount(n: number): number {
  if (n <= 1) return 1;
  return Math.max(3, Math.ceil(Math.log2(n) + 1));
}

export function extent(values: readonly number[]): [number, number] {
  // A loop, not Math.min(...values): a column holds up to a million values.
  let lo = Infinity;
  let hi = -Infinity;
  for (const v of values) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return [lo, hi];
}

/** Sturges bins from the smallest to the largest value; the largest falls into the last bin. */
export function histogramBins(values: readonly number[]): HistogramBins {
  const k = sturgesBinCount(values.length);
  const [lo, hi] = values.length ? extent(values) : [0, 0];
  const width = hi === lo ? 1 : (hi - lo) / k;
  const counts = new Array<number>(k).fill(0);
  for (const v of values) counts[Math.min(k - 1, Math.max(0, Math.floor((v - lo) / width)))] += 1;
  return { start: lo, width, counts };
}

/** Linear interpolation between order statistics at position (count − 1) · q. */
export function quantile(sorted: ArrayLike<number>, q: number): number {
  const position = (sorted.length - 1) * q;
  const lo = Math.floor(position);
  const hi = Math.ceil(position);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (position - lo);
}

export function fiveNumbers(values: readonly number[]): FiveNumbers {
  const sorted = Float64Array.from(values).sort();
  return [sorted[0], quantile(sorted, 0.25), quantile(sorted, 0.5), quantile(sorted, 0.75), sorted[sorted.length - 1]];
}

/** Mean, SD with divisor max(1, n − 1) and SE of raw values; null for no values. */
export function meanAndError(values: readonly number[]): { mean: number | null; error: number | null } {
  if (values.length === 0) return { mean: null, error: null };
  const mean = values.reduce((s, v) => s + v, 0) / values.length;
  const ss = values.reduce((s, v) => s + (v - mean) ** 2, 0);
  const sd = Math.sqrt(ss / Math.max(1, values.length - 1));
  return { mean, error: sd / Math.sqrt(values.length) };
}

/** The pairs where both cells are numbers, in row order. */
export function bothNumbers(xs: readonly unknown[], ys: readonly unknown[]): [number, number][] {
  const points: [number, number][] = [];
  const n = Math.min(xs.length, ys.length);
  for (let i = 0; i < n; i++) {
    const x = xs[i];
    const y = ys[i];
    if (isNum(x) && isNum(y)) points.push([x, y]);
  }
  return points;
}

/**
 * At most `limit` of the points: all of them when they fit, else an even spread in row order
 * that always holds the points of the smallest and largest x and y, so the axes and a line
 * drawn over the x range come out as with every point.
 */
export function spreadOf(points: readonly [number, number][], limit: number): [number, number][] {
  if (points.length <= limit) return [...points];
  const extremes = new Set<number>();
  for (const axis of [0, 1] as const) {
    let lo = 0;
    let hi = 0;
    points.forEach((p, i) => {
      if (p[axis] < points[lo][axis]) lo = i;
      if (p[axis] > points[hi][axis]) hi = i;
    });
    extremes.add(lo).add(hi);
  }
  const picked = new Set(extremes);
  const step = points.length / (limit - extremes.size);
  for (let k = 0; picked.size < limit && k * step < points.length; k++) picked.add(Math.floor(k * step));
  // An extreme the spread hit already leaves a place over: the next cases not yet taken fill it.
  for (let i = 0; picked.size < limit; i++) picked.add(i);
  return [...picked].sort((a, b) => a - b).map((i) => points[i]);
}

function scatterCases(points: [number, number][]): ScatterCases | null {
  if (points.length === 0) return null;
  let sumX = 0;
  let sumY = 0;
  for (const [x, y] of points) {
    sumX += x;
    sumY += y;
  }
  return {
    points: spreadOf(points, SCATTER_POINT_LIMIT),
    count: points.length,
    meanX: sumX / points.length,
    meanY: sumY / points.length,
  };
}

const boxesOf = (groups: readonly ValueGroup[]): NamedBox[] =>
  groups.filter((g) => g.values.length > 0).map((g) => ({ name: g.name, box: fiveNumbers(g.values) }));

const meansOf = (groups: readonly ValueGroup[]): NamedMean[] => groups.map((g) => ({ name: g.name, ...meanAndError(g.values) }));

// ---- per method -------------------------------------------------------------------------------

// Keyed by method with each method's summary type: a reader wired to another method's
// summary fails the type check.
const READERS: { [M in keyof ChartDataByMethod]: (s: SummaryOf<M>, rows: ChartRows) => ChartDataByMethod[M] } = {
  descriptives: (s, rows) => ({
    // Histograms of the first four variables, boxes of the first six.
    variables: listOf<SummaryOf<'descriptives'>['variables'][number]>(s.variables, 'variables')
      .slice(0, 6)
      .map((v, i) => {
        const values = numericColumn(rows, v.name);
        if (values.length === 0) return { name: v.name, bins: null, box: null };
        return { name: v.name, bins: i < 4 ? histogramBins(values) : null, box: fiveNumbers(values) };
      }),
  }),
  ttest_paired: (s, rows) => ({
    // Each column on its own, every finite value it has, not only the complete pairs.
    columns: listOf<string>(s.pair, 'pair')
      .slice(0, 2)
      .map((name) => ({ name, ...meanAndError(numericColumn(rows, name)) })),
  }),
  regression_linear: (s, rows) => {
    const predictors = listOf<string>(s.predictors, 'predictors');
    if (predictors.length !== 1) return { scatter: null };
    return { scatter: scatterCases(bothNumbers(rows.getColumn(predictors[0]), rows.getColumn(s.dependent))) };
  },
  npar_mannwhitney: (s, rows) => ({ boxes: boxesOf(groupValuesBy(rows, s.dependent, s.groupVariable)) }),
  npar_ks_two: (s, rows) => ({ boxes: boxesOf(groupValuesBy(rows, s.dependent, s.groupVariable)) }),
  npar_kruskal: (s, rows) => ({ boxes: boxesOf(groupValuesBy(rows, s.dependent, s.factor)) }),
  npar_friedman: (s, rows) => ({
    boxes: boxesOf(listOf<string>(s.variables, 'variables').map((name) => ({ name, values: numericColumn(rows, name) }))),
  }),
  anova_factorial: (s, rows) => {
    const factor = optionalList<string>(s.factors)[0];
    return { groups: factor === undefined ? [] : meansOf(groupValuesBy(rows, s.dependent, factor)) };
  },
};

function hasReader(method: SummaryMethod): method is keyof ChartDataByMethod {
  return Object.prototype.hasOwnProperty.call(READERS, method);
}

function readRows<M extends keyof ChartDataByMethod>(method: M, summary: SummaryOf<M>, rows: ChartRows): ChartDataByMethod[M] {
  return READERS[method](summary, rows);
}

/** Whether a result's charts read raw cells of its rows rather than its summary alone. */
export function chartReadsRows(method: string, summary: unknown): boolean {
  const typed = methodSummary({ method, summary });
  if (!typed || !hasReader(typed.method)) return false;
  // A regression plots its cases only with one predictor.
  if (typed.method === 'regression_linear') return optionalList(isRecord(summary) ? summary.predictors : null).length === 1;
  return true;
}

/**
 * What the charts of a result keep of `rows` (the rows its run used). No data set gives null,
 * and with it no charts; a method whose charts read the summary alone keeps an empty record.
 * Throws on a malformed summary.
 */
export function captureChartData(
  result: { method: string; summary: unknown },
  rows: ChartRows | null | undefined,
): ChartData | null {
  if (!rows) return null;
  const typed = methodSummary(result);
  if (!typed || !hasReader(typed.method)) return {};
  if (!isRecord(result.summary)) throw new Error('result has no summary');
  return readRows(typed.method, typed.summary as SummaryOf<typeof typed.method>, rows) as unknown as ChartData;
}

/** The rows of `dataset` at `indexes` (all rows without them), read in place; indexes outside it are skipped. */
export function rowsOf(dataset: Dataset, indexes?: readonly number[]): ChartRows {
  if (!indexes) return dataset;
  const kept = indexes.filter((i) => Number.isInteger(i) && i >= 0 && i < dataset.rows.length);
  return {
    getVariable: (name) => dataset.getVariable(name),
    getColumn: (name) => {
      const at = dataset.variableIndex(name);
      return at < 0 ? [] : kept.map((i) => dataset.rows[i][at] ?? null);
    },
  };
}

/** What a record's charts keep, reduced from its rows of `dataset` (with no data set, null). */
export function chartDataOfRun(record: ResultRecord, dataset: Dataset | null | undefined): ChartData | null {
  if (!dataset) return null;
  try {
    return captureChartData(record.result, rowsOf(dataset, record.rowsUsed));
  } catch {
    return null;
  }
}

// A record stored without its chart data (made before it was kept with the result) is read
// once, the first time it is shown, from the data set of that moment; held only as long as
// the record itself.
const readLate = new WeakMap<ResultRecord, ChartData | null>();

/** The chart data of a record: kept with it, or read once from `dataset`. */
export function chartDataFor(record: ResultRecord, dataset: Dataset | null | undefined): ChartData | null {
  if (record.chartData !== undefined) return record.chartData;
  if (!readLate.has(record)) readLate.set(record, chartDataOfRun(record, dataset));
  return readLate.get(record) ?? null;
}
