// The sentences of the factorial and multivariate ANOVA, the rank and distribution tests and
// the GLM and GEE rules, one case per branch in each language. The expected texts are the
// dictionary templates filled by hand with the summary's numbers rounded as the rules state
// (F, χ², H, Z, D, B to 3 decimals, AIC to 2, a test proportion to 2, p in the APA form), so a
// wrong field, decimal count, band word or template shows up as a difference. The summaries
// are made up for the rules; none of their numbers is an engine result.
import { afterEach, describe, expect, it } from 'vitest';
import type { AnalysisResult } from '../workspace/types';
import { setLocale } from '../workspace/i18n';
import { buildInterpretation } from './interpretation';

type Locale = 'zh-CN' | 'en-US';

interface Case {
  name: string;
  method: string;
  summary: Record<string, unknown>;
  n?: number;
  locale: Locale;
  conclusions: string[];
  paper: string;
  cautions: string[];
}

const FACTORIAL = {
  dependent: 'score',
  factors: ['A', 'B'],
  effects: [
    { name: 'A', F: 12.3456, df1: 1, df2: 36, p: 0.00123, partialEta2: 0.25541 },
    { name: 'B', F: 0.8767, df1: 2, df2: 36, p: 0.4251, partialEta2: 0.04642 },
    { name: 'A × B', F: 3.5, df1: 2, df2: 36, p: 0.0409, partialEta2: 0.16279 },
  ],
  covariates: [{ name: 'age', b: 0.51234, se: 0.2, t: 2.56, p: 0.0149 }],
  simpleEffects: [
    { factor: 'A', at: 'b1', F: 9.87654, p: 0.0034 },
    { factor: 'A', at: 'b2', F: 0.25, p: 0.62 },
  ],
  levene: { stat: 3.1, p: 0.0212 },
  n: 42,
};

const FACTORIAL_NOT_SIGNIFICANT = {
  ...FACTORIAL,
  effects: [
    { name: 'A', F: 2.0123, df1: 1, df2: 36, p: 0.1646, partialEta2: 0.05293 },
    { name: 'B', F: 0.4567, df1: 2, df2: 36, p: 0.6371, partialEta2: 0.02474 },
  ],
  covariates: [],
  simpleEffects: [{ factor: 'A', at: 'b1', F: 1.1111, p: 0.2988 }],
  levene: { stat: 0.9, p: 0.4123 },
};

const wilks = (value: number, F: number, p: number) => ({ value, F, df1: 2, df2: 37, p });

const CASES: Case[] = [
  {
    name: 'factorial ANOVA with a covariate, a significant simple effect and unequal variances',
    method: 'anova_factorial',
    summary: FACTORIAL,
    locale: 'en-US',
    conclusions: [
      'Effect "A" on score is highly significant (F(1, 36) = 12.346, p = .001; partial η² = 0.255).',
      'Effect "B" on score is not significant (F(2, 36) = 0.877, p = .425; partial η² = 0.046).',
      'Effect "A × B" on score is significant (F(2, 36) = 3.500, p = .041; partial η² = 0.163).',
      'Covariate "age" coefficient B = 0.512, effect significant (p = .015).',
      'Significant simple effects: A at b1 (F = 9.877, p = .003).',
    ],
    paper: 'Factorial ANOVA showed significant effects on score: A, A × B (factors: A, B).',
    cautions: ["Levene's test is significant (p = .021); heterogeneous variances may affect the results."],
  },
  {
    name: 'factorial ANOVA with nothing significant',
    method: 'anova_factorial',
    summary: FACTORIAL_NOT_SIGNIFICANT,
    n: 24,
    locale: 'zh-CN',
    conclusions: [
      '效应「A」对 score 的影响不显著（F(1, 36) = 2.012，p = .165；偏 η² = 0.053）。',
      '效应「B」对 score 的影响不显著（F(2, 36) = 0.457，p = .637；偏 η² = 0.025）。',
      '各简单效应均不显著。',
    ],
    paper: '多因素方差分析显示，score 在各因子及其交互作用上均无显著差异（因子：A、B）。',
    cautions: ['本分析有效样本量 N = 24，样本较小，结果稳健性有限，解读需谨慎。'],
  },
  {
    name: 'MANOVA: an effect without Wilks statistics is left out',
    method: 'manova',
    summary: {
      dependents: ['post', 't3'],
      factors: ['group', 'level'],
      effects: [
        { name: 'group', stats: { wilks: wilks(0.81234, 4.5678, 0.0169), pillai: wilks(0.18766, 4.5678, 0.0169) } },
        { name: 'level', stats: { pillai: wilks(0.05, 1, 0.4) } },
      ],
      n: 40,
    },
    locale: 'en-US',
    conclusions: ['Effect "group" on [post, t3] is significant (Wilks\' Λ = 0.812, F = 4.568, p = .017).'],
    paper: 'MANOVA showed a significant multivariate effect of group on [post, t3].',
    cautions: [],
  },
  {
    name: 'MANOVA with nothing significant',
    method: 'manova',
    summary: {
      dependents: ['post', 't3'],
      factors: ['group'],
      effects: [{ name: 'group', stats: { wilks: wilks(0.95012, 0.9876, 0.3821) } }],
      n: 40,
    },
    locale: 'zh-CN',
    conclusions: ["效应「group」对 [post、t3] 的多元影响不显著（Wilks' Λ = 0.950，F = 0.988，p = .382）。"],
    paper: 'MANOVA 显示因子 group 对因变量 [post、t3] 无显著多元影响。',
    cautions: [],
  },
  {
    name: 'Wilcoxon, significant, small sample',
    method: 'npar_wilcoxon',
    summary: { pair: ['pre', 'post'], n: 20, w: 12.5, z: -2.8456, p: 0.00443, effectR: -0.636 },
    n: 20,
    locale: 'en-US',
    conclusions: ['Wilcoxon signed-rank Z = -2.846 for pre vs post; highly significant (p = .004).'],
    paper: 'The difference between pre and post was statistically significant (Wilcoxon Z = -2.846, p = .004).',
    cautions: ['Valid N = 20 is small; results may not be robust — interpret with caution.'],
  },
  {
    name: 'Wilcoxon, not significant',
    method: 'npar_wilcoxon',
    summary: { pair: ['pre', 'post'], n: 40, w: 350, z: -0.5123, p: 0.6084, effectR: -0.081 },
    locale: 'zh-CN',
    conclusions: ['pre 与 post 的 Wilcoxon 符号秩检验 Z = -0.512，不显著（p = .608）。'],
    paper: 'pre 与 post 的差异不具有统计学意义（Wilcoxon Z = -0.512，p = .608）。',
    cautions: [],
  },
  {
    name: 'Kruskal-Wallis, significant',
    method: 'npar_kruskal',
    summary: { dependent: 'score', factor: 'class', h: 9.87654, df: 2, p: 0.00717, epsilonSquared: 0.16741, n: 60, dunn: [], groups: [] },
    locale: 'en-US',
    conclusions: ['Kruskal-Wallis H = 9.877 (df = 2) for score across groups; highly significant (p = .007), ε² = 0.167.'],
    paper: 'The distribution of score across groups differed significantly (H = 9.877, df = 2, p = .007).',
    cautions: [],
  },
  {
    name: 'Kruskal-Wallis, not significant',
    method: 'npar_kruskal',
    summary: { dependent: 'score', factor: 'class', h: 1.2346, df: 2, p: 0.5394, epsilonSquared: 0.0123, n: 60, dunn: [], groups: [] },
    locale: 'zh-CN',
    conclusions: ['score 在多个组间的 Kruskal-Wallis H = 1.235（df = 2），不显著（p = .539），ε² = 0.012。'],
    paper: 'score 在不同组间的分布无显著差异（H = 1.235，df = 2，p = .539）。',
    cautions: [],
  },
  {
    name: 'two-sample Kolmogorov-Smirnov, significant',
    method: 'npar_ks_two',
    summary: { dependent: 'score', groupVariable: 'g', groupLabels: ['A', 'B'], d: 0.41667, p: 0.0321, n: 48, groups: [] },
    locale: 'en-US',
    conclusions: ['The difference between the distributions of score in A and B was significant (D = 0.417, p = .032).'],
    paper: 'Two-sample K-S test for score between A and B: D = 0.417, p = .032.',
    cautions: [],
  },
  {
    name: 'two-sample Kolmogorov-Smirnov, not significant',
    method: 'npar_ks_two',
    summary: { dependent: 'score', groupVariable: 'g', groupLabels: ['A', 'B'], d: 0.125, p: 0.9876, n: 48, groups: [] },
    locale: 'zh-CN',
    conclusions: ['score 在 A 与 B 两组的分布差异 不显著（D = 0.125，p = .988）。'],
    paper: 'score 在 A 与 B 两组间的分布差异检验 D = 0.125，p = .988。',
    cautions: [],
  },
  {
    name: 'one-sample Kolmogorov-Smirnov, significant: the normality caution',
    method: 'npar_ks_one',
    summary: { variable: 'income', label: '', d: 0.18234, p: 0.00089, n: 50 },
    locale: 'en-US',
    conclusions: ['Normality test for income: extremely significant (D = 0.182, p < .001).'],
    paper: 'Normality test for income: D = 0.182, p < .001.',
    cautions: ['"income" deviates significantly from normality; be cautious with parametric methods.'],
  },
  {
    name: 'one-sample Kolmogorov-Smirnov, not significant: no caution',
    method: 'npar_ks_one',
    summary: { variable: 'income', label: '', d: 0.0612, p: 0.8123, n: 50 },
    locale: 'zh-CN',
    conclusions: ['income 的正态性检验 不显著（D = 0.061，p = .812）。'],
    paper: 'income 的正态性检验 D = 0.061，p = .812。',
    cautions: [],
  },
  {
    name: 'runs test, significant',
    method: 'npar_runs',
    summary: { variable: 'x', cut: 5, n: 40, n1: 20, n2: 20, runs: 13, z: -2.2436, p: 0.02486 },
    locale: 'en-US',
    conclusions: ['Runs test for x: runs = 13, Z = -2.244, significant (p = .025).'],
    paper: 'Runs test for x: Z = -2.244, runs = 13, p = .025.',
    cautions: [],
  },
  {
    name: 'runs test, not significant',
    method: 'npar_runs',
    summary: { variable: 'x', cut: 5, n: 40, n1: 20, n2: 20, runs: 21, z: 0.1602, p: 0.8727 },
    locale: 'zh-CN',
    conclusions: ['x 的游程检验：游程数 = 21，Z = 0.160，不显著（p = .873）。'],
    paper: 'x 的游程检验 Z = 0.160，游程数 = 21，p = .873。',
    cautions: [],
  },
  {
    name: 'binomial test, significant',
    method: 'npar_binom',
    summary: { variable: 'passed', category: 'yes', k: 31, n: 40, observedProportion: 0.775, testProportion: 0.5, p: 0.000645 },
    locale: 'en-US',
    conclusions: ['Category "yes" of passed occurred 31/40 times (0.775) vs test proportion 0.50; extremely significant (p < .001).'],
    paper: 'Proportion of "yes" in passed was 31/40; difference from 0.50: p < .001.',
    cautions: [],
  },
  {
    name: 'binomial test, not significant',
    method: 'npar_binom',
    summary: { variable: 'passed', category: 'yes', k: 22, n: 40, observedProportion: 0.55, testProportion: 0.6, p: 0.5186 },
    locale: 'zh-CN',
    conclusions: ['passed 中类别「yes」出现 22/40 次（0.550），与检验比例 0.60 的差异 不显著（p = .519）。'],
    paper: 'passed 中「yes」的比例为 22/40，与 0.60 的差异检验 p = .519。',
    cautions: [],
  },
  {
    name: 'GLM, significant, only the significant coefficients quoted',
    method: 'glm',
    summary: {
      dependent: 'count',
      predictors: ['x', 'z'],
      family: 'poisson',
      n: 120,
      aic: 412.3456,
      lr: 15.6789,
      lrP: 0.000394,
      mcfadden: 0.03789,
      coefficients: [
        { name: 'x', b: 0.04567, se: 0.015, z: 3.04, p: 0.0023, ciLow: 0.016, ciHigh: 0.075 },
        { name: 'z', b: -0.1111, se: 0.14, z: -0.79, p: 0.4321, ciLow: -0.39, ciHigh: 0.17 },
      ],
    },
    locale: 'en-US',
    conclusions: [
      'GLM (poisson, dependent count) is extremely significant overall (LR χ² = 15.679, p < .001; AIC = 412.35; McFadden R² = 0.038).',
      'Predictor "x" coefficient B = 0.046 (p = .002).',
    ],
    paper: 'The poisson GLM for count was significant (LR χ² = 15.679, p < .001; AIC = 412.35).',
    cautions: [],
  },
  {
    name: 'GLM, not significant',
    method: 'glm',
    summary: {
      dependent: 'count',
      predictors: ['x'],
      family: 'poisson',
      n: 120,
      aic: 100.1234,
      lr: 2.3456,
      lrP: 0.3102,
      mcfadden: 0.0123,
      coefficients: [{ name: 'x', b: 0.0123, se: 0.012, z: 1.02, p: 0.3102, ciLow: -0.011, ciHigh: 0.036 }],
    },
    locale: 'zh-CN',
    conclusions: ['GLM（poisson，因变量 count）整体不显著（LR χ² = 2.346，p = .310；AIC = 100.12；McFadden R² = 0.012）。'],
    paper: '以 count 为因变量的 poisson GLM 模型不显著（LR χ² = 2.346，p = .310；AIC = 100.12）。',
    cautions: [],
  },
  {
    name: 'GEE with a significant and a non-significant predictor',
    method: 'gee',
    summary: {
      dependent: 'y',
      predictors: ['x', 'z'],
      cluster: 'school',
      family: 'gaussian',
      correlation: 'exchangeable',
      n: 200,
      clusters: 12,
      coefficients: [
        { name: 'x', b: 0.53219, se: 0.12346, z: 4.31, p: 0.0213, ciLow: 0.29, ciHigh: 0.77 },
        { name: 'z', b: 0.1, se: 0.2, z: 0.5, p: 0.61, ciLow: -0.29, ciHigh: 0.49 },
      ],
    },
    locale: 'zh-CN',
    conclusions: ['GEE（gaussian，工作相关：exchangeable，12 个聚类）拟合 y。', '预测变量「x」B = 0.532（稳健 SE = 0.123，p = .021）。'],
    paper: 'GEE 模型（gaussian，工作相关：exchangeable，聚类数 12）预测 y：x（B = 0.532，p = .021）。',
    cautions: [],
  },
  {
    name: 'GEE without a significant predictor',
    method: 'gee',
    summary: {
      dependent: 'y',
      predictors: ['z'],
      cluster: 'school',
      family: 'poisson',
      correlation: 'AR1',
      n: 200,
      clusters: 9,
      coefficients: [{ name: 'z', b: 0.1, se: 0.2, z: 0.5, p: 0.61, ciLow: -0.29, ciHigh: 0.49 }],
    },
    locale: 'en-US',
    conclusions: ['GEE (poisson, working correlation: AR1, 9 clusters) fitted for y.'],
    paper: 'GEE model (poisson, working correlation: AR1, clusters: 9) predicting y: .',
    cautions: [],
  },
];

afterEach(() => setLocale('zh-CN'));

describe('sentences of the remaining rules', () => {
  it.each(CASES)('$method: $name ($locale)', ({ method, summary, n, locale, conclusions, paper, cautions }) => {
    setLocale(locale);
    const result: AnalysisResult = { method, title: method, tables: [], summary, n: n ?? 100, warnings: [], notes: [] };
    expect(buildInterpretation(result)).toEqual({ conclusions, paperText: paper, cautions });
  });

  it('covers each of these rules in both languages', () => {
    const byMethod = new Map<string, Set<Locale>>();
    for (const c of CASES) byMethod.set(c.method, (byMethod.get(c.method) ?? new Set()).add(c.locale));
    expect([...byMethod.keys()]).toHaveLength(10);
    expect([...byMethod.values()].every((locales) => locales.size === 2)).toBe(true);
  });
});
