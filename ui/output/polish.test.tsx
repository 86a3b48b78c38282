// The AI actions of a result card: polishing its paper text and opening the follow-up chat.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AiCallOptions, ChatMessage } from '../ai/client';
import { AiError } from '../ai/client';
import { POLISH_SYSTEM_PROMPT } from '../ai/prompts';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { setLocale } from '../workspace/i18n';
import { DEFAULT_SETTINGS, useSettingsStore } from '../workspace/settingsStore';
import type { AnalysisResult, ResultRecord } from '../workspace/types';
import { registerChartParts } from './chartSetup';
import ttestInd from './fixtures/ttest_ind.json';
import { ResultCard } from './ResultCard';

const callAi = vi.hoisted(() => vi.fn<(m: readonly ChatMessage[], o?: AiCallOptions) => Promise<string>>());
vi.mock('../ai/client', async (actual) => ({ ...(await actual<typeof import('../ai/client')>()), callAi }));

const stored: ResultRecord = { id: 'r', analysisId: 'ttest_ind', title: '独立样本 t 检验', timestamp: 0, result: (ttestInd as { result: AnalysisResult }).result };
const paper = () => screen.getByTestId('paper-text').textContent;
const polishButton = () => document.querySelector('[data-action=ai-polish]') as HTMLButtonElement;

beforeAll(() => registerChartParts('svg'));
beforeEach(() => {
  setLocale('zh-CN');
  useAppStore.setState(createInitialAppFields());
  useSettingsStore.setState({ ...DEFAULT_SETTINGS, aiEnabled: true });
  callAi.mockReset();
});
afterEach(cleanup);

describe('result card AI actions', () => {
  it.each([
    ['polish', () => fireEvent.click(polishButton())],
    ['chat', () => fireEvent.click(screen.getByRole('button', { name: 'AI 追问' }))],
  ])('%s with AI disabled opens the settings and sends nothing', (_name, press) => {
    useSettingsStore.setState({ aiEnabled: false });
    render(<ResultCard stored={stored} />);
    expect(polishButton().title).toBe('启用 AI 后可润色，点击前往设置');
    press();
    expect(useAppStore.getState().settingsOpen).toBe(true);
    expect(callAi).not.toHaveBeenCalled();
    expect(screen.queryByTestId('ai-chat')).toBeNull();
  });

  it('streams the polished text in, then shows it with a switch back to the rule-based draft', async () => {
    let finish: (text: string) => void = () => undefined;
    callAi.mockImplementation((_m, options) => {
      options?.onChunk?.('润色');
      return new Promise((resolve) => (finish = (text) => (options?.onChunk?.(text), resolve(`润色${text}`))));
    });
    render(<ResultCard stored={stored} />);
    const original = paper();
    expect(polishButton().title).toBe('使用 AI 润色（仅发送统计摘要）');
    fireEvent.click(polishButton());
    const [messages, options] = callAi.mock.calls[0];
    expect(messages[0]).toEqual({ role: 'system', content: POLISH_SYSTEM_PROMPT });
    expect(messages[1].content).toMatch(/^分析类型：独立样本 t 检验\n\n自动生成的论文表述草稿：\n/);
    expect(messages[1].content).toContain(original);
    expect(options?.task).toBe('polish');
    expect([paper(), polishButton().textContent, polishButton().disabled]).toEqual(['润色', '润色中…', true]);
    await act(async () => finish('后的段落'));
    expect(paper()).toBe('润色后的段落');
    expect(screen.getByText('由 AI 润色生成，请核对统计量与表述。')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '规则原稿' }));
    expect(paper()).toBe(original);
    expect(screen.getByRole('button', { name: '规则原稿' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('a failure shows its message and keeps the rule-based text, with what was streamed behind the switch', async () => {
    callAi.mockImplementation(async (_m, options) => {
      options?.onChunk?.('半段');
      throw new AiError('请求超时，请检查网络或稍后重试', 'timeout');
    });
    render(<ResultCard stored={stored} />);
    const original = paper();
    await act(async () => fireEvent.click(polishButton()));
    expect(screen.getByTestId('ai-error').textContent).toBe('请求超时，请检查网络或稍后重试');
    expect(paper()).toBe(original);
    fireEvent.click(screen.getByRole('button', { name: 'AI 润色稿' }));
    expect(paper()).toBe('半段');
  });

  it('can be stopped: an answer begun stays as the polished text, one not begun says it was stopped', async () => {
    let signal: AbortSignal | undefined;
    callAi.mockImplementation((_m, options) => {
      signal = options?.signal;
      options?.onChunk?.('半段');
      return new Promise((resolve) => signal?.addEventListener('abort', () => resolve('半段')));
    });
    render(<ResultCard stored={stored} />);
    fireEvent.click(polishButton());
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '停止' })));
    expect(signal?.aborted).toBe(true);
    expect(paper()).toBe('半段');
    expect(screen.queryByRole('button', { name: '停止' })).toBeNull();

    callAi.mockImplementation(
      (_m, options) =>
        new Promise((_resolve, reject) => options?.signal?.addEventListener('abort', () => reject(new AiError('请求已停止', 'cancelled')))),
    );
    fireEvent.click(polishButton());
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '停止' })));
    expect(screen.getByTestId('ai-error').textContent).toBe('请求已停止');
  });

  it('says so under the polished text when the answer was cut at the limit', async () => {
    callAi.mockImplementation(async (_m, options) => {
      options?.onChunk?.('很长的段落');
      options?.onCut?.();
      return '很长的段落';
    });
    render(<ResultCard stored={stored} />);
    await act(async () => fireEvent.click(polishButton()));
    expect(paper()).toBe('很长的段落');
    expect(screen.getByTestId('ai-answer-cut').textContent).toBe('回答过长，只保留了前 200,000 个字符，其余部分未读取。');
  });

  it('opens the chat with the result title and closes it again', () => {
    render(<ResultCard stored={stored} />);
    fireEvent.click(screen.getByRole('button', { name: 'AI 追问' }));
    expect(screen.getByRole('dialog', { name: 'AI 追问 · 独立样本 t 检验' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.queryByTestId('ai-chat')).toBeNull();
  });
});
