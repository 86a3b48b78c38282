// Texts of the compute dialog.
export default {
  'zh-CN': {
    'compute.title': '计算变量',
    'compute.target': '目标变量',
    'compute.targetPh': '如：总分',
    'compute.expr': '表达式',
    'compute.exprPh': '如：(pretest + posttest) / 2',
    'compute.help': '支持 + - * /、比较（> < >= <= = <>）、逻辑（AND OR NOT）与函数：ABS、SQRT、EXP、LN、LOG10、MOD、MIN、MAX、MEAN、SD、SUM、IF、ROUND、TRUNC。可用变量：',
    'compute.preview': '预览（前 {n} 行）：',
    'compute.empty': '空',
    'compute.submit': '计算',
  },
  'en-US': {
    'compute.title': 'Compute Variable',
    'compute.target': 'Target Variable',
    'compute.targetPh': 'e.g. total',
    'compute.expr': 'Expression',
    'compute.exprPh': 'e.g. (pretest + posttest) / 2',
    'compute.help': 'Supports + - * /, comparisons (> < >= <= = <>), logic (AND OR NOT) and functions: ABS, SQRT, EXP, LN, LOG10, MOD, MIN, MAX, MEAN, SD, SUM, IF, ROUND, TRUNC. Available: ',
    'compute.preview': 'Preview (first {n} rows): ',
    'compute.empty': 'empty',
    'compute.submit': 'Compute',
  },
};
