import { beforeEach, describe, expect, it } from 'vitest';
import {
  analysisScriptText,
  decodeScriptBytes,
  exportAnalysisScript,
  readAnalysisScript,
  replayAnalysisScript,
  SCRIPT_FILE_NAME,
} from './script';
import type { ScriptDeps, ScriptEngine } from './deps';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { createVariable, Dataset } from '../workspace/model';
import type { AnalysisResult, ScriptCommand } from '../workspace/types';
import type { AnalysisParams } from './types';

const TEXTS: Record<string, string> = {
  'script.empty': 'No analysis commands recorded yet (commands are recorded when analyses run).',
  'script.replayDone': 'Script replay finished: {n} succeeded, {failed} failed.',
  'alert.needData': 'Please open a data file or the sample dataset first.',
};

interface Harness {
  deps: ScriptDeps;
  messages: string[];
  runs: { dataset: Dataset | null; method: string; params: AnalysisParams }[];
  loads: Dataset[];
}

function harness(options: { loadError?: string; known?: string[]; title?: string } = {}): Harness {
  const messages: string[] = [];
  const runs: Harness['runs'] = [];
  const loads: Dataset[] = [];
  const known = options.known ?? ['ttest_ind', 'chi_independence', 'descriptives'];
  const engine: ScriptEngine = {
    async loadData(dataset) {
      if (options.loadError) throw new Error(options.loadError);
      loads.push(dataset);
    },
    async runOn(dataset, _revision, method, params): Promise<AnalysisResult> {
      runs.push({ dataset, method, params });
      if (!known.includes(method)) throw new Error(`Traceback (most recent call last):\nValueError: unknown method ${method}`);
      return { method, title: options.title ?? '', tables: [], summary: {}, n: 3, warnings: [], notes: [] };
    },
  };
  const deps: ScriptDeps = {
    engine,
    store: useAppStore,
    translate: (key, params) => (TEXTS[key] ?? key).replace(/\{(\w+)\}/g, (m, name) => (params && name in params ? String(params[name]) : m)),
    getLocale: () => 'en-US',
    now: () => 1767000000000,
    showMessage: (text) => {
      messages.push(text);
    },
  };
  return { deps, messages, runs, loads };
}

function data(): Dataset {
  return new Dataset([createVariable({ name: 'score' }), createVariable({ name: 'sex' })], [[1, 1], [2, 2], [3, 1]]);
}

const encoder = new TextEncoder();
const picking = (text: string | null) => async () => (text === null ? null : { name: 'a.json', buffer: encoder.encode(text) });

const TTEST: ScriptCommand = { method: 'ttest_ind', params: { testVariable: 'score', groupVariable: 'sex' }, title: '独立样本 t 检验' };

beforeEach(() => useAppStore.setState(createInitialAppFields()));

describe('script file', () => {
  it('is written byte for byte: key order, two-blank indentation, raw UTF-8, ISO time', () => {
    const text = analysisScriptText(
      [{ title: '频率', params: { variables: ['性别', 'score'], showValueLabels: true }, method: 'frequencies' } as ScriptCommand],
      new Date(Date.UTC(2026, 11, 26, 9, 16, 54, 123)),
    );
    // Written out by hand from the file layout.
    const expected = [
      '{',
      '  "version": 1,',
      '  "tool": "nimbra",',
      '  "exportedAt": "2026-12-26T09:16:54.123Z",',
      '  "commands": [',
      '    {',
      '      "method": "frequencies",',
      '      "params": {',
      '        "variables": [',
      '          "性别",',
      '          "score"',
      '        ],',
      '        "showValueLabels": true',
      '      },',
      '      "title": "频率"',
      '    }',
      '  ]',
      '}',
    ].join('\n');
    expect(text).toBe(expected);
  });

  it('reads back what it writes, through UTF-8 bytes with a byte-order mark', () => {
    const commands: ScriptCommand[] = [TTEST, { method: 'power', params: { n: 100, alpha: 0.05 }, title: 'Power Analysis' }];
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, ...encoder.encode(analysisScriptText(commands))]);
    expect(readAnalysisScript(decodeScriptBytes(bytes))).toEqual(commands);
  });

  it.each([
    ['text that is not JSON', '{"commands": [', '脚本文件不是有效的 JSON'],
    ['a file without commands', '{"version": 1}', '脚本文件缺少 commands 数组'],
    ['commands that are not a list', '{"commands": {"method": "x"}}', '脚本文件缺少 commands 数组'],
    ['a bare null', 'null', '脚本文件缺少 commands 数组'],
  ])('refuses %s', (_name, text, message) => {
    expect(() => readAnalysisScript(text)).toThrow(message);
  });

  it('keeps only commands with a method, object or list params and a title', () => {
    const commands = [
      { method: 'a', params: {}, title: 't' },
      { method: 'b', params: [1], title: '' },
      { method: '', params: {}, title: 't' },
      { method: 'c', params: null, title: 't' },
      { method: 'd', params: {}, title: 5 },
      { method: 'e', params: 'x', title: 't' },
      { method: 'f', params: {} },
      null,
      ['g', {}, 't'],
      'h',
    ];
    expect(readAnalysisScript(JSON.stringify({ commands })).map((c) => c.method)).toEqual(['a', 'b']);
  });
});

describe('export command', () => {
  it('tells the user when nothing is recorded and saves nothing', async () => {
    const h = harness();
    const saved: unknown[] = [];
    await exportAnalysisScript(async (blob) => void saved.push(blob), h.deps);
    expect([h.messages, saved]).toEqual([[TEXTS['script.empty']], []]);
  });

  it('saves the recorded script as typed JSON under its default name', async () => {
    useAppStore.setState({ analysisScript: [TTEST] });
    const h = harness();
    const saved: [Blob, string][] = [];
    await exportAnalysisScript(async (blob, name) => void saved.push([blob, name]), h.deps);
    expect(saved.map(([blob, name]) => [blob.type, name])).toEqual([['application/json;charset=utf-8', SCRIPT_FILE_NAME]]);
    expect(readAnalysisScript(await saved[0][0].text())).toEqual([TTEST]);
    expect(h.messages).toEqual([]);
  });
});

describe('replay command', () => {
  it('runs every command on the whole data set and reports successes and failures', async () => {
    const dataset = data();
    useAppStore.setState({ dataset, filterExpression: 'score > 2', splitVariable: 'sex', weightVariable: 'score', dataRevision: 4 });
    const h = harness();
    const file = { commands: [TTEST, { method: 'no_such', params: {}, title: 'x' }, { ...TTEST, method: 'chi_independence', title: 'Crosstabs' }] };
    const outcome = await replayAnalysisScript(picking(JSON.stringify(file)), h.deps);

    expect(outcome).toEqual({ succeeded: 2, failed: 1 });
    expect(h.messages).toEqual(['Script replay finished: 2 succeeded, 1 failed.']);
    expect(h.loads).toEqual([dataset]);
    // Filter, split and weight do not apply: the current data set itself goes to every run.
    expect(h.runs.every((r) => r.dataset === dataset)).toBe(true);
    expect(h.runs[0].params).toEqual({ testVariable: 'score', groupVariable: 'sex', _locale: 'en-US' });
    const state = useAppStore.getState();
    expect(state.results.map((r) => [r.analysisId, r.title, r.timestamp])).toEqual([
      ['ttest_ind', '独立样本 t 检验', 1767000000000],
      ['chi_independence', 'Crosstabs', 1767000000000],
    ]);
    expect(state.results.some((r) => 'rowsUsed' in r || 'splitGroup' in r || 'scenarioId' in r)).toBe(false);
    expect([state.analysisScript, state.opLogs, state.dataRevision]).toEqual([[], [], 4]);
  });

  it('gives three results of one title for the three commands of a split run', async () => {
    useAppStore.setState({ dataset: data() });
    const h = harness({ title: 'Independent-Samples t Test' });
    await replayAnalysisScript(picking(JSON.stringify({ commands: [TTEST, TTEST, TTEST] })), h.deps);
    expect(useAppStore.getState().results.map((r) => r.title)).toEqual(Array(3).fill('Independent-Samples t Test'));
  });

  it.each([
    ['without a data set', false, '{}', [TEXTS['alert.needData']]],
    ['when the file is not JSON', true, 'nope', ['脚本文件不是有效的 JSON']],
    ['when the only command lacks a title', true, JSON.stringify({ commands: [{ method: 'ttest_ind', params: {} }] }), [TEXTS['script.empty']]],
  ])('stops with one message %s', async (_name, withData, text, messages) => {
    if (withData) useAppStore.setState({ dataset: data() });
    const h = harness();
    expect(await replayAnalysisScript(picking(text), h.deps)).toBeNull();
    expect([h.messages, h.runs]).toEqual([messages, []]);
  });

  it('stays silent when the user cancels the file choice', async () => {
    useAppStore.setState({ dataset: data() });
    const h = harness();
    expect(await replayAnalysisScript(picking(null), h.deps)).toBeNull();
    expect(h.messages).toEqual([]);
  });

  it('reports a data set the engine cannot load and runs nothing', async () => {
    useAppStore.setState({ dataset: data() });
    const h = harness({ loadError: 'Traceback (most recent call last):\nMemoryError' });
    expect(await replayAnalysisScript(picking(JSON.stringify({ commands: [TTEST] })), h.deps)).toBeNull();
    expect([h.messages, h.runs, useAppStore.getState().results]).toEqual([['Traceback (most recent call last):\nMemoryError'], [], []]);
  });
});
