import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import type { AnalysisDefinition } from '../analysis/types';
import type { ScenarioRunContext } from '../workspace/types';
import './index';
import { getScenario } from './registry';
import { runScenarioSteps, type FlowDeps } from './runFlow';

const S9 = getScenario('S9')!;
const values = { variables: ['a', 'b', 'c'], runReliability: true, runEfa: true, extraction: 'pca', rotation: 'varimax' };
const steps = () => S9.buildSteps(useAppStore.getState().scenarioFlow!.values, null);
const flow = () => useAppStore.getState().scenarioFlow!;

function deps(run: (d: AnalysisDefinition, c: ScenarioRunContext) => Promise<unknown>, known = (id: string) => id !== 'nothing'): FlowDeps & { calls: ScenarioRunContext[] } {
  const calls: ScenarioRunContext[] = [];
  let counter = 0;
  return {
    calls,
    store: useAppStore,
    getAnalysis: (id) => (known(id) ? ({ id, method: id } as AnalysisDefinition) : undefined),
    runAnalysis: async (d, _p, c) => {
      calls.push(c);
      await run(d, c);
      return [];
    },
    makeId: (prefix) => `${prefix}_${++counter}`,
  };
}

beforeEach(() => {
  useAppStore.setState({ ...createInitialAppFields(), scenarioFlow: { scenarioId: 'S9', step: 'precheck', values, completedStepIds: [], failedStepId: null, runId: null } });
});

describe('runScenarioSteps', () => {
  it('runs every step under one new run id and ends at results', async () => {
    const d = deps(async () => undefined);
    expect(await runScenarioSteps('S9', steps(), d)).toEqual({ kind: 'completed' });
    expect(d.calls).toEqual([
      { scenarioRunId: 'scenario_1', scenarioId: 'S9', stepId: 'reliability', stepOrder: 0 },
      { scenarioRunId: 'scenario_1', scenarioId: 'S9', stepId: 'efa', stepOrder: 1 },
    ]);
    expect(flow()).toMatchObject({ step: 'results', runId: 'scenario_1', completedStepIds: ['reliability', 'efa'], failedStepId: null });
  });

  it('stops at a failed step, and a retry runs only it and those after, in the same run', async () => {
    const failing = deps(async (def) => {
      if (def.id === 'factor_efa') throw new Error('引擎：矩阵奇异');
    });
    expect(await runScenarioSteps('S9', steps(), failing)).toEqual({ kind: 'failed', stepId: 'efa', message: '引擎：矩阵奇异' });
    expect(flow()).toMatchObject({ step: 'precheck', failedStepId: 'efa', completedStepIds: ['reliability'], runId: 'scenario_1' });

    const retry = deps(async () => undefined);
    expect(await runScenarioSteps('S9', steps(), retry)).toEqual({ kind: 'completed' });
    expect(retry.calls).toEqual([{ scenarioRunId: 'scenario_1', scenarioId: 'S9', stepId: 'efa', stepOrder: 1 }]);
  });

  it('fails a step whose analysis is not in the catalogue with the fixed English text', async () => {
    const d = deps(async () => undefined, (id) => id !== 'factor_efa');
    expect(await runScenarioSteps('S9', steps(), d)).toMatchObject({ kind: 'failed', message: 'Missing analysis definition: factor_efa' });
  });

  it.each([
    ['the wizard closed', () => useAppStore.getState().closeScenarioFlow()],
    ['a value changed', () => useAppStore.getState().updateScenarioValues({ runEfa: false })],
    ['another scenario opened', () => useAppStore.getState().openScenario('S2')],
  ])('abandons the run silently when %s while a step runs', async (_name, interfere) => {
    const run = vi.fn(async () => {
      interfere();
      throw new Error('late failure');
    });
    const d = deps(run);
    expect(await runScenarioSteps('S9', steps(), d)).toEqual({ kind: 'abandoned' });
    expect(run).toHaveBeenCalledTimes(1);
    const after = useAppStore.getState().scenarioFlow;
    expect(after?.failedStepId ?? null).toBeNull();
    expect(after?.step === 'results').toBe(false);
  });
});
