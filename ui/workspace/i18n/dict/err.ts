// Validation messages of the analysis dialogs and their number boxes.
export default {
  'zh-CN': {
    'err.required': '请选择{label}',
    'err.sameTestGroup': '检验变量与分组变量不能相同',
    'err.samePair': '请选择两个不同的变量',
    'err.sameRowCol': '行变量与列变量不能相同',
    'err.depFactor': '因变量与因子不能相同',
    'err.depInPredictors': '因变量不能同时作为自变量',
    'err.notNumber': '{label}需要填写一个数字',
    'err.numberRange': '{label}必须介于 {min} 与 {max} 之间',
    'err.wholeRange': '{label}必须是 {min} 到 {max} 之间的整数',
    'err.whole': '{label}必须是整数',
  },
  'en-US': {
    'err.required': 'Please select {label}',
    'err.sameTestGroup': 'Test variable and grouping variable must differ',
    'err.samePair': 'Please select two different variables',
    'err.sameRowCol': 'Row and column variables must differ',
    'err.depFactor': 'Dependent variable and factor must differ',
    'err.depInPredictors': 'The dependent variable cannot also be a predictor',
    'err.notNumber': '{label} needs a number',
    'err.numberRange': '{label} must be between {min} and {max}',
    'err.wholeRange': '{label} must be a whole number from {min} to {max}',
    'err.whole': '{label} must be a whole number',
  },
};
