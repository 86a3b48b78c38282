// Message boxes of the file commands (alert.needData lives in shared.ts).
export default {
  'zh-CN': {
    'alert.importFailed': '导入失败：{msg}',
  },
  'en-US': {
    'alert.importFailed': 'Import failed: {msg}',
  },
};
