// The analysis catalogue: one definition per procedure. The analyses menu lists them, the
// dialog is drawn from these records, the runner takes one with its parameters, and
// scenarios look them up by id.
import type { DatasetShape, VariableType } from '../workspace/types';
import type {
  AnalysisDefinition,
  AnalysisField,
  AnalysisParams,
  CheckboxField,
  NumberField,
  SelectField,
  TranslateFn,
  VariableField,
} from './types';
import { numberProblem } from '../widgets/numberBox';

export const analysisRegistry = new Map<string, AnalysisDefinition>();

export function registerAnalysis(definition: AnalysisDefinition): void {
  analysisRegistry.set(definition.id, definition);
}

export function getAnalysis(id: string): AnalysisDefinition | undefined {
  return analysisRegistry.get(id);
}

export function defaultParams(definition: AnalysisDefinition): AnalysisParams {
  const params: AnalysisParams = {};
  for (const field of definition.fields) {
    params[field.key] = field.kind === 'variable' ? (field.multi ? [] : '') : field.default;
  }
  return params;
}

/** The names a variable field holds: a list's texts, or a non-empty single name. */
export function variableFieldNames(field: VariableField, value: unknown): string[] {
  if (field.multi) {
    return Array.isArray(value) ? value.filter((name): name is string => typeof name === 'string') : [];
  }
  return typeof value === 'string' && value !== '' ? [value] : [];
}

function isEmptyVariableValue(field: VariableField, value: unknown): boolean {
  if (field.multi) return !Array.isArray(value) || value.length === 0;
  return value === undefined || value === null || value === '';
}

/** A field without a rule of its own always applies. */
export function fieldApplies(field: Pick<AnalysisField, 'appliesWhen'>, params: AnalysisParams): boolean {
  return field.appliesWhen ? field.appliesWhen(params) : true;
}

/**
 * Messages that refuse a run, in the current locale; empty when the parameters may run.
 * Fields that do not apply to the parameters (a power input the chosen question does not
 * use) are not checked.
 * With a data set, a field naming a variable the data set lacks (a name left from an
 * earlier file, hidden by the picker) is refused like an empty field, so the user is asked
 * to choose again instead of meeting the engine's traceback.
 */
export function validateParams(
  definition: AnalysisDefinition,
  params: AnalysisParams,
  translate: TranslateFn,
  dataset?: DatasetShape | null,
): string[] {
  const messages: string[] = [];
  const known = dataset ? new Set(dataset.variables.map((v) => v.name)) : null;
  const applying = definition.fields.filter((field) => fieldApplies(field, params));
  for (const field of applying) {
    if (field.kind !== 'variable') continue;
    const value = params[field.key];
    const missing = field.required && isEmptyVariableValue(field, value);
    const stale = known !== null && variableFieldNames(field, value).some((name) => !known.has(name));
    if (missing || stale) messages.push(translate('err.required', { label: translate(field.labelKey) }));
  }
  // A number box holding text, or a number outside its bounds, is refused with what it needs.
  for (const field of applying) {
    if (field.kind !== 'number') continue;
    const problem = numberProblem(field, params[field.key], translate);
    if (problem !== '') messages.push(problem);
  }
  if (definition.validate) {
    for (const key of definition.validate(params)) messages.push(translate(key));
  }
  return messages;
}

// ---- building blocks of the table below ----------------------------------------------

const NUMERIC: VariableType[] = ['numeric'];
const NUM_STR: VariableType[] = ['numeric', 'string'];
const ALL: undefined = undefined;

function one(key: string, labelKey: string, accept: VariableType[] | undefined, required = true): VariableField {
  return accept ? { kind: 'variable', key, labelKey, multi: false, required, accept } : { kind: 'variable', key, labelKey, multi: false, required };
}

function list(key: string, labelKey: string, accept: VariableType[] | undefined, required = true): VariableField {
  return accept ? { kind: 'variable', key, labelKey, multi: true, required, accept } : { kind: 'variable', key, labelKey, multi: true, required };
}

function check(key: string, labelKey: string, value: boolean): CheckboxField {
  return { kind: 'checkbox', key, labelKey, default: value };
}

function select(key: string, labelKey: string, value: string, options: [string, string][]): SelectField {
  return { kind: 'select', key, labelKey, default: value, options: options.map(([v, labelKey]) => ({ value: v, labelKey })) };
}

function num(key: string, labelKey: string, value: number, bounds: Omit<NumberField, 'kind' | 'key' | 'labelKey' | 'default'> = {}): NumberField {
  return { kind: 'number', key, labelKey, default: value, ...bounds };
}

/** Refuse when two fields hold the same value (two empty single fields count as equal). */
function sameRule(a: string, b: string, errKey: string) {
  return (p: AnalysisParams): string[] => (p[a] === p[b] ? [errKey] : []);
}

/** Refuse when a single field's value is among a list field's names. */
function amongRule(single: string, many: string, errKey: string) {
  return (p: AnalysisParams): string[] => {
    const names = p[many];
    return Array.isArray(names) && names.includes(p[single]) ? [errKey] : [];
  };
}

function define(
  id: string,
  categoryKey: string,
  fields: AnalysisField[],
  extra: Partial<Pick<AnalysisDefinition, 'method' | 'validate' | 'requiresData' | 'menuLabelKey'>> = {},
): AnalysisDefinition {
  const nameKey = `analysis.${id}.name`;
  const menuLabelKey = `menu.analysis.${id.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase())}`;
  return { id, nameKey, titleKey: nameKey, menuLabelKey, categoryKey, method: extra.method ?? id, fields, ...extra };
}

const chiRowCol = (): AnalysisField[] => [
  one('row', 'field.row', ALL),
  one('col', 'field.col', ALL),
  check('showExpected', 'field.showExpected', true),
  check('showResiduals', 'field.showResiduals', true),
];

const FAMILY_OPTIONS: [string, string][] = [
  ['gaussian', 'opt.familyGaussian'],
  ['binomial', 'opt.familyBinomial'],
  ['poisson', 'opt.familyPoisson'],
];

const depInPredictors = amongRule('dependent', 'predictors', 'err.depInPredictors');

/**
 * The power inputs a question uses, as the engine reads them: the quantity solved for is
 * not an input, groups count only for the ANOVA and categories only for the goodness of fit.
 */
export function powerInputApplies(key: 'power' | 'effectSize' | 'n' | 'groups' | 'bins') {
  return (params: AnalysisParams): boolean => {
    const test = typeof params.test === 'string' && params.test !== '' ? params.test : 't_ind';
    const solveFor = typeof params.solveFor === 'string' && params.solveFor !== '' ? params.solveFor : 'n';
    switch (key) {
      case 'groups':
        return test === 'anova';
      case 'bins':
        return test === 'chisq';
      case 'power':
        return solveFor !== 'power';
      case 'effectSize':
        return solveFor !== 'effect';
      case 'n':
        return solveFor !== 'n';
    }
  };
}

/**
 * The catalogue in the order it is shown, one list per group of related analyses: the
 * analyses menu draws these groups in this order, a separator between two groups.
 */
export const ANALYSIS_GROUPS: readonly (readonly AnalysisDefinition[])[] = [
  // descriptive statistics
  [
    define('frequencies', 'cat.descriptive', [
      list('variables', 'field.variables', NUM_STR),
      check('showValueLabels', 'data.showLabels', true),
    ]),
    define('descriptives', 'cat.descriptive', [list('variables', 'field.variables', NUMERIC)]),
    define('crosstabs', 'cat.descriptive', chiRowCol(), {
      method: 'chi_independence',
      validate: sameRule('row', 'col', 'err.sameRowCol'),
    }),
    define(
      'custom_table',
      'cat.descriptive',
      [
        one('row', 'field.row', NUM_STR),
        one('col', 'field.colOptional', NUM_STR, false),
        one('summary', 'field.summaryVariable', NUMERIC, false),
        select('statistic', 'field.statistic', 'count', [
          ['count', 'opt.customCount'],
          ['rowPct', 'opt.customRowPct'],
          ['colPct', 'opt.customColPct'],
          ['mean', 'opt.statMean'],
          ['sd', 'opt.statSd'],
          ['median', 'opt.statMedian'],
          ['sum', 'opt.customSum'],
        ]),
      ],
      { validate: sameRule('row', 'col', 'err.sameRowCol') },
    ),
  ],
  // reliability
  [
    define('reliability', 'cat.reliability', [
      list('variables', 'field.items', NUMERIC),
      check('splitHalf', 'field.splitHalf', true),
    ]),
  ],
  // compare means
  [
    define(
      'ttest_ind',
      'cat.compare',
      [one('testVariable', 'field.testVariable', NUMERIC), one('groupVariable', 'field.groupVariable', NUM_STR)],
      { validate: sameRule('testVariable', 'groupVariable', 'err.sameTestGroup') },
    ),
    define('ttest_paired', 'cat.compare', [one('variable1', 'field.variable1', ALL), one('variable2', 'field.variable2', ALL)], {
      validate: sameRule('variable1', 'variable2', 'err.samePair'),
    }),
    define('ttest_one', 'cat.compare', [
      one('variable', 'field.variable', NUMERIC),
      num('testValue', 'field.testValue', 0, { step: 0.1 }),
    ]),
    define(
      'anova_one',
      'cat.compare',
      [
        one('dependent', 'field.dependent', NUMERIC),
        one('factor', 'field.factor', NUM_STR),
        check('lsd', 'field.lsd', true),
        check('tukey', 'field.tukey', true),
        check('welch', 'field.welch', false),
      ],
      { validate: sameRule('dependent', 'factor', 'err.depFactor') },
    ),
    define('anova_rm', 'cat.compare', [
      list('variables', 'field.rmVariables', NUMERIC),
      one('between', 'field.rmBetween', NUM_STR, false),
      check('postHoc', 'field.postHoc', true),
    ]),
    define(
      'anova_factorial',
      'cat.compare',
      [
        one('dependent', 'field.dependent', NUMERIC),
        list('factors', 'field.factors', NUM_STR),
        list('covariates', 'field.covariates', NUMERIC, false),
        check('postHoc', 'field.postHoc', false),
        check('simpleEffects', 'field.simpleEffects', false),
      ],
      { validate: amongRule('dependent', 'factors', 'err.depFactor') },
    ),
    define('manova', 'cat.compare', [
      list('dependents', 'field.dependents', NUMERIC),
      list('factors', 'field.factors', NUM_STR),
    ]),
  ],
  // correlation and chi-square
  [
    define('correlation', 'cat.correlation', [
      list('variables', 'field.variables', NUMERIC),
      select('method', 'field.method', 'pearson', [
        ['pearson', 'opt.pearson'],
        ['spearman', 'opt.spearman'],
        ['kendall', 'opt.kendall'],
      ]),
    ]),
    define('partial_corr', 'cat.correlation', [
      list('variables', 'field.variables', NUMERIC),
      list('controls', 'field.controls', NUMERIC),
    ]),
    define(
      'chi_independence',
      'cat.chi',
      [...chiRowCol(), check('fisher', 'field.fisher', false), check('continuity', 'field.continuity', false)],
      { validate: sameRule('row', 'col', 'err.sameRowCol') },
    ),
    define('chi_gof', 'cat.chi', [one('variable', 'field.variable', ALL)]),
  ],
  // validity, regression and survival
  [
    define('kmo', 'cat.validity', [list('variables', 'field.variables', NUMERIC)]),
    define('factor_efa', 'cat.validity', [
      list('variables', 'field.variables', NUMERIC),
      select('extraction', 'field.extraction', 'pca', [
        ['pca', 'opt.extractionPca'],
        ['paf', 'opt.extractionPaf'],
        ['ml', 'opt.extractionMl'],
      ]),
      select('rotation', 'field.rotation', 'varimax', [
        ['varimax', 'opt.rotationVarimax'],
        ['promax', 'opt.rotationPromax'],
        ['none', 'opt.rotationNone'],
      ]),
      num('nFactors', 'field.nFactors', 0, { min: 0, max: 20, step: 1, integer: true }),
      check('saveScores', 'field.saveScores', false),
    ]),
    define(
      'regression_linear',
      'cat.regression',
      [
        one('dependent', 'field.dependent', NUMERIC),
        list('predictors', 'field.predictors', NUMERIC),
        select('selection', 'field.selection', 'enter', [
          ['enter', 'opt.selectionEnter'],
          ['stepwise', 'opt.selectionStepwise'],
          ['backward', 'opt.selectionBackward'],
        ]),
        check('savePred', 'field.savePred', false),
        check('saveResid', 'field.saveResid', false),
      ],
      { validate: depInPredictors },
    ),
    define(
      'logistic_regression',
      'cat.regression',
      [
        one('dependent', 'field.dependent', NUM_STR),
        list('predictors', 'field.predictors', NUMERIC),
        select('type', 'field.logisticType', 'binary', [
          ['binary', 'opt.logisticBinary'],
          ['multinomial', 'opt.logisticMultinomial'],
          ['ordinal', 'opt.logisticOrdinal'],
        ]),
      ],
      { validate: depInPredictors },
    ),
    define(
      'glm',
      'cat.regression',
      [
        one('dependent', 'field.dependent', NUMERIC),
        list('predictors', 'field.predictors', NUMERIC),
        select('family', 'field.family', 'gaussian', [...FAMILY_OPTIONS, ['gamma', 'opt.familyGamma']]),
      ],
      { validate: depInPredictors },
    ),
    define(
      'gee',
      'cat.regression',
      [
        one('dependent', 'field.dependent', NUMERIC),
        list('predictors', 'field.predictors', NUMERIC),
        one('cluster', 'field.cluster', NUM_STR),
        select('family', 'field.family', 'gaussian', FAMILY_OPTIONS),
        select('correlation', 'field.workingCorrelation', 'independence', [
          ['independence', 'opt.corrIndependence'],
          ['exchangeable', 'opt.corrExchangeable'],
          ['AR1', 'opt.corrAR1'],
        ]),
      ],
      { validate: depInPredictors },
    ),
    define(
      'mixed_lm',
      'cat.regression',
      [
        one('dependent', 'field.dependent', NUMERIC),
        list('predictors', 'field.predictors', NUMERIC),
        one('group', 'field.groupVariable', NUM_STR),
      ],
      { validate: depInPredictors },
    ),
    define('survival', 'cat.survival', [
      one('time', 'field.timeVariable', NUMERIC),
      one('event', 'field.eventVariable', NUMERIC),
      one('group', 'field.groupVariable', NUM_STR, false),
      list('covariates', 'field.covariates', NUMERIC, false),
    ]),
  ],
  // nonparametric tests
  [
    define(
      'npar_mannwhitney',
      'cat.nonparam',
      [one('dependent', 'field.testVariable', NUMERIC), one('group', 'field.groupVariable', NUM_STR)],
      { validate: sameRule('dependent', 'group', 'err.sameTestGroup'), menuLabelKey: 'menu.analysis.nparMannWhitney' },
    ),
    define('npar_wilcoxon', 'cat.nonparam', [one('variable1', 'field.variable1', ALL), one('variable2', 'field.variable2', ALL)], {
      validate: sameRule('variable1', 'variable2', 'err.samePair'),
    }),
    define(
      'npar_kruskal',
      'cat.nonparam',
      [one('dependent', 'field.testVariable', NUMERIC), one('factor', 'field.factor', NUM_STR)],
      { validate: sameRule('dependent', 'factor', 'err.depFactor') },
    ),
    define('npar_friedman', 'cat.nonparam', [list('variables', 'field.variables', NUMERIC)]),
    define('npar_ks_one', 'cat.nonparam', [one('variable', 'field.variable', NUMERIC)]),
    define(
      'npar_ks_two',
      'cat.nonparam',
      [one('dependent', 'field.testVariable', NUMERIC), one('group', 'field.groupVariable', NUM_STR)],
      { validate: sameRule('dependent', 'group', 'err.sameTestGroup') },
    ),
    define('npar_runs', 'cat.nonparam', [
      one('variable', 'field.variable', NUMERIC),
      check('useMedian', 'field.useMedian', true),
      num('cut', 'field.runsCut', 0, { step: 0.5 }),
    ]),
    define('npar_binom', 'cat.nonparam', [
      one('variable', 'field.variable', NUMERIC),
      num('proportion', 'field.testProportion', 0.5, { step: 0.05 }),
    ]),
  ],
  // missing values, power analysis and bootstrap
  [
    define('missing_analysis', 'cat.missing', [list('variables', 'field.variables', NUM_STR)]),
    define(
      'power',
      'cat.power',
      [
        select('test', 'field.powerTest', 't_ind', [
          ['t_ind', 'opt.powerTInd'],
          ['t_one', 'opt.powerTOne'],
          ['t_paired', 'opt.powerTPaired'],
          ['anova', 'opt.powerAnova'],
          ['corr', 'opt.powerCorr'],
          ['chisq', 'opt.powerChisq'],
          ['prop', 'opt.powerProp'],
        ]),
        select('solveFor', 'field.solveFor', 'n', [
          ['n', 'opt.solveN'],
          ['power', 'opt.solvePower'],
          ['effect', 'opt.solveEffect'],
        ]),
        num('alpha', 'field.alpha', 0.05, { step: 0.01 }),
        num('power', 'field.powerTarget', 0.8, { step: 0.05, appliesWhen: powerInputApplies('power') }),
        num('effectSize', 'field.effectSize', 0.5, { step: 0.05, appliesWhen: powerInputApplies('effectSize') }),
        num('n', 'field.sampleN', 100, { step: 1, appliesWhen: powerInputApplies('n') }),
        num('groups', 'field.groups', 3, { step: 1, appliesWhen: powerInputApplies('groups') }),
        num('bins', 'field.bins', 4, { step: 1, appliesWhen: powerInputApplies('bins') }),
      ],
      { requiresData: false },
    ),
    define('bootstrap', 'cat.bootstrap', [
      list('variables', 'field.bootVariables', NUMERIC),
      select('statistic', 'field.statistic', 'mean', [
        ['mean', 'opt.statMean'],
        ['median', 'opt.statMedian'],
        ['sd', 'opt.statSd'],
        ['correlation', 'opt.statCorrelation'],
      ]),
      num('resamples', 'field.resamples', 2000, { min: 100, max: 20000, step: 100, integer: true }),
      num('confidence', 'field.confidence', 95, { min: 51, max: 99, step: 1 }),
      num('seed', 'field.seed', 20261009, { step: 1 }),
    ]),
  ],
];

for (const definition of ANALYSIS_GROUPS.flat()) registerAnalysis(definition);
