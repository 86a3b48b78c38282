// The quick guide's rows: a research question, and the analysis that answers it.
export const QUICK_GUIDE_ANALYSES: readonly string[] = [
  'descriptives',
  'frequencies',
  'ttest_ind',
  'ttest_paired',
  'ttest_one',
  'anova_one',
  'correlation',
  'chi_independence',
  'reliability',
  'kmo',
  'regression_linear',
];
