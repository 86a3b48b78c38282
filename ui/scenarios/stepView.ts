// Headings of scenario steps in the results panel, and the view a result card takes of a
// scenario step.
import { buildInterpretation } from '../output/interpretation';
import type { ScenarioStepView } from '../output/scenarioViews';
import type { AnalysisResult } from '../workspace/types';

export const SCENARIO_STEP_HEADINGS: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  S1: { descriptives: 'scenario.s1.numericStep', frequencies: 'scenario.s1.categoricalStep', 'group-table': 'scenario.s1.groupStep' },
  S2: { 'independent-t': 'scenario.s2.methodT', 'mann-whitney': 'scenario.s2.methodMannWhitney' },
  S3: { 'one-way-anova': 'scenario.s3.anovaStep' },
  S4: {
    paired_t: 'scenario.s4.method.paired_t',
    wilcoxon: 'scenario.s4.method.wilcoxon',
    rm_anova: 'scenario.s4.method.rm_anova',
    friedman: 'scenario.s4.method.friedman',
  },
  S5: { correlation: 'scenario.s5.correlationStep', 'partial-correlation': 'scenario.s5.partialStep' },
  S6: { 'chi-square': 'scenario.s6.chiStep' },
  S7: { 'linear-regression': 'scenario.s7.regressionStep' },
  S8: { 'binary-logistic': 'scenario.s8.logisticStep' },
  S9: { reliability: 'scenario.s9.reliabilityStep', efa: 'scenario.s9.efaStep' },
  S10: { power: 'scenario.s10.powerStep' },
};

export const OTHER_STEP_HEADING = 'scenario.results.analysisStep';

export function stepHeadingKey(scenarioId: string, stepId: string): string {
  const byStep = Object.hasOwn(SCENARIO_STEP_HEADINGS, scenarioId) ? SCENARIO_STEP_HEADINGS[scenarioId] : undefined;
  return byStep && Object.hasOwn(byStep, stepId) ? byStep[stepId] : OTHER_STEP_HEADING;
}

export function buildScenarioStepView(scenarioId: string, stepId: string, result: AnalysisResult): ScenarioStepView {
  return {
    headingKey: stepHeadingKey(scenarioId, stepId),
    visibleTableIds: (result.tables ?? []).map((table) => table.id),
    interpretation: buildInterpretation(result),
  };
}
