// The scenarios' use of the AI service: the recommendation for a search that found nothing,
// and the plain-language explanation of a diagnostic.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AnalysisDefinition } from '../analysis/types';
import type { AiCallOptions, ChatMessage } from '../ai/client';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { setLocale } from '../workspace/i18n';
import { DEFAULT_SETTINGS, useSettingsStore } from '../workspace/settingsStore';
import type { ResultRecord } from '../workspace/types';
import './index';
import { DiagnosticsPanel } from './DiagnosticsPanel';
import { suggestionFromReply } from './recommend';
import { ScenarioWall } from './ScenarioWall';

type Call = (m: readonly ChatMessage[], o?: AiCallOptions) => Promise<string>;

beforeEach(() => {
  setLocale('zh-CN');
  useAppStore.setState(createInitialAppFields());
  useSettingsStore.setState({ ...DEFAULT_SETTINGS, aiEnabled: true });
});
afterEach(cleanup);

describe('reading the recommendation', () => {
  it.each([
    ['推荐 S10，然后 S1', 'S10'],
    ['推荐S3。', 'S3'],
    ['best match: s4 (paired)', 'S4'],
    ['S3, but unknown really', null],
    ['UNKNOWN', null],
    ['S11 fits', null],
    ['no id here', null],
  ])('%j suggests %j', (reply, id) => {
    expect(suggestionFromReply(`  ${reply} `)?.id ?? null).toBe(id);
    if (id) expect(suggestionFromReply(`  ${reply} `)?.reason).toBe(reply);
  });
});

describe('chooser recommendation', () => {
  const search = () => screen.getByRole('searchbox');
  const wall = (call: Call, onSelect = vi.fn()) => {
    render(<ScenarioWall hasData={false} onSelect={onSelect} onCommand={vi.fn()} onClose={vi.fn()} call={call} />);
    return onSelect;
  };
  const submit = () => fireEvent.submit(search().closest('form')!);

  it('sends nothing while some scenario is shown or the query is blank', () => {
    const call = vi.fn<Call>();
    wall(call);
    submit();
    fireEvent.change(search(), { target: { value: '比较' } });
    submit();
    expect(screen.queryByRole('button', { name: 'AI 帮我推荐' })).toBeNull();
    expect(call).not.toHaveBeenCalled();
  });

  it('with AI disabled shows the enable message and opens the settings instead', () => {
    useSettingsStore.setState({ aiEnabled: false });
    const call = vi.fn<Call>();
    wall(call);
    fireEvent.change(search(), { target: { value: '量子' } });
    submit();
    expect(call).not.toHaveBeenCalled();
    expect(useAppStore.getState().settingsOpen).toBe(true);
    expect(screen.getByTestId('scenario-ai-message').textContent).toBe('启用 AI 后可请求场景推荐或诊断解释；也可继续浏览全部场景。');
    fireEvent.click(screen.getByRole('button', { name: '启用 AI 后可请求场景推荐或诊断解释；也可继续浏览全部场景。' }));
  });

  it('sends the trimmed query and the ten titles, offers the suggestion, and drops it when the query changes', async () => {
    let answer: (text: string) => void = () => undefined;
    const call = vi.fn<Call>(() => new Promise((resolve) => (answer = resolve)));
    const onSelect = wall(call);
    fireEvent.change(search(), { target: { value: ' 前后对比 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'AI 帮我推荐' }));
    expect((screen.getByRole('button', { name: '正在推荐…' }) as HTMLButtonElement).disabled).toBe(true);
    const [messages, options] = call.mock.calls[0];
    expect(options).toEqual({ task: 'scenario_search' });
    expect(messages[0].content).toBe('根据可选场景标题和用户搜索词，推荐最匹配的场景 ID，并用一句话说明。只能从提供的场景 ID 中选择；若无法确定就回答 unknown。');
    const lines = messages[1].content.split('\n');
    expect(lines.slice(0, 3)).toEqual(['搜索词：前后对比', '可选场景：', 'S1: 描述样本特征']);
    expect(lines).toHaveLength(13);
    await act(async () => answer('S4：同一批对象的前后测。'));
    expect(screen.getByTestId('scenario-suggestion').textContent).toContain('S4：同一批对象的前后测。');
    const open = screen.getByRole('button', { name: '打开推荐场景：前后测与重复测量' });
    expect(open.getAttribute('title')).toBe('前后测与重复测量');
    fireEvent.click(open);
    expect(onSelect).toHaveBeenCalledWith('S4');
    fireEvent.change(search(), { target: { value: '前后对比！' } });
    expect(screen.queryByTestId('scenario-suggestion')).toBeNull();
  });

  it.each([
    ['an unknown answer', async () => 'unknown', 'AI 暂时无法确定合适场景，请换个说法或查看方法指南。'],
    ['a failure', async () => Promise.reject(new Error('x')), 'AI 推荐暂时不可用。你仍可浏览并选择全部场景。'],
  ])('%s gives its amber message', async (_name, reply, message) => {
    wall(vi.fn<Call>(reply));
    fireEvent.change(search(), { target: { value: '量子' } });
    await act(async () => submit());
    expect(screen.getByTestId('scenario-ai-message').textContent).toBe(message);
    expect(screen.queryByTestId('scenario-suggestion')).toBeNull();
  });
});

describe('diagnostic explanation', () => {
  const vifRecord: ResultRecord = {
    id: 'r',
    analysisId: 'regression_linear',
    title: 'reg',
    timestamp: 0,
    result: { method: 'regression_linear', title: '', tables: [], summary: { coefficients: [{ name: 'income', vif: 12.5 }] }, n: 50, warnings: [], notes: [] },
    scenarioId: 'S7',
    scenarioRunId: 'run',
    scenarioStepId: 'linear-regression',
    scenarioStepOrder: 0,
  };
  const panel = (call: Call) =>
    render(
      <DiagnosticsPanel
        record={vifRecord}
        deps={{ confirm: () => false, getAnalysis: () => ({}) as AnalysisDefinition, runAnalysis: async () => undefined, makeId: (p) => p, callAi: call }}
      />,
    );
  const why = () => screen.getByRole('button', { name: /为什么这样建议？|正在整理解释…/ }) as HTMLButtonElement;

  it('with AI disabled shows the enable message and opens the settings without calling the service', () => {
    useSettingsStore.setState({ aiEnabled: false });
    const call = vi.fn<Call>();
    panel(call);
    fireEvent.click(why());
    expect(call).not.toHaveBeenCalled();
    expect(useAppStore.getState().settingsOpen).toBe(true);
    expect(screen.getByRole('status').textContent).toBe('启用 AI 后可请求场景推荐或诊断解释；也可继续浏览全部场景。');
  });

  it('sends the figures but never the variable name, and shows the reply under the note', async () => {
    let answer: (text: string) => void = () => undefined;
    const call = vi.fn<Call>(() => new Promise((resolve) => (answer = resolve)));
    panel(call);
    fireEvent.click(why());
    expect([why().textContent, why().disabled]).toEqual(['正在整理解释…', true]);
    const [system, user] = call.mock.calls[0][0];
    expect(system.content).toBe('你是一位统计学教育助手。只根据提供的场景和汇总诊断统计量解释其一般含义；不得编造数据、变量、研究设计或因果结论。若信息不足，请明确说明。');
    expect(user.content.split('\n').slice(0, 4)).toEqual(['场景 ID：S7', '诊断 ID：vif-1', '可用汇总统计量：', 'vif: 12.5']);
    expect(user.content).not.toContain('income');
    await act(async () => answer('VIF 高说明共线性。'));
    expect(screen.getByTestId('diagnostic-explanation').textContent).toBe('VIF 高说明共线性。');
    expect(why().disabled).toBe(false);
  });

  it('a failure gives the amber unavailable message', async () => {
    panel(vi.fn<Call>(async () => Promise.reject(new Error('x'))));
    await act(async () => fireEvent.click(why()));
    expect(screen.getByRole('status').textContent).toBe('AI 推荐暂时不可用。你仍可浏览并选择全部场景。');
  });
});
