// The engine's state as the status bar names it.
export default {
  'zh-CN': {
    'engine.idle': '引擎未启动',
    'engine.loading': '引擎加载中…',
    'engine.ready': '引擎就绪',
    'engine.failed': '引擎加载失败',
    'engine.stopped': '分析已停止。',
  },
  'en-US': {
    'engine.idle': 'Engine idle',
    'engine.loading': 'Engine loading…',
    'engine.ready': 'Engine ready',
    'engine.failed': 'Engine failed to load',
    'engine.stopped': 'The analysis was stopped.',
  },
};
