import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { useSettingsStore } from '../workspace/settingsStore';
import { EngineProblemNotice } from './EngineProblemNotice';

beforeEach(() => {
  useAppStore.setState(createInitialAppFields());
  useSettingsStore.setState({ locale: 'zh-CN' });
});
afterEach(cleanup);

describe('the banner of an engine that could not start', () => {
  it('says what the host saw and what to do, follows the language, and can be put away', () => {
    useAppStore.getState().setEngineStatus('error', '统计引擎无法启动', { key: 'cannotStart' });
    render(<EngineProblemNotice />);
    expect(screen.getByRole('alert').textContent).toBe(
      '统计引擎不可用统计引擎无法启动：找不到或无法运行 Python 3。请安装 python3 及 python3-numpy、python3-scipy、python3-pandas、python3-statsmodels 后重新打开本程序。知道了',
    );
    act(() => useSettingsStore.setState({ locale: 'en-US' }));
    expect(screen.getByRole('alert').textContent).toContain('The statistics engine could not start: Python 3 could not be found or run.');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['loading', '', null, null],
    ['ready', '', null, null],
    ['error', 'worker blocked', null, 'worker blocked'],
    ['error', '', null, 'The computation engine failed to start. Please close and reopen the program.'],
  ] as const)('with the status %s and the text %j shows %j', (status, error, problem, shown) => {
    useSettingsStore.setState({ locale: 'en-US' });
    useAppStore.getState().setEngineStatus(status, error, problem);
    render(<EngineProblemNotice />);
    const alert = screen.queryByRole('alert');
    expect(alert?.textContent ?? null).toBe(shown === null ? null : `The statistics engine is not available${shown}Dismiss`);
  });
});
