// The engine's state as the status bar names it.
export default {
  'zh-CN': {
    'engine.idle': '引擎未启动',
    'engine.loading': '引擎加载中…',
    'engine.ready': '引擎就绪',
    'engine.failed': '引擎加载失败',
    'engine.stopped': '分析已停止。',
    'engine.problemTitle': '统计引擎不可用',
    'engine.problemDismiss': '知道了',
    'engine.host.missing': '此版本未包含统计引擎，无法进行计算。请重新安装本程序。',
    'engine.host.cannotStart':
      '统计引擎无法启动：找不到或无法运行 Python 3。请安装 python3 及 python3-numpy、python3-scipy、python3-pandas、python3-statsmodels 后重新打开本程序。',
    'engine.host.missingLibrary': '统计引擎无法启动：缺少 Python 库“{library}”。请安装 {package} 后重新打开本程序。',
    'engine.host.bootFailed': '统计引擎启动失败。请重新打开本程序；如仍失败，请重新安装本程序。',
    'engine.host.startEndedWithCode':
      '统计引擎启动时退出（退出码 {code}）。请重新打开本程序；如仍失败，请检查 Python 3 及其统计库是否完整安装。',
    'engine.host.startEndedBySignal':
      '统计引擎启动时被终止（信号 {signal}）。请重新打开本程序；如仍失败，请检查 Python 3 及其统计库是否完整安装。',
    'engine.host.startEndedUnknown': '统计引擎启动时退出。请重新打开本程序；如仍失败，请检查 Python 3 及其统计库是否完整安装。',
    'engine.host.endedWithCode': '统计引擎意外退出（退出码 {code}），本次分析未完成。再次运行时引擎会重新启动，已打开的数据不受影响。',
    'engine.host.endedBySignal':
      '统计引擎意外终止（信号 {signal}，常见原因是内存不足），本次分析未完成。再次运行时引擎会重新启动，已打开的数据不受影响。',
    'engine.host.endedUnknown': '统计引擎意外退出，本次分析未完成。再次运行时引擎会重新启动，已打开的数据不受影响。',
    'engine.host.tooLarge': '请求过大，统计引擎无法接收（上限 {limit} MiB）。',
    'engine.host.bodyTooLarge': '请求过大，统计引擎无法接收。',
    'engine.host.busy': '统计引擎正忙，等待中的请求过多，本次请求未被接收。请等当前分析完成后再试。',
    'engine.host.replyInvalid': '统计引擎的回复无法读取，本次分析未完成。请再试一次。',
    'engine.host.transport': '与统计引擎的通信失败（HTTP {status}），本次分析未完成。请再试一次。',
    'engine.host.unreachable': '无法连接统计引擎，本次分析未完成。请再试一次；如仍失败，请重新打开本程序。',
  },
  'en-US': {
    'engine.idle': 'Engine idle',
    'engine.loading': 'Engine loading…',
    'engine.ready': 'Engine ready',
    'engine.failed': 'Engine failed to load',
    'engine.stopped': 'The analysis was stopped.',
    'engine.problemTitle': 'The statistics engine is not available',
    'engine.problemDismiss': 'Dismiss',
    'engine.host.missing': 'This build does not include the statistics engine, so nothing can be computed. Reinstall the program.',
    'engine.host.cannotStart':
      'The statistics engine could not start: Python 3 could not be found or run. Install python3 with python3-numpy, python3-scipy, python3-pandas and python3-statsmodels, then reopen the program.',
    'engine.host.missingLibrary':
      'The statistics engine could not start: the Python library “{library}” is missing. Install {package}, then reopen the program.',
    'engine.host.bootFailed': 'The statistics engine failed to start. Reopen the program; if it still fails, reinstall it.',
    'engine.host.startEndedWithCode':
      'The statistics engine exited while starting (exit status {code}). Reopen the program; if it still fails, check that Python 3 and its statistics libraries are fully installed.',
    'engine.host.startEndedBySignal':
      'The statistics engine was ended while starting (signal {signal}). Reopen the program; if it still fails, check that Python 3 and its statistics libraries are fully installed.',
    'engine.host.startEndedUnknown':
      'The statistics engine exited while starting. Reopen the program; if it still fails, check that Python 3 and its statistics libraries are fully installed.',
    'engine.host.endedWithCode':
      'The statistics engine ended unexpectedly (exit status {code}) and this analysis did not finish. It starts again on the next run; the open data are not affected.',
    'engine.host.endedBySignal':
      'The statistics engine was ended unexpectedly (signal {signal}, most often for lack of memory) and this analysis did not finish. It starts again on the next run; the open data are not affected.',
    'engine.host.endedUnknown':
      'The statistics engine ended unexpectedly and this analysis did not finish. It starts again on the next run; the open data are not affected.',
    'engine.host.tooLarge': 'The request is too large for the statistics engine (limit {limit} MiB).',
    'engine.host.bodyTooLarge': 'The request is too large for the statistics engine.',
    'engine.host.busy': 'The statistics engine is busy with too many waiting requests, so this one was not taken. Try again when the current analysis has finished.',
    'engine.host.replyInvalid': "The statistics engine's reply could not be read and this analysis did not finish. Try again.",
    'engine.host.transport': 'Talking to the statistics engine failed (HTTP {status}) and this analysis did not finish. Try again.',
    'engine.host.unreachable':
      'The statistics engine could not be reached and this analysis did not finish. Try again; if it still fails, reopen the program.',
  },
};
