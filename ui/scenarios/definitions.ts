// The ten guided scenarios S1 … S10 as data. Each keyword list holds the Chinese search
// words and, after them, English ones, so the English hints of the chooser find what
// they name whatever the interface language.
import type { Dataset } from '../workspace/model';
import type {
  ScenarioCheckboxField,
  ScenarioConfirmField,
  ScenarioDefinition,
  ScenarioNumberField,
  ScenarioSelectField,
  ScenarioStep,
  ScenarioValues,
  ScenarioVariableField,
} from './types';
import { getAnalysis } from '../analysis/catalogue';
import type { AnalysisParams } from '../analysis/types';

// ---- reading input values; every reader falls back rather than fails ----------------

/** The names of a multi variable field; anything but a list counts as none. */
export function namesOf(values: ScenarioValues, key: string): string[] {
  const value = values[key];
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

/** The name of a single variable field, or the empty text. */
export function nameOf(values: ScenarioValues, key: string): string {
  const value = values[key];
  return typeof value === 'string' ? value : '';
}

function optionOr(values: ScenarioValues, key: string, fallback: string): string {
  const value = values[key];
  return typeof value === 'string' && value !== '' ? value : fallback;
}

function numberOr(values: ScenarioValues, key: string, fallback: number): number {
  const value = values[key];
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : fallback;
}

const isTrue = (values: ScenarioValues, key: string) => values[key] === true;

// ---- field and step builders ---------------------------------------------------------

type VariableRules = Partial<Omit<ScenarioVariableField, 'kind' | 'key' | 'labelKey' | 'multi' | 'accept'>> & {
  numericOnly?: boolean;
};

function variable(key: string, labelKey: string, multi: boolean, rules: VariableRules = {}): ScenarioVariableField {
  const { numericOnly, ...rest } = rules;
  return { kind: 'variable', key, labelKey, multi, accept: numericOnly ? ['numeric'] : ['numeric', 'string'], ...rest };
}

const one = (key: string, labelKey: string, rules?: VariableRules) => variable(key, labelKey, false, rules);
const many = (key: string, labelKey: string, rules?: VariableRules) => variable(key, labelKey, true, rules);

function checkbox(key: string, labelKey: string, value: boolean, visibleWhen?: ScenarioCheckboxField['visibleWhen']): ScenarioCheckboxField {
  return visibleWhen ? { kind: 'checkbox', key, labelKey, default: value, visibleWhen } : { kind: 'checkbox', key, labelKey, default: value };
}

function confirm(key: string, labelKey: string): ScenarioConfirmField {
  return { kind: 'confirm', key, labelKey, required: true };
}

function select(
  key: string,
  labelKey: string,
  value: string,
  options: [string, string][],
  visibleWhen?: ScenarioSelectField['visibleWhen'],
): ScenarioSelectField {
  const field: ScenarioSelectField = {
    kind: 'select',
    key,
    labelKey,
    default: value,
    options: options.map(([v, optionLabel]) => ({ value: v, labelKey: optionLabel })),
  };
  if (visibleWhen) field.visibleWhen = visibleWhen;
  return field;
}

/** A select or number input taken from the catalogue field `fieldKey` of an analysis. */
function fromCatalogue(
  analysisId: string,
  fieldKey: string,
  labelKey?: string,
  visibleWhen?: ScenarioSelectField['visibleWhen'],
): ScenarioSelectField | ScenarioNumberField {
  const field = getAnalysis(analysisId)?.fields.find((f) => f.key === fieldKey);
  let made: ScenarioSelectField | ScenarioNumberField;
  if (field?.kind === 'select') {
    made = { kind: 'select', key: fieldKey, labelKey: labelKey ?? field.labelKey, default: field.default, options: field.options.map((o) => ({ ...o })) };
  } else if (field?.kind === 'number') {
    const { min, max, integer } = field;
    made = { kind: 'number', key: fieldKey, labelKey: labelKey ?? field.labelKey, default: field.default, step: field.step ?? 1 };
    if (min !== undefined) made.min = min;
    if (max !== undefined) made.max = max;
    if (integer) made.integer = integer;
  } else {
    throw new Error(`no select or number field ${analysisId}.${fieldKey}`);
  }
  // The scenario's values carry the analysis's own keys here, so its rule of when the field applies holds as it is.
  const shownWhen = visibleWhen ?? field.appliesWhen;
  if (shownWhen) made.visibleWhen = shownWhen;
  return made;
}

function step(stepId: string, analysisId: string, titleKey: string, order: number, map: (v: ScenarioValues) => AnalysisParams): ScenarioStep {
  return { stepId, analysisId, titleKey, order, mapToAnalysisParams: map };
}

/** Numbers the steps that are present from 0, in list order. */
function numbered(steps: (Omit<ScenarioStep, 'order'> | false)[]): ScenarioStep[] {
  return steps.filter((s): s is Omit<ScenarioStep, 'order'> => s !== false).map((s, order) => ({ ...s, order }));
}

const when = (key: string, expected: unknown) => (values: ScenarioValues) => values[key] === expected;
const pairedMode = (values: ScenarioValues) => optionOr(values, 'mode', 'paired') === 'paired';
const repeatedMode = (values: ScenarioValues) => !pairedMode(values);

// ---- S1 --------------------------------------------------------------------------------

/** Scale numbers are described; text, nominal and ordinal numbers and unknown names are counted. */
export function splitByMeasure(names: readonly string[], dataset: Dataset | null): { numeric: string[]; categorical: string[] } {
  const numeric: string[] = [];
  const categorical: string[] = [];
  for (const name of names) {
    const v = dataset?.getVariable(name);
    if (v && v.type === 'numeric' && v.measure === 'scale') numeric.push(name);
    else categorical.push(name);
  }
  return { numeric, categorical };
}

const S1: ScenarioDefinition = {
  id: 'S1',
  titleKey: 'scenario.s1.title',
  questionKey: 'scenario.s1.question',
  descriptionKey: 'scenario.s1.description',
  keywords: ['描述', '样本特征', '频数', '均值', '描述统计', 'describe', 'descriptive statistics', 'sample characteristics', 'frequencies'],
  dataRequirement: 'required',
  inputFields: [
    many('variables', 'scenario.s1.variables', { required: true }),
    checkbox('includeGroupTable', 'scenario.s1.includeGroupTable', false),
    one('groupVariable', 'scenario.s1.group', { visibleWhen: when('includeGroupTable', true) }),
    one('summaryVariable', 'scenario.s1.summary', { numericOnly: true, visibleWhen: when('includeGroupTable', true) }),
    select(
      'groupStatistic',
      'scenario.s1.statistic',
      'count',
      [
        ['count', 'opt.customCount'],
        ['mean', 'opt.statMean'],
        ['sd', 'opt.statSd'],
        ['median', 'opt.statMedian'],
      ],
      when('includeGroupTable', true),
    ),
  ],
  validate: (values) => {
    if (!isTrue(values, 'includeGroupTable')) return [];
    const keys: string[] = [];
    if (nameOf(values, 'groupVariable') === '') keys.push('scenario.precheck.needGroupForTable');
    if (optionOr(values, 'groupStatistic', 'count') !== 'count' && nameOf(values, 'summaryVariable') === '') {
      keys.push('scenario.precheck.needSummary');
    }
    return keys;
  },
  buildSteps: (values, dataset) => {
    const { numeric, categorical } = splitByMeasure(namesOf(values, 'variables'), dataset);
    const group = nameOf(values, 'groupVariable');
    return numbered([
      numeric.length > 0 && { stepId: 'descriptives', analysisId: 'descriptives', titleKey: 'scenario.s1.numericStep', mapToAnalysisParams: () => ({ variables: numeric }) },
      categorical.length > 0 && {
        stepId: 'frequencies',
        analysisId: 'frequencies',
        titleKey: 'scenario.s1.categoricalStep',
        mapToAnalysisParams: () => ({ variables: categorical, showValueLabels: true }),
      },
      isTrue(values, 'includeGroupTable') &&
        group !== '' && {
          stepId: 'group-table',
          analysisId: 'custom_table',
          titleKey: 'scenario.s1.groupStep',
          mapToAnalysisParams: (v) => ({
            row: nameOf(v, 'groupVariable'),
            col: '',
            summary: nameOf(v, 'summaryVariable'),
            statistic: optionOr(v, 'groupStatistic', 'count'),
          }),
        },
    ]);
  },
};

// ---- S2 … S10 --------------------------------------------------------------------------

const S2: ScenarioDefinition = {
  id: 'S2',
  titleKey: 'scenario.s2.title',
  questionKey: 'scenario.s2.question',
  descriptionKey: 'scenario.s2.description',
  keywords: ['t检验', '两组', '组间差异', '独立样本', 'mann-whitney', 't-test', 't test', 'two groups', 'group difference', 'independent samples'],
  dataRequirement: 'required',
  inputFields: [
    one('testVariable', 'scenario.s2.outcome', { numericOnly: true, required: true, mustDifferFrom: ['groupVariable'] }),
    one('groupVariable', 'scenario.s2.group', { required: true, minCategories: 2, maxCategories: 2, mustDifferFrom: ['testVariable'] }),
    confirm('independent', 'scenario.s2.independentConfirm'),
    select('testMethod', 'scenario.s2.method', 't', [
      ['t', 'scenario.s2.methodT'],
      ['mann_whitney', 'scenario.s2.methodMannWhitney'],
    ]),
  ],
  buildSteps: (values) =>
    optionOr(values, 'testMethod', 't') === 'mann_whitney'
      ? [
          step('mann-whitney', 'npar_mannwhitney', 'scenario.s2.methodMannWhitney', 0, (v) => ({
            dependent: nameOf(v, 'testVariable'),
            group: nameOf(v, 'groupVariable'),
          })),
        ]
      : [
          step('independent-t', 'ttest_ind', 'scenario.s2.methodT', 0, (v) => ({
            testVariable: nameOf(v, 'testVariable'),
            groupVariable: nameOf(v, 'groupVariable'),
          })),
        ],
};

const S3: ScenarioDefinition = {
  id: 'S3',
  titleKey: 'scenario.s3.title',
  questionKey: 'scenario.s3.question',
  descriptionKey: 'scenario.s3.description',
  keywords: ['方差分析', '多组', 'anova', 'kruskal', 'one-way anova', 'multiple groups'],
  dataRequirement: 'required',
  inputFields: [
    one('dependent', 'scenario.s3.outcome', { numericOnly: true, required: true, mustDifferFrom: ['factor'] }),
    one('factor', 'scenario.s3.group', { required: true, minCategories: 2, mustDifferFrom: ['dependent'] }),
    select('postHoc', 'scenario.s3.postHoc', 'tukey', [
      ['tukey', 'field.tukey'],
      ['lsd', 'field.lsd'],
    ]),
    checkbox('welch', 'scenario.s3.welch', false),
  ],
  buildSteps: () => [
    step('one-way-anova', 'anova_one', 'scenario.s3.anovaStep', 0, (v) => ({
      dependent: nameOf(v, 'dependent'),
      factor: nameOf(v, 'factor'),
      lsd: v.postHoc === 'lsd',
      tukey: v.postHoc !== 'lsd',
      welch: isTrue(v, 'welch'),
    })),
  ],
};

const S4_ANALYSIS: Record<string, string> = { paired_t: 'ttest_paired', wilcoxon: 'npar_wilcoxon', rm_anova: 'anova_rm' };

const S4: ScenarioDefinition = {
  id: 'S4',
  titleKey: 'scenario.s4.title',
  questionKey: 'scenario.s4.question',
  descriptionKey: 'scenario.s4.description',
  keywords: ['前后测', '配对', '重复测量', 'friedman', 'wilcoxon', 'before and after', 'pre-post', 'paired', 'repeated measures'],
  dataRequirement: 'required',
  inputFields: [
    select('mode', 'scenario.s4.mode', 'paired', [
      ['paired', 'scenario.s4.twoTimes'],
      ['repeated', 'scenario.s4.multipleTimes'],
    ]),
    confirm('sameSubjects', 'scenario.s4.sameSubjectsConfirm'),
    one('variable1', 'scenario.s4.before', { numericOnly: true, required: true, mustDifferFrom: ['variable2'], visibleWhen: pairedMode }),
    one('variable2', 'scenario.s4.after', { numericOnly: true, required: true, mustDifferFrom: ['variable1'], visibleWhen: pairedMode }),
    many('variables', 'scenario.s4.timepoints', { numericOnly: true, required: true, minSelected: 3, visibleWhen: repeatedMode }),
    select(
      'pairedMethod',
      'scenario.s4.method',
      'paired_t',
      [
        ['paired_t', 'analysis.ttest_paired.name'],
        ['wilcoxon', 'analysis.npar_wilcoxon.name'],
      ],
      pairedMode,
    ),
    select(
      'repeatedMethod',
      'scenario.s4.method',
      'rm_anova',
      [
        ['rm_anova', 'analysis.anova_rm.name'],
        ['friedman', 'analysis.npar_friedman.name'],
      ],
      repeatedMode,
    ),
  ],
  buildSteps: (values) => {
    const paired = pairedMode(values);
    const method = paired ? optionOr(values, 'pairedMethod', 'paired_t') : optionOr(values, 'repeatedMethod', 'rm_anova');
    const analysisId = Object.hasOwn(S4_ANALYSIS, method) ? S4_ANALYSIS[method] : 'npar_friedman';
    return [
      step(method, analysisId, `scenario.s4.method.${method}`, 0, (v) =>
        paired ? { variable1: nameOf(v, 'variable1'), variable2: nameOf(v, 'variable2') } : { variables: namesOf(v, 'variables') },
      ),
    ];
  },
};

const S5: ScenarioDefinition = {
  id: 'S5',
  titleKey: 'scenario.s5.title',
  questionKey: 'scenario.s5.question',
  descriptionKey: 'scenario.s5.description',
  keywords: ['相关', '关系', 'pearson', 'spearman', '偏相关', 'correlation', 'relationship', 'partial correlation'],
  dataRequirement: 'required',
  inputFields: [
    many('variables', 'scenario.s5.variables', { numericOnly: true, required: true, minSelected: 2 }),
    fromCatalogue('correlation', 'method', 'scenario.s5.method'),
    checkbox('includePartial', 'scenario.s5.includePartial', false),
    many('controls', 'scenario.s5.controls', { numericOnly: true, required: true, minSelected: 1, visibleWhen: when('includePartial', true) }),
  ],
  validate: (values) => (isTrue(values, 'includePartial') && namesOf(values, 'controls').length === 0 ? ['scenario.precheck.required'] : []),
  buildSteps: (values) => {
    const steps = [
      step('correlation', 'correlation', 'scenario.s5.correlationStep', 0, (v) => ({
        variables: namesOf(v, 'variables'),
        method: optionOr(v, 'method', 'pearson'),
      })),
    ];
    if (isTrue(values, 'includePartial')) {
      steps.push(
        step('partial-correlation', 'partial_corr', 'scenario.s5.partialStep', 1, (v) => ({
          variables: namesOf(v, 'variables'),
          controls: namesOf(v, 'controls'),
        })),
      );
    }
    return steps;
  },
};

const S6: ScenarioDefinition = {
  id: 'S6',
  titleKey: 'scenario.s6.title',
  questionKey: 'scenario.s6.question',
  descriptionKey: 'scenario.s6.description',
  keywords: ['卡方', '分类关联', '列联表', '率', 'fisher', 'chi-square', 'categorical association', 'contingency table', 'crosstab', 'rates'],
  dataRequirement: 'required',
  inputFields: [
    one('row', 'scenario.s6.row', { required: true, minCategories: 2, mustDifferFrom: ['col'] }),
    one('col', 'scenario.s6.column', { required: true, minCategories: 2, mustDifferFrom: ['row'] }),
    checkbox('fisher', 'scenario.s6.fisher', false),
    checkbox('continuity', 'scenario.s6.continuity', false),
  ],
  buildSteps: () => [
    step('chi-square', 'chi_independence', 'scenario.s6.chiStep', 0, (v) => ({
      row: nameOf(v, 'row'),
      col: nameOf(v, 'col'),
      showExpected: true,
      showResiduals: true,
      fisher: isTrue(v, 'fisher'),
      continuity: isTrue(v, 'continuity'),
    })),
  ],
};

const S7: ScenarioDefinition = {
  id: 'S7',
  titleKey: 'scenario.s7.title',
  questionKey: 'scenario.s7.question',
  descriptionKey: 'scenario.s7.description',
  keywords: ['回归', '影响因素', '预测', '线性回归', 'VIF', 'regression', 'linear regression', 'influencing factors', 'prediction'],
  dataRequirement: 'required',
  inputFields: [
    one('dependent', 'scenario.s7.outcome', { numericOnly: true, required: true, mustDifferFrom: ['predictors'] }),
    many('predictors', 'scenario.s7.predictors', { numericOnly: true, required: true, minSelected: 1, mustDifferFrom: ['dependent'] }),
    fromCatalogue('regression_linear', 'selection', 'scenario.s7.selection'),
  ],
  buildSteps: () => [
    step('linear-regression', 'regression_linear', 'scenario.s7.regressionStep', 0, (v) => ({
      dependent: nameOf(v, 'dependent'),
      predictors: namesOf(v, 'predictors'),
      selection: optionOr(v, 'selection', 'enter'),
      savePred: false,
      saveResid: false,
    })),
  ],
};

const S8: ScenarioDefinition = {
  id: 'S8',
  titleKey: 'scenario.s8.title',
  questionKey: 'scenario.s8.question',
  descriptionKey: 'scenario.s8.description',
  keywords: ['逻辑回归', '二分类', '得病', '购买', '风险预测', 'logistic regression', 'binary outcome', 'disease', 'purchase', 'risk prediction'],
  dataRequirement: 'required',
  inputFields: [
    one('dependent', 'scenario.s8.outcome', {
      numericOnly: true,
      required: true,
      minCategories: 2,
      maxCategories: 2,
      binary01: true,
      mustDifferFrom: ['predictors'],
    }),
    many('predictors', 'scenario.s8.predictors', { numericOnly: true, required: true, minSelected: 1, mustDifferFrom: ['dependent'] }),
    confirm('eventIsOne', 'scenario.s8.eventIsOne'),
  ],
  buildSteps: () => [
    step('binary-logistic', 'logistic_regression', 'scenario.s8.logisticStep', 0, (v) => ({
      dependent: nameOf(v, 'dependent'),
      predictors: namesOf(v, 'predictors'),
      type: 'binary',
    })),
  ],
};

const S9: ScenarioDefinition = {
  id: 'S9',
  titleKey: 'scenario.s9.title',
  questionKey: 'scenario.s9.question',
  descriptionKey: 'scenario.s9.description',
  keywords: ['问卷', '信度', '效度', 'Cronbach', 'KMO', '因子分析', 'questionnaire', 'reliability', 'validity', 'factor analysis'],
  dataRequirement: 'required',
  inputFields: [
    many('variables', 'scenario.s9.items', { numericOnly: true, required: true, minSelected: 3 }),
    checkbox('runReliability', 'scenario.s9.runReliability', true),
    checkbox('runEfa', 'scenario.s9.runEfa', false),
    fromCatalogue('factor_efa', 'extraction', undefined, when('runEfa', true)),
    fromCatalogue('factor_efa', 'rotation', undefined, when('runEfa', true)),
  ],
  validate: (values) => (!isTrue(values, 'runReliability') && !isTrue(values, 'runEfa') ? ['scenario.precheck.selectOneAnalysis'] : []),
  buildSteps: (values) =>
    numbered([
      isTrue(values, 'runReliability') && {
        stepId: 'reliability',
        analysisId: 'reliability',
        titleKey: 'scenario.s9.reliabilityStep',
        mapToAnalysisParams: (v) => ({ variables: namesOf(v, 'variables'), splitHalf: true }),
      },
      isTrue(values, 'runEfa') && {
        stepId: 'efa',
        analysisId: 'factor_efa',
        titleKey: 'scenario.s9.efaStep',
        mapToAnalysisParams: (v) => ({
          variables: namesOf(v, 'variables'),
          extraction: optionOr(v, 'extraction', 'pca'),
          rotation: optionOr(v, 'rotation', 'varimax'),
          nFactors: 0,
          saveScores: false,
        }),
      },
    ]),
};

const S10: ScenarioDefinition = {
  id: 'S10',
  titleKey: 'scenario.s10.title',
  questionKey: 'scenario.s10.question',
  descriptionKey: 'scenario.s10.description',
  keywords: ['样本量', '统计功效', 'power', '效应量', 'sample size', 'statistical power', 'effect size'],
  dataRequirement: 'none',
  inputFields: [
    // The power analysis's own eight inputs, each shown when the chosen question uses it.
    ...['test', 'solveFor', 'alpha', 'power', 'effectSize', 'n', 'groups', 'bins'].map((key) => fromCatalogue('power', key)),
  ],
  buildSteps: () => [
    step('power', 'power', 'scenario.s10.powerStep', 0, (v) => ({
      test: optionOr(v, 'test', 't_ind'),
      solveFor: optionOr(v, 'solveFor', 'n'),
      alpha: numberOr(v, 'alpha', 0.05),
      power: numberOr(v, 'power', 0.8),
      effectSize: numberOr(v, 'effectSize', 0.5),
      n: numberOr(v, 'n', 100),
      groups: numberOr(v, 'groups', 3),
      bins: numberOr(v, 'bins', 4),
    })),
  ],
};

export const SCENARIO_DEFINITIONS: readonly ScenarioDefinition[] = [S1, S2, S3, S4, S5, S6, S7, S8, S9, S10];
