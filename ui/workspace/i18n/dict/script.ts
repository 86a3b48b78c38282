// Message boxes of the analysis-script export and replay.
export default {
  'zh-CN': {
    'script.empty': '当前没有已记录的分析命令（运行分析后会自动记录）。',
    'script.replayDone': '脚本重放完成：成功 {n} 个，失败 {failed} 个。',
  },
  'en-US': {
    'script.empty': 'No analysis commands recorded yet (commands are recorded when analyses run).',
    'script.replayDone': 'Script replay finished: {n} succeeded, {failed} failed.',
  },
};
