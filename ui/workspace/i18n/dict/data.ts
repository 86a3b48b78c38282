// Data-view texts that analysis dialogs share.
export default {
  'zh-CN': {
    'data.showLabels': '显示值标签',
  },
  'en-US': {
    'data.showLabels': 'Show value labels',
  },
};
