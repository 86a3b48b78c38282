import { describe, expect, it } from 'vitest';
import './index';
import { getScenario, scenarioDefaults } from './registry';
import { precheckScenario } from './precheck';
import { scenarioDataset } from './fixtures';
import type { ScenarioValues } from './types';

const data = scenarioDataset();
const withValues = (id: string, values: ScenarioValues): ScenarioValues => ({ ...scenarioDefaults(getScenario(id)!), ...values });
const check = (id: string, values: ScenarioValues, dataset = data as typeof data | null, filter: string | null = null) =>
  precheckScenario(getScenario(id)!, withValues(id, values), dataset, filter);
const issuesOf = (r: ReturnType<typeof check>) => r.issues.map((i) => (i.fieldKey ? `${i.fieldKey}:${i.messageKey.slice(18)}` : i.messageKey.slice(18)));

const S2_OK = { testVariable: 'score', groupVariable: 'group', independent: true };

describe('precheckScenario', () => {
  it.each<[string, string, ScenarioValues, string | null, string[]]>([
    ['a ready S2', 'S2', S2_OK, null, []],
    ['the same variable in both roles', 'S2', { ...S2_OK, groupVariable: 'score' }, null, [
      'groupVariable:tooManyCategories', 'testVariable:sameVariable', 'groupVariable:sameVariable',
    ]],
    ['three groups', 'S2', { ...S2_OK, groupVariable: 'three' }, null, ['groupVariable:tooManyCategories']],
    // Only rows 1 and 2 of every three pass, so two groups remain.
    ['three groups narrowed to two by the filter', 'S2', { ...S2_OK, groupVariable: 'three' }, 'three <= 2', []],
    ['an unconfirmed design and a text outcome', 'S2', { ...S2_OK, testVariable: 'city', independent: false }, null, [
      'testVariable:variableType', 'independent:confirmDesign',
    ]],
    ['a name the data set lacks', 'S2', { ...S2_OK, testVariable: 'gone' }, null, ['testVariable:variableType']],
    ['a date variable where numbers and texts are accepted', 'S6', { row: 'when', col: 'group' }, null, ['row:variableType']],
    ['a column with no values as a group', 'S3', { dependent: 'score', factor: 'blank' }, null, [
      'factor:noValidValues', 'factor:tooFewCategories',
    ]],
    ['an outcome coded 1/2', 'S8', { dependent: 'sick', predictors: ['x1'], eventIsOne: true }, null, ['dependent:binaryMustBe01']],
    ['an outcome coded 0/1', 'S8', { dependent: 'bought', predictors: ['x1'], eventIsOne: true }, null, []],
    ['paired mode with the hidden list empty', 'S4', { sameSubjects: true, variable1: 'x1', variable2: 'x2' }, null, []],
    ['repeated mode with two time points', 'S4', { mode: 'repeated', sameSubjects: true, variables: ['x1', 'x2'] }, null, ['variables:minSelected']],
    ['S1 grouped table without its group and summary', 'S1', { variables: ['score'], includeGroupTable: true, groupStatistic: 'mean' }, null, [
      'needGroupForTable', 'needSummary',
    ]],
    ['S5 partial without controls', 'S5', { variables: ['x1', 'x2'], includePartial: true }, null, ['controls:required', 'required']],
    ['S9 with both analyses off', 'S9', { variables: ['x1', 'x2', 'score'], runReliability: false }, null, ['selectOneAnalysis']],
    ['a filter that cannot be evaluated', 'S2', S2_OK, 'score >', ['invalidFilter']],
    ['a filter that leaves no case', 'S2', { testVariable: 'city' }, 'score < 0', ['noEffectiveRows']],
  ])('%s', (_name, id, values, filter, expected) => {
    expect(issuesOf(check(id, values, data, filter))).toEqual(expected);
  });

  it('lists each blocker key once, in order of first appearance', () => {
    expect(check('S5', { variables: ['x1', 'x2'], includePartial: true }).blockers).toEqual(['scenario.precheck.required']);
    expect(check('S2', { ...S2_OK, groupVariable: 'score' }).blockers).toEqual([
      'scenario.precheck.tooManyCategories',
      'scenario.precheck.sameVariable',
    ]);
  });

  it('needs data first, whatever the inputs', () => {
    expect(issuesOf(check('S2', { testVariable: 'nothing' }, null))).toEqual(['needData']);
    expect(issuesOf(check('S2', S2_OK, scenarioDataset(0)))).toEqual(['needData']);
  });

  it('asks nothing of S10, with or without data and filter', () => {
    for (const [dataset, filter] of [[null, null], [data, 'score >'], [data, 'score < 0']] as const) {
      expect(check('S10', {}, dataset, filter)).toEqual({ issues: [], blockers: [], warnings: [] });
    }
  });

  it('checks only required fields and the scenario rule without a data set where no data is needed', () => {
    const s10 = getScenario('S10')!;
    const optional = { ...s10, inputFields: s10.inputFields.map((f) => ({ ...f, required: true })), validate: () => ['x.rule'] };
    const result = precheckScenario(optional, { ...scenarioDefaults(s10), alpha: '' }, null, null);
    expect(result.issues).toEqual([{ messageKey: 'scenario.precheck.required', fieldKey: 'alpha' }, { messageKey: 'x.rule' }]);
  });

  it('warns below 30 cases and still allows the run', () => {
    // score = 1.5·i, so i < 29 leaves 29 cases.
    const small = check('S2', S2_OK, data, 'score < 43');
    expect(small).toEqual({ issues: [], blockers: [], warnings: ['scenario.precheck.smallSample'] });
    expect(check('S2', S2_OK, data, 'score < 44').warnings).toEqual([]);
  });
});
