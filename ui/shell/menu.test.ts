import { describe, expect, it } from 'vitest';
import { analysisRegistry, getAnalysis } from '../analysis/catalogue';
import { translateIn } from '../workspace/i18n';
import { analysisIdOf, MENU_TABLE, type MenuItem } from './menu';

// Every menu of the menu bar as the user sees it, in order, in both languages:
// [id, labelKey, zh-CN, en-US, command], or [id] for a separator.
type ItemRow = [string, string, string, string, string] | [string];

const MENUS = [
  ['menu.file', '文件', 'File'],
  ['menu.data', '数据', 'Data'],
  ['menu.expert', '专家方法', 'Expert Methods'],
  ['menu.settings', '设置', 'Settings'],
  ['menu.help', '帮助', 'Help'],
];
const FILE_ITEMS: ItemRow[] = [
  ['open', 'menu.file.open', '打开数据（.sav / .xlsx / .csv）...', 'Open Data (.sav / .xlsx / .csv)...', 'file:open'],
  ['sample', 'menu.file.sample', '打开示例数据', 'Open Sample Data', 'file:sample'],
  ['sep1'],
  ['export-csv', 'menu.file.exportCsv', '导出为 CSV...', 'Export as CSV...', 'file:export-csv'],
  ['export-xlsx', 'menu.file.exportXlsx', '导出为 Excel...', 'Export as Excel...', 'file:export-xlsx'],
  ['export-sav', 'menu.file.exportSav', '导出为 SPSS（.sav）...', 'Export as SPSS (.sav)...', 'file:export-sav'],
  ['sep-f2'],
  ['export-script', 'menu.file.exportScript', '导出分析脚本...', 'Export Analysis Script...', 'file:export-script'],
  ['replay-script', 'menu.file.replayScript', '重放分析脚本...', 'Replay Analysis Script...', 'file:replay-script'],
];
const DATA_ITEMS: ItemRow[] = [
  ['sort', 'menu.data.sort', '排序个案...', 'Sort Cases...', 'data:sort'],
  ['filter', 'menu.data.filter', '筛选个案...', 'Select Cases...', 'data:filter'],
  ['filter-clear', 'menu.data.filterClear', '取消筛选', 'Clear Filter', 'data:filter-clear'],
  ['split', 'menu.data.split', '拆分文件...', 'Split File...', 'data:split'],
  ['sep-d1'],
  ['compute', 'menu.data.compute', '计算变量...', 'Compute Variable...', 'data:compute'],
  ['recode', 'menu.data.recode', '重新编码...', 'Recode into New Variable...', 'data:recode'],
  ['missing', 'menu.data.missing', '缺失值声明...', 'Declare Missing Values...', 'data:missing'],
  ['impute', 'menu.data.impute', '缺失值插补...', 'Impute Missing Values...', 'data:impute'],
  ['sep-d2'],
  ['merge', 'menu.data.merge', '合并文件...', 'Merge Files...', 'data:merge'],
  ['aggregate', 'menu.data.aggregate', '聚合数据...', 'Aggregate Data...', 'data:aggregate'],
  ['weight', 'menu.data.weight', '加权个案...', 'Weight Cases...', 'data:weight'],
];
const SETTINGS_ITEMS: ItemRow[] = [['settings', 'menu.app.settings', '偏好设置...', 'Preferences...', 'app:settings']];
const HELP_ITEMS: ItemRow[] = [
  ['tutorial', 'menu.help.tutorial', '完整新手教程', 'Full Beginner Tutorial', 'app:tutorial'],
  ['help', 'menu.help.guide', '快速上手', 'Getting Started', 'app:help'],
  ['feedback', 'menu.help.feedback', '意见反馈', 'Send Feedback', 'app:feedback'],
  ['about', 'menu.help.about', '关于与免责声明', 'About & Disclaimer', 'app:about'],
];
// [group, analysis id, labelKey, zh-CN, en-US]; groups are divided by sep-a1 … sep-a6.
const ANALYSIS_ROWS: [number, string, string, string, string][] = [
  [1, 'frequencies', 'menu.analysis.frequencies', '频率', 'Frequencies'],
  [1, 'descriptives', 'menu.analysis.descriptives', '描述', 'Descriptives'],
  [1, 'crosstabs', 'menu.analysis.crosstabs', '交叉表', 'Crosstabs'],
  [1, 'custom_table', 'menu.analysis.customTable', '自定义表', 'Custom Table'],
  [2, 'reliability', 'menu.analysis.reliability', '信度分析', 'Reliability Analysis'],
  [3, 'ttest_ind', 'menu.analysis.ttestInd', '独立样本 t 检验', 'Independent-Samples t Test'],
  [3, 'ttest_paired', 'menu.analysis.ttestPaired', '配对样本 t 检验', 'Paired-Samples t Test'],
  [3, 'ttest_one', 'menu.analysis.ttestOne', '单样本 t 检验', 'One-Sample t Test'],
  [3, 'anova_one', 'menu.analysis.anovaOne', '单因素方差分析', 'One-Way ANOVA'],
  [3, 'anova_rm', 'menu.analysis.anovaRm', '重复测量方差分析', 'Repeated Measures ANOVA'],
  [3, 'anova_factorial', 'menu.analysis.anovaFactorial', '多因素方差分析/协方差分析', 'Factorial ANOVA / ANCOVA'],
  [3, 'manova', 'menu.analysis.manova', '多元方差分析（MANOVA）', 'Multivariate ANOVA (MANOVA)'],
  [4, 'correlation', 'menu.analysis.correlation', '双变量相关', 'Bivariate Correlations'],
  [4, 'partial_corr', 'menu.analysis.partialCorr', '偏相关分析', 'Partial Correlation'],
  [4, 'chi_independence', 'menu.analysis.chiIndependence', '卡方独立性检验', 'Chi-Square Test of Independence'],
  [4, 'chi_gof', 'menu.analysis.chiGof', '卡方拟合优度检验', 'Chi-Square Goodness-of-Fit'],
  [5, 'kmo', 'menu.analysis.kmo', 'KMO 与 Bartlett 球形检验', "KMO and Bartlett's Test"],
  [5, 'factor_efa', 'menu.analysis.factorEfa', '探索性因子分析', 'Exploratory Factor Analysis'],
  [5, 'regression_linear', 'menu.analysis.regressionLinear', '线性回归', 'Linear Regression'],
  [5, 'logistic_regression', 'menu.analysis.logisticRegression', 'Logistic 回归', 'Logistic Regression'],
  [5, 'glm', 'menu.analysis.glm', '广义线性模型（GLM）', 'Generalized Linear Model (GLM)'],
  [5, 'gee', 'menu.analysis.gee', '广义估计方程（GEE）', 'Generalized Estimating Equations (GEE)'],
  [5, 'mixed_lm', 'menu.analysis.mixedLm', '线性混合模型', 'Linear Mixed Model'],
  [5, 'survival', 'menu.analysis.survival', '生存分析（KM / Log-rank / Cox）', 'Survival Analysis (KM / Log-rank / Cox)'],
  [6, 'npar_mannwhitney', 'menu.analysis.nparMannWhitney', 'Mann-Whitney U（两独立样本）', 'Mann-Whitney U (2 Independent Samples)'],
  [6, 'npar_wilcoxon', 'menu.analysis.nparWilcoxon', 'Wilcoxon 符号秩（两相关样本）', 'Wilcoxon Signed-Rank (2 Related Samples)'],
  [6, 'npar_kruskal', 'menu.analysis.nparKruskal', 'Kruskal-Wallis H（多独立样本）', 'Kruskal-Wallis H (k Independent Samples)'],
  [6, 'npar_friedman', 'menu.analysis.nparFriedman', 'Friedman（多相关样本）', 'Friedman (k Related Samples)'],
  [6, 'npar_ks_one', 'menu.analysis.nparKsOne', '单样本 K-S 正态性', 'One-Sample K-S Normality'],
  [6, 'npar_ks_two', 'menu.analysis.nparKsTwo', '两样本 K-S', 'Two-Sample K-S'],
  [6, 'npar_runs', 'menu.analysis.nparRuns', '游程检验', 'Runs Test'],
  [6, 'npar_binom', 'menu.analysis.nparBinom', '二项式检验', 'Binomial Test'],
  [7, 'missing_analysis', 'menu.analysis.missingAnalysis', '缺失值分析', 'Missing Value Analysis'],
  [7, 'power', 'menu.analysis.power', '功效分析', 'Power Analysis'],
  [7, 'bootstrap', 'menu.analysis.bootstrap', '自助法（Bootstrap）', 'Bootstrap'],
];

/** The analyses menu as item rows: each group after the first opens with its separator. */
function analysisItemRows(): ItemRow[] {
  const rows: ItemRow[] = [];
  let group = 1;
  for (const [g, id, key, zh, en] of ANALYSIS_ROWS) {
    if (g !== group) {
      rows.push([`sep-a${group}`]);
      group = g;
    }
    rows.push([id, key, zh, en, `analysis:${id}`]);
  }
  return rows;
}

const EXPECTED_ITEMS: ItemRow[][] = [FILE_ITEMS, DATA_ITEMS, analysisItemRows(), SETTINGS_ITEMS, HELP_ITEMS];

function asRow(item: MenuItem): ItemRow {
  if (item.separator) return [item.id];
  return [item.id, item.labelKey, translateIn('zh-CN', item.labelKey), translateIn('en-US', item.labelKey), item.command ?? ''];
}

describe('MENU_TABLE', () => {
  it('has the five menus in order with their labels in both languages', () => {
    expect(MENU_TABLE.map((m) => [m.labelKey, translateIn('zh-CN', m.labelKey), translateIn('en-US', m.labelKey)])).toEqual(MENUS);
  });

  it.each(MENUS.map(([key], index) => [key, index] as const))('%s holds every item, label and command in order', (_key, index) => {
    expect(MENU_TABLE[index].items.map(asRow)).toEqual(EXPECTED_ITEMS[index]);
  });

  it('gives separators an empty label and no command, and keeps ids unique within a menu', () => {
    for (const menu of MENU_TABLE) {
      for (const item of menu.items.filter((i) => i.separator)) expect(item).toEqual({ id: item.id, labelKey: '', separator: true });
      const ids = menu.items.map((i) => i.id);
      expect(new Set(ids).size).toBe(ids.length);
    }
  });

  it('lists all 35 analyses, each command naming its own id', () => {
    const analyses = MENU_TABLE[2].items.filter((i) => !i.separator);
    expect(analyses.map((i) => analysisIdOf(i.command!))).toEqual(ANALYSIS_ROWS.map((r) => r[1]));
    expect(analyses).toHaveLength(35);
  });

  it("offers exactly the catalogue's analyses, each once and each one the dialog can open", () => {
    const ids = MENU_TABLE[2].items.filter((i) => !i.separator).map((i) => analysisIdOf(i.command!)!);
    expect(ids).toHaveLength(analysisRegistry.size);
    expect(new Set(ids)).toEqual(new Set(analysisRegistry.keys()));
    for (const id of ids) expect(getAnalysis(id)?.menuLabelKey, id).toBe(MENU_TABLE[2].items.find((i) => i.id === id)!.labelKey);
  });
});

describe('analysisIdOf', () => {
  it.each([
    ['analysis:ttest_ind', 'ttest_ind'],
    ['analysis:', ''],
    ['file:open', null],
    ['Analysis:ttest_ind', null],
  ])('%s gives %s', (command, expected) => {
    expect(analysisIdOf(command)).toBe(expected);
  });
});
