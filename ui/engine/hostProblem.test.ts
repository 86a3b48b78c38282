import { afterEach, describe, expect, it } from 'vitest';
import { useSettingsStore } from '../workspace/settingsStore';
import type { HostProblem } from '../workspace/types';
import { hostProblemText } from './hostProblem';

afterEach(() => useSettingsStore.setState({ locale: 'zh-CN' }));

describe('a failure of the host is said in the interface language, with its values', () => {
  it.each<[HostProblem, string, string]>([
    [
      { key: 'missingLibrary', library: 'SciPy' },
      '统计引擎无法启动：缺少 Python 库“SciPy”。请安装 python3-scipy 后重新打开本程序。',
      'The statistics engine could not start: the Python library “SciPy” is missing. Install python3-scipy, then reopen the program.',
    ],
    [
      { key: 'endedBySignal', signal: 'SIGKILL' },
      '统计引擎意外终止（信号 SIGKILL，常见原因是内存不足），本次分析未完成。再次运行时引擎会重新启动，已打开的数据不受影响。',
      'The statistics engine was ended unexpectedly (signal SIGKILL, most often for lack of memory) and this analysis did not finish. It starts again on the next run; the open data are not affected.',
    ],
    [
      { key: 'startEndedWithCode', code: '1' },
      '统计引擎启动时退出（退出码 1）。请重新打开本程序；如仍失败，请检查 Python 3 及其统计库是否完整安装。',
      'The statistics engine exited while starting (exit status 1). Reopen the program; if it still fails, check that Python 3 and its statistics libraries are fully installed.',
    ],
    [
      { key: 'tooLarge', limit: '512' },
      '请求过大，统计引擎无法接收（上限 512 MiB）。',
      'The request is too large for the statistics engine (limit 512 MiB).',
    ],
  ])('%j', (problem, zh, en) => {
    expect(hostProblemText(problem)).toBe(zh);
    useSettingsStore.setState({ locale: 'en-US' });
    expect(hostProblemText(problem)).toBe(en);
  });

  it('keeps the host text for a key this page does not know', () => {
    expect(hostProblemText({ key: 'somethingNew' }, '主机的原话')).toBe('主机的原话');
  });
});
