import { beforeEach, describe, expect, it } from 'vitest';
import type { AnalysisEngine, RunnerDeps } from './deps';
import { runAnalysis, scatterToRows, splitGroups, valueLabelFor } from './runner';
import { getAnalysis } from './catalogue';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { appendExportColumns, createVariable, Dataset } from '../workspace/model';
import type { AnalysisResult, Cell, ExportColumn, VariableInit } from '../workspace/types';
import type { AnalysisDefinition, AnalysisParams, TranslateFn } from './types';

// The runner's own texts, as the dictionaries hold them.
const TEXTS: Record<string, Record<string, string>> = {
  'zh-CN': {
    'dialog.needData': '请先打开数据文件或示例数据。',
    'dialog.filterEmpty': '当前筛选条件下没有匹配的个案，请调整筛选表达式。',
    'dialog.exportsSkippedWeighted': '加权个案模式下不会写回新变量（行数已展开），请在取消加权后重试。',
    'split.missingLabel': '缺失',
    'op.exports': '{time} 已生成新变量：{names}',
    'analysis.ttest_ind.name': '独立样本 t 检验',
  },
  'en-US': {
    'dialog.needData': 'Please open a data file or the sample dataset first.',
    'dialog.filterEmpty': 'No cases match the current filter; adjust the filter expression.',
    'dialog.exportsSkippedWeighted':
      'New variables are not written back while weight cases is active (rows are expanded); disable weighting and retry.',
    'split.missingLabel': 'missing',
    'op.exports': '{time} Created new variables: {names}',
    'analysis.ttest_ind.name': 'Independent-Samples t Test',
  },
};

interface EngineCall {
  rows: Cell[][] | null;
  names: string[];
  data: Dataset | null;
  method: string;
  params: AnalysisParams;
}

type Reply = (call: EngineCall, index: number) => Partial<AnalysisResult> | Error;

function fakeEngine(reply: Reply = () => ({})) {
  const calls: EngineCall[] = [];
  const engine: AnalysisEngine & { calls: EngineCall[]; invalidated: number } = {
    calls,
    invalidated: 0,
    async runOn(data, _revision, method, params) {
      const call = {
        rows: data ? data.rows.map((r) => r.slice()) : null,
        names: data ? data.variables.map((v) => v.name) : [],
        data,
        method,
        params,
      };
      calls.push(call);
      const answer = reply(call, calls.length - 1);
      if (answer instanceof Error) throw answer;
      return { method, title: 'Result', tables: [], summary: {}, n: 0, warnings: [], notes: [], ...answer };
    },
    invalidate() {
      engine.invalidated += 1;
    },
  };
  return engine;
}

function deps(engine: AnalysisEngine, locale = 'en-US'): RunnerDeps {
  const dict = TEXTS[locale];
  const translate: TranslateFn = (key, params) =>
    (dict[key] ?? key).replace(/\{(\w+)\}/g, (m, name) => (params && name in params ? String(params[name]) : m));
  return { engine, store: useAppStore, translate, getLocale: () => locale, now: () => 1700000000000, timeOfDay: () => '09:30:00' };
}

function dataset(columns: VariableInit[], rows: Cell[][]): Dataset {
  return new Dataset(columns.map(createVariable), rows);
}

function def(id: string): AnalysisDefinition {
  const found = getAnalysis(id);
  if (!found) throw new Error(id);
  return found;
}

function setStore(fields: Partial<ReturnType<typeof createInitialAppFields>>) {
  useAppStore.setState({ ...createInitialAppFields(), ...fields });
}

const TTEST = { testVariable: 'score', groupVariable: 'sex' };
// A procedure whose chart draws the run's raw cells, so its records keep the rows used.
const MANN_WHITNEY = { dependent: 'score', group: 'sex' };
const rawChartEngine = () => fakeEngine(() => ({ summary: { dependent: 'score', groupVariable: 'sex' } }));

/** score, sex (1/2) and city over six cases; "g" holds 2, 1, missing. */
function sampleData(): Dataset {
  return dataset(
    [{ name: 'score' }, { name: 'sex', valueLabels: { '1': 'male' } }, { name: 'g' }],
    [
      [10, 1, 2],
      [12, 2, 1],
      [14, 1, null],
      [16, 2, 2],
      [18, 1, 1],
      [20, 2, null],
    ],
  );
}

beforeEach(() => setStore({}));

describe('data and filter', () => {
  it.each([
    ['no data set', null],
    ['a data set of no rows', new Dataset([createVariable({ name: 'score' })], [])],
  ])('refuses every analysis but power with %s', async (_name, data) => {
    setStore({ dataset: data });
    const engine = fakeEngine();
    await expect(runAnalysis(def('ttest_ind'), TTEST, undefined, deps(engine))).rejects.toThrow(TEXTS['en-US']['dialog.needData']);
    await expect(runAnalysis(def('ttest_ind'), TTEST, undefined, deps(engine, 'zh-CN'))).rejects.toThrow('请先打开数据文件或示例数据。');
    expect(engine.calls).toEqual([]);
  });

  it('runs power without data, filter or split even when they are set', async () => {
    setStore({ dataset: sampleData(), filterExpression: 'score > 100', splitVariable: 'g' });
    const engine = fakeEngine();
    const [record, ...more] = await runAnalysis(def('power'), { test: 't_ind' }, undefined, deps(engine));
    expect(more).toEqual([]);
    expect(engine.calls.map((c) => c.data)).toEqual([null]);
    expect('rowsUsed' in record || 'splitGroup' in record).toBe(false);
  });

  it('sends only the filtered rows and records them; a filter matching every row records none', async () => {
    setStore({ dataset: sampleData(), filterExpression: 'score >= 16' });
    const engine = rawChartEngine();
    const [some] = await runAnalysis(def('npar_mannwhitney'), MANN_WHITNEY, undefined, deps(engine));
    expect(some.rowsUsed).toEqual([3, 4, 5]);
    expect(engine.calls[0].rows?.map((r) => r[0])).toEqual([16, 18, 20]);

    setStore({ dataset: sampleData(), filterExpression: 'score > 0' });
    const [all] = await runAnalysis(def('npar_mannwhitney'), MANN_WHITNEY, undefined, deps(engine));
    expect(all.rowsUsed).toBeUndefined();
    expect(engine.calls[1].rows).toHaveLength(6);
  });

  it('records no rows for a run whose charts read the summary alone', async () => {
    setStore({ dataset: sampleData(), filterExpression: 'score >= 16' });
    const engine = fakeEngine();
    const [record] = await runAnalysis(def('ttest_ind'), TTEST, undefined, deps(engine));
    expect(engine.calls[0].rows?.map((r) => r[0])).toEqual([16, 18, 20]);
    expect('rowsUsed' in record).toBe(false);
  });

  it('sends the current data set itself when nothing restricts it', async () => {
    const data = sampleData();
    setStore({ dataset: data, dataRevision: 7 });
    const engine = fakeEngine();
    await runAnalysis(def('ttest_ind'), TTEST, undefined, deps(engine));
    expect(engine.calls[0].data).toBe(data);
  });

  it.each([
    ['a filter no case passes', 'score > 100', 'No cases match the current filter; adjust the filter expression.'],
    ['an unknown function', 'foo(score) > 1', '未知函数：foo'],
  ])('fails on %s before any engine call', async (_name, expression, message) => {
    setStore({ dataset: sampleData(), filterExpression: expression });
    const engine = fakeEngine();
    await expect(runAnalysis(def('ttest_ind'), TTEST, undefined, deps(engine))).rejects.toThrow(message);
    expect(engine.calls).toEqual([]);
  });
});

describe('engine request, record and script', () => {
  it('adds the locale to the request only, and copies the parameters', async () => {
    setStore({ dataset: sampleData() });
    const engine = fakeEngine(() => ({ title: '' }));
    const params = { variables: ['score'] };
    const [record] = await runAnalysis(def('descriptives'), params, undefined, deps(engine, 'zh-CN'));
    expect(engine.calls[0]).toMatchObject({ method: 'descriptives', params: { variables: ['score'], _locale: 'zh-CN' } });
    const script = useAppStore.getState().analysisScript;
    expect(script).toEqual([{ method: 'descriptives', params: { variables: ['score'] }, title: 'analysis.descriptives.name' }]);
    params.variables.push('sex');
    expect(script[0].params).toEqual({ variables: ['score'] });
    expect(record).toMatchObject({ analysisId: 'descriptives', title: 'analysis.descriptives.name', timestamp: 1700000000000 });
    expect(record.id).toMatch(/^res_/);
    expect(useAppStore.getState().results).toEqual([record]);
  });

  it('records crosstabs under its own id while running and scripting the chi-square method', async () => {
    setStore({ dataset: sampleData() });
    const engine = fakeEngine();
    const [record] = await runAnalysis(def('crosstabs'), { row: 'sex', col: 'g' }, undefined, deps(engine));
    expect([record.analysisId, engine.calls[0].method, useAppStore.getState().analysisScript[0].method]).toEqual([
      'crosstabs',
      'chi_independence',
      'chi_independence',
    ]);
  });

  it('copies the scenario context into the record, step order 0 included', async () => {
    setStore({ dataset: sampleData() });
    const [withScenario] = await runAnalysis(def('ttest_ind'), TTEST, { scenarioRunId: 'scenario_1', scenarioId: 'S2', stepId: 'ttest', stepOrder: 0 }, deps(fakeEngine()));
    expect(withScenario).toMatchObject({ scenarioRunId: 'scenario_1', scenarioId: 'S2', scenarioStepId: 'ttest', scenarioStepOrder: 0, scenarioParams: TTEST });
    const [rerun] = await runAnalysis(def('ttest_ind'), TTEST, { scenarioRunId: 'run_1', scenarioId: '', stepId: '', stepOrder: 2 }, deps(fakeEngine()));
    expect(rerun.scenarioRunId).toBe('run_1');
    expect(rerun.scenarioStepOrder).toBe(2);
    expect('scenarioId' in rerun || 'scenarioStepId' in rerun || 'scenarioParams' in rerun).toBe(false);
  });
});

describe('split groups', () => {
  it('orders 1, 2, missing and suffixes the titles in either language', async () => {
    for (const [locale, missing] of [['en-US', 'missing'], ['zh-CN', '缺失']]) {
      setStore({ dataset: sampleData(), splitVariable: 'g' });
      const engine = rawChartEngine();
      const records = await runAnalysis(def('npar_mannwhitney'), MANN_WHITNEY, undefined, deps(engine, locale));
      expect(records.map((r) => r.title)).toEqual(['Result — g = 1', 'Result — g = 2', `Result — g = ${missing}`]);
      expect(records.map((r) => r.splitGroup)).toEqual(['1', '2', '']);
      expect(records.map((r) => r.rowsUsed)).toEqual([[1, 4], [0, 3], [2, 5]]);
      expect(engine.calls.map((c) => c.rows?.map((r) => r[0]))).toEqual([[12, 18], [10, 16], [14, 20]]);
      // One script command per group, all alike and without the suffix.
      const script = useAppStore.getState().analysisScript;
      expect(script).toEqual([0, 1, 2].map(() => ({ method: 'npar_mannwhitney', params: MANN_WHITNEY, title: 'Result' })));
    }
  });

  it('keeps only rows that pass the filter and drops emptied groups', async () => {
    setStore({ dataset: sampleData(), splitVariable: 'g', filterExpression: 'score <= 14' });
    const records = await runAnalysis(def('npar_mannwhitney'), MANN_WHITNEY, undefined, deps(rawChartEngine()));
    expect(records.map((r) => [r.splitGroup, r.rowsUsed])).toEqual([['1', [1]], ['2', [0]], ['', [2]]]);
  });

  it.each([
    ['the filter empties every group', { splitVariable: 'g', filterExpression: 'g = 3' }],
    ['the split variable no longer exists', { splitVariable: 'gone' }],
  ])('fails with the no-cases text when %s', async (_name, fields) => {
    setStore({ dataset: sampleData(), ...fields });
    await expect(runAnalysis(def('ttest_ind'), TTEST, undefined, deps(fakeEngine()))).rejects.toThrow(TEXTS['en-US']['dialog.filterEmpty']);
  });

  it('orders numbers before texts and tells the number 1 from the text "1"', () => {
    const mixed = dataset([{ name: 'k', type: 'string' }], [['b'], [1], ['1'], [null], [10], ['a'], [2], [''], ['1']]);
    const groups = splitGroups(mixed, 'k');
    expect(groups.map((g) => g.value)).toEqual([1, 2, 10, '', '1', 'a', 'b', null]);
    expect(groups.map((g) => g.label)).toEqual(['1', '2', '10', '""', '"1"', 'a', 'b', '']);
    expect(groups.find((g) => g.value === '1')?.rows).toEqual([2, 8]);
    // The same cells in another row order give the same groups in the same order.
    const reversed = new Dataset(mixed.variables, [...mixed.rows].reverse());
    expect(splitGroups(reversed, 'k').map((g) => g.value)).toEqual(groups.map((g) => g.value));
  });

  it('shows value labels of numbers only', () => {
    const data = dataset([{ name: 'sex', valueLabels: { '1': 'male', '2': '' } }], [[1], [2], ['1']]);
    expect([valueLabelFor(data, 'sex', 1), valueLabelFor(data, 'sex', 2), valueLabelFor(data, 'sex', '1'), valueLabelFor(data, 'sex', null), valueLabelFor(data, 'nope', 1)]).toEqual([
      'male',
      '2',
      '1',
      '',
      '1',
    ]);
  });
});

describe('weighted runs', () => {
  it('sends the expansion, drops the exports and says so in the notes', async () => {
    const data = dataset([{ name: 'y' }, { name: 'x' }, { name: 'w' }], [[1, 2, 2], [3, 4, 0], [5, 6, 1]]);
    setStore({ dataset: data, weightVariable: 'w' });
    const engine = fakeEngine((call) => ({ exports: [{ name: 'pred_y', label: '', values: call.rows!.map(() => 1) }] }));
    const [record] = await runAnalysis(def('regression_linear'), { dependent: 'y', predictors: ['x'], savePred: true }, undefined, deps(engine));
    expect(engine.calls[0].rows).toEqual([[1, 2, 2], [1, 2, 2], [5, 6, 1]]);
    expect(record.result.exports).toBeUndefined();
    expect(record.result.notes).toEqual([TEXTS['en-US']['dialog.exportsSkippedWeighted']]);
    expect(data.variables.map((v) => v.name)).toEqual(['y', 'x', 'w']);
    expect(engine.invalidated).toBe(0);
  });

  it.each([
    ['an expansion past the row limit', [[1, 1_000_001]], 'w', '加权后行数超过上限（1000000），请检查权重变量'],
    ['an unknown weight variable', [[1, 1]], 'gone', '变量不存在：gone'],
  ])('fails on %s', async (_name, rows, weight, message) => {
    setStore({ dataset: dataset([{ name: 'y' }, { name: 'w' }], rows), weightVariable: weight });
    const engine = fakeEngine();
    await expect(runAnalysis(def('descriptives'), { variables: ['y'] }, undefined, deps(engine))).rejects.toThrow(message);
    expect(engine.calls).toEqual([]);
  });
});

describe('write-back of exports', () => {
  it('fills each group rows from its own model and names the column freshly', async () => {
    // Rows: g = 1 at 0, 2; g = 2 at 1, 3; row 4 (g = 1) is filtered out; row 5 has g missing.
    const data = dataset(
      [{ name: 'y' }, { name: 'g' }, { name: 'pred_y' }],
      [[1, 1, null], [2, 2, null], [3, 1, null], [4, 2, null], [99, 1, null], [5, null, null]],
    );
    setStore({ dataset: data, splitVariable: 'g', filterExpression: 'y < 50', dataRevision: 3 });
    // Each group's model predicts 100 + y; within a group the model leaves out y = 4.
    const engine = fakeEngine((call) => ({
      exports: [{ name: 'pred_y', label: 'Predicted', values: call.rows!.map((r) => (r[0] === 4 ? null : 100 + (r[0] as number))) }],
    }));
    const records = await runAnalysis(def('regression_linear'), { dependent: 'y', predictors: [], savePred: true }, undefined, deps(engine));
    expect(records).toHaveLength(3);
    const added = data.variables[3];
    expect([added.name, added.label, added.type, added.measure]).toEqual(['pred_y2', 'Predicted', 'numeric', 'scale']);
    expect(data.rows.map((r) => r[3])).toEqual([101, 102, 103, null, null, 105]);
    expect(engine.invalidated).toBe(1);
    const state = useAppStore.getState();
    expect(state.dataRevision).toBe(4);
    expect(state.opLogs).toEqual(['09:30:00 Created new variables: pred_y2']);
  });

  it('writes nothing back when a later group fails, keeping the earlier records', async () => {
    const data = sampleData();
    setStore({ dataset: data, splitVariable: 'g' });
    const engine = fakeEngine((call, index) =>
      index === 1 ? new Error('Traceback (most recent call last):\nValueError: boom') : { exports: [{ name: 'p', label: '', values: call.rows!.map(() => 1) }] },
    );
    await expect(runAnalysis(def('regression_linear'), { dependent: 'score', predictors: ['sex'] }, undefined, deps(engine))).rejects.toThrow(
      'Traceback (most recent call last):\nValueError: boom',
    );
    const state = useAppStore.getState();
    expect([state.results.length, state.analysisScript.length, data.columnCount, state.opLogs.length, engine.invalidated]).toEqual([1, 1, 3, 0, 0]);
  });
});

describe('scatterToRows and appendExportColumns', () => {
  it('places the k-th value at the k-th listed row, null where the values run out', () => {
    expect(scatterToRows([7, 8], [1, 3, 4], 6)).toEqual([null, 7, null, 8, null, null]);
  });

  it('appends columns under fresh names, padding short rows', () => {
    const data = new Dataset([createVariable({ name: 'a' }), createVariable({ name: 'b' })], [[1, 2], [3]]);
    const columns: ExportColumn[] = [
      { name: 'a', label: '', values: [5, null] },
      { name: 'a', label: 'again', values: [Number.NaN, 6] },
    ];
    expect(appendExportColumns(data, columns)).toEqual(['a2', 'a3']);
    expect(data.rows).toEqual([[1, 2, 5, null], [3, null, null, 6]]);
  });

  it('refuses a column of the wrong length before adding anything', () => {
    const data = new Dataset([createVariable({ name: 'a' })], [[1], [2], [3]]);
    const columns: ExportColumn[] = [
      { name: 'ok', label: '', values: [1, 2, 3] },
      { name: 'f1', label: '', values: [1, 2] },
    ];
    expect(() => appendExportColumns(data, columns)).toThrow('导出列「f1」长度（2）与数据行数（3）不一致');
    expect(data.columnCount).toBe(1);
  });
});

describe('through the engine client', () => {
  it('loads the current data set once, and a subset on every filtered run', async () => {
    const { EngineClient } = await import('../engine/client');
    const sent: { kind: string; method?: string; rows?: number; params?: AnalysisParams }[] = [];
    let listener: (event: Event) => void = () => {};
    const client = new EngineClient({
      setStatus: () => {},
      createWorker: () => ({
        addEventListener: (type, fn) => {
          if (type === 'message') listener = fn;
        },
        postMessage: (request) => {
          const rows = request.frame?.header.rows;
          sent.push({ kind: request.kind, method: request.method, rows, params: request.params });
          const result = request.kind === 'run' ? { method: request.method, title: 'R', tables: [], summary: {}, n: 0, warnings: [], notes: [] } : {};
          queueMicrotask(() => listener(new MessageEvent('message', { data: { id: request.id, ok: true, result } })));
        },
      }),
    });
    client.start();
    setStore({ dataset: sampleData(), dataRevision: 2 });
    const live = { ...deps(fakeEngine()), engine: client };
    await runAnalysis(def('descriptives'), { variables: ['score'] }, undefined, live);
    await runAnalysis(def('descriptives'), { variables: ['score'] }, undefined, live);
    useAppStore.setState({ filterExpression: 'score > 15' });
    await runAnalysis(def('descriptives'), { variables: ['score'] }, undefined, live);
    expect(sent.map((s) => [s.kind, s.rows ?? s.method ?? ''])).toEqual([
      ['init', ''],
      ['loadData', 6],
      ['run', 'descriptives'],
      ['run', 'descriptives'],
      ['loadData', 3],
      ['run', 'descriptives'],
    ]);
    expect(sent[2].params).toEqual({ variables: ['score'], _locale: 'en-US' });
  });
});
