// The sentence shown after the window reloaded a page whose web process was lost.
export default {
  'zh-CN': {
    'recovery.restoring': '页面进程意外结束，窗口已重新载入，正在恢复数据与结果…',
    'recovery.restored': '页面进程意外结束，窗口已重新载入；数据与结果已恢复。',
    'recovery.restoredSome': '页面进程意外结束，窗口已重新载入；数据与最近的结果已恢复，较早的 {count} 个结果过大，未能保留。',
    'recovery.resultsOnly': '页面进程意外结束，窗口已重新载入；结果已恢复，但数据集过大未能保留，请重新打开数据文件。',
    'recovery.lost': '页面进程意外结束，窗口已重新载入；此前的数据与结果未能恢复。',
    'recovery.dismiss': '知道了',
  },
  'en-US': {
    'recovery.restoring': "The window's page process ended unexpectedly and was reloaded; restoring the data and results…",
    'recovery.restored': "The window's page process ended unexpectedly and was reloaded; the data and results were restored.",
    'recovery.restoredSome':
      "The window's page process ended unexpectedly and was reloaded; the data and the latest results were restored, but the {count} oldest results were too large to keep.",
    'recovery.resultsOnly':
      "The window's page process ended unexpectedly and was reloaded; the results were restored, but the data set was too large to keep: open the data file again.",
    'recovery.lost': "The window's page process ended unexpectedly and was reloaded; the earlier data and results could not be restored.",
    'recovery.dismiss': 'Dismiss',
  },
};
