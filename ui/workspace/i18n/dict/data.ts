// Data-view texts.
export default {
  'zh-CN': {
    'data.showLabels': '显示值标签',
    'data.rowsCols': '共 {rows} 行 × {cols} 列',
  },
  'en-US': {
    'data.showLabels': 'Show value labels',
    'data.rowsCols': '{rows} rows × {cols} columns',
  },
};
