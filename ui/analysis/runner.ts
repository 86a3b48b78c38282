// The one path from an analysis definition and its parameters to stored results: case
// filter, split groups, weighted expansion, the engine call per group, result records,
// script commands and the write-back of new variables.
import { filterRowIndices, subsetDataset } from '../data/expression';
import { appendExportColumns, Dataset, makeId } from '../workspace/model';
import type { Cell, ExportColumn, ResultRecord, ScenarioRunContext } from '../workspace/types';
import type { RunnerDeps } from './deps';
import { defaultRunnerDeps } from './engineBridge';
import type { AnalysisDefinition, AnalysisParams, TranslateFn } from './types';
import { chartDataOfRun, chartReadsRows } from '../output/chartRows';

export interface SplitGroup {
  value: Cell;
  label: string;
  rows: number[];
}

/** Display text of a cell: its value label for a labelled number, else its text; empty for null. */
export function valueLabelFor(dataset: Dataset, name: string, value: Cell): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') {
    const label = dataset.getVariable(name)?.valueLabels[String(value)];
    if (label) return label;
  }
  return String(value);
}

const collator = new Intl.Collator();

/** Total order of group values: numbers (ascending) before texts (collated), null last. */
function compareGroupValues(a: Cell, b: Cell): number {
  if (a === null || b === null) return a === b ? 0 : a === null ? 1 : -1;
  if (typeof a === 'number' && typeof b === 'number') {
    if (Number.isNaN(a) || Number.isNaN(b)) return Number(Number.isNaN(a)) - Number(Number.isNaN(b));
    return a - b;
  }
  if (typeof a === 'number') return -1;
  if (typeof b === 'number') return 1;
  // Collation can call distinct texts equal; code units break the tie so the order is total.
  return collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

/** The groups of a split variable, in display order; none for an unknown name. */
export function splitGroups(dataset: Dataset, name: string): SplitGroup[] {
  const index = dataset.variableIndex(name);
  if (index < 0) return [];
  const byKey = new Map<string, SplitGroup>();
  dataset.rows.forEach((row, rowIndex) => {
    const cell = row[index] ?? null;
    // Type and text together, so the number 1 and the text "1" stay apart.
    const key = cell === null ? 'null' : `${typeof cell}:${String(cell)}`;
    let group = byKey.get(key);
    if (!group) {
      group = { value: cell, label: valueLabelFor(dataset, name, cell), rows: [] };
      byKey.set(key, group);
    }
    group.rows.push(rowIndex);
  });
  const groups = [...byKey.values()].sort((a, b) => compareGroupValues(a.value, b.value));
  // A text group whose label another group also shows (the text "1" beside the number 1,
  // an empty text beside the missing group) is shown quoted so the titles can be told apart.
  const counts = new Map<string, number>();
  for (const g of groups) counts.set(g.label, (counts.get(g.label) ?? 0) + 1);
  for (const g of groups) {
    if (typeof g.value === 'string' && (counts.get(g.label) ?? 0) > 1) g.label = `"${g.value}"`;
  }
  return groups;
}

/** A full-length column: the k-th value at the k-th listed row, null elsewhere. */
export function scatterToRows(values: readonly (number | null)[], rows: readonly number[], total: number): (number | null)[] {
  const out: (number | null)[] = new Array(total).fill(null);
  rows.forEach((row, k) => {
    if (row >= 0 && row < total) out[row] = k < values.length ? (values[k] ?? null) : null;
  });
  return out;
}

/** A deep copy of a parameter object's lists and records. */
export function cloneParams<T>(value: T): T {
  if (Array.isArray(value)) return value.map(cloneParams) as T;
  if (value !== null && typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = cloneParams(v);
    return out as T;
  }
  return value;
}

interface RunGroup {
  /** Row indexes of the group in the current data set; null means every row. */
  rows: number[] | null;
  /** Split label; undefined outside a split run. */
  splitLabel?: string;
}

function planGroups(
  dataset: Dataset | null,
  needsData: boolean,
  filterExpression: string | null,
  splitVariable: string | null,
  translate: TranslateFn,
): RunGroup[] {
  if (!needsData || !dataset) return [{ rows: null }];
  let filtered: number[] | null = null;
  if (filterExpression) {
    filtered = filterRowIndices(dataset, filterExpression);
    if (filtered.length === 0) throw new Error(translate('dialog.filterEmpty'));
  }
  if (!splitVariable) return [{ rows: filtered }];
  const passing = filtered ? new Set(filtered) : null;
  const groups = splitGroups(dataset, splitVariable)
    .map((g) => ({ rows: passing ? g.rows.filter((r) => passing.has(r)) : g.rows, splitLabel: g.label }))
    .filter((g) => g.rows.length > 0);
  if (groups.length === 0) throw new Error(translate('dialog.filterEmpty'));
  return groups;
}

/** Merges one group's export into the run's table (first group wins, later ones fill nulls). */
function mergeExport(table: Map<string, ExportColumn>, column: ExportColumn, values: (number | null)[]): void {
  const stored = table.get(column.name);
  if (!stored) {
    table.set(column.name, { name: column.name, label: column.label, values: values.slice() });
    return;
  }
  values.forEach((value, i) => {
    if (stored.values[i] === null && value !== null && value !== undefined) stored.values[i] = value;
  });
}

function withScenario(record: ResultRecord, params: AnalysisParams, context?: ScenarioRunContext): ResultRecord {
  if (!context) return record;
  if (context.scenarioRunId) record.scenarioRunId = context.scenarioRunId;
  if (context.scenarioId) record.scenarioId = context.scenarioId;
  if (context.stepId) record.scenarioStepId = context.stepId;
  if (typeof context.stepOrder === 'number') record.scenarioStepOrder = context.stepOrder;
  if (context.scenarioId) record.scenarioParams = cloneParams(params);
  return record;
}

/**
 * Runs an analysis over the current data set with the store's filter, split and weight,
 * stores one result and one script command per group, and writes exports back. Fails with
 * an error whose message the caller shows unchanged.
 */
export async function runAnalysis(
  definition: AnalysisDefinition,
  params: AnalysisParams,
  context?: ScenarioRunContext,
  deps: RunnerDeps = defaultRunnerDeps(),
): Promise<ResultRecord[]> {
  const { engine, store, translate } = deps;
  const { dataset, filterExpression, splitVariable, weightVariable, dataRevision } = store.getState();
  const needsData = definition.requiresData !== false;
  if (needsData && (!dataset || dataset.rowCount === 0)) throw new Error(translate('dialog.needData'));

  const groups = planGroups(dataset, needsData, filterExpression, splitVariable, translate);
  const exportTable = new Map<string, ExportColumn>();
  const records: ResultRecord[] = [];

  for (const group of groups) {
    let data: Dataset | null = null;
    if (needsData && dataset) data = group.rows ? subsetDataset(dataset, group.rows) : dataset;
    const weighted = Boolean(weightVariable && data);
    if (weightVariable && data) data = data.expandWeighted(weightVariable).dataset;

    let result = await engine.runOn(data, dataRevision, definition.method, { ...cloneParams(params), _locale: deps.getLocale() }, deps.signal);
    const baseTitle = result.title || translate(definition.titleKey);

    if (weighted && result.exports && result.exports.length > 0) {
      const { exports: _dropped, ...rest } = result;
      result = { ...rest, notes: [...(rest.notes ?? []), translate('dialog.exportsSkippedWeighted')] };
    }

    if (dataset) {
      for (const column of result.exports ?? []) {
        const scatter = group.rows !== null && group.rows.length !== dataset.rowCount;
        const values = scatter ? scatterToRows(column.values, group.rows as number[], dataset.rowCount) : column.values;
        mergeExport(exportTable, column, values);
      }
    }

    const split = group.splitLabel !== undefined;
    const shown = split ? group.splitLabel || translate('split.missingLabel') : '';
    const record: ResultRecord = {
      id: makeId('res'),
      analysisId: definition.id,
      title: split ? `${baseTitle} — ${splitVariable} = ${shown}` : baseTitle,
      timestamp: deps.now(),
      result,
    };
    // Only charts that draw raw cells need the run's row indexes; no list of a million
    // cases is kept for a card whose charts read the summary alone.
    const readsRows = chartReadsRows(result.method || definition.method, result.summary);
    if (dataset && group.rows && group.rows.length !== dataset.rowCount && readsRows) record.rowsUsed = group.rows;
    if (split) record.splitGroup = group.splitLabel;
    withScenario(record, params, context);
    // The card's charts must show the cases of this run, whatever happens to the data later;
    // what they draw is reduced from those rows now and kept with the record.
    record.chartData = chartDataOfRun(record, dataset);

    const state = store.getState();
    state.addResult(record);
    state.recordAnalysis({ method: definition.method, params: cloneParams(params), title: baseTitle });
    records.push(record);
  }

  if (exportTable.size > 0 && dataset) {
    const names = appendExportColumns(dataset, [...exportTable.values()]);
    engine.invalidate();
    store.getState().bumpRevision(translate('op.exports', { time: deps.timeOfDay(), names: names.join(', ') }));
  }
  return records;
}
