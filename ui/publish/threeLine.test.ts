// Three-line layouts from the summary fixtures of ui/output/fixtures (numbers from R, see
// reference.R there); expected cells are those numbers rounded by hand as each layout states.
import { afterEach, describe, expect, it } from 'vitest';
import type { AnalysisResult } from '../workspace/types';
import { setLocale } from '../workspace/i18n';
import { buildThreeLineTable, formatMeanSd } from './threeLine';
import ttestInd from '../output/fixtures/ttest_ind.json';
import ttestPaired from '../output/fixtures/ttest_paired.json';
import ttestOne from '../output/fixtures/ttest_one.json';
import anovaOne from '../output/fixtures/anova_one.json';
import chiInd from '../output/fixtures/chi_independence.json';
import chiGof from '../output/fixtures/chi_gof.json';
import correlation from '../output/fixtures/correlation.json';
import descriptives from '../output/fixtures/descriptives.json';
import frequencies from '../output/fixtures/frequencies.json';

const fixture = (f: { result: unknown }) => f.result as AnalysisResult;

function result(method: string, summary: Record<string, unknown>, tables: AnalysisResult['tables'] = []): AnalysisResult {
  return { method, title: `${method} title`, tables, summary, n: 10, warnings: [], notes: [] };
}

function withSummary(r: AnalysisResult, patch: Record<string, unknown>): AnalysisResult {
  return { ...r, summary: { ...r.summary, ...patch } };
}

afterEach(() => setLocale('zh-CN'));

describe('formatMeanSd', () => {
  it.each([
    [5.583, 0.549, '5.58 ± 0.55'],
    [5.583, null, '5.58'],
    [null, 0.5, ''],
  ])('%s, %s → %s', (mean, sd, text) => expect(formatMeanSd(mean, sd)).toBe(text));
});

describe('layouts', () => {
  it.each([
    {
      name: 'independent t test (zh)',
      locale: 'zh-CN',
      result: fixture(ttestInd),
      title: '组统计与独立样本 t 检验',
      columns: ['组别', 'N', 'M ± SD'],
      rows: [
        ['A', '6', '5.58 ± 0.55'],
        ['B', '6', '4.53 ± 0.37'],
      ],
      notes: ["注：t(10) = 3.89，p = .003，Cohen's d = 2.25。", 'Levene 检验 p = .237，采用假定等方差结果。'],
    },
    {
      name: 'independent t test with the Welch row',
      locale: 'en-US',
      result: withSummary(fixture(ttestInd), { df: 45.67, equalVariance: false }),
      title: 'Group Statistics and Independent-Samples t Test',
      columns: ['Group', 'N', 'M ± SD'],
      rows: [
        ['A', '6', '5.58 ± 0.55'],
        ['B', '6', '4.53 ± 0.37'],
      ],
      notes: [
        "Note: t(46) = 3.89, p = .003, Cohen's d = 2.25.",
        "Levene's test p = .237; results with equal variances not assumed (Welch) are reported.",
      ],
    },
    {
      name: 'paired t test',
      locale: 'en-US',
      result: fixture(ttestPaired),
      title: 'Paired-Samples t Test',
      columns: ['Pair', 'N', 'Mean Difference', 'SD of Difference'],
      rows: [['pre - post', '8', '-1.50', '0.76']],
      notes: ["Note: t(7) = -5.61, p < .001, Cohen's dz = -1.98."],
    },
    {
      name: 'one-sample t test',
      locale: 'zh-CN',
      result: fixture(ttestOne),
      title: '单样本 t 检验',
      columns: ['变量', 'N', '均值', '标准差'],
      rows: [['gpa', '10', '3.84', '0.36']],
      notes: ["注：检验值 = 3.50，t(9) = 3.02，p = .015，Cohen's d = 0.95。"],
    },
    {
      name: 'descriptives',
      locale: 'en-US',
      result: withSummary(fixture(descriptives), {
        variables: [
          { ...(fixture(descriptives).summary.variables as Record<string, unknown>[])[0], label: 'Age group' },
          ...(fixture(descriptives).summary.variables as unknown[]).slice(1),
        ],
      }),
      title: 'Descriptive Statistics (three-line table)',
      columns: ['Variable', 'N', 'Mean', 'SD', 'Min', 'Max'],
      rows: [
        ['age (Age group)', '4', '2.50', '1.29', '1.00', '4.00'],
        ['income', '5', '23.00', '42.60', '1.00', '99.00'],
        ['note', '0', '', '', '', ''],
      ],
      notes: ['Note: N = valid cases; missing values are excluded per variable.'],
    },
    {
      name: 'frequencies: the first variable only',
      locale: 'zh-CN',
      result: fixture(frequencies),
      title: '频率分布表',
      columns: ['类别', '频率', '百分比（%）', '有效百分比（%）'],
      rows: [
        ['1 (female)', '4', '40.0', '40.0'],
        ['2 (male)', '6', '60.0', '60.0'],
      ],
      notes: ['注：N = 10，缺失 = 0。'],
    },
    {
      name: 'correlation with stars',
      locale: 'en-US',
      result: fixture(correlation),
      title: 'Pearson Correlation Matrix',
      columns: ['Variable', 'u', 'v', 'w'],
      rows: [
        ['u', '—', '0.992***', '0.000'],
        ['v', '0.992***', '—', '-0.063'],
        ['w', '0.000', '-0.063', '—'],
      ],
      notes: ['Note: * p < .05, ** p < .01, *** p < .001 (two-tailed).'],
    },
    {
      name: 'Kendall correlation in Chinese',
      locale: 'zh-CN',
      result: withSummary(fixture(correlation), { method: 'kendall', variables: ['u'], matrix: [[1]], pMatrix: [[null]] }),
      title: 'Kendall 相关系数矩阵',
      columns: ['变量', 'u'],
      rows: [['u', '—']],
      notes: ['注：* p < .05，** p < .01，*** p < .001（双尾）。'],
    },
    {
      name: 'crosstabulation',
      locale: 'en-US',
      result: fixture(chiInd),
      title: 'Crosstabulation',
      columns: ['gender', 'yes', 'no', 'Total'],
      rows: [
        ['F', '18', '7', '25'],
        ['M', '6', '19', '25'],
      ],
      notes: ["Note: χ²(1) = 11.538, p < .001, Cramér's V = 0.480."],
    },
    {
      name: 'goodness of fit',
      locale: 'zh-CN',
      result: fixture(chiGof),
      title: '拟合优度检验',
      columns: ['类别', '实测数', '期望数'],
      rows: [
        ['arts', '14', '10.0'],
        ['science', '9', '10.0'],
        ['law', '7', '10.0'],
      ],
      notes: ['注：χ²(2) = 2.600，p = .273。'],
    },
    {
      name: 'KMO and Bartlett',
      locale: 'en-US',
      result: result('kmo', { kmo: 0.8123, judgement: 'good', bartlett: { chi2: 123.4567, df: 10, p: 0.0004 } }),
      title: "KMO and Bartlett's Test",
      columns: ['Measure', 'Value'],
      rows: [
        ['KMO Measure of Sampling Adequacy', '0.812'],
        ["Bartlett's Approx. Chi-Square", '123.457'],
        ['df', '10'],
        ['Sig.', '0.000'],
      ],
      notes: ['Note: KMO is rated "good".'],
    },
    {
      name: 'reliability with split half',
      locale: 'zh-CN',
      result: result('reliability', {
        alpha: 0.8456,
        nItems: 2,
        n: 30,
        items: [
          { name: 'q1', mean: 3.456, sd: 1.2345, correctedItemTotal: 0.6789, alphaIfDeleted: 0.81234 },
          { name: 'q2', mean: 2.5, sd: null, correctedItemTotal: null, alphaIfDeleted: 0.7 },
        ],
        splitHalf: { spearmanBrown: 0.9012 },
      }),
      title: '信度分析表',
      columns: ['题项', '均值', '标准差', '题项-总分相关', '删除后 α'],
      rows: [
        ['q1', '3.46', '1.23', '0.679', '0.812'],
        ['q2', '2.50', '', '', '0.700'],
      ],
      notes: ["注：Cronbach's α = 0.846（2 题，N = 30）。", '分半信度（Spearman-Brown）= 0.901。'],
    },
    {
      name: 'linear regression',
      locale: 'en-US',
      result: result('regression_linear', {
        predictors: ['x1', 'x2'],
        n: 50,
        r2: 0.41234,
        adjR2: 0.3872,
        f: 16.4321,
        p: 0.00002,
        coefficients: [{ name: 'x1', b: 1.23456, se: 0.2, beta: 0.5, t: 6.1728, p: 0.0123 }],
      }),
      title: 'Regression Coefficients',
      columns: ['Variable', 'B', 'SE', 'β', 't', 'p'],
      rows: [['x1', '1.235', '0.200', '0.500', '6.173', '0.012']],
      notes: ['Note: R² = 0.412, adjusted R² = 0.387, F(2, 47) = 16.43, p < .001.'],
    },
  ])('$name', ({ locale, result: r, title, columns, rows, notes }) => {
    setLocale(locale);
    const table = buildThreeLineTable(r);
    expect(table.id).toBe(`three_${r.method}`);
    expect(table.title).toBe(title);
    expect(table.columns.map((c) => c.label)).toEqual(columns);
    expect(table.columns.map((c) => c.align)).toEqual(columns.map((_, i) => (i === 0 ? 'left' : 'right')));
    expect(table.rows).toEqual(rows);
    expect(table.notes).toEqual(notes);
  });
});

describe('binary logistic coefficients', () => {
  // R: g <- glm(yb ~ x1 + x2, family = binomial) on the 40 cases of
  // python/tests/reference_logistic.R; b, se and p from coef(summary(g)), Wald = (b / se)^2,
  // bounds exp(b -/+ 1.96 se); omnibus 2 (logLik(g) - logLik(glm(yb ~ 1))) on 2 df and
  // Nagelkerke from the two log-likelihoods and n = 40.
  const summary = {
    type: 'binary',
    dependent: 'yb',
    event: 'yes',
    omnibus: { chi2: 10.2231038537939, df: 2, p: 0.00602672262928307 },
    pseudoR2: { mcfadden: 0.209, coxSnell: 0.225, nagelkerke: 0.319775193699698 },
    coefficients: [
      { name: 'x1', b: 0.471664600108247, se: 0.201660753084125, wald: 5.47045935054322, p: 0.0193405415517809,
        or: 1.60265976166184, orLow: 1.07940452578361, orHigh: 2.3795697074601 },
      { name: 'x2', b: 0.710121867624288, se: 0.377400679775505, wald: 3.5404659097712, p: 0.0598886366072548,
        or: 2.03423915143401, orLow: 0.970849842533941, orHigh: 4.26237791255787 },
    ],
  };

  it.each([
    ['en-US', 'Binary Logistic Regression Coefficients', 'Variable',
      'Note: model χ²(2) = 10.223, p = .006, Nagelkerke R² = 0.320; event category: yes.'],
    ['zh-CN', '二元 Logistic 回归系数表', '变量', '注：模型 χ²(2) = 10.223，p = .006，Nagelkerke R² = 0.320；事件类别：yes。'],
  ])('lays the predictors out in %s', (locale, title, first, note) => {
    setLocale(locale);
    const table = buildThreeLineTable(result('logistic_regression', summary));
    expect(table.title).toBe(title);
    expect(table.columns.map((c) => c.label)).toEqual([first, 'B', 'SE', 'Wald', 'df', 'p', 'OR', '95% CI']);
    expect(table.columns.map((c) => c.align)).toEqual(['left', ...Array(7).fill('right')]);
    expect(table.rows).toEqual([
      ['x1', '0.472', '0.202', '5.470', '1', '0.019', '1.603', '[1.079, 2.380]'],
      ['x2', '0.710', '0.377', '3.540', '1', '0.060', '2.034', '[0.971, 4.262]'],
    ]);
    expect(table.notes).toEqual([note]);
  });

  it('leaves an interval without both bounds empty', () => {
    const open = { ...summary, coefficients: [{ ...summary.coefficients[0], orHigh: null }] };
    expect(buildThreeLineTable(result('logistic_regression', open)).rows[0][7]).toBe('');
  });

  it('keeps the first engine table for the multinomial and ordinal forms', () => {
    const first = { id: 'logit_omnibus', title: 'Omnibus', columns: [{ key: 'a', label: 'Metric', align: 'left' as const }], rows: [['x']], footnotes: [] };
    for (const type of ['multinomial', 'ordinal']) {
      const table = buildThreeLineTable(result('logistic_regression', { ...summary, type }, [first]));
      expect(table.title).toBe('Omnibus');
      expect(table.rows).toEqual([['x']]);
    }
  });
});

describe('one-way ANOVA post hoc note', () => {
  const base = fixture(anovaOne);
  const families = (types: string[]) =>
    types.map((type, i) => ({
      type,
      pairs: [
        { pair: `A vs B`, meanDiff: -3.8, p: i === 0 ? 0.0123 : 0.0345 },
        { pair: `B vs C`, meanDiff: -4.6, p: 0.2 },
      ],
    }));
  it.each([
    [['LSD', 'Tukey HSD'], ['Significant Tukey HSD post hoc comparisons: A vs B (p = 0.035).']],
    [['LSD'], ['Significant LSD post hoc comparisons: A vs B (p = 0.012).']],
    [[], []],
  ])('families %j', (types, extra) => {
    setLocale('en-US');
    const table = buildThreeLineTable(withSummary(base, { postHoc: families(types) }));
    expect(table.notes).toEqual(['Note: F(2, 12) = 52.04, p < .001, η² = 0.897.', ...extra]);
    expect(table.rows[0]).toEqual(['A', '5', '11.60 ± 1.14']);
  });

  it('joins several pairs with the language separator', () => {
    setLocale('zh-CN');
    const fam = [{ type: 'Tukey HSD', pairs: [{ pair: 'A vs B', p: 0.01 }, { pair: 'A vs C', p: 0.0004 }] }];
    const table = buildThreeLineTable(withSummary(base, { postHoc: fam }));
    expect(table.notes[1]).toBe('Tukey HSD 事后检验显著：A vs B (p = 0.010)；A vs C (p = 0.000)。');
  });
});

describe('fallback', () => {
  const first = {
    id: 'kw',
    title: 'Kruskal-Wallis Test',
    columns: [
      { key: 'a', label: 'Statistic', align: 'left' as const },
      { key: 'b', label: 'Value', align: 'right' as const },
    ],
    rows: [['H', '7.2'], ['p']],
    footnotes: ['Exact p not computed.'],
  };
  it('takes the first engine table with its footnotes as notes', () => {
    const table = buildThreeLineTable(result('npar_kruskal', {}, [first, { ...first, id: 'second', title: 'Other' }]));
    expect(table).toEqual({
      id: 'three_npar_kruskal',
      title: 'Kruskal-Wallis Test',
      columns: [
        { label: 'Statistic', align: 'left' },
        { label: 'Value', align: 'right' },
      ],
      rows: [['H', '7.2'], ['p']],
      notes: ['Exact p not computed.'],
    });
  });
  it('gives the bare title for a result without tables', () => {
    expect(buildThreeLineTable(result('power', {}))).toEqual({
      id: 'three_power',
      title: 'power title',
      columns: [],
      rows: [],
      notes: [],
    });
  });
});
