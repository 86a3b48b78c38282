import { describe, expect, it } from 'vitest';
import { analysisRegistry, defaultParams, getAnalysis, registerAnalysis, validateParams } from './catalogue';
import type { AnalysisDefinition, TranslateFn } from './types';
import type { DatasetShape, Variable } from '../workspace/types';
import analysisDict from '../workspace/i18n/dict/analysis';
import catDict from '../workspace/i18n/dict/cat';
import fieldDict from '../workspace/i18n/dict/field';
import optDict from '../workspace/i18n/dict/opt';
import errDict from '../workspace/i18n/dict/err';

const LOCALES = ['zh-CN', 'en-US'] as const;
type Loc = (typeof LOCALES)[number];

// `data.showLabels` belongs to the data grid's family; its texts are fixed by the catalogue too.
const SHARED: Record<Loc, Record<string, string>> = {
  'zh-CN': { 'data.showLabels': '显示值标签' },
  'en-US': { 'data.showLabels': 'Show value labels' },
};

function dictionary(locale: Loc): Record<string, string> {
  return Object.assign({}, ...[analysisDict, catDict, fieldDict, optDict, errDict].map((d) => d[locale]), SHARED[locale]);
}

function translator(locale: Loc): TranslateFn {
  const dict = dictionary(locale);
  return (key, params) => (dict[key] ?? key).replace(/\{(\w+)\}/g, (m, name) => (params && name in params ? String(params[name]) : m));
}

const en = translator('en-US');
const zh = translator('zh-CN');

function def(id: string): AnalysisDefinition {
  const found = getAnalysis(id);
  if (!found) throw new Error(`no definition ${id}`);
  return found;
}

function variable(name: string, type: Variable['type'] = 'numeric'): Variable {
  return { id: name, name, type, label: '', valueLabels: {}, missingValues: [], decimals: 2, width: 8, measure: 'scale' };
}

/** Fields written as "key" for variables (with * when required, [] when a list) and "key=default" otherwise. */
function fieldSketch(d: AnalysisDefinition): string {
  return d.fields
    .map((f) => (f.kind === 'variable' ? `${f.key}${f.multi ? '[]' : ''}${f.required ? '*' : ''}` : `${f.key}=${f.default}`))
    .join(' ');
}

describe('catalogue definitions', () => {
  // Each analysis's category, the engine method it runs and its fields in dialog order.
  const EXPECTED: [string, string, string, string][] = [
    ['frequencies', 'cat.descriptive', 'frequencies', 'variables[]* showValueLabels=true'],
    ['descriptives', 'cat.descriptive', 'descriptives', 'variables[]*'],
    ['crosstabs', 'cat.descriptive', 'chi_independence', 'row* col* showExpected=true showResiduals=true'],
    ['custom_table', 'cat.descriptive', 'custom_table', 'row* col summary statistic=count'],
    ['reliability', 'cat.reliability', 'reliability', 'variables[]* splitHalf=true'],
    ['ttest_ind', 'cat.compare', 'ttest_ind', 'testVariable* groupVariable*'],
    ['ttest_paired', 'cat.compare', 'ttest_paired', 'variable1* variable2*'],
    ['ttest_one', 'cat.compare', 'ttest_one', 'variable* testValue=0'],
    ['anova_one', 'cat.compare', 'anova_one', 'dependent* factor* lsd=true tukey=true welch=false'],
    ['anova_rm', 'cat.compare', 'anova_rm', 'variables[]* between postHoc=true'],
    ['anova_factorial', 'cat.compare', 'anova_factorial', 'dependent* factors[]* covariates[] postHoc=false simpleEffects=false'],
    ['manova', 'cat.compare', 'manova', 'dependents[]* factors[]*'],
    ['correlation', 'cat.correlation', 'correlation', 'variables[]* method=pearson'],
    ['partial_corr', 'cat.correlation', 'partial_corr', 'variables[]* controls[]*'],
    ['chi_independence', 'cat.chi', 'chi_independence', 'row* col* showExpected=true showResiduals=true fisher=false continuity=false'],
    ['chi_gof', 'cat.chi', 'chi_gof', 'variable*'],
    ['kmo', 'cat.validity', 'kmo', 'variables[]*'],
    ['factor_efa', 'cat.validity', 'factor_efa', 'variables[]* extraction=pca rotation=varimax nFactors=0 saveScores=false'],
    ['regression_linear', 'cat.regression', 'regression_linear', 'dependent* predictors[]* selection=enter savePred=false saveResid=false'],
    ['logistic_regression', 'cat.regression', 'logistic_regression', 'dependent* predictors[]* type=binary'],
    ['glm', 'cat.regression', 'glm', 'dependent* predictors[]* family=gaussian'],
    ['gee', 'cat.regression', 'gee', 'dependent* predictors[]* cluster* family=gaussian correlation=independence'],
    ['mixed_lm', 'cat.regression', 'mixed_lm', 'dependent* predictors[]* group*'],
    ['npar_mannwhitney', 'cat.nonparam', 'npar_mannwhitney', 'dependent* group*'],
    ['npar_wilcoxon', 'cat.nonparam', 'npar_wilcoxon', 'variable1* variable2*'],
    ['npar_kruskal', 'cat.nonparam', 'npar_kruskal', 'dependent* factor*'],
    ['npar_friedman', 'cat.nonparam', 'npar_friedman', 'variables[]*'],
    ['npar_ks_one', 'cat.nonparam', 'npar_ks_one', 'variable*'],
    ['npar_ks_two', 'cat.nonparam', 'npar_ks_two', 'dependent* group*'],
    ['npar_runs', 'cat.nonparam', 'npar_runs', 'variable* useMedian=true cut=0'],
    ['npar_binom', 'cat.nonparam', 'npar_binom', 'variable* proportion=0.5'],
    ['missing_analysis', 'cat.missing', 'missing_analysis', 'variables[]*'],
    ['power', 'cat.power', 'power', 'test=t_ind solveFor=n alpha=0.05 power=0.8 effectSize=0.5 n=100 groups=3 bins=4'],
    ['bootstrap', 'cat.bootstrap', 'bootstrap', 'variables[]* statistic=mean resamples=2000 confidence=95 seed=20261009'],
    ['survival', 'cat.survival', 'survival', 'time* event* group covariates[]'],
  ];

  it.each(EXPECTED)('%s: category %s, method %s, fields %s', (id, categoryKey, method, fields) => {
    const d = def(id);
    expect([d.categoryKey, d.method, fieldSketch(d)]).toEqual([categoryKey, method, fields]);
    expect(d.nameKey).toBe(`analysis.${id}.name`);
    expect(d.titleKey).toBe(d.nameKey);
    expect(d.requiresData !== false).toBe(id !== 'power');
  });

  it('holds exactly the listed analyses', () => {
    expect([...analysisRegistry.keys()].sort()).toEqual(EXPECTED.map((row) => row[0]).sort());
  });

  it('names every text with a key both dictionaries hold', () => {
    for (const locale of LOCALES) {
      const dict = dictionary(locale);
      const missing: string[] = [];
      for (const d of analysisRegistry.values()) {
        const keys = [d.nameKey, d.categoryKey, ...d.fields.flatMap((f) => [f.labelKey, ...(f.kind === 'select' ? f.options.map((o) => o.labelKey) : [])])];
        for (const key of keys) if (!dict[key]) missing.push(`${locale} ${d.id} ${key}`);
      }
      expect(missing).toEqual([]);
    }
  });

  it('keeps the catalogue defaults where the engine would default otherwise', () => {
    // Keys whose engine default differs; the dialog always sends the catalogue's.
    const cases: [string, string, unknown][] = [
      ['chi_independence', 'showExpected', true],
      ['crosstabs', 'showExpected', true],
      ['chi_independence', 'showResiduals', true],
      ['crosstabs', 'showResiduals', true],
      ['anova_one', 'lsd', true],
      ['anova_one', 'tukey', true],
      ['anova_rm', 'postHoc', true],
      ['npar_runs', 'useMedian', true],
      ['npar_runs', 'cut', 0],
      ['power', 'n', 100],
    ];
    for (const [id, key, value] of cases) expect(defaultParams(def(id))[key]).toBe(value);
    // crosstabs never sends the exact-test switches, so the engine's own defaults apply.
    expect(Object.keys(defaultParams(def('crosstabs')))).toEqual(['row', 'col', 'showExpected', 'showResiduals']);
  });

  it('offers date variables only in fields without a type restriction', () => {
    const open = [...analysisRegistry.values()].flatMap((d) =>
      d.fields.filter((f) => f.kind === 'variable' && !f.accept).map((f) => `${d.id}.${f.key}`),
    );
    expect(open.sort()).toEqual(
      ['chi_independence.row', 'chi_independence.col', 'crosstabs.row', 'crosstabs.col', 'chi_gof.variable', 'ttest_paired.variable1', 'ttest_paired.variable2', 'npar_wilcoxon.variable1', 'npar_wilcoxon.variable2'].sort(),
    );
  });

  it('gives bounds and steps to the number boxes', () => {
    const bounds = (id: string, key: string) => {
      const f = def(id).fields.find((x) => x.key === key);
      return f && f.kind === 'number' ? [f.min, f.max, f.step] : null;
    };
    expect(bounds('factor_efa', 'nFactors')).toEqual([0, 20, 1]);
    expect(bounds('bootstrap', 'resamples')).toEqual([100, 20000, 100]);
    expect(bounds('bootstrap', 'confidence')).toEqual([51, 99, 1]);
    expect(bounds('npar_binom', 'proportion')).toEqual([undefined, undefined, 0.05]);
  });
});

describe('registry', () => {
  it('answers nothing for an unknown id and lets a later definition replace an earlier one', () => {
    expect(getAnalysis('no_such_analysis')).toBeUndefined();
    const probe: AnalysisDefinition = { id: 'probe_x', nameKey: 'a', titleKey: 'a', menuLabelKey: 'a', categoryKey: 'c', method: 'm1', fields: [] };
    registerAnalysis(probe);
    registerAnalysis({ ...probe, method: 'm2' });
    expect(getAnalysis('probe_x')?.method).toBe('m2');
    analysisRegistry.delete('probe_x');
  });

  it('makes fresh default objects with empty variable values', () => {
    const a = defaultParams(def('anova_factorial'));
    expect(a).toEqual({ dependent: '', factors: [], covariates: [], postHoc: false, simpleEffects: false });
    (a.factors as string[]).push('x');
    expect(defaultParams(def('anova_factorial')).factors).toEqual([]);
  });
});

describe('validateParams', () => {
  const cases: [string, string, Record<string, unknown>, string[]][] = [
    ['ttest_ind, both empty: two required texts in field order, then the same-variable rule', 'ttest_ind', {}, [
      'Please select Test Variable(s) (dependent)',
      'Please select Grouping Variable (exactly two levels)',
      'Test variable and grouping variable must differ',
    ]],
    ['ttest_ind, same variable in both pickers', 'ttest_ind', { testVariable: 'score', groupVariable: 'score' }, ['Test variable and grouping variable must differ']],
    ['custom_table with a row and no column', 'custom_table', { row: 'gender', col: '', summary: '' }, []],
    ['custom_table, both empty', 'custom_table', { row: '', col: '' }, ['Please select Row Variable', 'Row and column variables must differ']],
    ['regression, dependent among the predictors', 'regression_linear', { dependent: 'y', predictors: ['x', 'y'] }, ['The dependent variable cannot also be a predictor']],
    ['regression, a list field that is not a list counts as empty', 'regression_linear', { dependent: 'y', predictors: 'x' }, ['Please select Predictor(s)']],
    ['anova_factorial, dependent among the factors', 'anova_factorial', { dependent: 'y', factors: ['y'] }, ['Dependent variable and factor must differ']],
    ['paired test with one variable twice', 'npar_wilcoxon', { variable1: 'a', variable2: 'a' }, ['Please select two different variables']],
    ['crosstabs with distinct variables', 'crosstabs', { row: 'a', col: 'b' }, []],
    ['power has nothing to choose', 'power', {}, []],
  ];

  it.each(cases)('%s', (_name, id, params, expected) => {
    expect(validateParams(def(id), params, en)).toEqual(expected);
  });

  it('fills the field label into the Chinese required text', () => {
    expect(validateParams(def('ttest_one'), { variable: '' }, zh)).toEqual(['请选择检验变量']);
  });

  describe('against the current data set', () => {
    const data: DatasetShape = { variables: [variable('score'), variable('group', 'string')], rows: [[1, 'a']] };

    it('refuses names the data set lacks with the required text of their field', () => {
      // "old" was chosen on an earlier data set; the picker hides it, the engine would answer with a traceback.
      expect(validateParams(def('ttest_ind'), { testVariable: 'old', groupVariable: 'group' }, en, data)).toEqual([
        'Please select Test Variable(s) (dependent)',
      ]);
      expect(validateParams(def('descriptives'), { variables: ['score', 'old'] }, en, data)).toEqual(['Please select Variables']);
      // Optional fields too: a stale column variable would reach the engine just the same.
      expect(validateParams(def('custom_table'), { row: 'group', col: 'old', summary: '' }, en, data)).toEqual([
        'Please select Column variable (optional)',
      ]);
    });

    it('passes names that exist and gives one message per field', () => {
      expect(validateParams(def('ttest_ind'), { testVariable: 'score', groupVariable: 'group' }, en, data)).toEqual([]);
      expect(validateParams(def('anova_rm'), { variables: [], between: 'gone' }, en, data)).toEqual([
        'Please select Repeated measurement variables (in order)',
        'Please select Between-subjects factor (optional)',
      ]);
    });
  });
});
