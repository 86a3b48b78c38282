import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { setLocale } from '../workspace/i18n';
import type { AnalysisDefinition } from '../analysis/types';
import type { ResultRecord } from '../workspace/types';
import './index';
import { DiagnosticsPanel, type DiagnosticsDeps } from './DiagnosticsPanel';
import { scenarioDataset } from './fixtures';
import { HIGHLIGHT_MS, ScenarioDialog } from './ScenarioDialog';
import type { FlowDeps } from './runFlow';

const press = (key: string, target: Element = document.body) => fireEvent.keyDown(target, { key });
const store = () => useAppStore.getState();
const wizardStep = () => document.querySelector('[data-scenario-dialog]')?.getAttribute('data-step') ?? null;

beforeEach(() => {
  setLocale('zh-CN');
  useAppStore.setState(createInitialAppFields());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function fakeFlow(run: (definition: AnalysisDefinition) => Promise<void>): FlowDeps {
  let n = 0;
  return {
    store: useAppStore,
    getAnalysis: (id) => ({ id, method: id, nameKey: `analysis.${id}.name`, titleKey: '', menuLabelKey: '', categoryKey: '', fields: [] }),
    runAnalysis: async (definition) => {
      await run(definition);
      return [];
    },
    makeId: (p) => `${p}_${++n}`,
  };
}

function openWizard(id: string, values: Record<string, unknown>, flowDeps?: FlowDeps) {
  useAppStore.setState({ dataset: scenarioDataset(), datasetName: 'd' });
  store().openScenario(id);
  store().updateScenarioValues(values);
  return render(<ScenarioDialog onCommand={vi.fn()} flowDeps={flowDeps} />);
}
const button = (name: string) => within(screen.getByRole('dialog')).getByRole('button', { name });

describe('scenario wizard', () => {
  it('reviews, runs and completes; Escape on review goes to the chooser and back resumes', async () => {
    openWizard('S5', { variables: ['x1', 'x2'], includePartial: true, controls: ['score'] }, fakeFlow(async () => undefined));
    fireEvent.click(button('检查并预览方法'));
    expect(screen.getByText('输入检查通过。以下提示不会阻止运行，请结合研究设计判断。')).toBeTruthy();
    const preview = screen.getByTestId('method-preview');
    expect(within(preview).getByText('偏相关分析')).toBeTruthy();

    press('Escape');
    expect(store().scenarioWallOpen).toBe(true);
    act(() => store().openScenario('S5'));
    expect(store().scenarioFlow!.step).toBe('precheck');

    await act(async () => fireEvent.click(button('运行分析')));
    expect(wizardStep()).toBe('results');
    expect(screen.getByTestId('scenario-completed').textContent).toBe('已完成 2 个分析步骤。结果已添加到右侧结果栏。');
    fireEvent.click(button('重新分析'));
    expect(store().scenarioFlow).toMatchObject({ step: 'input', values: { includePartial: true } });
  });

  it('ignores Escape while running but keeps the close button as a way out', async () => {
    let finish: () => void = () => undefined;
    openWizard('S2', { testVariable: 'score', groupVariable: 'group', independent: true }, fakeFlow(() => new Promise((r) => (finish = r))));
    fireEvent.click(button('检查并预览方法'));
    fireEvent.click(button('运行分析'));
    expect(wizardStep()).toBe('running');
    press('Escape');
    expect(store().scenarioWallOpen).toBe(false);
    expect((button('返回场景列表') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button('关闭向导'));
    expect(store().scenarioFlow).toBeNull();
    await act(async () => finish());
  });

  it('shows a failed step with its message, retries it, and blocks a run the precheck refuses', async () => {
    let fail = true;
    openWizard(
      'S2',
      { testVariable: 'score', groupVariable: 'group', independent: true },
      fakeFlow(async () => {
        if (fail) throw new Error('第一行\n第二行');
      }),
    );
    fireEvent.click(button('检查并预览方法'));
    await act(async () => fireEvent.click(button('运行分析')));
    expect(wizardStep()).toBe('precheck');
    expect(screen.getByRole('alert').textContent).toBe('第一行\n第二行');
    expect(screen.getByTestId('failed-step').textContent).toBe('“独立样本 t 检验（含 Welch 校正）”步骤未完成。已完成的结果与输入会保留。');
    fail = false;
    await act(async () => fireEvent.click(button('重试此步骤')));
    expect(wizardStep()).toBe('results');

    // The data changed under the review: Run sends the wizard back to the review.
    act(() => store().restartScenario());
    fireEvent.click(button('检查并预览方法'));
    act(() => useAppStore.setState({ filterExpression: 'score < 0' }));
    expect((button('运行分析') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('当前筛选后没有可分析的个案。请调整或清除筛选条件。')).toBeTruthy();
  });

  it('Fix returns to the field and rings it for 2.4 seconds', () => {
    vi.useFakeTimers();
    openWizard('S2', { testVariable: 'score', groupVariable: 'three', independent: true });
    fireEvent.click(button('检查并预览方法'));
    const line = screen.getByText(/分组变量的类别数多于场景要求/).closest('li')!;
    expect(line.textContent).toMatch(/^二分类分组变量: /);
    fireEvent.click(within(line).getByRole('button', { name: '去修改' }));
    const field = () => document.querySelector('[data-scenario-field="groupVariable"]')!;
    expect(field().className).toMatch(/ring-red-500/);
    act(() => vi.advanceTimersByTime(HIGHLIGHT_MS - 1));
    expect(field().className).toMatch(/ring-red-500/);
    act(() => vi.advanceTimersByTime(1));
    expect(field().className).not.toMatch(/ring-red-500/);
  });
});

describe('the power wizard and the review, in English', () => {
  const shownFields = () => [...document.querySelectorAll('[data-scenario-field]')].map((f) => f.getAttribute('data-scenario-field'));
  const previewLines = () => [...screen.getByTestId('method-preview').querySelectorAll('li li')].map((li) => li.textContent);

  it('shows only the inputs the question uses, refuses a box without a number and reviews by labels', async () => {
    setLocale('en-US');
    openWizard('S10', {}, fakeFlow(async () => undefined));
    expect(shownFields()).toEqual(['test', 'solveFor', 'alpha', 'power', 'effectSize']);
    fireEvent.change(screen.getByLabelText('Test'), { target: { value: 'anova' } });
    fireEvent.change(screen.getByLabelText('Solve for'), { target: { value: 'power' } });
    expect(shownFields()).toEqual(['test', 'solveFor', 'alpha', 'effectSize', 'n', 'groups']);

    act(() => store().updateScenarioValues({ alpha: Number.NaN }));
    expect(screen.getByText('Alpha needs a number')).toBeTruthy();
    fireEvent.click(button('Check and review method'));
    const blocked = screen.getByTestId('precheck').querySelector('[data-issue="scenario.precheck.notNumber"]');
    expect(blocked?.textContent).toMatch(/^Alpha: Needs a number\./);
    expect((button('Run analysis') as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(button('Back to edit'));
    act(() => store().updateScenarioValues({ alpha: 0.05 }));
    fireEvent.click(button('Check and review method'));
    expect(previewLines()).toEqual(['Test: One-way ANOVA', 'Solve for: Power', 'Alpha: 0.05', 'Effect size: 0.5', 'Sample size N: 100', 'Groups: 3']);
    await act(async () => fireEvent.click(button('Run analysis')));
    expect(screen.getByTestId('scenario-completed').textContent).toBe('Completed 1 analysis step. Results have been added to the results panel.');
  });

  it('shows check boxes as yes or no and options by their labels', () => {
    setLocale('en-US');
    openWizard('S3', { dependent: 'score', factor: 'group', postHoc: 'lsd', welch: true });
    fireEvent.click(button('Check and review method'));
    expect(previewLines()).toEqual([
      'Dependent Variable: score',
      'Factor (grouping variable): group',
      'Post hoc: LSD: Yes',
      'Post hoc: Tukey HSD: No',
      'Welch correction + Games-Howell post hoc: Yes',
    ]);
  });
});

function s3Record(extra: Partial<ResultRecord> = {}): ResultRecord {
  return {
    id: 'res1',
    analysisId: 'anova_one',
    title: 'ANOVA',
    timestamp: 0,
    result: { method: 'anova_one', title: '', tables: [], summary: { levene: { p: 0.004 }, dependent: 'score', factor: 'three' }, n: 40, warnings: [], notes: [] },
    scenarioId: 'S3',
    scenarioRunId: 'run1',
    scenarioStepId: 'one-way-anova',
    scenarioStepOrder: 0,
    scenarioParams: { dependent: 'score', factor: 'three', lsd: false, tukey: true, welch: false },
    ...extra,
  };
}

describe('DiagnosticsPanel', () => {
  function rerunDeps(answer: boolean, known = true): DiagnosticsDeps & { runs: unknown[][]; asked: string[] } {
    const runs: unknown[][] = [];
    const asked: string[] = [];
    return {
      runs,
      asked,
      confirm: (text) => (asked.push(text), answer),
      getAnalysis: (id) => (known ? ({ id } as AnalysisDefinition) : undefined),
      runAnalysis: async (d, p, c) => void runs.push([d.id, p, c]),
      makeId: (p) => `${p}_9`,
      callAi: async () => {
        throw new Error('no AI in this test');
      },
    };
  }

  it('shows the S3 note and reruns with Welch after confirmation', async () => {
    const deps = rerunDeps(true);
    useAppStore.setState({ results: [s3Record()] });
    render(<DiagnosticsPanel record={s3Record()} deps={deps} />);
    const note = document.querySelector('[data-diagnostic="levene-welch"]')!;
    expect(note.getAttribute('data-severity')).toBe('warning');
    expect(note.textContent).toContain('Levene 检验 p = 0.00400。');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '按建议重新运行' })));
    expect(deps.asked).toEqual([
      '将使用「直接使用 Welch 方差分析（不假设方差齐）」重新运行：dependent=score, factor=three, lsd=false, tukey=false, welch=true。原结果会保留，是否继续？',
    ]);
    expect(deps.runs).toEqual([
      ['anova_one', { dependent: 'score', factor: 'three', lsd: false, tukey: false, welch: true }, { scenarioRunId: 'run1', scenarioId: 'S3', stepId: 'one-way-anova-rerun-run_9', stepOrder: 1 }],
    ]);
  });

  it('runs nothing when the user cancels, and names a missing definition in English', async () => {
    const cancelled = rerunDeps(false);
    render(<DiagnosticsPanel record={s3Record()} deps={cancelled} />);
    fireEvent.click(screen.getByRole('button', { name: '按建议重新运行' }));
    expect(cancelled.runs).toEqual([]);
    cleanup();
    render(<DiagnosticsPanel record={s3Record()} deps={rerunDeps(true, false)} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '按建议重新运行' })));
    expect(screen.getByRole('alert').textContent).toBe('Missing analysis definition: anova_one');
  });

  it('draws nothing for a record without notes', () => {
    const { container } = render(<DiagnosticsPanel record={s3Record({ scenarioParams: { welch: true } })} />);
    expect(container.innerHTML).toBe('');
  });
});
