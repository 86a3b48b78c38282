"""Engine message catalogue: every text the engine produces, in Chinese and English.

The locale is set once per run from the request's ``_locale``; ``tr`` looks a key up in
the current locale, falls back to Chinese, then to the key itself.
"""

import re

_PLACEHOLDER = re.compile(r"\{([A-Za-z0-9_]*)\}")

_locale = "zh"


def set_locale(locale):
    """Select English only for exactly "en" or "en-US"; anything else is Chinese."""
    global _locale
    _locale = "en" if locale in ("en", "en-US") else "zh"


def get_locale():
    return _locale


def tr(key, **values):
    """Template for ``key`` in the current locale, filled by name.

    A template that names a placeholder without a value (or holds a positional one)
    comes back whole and unfilled.
    """
    template = MESSAGES[_locale].get(key) or MESSAGES["zh"].get(key) or key
    if not values:
        return template
    names = [m.group(1) for m in _PLACEHOLDER.finditer(template)]
    if any(name == "" or name.isdigit() or name not in values for name in names):
        return template
    return _PLACEHOLDER.sub(lambda m: str(values[m.group(1)]), template)


# Each family is one block per language; procedure modules' families sit beside the core ones.
MESSAGES = {
    "zh": {
        # --- err, warn ---
        'err.noData': "尚未加载数据",
        'err.unknownVar': "变量不存在：{name}",
        'err.unknownMethod': "未知分析方法：{method}",
        'err.pickOneVar': "请选择至少一个变量",
        'err.need2Items': "信度分析至少需要 2 个题项变量",
        'err.tooFewValid': "有效样本太少，无法进行信度分析",
        'err.need2Vars': "相关分析至少需要选择 2 个变量",
        'err.unknownCorr': "未知相关方法：{method}",
        'err.needControl': "偏相关分析至少需要 1 个控制变量",
        'err.group2Levels': "分组变量必须恰好有两个水平（当前 {k} 个）",
        'err.noBothGroups': "没有同时具备两组有效数据的个案",
        'err.diffVars': "配对检验需要选择两个不同的变量",
        'err.fewPaired': "有效配对样本不足",
        'err.fewValid': "有效样本不足",
        'err.noValid': "没有有效数据",
        'err.twoCategories': "行、列变量都需要至少两个类别",
        'err.twoCategoriesVar': "变量至少需要两个类别",
        'err.group2': "分组变量至少需要两个水平",
        'err.kmo3vars': "KMO 检验至少需要 3 个变量",
        'err.singular': "相关矩阵接近奇异（变量可能完全共线），无法进行 KMO 检验",
        'err.nonPD': "相关矩阵非正定（变量可能完全共线），无法进行 KMO 检验",
        'err.pickOnePredictor': "请选择至少一个自变量",
        'err.depInPredictors': "因变量不能同时作为自变量",
        'err.unknownSelection': "未知的变量进入方法：{method}",
        'err.noSelection': "逐步回归未选出任何自变量",
        'err.allEqual': "所有配对差值均为 0，无法进行 Wilcoxon 检验",
        'err.friedman3vars': "Friedman 检验至少需要 3 个相关变量",
        'err.proportionRange': "检验比例必须介于 0 与 1 之间",
        'err.runsCut': "游程检验的分割点无效：数据必须同时存在高于和低于分割点的值",
        'err.factor3vars': "探索性因子分析至少需要 3 个变量",
        'err.unknownExtraction': "未知的提取方法：{method}",
        'err.unknownRotation': "未知的旋转方法：{method}",
        'err.binaryCategories': "二元 Logistic 回归要求因变量恰好有两个类别（当前 {k} 个）",
        'err.multiCategories': "多项/有序 Logistic 回归要求因变量至少三个类别",
        'err.unknownLogistic': "未知的 Logistic 回归类型：{method}",
        'err.rm2vars': "重复测量方差分析至少需要 2 个测量变量",
        'err.needFactor': "请至少选择一个因子（分组变量）",
        'err.manova2dv': "MANOVA 至少需要 2 个因变量",
        'err.imputeNumeric': "插补仅支持数值型变量：{name}",
        'err.imputeNeedPredictor': "回归插补至少需要选择一个其他变量作为预测变量",
        'err.imputeNoData': "没有有效数据可用于插补",
        'err.unknownImpute': "未知的插补方法：{method}",
        'err.unknownPowerTest': "未知的功效分析类型：{method}",
        'err.unknownSolveFor': "未知的求解目标：{method}",
        'err.alphaRange': "显著性水平必须介于 0 与 1 之间",
        'err.powerRange': "检验功效必须介于 0 与 1 之间",
        'err.effectZero': "效应量不能为 0",
        'err.needN': "求解功效或效应量时需要提供样本量",
        'err.unknownStatistic': "未知的统计量：{method}",
        'err.bootNeed2Vars': "相关自助法需要选择 2 个变量",
        'err.confidenceRange': "置信水平必须介于 50 与 100 之间",
        'err.unknownFamily': "未知的分布族：{method}",
        'err.needCluster': "请选择聚类变量",
        'err.clusterInPredictors': "聚类变量不能同时作为预测变量",
        'err.needCluster2': "聚类变量至少需要 2 个不同取值",
        'err.unknownCorrelation': "未知的工作相关结构：{method}",
        'err.needGroup': "请选择分组（随机效应）变量",
        'err.groupInPredictors': "分组变量不能同时作为预测变量或因变量",
        'err.needGroup2': "分组变量至少需要 2 个不同取值",
        'err.event01': "事件变量必须编码为 0/1（1 = 事件，0 = 删失）",
        'err.noEvents': "没有观察到任何事件",
        'err.needSummary': "该统计量需要选择汇总变量",
        'warn.chiExpected': "存在期望频数小于 5 的单元格（最小 {v}），卡方检验结果可能不稳定。",
        'warn.collinear': "变量「{name}」的 VIF = {vif} > 10，可能存在严重共线性。",
        'warn.fisher2x2': "Fisher 精确检验仅适用于 2×2 表，已跳过。",
        'warn.residNormal': "残差可能偏离正态分布（Shapiro-Wilk {p}）。",
        'warn.hetero': "残差可能存在异方差（Breusch-Pagan {p}）。",
        'warn.factorConverge': "因子提取未收敛（{msg}），已回退为主成分提取。",
        # --- chart ---
        "chart.bootDist": "自助分布直方图",
        # --- end zh ---
    },
    "en": {
        # --- err, warn ---
        'err.noData': "No dataset loaded",
        'err.unknownVar': "Variable not found: {name}",
        'err.unknownMethod': "Unknown analysis method: {method}",
        'err.pickOneVar': "Please select at least one variable",
        'err.need2Items': "Reliability analysis requires at least 2 items",
        'err.tooFewValid': "Too few valid cases for reliability analysis",
        'err.need2Vars': "Correlation requires at least 2 variables",
        'err.unknownCorr': "Unknown correlation method: {method}",
        'err.needControl': "Partial correlation requires at least 1 control variable",
        'err.group2Levels': "The grouping variable must have exactly two levels (found {k})",
        'err.noBothGroups': "No cases with valid data in both groups",
        'err.diffVars': "Paired test requires two different variables",
        'err.fewPaired': "Too few valid paired cases",
        'err.fewValid': "Too few valid cases",
        'err.noValid': "No valid data",
        'err.twoCategories': "Both row and column variables need at least two categories",
        'err.twoCategoriesVar': "The variable needs at least two categories",
        'err.group2': "The grouping variable needs at least two levels",
        'err.kmo3vars': "KMO requires at least 3 variables",
        'err.singular': "The correlation matrix is near-singular (variables may be collinear); KMO cannot be computed",
        'err.nonPD': "The correlation matrix is not positive definite (variables may be collinear); KMO cannot be computed",
        'err.pickOnePredictor': "Please select at least one predictor",
        'err.depInPredictors': "The dependent variable cannot also be a predictor",
        'err.unknownSelection': "Unknown variable selection method: {method}",
        'err.noSelection': "Stepwise selection chose no predictors",
        'err.allEqual': "All paired differences are zero; Wilcoxon test cannot be computed",
        'err.friedman3vars': "Friedman test requires at least 3 related variables",
        'err.proportionRange': "Test proportion must be between 0 and 1",
        'err.runsCut': "Invalid runs-test cut point: data must contain values both above and below the cut",
        'err.factor3vars': "Exploratory factor analysis requires at least 3 variables",
        'err.unknownExtraction': "Unknown extraction method: {method}",
        'err.unknownRotation': "Unknown rotation method: {method}",
        'err.binaryCategories': "Binary logistic regression requires exactly two dependent-variable categories (found {k})",
        'err.multiCategories': "Multinomial/ordinal logistic regression requires at least three categories",
        'err.unknownLogistic': "Unknown logistic regression type: {method}",
        'err.rm2vars': "Repeated measures ANOVA requires at least 2 measurement variables",
        'err.needFactor': "Select at least one factor (grouping variable)",
        'err.manova2dv': "MANOVA requires at least 2 dependent variables",
        'err.imputeNumeric': "Imputation only supports numeric variables: {name}",
        'err.imputeNeedPredictor': "Regression imputation requires at least one other predictor variable",
        'err.imputeNoData': "No valid data available for imputation",
        'err.unknownImpute': "Unknown imputation method: {method}",
        'err.unknownPowerTest': "Unknown power-analysis test: {method}",
        'err.unknownSolveFor': "Unknown solve-for target: {method}",
        'err.alphaRange': "Alpha must be between 0 and 1",
        'err.powerRange': "Power must be between 0 and 1",
        'err.effectZero': "Effect size cannot be zero",
        'err.needN': "Sample size is required when solving for power or effect size",
        'err.unknownStatistic': "Unknown statistic: {method}",
        'err.bootNeed2Vars': "Correlation bootstrap requires 2 variables",
        'err.confidenceRange': "Confidence level must be between 50 and 100",
        'err.unknownFamily': "Unknown family: {method}",
        'err.needCluster': "Please select a cluster variable",
        'err.clusterInPredictors': "The cluster variable cannot also be a predictor",
        'err.needCluster2': "The cluster variable needs at least 2 distinct values",
        'err.unknownCorrelation': "Unknown working correlation structure: {method}",
        'err.needGroup': "Please select a grouping (random effects) variable",
        'err.groupInPredictors': "The grouping variable cannot also be a predictor or the dependent variable",
        'err.needGroup2': "The grouping variable needs at least 2 distinct values",
        'err.event01': "The event variable must be coded 0/1 (1 = event, 0 = censored)",
        'err.noEvents': "No events were observed",
        'err.needSummary': "This statistic requires a summary variable",
        'warn.chiExpected': "Some expected counts are below 5 (minimum {v}); chi-square results may be unstable.",
        'warn.collinear': "VIF for \"{name}\" = {vif} > 10; serious collinearity may exist.",
        'warn.fisher2x2': "Fisher's exact test applies only to 2×2 tables; skipped.",
        'warn.residNormal': "Residuals may deviate from normality (Shapiro-Wilk {p}).",
        'warn.hetero': "Residuals may be heteroscedastic (Breusch-Pagan {p}).",
        'warn.factorConverge': "Factor extraction did not converge ({msg}); fell back to principal components.",
        # --- chart ---
        "chart.bootDist": "Bootstrap distribution histogram",
        # --- end en ---
    },
}
