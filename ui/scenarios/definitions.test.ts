import { describe, expect, it } from 'vitest';
import './index';
import { getScenario, scenarioDefaults } from './registry';
import { scenarioDataset } from './fixtures';
import { createVariable, Dataset } from '../workspace/model';
import type { ScenarioValues } from './types';

const data = scenarioDataset();

/** Each built step as [stepId, analysisId, titleKey, order, params]. */
function built(id: string, values: ScenarioValues, dataset: Dataset | null = data) {
  const definition = getScenario(id)!;
  const all = { ...scenarioDefaults(definition), ...values };
  return definition.buildSteps(all, dataset).map((s) => [s.stepId, s.analysisId, s.titleKey, s.order, s.mapToAnalysisParams(all)]);
}

describe('scenario steps', () => {
  it('S1 splits the chosen variables by measure, in selection order, and adds the grouped table', () => {
    const mixed = new Dataset([
      createVariable({ name: 'age', measure: 'scale' }),
      createVariable({ name: 'sex', measure: 'nominal' }),
      createVariable({ name: 'town', type: 'string', measure: 'scale' }),
    ]);
    expect(built('S1', { variables: ['town', 'age', 'sex', 'gone'] }, mixed)).toEqual([
      ['descriptives', 'descriptives', 'scenario.s1.numericStep', 0, { variables: ['age'] }],
      ['frequencies', 'frequencies', 'scenario.s1.categoricalStep', 1, { variables: ['town', 'sex', 'gone'], showValueLabels: true }],
    ]);
    expect(built('S1', { variables: ['age'], includeGroupTable: true, groupVariable: 'sex', summaryVariable: 'age', groupStatistic: 'mean' }, mixed)).toEqual([
      ['descriptives', 'descriptives', 'scenario.s1.numericStep', 0, { variables: ['age'] }],
      ['group-table', 'custom_table', 'scenario.s1.groupStep', 1, { row: 'sex', col: '', summary: 'age', statistic: 'mean' }],
    ]);
  });

  it.each<[string, string, ScenarioValues, unknown[][]]>([
    ['S1 with nothing chosen', 'S1', {}, []],
    ['S1 with a value that is not a list', 'S1', { variables: 'score' }, []],
    ['S1 grouped table ticked without a group', 'S1', { includeGroupTable: true }, []],
    ['S2 t test', 'S2', { testVariable: 'score', groupVariable: 'group' }, [
      ['independent-t', 'ttest_ind', 'scenario.s2.methodT', 0, { testVariable: 'score', groupVariable: 'group' }],
    ]],
    ['S2 Mann-Whitney', 'S2', { testVariable: 'score', groupVariable: 'group', testMethod: 'mann_whitney' }, [
      ['mann-whitney', 'npar_mannwhitney', 'scenario.s2.methodMannWhitney', 0, { dependent: 'score', group: 'group' }],
    ]],
    ['S3 LSD', 'S3', { dependent: 'score', factor: 'three', postHoc: 'lsd', welch: true }, [
      ['one-way-anova', 'anova_one', 'scenario.s3.anovaStep', 0, { dependent: 'score', factor: 'three', lsd: true, tukey: false, welch: true }],
    ]],
    ['S3 defaults', 'S3', { dependent: 'score', factor: 'three' }, [
      ['one-way-anova', 'anova_one', 'scenario.s3.anovaStep', 0, { dependent: 'score', factor: 'three', lsd: false, tukey: true, welch: false }],
    ]],
    ['S4 paired Wilcoxon', 'S4', { variable1: 'x1', variable2: 'x2', pairedMethod: 'wilcoxon', variables: ['a', 'b', 'c'] }, [
      ['wilcoxon', 'npar_wilcoxon', 'scenario.s4.method.wilcoxon', 0, { variable1: 'x1', variable2: 'x2' }],
    ]],
    // Switched to repeated, the paired values stay but are not used.
    ['S4 repeated keeps time order', 'S4', { mode: 'repeated', variable1: 'x1', variables: ['x2', 'x1', 'score'] }, [
      ['rm_anova', 'anova_rm', 'scenario.s4.method.rm_anova', 0, { variables: ['x2', 'x1', 'score'] }],
    ]],
    ['S4 Friedman', 'S4', { mode: 'repeated', repeatedMethod: 'friedman', variables: ['x1', 'x2', 'score'] }, [
      ['friedman', 'npar_friedman', 'scenario.s4.method.friedman', 0, { variables: ['x1', 'x2', 'score'] }],
    ]],
    ['S4 with the method unset', 'S4', { pairedMethod: '', variable1: 'x1', variable2: 'x2' }, [
      ['paired_t', 'ttest_paired', 'scenario.s4.method.paired_t', 0, { variable1: 'x1', variable2: 'x2' }],
    ]],
    ['S5 with partial correlations', 'S5', { variables: ['x1', 'x2'], method: 'kendall', includePartial: true, controls: ['score'] }, [
      ['correlation', 'correlation', 'scenario.s5.correlationStep', 0, { variables: ['x1', 'x2'], method: 'kendall' }],
      ['partial-correlation', 'partial_corr', 'scenario.s5.partialStep', 1, { variables: ['x1', 'x2'], controls: ['score'] }],
    ]],
    ['S6', 'S6', { row: 'group', col: 'city', fisher: true, continuity: 'yes' }, [
      ['chi-square', 'chi_independence', 'scenario.s6.chiStep', 0, { row: 'group', col: 'city', showExpected: true, showResiduals: true, fisher: true, continuity: false }],
    ]],
    ['S7 with selection unset', 'S7', { dependent: 'score', predictors: ['x1'], selection: undefined }, [
      ['linear-regression', 'regression_linear', 'scenario.s7.regressionStep', 0, { dependent: 'score', predictors: ['x1'], selection: 'enter', savePred: false, saveResid: false }],
    ]],
    ['S8', 'S8', { dependent: 'bought', predictors: ['x1', 'x2'] }, [
      ['binary-logistic', 'logistic_regression', 'scenario.s8.logisticStep', 0, { dependent: 'bought', predictors: ['x1', 'x2'], type: 'binary' }],
    ]],
    ['S9 factor analysis only', 'S9', { variables: ['x1', 'x2', 'score'], runReliability: false, runEfa: true, rotation: 'promax' }, [
      ['efa', 'factor_efa', 'scenario.s9.efaStep', 0, { variables: ['x1', 'x2', 'score'], extraction: 'pca', rotation: 'promax', nFactors: 0, saveScores: false }],
    ]],
    ['S9 both', 'S9', { variables: ['x1', 'x2', 'score'], runEfa: true }, [
      ['reliability', 'reliability', 'scenario.s9.reliabilityStep', 0, { variables: ['x1', 'x2', 'score'], splitHalf: true }],
      ['efa', 'factor_efa', 'scenario.s9.efaStep', 1, { variables: ['x1', 'x2', 'score'], extraction: 'pca', rotation: 'varimax', nFactors: 0, saveScores: false }],
    ]],
    ['S9 neither', 'S9', { runReliability: false }, []],
    // All eight, as numbers, whatever the test; unusable entries fall back to the defaults.
    ['S10', 'S10', { test: 'corr', alpha: '0.01', n: Number.NaN, groups: undefined }, [
      ['power', 'power', 'scenario.s10.powerStep', 0, { test: 'corr', solveFor: 'n', alpha: 0.01, power: 0.8, effectSize: 0.5, n: 100, groups: 3, bins: 4 }],
    ]],
  ])('%s', (_name, id, values, expected) => {
    expect(built(id, values)).toEqual(expected);
  });

  it('builds S10 without a data set', () => {
    expect(built('S10', {}, null)).toHaveLength(1);
  });
});
