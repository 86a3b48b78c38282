// Texts of the weight dialog.
export default {
  'zh-CN': {
    'weight.title': '加权个案',
    'weight.variable': '权重变量',
    'weight.none': '（不加权）',
    'weight.hint': '按权重值重复个案（频率权重）；权重会四舍五入为整数，0 或空值将被剔除。',
    'weight.current': '当前权重变量：{name}',
    'weight.clear': '取消加权',
    'weight.apply': '应用加权',
  },
  'en-US': {
    'weight.title': 'Weight Cases',
    'weight.variable': 'Weight variable',
    'weight.none': '(No weighting)',
    'weight.hint': 'Replicates cases by the weight value (frequency weight); weights are rounded to integers and 0/empty are dropped.',
    'weight.current': 'Current weight variable: {name}',
    'weight.clear': 'Clear Weight',
    'weight.apply': 'Apply Weight',
  },
};
