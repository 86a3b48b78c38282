// Texts of the select-cases dialog.
export default {
  'zh-CN': {
    'filter.title': '筛选个案',
    'filter.expr': '条件表达式',
    'filter.exprPh': '例如：score > 60 AND group = 1',
    'filter.help': '支持比较（> < >= <= = <>）、逻辑（AND OR NOT）与函数（ABS、SQRT、IF 等）。',
    'filter.preview': '匹配 {n} / {total} 行',
    'filter.current': '当前筛选：{expr}',
    'filter.clear': '取消筛选',
    'filter.apply': '应用筛选',
    'filter.needExpr': '请输入筛选表达式',
  },
  'en-US': {
    'filter.title': 'Select Cases',
    'filter.expr': 'Condition',
    'filter.exprPh': 'e.g. score > 60 AND group = 1',
    'filter.help': 'Supports comparisons (> < >= <= = <>), logic (AND OR NOT) and functions (ABS, SQRT, IF, ...).',
    'filter.preview': '{n} / {total} rows match',
    'filter.current': 'Current filter: {expr}',
    'filter.clear': 'Clear Filter',
    'filter.apply': 'Apply Filter',
    'filter.needExpr': 'Enter a filter expression',
  },
};
