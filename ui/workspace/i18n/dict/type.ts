// Variable type names.
export default {
  'zh-CN': {
    'type.numeric': '数值',
    'type.string': '字符串',
    'type.date': '日期',
  },
  'en-US': {
    'type.numeric': 'Numeric',
    'type.string': 'String',
    'type.date': 'Date',
  },
};
