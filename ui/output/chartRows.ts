// The rows a card's charts are drawn from. A card keeps, from the first time it is shown,
// the cells its charts need from the rows its run used, so a later sort, cell edit or newly
// opened data set does not redraw an old result with cases its tables never saw.

import { Dataset } from '../workspace/model';
import type { Cell, ResultRecord, Variable } from '../workspace/types';
import { isRecord } from './nullSafe';

const names = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const name = (v: unknown): string[] => (typeof v === 'string' ? [v] : []);

/** The variables whose raw cells a method's charts read; summary-only charts need none. */
export function chartColumns(method: string, summary: unknown): string[] {
  if (!isRecord(summary)) return [];
  const s = summary;
  switch (method) {
    case 'descriptives':
      return (Array.isArray(s.variables) ? s.variables : [])
        .slice(0, 6)
        .flatMap((v) => (isRecord(v) ? name(v.name) : []));
    case 'ttest_paired':
      return names(s.pair);
    case 'regression_linear': {
      const predictors = names(s.predictors);
      return predictors.length === 1 ? [...name(s.dependent), predictors[0]] : [];
    }
    case 'npar_mannwhitney':
    case 'npar_ks_two':
      return [...name(s.dependent), ...name(s.groupVariable)];
    case 'npar_kruskal':
      return [...name(s.dependent), ...name(s.factor)];
    case 'npar_friedman':
      return names(s.variables);
    case 'anova_factorial':
      return [...name(s.dependent), ...names(s.factors).slice(0, 1)];
    default:
      return [];
  }
}

/**
 * A copy of the needed columns of the record's rows (all rows when it lists none); indexes
 * outside the data set are skipped. No data set gives null, and with it no charts.
 */
export function captureChartRows(record: ResultRecord, dataset: Dataset | null | undefined): Dataset | null {
  if (!dataset) return null;
  const wanted = [...new Set(chartColumns(record.result.method, record.result.summary))];
  const columns: { variable: Variable; index: number }[] = [];
  for (const n of wanted) {
    const index = dataset.variableIndex(n);
    if (index >= 0) columns.push({ variable: dataset.variables[index], index });
  }
  // A chart drawn from the summary alone keeps no rows at all.
  if (columns.length === 0) return new Dataset([], []);
  const pick = (row: readonly Cell[]) => columns.map((c) => row[c.index] ?? null);
  const rows = record.rowsUsed
    ? record.rowsUsed.filter((i) => Number.isInteger(i) && i >= 0 && i < dataset.rows.length).map((i) => pick(dataset.rows[i]))
    : dataset.rows.map(pick);
  return new Dataset(
    columns.map((c) => c.variable),
    rows,
  );
}

const kept = new Map<string, Dataset | null>();

/** The rows kept for a record, captured from `dataset` the first time the record is seen. */
export function chartRowsFor(record: ResultRecord, dataset: Dataset | null | undefined): Dataset | null {
  if (!kept.has(record.id)) kept.set(record.id, captureChartRows(record, dataset));
  return kept.get(record.id) ?? null;
}

/** Captures at once; for callers that hold the run's own data set when storing the record. */
export function rememberChartRows(record: ResultRecord, dataset: Dataset | null | undefined): void {
  kept.set(record.id, captureChartRows(record, dataset));
}

/** Drops what was kept for records no longer in the results list. */
export function forgetChartRows(liveIds: Iterable<string>): void {
  const live = new Set(liveIds);
  for (const id of [...kept.keys()]) if (!live.has(id)) kept.delete(id);
}
