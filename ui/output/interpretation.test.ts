// Interpretation rules. Fixture statistics come from R (fixtures/reference.R); the expected
// sentences are the dictionary templates filled by hand with those numbers rounded as the
// rules state, so a wrong template, field, decimal count or p form shows up as a difference.
import { afterEach, describe, expect, it } from 'vitest';
import type { AnalysisResult } from '../workspace/types';
import { setLocale } from '../workspace/i18n';
import {
  alphaBand,
  buildInterpretation,
  cohensDBand,
  correlationBand,
  cramersVBand,
  etaSquaredBand,
  significanceLabel,
} from './interpretation';
import ttestInd from './fixtures/ttest_ind.json';
import ttestPaired from './fixtures/ttest_paired.json';
import ttestOne from './fixtures/ttest_one.json';
import anovaOne from './fixtures/anova_one.json';
import chiInd from './fixtures/chi_independence.json';
import chiGof from './fixtures/chi_gof.json';
import correlation from './fixtures/correlation.json';
import descriptives from './fixtures/descriptives.json';
import frequencies from './fixtures/frequencies.json';
import customTable from './fixtures/custom_table.json';

type Locale = 'zh-CN' | 'en-US';

const fixture = (f: { result: unknown }) => f.result as AnalysisResult;

function result(method: string, summary: Record<string, unknown>, n = 100): AnalysisResult {
  return { method, title: method, tables: [], summary, n, warnings: [], notes: [] };
}

function interpret(r: AnalysisResult, locale: Locale = 'en-US') {
  setLocale(locale);
  return buildInterpretation(r);
}

/** A fixture with some summary fields replaced. */
function variant(f: { result: unknown }, patch: Record<string, unknown>, n?: number): AnalysisResult {
  const base = fixture(f);
  return { ...base, n: n ?? base.n, summary: { ...base.summary, ...patch } };
}

afterEach(() => setLocale('zh-CN'));

describe('bands', () => {
  // Cut points are inclusive lower bounds; null gives the weakest band.
  it.each([
    [alphaBand, 0.9, 'excellent', '优秀'],
    [alphaBand, 0.8999, 'good', '良好'],
    [alphaBand, 0.7, 'acceptable', '可接受'],
    [alphaBand, 0.6, 'marginal', '勉强可接受'],
    [alphaBand, 0.5999, 'poor', '较差'],
    [alphaBand, null, 'poor', '较差'],
    [cohensDBand, -0.2, 'small', '小'],
    [cohensDBand, 0.1999, 'negligible', '微小'],
    [cohensDBand, 0.5, 'medium', '中等'],
    [cohensDBand, -0.8, 'large', '大'],
    [cohensDBand, null, 'negligible', '微小'],
    [correlationBand, -0.0999, 'very weak', '极弱'],
    [correlationBand, 0.1, 'weak', '弱'],
    [correlationBand, -0.3, 'moderate', '中等'],
    [correlationBand, 0.5, 'strong', '较强'],
    [correlationBand, -0.7, 'very strong', '强'],
    [etaSquaredBand, 0.0099, 'negligible', '微小'],
    [etaSquaredBand, 0.01, 'small', '小'],
    [etaSquaredBand, 0.06, 'medium', '中等'],
    [etaSquaredBand, 0.14, 'large', '大'],
    [etaSquaredBand, null, 'negligible', '微小'],
    [cramersVBand, 0.2999, 'weak', '弱'],
    [cramersVBand, 0.3, 'moderate', '中等'],
    [cramersVBand, 0.5, 'strong', '较强'],
    [significanceLabel, 0.0009, 'extremely significant', '极其显著'],
    [significanceLabel, 0.001, 'highly significant', '非常显著'],
    [significanceLabel, 0.01, 'significant', '显著'],
    [significanceLabel, 0.05, 'not significant', '不显著'],
    [significanceLabel, null, 'not significant', '不显著'],
  ])('%o(%s) is "%s" / "%s"', (band, value, en, zh) => {
    setLocale('en-US');
    expect(band(value)).toBe(en);
    setLocale('zh-CN');
    expect(band(value)).toBe(zh);
  });
});

describe('procedure fixtures', () => {
  it.each([
    {
      name: 'ttest_ind, English',
      r: fixture(ttestInd),
      locale: 'en-US' as Locale,
      conclusions: [
        'On score, A (M = 5.58, SD = 0.55) vs B (M = 4.53, SD = 0.37): the difference was highly significant, t(10.0) = 3.89, p = .003.',
        "A averaged 1.05 higher than B; Cohen's d = 2.25 (large).",
      ],
      paper:
        "An independent-samples t test showed that the difference between A and B on score was statistically significant, t(10.0) = 3.89, p = .003, Cohen's d = 2.25.",
      cautions: [
        "Levene's test found no violation of homogeneity of variance; equal variances were assumed.",
        'Valid N = 12 is small; results may not be robust — interpret with caution.',
      ],
    },
    {
      name: 'ttest_ind, Chinese',
      r: fixture(ttestInd),
      locale: 'zh-CN' as Locale,
      conclusions: [
        '「A」（M = 5.58, SD = 0.55）与「B」（M = 4.53, SD = 0.37）在「score」上的差异非常显著：t(10.0) = 3.89, p = .003。',
        "「A」比「B」平均高 1.05，效应量 Cohen's d = 2.25（大）。",
      ],
      paper: "独立样本 t 检验结果显示，「A」与「B」在「score」上的得分差异具有统计学意义，t(10.0) = 3.89，p = .003，Cohen's d = 2.25。",
      cautions: ['Levene 检验未发现方差不齐，采用假定等方差结果。', '本分析有效样本量 N = 12，样本较小，结果稳健性有限，解读需谨慎。'],
    },
    {
      name: 'ttest_paired, Chinese',
      r: fixture(ttestPaired),
      locale: 'zh-CN' as Locale,
      conclusions: [
        '「pre」与「post」的配对差异极其显著：t(7) = -5.61, p < .001。',
        "平均差值为 -1.50（95% CI [-2.13, -0.87]），Cohen's dz = -1.98。",
      ],
      paper: '配对样本 t 检验结果显示，「pre」与「post」的差异具有统计学意义（均值差 = -1.50，t(7) = -5.61，p < .001）。',
      cautions: ['本分析有效样本量 N = 8，样本较小，结果稳健性有限，解读需谨慎。'],
    },
    {
      name: 'ttest_one, English',
      r: fixture(ttestOne),
      locale: 'en-US' as Locale,
      conclusions: ['Mean of gpa (M = 3.84) vs the test value 3.50: the difference was significant, t(9) = 3.02, p = .015.'],
      paper:
        'A one-sample t test showed that the mean of gpa (M = 3.84, SD = 0.36) differed significantly from the test value 3.50 (t(9) = 3.02, p = .015).',
      cautions: ['Valid N = 10 is small; results may not be robust — interpret with caution.'],
    },
    {
      name: 'anova_one, English',
      r: fixture(anovaOne),
      locale: 'en-US' as Locale,
      conclusions: [
        'The difference between groups on score was extremely significant: F(2, 12) = 52.039, p < .001, η² = 0.897 (large).',
        'Welch correction: F(2, 7.86) = 43.708, p < .001 (does not assume equal variances).',
        'Games-Howell post hoc comparisons: A vs B (mean difference -3.80, p = .002); A vs C (mean difference -8.40, p < .001); B vs C (mean difference -4.60, p = .003).',
        'Tukey HSD post hoc comparisons: A vs B (mean difference -3.80, p = .002); A vs C (mean difference -8.40, p < .001); B vs C (mean difference -4.60, p < .001).',
      ],
      paper: 'A one-way ANOVA showed that groups differed significantly on score (F(2, 12) = 52.039, p < .001, η² = 0.897).',
      cautions: ['Valid N = 15 is small; results may not be robust — interpret with caution.'],
    },
    {
      name: 'chi_independence, Chinese',
      r: fixture(chiInd),
      locale: 'zh-CN' as Locale,
      conclusions: [
        '「gender」与「choice」存在显著关联：χ²(1) = 11.538, p < .001。',
        "关联强度 Cramér's V = 0.480（中等）。",
        'Fisher 精确检验：OR = 8.143，p = .002。',
      ],
      paper: '卡方独立性检验结果显示，「gender」与「choice」存在显著关联（χ²(1) = 11.538，p < .001，N = 50）。',
      cautions: [],
    },
    {
      name: 'chi_gof, English, not significant, N = 30',
      r: fixture(chiGof),
      locale: 'en-US' as Locale,
      conclusions: [
        'The difference between the category distribution of major and a uniform distribution was not significant: χ²(2) = 2.600, p = .273.',
      ],
      paper:
        'A chi-square goodness-of-fit test showed that major did not differ significantly from a uniform distribution (χ²(2) = 2.600, p = .273).',
      cautions: [],
    },
    {
      name: 'correlation, English',
      r: fixture(correlation),
      locale: 'en-US' as Locale,
      conclusions: [
        'The correlation between u and v was significant and positive: r = 0.992, p < .001 (very strong).',
        'The correlation between u and w was not significant: r = 0.000, p > .999.',
        'The correlation between v and w was not significant: r = -0.063, p = .882.',
      ],
      paper: 'Pearson correlation analysis showed that u and v were significantly positive correlated (r = 0.992, p < .001).',
      cautions: [
        'Correlation only describes linear association and cannot establish causation.',
        'Valid N = 8 is small; results may not be robust — interpret with caution.',
      ],
    },
    {
      name: 'descriptives, Chinese, with an empty variable',
      r: fixture(descriptives),
      locale: 'zh-CN' as Locale,
      conclusions: [
        '「age」的有效样本为 4（缺失 1），均值 2.50，标准差 1.29。',
        '「income」的有效样本为 5（缺失 0），均值 23.00，标准差 42.60。',
        '「note」没有有效数据。',
      ],
      paper: '「age」的均值为 2.50，标准差为 1.29（N = 4）。「income」的均值为 23.00，标准差为 42.60（N = 5）。',
      cautions: [
        '「income」偏度 = 2.207（|偏度| > 1），分布明显偏态，必要时考虑非参数方法或数据转换。',
        '本分析有效样本量 N = 5，样本较小，结果稳健性有限，解读需谨慎。',
      ],
    },
    {
      name: 'frequencies, English, ties keep the engine order',
      r: fixture(frequencies),
      locale: 'en-US' as Locale,
      conclusions: [
        'gender has 2 categories (N = 10); the most frequent is "male" (6, 60.0%).',
        'grade has 3 categories (N = 9); the most frequent is "A" (3, 33.3%).',
      ],
      paper: 'For gender (N = 10), "male" was the largest category (60.0%). For grade (N = 9), "A" was the largest category (33.3%).',
      cautions: ['Valid N = 10 is small; results may not be robust — interpret with caution.'],
    },
    {
      name: 'custom_table has no rules',
      r: fixture(customTable),
      locale: 'en-US' as Locale,
      conclusions: ['No automatic interpretation is available for this analysis.'],
      paper: '',
      cautions: ['Valid N = 10 is small; results may not be robust — interpret with caution.'],
    },
  ])('$name', ({ r, locale, conclusions, paper, cautions }) => {
    const out = interpret(r, locale);
    expect(out.conclusions).toEqual(conclusions);
    expect(out.paperText).toBe(paper);
    expect(out.cautions).toEqual(cautions);
  });
});

describe('significance and sample-size boundaries', () => {
  it('p = .05 is not significant; p = .0009 is extremely significant and reads p < .001', () => {
    const atLimit = interpret(variant(ttestOne, { p: 0.05 }));
    expect(atLimit.conclusions[0]).toContain('the difference was not significant, t(9) = 3.02, p = .050.');
    expect(atLimit.paperText).toContain('did not differ significantly from the test value');
    const tiny = interpret(variant(ttestOne, { p: 0.0009 }));
    expect(tiny.conclusions[0]).toContain('extremely significant, t(9) = 3.02, p < .001.');
  });

  it.each([
    [29, true],
    [30, false],
    [0, true],
  ])('n = %i adds the small-sample caution last: %s', (n, expected) => {
    const out = interpret(variant(chiInd, { minExpected: 2.5 }, n));
    expect(out.cautions[0]).toMatch(/^Some expected counts are below 5 \(minimum 2\.50\)/);
    expect(out.cautions.at(-1) === `Valid N = ${n} is small; results may not be robust — interpret with caution.`).toBe(
      expected,
    );
  });

  it('a power result without data also gets the caution with N = 0', () => {
    const out = interpret(result('power', { test: 't_ind', solveFor: 'n', value: 63.2, unit: '每组' }, 0), 'zh-CN');
    expect(out.conclusions).toEqual(['功效分析（独立样本 t 检验）：计算结果为 64（每组）。']);
    expect(out.paperText).toBe('');
    expect(out.cautions).toEqual(['本分析有效样本量 N = 0，样本较小，结果稳健性有限，解读需谨慎。']);
  });
});

describe('null fields never count as significant or below a threshold', () => {
  // In JavaScript null < .05 is true; each of these would add a sentence if compared bare.
  it.each([
    ['anova Levene p', variant(anovaOne, { levene: { stat: null, p: null } }, 100), /Levene/],
    ['chi-square minimum expected', variant(chiInd, { minExpected: null }, 100), /expected counts/],
    ['Mauchly p', result('anova_rm', rmSummary({ mauchly: { w: null, chi2: null, df: 2, p: null } })), /Sphericity/],
    ['Durbin-Watson', result('regression_linear', regressionSummary({ durbinWatson: null })), /Durbin/],
    ['MCAR p', result('missing_analysis', missingSummary({ mcar: { chi2: null, df: 3, p: null } })), /MCAR/],
    ['KMO value', result('kmo', kmoSummary({ kmo: null })), /KMO is below/],
  ])('%s', (_label, r, pattern) => {
    const out = interpret(r);
    expect(out.cautions.filter((c) => pattern.test(c))).toEqual([]);
  });

  it('a null test p gives no significance sentence and a not-significant paper text', () => {
    const out = interpret(variant(ttestInd, { p: null, t: null }, 100));
    expect(out.conclusions).toEqual([
      'On score, A (M = 5.58, SD = 0.55) vs B (M = 4.53, SD = 0.37): the difference was not significant, t(10.0) = , .',
    ]);
    expect(out.paperText).toContain('was not statistically significant');
  });

  it('a null Cohen d drops the d tail and bands as negligible', () => {
    const out = interpret(variant(ttestInd, { cohensD: null }));
    expect(out.conclusions[1]).toBe("A averaged 1.05 higher than B; Cohen's d =  (negligible).");
    expect(out.paperText.endsWith('t(10.0) = 3.89, p = .003.')).toBe(true);
  });

  it('a null alpha reads as poor with an empty value and the low-alpha caution', () => {
    const out = interpret(result('reliability', reliabilitySummary({ alpha: null, omega: null })));
    expect(out.conclusions[0]).toBe("The scale has 4 items (N = 100); Cronbach's α = , internal consistency is poor.");
    expect(out.cautions).toContain(
      'α is below 0.7; internal consistency does not meet the conventional threshold — review the item quality.',
    );
  });
});

describe('variance sentence of the independent t test follows the test the engine used', () => {
  it.each([
    ['Levene significant, Welch used', { levene: { stat: 6.1, p: 0.03 }, equalVariance: false }, "Levene's test p = .030: equal variances not assumed — the Welch correction was applied."],
    ['Levene p not computable, Welch used', { levene: { stat: null, p: null }, equalVariance: false }, "Levene's test : equal variances not assumed — the Welch correction was applied."],
    ['Levene not significant, pooled used', { levene: { stat: 0.2, p: 0.65 }, equalVariance: true }, "Levene's test found no violation of homogeneity of variance; equal variances were assumed."],
  ])('%s', (_label, patch, caution) => {
    expect(interpret(variant(ttestInd, patch, 100)).cautions).toEqual([caution]);
  });
});

function reliabilitySummary(patch: Record<string, unknown> = {}) {
  return {
    alpha: 0.82,
    omega: 0.84,
    nItems: 4,
    n: 100,
    items: [
      { name: 'q1', mean: 3.1, sd: 1, correctedItemTotal: 0.6, alphaIfDeleted: 0.78 },
      { name: 'q2', mean: 3.4, sd: 1, correctedItemTotal: 0.1, alphaIfDeleted: 0.8301 },
      { name: 'q3', mean: 3.0, sd: 1, correctedItemTotal: 0.5, alphaIfDeleted: 0.83 },
      { name: 'q4', mean: 2.9, sd: 1, correctedItemTotal: 0.5, alphaIfDeleted: null },
    ],
    splitHalf: { firstItems: ['q1', 'q2'], secondItems: ['q3', 'q4'], r: 0.7, spearmanBrown: 0.8235, firstHalfAlpha: 0.7, secondHalfAlpha: 0.7 },
    ...patch,
  };
}

function kmoSummary(patch: Record<string, unknown> = {}) {
  return { kmo: 0.812, judgement: 'meritorious', bartlett: { chi2: 245.31, df: 10, p: 0.00001 }, msa: [], n: 100, ...patch };
}

function rmSummary(patch: Record<string, unknown> = {}) {
  return {
    variables: ['t1', 't2', 't3'],
    n: 20,
    dropped: 0,
    F: 2.1,
    df1: 2,
    df2: 38,
    p: 0.136,
    partialEtaSquared: 0.0996,
    mauchly: { w: 0.62, chi2: 8.6, df: 2, p: 0.013 },
    greenhouseGeisser: 0.7246,
    huynhFeldt: 0.77,
    ggP: 0.1549,
    hfP: 0.15,
    levels: [
      { name: 't1', mean: 3 },
      { name: 't2', mean: 3.2 },
      { name: 't3', mean: 3.5 },
    ],
    ...patch,
  };
}

function regressionSummary(patch: Record<string, unknown> = {}) {
  return {
    dependent: 'y',
    predictors: ['x1', 'x2'],
    n: 50,
    r2: 0.4321,
    adjR2: 0.408,
    f: 17.87,
    p: 0.000002,
    durbinWatson: 0.8,
    coefficients: [
      { name: 'x1', b: 0.5, se: 0.1, beta: 0.45, t: 5, p: 0.00001, vif: 12.3456, tolerance: 0.081 },
      { name: 'x2', b: -0.2, se: 0.1, beta: -0.18, t: -2, p: 0.051, vif: 1.2, tolerance: 0.83 },
    ],
    ...patch,
  };
}

function missingSummary(patch: Record<string, unknown> = {}) {
  return {
    variables: [
      { name: 'a', valid: 90, missing: 10, pct: 10 },
      { name: 'b', valid: 100, missing: 0, pct: 0 },
      { name: 'c', valid: 95, missing: 5, pct: 5 },
    ],
    patterns: [],
    completeCases: 86,
    mcar: { chi2: 12.5, df: 4, p: 0.014 },
    em: [],
    n: 100,
    ...patch,
  };
}

function binaryLogisticSummary(patch: Record<string, unknown> = {}) {
  return {
    type: 'binary',
    dependent: 'pass',
    omnibus: { chi2: 20.5, df: 2, p: 0.00004 },
    pseudoR2: { mcfadden: 0.25, coxSnell: 0.2, nagelkerke: 0.3 },
    coefficients: [],
    ...patch,
  };
}

describe('reliability states the consistency its alpha reached', () => {
  it.each([
    [0.95, 'excellent', '优秀'],
    [0.82, 'good', '良好'],
    [0.65, 'marginal', '勉强可接受'],
    [0.41, 'poor', '较差'],
  ])('alpha %s', (alpha, en, zh) => {
    const r = result('reliability', reliabilitySummary({ alpha }));
    expect(interpret(r, 'en-US').paperText).toBe(
      `Reliability analysis showed Cronbach's α = ${alpha.toFixed(3)} for the scale (4 items, N = 100), indicating ${en} internal consistency.`,
    );
    expect(interpret(r, 'zh-CN').paperText).toBe(
      `信度分析结果显示，量表的 Cronbach's α 系数为 ${alpha.toFixed(3)}（共 4 题，N = 100），表明量表具有${zh}的内部一致性。`,
    );
  });

  it('suggests deleting only items that raise alpha by more than .01, then the split half', () => {
    const out = interpret(result('reliability', reliabilitySummary()));
    expect(out.conclusions).toEqual([
      "The scale has 4 items (N = 100); Cronbach's α = 0.820, internal consistency is good.",
      "McDonald's ω = 0.840 (good).",
      'Deleting q2 would raise α to 0.830; consider removing or revising this item.',
      'Split-half reliability (Spearman-Brown corrected) = 0.824.',
    ]);
    expect(out.cautions).toEqual([]);
  });
});

describe('KMO paper text judges suitability from Bartlett and the KMO band', () => {
  it.each([
    [
      'suitable',
      {},
      'Validity analysis showed KMO = 0.812 with a significant Bartlett\'s test (χ²(10) = 245.310, p < .001), indicating the data are suitable for factor analysis.',
      [],
    ],
    [
      'Bartlett not significant',
      { bartlett: { chi2: 9.8, df: 10, p: 0.46 } },
      "Validity analysis showed KMO = 0.812 with a non-significant Bartlett's test (χ²(10) = 9.800, p = .460), indicating the data are not suitable for factor analysis.",
      ["Bartlett's test is not significant; the variables are weakly correlated and not suitable for factor analysis."],
    ],
    [
      'KMO below .6',
      { kmo: 0.55, judgement: 'miserable' },
      "Validity analysis showed KMO = 0.550 with a significant Bartlett's test (χ²(10) = 245.310, p < .001); however, KMO does not reach 0.6, so sampling adequacy is insufficient for factor analysis.",
      ['KMO is below 0.6 — sampling adequacy is insufficient; consider revising the variable set before factor analysis.'],
    ],
    [
      // No KMO is not a KMO below .6: the paragraph agrees with the cautions.
      'KMO not computable',
      { kmo: null, judgement: null },
      'Validity analysis showed KMO =  with a significant Bartlett\'s test (χ²(10) = 245.310, p < .001), indicating the data are suitable for factor analysis.',
      [],
    ],
  ])('%s', (_label, patch, paper, cautions) => {
    const out = interpret(result('kmo', kmoSummary(patch)));
    expect(out.paperText).toBe(paper);
    expect(out.cautions).toEqual(cautions);
  });

  it('the Chinese suitable text is the original sentence', () => {
    expect(interpret(result('kmo', kmoSummary()), 'zh-CN').paperText).toBe(
      '效度分析结果显示，KMO 值为 0.812，Bartlett 球形检验显著（χ²(10) = 245.310，p < .001），表明数据适合进行因子分析。',
    );
  });
});

describe('English texts of non-significant results read correctly', () => {
  it.each([
    [
      'Mann-Whitney',
      result('npar_mannwhitney', { dependent: 'score', groupVariable: 'g', groupLabels: ['A', 'B'], u: 40.5, p: 0.38, rankBiserial: -0.19 }),
      'The difference in score between A and B was not statistically significant (U = 40.5, p = .380).',
      ['Mann-Whitney U = 40.5 for score between A and B; not significant (p = .380).', 'Effect size rank-biserial r = -0.190 (small).'],
    ],
    [
      'repeated measures',
      result('anova_rm', rmSummary({ mauchly: null })),
      'Repeated measures ANOVA showed that the measurement levels did not differ significantly (F(2, 38) = 2.100, p = .136, partial η² = 0.100).',
      ['Within-subjects effect not significant (F(2, 38) = 2.100, p = .136; partial η² = 0.100).'],
    ],
    [
      'Friedman',
      result('npar_friedman', { variables: ['a', 'b', 'c'], chi2: 1.3, df: 2, p: 0.522, kendallW: 0.0325 }),
      'The related samples did not differ significantly (Friedman χ² = 1.300, df = 2, p = .522).',
      ["Friedman χ² = 1.300 (df = 2); not significant (p = .522), Kendall's W = 0.033."],
    ],
    [
      'one-way ANOVA',
      variant(anovaOne, { p: 0.2, F: 1.8 }, 100),
      'A one-way ANOVA showed that groups did not differ significantly on score (F(2, 12) = 1.800, p = .200, η² = 0.897).',
      [
        'The difference between groups on score was not significant: F(2, 12) = 1.800, p = .200, η² = 0.897 (large).',
        'Welch correction: F(2, 7.86) = 43.708, p < .001 (does not assume equal variances).',
      ],
    ],
  ])('%s', (_label, r, paper, conclusions) => {
    const out = interpret(r);
    expect(out.paperText).toBe(paper);
    expect(out.conclusions).toEqual(conclusions);
  });

  it('rank-biserial bands use twice |r| on the d cut points', () => {
    const band = (r: number) =>
      interpret(result('npar_mannwhitney', { dependent: 'y', groupLabels: ['A', 'B'], u: 1, p: 0.5, rankBiserial: r })).conclusions[1];
    expect([0.099, 0.1, 0.25, -0.4].map(band)).toEqual([
      'Effect size rank-biserial r = 0.099 (negligible).',
      'Effect size rank-biserial r = 0.100 (small).',
      'Effect size rank-biserial r = 0.250 (medium).',
      'Effect size rank-biserial r = -0.400 (large).',
    ]);
  });

  it('Mauchly significant adds the Greenhouse-Geisser caution', () => {
    expect(interpret(result('anova_rm', rmSummary())).cautions).toEqual([
      'Sphericity is violated (W = 0.620, p = .013); consider Greenhouse-Geisser corrected results (ε = 0.725, p = .155).',
    ]);
  });
});

describe('correlation pairs', () => {
  // Six variables; pair 0-2 has no coefficient and is skipped, so pair 1-2 is reached instead.
  const names = ['a', 'b', 'c', 'd', 'e', 'f'];
  const matrix = names.map((_, i) => names.map((__, j) => (i === j ? 1 : i === 0 && j === 2 ? null : 0.05 * (i + j))));
  const pMatrix = names.map((_, i) => names.map((__, j) => (i === j ? 0 : i === 0 && j === 2 ? null : 0.5)));

  it('reports the first five computable pairs in row order, then the none sentence', () => {
    const out = interpret(result('correlation', { variables: names, method: 'kendall', matrix, pMatrix, nMatrix: [] }));
    expect(out.conclusions.map((c) => c.slice(0, 40))).toEqual([
      'The correlation between a and b was not ',
      'The correlation between a and d was not ',
      'The correlation between a and e was not ',
      'The correlation between a and f was not ',
      'The correlation between b and c was not ',
      'No significant correlations were found a',
    ]);
    expect(out.paperText).toBe(
      'Kendall correlation analysis showed no significant correlations among the selected variables (p > .05).',
    );
  });

  it('partial correlations report every computable pair with the controls', () => {
    const out = interpret(
      result('partial_corr', {
        variables: ['x', 'y', 'z'],
        controls: ['age', 'sex'],
        matrix: [
          [1, -0.42, null],
          [-0.42, 1, 0.15],
          [null, 0.15, 1],
        ],
        pMatrix: [
          [0, 0.001, null],
          [0.001, 0, 0.3],
          [null, 0.3, 0],
        ],
        n: 60,
      }),
      'zh-CN',
    );
    expect(out.conclusions).toEqual([
      '控制 age、sex 后，x 与 y 的偏相关 r = -0.420（p = .001，中等）。',
      '控制 age、sex 后，y 与 z 的偏相关 r = 0.150（p = .300，弱）。',
    ]);
    // The pieces lose their own full stop inside the paragraph.
    expect(out.paperText).toBe(
      '控制age、sex后，偏相关分析显示：控制 age、sex 后，x 与 y 的偏相关 r = -0.420（p = .001，中等）；控制 age、sex 后，y 与 z 的偏相关 r = 0.150（p = .300，弱）。',
    );
  });
});

describe('models and other procedures', () => {
  it('factor structure takes each item\'s largest absolute loading and flags low communalities', () => {
    const out = interpret(
      result('factor_efa', {
        variables: ['q1', 'q2', 'q3'],
        kmo: 0.71,
        bartlett: { chi2: 80, df: 3, p: 0.2 },
        eigenvalues: [1.8, 0.7, 0.5],
        nFactors: 2,
        loadings: [],
        rotatedLoadings: [
          [0.3, -0.45],
          [0.81, 0.81],
          [0.2, null],
        ],
        communalities: [0.29, 0.9, null],
        varianceExplained: [0.3512, 0.2001],
        n: 120,
      }),
    );
    expect(out.conclusions).toEqual([
      "KMO = 0.710; Bartlett's test χ² = 80.000 (df = 3, p = .200).",
      '2 factors were extracted, explaining 55.1% of the total variance.',
      'Loading structure: q1 loads mainly on F2 (-0.45); q2 loads mainly on F1 (0.81).',
    ]);
    expect(out.cautions).toEqual([
      "Bartlett's test is not significant; the data may not be suitable for factor analysis.",
      'Low communalities (< 0.4): q1; consider removing them.',
    ]);
  });

  it('regression lists significant predictors and collinearity and autocorrelation cautions', () => {
    const out = interpret(result('regression_linear', regressionSummary()));
    expect(out.conclusions).toEqual([
      'The regression model was extremely significant: R² = 0.432, adjusted R² = 0.408, F(2, 47) = 17.870, p < .001.',
      'The model explained 43.2% of the variance in y.',
      'x1 positively predicted y (B = 0.500, β = 0.450, t = 5.000, p < .001).',
    ]);
    expect(out.cautions).toEqual([
      'VIF for x1 = 12.35 > 10; collinearity may destabilize the coefficient estimates.',
      'Durbin-Watson = 0.800; residuals may be autocorrelated (values near 2 are preferred).',
    ]);
    expect(out.paperText).toBe(
      'Regression analysis showed the overall model was significant (F(2, 47) = 17.870, p < .001, R² = 0.432). x1 positively predicted y (B = 0.500, β = 0.450, p < .001).',
    );
  });

  it('multinomial coefficients show their relative risk ratio; only the first eight are read', () => {
    const coefficients = Array.from({ length: 9 }, (_, i) => ({ category: 'a', name: `x${i + 1}`, b: 0.1, se: 0.05, p: 0.01, rrr: 1.10517 }));
    const out = interpret(
      result('logistic_regression', {
        type: 'multinomial',
        dependent: 'choice',
        omnibus: { chi2: 30, df: 18, p: 0.04 },
        pseudoR2: { mcfadden: 0.12, coxSnell: 0.2, nagelkerke: 0.25 },
        coefficients,
        hitRatio: 0.6234,
      }),
    );
    expect(out.conclusions[1]).toBe('Classification hit ratio 62.3%.');
    expect(out.conclusions.slice(2)).toHaveLength(8);
    expect(out.conclusions[2]).toBe('Coefficient for "x1": B = 0.100 (Exp(B) = 1.105, p = .010).');
  });

  it('binary logistic regression bands its AUC', () => {
    const out = interpret(
      result('logistic_regression', binaryLogisticSummary({ coefficients: [{ name: 'hours', b: 0.8, se: 0.2, p: 0.0001, or: null }], auc: 0.8 })),
      'zh-CN',
    );
    expect(out.conclusions[1]).toBe('ROC 曲线下面积 AUC = 0.800（良好）。');
    expect(out.conclusions[2]).toBe('「hours」的回归系数 B = 0.800（Exp(B) = ，p < .001）。');
  });

  it.each([
    ['en-US' as Locale, 'Fixed effect "(Constant)" B = 12.300 (p < .001).', 'Linear mixed model predicting y (group: school, 8 groups, ICC = 0.215): const (B = 12.300, p < .001).'],
    ['zh-CN' as Locale, '固定效应「（常量）」B = 12.300（p < .001）。', '线性混合模型预测 y（分组变量：school，8 组，ICC = 0.215）：const（B = 12.300，p < .001）。'],
  ])('a significant mixed-model intercept, %s', (locale, coef, paper) => {
    const out = interpret(
      result('mixed_lm', {
        dependent: 'y',
        group: 'school',
        groups: 8,
        icc: 0.2149,
        fixed: [
          { name: 'Intercept', b: 12.3, se: 1, z: 12, p: 0.0000001, ciLow: 10, ciHigh: 14 },
          { name: 'ses', b: 0.2, se: 0.2, z: 1, p: 0.3, ciLow: -0.2, ciHigh: 0.6 },
        ],
      }),
      locale,
    );
    expect(out.conclusions[1]).toBe(coef);
    expect(out.conclusions).toHaveLength(2);
    expect(out.paperText).toBe(paper);
  });

  it('survival without an overall median reads "Not reached"', () => {
    const out = interpret(
      result('survival', {
        n: 40,
        events: 12,
        median: null,
        groups: [
          { label: 'A', n: 20, events: 9, median: 14.5 },
          { label: 'B', n: 20, events: 3, median: null },
        ],
        curves: [],
        logRank: { chi2: 4.2, df: 1, p: 0.0404 },
        cox: [{ name: 'age', b: -0.1, se: 0.03, z: -3, p: 0.002, hr: 0.905, hrLow: 0.85, hrHigh: 0.96 }],
      }),
    );
    expect(out.conclusions).toEqual([
      'Group "A" median survival = 14.50 (9/20 events).',
      "The difference between the groups' survival curves was significant (Log-rank χ² = 4.200, df = 1, p = .040).",
      'Covariate "age" HR = 0.905 (reduced hazard, p = .002).',
    ]);
    expect(out.paperText).toBe('N = 40 (12 events); median survival Not reached. Log-rank test χ² = 4.200, p = .040.');
  });

  it('power solving for power shows three decimals', () => {
    const out = interpret(result('power', { test: 'corr', solveFor: 'power', value: 0.80123, unit: '' }, 0), 'en-US');
    expect(out.conclusions).toEqual(['Power analysis (Correlation): computed value = 0.801.']);
  });

  it('missing-value analysis lists the incomplete variables and the MCAR verdict', () => {
    const out = interpret(result('missing_analysis', missingSummary()), 'zh-CN');
    expect(out.conclusions).toEqual([
      '完整个案 86/100；存在缺失的变量：a（10.0%）、c（5.0%）。',
      "Little's MCAR 检验 χ² = 12.500（df = 4，p = .014），数据可能不是完全随机缺失。",
    ]);
    expect(out.cautions).toEqual(['缺失机制可能不是 MCAR，删除缺失个案可能引入偏差，建议考虑插补方法。']);
    expect(out.paperText).toBe('数据集中完整个案为 86/100（86.0%）。');
  });

  it('bootstrap names the statistic and the percentile interval', () => {
    const out = interpret(
      result('bootstrap', {
        statistic: 'correlation',
        target: 'x × y',
        observed: 0.4567,
        se: 0.0812,
        ciPercentile: [0.2899, 0.6012],
        ciBca: [0.28, 0.6],
        confidence: 0.95,
        resamples: 2000,
        n: 50,
        distribution: [],
      }),
    );
    expect(out.conclusions).toEqual([
      'Bootstrap Correlation for x × y = 0.457, SE = 0.081, 95% percentile CI [0.290, 0.601] (B = 2000).',
    ]);
    expect(out.paperText).toBe('The Correlation of x × y was 0.457, with a 95% bootstrap CI of [0.290, 0.601].');
  });

  it('impute and unknown methods get the generic sentence', () => {
    for (const method of ['impute', 'no_such_method']) {
      const out = interpret(result(method, {}));
      expect(out.conclusions).toEqual(['No automatic interpretation is available for this analysis.']);
      expect(out.paperText).toBe('');
    }
  });

  it.each([
    ['descriptives', {}],
    ['correlation', { variables: ['a', 'b'] }],
    ['ttest_ind', { groups: [{ label: 'A', n: 1, mean: 1, sd: null }] }],
  ])('a summary lacking a walked list makes %s throw', (method, summary) => {
    expect(() => interpret(result(method, summary))).toThrow();
  });
});

// Each threshold a rule compares with, taken at the cut point and on either side of it, so
// that a `<` written as `<=` (or a cut point moved) changes one row of one table.
describe('thresholds at their boundaries', () => {
  const has = (texts: string[], pattern: RegExp) => texts.some((t) => pattern.test(t));

  it.each([
    [alphaBand, [[0.9, 'excellent'], [0.8999, 'good'], [0.8, 'good'], [0.7999, 'acceptable'], [0.7, 'acceptable'], [0.6999, 'marginal'], [0.6, 'marginal'], [0.5999, 'poor']]],
    [cohensDBand, [[0.1999, 'negligible'], [0.2, 'small'], [0.4999, 'small'], [-0.5, 'medium'], [0.7999, 'medium'], [0.8, 'large']]],
    [correlationBand, [[0.0999, 'very weak'], [-0.1, 'weak'], [0.2999, 'weak'], [0.3, 'moderate'], [-0.4999, 'moderate'], [0.5, 'strong'], [0.6999, 'strong'], [0.7, 'very strong']]],
    [etaSquaredBand, [[0.0099, 'negligible'], [0.01, 'small'], [0.0599, 'small'], [0.06, 'medium'], [0.1399, 'medium'], [0.14, 'large']]],
    [cramersVBand, [[0.2999, 'weak'], [0.3, 'moderate'], [0.4999, 'moderate'], [0.5, 'strong']]],
    [significanceLabel, [[0.000999, 'extremely significant'], [0.001, 'highly significant'], [0.00999, 'highly significant'], [0.01, 'significant'], [0.0499, 'significant'], [0.05, 'not significant']]],
  ] as [(v: unknown) => string, [number, string][]][])('%o at each cut point', (band, rows) => {
    setLocale('en-US');
    expect(rows.map(([v]) => band(v))).toEqual(rows.map(([, word]) => word));
  });

  it.each([
    [0.9, 'excellent'],
    [0.8999, 'good'],
    [0.8, 'good'],
    [0.7999, 'fair'],
    [0.7, 'fair'],
    [0.6999, 'poor'],
  ])('AUC %s is %s', (auc, band) => {
    const out = interpret(result('logistic_regression', binaryLogisticSummary({ auc })));
    expect(out.conclusions[1]).toMatch(new RegExp(`\\(${band}\\)\\.$`));
  });

  it.each([
    [0.69, true],
    [0.6999, true],
    [0.7, false],
    [0.71, false],
  ])('reliability: alpha %s gives the low-consistency caution: %s', (alpha, expected) => {
    expect(has(interpret(result('reliability', reliabilitySummary({ alpha }))).cautions, /^α is below 0\.7/)).toBe(expected);
  });

  it.each([
    [0.76, false], // exactly .01 above alpha .75
    [0.7601, true],
  ])('reliability: an item whose deletion gives %s is suggested for deletion: %s', (alphaIfDeleted, expected) => {
    const items = [{ name: 'q9', mean: 3, sd: 1, correctedItemTotal: 0.2, alphaIfDeleted }];
    const out = interpret(result('reliability', reliabilitySummary({ alpha: 0.75, items })));
    expect(has(out.conclusions, /^Deleting q9/)).toBe(expected);
  });

  it.each([
    [1, false],
    [-1, false],
    [1.001, true],
    [-1.001, true],
  ])('descriptives: skewness %s gives the skew caution: %s', (skewness, expected) => {
    const variables = [{ name: 'x', label: '', n: 100, nMissing: 0, mean: 1, sd: 1, skewness }];
    expect(has(interpret(result('descriptives', { variables })).cautions, /^Skewness of x/)).toBe(expected);
  });

  it.each([
    [4.99, true],
    [5, false],
  ])('chi-square: a minimum expected count of %s gives the caution: %s', (minExpected, expected) => {
    expect(has(interpret(variant(chiInd, { minExpected }, 100)).cautions, /^Some expected counts are below 5/)).toBe(expected);
  });

  it.each([
    [0.599, true],
    [0.6, false],
  ])('KMO %s gives the low-KMO caution: %s', (kmo, expected) => {
    expect(has(interpret(result('kmo', kmoSummary({ kmo }))).cautions, /^KMO is below 0\.6/)).toBe(expected);
  });

  it.each([
    [0.0499, false],
    [0.05, true],
  ])("KMO: Bartlett's p %s gives the unsuitable caution: %s", (p, expected) => {
    const out = interpret(result('kmo', kmoSummary({ bartlett: { chi2: 20, df: 10, p } })));
    expect(has(out.cautions, /^Bartlett's test is not significant/)).toBe(expected);
  });

  it.each([
    [0.4, 0.5, true, false],
    [0.399, 0.5, false, false],
    [-0.4, 0.4, true, false],
    [0.5, 0.399, true, true],
  ])('factor analysis: loading %s is reported (%s), communality %s flagged low (%s)', (loading, communality, reported, low) => {
    const out = interpret(
      result('factor_efa', {
        variables: ['q1'],
        kmo: 0.71,
        bartlett: { chi2: 80, df: 3, p: 0.001 },
        nFactors: 2,
        rotatedLoadings: [[0.1, loading]],
        communalities: [communality],
        varianceExplained: [0.3, 0.2],
      }),
    );
    expect(has(out.conclusions, /^Loading structure: q1 loads mainly on F2/)).toBe(reported);
    expect(has(out.cautions, /^Low communalities/)).toBe(low);
  });

  it.each([
    [10, false],
    [10.01, true],
  ])('regression: VIF %s gives the collinearity caution: %s', (vif, expected) => {
    const coefficients = [{ name: 'x1', b: 0.5, se: 0.1, beta: 0.45, t: 5, p: 0.00001, vif }];
    expect(has(interpret(result('regression_linear', regressionSummary({ coefficients }))).cautions, /^VIF for x1/)).toBe(expected);
  });

  it.each([
    [0.999, true],
    [1, false],
    [3, false],
    [3.001, true],
  ])('regression: Durbin-Watson %s gives the autocorrelation caution: %s', (durbinWatson, expected) => {
    expect(has(interpret(result('regression_linear', regressionSummary({ durbinWatson }))).cautions, /^Durbin-Watson/)).toBe(expected);
  });

  // The cautions a p below .05 raises: .0499 raises it, .05 does not.
  it.each([
    ['one-way ANOVA Levene', (p: number) => variant(anovaOne, { levene: { stat: 3, p } }, 100), /^Levene's test/],
    ['Mauchly', (p: number) => result('anova_rm', rmSummary({ mauchly: { w: 0.62, chi2: 8.6, df: 2, p } })), /^Sphericity is violated/],
    ['MCAR', (p: number) => result('missing_analysis', missingSummary({ mcar: { chi2: 12.5, df: 4, p } })), /^The missingness mechanism/],
    ['one-sample K-S', (p: number) => result('npar_ks_one', { variable: 'x', d: 0.1, p }), /deviates significantly from normality/],
  ])('%s: p .0499 cautions, p .05 does not', (_rule, build, pattern) => {
    expect([0.0499, 0.05].map((p) => has(interpret(build(p)).cautions, pattern))).toEqual([true, false]);
  });
});
