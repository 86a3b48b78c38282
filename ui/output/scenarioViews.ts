// What the results column shows of guided scenarios comes from the scenario subsystem, which
// installs it here when it loads; until then scenario groups show their raw id, and steps
// have no step view and no diagnostics.
import type { ComponentType } from 'react';
import type { AnalysisResult, Interpretation, ResultRecord } from '../workspace/types';

export interface ScenarioStepView {
  headingKey: string;
  visibleTableIds: string[];
  interpretation: Interpretation;
}

export interface ScenarioViews {
  /** The title key of a known scenario, or undefined for an unknown id. */
  scenarioTitleKey(scenarioId: string): string | undefined;
  buildScenarioStepView?(scenarioId: string, stepId: string, result: AnalysisResult): ScenarioStepView;
  DiagnosticsPanel?: ComponentType<{ record: ResultRecord }>;
}

let views: ScenarioViews = { scenarioTitleKey: () => undefined };

export function setScenarioViews(next: ScenarioViews): void {
  views = next;
}

export function scenarioViews(): ScenarioViews {
  return views;
}
