import { beforeEach, describe, expect, it } from 'vitest';
import { createInitialAppFields, setScenarioLookup, useAppStore } from './appStore';
import { createVariable, Dataset } from './model';
import type { ResultRecord, ScenarioFlow } from './types';

const store = () => useAppStore.getState();

const record = (id: string): ResultRecord => ({
  id,
  analysisId: 'descriptives',
  title: id,
  timestamp: 0,
  result: { method: 'descriptives', title: id, tables: [], summary: {}, n: 1, warnings: [], notes: [] },
});

const DEFAULTS: Record<string, Record<string, unknown>> = {
  S1: { variables: [], includeGroupTable: false },
  S2: { testVariable: '', independent: false },
};

beforeEach(() => {
  useAppStore.setState(createInitialAppFields());
  setScenarioLookup((id) => DEFAULTS[id]);
});

describe('data set, filter, split, weight and revisions', () => {
  it.each(['setFilter', 'setSplit', 'setWeight'] as const)('%s trims, blanks to none, always bumps', (action) => {
    const field = { setFilter: 'filterExpression', setSplit: 'splitVariable', setWeight: 'weightVariable' }[action];
    store()[action]('  score > 1 ');
    expect(store()[field as 'filterExpression']).toBe('score > 1');
    store()[action]('score > 1');
    store()[action]('   ');
    expect(store()[field as 'filterExpression']).toBeNull();
    store()[action](null);
    expect(store().dataRevision).toBe(4);
    expect(store().opLogs).toEqual([]);
  });

  it('bumpRevision appends only a non-empty line', () => {
    store().bumpRevision('09:00 sorted');
    store().bumpRevision();
    store().bumpRevision('');
    expect(store().dataRevision).toBe(3);
    expect(store().opLogs).toEqual(['09:00 sorted']);
  });

  it('setDataset replaces only the data set and its name', () => {
    const first = new Dataset([createVariable({ name: 'x' })], [[1]]);
    store().setDataset(first, 'first.csv');
    store().addResult(record('r1'));
    store().recordAnalysis({ method: 'descriptives', params: {}, title: 't' });
    store().setFilter('x > 0');
    store().setSplit('x');
    store().setWeight('x');
    store().bumpRevision('line');
    const before = store();

    const second = new Dataset([createVariable({ name: 'y' })], [[2]]);
    store().setDataset(second, 'second.csv');
    const after = store();
    expect([after.dataset, after.datasetName]).toEqual([second, 'second.csv']);
    for (const key of ['results', 'opLogs', 'analysisScript', 'filterExpression', 'splitVariable', 'weightVariable', 'dataRevision'] as const) {
      expect(after[key]).toEqual(before[key]);
    }

    store().setDataset(second);
    expect(store().datasetName).toBe('');
    store().setDataset(null, 'orphan');
    expect([store().dataset, store().datasetName]).toEqual([null, '']);
  });

  it('setEngineStatus clears the error text unless one is given', () => {
    store().setEngineStatus('error', 'boot failed');
    expect([store().engineStatus, store().engineError]).toEqual(['error', 'boot failed']);
    store().setEngineStatus('ready');
    expect([store().engineStatus, store().engineError]).toEqual(['ready', '']);
  });
});

describe('results, script and dialogs', () => {
  it('appends results in order and removes every record of an id', () => {
    ['a', 'b', 'a', 'c'].forEach((id) => store().addResult(record(id)));
    store().removeResult('a');
    expect(store().results.map((r) => r.id)).toEqual(['b', 'c']);
    store().clearResults();
    expect(store().results).toEqual([]);
  });

  it('opens and closes each dialog independently', () => {
    store().openAnalysis('ttest_ind');
    store().openSettings();
    store().openDataDialog('compute');
    store().openHelp('about');
    store().openTutorial();
    expect(store()).toMatchObject({
      analysisDialog: { analysisId: 'ttest_ind' }, settingsOpen: true, dataDialog: 'compute', helpDialog: 'about', tutorialOpen: true,
    });
    store().closeAnalysis();
    store().closeSettings();
    store().closeDataDialog();
    store().closeHelp();
    store().closeTutorial();
    expect(store()).toMatchObject({
      analysisDialog: null, settingsOpen: false, dataDialog: null, helpDialog: null, tutorialOpen: false,
    });
  });
});

describe('scenario flow', () => {
  const flowAt = (step: ScenarioFlow['step'], scenarioId = 'S1'): ScenarioFlow => ({
    scenarioId, step, values: { variables: ['score'] }, completedStepIds: ['a'], failedStepId: 'b', runId: 'run_1',
  });

  it('starts a new flow from the defaults and hides the chooser', () => {
    useAppStore.setState({ scenarioWallOpen: true, scenarioError: 'scenario.error.unknown' });
    store().openScenario('S1');
    expect(store()).toMatchObject({ scenarioWallOpen: false, scenarioError: '' });
    expect(store().scenarioFlow).toEqual({
      scenarioId: 'S1', step: 'input', values: DEFAULTS.S1, completedStepIds: [], failedStepId: null, runId: null,
    });
    expect(store().scenarioFlow!.values).not.toBe(DEFAULTS.S1);
  });

  it.each([
    ['results', { step: 'input', values: { variables: ['score'] }, completedStepIds: [], failedStepId: null, runId: null }],
    ['precheck', flowAt('precheck')],
    ['running', flowAt('running')],
  ] as const)('reopening the same scenario at %s', (step, expected) => {
    useAppStore.setState({ scenarioFlow: flowAt(step) });
    store().openScenario('S1');
    expect(store().scenarioFlow).toMatchObject(expected);
  });

  it('replaces the flow of another scenario and keeps any flow for an unknown id', () => {
    useAppStore.setState({ scenarioFlow: flowAt('precheck', 'S2') });
    store().openScenario('S1');
    expect(store().scenarioFlow).toMatchObject({ scenarioId: 'S1', step: 'input', values: DEFAULTS.S1 });
    const kept = store().scenarioFlow;
    store().openScenario('S99');
    expect(store()).toMatchObject({ scenarioWallOpen: true, scenarioError: 'scenario.error.unknown' });
    expect(store().scenarioFlow).toBe(kept);
  });

  it('moves through run, steps, failure, value changes and restart', () => {
    useAppStore.setState({ scenarioFlow: flowAt('input') });
    store().startScenarioRun('scenario_x');
    expect(store().scenarioFlow).toMatchObject({ step: 'running', runId: 'scenario_x', failedStepId: null });
    store().completeScenarioStep('a');
    store().completeScenarioStep('c');
    store().completeScenarioStep('c');
    expect(store().scenarioFlow!.completedStepIds).toEqual(['a', 'c']);
    store().failScenarioStep('d');
    expect(store().scenarioFlow).toMatchObject({ step: 'precheck', failedStepId: 'd' });
    store().setScenarioStep('results');
    expect(store().scenarioFlow!.step).toBe('results');
    store().updateScenarioValues({ extra: 1 });
    expect(store().scenarioFlow).toEqual({
      scenarioId: 'S1', step: 'input', values: { variables: ['score'], extra: 1 }, completedStepIds: [], failedStepId: null, runId: null,
    });
    useAppStore.setState({ scenarioFlow: flowAt('results') });
    store().restartScenario();
    expect(store().scenarioFlow).toMatchObject({ step: 'input', values: { variables: ['score'] }, completedStepIds: [], runId: null });
  });

  it('ignores flow actions without a flow', () => {
    store().restartScenario();
    store().updateScenarioValues({ a: 1 });
    store().setScenarioStep('running');
    store().startScenarioRun('r');
    store().completeScenarioStep('s');
    store().failScenarioStep('s');
    expect(store().scenarioFlow).toBeNull();
  });

  it('opens and closes the chooser', () => {
    useAppStore.setState({ scenarioFlow: flowAt('input'), scenarioError: 'x' });
    store().openScenarioWall();
    expect(store()).toMatchObject({ scenarioWallOpen: true, scenarioError: '', scenarioFlow: flowAt('input') });
    store().closeScenarioWall();
    expect(store()).toMatchObject({ scenarioWallOpen: false, scenarioFlow: null });
    useAppStore.setState({ scenarioFlow: flowAt('input'), scenarioWallOpen: true, scenarioError: 'x' });
    store().showScenarioWall();
    expect(store().scenarioFlow).not.toBeNull();
    store().closeScenarioFlow();
    expect(store()).toMatchObject({ scenarioWallOpen: false, scenarioFlow: null, scenarioError: '' });
  });
});

describe('updateVariable', () => {
  const setUp = () => {
    const ds = new Dataset(
      [createVariable({ name: 'age' }), createVariable({ name: 'code', type: 'string' })],
      [[30, '12'], [40, '3.5'], [50, 'abc'], [60, null], [70]],
    );
    store().setDataset(ds, 'd');
    return { ds, age: ds.variables[0].id, code: ds.variables[1].id };
  };

  it.each([
    ['score', '变量名「score」已存在'],
    ['  score ', '变量名「score」已存在'],
    ['   ', '变量名不能为空'],
  ])('refuses the name %j and applies nothing', (name, message) => {
    const { ds, age } = setUp();
    ds.variables[1].name = 'score';
    const before = JSON.stringify(ds);
    expect(store().updateVariable(age, { name, type: 'string', label: 'Age', decimals: 0 })).toBe(message);
    expect(JSON.stringify(ds)).toBe(before);
    expect(store().dataRevision).toBe(0);
  });

  it('accepts its own name with blanks around it and bumps the revision without a log line', () => {
    const { ds, age } = setUp();
    expect(store().updateVariable(age, { name: ' age ' })).toBeUndefined();
    expect(ds.variables[0].name).toBe('age');
    expect([store().dataRevision, store().opLogs]).toEqual([1, []]);
    expect(store().dataset).toBe(ds);
  });

  it('converts cells when the type changes, and back', () => {
    const { ds, code } = setUp();
    store().updateVariable(code, { type: 'numeric' });
    expect(ds.getColumn('code')).toEqual([12, 3.5, null, null, null]);
    expect(ds.rows[4]).toEqual([70]); // a short row is not padded
    store().updateVariable(code, { type: 'string' });
    expect(ds.getColumn('code')).toEqual(['12', '3.5', null, null, null]);
    store().updateVariable(code, { type: 'date' });
    expect(ds.getColumn('code')).toEqual(['12', '3.5', null, null, null]);
    expect(ds.variables[1].type).toBe('date');
    expect(store().dataRevision).toBe(3);
  });

  it('takes the other attributes as own copies and leaves cells to normalizeMissing', () => {
    const { ds, age } = setUp();
    const labels: Record<string, string> = { '30': 'thirty' };
    const codes = [30];
    store().updateVariable(age, { label: 'Age', decimals: 0, measure: 'ordinal', valueLabels: labels, missingValues: codes });
    labels['40'] = 'forty';
    codes.push(40);
    expect(ds.variables[0]).toMatchObject({
      label: 'Age', decimals: 0, measure: 'ordinal', valueLabels: { '30': 'thirty' }, missingValues: [30],
    });
    expect(ds.getColumn('age')[0]).toBe(30);
  });

  it('does nothing for an unknown id or without a data set', () => {
    setUp();
    expect(store().updateVariable('var_nope', { name: 'x' })).toBeUndefined();
    store().setDataset(null);
    expect(store().updateVariable('var_nope', { name: 'x' })).toBeUndefined();
    expect(store().dataRevision).toBe(0);
  });
});
