// APA three-line tables built from a result's summary: thirteen procedures have a layout of
// their own, every other one takes its first engine table as it stands.
import type { AnalysisResult } from '../workspace/types';
import { formatNumber, formatP, significanceStars } from '../workspace/format';
import { translate } from '../workspace/i18n';
import { isNum, isRecord, optionalList } from '../workspace/nullSafe';
import type {
  AnovaOneSummary,
  ChiGofSummary,
  ChiIndependenceSummary,
  CorrelationSummary,
  DescriptivesSummary,
  FrequenciesSummary,
  KmoSummary,
  LogisticCoefficient,
  LogisticRegressionSummary,
  RegressionLinearSummary,
  ReliabilitySummary,
  TtestIndSummary,
  TtestOneSummary,
  TtestPairedSummary,
} from '../workspace/summaries';
import { methodSummary, type SummaryMethod, type SummaryOf } from '../workspace/summaries';

export type ThreeLineAlign = 'left' | 'right' | 'center';

export interface ThreeLineColumn {
  label: string;
  align: ThreeLineAlign;
}

export interface ThreeLineTable {
  id: string;
  title: string;
  columns: ThreeLineColumn[];
  rows: string[][];
  notes: string[];
}

type Layout = Pick<ThreeLineTable, 'title' | 'columns' | 'rows' | 'notes'>;

const f = formatNumber;

/** "M ± SD", the mean alone without an SD, empty without a mean. */
export function formatMeanSd(mean: unknown, sd: unknown): string {
  if (!isNum(mean)) return '';
  if (!isNum(sd)) return f(mean, 2);
  return `${f(mean, 2)} ± ${f(sd, 2)}`;
}

/** First column left, every other right. */
function columnsOf(labels: string[]): ThreeLineColumn[] {
  return labels.map((label, i) => ({ label, align: i === 0 ? 'left' : 'right' }));
}

function layout(titleKey: string, labelKeys: string[], rows: string[][], notes: string[], titleParams?: Record<string, unknown>): Layout {
  return { title: translate(titleKey, titleParams), columns: columnsOf(labelKeys.map((k) => translate(k))), rows, notes };
}

const text = (v: unknown): string => (isNum(v) ? String(v) : typeof v === 'string' ? v : '');
const withLabel = (name: string, label: string | null | undefined): string => (label ? `${name} (${label})` : name);

function descriptives(s: DescriptivesSummary): Layout {
  const rows = optionalList<DescriptivesSummary['variables'][number]>(s.variables).map((v) => [
    withLabel(v.name, v.label),
    text(v.n),
    f(v.mean, 2),
    f(v.sd, 2),
    f(v.min, 2),
    f(v.max, 2),
  ]);
  return layout('tl.descriptives.title', ['tl.var', 'tl.n', 'tl.mean', 'tl.sd', 'tl.min', 'tl.max'], rows, [
    translate('tl.descriptives.note'),
  ]);
}

function frequencies(s: FrequenciesSummary): Layout {
  const first = optionalList<FrequenciesSummary['variables'][number]>(s.variables)[0];
  const rows = optionalList<FrequenciesSummary['variables'][number]['values'][number]>(first?.values).map((v) => [
    withLabel(text(v.value), v.label),
    text(v.count),
    f(v.percent, 1),
    f(v.validPercent, 1),
  ]);
  const note = translate('tl.freq.note', { n: text(first?.n), m: text(first?.nMissing) });
  return layout('tl.freq.title', ['tl.category', 'tl.freq', 'tl.percent', 'tl.validPercent'], rows, [note]);
}

function reliability(s: ReliabilitySummary): Layout {
  const rows = optionalList<ReliabilitySummary['items'][number]>(s.items).map((item) => [
    item.name,
    f(item.mean, 2),
    f(item.sd, 2),
    f(item.correctedItemTotal, 3),
    f(item.alphaIfDeleted, 3),
  ]);
  const notes = [translate('tl.reliability.note', { alpha: f(s.alpha, 3), k: text(s.nItems), n: text(s.n) })];
  if (isRecord(s.splitHalf)) notes.push(translate('tl.reliability.splitNote', { value: f(s.splitHalf.spearmanBrown, 3) }));
  return layout('tl.reliability.title', ['tl.item', 'tl.mean', 'tl.sd', 'tl.itemTotal', 'tl.alphaDeleted'], rows, notes);
}

function ttestInd(s: TtestIndSummary): Layout {
  const rows = optionalList<TtestIndSummary['groups'][number]>(s.groups).map((g) => [g.label, text(g.n), formatMeanSd(g.mean, g.sd)]);
  const notes = [
    translate('tl.ttest.note', { df: f(s.df, 0), t: f(s.t, 2), p: formatP(s.p), d: f(s.cohensD, 2) }),
    translate('tl.ttest.levene', {
      p: formatP(isRecord(s.levene) ? s.levene.p : null),
      type: translate(s.equalVariance ? 'tl.equal' : 'tl.welch'),
    }),
  ];
  return layout('tl.ttest.title', ['tl.group', 'tl.n', 'tl.msd'], rows, notes);
}

function ttestPaired(s: TtestPairedSummary): Layout {
  const pair = optionalList<string>(s.pair).join(' - ');
  const rows = [[pair, text(s.n), f(s.meanDiff, 2), f(s.sdDiff, 2)]];
  const note = translate('tl.paired.note', { df: text(s.df), t: f(s.t, 2), p: formatP(s.p), d: f(s.cohensDz, 2) });
  return layout('tl.paired.title', ['tl.pair', 'tl.n', 'tl.meanDiff', 'tl.sdDiff'], rows, [note]);
}

function ttestOne(s: TtestOneSummary): Layout {
  const rows = [[text(s.variable), text(s.n), f(s.mean, 2), f(s.sd, 2)]];
  const note = translate('tl.one.note', {
    v: f(s.testValue, 2),
    df: text(s.df),
    t: f(s.t, 2),
    p: formatP(s.p),
    d: f(s.cohensD, 2),
  });
  return layout('tl.one.title', ['tl.variable', 'tl.n', 'tl.mean', 'tl.sd'], rows, [note]);
}

const METHOD_WORDS: Record<string, string> = { pearson: 'Pearson', spearman: 'Spearman', kendall: 'Kendall' };

function correlation(s: CorrelationSummary): Layout {
  const names = optionalList<string>(s.variables);
  const matrix = optionalList<unknown[]>(s.matrix);
  const pMatrix = optionalList<unknown[]>(s.pMatrix);
  const rows = names.map((name, i) => [
    name,
    ...names.map((_, j) => {
      if (i === j) return '—';
      const r = optionalList<unknown>(matrix[i])[j];
      if (!isNum(r)) return '';
      return f(r, 3) + significanceStars(optionalList<unknown>(pMatrix[i])[j]);
    }),
  ]);
  const method = METHOD_WORDS[s.method] ?? text(s.method);
  return {
    title: translate('tl.corr.title', { method }),
    columns: columnsOf([translate('tl.var'), ...names]),
    rows,
    notes: [translate('tl.corr.note')],
  };
}

function chiIndependence(s: ChiIndependenceSummary): Layout {
  const observed = optionalList<unknown[]>(s.observed);
  const rows = optionalList<string>(s.rowLabels).map((label, i) => {
    const counts = optionalList<unknown>(observed[i]);
    const total = counts.reduce<number>((sum, c) => sum + (isNum(c) ? c : 0), 0);
    return [label, ...counts.map(text), String(total)];
  });
  const note = translate('tl.chi.note', { df: text(s.df), chi2: f(s.chi2, 3), p: formatP(s.p), v: f(s.cramersV, 3) });
  return {
    title: translate('tl.chi.title'),
    columns: columnsOf([text(s.rowVariable), ...optionalList<string>(s.colLabels), translate('tl.chi.total')]),
    rows,
    notes: [note],
  };
}

function chiGof(s: ChiGofSummary): Layout {
  const observed = optionalList<unknown>(s.observed);
  const expected = optionalList<unknown>(s.expected);
  const rows = optionalList<string>(s.labels).map((label, i) => [label, text(observed[i]), f(expected[i], 1)]);
  const note = translate('tl.gof.note', { df: text(s.df), chi2: f(s.chi2, 3), p: formatP(s.p) });
  return layout('tl.gof.title', ['tl.category', 'tl.gof.observed', 'tl.gof.expected'], rows, [note]);
}

function anovaOne(s: AnovaOneSummary): Layout {
  const rows = optionalList<AnovaOneSummary['groups'][number]>(s.groups).map((g) => [g.label, text(g.n), formatMeanSd(g.mean, g.sd)]);
  const notes = [
    translate('tl.anova.note', { df1: text(s.df1), df2: text(s.df2), f: f(s.F, 2), p: formatP(s.p), eta: f(s.etaSquared, 3) }),
  ];
  const families = optionalList<AnovaOneSummary['postHoc'][number]>(s.postHoc);
  const family = families.find((fam) => fam.type === 'Tukey HSD') ?? families[0];
  const significant = optionalList<AnovaOneSummary['postHoc'][number]['pairs'][number]>(family?.pairs).filter(
    (pair) => isNum(pair.p) && pair.p < 0.05,
  );
  if (family && significant.length > 0) {
    const pairs = significant.map((pair) => `${pair.pair} (p = ${f(pair.p, 3)})`).join(translate('interp.sep'));
    notes.push(translate('tl.anova.posthoc', { type: family.type, pairs }));
  }
  return layout('tl.anova.title', ['tl.group', 'tl.n', 'tl.msd'], rows, notes);
}

function kmo(s: KmoSummary): Layout {
  const bartlett = isRecord(s.bartlett) ? s.bartlett : { chi2: null, df: null, p: null };
  const rows = [
    [translate('tl.kmo.msa'), f(s.kmo, 3)],
    [translate('tl.kmo.chi2'), f(bartlett.chi2, 3)],
    [translate('tl.kmo.df'), text(bartlett.df)],
    [translate('tl.kmo.sig'), f(bartlett.p, 3)],
  ];
  const note = translate('tl.kmo.note', { judgement: typeof s.judgement === 'string' ? s.judgement : '' });
  return layout('tl.kmo.title', ['tl.kmo.metric', 'tl.kmo.value'], rows, [note]);
}

function regression(s: RegressionLinearSummary): Layout {
  const rows = optionalList<RegressionLinearSummary['coefficients'][number]>(s.coefficients).map((c) => [
    c.name,
    f(c.b, 3),
    f(c.se, 3),
    f(c.beta, 3),
    f(c.t, 3),
    f(c.p, 3),
  ]);
  const k = optionalList<string>(s.predictors).length;
  const note = translate('tl.reg.note', {
    r2: f(s.r2, 3),
    adj: f(s.adjR2, 3),
    df1: String(k),
    df2: isNum(s.n) ? String(s.n - k - 1) : '',
    f: f(s.f, 2),
    p: formatP(s.p),
  });
  return {
    title: translate('tl.reg.title'),
    columns: columnsOf([translate('tl.var'), 'B', 'SE', 'β', 't', 'p']),
    rows,
    notes: [note],
  };
}

/** The binary form's coefficients; the multinomial and ordinal forms keep their first table. */
function logistic(s: LogisticRegressionSummary): Layout | null {
  if (s.type !== 'binary') return null;
  const rows = optionalList<LogisticCoefficient>(s.coefficients).map((c) => [
    c.name,
    f(c.b, 3),
    f(c.se, 3),
    f(c.wald, 3),
    '1',
    f(c.p, 3),
    f(c.or, 3),
    isNum(c.orLow) && isNum(c.orHigh) ? `[${f(c.orLow, 3)}, ${f(c.orHigh, 3)}]` : '',
  ]);
  const omnibus = isRecord(s.omnibus) ? s.omnibus : { chi2: null, df: null, p: null };
  const note = translate('tl.logit.note', {
    df: text(omnibus.df),
    chi2: f(omnibus.chi2, 3),
    p: formatP(omnibus.p),
    r2: f(isRecord(s.pseudoR2) ? s.pseudoR2.nagelkerke : null, 3),
    event: text(s.event),
  });
  return {
    title: translate('tl.logit.title'),
    columns: columnsOf([translate('tl.var'), 'B', 'SE', 'Wald', 'df', 'p', 'OR', '95% CI']),
    rows,
    notes: [note],
  };
}

// Keyed by method with each method's summary type: a layout wired to another method's summary
// fails the type check.
const LAYOUTS: { [M in SummaryMethod]?: (summary: SummaryOf<M>) => Layout | null } = {
  descriptives,
  frequencies,
  reliability,
  ttest_ind: ttestInd,
  ttest_paired: ttestPaired,
  ttest_one: ttestOne,
  correlation,
  chi_independence: chiIndependence,
  chi_gof: chiGof,
  anova_one: anovaOne,
  kmo,
  regression_linear: regression,
  logistic_regression: logistic,
};

function firstTable(result: AnalysisResult): Layout {
  const table = result.tables?.[0];
  if (!table) return { title: result.title, columns: [], rows: [], notes: [] };
  return {
    title: table.title,
    columns: table.columns.map((c) => ({ label: c.label, align: (c.align as ThreeLineAlign) ?? 'left' })),
    rows: table.rows.map((row) => row.map((cell) => (cell == null ? '' : String(cell)))),
    notes: [...(table.footnotes ?? [])],
  };
}

function summaryLayout<M extends SummaryMethod>(method: M, summary: SummaryOf<M>): Layout | null {
  const build = LAYOUTS[method];
  return build ? build(summary) : null;
}

/** The three-line table of a result, in the current language. */
export function buildThreeLineTable(result: AnalysisResult): ThreeLineTable {
  // A summary that is not a record reads as one with every list empty.
  const typed = methodSummary({ method: result.method, summary: isRecord(result.summary) ? result.summary : {} });
  const body = (typed && summaryLayout(typed.method, typed.summary)) ?? firstTable(result);
  return { id: `three_${result.method}`, ...body };
}
