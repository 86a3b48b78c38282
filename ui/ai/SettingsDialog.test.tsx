import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { setLocale } from '../workspace/i18n';
import { clearApiKey, DEFAULT_SETTINGS, getApiKey, SETTINGS_STORAGE_KEY, useSettingsStore } from '../workspace/settingsStore';
import { AiError } from './client';
import { AI_PROVIDER_PRESETS, findProviderPreset } from './presets';
import { SettingsDialog, temperatureOf } from './SettingsDialog';

const settings = () => useSettingsStore.getState();
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const testButton = () => screen.getByRole('button', { name: '测试连接' }) as HTMLButtonElement;

function open(test = vi.fn<(c: unknown) => Promise<string>>()) {
  const view = render(<SettingsDialog test={test} />);
  act(() => useAppStore.getState().openSettings());
  return { view, test };
}

beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ ...DEFAULT_SETTINGS });
  useAppStore.setState(createInitialAppFields());
  clearApiKey();
});
afterEach(cleanup);

describe('provider presets', () => {
  it('are https addresses, the first one the default setting, and an unknown id finds the first', () => {
    expect(AI_PROVIDER_PRESETS.map((p) => [p.id, p.label, p.suggestedModel])).toEqual([
      ['deepseek', 'DeepSeek', 'deepseek-v4-pro'],
      ['kimi', 'Kimi', 'kimi-k3'],
      ['zhipu', '智谱 GLM', ''],
      ['custom', '自定义 OpenAI 兼容服务', ''],
    ]);
    for (const p of AI_PROVIDER_PRESETS.slice(0, 3)) expect(new URL(p.baseUrl).protocol).toBe('https:');
    expect(DEFAULT_SETTINGS.baseUrl).toBe(AI_PROVIDER_PRESETS[0].baseUrl);
    expect(findProviderPreset('nope').id).toBe('deepseek');
  });

  it("have exactly the origins the host's page policy admits for chat services", () => {
    const config = readFileSync(resolve(process.cwd(), 'src/config/config.cpp'), 'utf8');
    const admitted = [...config.matchAll(/k(?:DeepSeek|Kimi|Zhipu)Origin = "([^"]+)"/g)].map((m) => m[1]);
    expect(AI_PROVIDER_PRESETS.slice(0, 3).map((p) => new URL(p.baseUrl).origin)).toEqual(admitted);
  });
});

describe('SettingsDialog', () => {
  it('is hidden until opened, and Done and the close button close it', () => {
    render(<SettingsDialog />);
    expect(screen.queryByTestId('settings-dialog')).toBeNull();
    act(() => useAppStore.getState().openSettings());
    fireEvent.click(screen.getByRole('button', { name: '完成' }));
    expect(useAppStore.getState().settingsOpen).toBe(false);
    act(() => useAppStore.getState().openSettings());
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(useAppStore.getState().settingsOpen).toBe(false);
  });

  it('a preset replaces the typed address and model; the custom one empties both', () => {
    open();
    fireEvent.change(field('接口地址'), { target: { value: 'https://mine.example/v1' } });
    fireEvent.change(field('模型'), { target: { value: 'my-model' } });
    expect([settings().baseUrl, settings().model]).toEqual(['https://mine.example/v1', 'my-model']);
    fireEvent.change(field('模型服务'), { target: { value: 'kimi' } });
    expect([settings().provider, settings().baseUrl, settings().model]).toEqual(['kimi', 'https://api.moonshot.cn/v1', 'kimi-k3']);
    fireEvent.change(field('模型服务'), { target: { value: 'zhipu' } });
    expect(settings().model).toBe('');
    expect(field('模型').placeholder).toBe('请输入模型 ID');
    fireEvent.change(field('模型服务'), { target: { value: 'custom' } });
    expect([settings().baseUrl, settings().model]).toEqual(['', '']);
    expect(field('接口地址').placeholder).toBe('https://');
  });

  it('keeps the key in memory only, untrimmed, and enables the test and the clear link with it', () => {
    open();
    expect(testButton().disabled).toBe(true);
    expect(screen.queryByRole('button', { name: '清除会话密钥' })).toBeNull();
    fireEvent.change(field('API Key'), { target: { value: ' s' } });
    expect(field('API Key').type).toBe('password');
    expect(getApiKey()).toBe(' s');
    expect(testButton().disabled).toBe(false);
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY) ?? '').not.toContain(' s"');
    fireEvent.click(screen.getByRole('button', { name: '清除会话密钥' }));
    expect([getApiKey(), field('API Key').value, testButton().disabled]).toEqual(['', '', true]);
  });

  it.each([
    ['2', 2],
    ['0.7', 0.7],
    ['', 0],
    ['-1', -1],
  ])('temperature typed as %j saves %j', (typed, saved) => {
    open();
    fireEvent.change(field('温度'), { target: { value: typed } });
    expect(settings().temperature).toBe(saved);
    expect(temperatureOf(typed)).toBe(saved);
  });

  it('saves the switch and the language at once and relabels itself', () => {
    open();
    fireEvent.click(screen.getByLabelText('启用 AI 辅助（结果润色与追问）'));
    expect(settings().aiEnabled).toBe(true);
    fireEvent.change(field('界面语言'), { target: { value: 'en-US' } });
    expect(screen.getByRole('dialog', { name: 'Preferences' })).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY)!).state).toMatchObject({ aiEnabled: true, locale: 'en-US' });
    // Provider names stay as they are; the custom choice is no name and speaks the interface's language.
    expect([...(field('Provider') as unknown as HTMLSelectElement).options].map((o) => o.textContent)).toEqual([
      'DeepSeek',
      'Kimi',
      '智谱 GLM',
      'Custom OpenAI-compatible service',
    ]);
    expect(document.documentElement.lang).toBe('en-US');
    act(() => setLocale('zh-CN'));
    expect(document.documentElement.lang).toBe('zh-CN');
  });

  it('tests with the key field, shows the first 50 characters of an answer, and keeps the status while hidden', async () => {
    const answer = '连'.repeat(60);
    const { test } = open(vi.fn().mockResolvedValue(answer));
    fireEvent.change(field('API Key'), { target: { value: 'sk-1' } });
    await act(async () => fireEvent.click(testButton()));
    expect(test).toHaveBeenCalledWith(expect.objectContaining({ apiKey: 'sk-1', baseUrl: DEFAULT_SETTINGS.baseUrl, model: 'deepseek-flash' }));
    expect(screen.getByTestId('settings-test-status').textContent).toBe(`连接成功：${'连'.repeat(50)}`);
    act(() => useAppStore.getState().closeSettings());
    act(() => useAppStore.getState().openSettings());
    expect(screen.getByTestId('settings-test-status').textContent).toBe(`连接成功：${'连'.repeat(50)}`);
    expect(field('API Key').value).toBe('sk-1');
  });

  it('shows busy while testing and the failure message after', async () => {
    let fail: (e: Error) => void = () => undefined;
    open(vi.fn().mockReturnValue(new Promise((_, reject) => (fail = reject))));
    fireEvent.change(field('API Key'), { target: { value: 'sk-1' } });
    fireEvent.click(testButton());
    expect(screen.getByTestId('settings-test-status').textContent).toBe('测试中…');
    expect(testButton().disabled).toBe(true);
    await act(async () => fail(new AiError('API Key 无效或未授权（401/403）', 'auth')));
    expect(screen.getByTestId('settings-test-status').textContent).toBe('API Key 无效或未授权（401/403）');
  });
});
