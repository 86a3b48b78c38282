// The help and about dialog, the feedback dialog and the tutorial view against the store.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { Dataset, createVariable } from '../workspace/model';
import { setLocale } from '../workspace/i18n';
import { HelpAboutDialog } from './HelpAboutDialog';
import { FeedbackDialog } from './FeedbackDialog';
import { TutorialView } from './TutorialView';
import { useFeedbackForm } from './feedback';

beforeEach(() => {
  setLocale('zh-CN');
  useAppStore.setState({ ...createInitialAppFields() });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const withData = () => useAppStore.setState({ dataset: new Dataset([createVariable({ name: 'a' })], [[1]]) });

describe('HelpAboutDialog', () => {
  it('without data the guide button shows the message and keeps the dialog open', () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    useAppStore.getState().openHelp('help');
    render(<HelpAboutDialog />);
    expect(screen.getAllByRole('row')).toHaveLength(12);
    fireEvent.click(document.querySelector('[data-guide=ttest_ind]')!);
    expect(alert).toHaveBeenCalledWith('请先打开数据文件或示例数据。');
    expect(useAppStore.getState().helpDialog).toBe('help');
    expect(useAppStore.getState().analysisDialog).toBeNull();
  });

  it('with data it opens the procedure and closes itself', () => {
    withData();
    useAppStore.getState().openHelp('help');
    render(<HelpAboutDialog />);
    fireEvent.click(document.querySelector('[data-guide=kmo]')!);
    expect(useAppStore.getState().analysisDialog).toEqual({ analysisId: 'kmo' });
    expect(useAppStore.getState().helpDialog).toBeNull();
  });

  it('the about view keeps the product name in both languages and follows the language', () => {
    useAppStore.getState().openHelp('about');
    const { rerender } = render(<HelpAboutDialog />);
    expect(screen.getByText('Nimbra 衡析')).toBeTruthy();
    expect(screen.getByText('AI 可核验统计分析平台 · v0.1.2')).toBeTruthy();
    setLocale('en-US');
    rerender(<HelpAboutDialog />);
    expect(screen.getByText('Nimbra 衡析')).toBeTruthy();
    expect(screen.getByText('AI-Verifiable Statistical Analysis Platform · v0.1.2')).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(useAppStore.getState().helpDialog).toBe('about');
    fireEvent.click(screen.getByText('Got it'));
    expect(useAppStore.getState().helpDialog).toBeNull();
  });

  it('the tutorial button closes the dialog and opens the tutorial inside the host', () => {
    (window as { __NIMBRA_HOST__?: unknown }).__NIMBRA_HOST__ = { invoke: async () => null };
    try {
      useAppStore.getState().openHelp('help');
      render(<HelpAboutDialog />);
      fireEvent.click(screen.getByText('打开完整新手教程（35 种分析、指标词典、常见问题）'));
      expect(useAppStore.getState().helpDialog).toBeNull();
      expect(useAppStore.getState().tutorialOpen).toBe(true);
    } finally {
      delete (window as { __NIMBRA_HOST__?: unknown }).__NIMBRA_HOST__;
    }
  });
});

// A loopback address no service listens on: nothing in these tests is sent.
const LOOPBACK = 'http://127.0.0.1:9';

describe('FeedbackDialog', () => {
  it('replaces the help dialog, enables sending from ten characters and keeps its fields', () => {
    useAppStore.getState().openHelp('help');
    useAppStore.getState().openHelp('feedback');
    const { rerender } = render(
      <>
        <HelpAboutDialog />
        <FeedbackDialog serviceUrl={LOOPBACK} />
      </>,
    );
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    const send = () => screen.getByTestId('feedback-send') as HTMLButtonElement;
    const text = screen.getByPlaceholderText('请描述你遇到的问题或建议（至少 10 个字）…');
    fireEvent.change(text, { target: { value: ' 123456789 ' } });
    expect(send().disabled).toBe(true);
    fireEvent.change(text, { target: { value: '1234567890' } });
    expect(send().disabled).toBe(false);
    fireEvent.click(screen.getByText('关闭'));
    expect(useAppStore.getState().helpDialog).toBeNull();
    useAppStore.getState().openHelp('feedback');
    rerender(<FeedbackDialog serviceUrl={LOOPBACK} />);
    expect((screen.getByPlaceholderText('请描述你遇到的问题或建议（至少 10 个字）…') as HTMLTextAreaElement).value).toBe('1234567890');
    expect(useFeedbackForm.getState().category).toBe('bug');
  });

  it('without a service of the build it sends nothing, says so and copies the message', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    setLocale('en-US');
    useFeedbackForm.getState().set({ category: 'feature', contact: ' me@example.test ', message: '', status: { kind: 'idle', message: '' } });
    useAppStore.getState().openHelp('feedback');
    render(<FeedbackDialog />);
    expect(screen.getByTestId('feedback-not-set-up').textContent).toBe(
      'No feedback service is set up in this build, so nothing is sent. You can copy your message and pass it on another way.',
    );
    expect(screen.queryByTestId('feedback-send')).toBeNull();
    const copy = screen.getByTestId('feedback-copy') as HTMLButtonElement;
    expect(copy.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('Describe the issue or idea (at least 10 characters)…'), { target: { value: ' Add a dark theme ' } });
    await act(async () => {
      fireEvent.click(copy);
      await Promise.resolve();
    });
    expect(writeText).toHaveBeenCalledWith('Type: Request a feature\nContact: me@example.test\n\nAdd a dark theme');
    expect(copy.textContent).toBe('Copied');
    expect(fetchSpy).not.toHaveBeenCalled();
    delete (navigator as { clipboard?: unknown }).clipboard;
  });
});

describe('TutorialView', () => {
  it('frames the manual and closes from its button', () => {
    useAppStore.getState().openTutorial();
    render(<TutorialView />);
    expect(document.querySelector('iframe')?.getAttribute('src')).toBe('help.html');
    fireEvent.click(screen.getByLabelText('关闭'));
    expect(useAppStore.getState().tutorialOpen).toBe(false);
  });

  it.each([
    [true, []],
    [false, ['help.html']],
  ])('with a host bridge %s offers to open the manual in its own tab: %j', (host, opened) => {
    const detached: string[] = [];
    const env = { showMessage: () => {}, hasHostBridge: () => host, openDetached: (url: string) => void detached.push(url), timeOfDay: () => '' };
    useAppStore.getState().openTutorial();
    render(<TutorialView env={env} />);
    const button = screen.queryByText('在新标签页打开');
    if (button) fireEvent.click(button);
    expect(detached).toEqual(opened);
  });
});

describe('the help guide', () => {
  it('lets its question and method columns wrap inside the panel', () => {
    setLocale('en-US');
    useAppStore.getState().openHelp('help');
    render(<HelpAboutDialog />);
    const row = screen.getByText('Do scale items measure the same construct (internal consistency)?').closest('tr')!;
    expect([...row.cells].map((c) => c.classList.contains('cell-wrap'))).toEqual([true, true, false]);
    expect(screen.getByText(/Expert Methods menu/).textContent).not.toMatch(/Analyze menu/);
    expect(screen.getByText(/local Python engine/).textContent).not.toMatch(/WebAssembly/);
  });
});
