import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScriptEngine } from '../analysis/deps';
import { createInitialAppFields, useAppStore, type AppFields } from '../workspace/appStore';
import { getLocale, translate } from '../workspace/i18n';
import { createVariable, Dataset } from '../workspace/model';
import { createSampleDataset } from '../workspace/sample';
import { CancelledError } from '../workspace/errors';
import { useSettingsStore } from '../workspace/settingsStore';
import type { AnalysisResult, Locale, ScriptCommand } from '../workspace/types';
import type { FileServices, ImportedFile } from '../host/fileServices';
import { dispatchCommand, type DispatchContext } from './dispatch';

const NEED_DATA = {
  'zh-CN': '请先打开数据文件或示例数据。',
  'en-US': 'Please open a data file or the sample dataset first.',
};

function setLocale(locale: Locale) {
  useSettingsStore.setState({ locale });
}

function smallDataset(): Dataset {
  return new Dataset([createVariable({ name: 'score' })], [[1], [2], [3]]);
}

function fakeResult(method: string): AnalysisResult {
  return { method, title: `T ${method}`, tables: [], summary: {}, n: 0, warnings: [], notes: [] };
}

/** A dispatch context whose page, files and engine are recorded fakes. */
function harness(files: Partial<FileServices> = {}, options: { host?: boolean; failingMethods?: string[] } = {}) {
  const messages: string[] = [];
  const opened: string[] = [];
  const engine: ScriptEngine = {
    loadData: async () => undefined,
    runOn: async (_dataset, _revision, method) => {
      if (options.failingMethods?.includes(method)) throw new Error('engine failure');
      return fakeResult(method);
    },
  };
  const env = {
    showMessage: (text: string) => void messages.push(text),
    hasHostBridge: () => options.host ?? false,
    openDetached: (url: string) => void opened.push(url),
    timeOfDay: () => '10:20:30',
  };
  const context: DispatchContext = {
    files,
    env,
    scriptDeps: () => ({ engine, store: useAppStore, translate, getLocale, now: () => 1, showMessage: env.showMessage }),
  };
  return { messages, opened, context, run: (command: string) => dispatchCommand(command, context) };
}

/** Records every saved file: its default name and the blob's text. */
function recordingSave() {
  const saved: { name: string; blob: Blob }[] = [];
  const saveBlob = vi.fn(async (blob: Blob, name: string) => void saved.push({ name, blob }));
  return { saved, saveBlob };
}

function fields(): AppFields {
  const { dataset, ...rest } = useAppStore.getState();
  void dataset;
  return JSON.parse(JSON.stringify(rest)) as AppFields;
}

beforeEach(() => {
  useAppStore.setState(createInitialAppFields());
  setLocale('zh-CN');
});

const DATA_DIALOGS = ['sort', 'filter', 'split', 'compute', 'recode', 'missing', 'impute', 'merge', 'aggregate', 'weight'] as const;

describe('commands that need a data set', () => {
  const commands = [
    ...DATA_DIALOGS.map((name) => `data:${name}`),
    'data:filter-clear',
    'file:export-csv',
    'file:export-xlsx',
    'file:export-sav',
    'file:replay-script',
  ];

  it.each(commands.flatMap((c) => (['zh-CN', 'en-US'] as const).map((l) => [c, l] as const)))(
    '%s without one shows the %s needData box once and changes nothing',
    async (command, locale) => {
      setLocale(locale);
      const { saved, saveBlob } = recordingSave();
      const pickFile = vi.fn(async () => null);
      const exporter = vi.fn(() => new Blob(['x']));
      const h = harness({ saveBlob, pickFile, exportCsv: exporter, exportXlsx: exporter, exportSav: exporter });
      const before = fields();
      await h.run(command);
      expect(h.messages).toEqual([NEED_DATA[locale]]);
      expect(fields()).toEqual(before);
      expect([saved, pickFile.mock.calls, exporter.mock.calls]).toEqual([[], [], []]);
    },
  );
});

describe('routing to store actions', () => {
  type Case = [command: string, expected: Partial<AppFields>];
  const cases: Case[] = [
    ...DATA_DIALOGS.map((name): Case => [`data:${name}`, { dataDialog: name }]),
    ['app:settings', { settingsOpen: true }],
    ['app:help', { helpDialog: 'help' }],
    ['app:about', { helpDialog: 'about' }],
    ['app:feedback', { helpDialog: 'feedback' }],
  ];

  it.each(cases)('%s sets %o and shows no message', async (command, expected) => {
    useAppStore.getState().setDataset(smallDataset(), 'd');
    const h = harness();
    const before = fields();
    await h.run(command);
    expect(h.messages).toEqual([]);
    expect(fields()).toEqual({ ...before, ...expected });
  });

  it('keeps one data dialog at a time: compute then recode leaves recode', async () => {
    useAppStore.getState().setDataset(smallDataset(), 'd');
    const h = harness();
    await h.run('data:compute');
    await h.run('data:recode');
    expect(useAppStore.getState().dataDialog).toBe('recode');
  });

  it.each([
    ['inside the host', true, { tutorialOpen: true }, []],
    ['in a plain browser', false, {}, ['help.html']],
  ] as const)('app:tutorial %s', async (_where, host, expected, opened) => {
    const h = harness({}, { host });
    const before = fields();
    await h.run('app:tutorial');
    expect(fields()).toEqual({ ...before, ...expected });
    expect(h.opened).toEqual(opened);
  });

  it.each(['analysis:frequencies', 'file:unknown', 'app:', '', 'toString', '__proto__'])('ignores %j', async (command) => {
    useAppStore.getState().setDataset(smallDataset(), 'd');
    const h = harness();
    const before = fields();
    await h.run(command);
    expect([h.messages, h.opened, fields()]).toEqual([[], [], before]);
  });
});

describe('data:filter-clear', () => {
  it.each([
    ['with a filter in force', 'score > 1'],
    ['without a filter', null],
  ])('%s clears it, logs the fixed line and raises the revision by two', async (_case, filter) => {
    const store = useAppStore.getState();
    store.setDataset(smallDataset(), 'd');
    store.setFilter(filter);
    setLocale('en-US');
    const revision = useAppStore.getState().dataRevision;
    await harness().run('data:filter-clear');
    const after = useAppStore.getState();
    expect([after.filterExpression, after.dataRevision - revision, after.opLogs]).toEqual([null, 2, ['清除筛选 · 10:20:30']]);
  });
});

describe('file:sample', () => {
  it('loads the sample with its missing codes applied, named in the current language', async () => {
    const raw = createSampleDataset();
    const codeCells = (ds: Dataset) =>
      ds.variables.reduce((sum, v, i) => sum + ds.rows.filter((row) => v.missingValues.includes(row[i] as number)).length, 0);
    // Precondition: the raw sample holds cells carrying a declared missing code.
    expect(codeCells(raw)).toBeGreaterThan(0);

    for (const [locale, name] of [
      ['zh-CN', '示例数据（教育研究）'],
      ['en-US', 'Sample Data (Education Study)'],
    ] as const) {
      setLocale(locale);
      useAppStore.getState().setActiveView('variables');
      await harness().run('file:sample');
      const { dataset, datasetName, activeView } = useAppStore.getState();
      expect([datasetName, activeView, codeCells(dataset!)]).toEqual([name, 'data', 0]);
    }
  });

  it('gives the same cells when opened twice, the second replacing the first; results, log, script and filter stay', async () => {
    const store = useAppStore.getState();
    store.recordAnalysis({ method: 'descriptives', params: {}, title: 'D' });
    store.bumpRevision('line');
    store.setFilter('score > 1');
    const h = harness();
    await h.run('file:sample');
    const first = useAppStore.getState().dataset!;
    await h.run('file:sample');
    const second = useAppStore.getState();
    expect(second.dataset).not.toBe(first);
    expect(second.dataset!.rows).toEqual(first.rows);
    expect([second.analysisScript.length, second.opLogs, second.filterExpression]).toEqual([1, ['line'], 'score > 1']);
    setLocale('zh-CN');
    // Switching the language later does not rename the loaded data set.
    setLocale('en-US');
    expect(useAppStore.getState().datasetName).toBe('示例数据（教育研究）');
  });
});

describe('file:open', () => {
  const imported = (warnings?: string[]): ImportedFile => ({
    kind: 'sav',
    name: 'survey.sav',
    result: {
      variables: [createVariable({ name: 'q1', missingValues: [9] })],
      rows: [[1], [9], [null]],
      ...(warnings ? { warnings } : {}),
    },
  });

  it('imports the chosen file, applies missing codes and shows the data tab, keeping results and filter', async () => {
    const store = useAppStore.getState();
    store.setActiveView('variables');
    store.setFilter('q1 = 1');
    store.recordAnalysis({ method: 'frequencies', params: {}, title: 'F' });
    const pickFile = vi.fn(async () => ({ name: 'survey.sav', buffer: new Uint8Array([1, 2]) }));
    const importFile = vi.fn(async () => imported());
    const h = harness({ pickFile, importFile });
    await h.run('file:open');
    const after = useAppStore.getState();
    expect(pickFile).toHaveBeenCalledWith(['.csv', '.txt', '.xlsx', '.xls', '.sav']);
    expect(importFile).toHaveBeenCalledWith('survey.sav', new Uint8Array([1, 2]));
    expect([after.dataset!.rows, after.datasetName, after.activeView, h.messages]).toEqual([[[1], [null], [null]], 'survey.sav', 'data', []]);
    expect([after.filterExpression, after.analysisScript.length]).toEqual(['q1 = 1', 1]);
  });

  it('shows the data and then all warnings in one box, one per line', async () => {
    const h = harness({ pickFile: async () => ({ name: 'a.sav', buffer: new Uint8Array() }), importFile: async () => imported(['first', 'second']) });
    await h.run('file:open');
    expect(useAppStore.getState().datasetName).toBe('survey.sav');
    expect(h.messages).toEqual(['first\nsecond']);
  });

  it.each([
    ['zh-CN', 'import', '导入失败：暂不支持的文件类型：.docx'],
    ['en-US', 'import', 'Import failed: 暂不支持的文件类型：.docx'],
    ['en-US', 'pick', 'Import failed: permission denied'],
  ] as const)('in %s a failing %s shows the importFailed box and keeps the current data set', async (locale, where, text) => {
    setLocale(locale);
    const current = smallDataset();
    useAppStore.getState().setDataset(current, 'kept');
    const h = harness({
      pickFile: async () => {
        if (where === 'pick') throw new Error('permission denied');
        return { name: 'a.docx', buffer: new Uint8Array() };
      },
      importFile: async () => {
        throw new Error('暂不支持的文件类型：.docx');
      },
    });
    await h.run('file:open');
    expect(h.messages).toEqual([text]);
    expect([useAppStore.getState().dataset, useAppStore.getState().datasetName]).toEqual([current, 'kept']);
  });

  it('is silent when the user chooses no file', async () => {
    const importFile = vi.fn(async () => imported());
    const h = harness({ pickFile: async () => null, importFile });
    await h.run('file:open');
    expect([h.messages, importFile.mock.calls, useAppStore.getState().dataset]).toEqual([[], [], null]);
  });

  it('passes a file chosen in the host on to the import unread, and says nothing when the import is stopped', async () => {
    const current = smallDataset();
    useAppStore.getState().setDataset(current, 'kept');
    const source = { kind: 'host', path: '/data/big.csv' } as const;
    const importFile = vi.fn(async () => {
      throw new CancelledError();
    });
    const h = harness({ pickFile: async () => ({ name: 'big.csv', source }), importFile });
    await h.run('file:open');
    expect(importFile).toHaveBeenCalledWith('big.csv', source);
    expect([h.messages, useAppStore.getState().dataset, useAppStore.getState().datasetName]).toEqual([[], current, 'kept']);
  });
});

describe('data exports', () => {
  const formats = [
    ['file:export-csv', 'exportCsv', 'data-export.csv'],
    ['file:export-xlsx', 'exportXlsx', 'data-export.xlsx'],
    ['file:export-sav', 'exportSav', 'data-export.sav'],
  ] as const;

  it.each(formats)('%s builds the file from the current data set and saves it as its default name', async (command, exporter, fileName) => {
    const dataset = smallDataset();
    useAppStore.getState().setDataset(dataset, 'd');
    const blob = new Blob(['bytes']);
    const build = vi.fn(async () => blob);
    const { saved, saveBlob } = recordingSave();
    const h = harness({ [exporter]: build, saveBlob });
    await h.run(command);
    expect(build).toHaveBeenCalledWith(dataset);
    expect([saved, h.messages]).toEqual([[{ name: fileName, blob }], []]);
  });

  it.each(formats)('%s shows a building failure unchanged and saves nothing', async (command, exporter) => {
    useAppStore.getState().setDataset(smallDataset(), 'd');
    const { saved, saveBlob } = recordingSave();
    const h = harness({
      [exporter]: () => {
        throw new Error('变量名 satisfaction 超过 8 个字节');
      },
      saveBlob,
    });
    await h.run(command);
    expect([h.messages, saved]).toEqual([['变量名 satisfaction 超过 8 个字节'], []]);
  });

  it('shows a saving failure unchanged', async () => {
    useAppStore.getState().setDataset(smallDataset(), 'd');
    const h = harness({
      exportCsv: () => new Blob(['x']),
      saveBlob: async () => {
        throw new Error('写入被拒绝');
      },
    });
    await h.run('file:export-csv');
    expect(h.messages).toEqual(['写入被拒绝']);
  });
});

describe('analysis script', () => {
  const commands: ScriptCommand[] = [
    { method: 'descriptives', params: { variables: ['score'] }, title: 'Descriptives' },
    { method: 'frequencies', params: { variables: ['score'] }, title: 'Frequencies' },
  ];

  it.each([
    ['zh-CN', '当前没有已记录的分析命令（运行分析后会自动记录）。'],
    ['en-US', 'No analysis commands recorded yet (commands are recorded when analyses run).'],
  ] as const)('export with nothing recorded shows the %s empty-script box and saves nothing', async (locale, text) => {
    setLocale(locale);
    const { saved, saveBlob } = recordingSave();
    const h = harness({ saveBlob });
    await h.run('file:export-script');
    expect([h.messages, saved]).toEqual([[text], []]);
  });

  it('export with recorded commands needs no data set and saves analysis-script.json', async () => {
    for (const c of commands) useAppStore.getState().recordAnalysis(c);
    const { saved, saveBlob } = recordingSave();
    const h = harness({ saveBlob });
    await h.run('file:export-script');
    expect(saved.map((s) => s.name)).toEqual(['analysis-script.json']);
    const file = JSON.parse(await saved[0].blob.text());
    expect([file.version, file.tool, file.commands]).toEqual([1, 'nimbra', commands]);
    expect(h.messages).toEqual([]);
  });

  it('a failing save of the script shows the failure as the data exports do', async () => {
    useAppStore.getState().recordAnalysis(commands[0]);
    const h = harness({
      saveBlob: async () => {
        throw new Error('写入被拒绝');
      },
    });
    await expect(h.run('file:export-script')).resolves.toBeUndefined();
    expect(h.messages).toEqual(['写入被拒绝']);
  });

  it('a script the host cannot read shows the failure instead of ending without a word', async () => {
    useAppStore.getState().setDataset(smallDataset(), 'd');
    const h = harness({
      pickFile: async () => {
        throw new Error('读取被拒绝');
      },
    });
    await expect(h.run('file:replay-script')).resolves.toBeUndefined();
    expect(h.messages).toEqual(['读取被拒绝']);
  });

  it('replay picks a .json file, runs its commands on the data set and reports the counts', async () => {
    setLocale('en-US');
    useAppStore.getState().setDataset(smallDataset(), 'd');
    const text = JSON.stringify({ version: 1, tool: 'nimbra', exportedAt: '', commands });
    const pickFile = vi.fn(async () => ({ name: 'analysis-script.json', buffer: new TextEncoder().encode(text) }));
    const h = harness({ pickFile }, { failingMethods: ['frequencies'] });
    await h.run('file:replay-script');
    expect(pickFile).toHaveBeenCalledWith(['.json']);
    expect(useAppStore.getState().results.map((r) => r.analysisId)).toEqual(['descriptives']);
    expect(h.messages).toEqual(['Script replay finished: 1 succeeded, 1 failed.']);
  });
});
