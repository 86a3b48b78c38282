import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../workspace/i18n';
import { AiChatPanel } from './AiChatPanel';
import { AI_MESSAGES, makeAiError, type AiCallOptions, type ChatMessage } from './client';
import { appendPiece, conversationForRetry } from './conversation';
import { QA_SYSTEM_PROMPT } from './prompts';

const interpretation = { conclusions: ['差异显著'], paperText: 't(58) = 4.12, p < .001。', cautions: ['不发送'] };

/** A scripted service: each call waits until the test streams pieces and ends it, as the client does. */
function scriptedService() {
  const calls: { messages: ChatMessage[]; options: AiCallOptions; piece(text: string): void; finish(): void; fail(kind: 'server'): void }[] = [];
  const call = vi.fn((messages: readonly ChatMessage[], options: AiCallOptions = {}) =>
    new Promise<string>((resolve, reject) => {
      let answer = '';
      options.signal?.addEventListener('abort', () => (answer === '' ? reject(makeAiError(AI_MESSAGES.cancelled, 'cancelled', '')) : resolve(answer)));
      calls.push({
        messages: [...messages],
        options,
        piece: (text) => {
          answer += text;
          options.onChunk?.(text);
        },
        finish: () => resolve(answer),
        fail: () => reject(makeAiError('AI 服务返回错误（HTTP 500）', 'server', '')),
      });
    }),
  );
  return { call, calls, last: () => calls[calls.length - 1] };
}

const input = () => screen.getByRole('textbox') as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const enter = (shiftKey = false) => fireEvent.keyDown(input(), { key: 'Enter', shiftKey });
const turns = () => [...document.querySelectorAll('[data-role]')].map((n) => [n.getAttribute('data-role'), n.textContent]);

beforeEach(() => setLocale('zh-CN'));
afterEach(cleanup);

describe('conversation helpers', () => {
  it('a piece joins the answer being written or starts one; a retry keeps up to the last question', () => {
    const asked = [{ role: 'user' as const, content: 'q' }];
    expect(appendPiece(appendPiece(asked, 'a'), 'b')).toEqual([...asked, { role: 'assistant', content: 'ab' }]);
    expect(conversationForRetry([...asked, { role: 'assistant', content: 'part' }])).toEqual(asked);
    expect(conversationForRetry([])).toBeNull();
  });
});

describe('AiChatPanel', () => {
  it('sends the rules, the summary and the whole conversation, streaming the answer in', async () => {
    const service = scriptedService();
    render(<AiChatPanel title="t 检验" interpretation={interpretation} onClose={vi.fn()} call={service.call} />);
    expect(screen.getByTestId('ai-chat-intro')).toBeTruthy();
    type('  p 值是什么？ ');
    enter();
    expect(input().value).toBe('');
    expect(screen.getByTestId('ai-chat-thinking')).toBeTruthy();
    const [system, user] = service.last().messages;
    expect(system).toEqual({ role: 'system', content: `${QA_SYSTEM_PROMPT}\n\n当前分析：t 检验\n统计结论：\n- 差异显著\n\n论文表述：t(58) = 4.12, p < .001。` });
    expect(user).toEqual({ role: 'user', content: 'p 值是什么？' });
    expect(service.last().options.task).toBe('chat');
    act(() => service.last().piece('显著性'));
    act(() => service.last().piece('**水平**'));
    expect(screen.queryByTestId('ai-chat-thinking')).toBeNull();
    await act(async () => service.last().finish());
    expect(turns()).toEqual([['user', 'p 值是什么？'], ['assistant', '显著性水平复制']]);

    type('再问');
    fireEvent.click(screen.getByRole('button', { name: '发送' }));
    expect(service.last().messages.slice(1).map((m) => m.role)).toEqual(['user', 'assistant', 'user']);
  });

  it('shows a fast stream in batches, and says so when the answer was cut at the limit', async () => {
    const service = scriptedService();
    render(<AiChatPanel title="x" interpretation={interpretation} onClose={vi.fn()} call={service.call} />);
    type('问');
    enter();
    act(() => {
      for (const piece of ['一', '二', '三']) service.last().piece(piece);
    });
    // The first piece at once; the others with the next batch or at the end.
    expect(turns().at(-1)).toEqual(['assistant', '一复制']);
    act(() => service.last().options.onCut?.());
    await act(async () => service.last().finish());
    expect(turns().at(-1)?.[1]).toContain('一二三');
    expect(screen.getByTestId('ai-answer-cut').textContent).toBe('回答过长，只保留了前 200,000 个字符，其余部分未读取。');
  });

  it('sends nothing for blanks or while an answer streams; Shift+Enter is a new line', () => {
    const service = scriptedService();
    render(<AiChatPanel title="x" interpretation={interpretation} onClose={vi.fn()} call={service.call} />);
    type('   ');
    expect((screen.getByRole('button', { name: '发送' }) as HTMLButtonElement).disabled).toBe(true);
    enter();
    type('a');
    enter(true);
    expect(service.call).not.toHaveBeenCalled();
    enter();
    type('b');
    enter();
    expect(service.call).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['after part of the answer keeps that part and shows no error', true, [['user', 'q'], ['assistant', '一半复制']], null],
    ['before the answer began shows the stopped message', false, [['user', 'q']], AI_MESSAGES.cancelled],
  ])('Stop %s', async (_name, partial, expectedTurns, error) => {
    const service = scriptedService();
    render(<AiChatPanel title="x" interpretation={interpretation} onClose={vi.fn()} call={service.call} />);
    type('q');
    enter();
    if (partial) act(() => service.last().piece('一半'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '停止' })));
    expect(turns()).toEqual(expectedTurns);
    expect(screen.queryByTestId('ai-chat-error')?.textContent?.replace('重试', '').trim() ?? null).toBe(error);
  });

  it('Retry after a failure resends the last question without the partial answer', async () => {
    const service = scriptedService();
    render(<AiChatPanel title="x" interpretation={interpretation} onClose={vi.fn()} call={service.call} />);
    type('q1');
    enter();
    await act(async () => service.last().finish());
    type('q2');
    enter();
    act(() => service.last().piece('部分'));
    await act(async () => service.last().fail('server'));
    expect(screen.getByRole('alert').textContent).toContain('AI 服务返回错误（HTTP 500）');
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(service.last().messages.slice(1)).toEqual([
      { role: 'user', content: 'q1' },
      { role: 'user', content: 'q2' },
    ]);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(turns()).toEqual([['user', 'q1'], ['user', 'q2']]);
  });

  it('closing cancels a running answer; the backdrop closes only while idle', async () => {
    const service = scriptedService();
    const onClose = vi.fn();
    render(<AiChatPanel title="x" interpretation={interpretation} onClose={onClose} call={service.call} />);
    type('q');
    enter();
    fireEvent.mouseDown(screen.getByTestId('ai-chat'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(service.last().options.signal?.aborted).toBe(true);
  });

  it.each([
    ['marks the answer copied', true],
    ['offers a prompt box when the clipboard refuses', false],
  ])('copying %s', async (_name, allowed) => {
    const service = scriptedService();
    const writeText = allowed ? vi.fn().mockResolvedValue(undefined) : vi.fn().mockRejectedValue(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(null);
    render(<AiChatPanel title="x" interpretation={interpretation} onClose={vi.fn()} call={service.call} />);
    type('q');
    enter();
    act(() => service.last().piece('答案'));
    await act(async () => service.last().finish());
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '复制' })));
    expect(writeText).toHaveBeenCalledWith('答案');
    expect(screen.queryByRole('button', { name: '已复制' }) !== null).toBe(allowed);
    expect(prompt.mock.calls).toEqual(allowed ? [] : [['复制 AI 回答：', '答案']]);
    prompt.mockRestore();
  });
});
