import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { createVariable, Dataset } from '../workspace/model';
import { useSettingsStore } from '../workspace/settingsStore';
import type { EngineStatus, Locale } from '../workspace/types';
import { ENGINE_STATUS_DOT, StatusBar } from './StatusBar';

/** 60 cases, score 1 … 60, so "score <= 12" selects 12 of them. */
function sixtyCases(): Dataset {
  const rows = Array.from({ length: 60 }, (_, i) => [i + 1, i % 2 === 0 ? 'a' : 'b']);
  return new Dataset([createVariable({ name: 'score' }), createVariable({ name: 'group', type: 'string' })], rows);
}

const part = (name: string) => document.querySelector(`[data-status="${name}"]`)?.textContent ?? null;

function show(locale: Locale = 'zh-CN') {
  useSettingsStore.setState({ locale });
  render(<StatusBar />);
}

beforeEach(() => useAppStore.setState(createInitialAppFields()));
afterEach(cleanup);

describe('StatusBar data-set line and badges', () => {
  it.each([
    ['zh-CN', '未打开数据', '本地计算 · 数据不出设备'],
    ['en-US', 'No data loaded', 'Local computation · Data stays on device'],
  ] as const)('without data in %s shows only the no-data text and the local note', (locale, noData, local) => {
    useAppStore.setState({ filterExpression: 'score > 1' });
    show(locale);
    expect([part('dataset'), part('filtered')]).toEqual([noData, null]);
    expect(screen.getByText(local)).toBeTruthy();
  });

  it.each([
    ['zh-CN', 'grades', '数据：grades — 60 行 × 2 列', '已筛选：12 / 60 行', '拆分：group', '加权：score'],
    ['en-US', 'grades', 'Data: grades — 60 rows × 2 columns', 'Filtered: 12 / 60 rows', 'Split: group', 'Weighted: score'],
    ['en-US', '', 'Data: — — 60 rows × 2 columns', 'Filtered: 12 / 60 rows', 'Split: group', 'Weighted: score'],
  ] as const)('in %s with name %j shows data, filter, split and weight', (locale, name, dataset, filtered, split, weighted) => {
    useAppStore.getState().setDataset(sixtyCases(), name);
    useAppStore.setState({ filterExpression: 'score <= 12', splitVariable: 'group', weightVariable: 'score' });
    show(locale);
    expect([part('dataset'), part('filtered'), part('split'), part('weighted')]).toEqual([dataset, filtered, split, weighted]);
  });

  it('recounts the filter on a new revision after the data set was edited in place', () => {
    const dataset = sixtyCases();
    useAppStore.getState().setDataset(dataset, 'g');
    useAppStore.setState({ filterExpression: 'score <= 12' });
    show('en-US');
    expect(part('filtered')).toBe('Filtered: 12 / 60 rows');
    act(() => {
      dataset.rows[0][0] = 100; // case 1 no longer qualifies
      useAppStore.getState().bumpRevision('edit');
    });
    expect(part('filtered')).toBe('Filtered: 11 / 60 rows');
  });

  it.each(['score >', 'nosuch(score)', '"unterminated'])('counts 0 for the expression %j that cannot be evaluated', (expression) => {
    useAppStore.getState().setDataset(sixtyCases(), 'g');
    useAppStore.setState({ filterExpression: expression });
    show('en-US');
    expect(part('filtered')).toBe('Filtered: 0 / 60 rows');
  });

  it('shows no split or weight badge when neither is set', () => {
    useAppStore.getState().setDataset(sixtyCases(), 'g');
    show();
    expect([part('filtered'), part('split'), part('weighted')]).toEqual([null, null, null]);
  });
});

describe('StatusBar engine status', () => {
  const dotClass = () => document.querySelector('[data-status="engine"] > span')!.className;
  const engine = () => document.querySelector('[data-status="engine"]') as HTMLElement;

  it.each([
    ['idle', '', '引擎未启动', 'Engine idle', 'bg-gray-400'],
    ['loading', '', '引擎加载中…', 'Engine loading…', 'bg-amber-500'],
    ['ready', '', '引擎就绪', 'Engine ready', 'bg-green-500'],
    ['error', 'Traceback …\nImportError: numpy', '引擎加载失败', 'Engine failed to load', 'bg-red-500'],
  ] as const)('%s reads its label in both languages with its dot colour', (status, error, zh, en, colour) => {
    useAppStore.getState().setEngineStatus(status as EngineStatus, error);
    show('zh-CN');
    expect([engine().textContent, dotClass().includes(colour), engine().getAttribute('title')]).toEqual([zh, true, error || null]);
    act(() => useSettingsStore.setState({ locale: 'en-US' }));
    expect(engine().textContent).toBe(en);
  });

  it('shows an unknown status as idle', () => {
    useAppStore.setState({ engineStatus: 'booting' as EngineStatus });
    show('en-US');
    expect([engine().textContent, dotClass().includes(ENGINE_STATUS_DOT.idle)]).toEqual(['Engine idle', true]);
  });

  it('follows the store as the engine starts and fails', () => {
    show('en-US');
    act(() => useAppStore.getState().setEngineStatus('loading'));
    expect(engine().textContent).toBe('Engine loading…');
    act(() => useAppStore.getState().setEngineStatus('error', 'boot failed'));
    expect([engine().textContent, engine().title]).toEqual(['Engine failed to load', 'boot failed']);
  });
});
