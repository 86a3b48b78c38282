// The `summary` record of each procedure, as the engine sends it. These are the one contract
// between the engine and the interface's interpretations and charts. Any number the engine
// could not compute arrives as null, so every number is typed `Num`.

export type Num = number | null;

// ---- descriptive statistics ---------------------------------------------------

export interface FrequencyValue {
  value: number | string;
  label: string | null;
  count: number;
  percent: Num;
  validPercent: Num;
  cumulativePercent: Num;
}

export interface FrequenciesSummary {
  variables: {
    name: string;
    label: string;
    n: number;
    nMissing: number;
    values: FrequencyValue[];
  }[];
}

export interface DescriptivesSummary {
  variables: {
    name: string;
    label: string;
    n: number;
    nMissing: number;
    mean: Num;
    sd: Num;
    median: Num;
    min: Num;
    max: Num;
    skewness: Num;
    kurtosis: Num;
  }[];
}

export interface CustomTableSummary {
  row: string;
  col: string | null;
  summaryVariable: string | null;
  statistic: string;
  rowLabels: string[];
  colLabels: string[];
  matrix: Num[][];
  n: number;
}

// ---- chi-square -----------------------------------------------------------------

export interface ChiIndependenceSummary {
  rowVariable: string;
  colVariable: string;
  rowLabels: string[];
  colLabels: string[];
  chi2: Num;
  df: Num;
  p: Num;
  n: number;
  cramersV: Num;
  phi: Num;
  minExpected: Num;
  observed: number[][];
  expected: Num[][];
  standardizedResiduals: Num[][];
  fisher: { oddsRatio: Num; p: Num } | null;
  continuity: boolean;
}

export interface ChiGofSummary {
  variable: string;
  labels: string[];
  observed: number[];
  expected: Num[];
  chi2: Num;
  df: Num;
  p: Num;
  n: number;
}

// ---- t tests and one-way ANOVA ------------------------------------------------------

export interface GroupStats {
  label: string;
  n: number;
  mean: Num;
  sd: Num;
}

export interface TtestIndSummary {
  dependent: string;
  groupVariable: string;
  groupLabels: [string, string];
  groups: GroupStats[];
  levene: { stat: Num; p: Num };
  /** The variance assumption the engine used to pick the reported row. */
  equalVariance: boolean;
  t: Num;
  df: Num;
  p: Num;
  meanDiff: Num;
  seDiff: Num;
  ci95: [Num, Num];
  cohensD: Num;
}

export interface TtestPairedSummary {
  pair: [string, string];
  n: number;
  t: Num;
  p: Num;
  df: Num;
  meanDiff: Num;
  sdDiff: Num;
  ci95: [Num, Num];
  cohensDz: Num;
}

export interface TtestOneSummary {
  variable: string;
  n: number;
  testValue: Num;
  t: Num;
  p: Num;
  df: Num;
  mean: Num;
  sd: Num;
  ci95: [Num, Num];
  cohensD: Num;
}

export interface PostHocPair {
  pair: string;
  meanDiff: Num;
  p: Num;
}

export interface AnovaOneSummary {
  dependent: string;
  factor: string;
  n: number;
  F: Num;
  df1: Num;
  df2: Num;
  p: Num;
  etaSquared: Num;
  welch: { F: Num; df1: Num; df2: Num; p: Num } | null;
  levene: { stat: Num; p: Num };
  groups: GroupStats[];
  postHoc: { type: string; pairs: PostHocPair[] }[];
}

// ---- factorial, multivariate and repeated measures ----------------------------------

export interface AnovaFactorialSummary {
  dependent: string;
  factors: string[];
  covariates: { name: string; b: Num; se: Num; t: Num; p: Num }[];
  effects: { name: string; F: Num; df1: Num; df2: Num; p: Num; partialEta2: Num }[];
  simpleEffects: { factor: string; at: string; F: Num; p: Num }[];
  levene: { stat: Num; p: Num } | null;
  n: number;
}

export interface MultivariateStat {
  value: Num;
  F: Num;
  df1: Num;
  df2: Num;
  p: Num;
}

export interface ManovaSummary {
  dependents: string[];
  factors: string[];
  effects: {
    name: string;
    stats: Partial<Record<'wilks' | 'pillai' | 'hotelling' | 'roy', MultivariateStat>>;
  }[];
  n: number;
}

export interface FTest {
  F: Num;
  df1: Num;
  df2: Num;
  p: Num;
  partialEtaSquared?: Num;
}

export interface AnovaRmSummary {
  variables: string[];
  betweenVariable?: string;
  n: number;
  dropped: number;
  F: Num;
  df1: Num;
  df2: Num;
  p: Num;
  partialEtaSquared: Num;
  between?: FTest;
  interaction?: FTest;
  mauchly: { w: Num; chi2: Num; df: Num; p: Num } | null;
  greenhouseGeisser: Num;
  huynhFeldt: Num;
  ggP: Num;
  hfP: Num;
  levels: { name: string; mean: Num }[];
}

// ---- nonparametric tests -------------------------------------------------------------

export interface MannWhitneySummary {
  dependent: string;
  groupVariable: string;
  groupLabels: [string, string];
  u: Num;
  p: Num;
  asymptoticP: Num;
  exactP: Num;
  pMethod: 'exact' | 'asymptotic';
  z: Num;
  n: number;
  rankBiserial: Num;
  groups: (GroupStats & { median: Num })[];
}

export interface WilcoxonSummary {
  pair: [string, string];
  n: number;
  w: Num;
  z: Num;
  p: Num;
  effectR: Num;
  asymptoticP: Num;
  rPlus: Num;
  rMinus: Num;
}

export interface KruskalSummary {
  dependent: string;
  factor: string;
  h: Num;
  df: Num;
  p: Num;
  epsilonSquared: Num;
  n: number;
  dunn: { pair: string; z: Num; p: Num; pAdjusted: Num }[];
  groups: { label: string; n: number; meanRank: Num }[];
}

export interface FriedmanSummary {
  variables: string[];
  chi2: Num;
  df: Num;
  p: Num;
  kendallW: Num;
  n: number;
  groups: { label: string; n: number; meanRank: Num }[];
}

export interface KsTwoSummary {
  dependent: string;
  groupVariable: string;
  groupLabels: [string, string];
  d: Num;
  p: Num;
  n: number;
  groups: GroupStats[];
}

export interface KsOneSummary {
  variable: string;
  label: string;
  d: Num;
  p: Num;
  n: number;
}

export interface RunsSummary {
  variable: string;
  cut: Num;
  n: number;
  n1: number;
  n2: number;
  runs: Num;
  z: Num;
  p: Num;
}

export interface BinomSummary {
  variable: string;
  category: string;
  k: number;
  n: number;
  observedProportion: Num;
  testProportion: Num;
  p: Num;
}

// ---- correlation and regression models -------------------------------------------------

export interface CorrelationSummary {
  variables: string[];
  method: 'pearson' | 'spearman' | 'kendall';
  matrix: Num[][];
  pMatrix: Num[][];
  nMatrix: number[][];
}

export interface PartialCorrSummary {
  variables: string[];
  controls: string[];
  matrix: Num[][];
  pMatrix: Num[][];
  n: number;
}

export interface RegressionCoefficient {
  name: string;
  b: Num;
  se: Num;
  beta: Num;
  t: Num;
  p: Num;
  vif: Num;
  tolerance: Num;
}

export interface RegressionLinearSummary {
  dependent: string;
  predictors: string[];
  requestedPredictors: string[];
  selection: string;
  steps: { step: number; action: 'enter' | 'remove'; variable: string; p: Num }[];
  n: number;
  r: Num;
  r2: Num;
  adjR2: Num;
  f: Num;
  p: Num;
  seEstimate: Num;
  durbinWatson: Num;
  coefficients: RegressionCoefficient[];
  diagnostics?: {
    shapiroW: Num;
    shapiroP: Num;
    breuschPaganLM: Num;
    breuschPaganP: Num;
    maxCooksD: Num;
    influentialCount: number;
  };
  /** Present only up to 5,000 analysed cases. */
  fitted?: Num[];
  residuals?: Num[];
}

export interface LogisticCoefficient {
  name: string;
  b: Num;
  se: Num;
  p: Num;
  /** Binary and ordinal forms. */
  or?: Num;
  /** Multinomial form. */
  rrr?: Num;
  category?: string;
  wald?: Num;
  orLow?: Num;
  orHigh?: Num;
  rrrLow?: Num;
  rrrHigh?: Num;
}

export interface LogisticRegressionSummary {
  type: 'binary' | 'multinomial' | 'ordinal';
  dependent: string;
  predictors: string[];
  n: number;
  omnibus: { chi2: Num; df: Num; p: Num };
  pseudoR2: { mcfadden: Num; coxSnell: Num; nagelkerke: Num };
  coefficients: LogisticCoefficient[];
  event?: string;
  auc?: Num;
  roc?: { fpr: Num[]; tpr: Num[] };
  classification?: { tp: number; fp: number; fn: number; tn: number; accuracy: Num };
  reference?: string;
  categories?: string[];
  hitRatio?: Num;
  thresholds?: Num[];
}

export interface ModelCoefficient {
  name: string;
  b: Num;
  se: Num;
  z: Num;
  p: Num;
  ciLow: Num;
  ciHigh: Num;
}

export interface GlmSummary {
  dependent: string;
  predictors: string[];
  family: string;
  n: number;
  deviance: Num;
  aic: Num;
  bic: Num;
  lr: Num;
  lrP: Num;
  mcfadden: Num;
  coefficients: ModelCoefficient[];
}

export interface GeeSummary {
  dependent: string;
  predictors: string[];
  cluster: string;
  family: string;
  correlation: string;
  n: number;
  clusters: number;
  coefficients: ModelCoefficient[];
}

export interface MixedLmSummary {
  dependent: string;
  predictors: string[];
  group: string;
  n: number;
  groups: number;
  /** The intercept first, named "Intercept" in every language. */
  fixed: ModelCoefficient[];
  randomInterceptVariance: Num;
  residualVariance: Num;
  icc: Num;
}

export interface SurvivalSummary {
  time: string;
  event: string;
  group: string | null;
  n: number;
  events: number;
  median: Num;
  groups: { label: string; n: number; events: number; median: Num }[];
  curves: { label: string; times: Num[]; survival: Num[] }[];
  logRank: { chi2: Num; df: Num; p: Num } | null;
  cox: { name: string; b: Num; se: Num; z: Num; p: Num; hr: Num; hrLow: Num; hrHigh: Num }[];
}

// ---- scales, data quality, power and resampling ---------------------------------------------

export interface Bartlett {
  chi2: Num;
  df: Num;
  p: Num;
}

export interface KmoSummary {
  kmo: Num;
  judgement: string | null;
  bartlett: Bartlett;
  msa: { name: string; value: Num }[];
  n: number;
}

export interface FactorEfaSummary {
  variables: string[];
  kmo: Num;
  bartlett: Bartlett;
  eigenvalues: Num[];
  nFactors: number;
  extraction: 'pca' | 'paf' | 'ml';
  rotation: 'varimax' | 'promax' | 'none';
  loadings: Num[][];
  rotatedLoadings: Num[][];
  communalities: Num[];
  varianceExplained: Num[];
  n: number;
}

export interface ReliabilitySummary {
  alpha: Num;
  omega: Num;
  nItems: number;
  n: number;
  items: { name: string; mean: Num; sd: Num; correctedItemTotal: Num; alphaIfDeleted: Num }[];
  splitHalf?: {
    firstItems: string[];
    secondItems: string[];
    r: Num;
    spearmanBrown: Num;
    firstHalfAlpha: Num;
    secondHalfAlpha: Num;
  };
}

export interface MissingAnalysisSummary {
  variables: { name: string; valid: number; missing: number; pct: Num }[];
  patterns: { pattern: string; count: number }[];
  completeCases: number;
  mcar: { chi2: Num; df: Num; p: Num } | null;
  em: { name: string; mean: Num; sd: Num }[];
  n: number;
}

export interface ImputeSummary {
  method: string;
  suffix: string;
  filled: Record<string, number>;
  n: number;
}

export interface PowerSummary {
  test: string;
  solveFor: 'n' | 'power' | 'effect' | string;
  value: Num;
  unit: string;
}

export interface BootstrapSummary {
  statistic: 'mean' | 'median' | 'sd' | 'correlation' | string;
  target: string;
  observed: Num;
  se: Num;
  ciPercentile: [Num, Num];
  ciBca: [Num, Num];
  confidence: Num;
  resamples: number;
  n: number;
  distribution: Num[];
}

/** Method id to the shape of its summary. */
export interface SummaryByMethod {
  frequencies: FrequenciesSummary;
  descriptives: DescriptivesSummary;
  custom_table: CustomTableSummary;
  chi_independence: ChiIndependenceSummary;
  chi_gof: ChiGofSummary;
  ttest_ind: TtestIndSummary;
  ttest_paired: TtestPairedSummary;
  ttest_one: TtestOneSummary;
  anova_one: AnovaOneSummary;
  anova_factorial: AnovaFactorialSummary;
  manova: ManovaSummary;
  anova_rm: AnovaRmSummary;
  npar_mannwhitney: MannWhitneySummary;
  npar_wilcoxon: WilcoxonSummary;
  npar_kruskal: KruskalSummary;
  npar_friedman: FriedmanSummary;
  npar_ks_two: KsTwoSummary;
  npar_ks_one: KsOneSummary;
  npar_runs: RunsSummary;
  npar_binom: BinomSummary;
  correlation: CorrelationSummary;
  partial_corr: PartialCorrSummary;
  regression_linear: RegressionLinearSummary;
  logistic_regression: LogisticRegressionSummary;
  glm: GlmSummary;
  gee: GeeSummary;
  mixed_lm: MixedLmSummary;
  survival: SurvivalSummary;
  kmo: KmoSummary;
  factor_efa: FactorEfaSummary;
  reliability: ReliabilitySummary;
  missing_analysis: MissingAnalysisSummary;
  impute: ImputeSummary;
  power: PowerSummary;
  bootstrap: BootstrapSummary;
}

export type SummaryMethod = keyof SummaryByMethod;

/** The summary a method's engine result carries. */
export type SummaryOf<M extends SummaryMethod> = SummaryByMethod[M];

/** Every method, in the engine registry's order. */
export const SUMMARY_METHODS = [
  'frequencies',
  'descriptives',
  'custom_table',
  'chi_independence',
  'chi_gof',
  'ttest_ind',
  'ttest_paired',
  'ttest_one',
  'anova_one',
  'anova_factorial',
  'manova',
  'anova_rm',
  'npar_mannwhitney',
  'npar_wilcoxon',
  'npar_kruskal',
  'npar_friedman',
  'npar_ks_two',
  'npar_ks_one',
  'npar_runs',
  'npar_binom',
  'correlation',
  'partial_corr',
  'regression_linear',
  'logistic_regression',
  'glm',
  'gee',
  'mixed_lm',
  'survival',
  'kmo',
  'factor_efa',
  'reliability',
  'missing_analysis',
  'impute',
  'power',
  'bootstrap',
] as const satisfies readonly SummaryMethod[];

// The list above names every method of the summary table: a method left out fails here.
const everyMethodListed: Exclude<SummaryMethod, (typeof SUMMARY_METHODS)[number]> extends never ? true : never = true;
void everyMethodListed;

export function isSummaryMethod(method: string): method is SummaryMethod {
  return (SUMMARY_METHODS as readonly string[]).includes(method);
}

/** A result's method with its summary, typed together. */
export type MethodSummary = { [M in SummaryMethod]: { method: M; summary: SummaryOf<M> } }[SummaryMethod];

/**
 * The one place an engine result's summary takes its method's type. Which fields the engine
 * really sends is held to these types by the summary contract test, and every rule still
 * checks the lists it walks. An unknown method gives null.
 */
export function methodSummary(result: { method: string; summary: unknown }): MethodSummary | null {
  if (!isSummaryMethod(result.method)) return null;
  return { method: result.method, summary: result.summary } as MethodSummary;
}
