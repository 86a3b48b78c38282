// The check of a scenario's inputs against its definition and the data as the analyses
// will see it (after the select-cases filter). It counts rows, names and distinct values;
// it computes nothing statistical and never throws.
import { numberProblem } from '../widgets/numberBox';
import { filterRowIndices } from '../data/expression';
import type { Dataset } from '../workspace/model';
import { isFieldShown } from './registry';
import type { PrecheckIssue, PrecheckResult, ScenarioDefinition, ScenarioInputField, ScenarioValues, ScenarioVariableField } from './types';

export const SMALL_SAMPLE_ROWS = 30;

/** The names a variable field holds: a list's texts for a multi field, a non-empty single name. */
export function selectedNames(field: ScenarioVariableField, values: ScenarioValues): string[] {
  const value = values[field.key];
  if (field.multi) return Array.isArray(value) ? value.map((v) => String(v)) : [];
  return typeof value === 'string' && value !== '' ? [value] : [];
}

function isEmptyValue(field: ScenarioInputField, values: ScenarioValues): boolean {
  if (field.kind === 'variable') return selectedNames(field, values).length === 0;
  if (field.kind === 'confirm') return values[field.key] !== true;
  const value = values[field.key];
  return value === undefined || value === null || value === '';
}

/** A shown number box that holds no number, or one outside its bounds, blocks the run. */
function numberIssues(shown: readonly ScenarioInputField[], values: ScenarioValues): PrecheckIssue[] {
  const issues: PrecheckIssue[] = [];
  for (const field of shown) {
    // An empty value is the required check's to report.
    if (field.kind !== 'number' || isEmptyValue(field, values)) continue;
    const value = values[field.key];
    if (numberProblem(field, value, (key) => key) === '') continue;
    const messageKey = typeof value === 'number' && Number.isFinite(value) ? 'scenario.precheck.numberRange' : 'scenario.precheck.notNumber';
    issues.push({ messageKey, fieldKey: field.key });
  }
  return issues;
}

function finish(issues: PrecheckIssue[], warnings: string[] = []): PrecheckResult {
  return { issues, blockers: [...new Set(issues.map((i) => i.messageKey))], warnings: [...new Set(warnings)] };
}

function validateKeys(definition: ScenarioDefinition, values: ScenarioValues, dataset: Dataset | null): PrecheckIssue[] {
  try {
    return (definition.validate?.(values, dataset) ?? []).map((messageKey) => ({ messageKey }));
  } catch {
    return [];
  }
}

/** Issues of one variable field over the rows to check; its selected names go to `remembered`. */
function checkVariableField(field: ScenarioVariableField, values: ScenarioValues, dataset: Dataset, rows: readonly number[]): PrecheckIssue[] {
  const issues: PrecheckIssue[] = [];
  const add = (messageKey: string) => issues.push({ messageKey, fieldKey: field.key });
  const names = selectedNames(field, values);
  if (field.required && names.length === 0) {
    add('scenario.precheck.required');
    return issues;
  }
  if (field.minSelected !== undefined && names.length < field.minSelected) add('scenario.precheck.minSelected');
  // Counting stops once every check below has its answer, so a scale column of a million
  // cases is not turned into a million texts.
  const enough = Math.max(1, field.minCategories ?? 0, field.maxCategories !== undefined ? field.maxCategories + 1 : 0, field.binary01 ? 3 : 0);
  for (const name of names) {
    const variable = dataset.getVariable(name);
    if (!variable || (field.accept && !(field.accept as string[]).includes(variable.type))) {
      add('scenario.precheck.variableType');
      continue;
    }
    const column = dataset.variableIndex(name);
    const distinct = new Set<string>();
    for (const r of rows) {
      const cell = dataset.rows[r]?.[column] ?? null;
      if (cell !== null) distinct.add(String(cell));
      if (distinct.size >= enough) break;
    }
    if (distinct.size === 0) add('scenario.precheck.noValidValues');
    if (field.minCategories !== undefined && distinct.size < field.minCategories) add('scenario.precheck.tooFewCategories');
    if (field.maxCategories !== undefined && distinct.size > field.maxCategories) add('scenario.precheck.tooManyCategories');
    if (field.binary01 && !(distinct.size === 2 && distinct.has('0') && distinct.has('1'))) add('scenario.precheck.binaryMustBe01');
  }
  return issues;
}

export function precheckScenario(
  definition: ScenarioDefinition,
  values: ScenarioValues,
  dataset: Dataset | null | undefined,
  filterExpression?: string | null,
): PrecheckResult {
  const data = dataset ?? null;
  if (definition.dataRequirement === 'required' && (!data || data.rowCount === 0)) {
    return finish([{ messageKey: 'scenario.precheck.needData' }]);
  }
  const shown = definition.inputFields.filter((field) => isFieldShown(field, values));

  if (!data || definition.dataRequirement === 'none') {
    const issues: PrecheckIssue[] = shown
      .filter((field) => field.required && isEmptyValue(field, values))
      .map((field) => ({ messageKey: 'scenario.precheck.required', fieldKey: field.key }));
    return finish([...issues, ...numberIssues(shown, values), ...validateKeys(definition, values, data)]);
  }

  let rows: number[];
  if (filterExpression) {
    try {
      rows = filterRowIndices(data, filterExpression);
    } catch {
      return finish([{ messageKey: 'scenario.precheck.invalidFilter' }]);
    }
    if (rows.length === 0) return finish([{ messageKey: 'scenario.precheck.noEffectiveRows' }]);
  } else {
    rows = data.rows.map((_, i) => i);
  }

  const issues: PrecheckIssue[] = [];
  const remembered = new Map<string, string[]>();
  for (const field of shown) {
    if (field.kind !== 'variable') {
      if (field.required && isEmptyValue(field, values)) {
        const messageKey = field.kind === 'confirm' ? 'scenario.precheck.confirmDesign' : 'scenario.precheck.required';
        issues.push({ messageKey, fieldKey: field.key });
      }
      continue;
    }
    remembered.set(field.key, selectedNames(field, values));
    issues.push(...checkVariableField(field, values, data, rows));
  }

  for (const field of shown) {
    if (field.kind !== 'variable' || !field.mustDifferFrom) continue;
    const own = remembered.get(field.key) ?? [];
    const clash = field.mustDifferFrom.some((other) => (remembered.get(other) ?? []).some((name) => own.includes(name)));
    if (clash) issues.push({ messageKey: 'scenario.precheck.sameVariable', fieldKey: field.key });
  }

  const warnings = rows.length < SMALL_SAMPLE_ROWS ? ['scenario.precheck.smallSample'] : [];
  return finish([...issues, ...numberIssues(shown, values), ...validateKeys(definition, values, data)], warnings);
}
