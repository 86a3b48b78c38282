export default {
  'zh-CN': {
    'sample.name': '示例数据（教育研究）',
  },
  'en-US': {
    'sample.name': 'Sample Data (Education Study)',
  },
};
