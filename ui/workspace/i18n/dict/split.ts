// Split-file texts: the split dialog and the missing group of result titles.
export default {
  'zh-CN': {
    'split.missingLabel': '缺失',
    'split.title': '拆分文件',
    'split.variable': '分组变量',
    'split.none': '（不拆分）',
    'split.hint': '启用后，每次分析将按分组变量的每个取值分别输出结果。',
    'split.current': '当前拆分变量：{name}',
    'split.clear': '取消拆分',
    'split.apply': '应用拆分',
  },
  'en-US': {
    'split.missingLabel': 'missing',
    'split.title': 'Split File',
    'split.variable': 'Grouping variable',
    'split.none': '(No split)',
    'split.hint': 'When active, each analysis runs once per group and produces separate outputs.',
    'split.current': 'Current split variable: {name}',
    'split.clear': 'Clear Split',
    'split.apply': 'Apply Split',
  },
};
