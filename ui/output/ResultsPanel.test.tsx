import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { getInstanceByDom } from 'echarts/core';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { Dataset, createVariable } from '../workspace/model';
import { setLocale } from '../workspace/i18n';
import type { AnalysisResult, ChartSpec, ResultRecord } from '../workspace/types';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { registerChartParts } from './chartSetup';
import { ChartView } from './ChartView';
import { ResultsPanel } from './ResultsPanel';
import ttestInd from './fixtures/ttest_ind.json';

function record(id: string, result: Partial<AnalysisResult> = {}, extra: Partial<ResultRecord> = {}): ResultRecord {
  return {
    id,
    analysisId: 'x',
    title: `title ${id}`,
    timestamp: 0,
    result: { method: 'custom_table', title: id, tables: [], summary: {}, n: 100, warnings: [], notes: [], ...result },
    ...extra,
  };
}

const ttest = (id: string) => record(id, (ttestInd as { result: AnalysisResult }).result);
const titles = () => screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent);

beforeAll(() => registerChartParts('svg'));

beforeEach(() => {
  setLocale('zh-CN');
  useAppStore.setState({ ...createInitialAppFields(), dataset: new Dataset([createVariable({ name: 'a' })], [[1]]) });
});

afterEach(() => cleanup());

describe('ResultsPanel', () => {
  it('shows the empty text and no buttons without results', () => {
    render(<ResultsPanel />);
    expect(screen.getByText('尚无结果。运行分析后，统计表、解读与三线表入口会显示在这里。')).toBeTruthy();
    expect(screen.queryByText('清空全部')).toBeNull();
  });

  it('lists newest first, groups a scenario run under its raw id, and clears all', () => {
    useAppStore.setState({
      results: [
        record('A'),
        record('s0', {}, { scenarioRunId: 'run', scenarioId: 'S9', scenarioStepId: 'efa', scenarioStepOrder: 0 }),
        record('B'),
        record('s1', {}, { scenarioRunId: 'run', scenarioId: 'S9', scenarioStepId: 'kmo', scenarioStepOrder: 1 }),
      ],
      opLogs: ['10:00 one', '10:01 two'],
    });
    render(<ResultsPanel />);
    expect(titles()).toEqual(['title B', '分析场景：S9', 'title s0', 'title s1', 'title A']);
    expect(screen.getByText('步骤 1')).toBeTruthy();
    expect(screen.getByText('步骤 2')).toBeTruthy();
    expect(screen.getByText('操作记录（2）')).toBeTruthy();
    fireEvent.click(screen.getByText('清空全部'));
    expect(useAppStore.getState().results).toEqual([]);
    expect(useAppStore.getState().opLogs).toHaveLength(2);
  });

  it('deletes one card at once', () => {
    useAppStore.setState({ results: [record('A'), record('B')] });
    render(<ResultsPanel />);
    const cards = screen.getAllByRole('article');
    fireEvent.click(within(cards[0]).getByLabelText('删除结果'));
    expect(useAppStore.getState().results.map((r) => r.id)).toEqual(['A']);
  });

  it("a card's dialog opens in the page's body, outside the list's boxes that would cut it", () => {
    useAppStore.setState({ results: [ttest('a')] });
    render(<ResultsPanel />);
    fireEvent.click(screen.getByRole('button', { name: '三线表' }));
    const dialog = screen.getByRole('dialog');
    expect(dialog.closest('aside')).toBeNull();
    expect(screen.getByRole('article').closest('.result-batch')).not.toBeNull();
  });

  it('a card deleted or added leaves every other card as it was, in a long list', () => {
    // Two boxes of the list: the oldest ten and the two newest.
    useAppStore.setState({ results: Array.from({ length: 12 }, (_, i) => record(`r${i}`)) });
    render(<ResultsPanel />);
    const before = new Map(screen.getAllByRole('article').map((card) => [card.querySelector('h3')!.textContent, card]));
    act(() => useAppStore.getState().removeResult('r3'));
    act(() => useAppStore.getState().addResult(record('r12')));
    const after = screen.getAllByRole('article');
    expect(titles()).toEqual(['title r12', ...[11, 10, 9, 8, 7, 6, 5, 4, 2, 1, 0].map((i) => `title r${i}`)]);
    // Made anew, a card would lose what it shows (a polished text, an open chat).
    expect(after.slice(1).every((card) => before.get(card.querySelector('h3')!.textContent) === card)).toBe(true);
  });
});

describe('ResultCard', () => {
  it('a result without tables, warnings or notes still shows the interpretation and disclaimer', () => {
    useAppStore.setState({ results: [record('A')] });
    render(<ResultsPanel />);
    expect(screen.getByText('该分析暂无自动解读。')).toBeTruthy();
    expect(screen.getByText('自动解读基于统计规则生成，仅供参考；结论请以统计原则与专业判断为准。')).toBeTruthy();
  });

  it('a summary the rules cannot read shows the fallback conclusion, and charts fail quietly', () => {
    useAppStore.setState({ results: [record('bad', { method: 'reliability', summary: {} })] });
    render(<ResultsPanel />);
    expect(screen.getByText('自动解读生成失败，请查看统计表。')).toBeTruthy();
    expect(screen.queryByText('图表')).toBeNull();
  });

  it('shows warnings, notes and cautions, and follows a language switch', () => {
    useAppStore.setState({ results: [record('w', { warnings: ['careful'], notes: ['a note'], n: 12 })] });
    render(<ResultsPanel />);
    expect(screen.getByText('⚠ careful')).toBeTruthy();
    expect(screen.getByText('a note')).toBeTruthy();
    expect(screen.getByText('注意：本分析有效样本量 N = 12，样本较小，结果稳健性有限，解读需谨慎。')).toBeTruthy();
    act(() => setLocale('en-US'));
    expect(screen.getByText('No automatic interpretation is available for this analysis.')).toBeTruthy();
    expect(screen.getByText('Note: Valid N = 12 is small; results may not be robust — interpret with caution.')).toBeTruthy();
  });

  it('draws its charts and retitles them in the new language', () => {
    useAppStore.setState({ results: [ttest('t')] });
    render(<ResultsPanel />);
    expect(screen.getByText('组均值比较：score')).toBeTruthy();
    act(() => setLocale('en-US'));
    expect(screen.getByText('Group Means: score')).toBeTruthy();
  });

  it('copies the paper text, falling back to a prompt box when the clipboard fails', async () => {
    useAppStore.setState({ results: [ttest('t')] });
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(null);
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: vi.fn().mockRejectedValue(new Error('denied')) },
    });
    render(<ResultsPanel />);
    await act(async () => fireEvent.click(screen.getByText('复制')));
    expect(prompt).toHaveBeenCalledWith('复制以下论文表述：', screen.getByTestId('paper-text').textContent);
    prompt.mockRestore();
  });
});

describe('what a shown list lets go of', () => {
  setFlagsFromString('--expose-gc');
  const collect = runInNewContext('gc') as () => void;
  const settle = () => new Promise((r) => setTimeout(r, 20));

  it('clear all leaves none of the cleared records held by the mounted panel', async () => {
    render(<ResultsPanel />);
    const held: WeakRef<ResultRecord>[] = [];
    for (const id of ['r0', 'r1', 'r2']) {
      const shown = ttest(id);
      held.push(new WeakRef(shown));
      act(() => useAppStore.getState().addResult(shown));
    }
    act(() => useAppStore.getState().clearResults());
    await act(settle);
    collect();
    await settle();
    collect();
    expect(held.filter((ref) => ref.deref() !== undefined)).toHaveLength(0);
    expect(screen.queryAllByRole('article')).toHaveLength(0);
  });
});

describe('charts only near the view', () => {
  // A stand-in for the page's intersection observer, driven by the test.
  class FakeObserver {
    static all: FakeObserver[] = [];
    watched = new Set<Element>();
    constructor(
      readonly report: (entries: { target: Element; isIntersecting: boolean }[]) => void,
      readonly options: { root?: Element | null; rootMargin?: string },
    ) {
      FakeObserver.all.push(this);
    }
    observe(element: Element) {
      this.watched.add(element);
    }
    unobserve(element: Element) {
      this.watched.delete(element);
    }
    disconnect() {
      this.watched.clear();
    }
  }
  const show = (card: Element, near: boolean) =>
    act(() => FakeObserver.all.filter((o) => o.watched.has(card)).forEach((o) => o.report([{ target: card, isIntersecting: near }])));
  const drawn = (card: Element) => within(card as HTMLElement).getAllByTestId('chart-box').map((box) => getInstanceByDom(box) !== undefined);

  beforeEach(() => {
    FakeObserver.all = [];
    vi.stubGlobal('IntersectionObserver', FakeObserver);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('a card draws its charts when it comes near the visible list and lets them go when it leaves', async () => {
    useAppStore.setState({ results: [ttest('a'), ttest('b')] });
    render(<ResultsPanel />);
    const [newest, older] = screen.getAllByRole('article');
    // Watched against the scrolling list, a list's height beyond it each way.
    const observer = FakeObserver.all.find((o) => o.watched.has(newest))!;
    expect(observer.options.root).toBe(newest.closest('.overflow-y-auto'));
    expect(observer.options.rootMargin).toBe('100% 0px');
    expect([drawn(newest), drawn(older)]).toEqual([[false], [false]]);

    show(newest, true);
    await waitFor(() => expect([drawn(newest), drawn(older)]).toEqual([[true], [false]]));
    const chart = getInstanceByDom(within(newest).getByTestId('chart-box'))!;

    show(newest, false);
    show(older, true);
    expect(chart.isDisposed()).toBe(true);
    await waitFor(() => expect([drawn(newest), drawn(older)]).toEqual([[false], [true]]));
    // The title and the box keep the card's height while it is away.
    expect(within(newest).getByText('组均值比较：score')).toBeTruthy();
  });

  it('a cleared card stops being watched and disposes its charts', async () => {
    useAppStore.setState({ results: [ttest('a')] });
    render(<ResultsPanel />);
    const card = screen.getByRole('article');
    show(card, true);
    await waitFor(() => expect(drawn(card)).toEqual([true]));
    const chart = getInstanceByDom(within(card).getByTestId('chart-box'))!;
    act(() => useAppStore.getState().clearResults());
    expect(chart.isDisposed()).toBe(true);
    expect(FakeObserver.all.every((o) => o.watched.size === 0)).toBe(true);
  });
});

describe('ChartView', () => {
  const spec = (series: unknown[]): ChartSpec => ({
    kind: 'bar',
    title: 'T',
    option: { xAxis: { type: 'category', data: ['a', 'b'] }, yAxis: { type: 'value' }, series },
  });

  it('creates the chart with the view, replaces options whole, resizes with the box and disposes with it', () => {
    let onResize: () => void = () => undefined;
    const disconnect = vi.fn();
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(cb: () => void) {
          onResize = cb;
        }
        observe() {}
        disconnect = disconnect;
      },
    );
    const first = spec([
      { type: 'bar', data: [1, 2] },
      { type: 'bar', data: [3, 4] },
    ]);
    const { rerender, unmount } = render(<ChartView spec={first} />);
    const box = screen.getByTestId('chart-box');
    const chart = getInstanceByDom(box)!;
    expect((chart.getOption().series as unknown[]).length).toBe(2);

    rerender(<ChartView spec={spec([{ type: 'line', data: [5, 6] }])} />);
    expect((chart.getOption().series as { type: string }[]).map((s) => s.type)).toEqual(['line']);

    const resize = vi.spyOn(chart, 'resize');
    onResize();
    expect(resize).toHaveBeenCalled();

    unmount();
    expect(disconnect).toHaveBeenCalled();
    expect(chart.isDisposed()).toBe(true);
    vi.unstubAllGlobals();
  });
});
