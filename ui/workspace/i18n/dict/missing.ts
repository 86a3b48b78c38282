// Texts of the missing-values dialog.
export default {
  'zh-CN': {
    'missing.title': '声明缺失值',
    'missing.variable': '变量',
    'missing.codes': '缺失编码',
    'missing.codesPh': '如：99, -1',
    'missing.hint': '声明的编码将在数据中转换为空值，并在所有统计分析中按缺失处理',
    'missing.current': '。当前已声明：{codes}',
    'missing.apply': '应用',
    'missing.notNumbers': '这些内容不是数字：{pieces}。缺失值编码保持不变。',
  },
  'en-US': {
    'missing.title': 'Declare Missing Values',
    'missing.variable': 'Variable',
    'missing.codes': 'Missing codes',
    'missing.codesPh': 'e.g. 99, -1',
    'missing.hint': 'Declared codes become empty cells and are treated as missing in all analyses',
    'missing.current': '. Currently declared: {codes}',
    'missing.apply': 'Apply',
    'missing.notNumbers': 'These are not numbers: {pieces}. The missing-value codes were kept as they were.',
  },
};
