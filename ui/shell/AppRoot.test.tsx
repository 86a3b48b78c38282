import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { engineClient } from '../engine/client';
import { scenarioDataset } from '../scenarios/fixtures';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { createVariable, Dataset } from '../workspace/model';
import { useSettingsStore } from '../workspace/settingsStore';
import { AppRoot, runCommand } from './AppRoot';
import { MainLayout } from './MainLayout';

const area = () => document.querySelector('[data-area]')?.getAttribute('data-area') ?? null;
const tabs = () => screen.queryAllByRole('tab').map((t) => [t.textContent, t.getAttribute('aria-selected')]);
const press = (key: string) => fireEvent.keyDown(document.body, { key });
const store = () => useAppStore.getState();
const wizardStep = () => document.querySelector('[data-scenario-dialog]')?.getAttribute('data-step') ?? null;

function loadData() {
  act(() => useAppStore.getState().setDataset(new Dataset([createVariable({ name: 'x' })], [[1]]), 'd'));
}

beforeEach(() => {
  useAppStore.setState(createInitialAppFields());
  useSettingsStore.setState({ locale: 'zh-CN' });
  document.documentElement.lang = 'zh-CN';
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('AppRoot start-up', () => {
  it('marks the page with the saved locale and starts the engine once, after mounting', () => {
    useSettingsStore.setState({ locale: 'en-US' });
    const start = vi.spyOn(engineClient, 'start').mockImplementation(() => {
      // The layout is already in the document when the engine is started.
      expect(document.querySelector('[role="menubar"]')).not.toBeNull();
      useAppStore.getState().setEngineStatus('loading');
    });
    const { rerender } = render(<AppRoot />);
    rerender(<AppRoot />);
    expect([document.documentElement.lang, start.mock.calls.length]).toEqual(['en-US', 1]);
    expect(screen.getByText('Engine loading…')).toBeTruthy();
    // A language changed in the store, by whatever path, marks the page as well.
    act(() => useSettingsStore.setState({ locale: 'zh-CN' }));
    expect(document.documentElement.lang).toBe('zh-CN');
  });

  it('opens nothing at start: the chooser area, no data, no dialog', () => {
    vi.spyOn(engineClient, 'start').mockImplementation(() => undefined);
    render(<AppRoot />);
    expect([area(), tabs(), screen.queryByRole('dialog'), screen.getByText('未打开数据').textContent]).toEqual(['scenarios', [], null, '未打开数据']);
  });
});

describe('MainLayout work area', () => {
  it('shows the chooser until a data set exists, then the tabs at once', async () => {
    render(<MainLayout onCommand={runCommand} />);
    expect(area()).toBe('scenarios');
    fireEvent.click(screen.getByRole('button', { name: '文件' }));
    fireEvent.click(screen.getByRole('menuitem', { name: '打开示例数据' }));
    await screen.findByRole('tablist');
    expect([area(), tabs()]).toEqual(['data', [['数据视图', 'true'], ['变量视图', 'false']]]);
    expect(screen.getByText(/^数据：示例数据（教育研究） — 60 行 × /)).toBeTruthy();
  });

  it('switches tabs, and the scenario button brings back the chooser, which a new data set does not close', () => {
    render(<MainLayout onCommand={vi.fn()} />);
    loadData();
    fireEvent.click(screen.getByRole('tab', { name: '变量视图' }));
    expect([useAppStore.getState().activeView, area()]).toEqual(['variables', 'variables']);
    fireEvent.click(screen.getByRole('button', { name: '按场景开始' }));
    expect(area()).toBe('scenarios');
    loadData();
    expect(area()).toBe('scenarios');
    act(() => useAppStore.getState().closeScenarioWall());
    expect(area()).toBe('variables');
  });

  it('rebuilds the data tab on every revision but keeps the variables tab', () => {
    render(<MainLayout onCommand={vi.fn()} />);
    loadData();
    const dataArea = document.querySelector('[data-area="data"]');
    act(() => useAppStore.getState().bumpRevision());
    expect(document.querySelector('[data-area="data"]')).not.toBe(dataArea);
    act(() => useAppStore.getState().setActiveView('variables'));
    const variablesArea = document.querySelector('[data-area="variables"]');
    act(() => useAppStore.getState().bumpRevision());
    expect(document.querySelector('[data-area="variables"]')).toBe(variablesArea);
  });

  it('shows the analysis dialog chosen from the menu as an overlay', () => {
    render(<MainLayout onCommand={vi.fn()} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '专家方法' }));
    fireEvent.click(screen.getByRole('menuitem', { name: '独立样本 t 检验' }));
    expect(useAppStore.getState().analysisDialog).toEqual({ analysisId: 'ttest_ind' });
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});

describe('scenario chooser in the main layout', () => {
  it('is the first screen, cannot be closed without data, and S10 needs no data', () => {
    render(<MainLayout onCommand={vi.fn()} />);
    expect(area()).toBe('scenarios');
    expect(screen.queryByRole('button', { name: /关闭场景墙/ })).toBeNull();
    expect(screen.getByTestId('scenario-no-data')).toBeTruthy();
    expect(within(screen.getByRole('button', { name: '样本量与统计功效' })).getByText('无需数据')).toBeTruthy();
    expect(screen.getAllByText('无需数据')).toHaveLength(1);
    press('Escape');
    expect(area()).toBe('scenarios');
  });

  it.each([
    ['its close button', () => fireEvent.click(screen.getByRole('button', { name: /关闭场景墙/ }))],
    ['Escape', () => press('Escape')],
  ])('goes back to the data views with %s, dropping the flow', (_how, leave) => {
    render(<MainLayout onCommand={vi.fn()} />);
    act(() => store().setDataset(scenarioDataset(), 'd'));
    expect(area()).toBe('data');
    act(() => store().openScenario('S2'));
    act(() => store().showScenarioWall());
    expect(area()).toBe('scenarios');
    expect(screen.getByTestId('scenario-wall-dataset').textContent).toBe('当前数据：d');
    leave();
    expect([area(), store().scenarioFlow]).toEqual(['data', null]);
  });

  it('numbers search results from 01, counts them, and shows the no-result box', () => {
    render(<MainLayout onCommand={vi.fn()} />);
    const search = screen.getByRole('searchbox', { name: '搜索统计场景' });
    fireEvent.change(search, { target: { value: '比较' } });
    const cards = document.querySelectorAll('[data-scenario]');
    expect([...cards].map((c) => [c.getAttribute('data-scenario'), c.textContent!.slice(0, 2)])).toEqual([
      ['S2', '01'],
      ['S3', '02'],
    ]);
    expect(screen.getByTestId('scenario-count').textContent).toBe('2 个场景');
    expect(screen.getByText('匹配场景')).toBeTruthy();
    fireEvent.change(search, { target: { value: '量子力学' } });
    expect(screen.getByTestId('scenario-no-results')).toBeTruthy();
    expect(screen.getByTestId('scenario-count').textContent).toBe('0 个场景');
  });

  it('opens a card as the wizard over the chooser and shows the error of an unknown id', () => {
    const onCommand = vi.fn();
    render(<MainLayout onCommand={onCommand} />);
    fireEvent.click(screen.getByRole('button', { name: '打开示例数据' }));
    expect(onCommand).toHaveBeenCalledWith('file:sample');
    act(() => store().openScenario('S99'));
    expect(screen.getByRole('alert').textContent).toBe('找不到该分析场景，请从场景列表重新选择。');
    fireEvent.click(screen.getByRole('button', { name: '两组比较' }));
    expect(wizardStep()).toBe('input');
    // Without data the wizard offers the data buttons.
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '打开示例' }));
    expect(onCommand).toHaveBeenLastCalledWith('file:sample');
  });
});
