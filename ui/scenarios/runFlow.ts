// Runs a scenario's built steps one after another through the analysis runner. The loop
// reads the flow from the store at every check, so a closed wizard, another scenario, a
// changed value or a restart made while a step runs stops it at the next check.
import { getAnalysis } from '../analysis/catalogue';
import { runAnalysis } from '../analysis/runner';
import type { AnalysisDefinition, AnalysisParams } from '../analysis/types';
import { useAppStore } from '../workspace/appStore';
import { makeId } from '../workspace/model';
import type { ResultRecord, ScenarioFlow, ScenarioRunContext } from '../workspace/types';
import type { ScenarioStep } from './types';
import { messageOf } from '../workspace/errors';

export const MISSING_DEFINITION = 'Missing analysis definition: ';

/** The store's flow fields and actions a run reads and calls. */
export interface FlowStore {
  getState(): {
    scenarioFlow: ScenarioFlow | null;
    startScenarioRun(runId: string): void;
    completeScenarioStep(stepId: string): void;
    failScenarioStep(stepId: string): void;
    setScenarioStep(step: ScenarioFlow['step']): void;
  };
}

export interface FlowDeps {
  store: FlowStore;
  getAnalysis(id: string): AnalysisDefinition | undefined;
  runAnalysis(definition: AnalysisDefinition, params: AnalysisParams, context: ScenarioRunContext): Promise<ResultRecord[]>;
  makeId(prefix: string): string;
}

export function defaultFlowDeps(): FlowDeps {
  return { store: useAppStore, getAnalysis, runAnalysis: (d, p, c) => runAnalysis(d, p, c), makeId };
}

export type StepRunOutcome = { kind: 'completed' } | { kind: 'abandoned' } | { kind: 'failed'; stepId: string; message: string };

/**
 * Runs `steps` of `scenarioId` under the flow's run id (a retry) or a new one; steps
 * already completed in that run are skipped. The caller has checked the precheck and
 * that there is a step to run.
 */
export async function runScenarioSteps(scenarioId: string, steps: readonly ScenarioStep[], deps: FlowDeps = defaultFlowDeps()): Promise<StepRunOutcome> {
  const { store } = deps;
  const start = store.getState().scenarioFlow;
  if (!start || start.scenarioId !== scenarioId) return { kind: 'abandoned' };
  const runId = start.runId ?? deps.makeId('scenario');
  store.getState().startScenarioRun(runId);

  const current = () => {
    const flow = store.getState().scenarioFlow;
    return flow && flow.scenarioId === scenarioId && flow.runId === runId ? flow : null;
  };

  for (const step of steps) {
    const flow = current();
    if (!flow) return { kind: 'abandoned' };
    if (flow.completedStepIds.includes(step.stepId)) continue;
    try {
      const definition = deps.getAnalysis(step.analysisId);
      if (!definition) throw new Error(MISSING_DEFINITION + step.analysisId);
      const params = step.mapToAnalysisParams(flow.values);
      await deps.runAnalysis(definition, params, { scenarioRunId: runId, scenarioId, stepId: step.stepId, stepOrder: step.order });
    } catch (error) {
      if (!current()) return { kind: 'abandoned' };
      store.getState().failScenarioStep(step.stepId);
      return { kind: 'failed', stepId: step.stepId, message: messageOf(error) };
    }
    if (!current()) return { kind: 'abandoned' };
    store.getState().completeScenarioStep(step.stepId);
  }
  if (!current()) return { kind: 'abandoned' };
  store.getState().setScenarioStep('results');
  return { kind: 'completed' };
}
