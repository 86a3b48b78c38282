// Rule-based reading of an engine result: conclusions, one APA-style paragraph and cautions,
// in the interface language current at the call. Reads only `method`, `summary` and `n`.

import type { AnalysisResult, Interpretation } from '../workspace/types';
import { formatNumber, formatP, formatStat } from '../workspace/format';
import { translate } from '../workspace/i18n';
import { ge, gt, isNum, isRecord, isSig, listOf, lt, orElse, raw } from '../workspace/nullSafe';
import type {
  AnovaFactorialSummary,
  AnovaOneSummary,
  AnovaRmSummary,
  BinomSummary,
  BootstrapSummary,
  ChiGofSummary,
  ChiIndependenceSummary,
  CorrelationSummary,
  DescriptivesSummary,
  FactorEfaSummary,
  FrequenciesSummary,
  FriedmanSummary,
  GeeSummary,
  GlmSummary,
  KmoSummary,
  KruskalSummary,
  KsOneSummary,
  KsTwoSummary,
  LogisticRegressionSummary,
  ManovaSummary,
  MannWhitneySummary,
  MissingAnalysisSummary,
  MixedLmSummary,
  ModelCoefficient,
  PartialCorrSummary,
  PowerSummary,
  RegressionLinearSummary,
  ReliabilitySummary,
  RunsSummary,
  SurvivalSummary,
  TtestIndSummary,
  TtestOneSummary,
  TtestPairedSummary,
  WilcoxonSummary,
} from '../workspace/summaries';
import { methodSummary, type SummaryMethod, type SummaryOf } from '../workspace/summaries';

type Params = Record<string, string>;

const tr = (key: string, params?: Params): string => translate(key, params);
const num = (v: unknown, decimals: number): string => formatNumber(v as number, decimals);
const stat = (v: unknown): string => formatStat(v as number, 2);
const pText = (v: unknown): string => formatP(v as number);
const absOrNull = (v: unknown): number | null => (isNum(v) ? Math.abs(v) : null);

// ---- bands ----------------------------------------------------------------------
// A null value gets the weakest band: comparisons with it are all false.

export function alphaBand(v: unknown): string {
  if (ge(v, 0.9)) return tr('band.alpha.excellent');
  if (ge(v, 0.8)) return tr('band.alpha.good');
  if (ge(v, 0.7)) return tr('band.alpha.acceptable');
  if (ge(v, 0.6)) return tr('band.alpha.marginal');
  return tr('band.alpha.poor');
}

export function cohensDBand(v: unknown): string {
  const a = absOrNull(v);
  if (a === null || a < 0.2) return tr('band.d.negligible');
  if (a < 0.5) return tr('band.d.small');
  if (a < 0.8) return tr('band.d.medium');
  return tr('band.d.large');
}

export function correlationBand(v: unknown): string {
  const a = absOrNull(v);
  if (a === null || a < 0.1) return tr('band.r.veryWeak');
  if (a < 0.3) return tr('band.r.weak');
  if (a < 0.5) return tr('band.r.moderate');
  if (a < 0.7) return tr('band.r.strong');
  return tr('band.r.veryStrong');
}

export function etaSquaredBand(v: unknown): string {
  if (!isNum(v) || v < 0.01) return tr('band.eta.negligible');
  if (v < 0.06) return tr('band.eta.small');
  if (v < 0.14) return tr('band.eta.medium');
  return tr('band.eta.large');
}

export function cramersVBand(v: unknown): string {
  if (!isNum(v) || v < 0.3) return tr('band.v.weak');
  if (v < 0.5) return tr('band.v.moderate');
  return tr('band.v.strong');
}

function aucBand(v: unknown): string {
  if (ge(v, 0.9)) return tr('band.auc.excellent');
  if (ge(v, 0.8)) return tr('band.auc.good');
  if (ge(v, 0.7)) return tr('band.auc.fair');
  return tr('band.auc.poor');
}

export function significanceLabel(p: unknown): string {
  if (lt(p, 0.001)) return tr('sig.extremelySignificant');
  if (lt(p, 0.01)) return tr('sig.highlySignificant');
  if (lt(p, 0.05)) return tr('sig.significant');
  return tr('sig.notSignificant');
}

// ---- shared pieces -----------------------------------------------------------------

const concl = (p: unknown): string => tr(isSig(p) ? 'interp.concl.significant' : 'interp.concl.notSignificant');
const differed = (p: unknown): string => tr(isSig(p) ? 'interp.anova.differed' : 'interp.anova.notDiffered');
const sep = (): string => tr('interp.sep');
const listSep = (): string => tr('list.separator');
const joinNames = (names: unknown): string => (Array.isArray(names) ? names.join(listSep()) : '');

function twoOf<T>(v: unknown, what: string): [T, T] {
  const list = listOf<T>(v, what);
  if (list.length < 2) throw new Error(`summary field "${what}" needs two entries`);
  return [list[0], list[1]];
}

interface Draft {
  conclusions: string[];
  cautions: string[];
  paperText: string;
}

/** The rule of one method, reading that method's summary. */
type Rule<S> = (s: S, out: Draft) => void;

// ---- rules per method ------------------------------------------------------------------

function descriptives(s: DescriptivesSummary, out: Draft): void {
  const vars = listOf<DescriptivesSummary['variables'][number]>(s.variables, 'variables');
  let paper = '';
  for (const v of vars) {
    if (!gt(v.n, 0)) {
      out.conclusions.push(tr('interp.descriptives.empty', { name: v.name }));
      continue;
    }
    out.conclusions.push(
      tr('interp.descriptives.entry', {
        name: v.name,
        n: raw(v.n),
        m: raw(v.nMissing),
        mean: num(v.mean, 2),
        sd: num(v.sd, 2),
      }),
    );
    if (gt(absOrNull(v.skewness), 1)) {
      out.cautions.push(tr('interp.descriptives.skew', { name: v.name, skew: num(v.skewness, 3) }));
    }
    paper += tr('interp.descriptives.paper', { name: v.name, mean: num(v.mean, 2), sd: num(v.sd, 2), n: raw(v.n) });
  }
  out.paperText = paper.trim() || tr('interp.descriptives.noData');
}

function frequencies(s: FrequenciesSummary, out: Draft): void {
  let paper = '';
  for (const v of listOf<FrequenciesSummary['variables'][number]>(s.variables, 'variables')) {
    const values = listOf<FrequenciesSummary['variables'][number]['values'][number]>(v.values, 'values');
    if (values.length === 0) continue;
    // The first value of the largest count: a stable sort by count, largest first.
    let modal = values[0];
    for (const entry of values) if (orElse(entry.count, 0) > orElse(modal.count, 0)) modal = entry;
    const label = modal.label ?? String(modal.value);
    const pct = num(modal.validPercent, 1);
    out.conclusions.push(
      tr('interp.freq.entry', { name: v.name, k: String(values.length), n: raw(v.n), label, count: raw(modal.count), pct }),
    );
    paper += tr('interp.freq.paper', { name: v.name, n: raw(v.n), label, pct });
  }
  out.paperText = paper.trim();
}

function reliability(s: ReliabilitySummary, out: Draft): void {
  const a = orElse(s.alpha, 0);
  out.conclusions.push(
    tr('interp.reliability.entry', { k: raw(s.nItems), n: raw(s.n), alpha: num(s.alpha, 3), band: alphaBand(a) }),
  );
  if (isNum(s.omega)) {
    out.conclusions.push(tr('interp.reliability.omega', { omega: num(s.omega, 3), band: alphaBand(s.omega) }));
  }
  for (const item of listOf<ReliabilitySummary['items'][number]>(s.items, 'items')) {
    if (isNum(s.alpha) && gt(item.alphaIfDeleted, s.alpha + 0.01)) {
      out.conclusions.push(tr('interp.reliability.delete', { name: item.name, alpha: num(item.alphaIfDeleted, 3) }));
    }
  }
  if (isRecord(s.splitHalf)) {
    out.conclusions.push(tr('interp.reliability.split', { value: num(s.splitHalf.spearmanBrown, 3) }));
  }
  if (a < 0.7) out.cautions.push(tr('interp.reliability.low'));
  // The paragraph names the consistency band that alpha actually reached.
  out.paperText = tr('interp.reliability.paper', {
    alpha: num(s.alpha, 3),
    k: raw(s.nItems),
    n: raw(s.n),
    band: alphaBand(a),
  });
}

function ttestInd(s: TtestIndSummary, out: Draft): void {
  const [g1, g2] = twoOf<TtestIndSummary['groups'][number]>(s.groups, 'groups');
  out.conclusions.push(
    tr('interp.ttestInd.compare', {
      g1: g1.label,
      m1: num(g1.mean, 2),
      sd1: num(g1.sd, 2),
      g2: g2.label,
      m2: num(g2.mean, 2),
      sd2: num(g2.sd, 2),
      dep: s.dependent,
      sig: significanceLabel(s.p),
      df: num(s.df, 1),
      t: stat(s.t),
      p: pText(s.p),
    }),
  );
  if (isSig(s.p)) {
    out.conclusions.push(
      tr('interp.ttestInd.diff', {
        g1: g1.label,
        g2: g2.label,
        dir: tr(gt(s.meanDiff, 0) ? 'interp.ttestInd.higher' : 'interp.ttestInd.lower'),
        diff: num(absOrNull(s.meanDiff), 2),
        d: num(s.cohensD, 2),
        band: cohensDBand(orElse(s.cohensD, 0)),
      }),
    );
  }
  // The sentence follows the variance assumption the engine actually used; when Levene's p
  // could not be computed the engine reports the Welch row.
  const levene = isRecord(s.levene) ? s.levene : { p: null };
  const equal = typeof s.equalVariance === 'boolean' ? s.equalVariance : ge(levene.p, 0.05);
  out.cautions.push(equal ? tr('interp.ttestInd.equal') : tr('interp.ttestInd.levene', { p: pText(levene.p) }));
  out.paperText = tr('interp.ttestInd.paper', {
    g1: g1.label,
    g2: g2.label,
    dep: s.dependent,
    concl: concl(s.p),
    df: num(s.df, 1),
    t: stat(s.t),
    p: pText(s.p),
    dText: isNum(s.cohensD) ? tr('interp.dText', { d: num(s.cohensD, 2) }) : '',
  });
}

function ttestPaired(s: TtestPairedSummary, out: Draft): void {
  const [a, b] = twoOf<string>(s.pair, 'pair');
  const ci = Array.isArray(s.ci95) ? s.ci95 : [null, null];
  out.conclusions.push(
    tr('interp.ttestPaired.compare', { a, b, sig: significanceLabel(s.p), df: raw(s.df), t: stat(s.t), p: pText(s.p) }),
  );
  if (isSig(s.p)) {
    out.conclusions.push(
      tr('interp.ttestPaired.diff', {
        diff: num(s.meanDiff, 2),
        lo: num(ci[0], 2),
        hi: num(ci[1], 2),
        d: num(s.cohensDz, 2),
      }),
    );
  }
  out.paperText = tr('interp.ttestPaired.paper', {
    a,
    b,
    concl: concl(s.p),
    diff: num(s.meanDiff, 2),
    df: raw(s.df),
    t: stat(s.t),
    p: pText(s.p),
  });
}

function ttestOne(s: TtestOneSummary, out: Draft): void {
  out.conclusions.push(
    tr('interp.ttestOne.entry', {
      name: s.variable,
      mean: num(s.mean, 2),
      v: num(s.testValue, 2),
      sig: significanceLabel(s.p),
      df: raw(s.df),
      t: stat(s.t),
      p: pText(s.p),
    }),
  );
  out.paperText = tr('interp.ttestOne.paper', {
    name: s.variable,
    mean: num(s.mean, 2),
    sd: num(s.sd, 2),
    v: num(s.testValue, 2),
    concl: tr(isSig(s.p) ? 'interp.ttestOne.differed' : 'interp.ttestOne.notDiffered'),
    df: raw(s.df),
    t: stat(s.t),
    p: pText(s.p),
  });
}

/** Cells (i, j) with i < j in row order whose coefficient and p are both present. */
function computablePairs(s: { variables: unknown; matrix: unknown; pMatrix: unknown }) {
  const names = listOf<string>(s.variables, 'variables');
  const matrix = listOf<(number | null)[]>(s.matrix, 'matrix');
  const pMatrix = listOf<(number | null)[]>(s.pMatrix, 'pMatrix');
  const pairs: { a: string; b: string; r: number; p: number }[] = [];
  for (let i = 0; i < names.length; i++) {
    for (let j = i + 1; j < names.length; j++) {
      const r = matrix[i]?.[j];
      const p = pMatrix[i]?.[j];
      if (isNum(r) && isNum(p)) pairs.push({ a: names[i], b: names[j], r, p });
    }
  }
  return pairs;
}

const CORRELATION_METHOD_NAMES: Record<string, string> = { pearson: 'Pearson', spearman: 'Spearman', kendall: 'Kendall' };

function correlation(s: CorrelationSummary, out: Draft): void {
  const pieces: string[] = [];
  for (const { a, b, r, p } of computablePairs(s).slice(0, 5)) {
    const dir = tr(r >= 0 ? 'interp.corr.dirPositive' : 'interp.corr.dirNegative');
    if (isSig(p)) {
      out.conclusions.push(
        tr('interp.corr.entry', {
          a,
          b,
          sig: tr('sig.significant'),
          dir,
          r: num(r, 3),
          p: pText(p),
          band: correlationBand(r),
        }),
      );
      pieces.push(tr('interp.corr.paperPair', { a, b, dir, r: num(r, 3), p: pText(p) }));
    } else {
      out.conclusions.push(tr('interp.corr.notSignificant', { a, b, r: num(r, 3), p: pText(p) }));
    }
  }
  if (pieces.length === 0) out.conclusions.push(tr('interp.corr.none'));
  const method = CORRELATION_METHOD_NAMES[s.method] ?? String(s.method ?? '');
  out.paperText = pieces.length
    ? tr('interp.corr.paper', { method, pairs: pieces.join(sep()) })
    : tr('interp.corr.paperNone', { method });
  out.cautions.push(tr('interp.corr.cause'));
}

function partialCorr(s: PartialCorrSummary, out: Draft): void {
  const controls = joinNames(s.controls);
  const pieces = computablePairs(s).map(({ a, b, r, p }) =>
    tr('interp.partial.pair', { a, b, controls, r: num(r, 3), p: pText(p), band: correlationBand(r) }),
  );
  out.conclusions.push(...(pieces.length ? pieces : [tr('interp.partial.none')]));
  // Each piece is a whole sentence; inside the paragraph its own full stop would double up.
  const clauses = pieces.map((piece) => piece.replace(/[。.]$/, ''));
  out.paperText = tr('interp.partial.paper', { controls, pairs: clauses.join(sep()) });
  out.cautions.push(tr('interp.corr.cause'));
}

function chiIndependence(s: ChiIndependenceSummary, out: Draft): void {
  const assoc = tr(isSig(s.p) ? 'interp.chiInd.assoc' : 'interp.chiInd.noAssoc');
  const common = { row: s.rowVariable, col: s.colVariable, concl: assoc, df: raw(s.df), chi2: num(s.chi2, 3), p: pText(s.p) };
  out.conclusions.push(tr('interp.chiInd.entry', common));
  if (isNum(s.cramersV)) {
    out.conclusions.push(tr('interp.chiInd.v', { v: num(s.cramersV, 3), band: cramersVBand(s.cramersV) }));
  }
  if (isRecord(s.fisher)) {
    out.conclusions.push(tr('interp.chiInd.fisher', { or: num(s.fisher.oddsRatio, 3), p: pText(s.fisher.p) }));
  }
  if (lt(s.minExpected, 5)) out.cautions.push(tr('interp.chiInd.lowExpected', { v: num(s.minExpected, 2) }));
  out.paperText = tr('interp.chiInd.paper', { ...common, n: raw(s.n) });
}

function chiGof(s: ChiGofSummary, out: Draft): void {
  const common = { name: s.variable, df: raw(s.df), chi2: num(s.chi2, 3), p: pText(s.p) };
  out.conclusions.push(tr('interp.chiGof.entry', { ...common, sig: significanceLabel(s.p) }));
  out.paperText = tr('interp.chiGof.paper', {
    ...common,
    concl: tr(isSig(s.p) ? 'interp.chiGof.differed' : 'interp.chiGof.notDiffered'),
  });
}

function anovaOne(s: AnovaOneSummary, out: Draft): void {
  out.conclusions.push(
    tr('interp.anova.entry', {
      dep: s.dependent,
      sig: significanceLabel(s.p),
      df1: raw(s.df1),
      df2: raw(s.df2),
      F: num(s.F, 3),
      p: pText(s.p),
      eta: num(s.etaSquared, 3),
      band: etaSquaredBand(orElse(s.etaSquared, 0)),
    }),
  );
  if (isRecord(s.welch)) {
    const w = s.welch;
    out.conclusions.push(
      tr('interp.anova.welch', { F: num(w.F, 3), df1: num(w.df1, 0), df2: num(w.df2, 2), p: pText(w.p) }),
    );
  }
  if (isSig(s.p)) {
    for (const family of listOf<AnovaOneSummary['postHoc'][number]>(s.postHoc, 'postHoc')) {
      const pairs = listOf<AnovaOneSummary['postHoc'][number]['pairs'][number]>(family.pairs, 'pairs')
        .filter((pair) => isSig(pair.p))
        .map((pair) => tr('interp.anova.pair', { pair: pair.pair, diff: num(pair.meanDiff, 2), p: pText(pair.p) }));
      if (pairs.length) out.conclusions.push(tr('interp.anova.posthoc', { type: family.type, pairs: pairs.join(sep()) }));
    }
  }
  if (isRecord(s.levene) && isSig(s.levene.p)) out.cautions.push(tr('interp.anova.levene', { p: pText(s.levene.p) }));
  out.paperText = tr('interp.anova.paper', {
    dep: s.dependent,
    concl: differed(s.p),
    df1: raw(s.df1),
    df2: raw(s.df2),
    F: num(s.F, 3),
    p: pText(s.p),
    eta: num(s.etaSquared, 3),
  });
}

function anovaFactorial(s: AnovaFactorialSummary, out: Draft): void {
  const effects = listOf<AnovaFactorialSummary['effects'][number]>(s.effects, 'effects');
  for (const e of effects) {
    out.conclusions.push(
      tr('interp.fact.effect', {
        name: e.name,
        dep: s.dependent,
        sig: significanceLabel(e.p),
        df1: num(e.df1, 0),
        df2: num(e.df2, 0),
        F: num(e.F, 3),
        p: pText(e.p),
        eta: num(e.partialEta2, 3),
      }),
    );
  }
  for (const c of listOf<AnovaFactorialSummary['covariates'][number]>(s.covariates, 'covariates')) {
    out.conclusions.push(
      tr('interp.fact.covariate', { name: c.name, b: num(c.b, 3), sig: significanceLabel(c.p), p: pText(c.p) }),
    );
  }
  const simple = listOf<AnovaFactorialSummary['simpleEffects'][number]>(s.simpleEffects, 'simpleEffects');
  if (simple.length) {
    const items = simple
      .filter((e) => isSig(e.p))
      .map((e) => tr('interp.fact.simpleItem', { factor: e.factor, at: e.at, F: num(e.F, 3), p: pText(e.p) }));
    out.conclusions.push(items.length ? tr('interp.fact.simple', { items: items.join(sep()) }) : tr('interp.fact.simpleNone'));
  }
  if (isRecord(s.levene) && isSig(s.levene.p)) out.cautions.push(tr('interp.fact.levene', { p: pText(s.levene.p) }));
  const factors = joinNames(s.factors);
  const significant = effects.filter((e) => isSig(e.p)).map((e) => e.name);
  out.paperText = significant.length
    ? tr('interp.fact.paperSig', { dep: s.dependent, factors, effects: significant.join(listSep()) })
    : tr('interp.fact.paperNotSig', { dep: s.dependent, factors });
}

function manova(s: ManovaSummary, out: Draft): void {
  const dvs = joinNames(s.dependents);
  const significant: string[] = [];
  for (const e of listOf<ManovaSummary['effects'][number]>(s.effects, 'effects')) {
    const wilks = isRecord(e.stats) && isRecord(e.stats.wilks) ? e.stats.wilks : null;
    if (!wilks) continue; // no Wilks statistics: counts as p = 1
    out.conclusions.push(
      tr('interp.manova.effect', {
        name: e.name,
        dvs,
        sig: significanceLabel(wilks.p),
        value: num(wilks.value, 3),
        F: num(wilks.F, 3),
        p: pText(wilks.p),
      }),
    );
    if (isSig(wilks.p)) significant.push(e.name);
  }
  out.paperText = significant.length
    ? tr('interp.manova.paperSig', { dvs, effects: significant.join(listSep()) })
    : tr('interp.manova.paperNotSig', { dvs, factors: joinNames(s.factors) });
}

function anovaRm(s: AnovaRmSummary, out: Draft): void {
  out.conclusions.push(
    tr('interp.rm.entry', {
      sig: significanceLabel(s.p),
      df1: raw(s.df1),
      df2: raw(s.df2),
      F: num(s.F, 3),
      p: pText(s.p),
      eta: num(s.partialEtaSquared, 3),
    }),
  );
  const fTest = (t: { F: unknown; df1: unknown; df2: unknown; p: unknown }) => ({
    sig: significanceLabel(t.p),
    df1: num(t.df1, 0),
    df2: num(t.df2, 0),
    F: num(t.F, 3),
    p: pText(t.p),
  });
  if (isRecord(s.between) && s.betweenVariable) {
    out.conclusions.push(tr('interp.rm.between', { name: s.betweenVariable, ...fTest(s.between) }));
  }
  if (isRecord(s.interaction)) out.conclusions.push(tr('interp.rm.interaction', fTest(s.interaction)));
  if (isRecord(s.mauchly) && isSig(s.mauchly.p)) {
    out.cautions.push(
      tr('interp.rm.sphericity', {
        w: num(s.mauchly.w, 3),
        p: pText(s.mauchly.p),
        eps: num(s.greenhouseGeisser, 3),
        ggp: pText(s.ggP),
      }),
    );
  }
  out.paperText = tr('interp.rm.paper', {
    concl: differed(s.p),
    df1: raw(s.df1),
    df2: raw(s.df2),
    F: num(s.F, 3),
    p: pText(s.p),
    eta: num(s.partialEtaSquared, 3),
  });
}

function mannWhitney(s: MannWhitneySummary, out: Draft): void {
  const [g1, g2] = twoOf<string>(s.groupLabels, 'groupLabels');
  const common = { dep: s.dependent, g1, g2, u: num(s.u, 1), p: pText(s.p) };
  out.conclusions.push(tr('interp.npar.mw', { ...common, sig: significanceLabel(s.p) }));
  // Twice |r| on the d bands: |r| < .1 negligible, < .25 small, < .4 medium.
  const doubled = isNum(s.rankBiserial) ? 2 * Math.abs(s.rankBiserial) : null;
  out.conclusions.push(tr('interp.npar.effect', { r: num(s.rankBiserial, 3), band: cohensDBand(doubled) }));
  out.paperText = tr('interp.npar.mwPaper', { ...common, concl: concl(s.p) });
}

function wilcoxon(s: WilcoxonSummary, out: Draft): void {
  const [a, b] = twoOf<string>(s.pair, 'pair');
  const common = { a, b, z: num(s.z, 3), p: pText(s.p) };
  out.conclusions.push(tr('interp.npar.wilcoxon', { ...common, sig: significanceLabel(s.p) }));
  out.paperText = tr('interp.npar.wilcoxonPaper', { ...common, concl: concl(s.p) });
}

function kruskal(s: KruskalSummary, out: Draft): void {
  const common = { dep: s.dependent, h: num(s.h, 3), df: raw(s.df), p: pText(s.p) };
  out.conclusions.push(
    tr('interp.npar.kruskal', { ...common, sig: significanceLabel(s.p), eta: num(s.epsilonSquared, 3) }),
  );
  out.paperText = tr('interp.npar.kruskalPaper', { ...common, concl: differed(s.p) });
}

function friedman(s: FriedmanSummary, out: Draft): void {
  const common = { chi2: num(s.chi2, 3), df: raw(s.df), p: pText(s.p) };
  out.conclusions.push(
    tr('interp.npar.friedman', { ...common, sig: significanceLabel(s.p), w: num(s.kendallW, 3) }),
  );
  out.paperText = tr('interp.npar.friedmanPaper', { ...common, concl: differed(s.p) });
}

function ksTwo(s: KsTwoSummary, out: Draft): void {
  const [g1, g2] = twoOf<string>(s.groupLabels, 'groupLabels');
  const common = { dep: s.dependent, g1, g2, d: num(s.d, 3), p: pText(s.p) };
  out.conclusions.push(tr('interp.npar.ks2', { ...common, sig: significanceLabel(s.p) }));
  out.paperText = tr('interp.npar.ks2Paper', common);
}

function ksOne(s: KsOneSummary, out: Draft): void {
  const common = { name: s.variable, d: num(s.d, 3), p: pText(s.p) };
  out.conclusions.push(tr('interp.npar.ks1', { ...common, sig: significanceLabel(s.p) }));
  if (isSig(s.p)) out.cautions.push(tr('interp.npar.ks1Caution', { name: s.variable }));
  out.paperText = tr('interp.npar.ks1Paper', common);
}

function runs(s: RunsSummary, out: Draft): void {
  const common = { name: s.variable, runs: raw(s.runs), z: num(s.z, 3), p: pText(s.p) };
  out.conclusions.push(tr('interp.npar.runs', { ...common, sig: significanceLabel(s.p) }));
  out.paperText = tr('interp.npar.runsPaper', common);
}

function binom(s: BinomSummary, out: Draft): void {
  const common = {
    name: s.variable,
    category: s.category,
    k: raw(s.k),
    n: raw(s.n),
    test: num(s.testProportion, 2),
    p: pText(s.p),
  };
  out.conclusions.push(
    tr('interp.npar.binom', { ...common, sig: significanceLabel(s.p), prop: num(s.observedProportion, 3) }),
  );
  out.paperText = tr('interp.npar.binomPaper', common);
}

function kmo(s: KmoSummary, out: Draft): void {
  const bartlett = isRecord(s.bartlett) ? s.bartlett : { chi2: null, df: null, p: null };
  const suitableBartlett = isSig(bartlett.p);
  const common = { kmo: num(s.kmo, 3), df: raw(bartlett.df), chi2: num(bartlett.chi2, 3), p: pText(bartlett.p) };
  out.conclusions.push(tr('interp.kmo.entry', { ...common, judgement: s.judgement ?? '' }));
  if (suitableBartlett) out.conclusions.push(tr('interp.kmo.suitable'));
  if (!suitableBartlett) out.cautions.push(tr('interp.kmo.unsuitable'));
  if (lt(s.kmo, 0.6)) out.cautions.push(tr('interp.kmo.lowKmo'));
  // The paragraph judges suitability from both Bartlett's p and the KMO band.
  const key = !suitableBartlett
    ? 'interp.kmo.paperNotSig'
    : lt(s.kmo, 0.6)
      ? 'interp.kmo.paperLowKmo'
      : 'interp.kmo.paper';
  out.paperText = tr(key, common);
}

function factorEfa(s: FactorEfaSummary, out: Draft): void {
  const bartlett = isRecord(s.bartlett) ? s.bartlett : { chi2: null, df: null, p: null };
  const stats = { kmo: num(s.kmo, 3), chi2: num(bartlett.chi2, 3), df: raw(bartlett.df), p: pText(bartlett.p) };
  out.conclusions.push(tr('interp.factor.kmo', stats));
  if (isSig(bartlett.p)) out.conclusions.push(tr('interp.factor.suitable'));
  else out.cautions.push(tr('interp.factor.unsuitable'));

  const explained = listOf<number | null>(s.varianceExplained, 'varianceExplained');
  const pct = num(explained.reduce<number>((sum, v) => sum + orElse(v, 0), 0) * 100, 1);
  out.conclusions.push(tr('interp.factor.variance', { k: raw(s.nFactors), pct }));

  const names = listOf<string>(s.variables, 'variables');
  const loadings = listOf<(number | null)[]>(s.rotatedLoadings, 'rotatedLoadings');
  const pieces: string[] = [];
  names.forEach((name, i) => {
    const row = Array.isArray(loadings[i]) ? loadings[i] : [];
    let best = -1;
    for (let j = 0; j < row.length; j++) {
      if (best < 0 || Math.abs(orElse(row[j], 0)) > Math.abs(orElse(row[best], 0))) best = j;
    }
    if (best >= 0 && Math.abs(orElse(row[best], 0)) >= 0.4) {
      pieces.push(tr('interp.factor.loading', { name, factor: `F${best + 1}`, value: num(row[best], 2) }));
    }
  });
  if (pieces.length) out.conclusions.push(tr('interp.factor.structure', { items: pieces.join(sep()) }));

  const communalities = listOf<number | null>(s.communalities, 'communalities');
  const low = names.filter((_, i) => orElse(communalities[i], 1) < 0.4);
  if (low.length) out.cautions.push(tr('interp.factor.lowComm', { names: low.join(listSep()) }));
  out.paperText = tr('interp.factor.paper', { k: raw(s.nFactors), pct, ...stats });
}

function regressionLinear(s: RegressionLinearSummary, out: Draft): void {
  const df1 = listOf<string>(s.predictors, 'predictors').length;
  const df2 = isNum(s.n) ? String(s.n - df1 - 1) : '';
  const model = { df1: String(df1), df2, F: num(s.f, 3), p: pText(s.p), r2: num(s.r2, 3) };
  out.conclusions.push(tr('interp.reg.model', { ...model, sig: significanceLabel(s.p), adj: num(s.adjR2, 3) }));
  out.conclusions.push(
    tr('interp.reg.variance', { dep: s.dependent, pct: num(isNum(s.r2) ? s.r2 * 100 : null, 1) }),
  );
  const coefficients = listOf<RegressionLinearSummary['coefficients'][number]>(s.coefficients, 'coefficients');
  const pieces: string[] = [];
  for (const c of coefficients) {
    if (!isSig(c.p)) continue;
    const dir = tr(ge(c.b, 0) ? 'interp.reg.dirPositive' : 'interp.reg.dirNegative');
    const common = { name: c.name, dir, dep: s.dependent, b: num(c.b, 3), beta: num(c.beta, 3), p: pText(c.p) };
    out.conclusions.push(tr('interp.reg.coef', { ...common, t: num(c.t, 3) }));
    pieces.push(tr('interp.reg.paperCoef', common));
  }
  if (pieces.length === 0) out.conclusions.push(tr('interp.reg.noCoef'));
  for (const c of coefficients) {
    if (gt(c.vif, 10)) out.cautions.push(tr('interp.reg.vif', { name: c.name, vif: num(c.vif, 2) }));
  }
  if (lt(s.durbinWatson, 1) || gt(s.durbinWatson, 3)) {
    out.cautions.push(tr('interp.reg.dw', { dw: num(s.durbinWatson, 3) }));
  }
  out.paperText = tr('interp.reg.paper', {
    ...model,
    concl: tr(isSig(s.p) ? 'interp.reg.paperConclSig' : 'interp.reg.paperConclNotSig'),
    coefs: pieces.length ? pieces.join(sep()) + '.' : '',
  });
}

function logisticRegression(s: LogisticRegressionSummary, out: Draft): void {
  const omnibus = isRecord(s.omnibus) ? s.omnibus : { chi2: null, df: null, p: null };
  const mcfadden = isRecord(s.pseudoR2) ? s.pseudoR2.mcfadden : null;
  const model = { dep: s.dependent, chi2: num(omnibus.chi2, 3), df: raw(omnibus.df), p: pText(omnibus.p), r2: num(mcfadden, 3) };
  out.conclusions.push(tr('interp.logit.model', { ...model, sig: significanceLabel(omnibus.p) }));
  if (s.type === 'binary' && isNum(s.auc)) {
    out.conclusions.push(tr('interp.logit.auc', { auc: num(s.auc, 3), band: aucBand(s.auc) }));
  }
  if (isNum(s.hitRatio)) out.conclusions.push(tr('interp.logit.hit', { pct: num(s.hitRatio * 100, 1) }));
  for (const c of listOf<LogisticRegressionSummary['coefficients'][number]>(s.coefficients, 'coefficients').slice(0, 8)) {
    if (!isSig(c.p)) continue;
    const ratio = c.or !== undefined ? num(c.or, 3) : c.rrr !== undefined ? num(c.rrr, 3) : '';
    out.conclusions.push(tr('interp.logit.coef', { name: c.name, b: num(c.b, 3), or: ratio, p: pText(c.p) }));
  }
  out.paperText = tr('interp.logit.paper', {
    ...model,
    concl: tr(isSig(omnibus.p) ? 'interp.logit.paperSig' : 'interp.logit.paperNotSig'),
  });
}

function glm(s: GlmSummary, out: Draft): void {
  const common = { dep: s.dependent, family: s.family, lr: num(s.lr, 3), p: pText(s.lrP), aic: num(s.aic, 2) };
  out.conclusions.push(tr('interp.glm.model', { ...common, sig: significanceLabel(s.lrP), r2: num(s.mcfadden, 3) }));
  for (const c of listOf<ModelCoefficient>(s.coefficients, 'coefficients')) {
    if (isSig(c.p)) out.conclusions.push(tr('interp.glm.coef', { name: c.name, b: num(c.b, 3), p: pText(c.p) }));
  }
  out.paperText = tr('interp.glm.paper', {
    ...common,
    concl: tr(isSig(s.lrP) ? 'interp.logit.paperSig' : 'interp.logit.paperNotSig'),
  });
}

/** "name (B = b, p)" items in the language's own brackets and list separator. */
function coefficientList(list: ModelCoefficient[], nameOf: (c: ModelCoefficient) => string): string {
  return list
    .filter((c) => isSig(c.p))
    .map((c) => tr('interp.coefItem', { name: nameOf(c), b: num(c.b, 3), p: pText(c.p) }))
    .join(listSep());
}

function gee(s: GeeSummary, out: Draft): void {
  const coefficients = listOf<ModelCoefficient>(s.coefficients, 'coefficients');
  const common = { dep: s.dependent, family: s.family, corr: s.correlation, clusters: raw(s.clusters) };
  out.conclusions.push(tr('interp.gee.model', common));
  for (const c of coefficients) {
    if (isSig(c.p)) {
      out.conclusions.push(tr('interp.gee.coef', { name: c.name, b: num(c.b, 3), se: num(c.se, 3), p: pText(c.p) }));
    }
  }
  out.paperText = tr('interp.gee.paper', { ...common, coefs: coefficientList(coefficients, (c) => c.name) });
}

function mixedLm(s: MixedLmSummary, out: Draft): void {
  const fixed = listOf<ModelCoefficient>(s.fixed, 'fixed');
  const common = { dep: s.dependent, group: s.group, groups: raw(s.groups), icc: num(s.icc, 3) };
  out.conclusions.push(tr('interp.mixed.model', common));
  for (const c of fixed) {
    if (!isSig(c.p)) continue;
    const name = c.name === 'Intercept' ? tr('mixed.constant') : c.name;
    out.conclusions.push(tr('interp.mixed.coef', { name, b: num(c.b, 3), p: pText(c.p) }));
  }
  const coefs = coefficientList(fixed, (c) => (c.name === 'Intercept' ? 'const' : c.name));
  out.paperText = tr('interp.mixed.paper', { ...common, coefs });
}

function survival(s: SurvivalSummary, out: Draft): void {
  if (isNum(s.median)) {
    out.conclusions.push(
      tr('interp.survival.median', { median: num(s.median, 2), events: raw(s.events), n: raw(s.n) }),
    );
  }
  for (const g of listOf<SurvivalSummary['groups'][number]>(s.groups, 'groups')) {
    if (!isNum(g.median)) continue;
    out.conclusions.push(
      tr('interp.survival.groupMedian', { group: g.label, median: num(g.median, 2), events: raw(g.events), n: raw(g.n) }),
    );
  }
  const logRank = isRecord(s.logRank) ? s.logRank : null;
  if (logRank) {
    out.conclusions.push(
      tr('interp.survival.logrank', {
        sig: significanceLabel(logRank.p),
        chi2: num(logRank.chi2, 3),
        df: raw(logRank.df),
        p: pText(logRank.p),
      }),
    );
  }
  for (const c of listOf<SurvivalSummary['cox'][number]>(s.cox, 'cox')) {
    if (!isSig(c.p)) continue;
    out.conclusions.push(
      tr('interp.survival.cox', {
        name: c.name,
        hr: num(c.hr, 3),
        dir: tr(ge(c.hr, 1) ? 'interp.survival.riskUp' : 'interp.survival.riskDown'),
        p: pText(c.p),
      }),
    );
  }
  out.paperText = tr('interp.survival.paper', {
    n: raw(s.n),
    events: raw(s.events),
    median: isNum(s.median) ? num(s.median, 2) : tr('survival.notReached'),
    logrank: logRank ? tr('interp.survival.paperLogrank', { chi2: num(logRank.chi2, 3), p: pText(logRank.p) }) : '',
  });
}

function missingAnalysis(s: MissingAnalysisSummary, out: Draft): void {
  const withMissing = listOf<MissingAnalysisSummary['variables'][number]>(s.variables, 'variables').filter((v) =>
    gt(v.missing, 0),
  );
  if (withMissing.length === 0) {
    out.conclusions.push(tr('interp.missing.none'));
  } else {
    const vars = withMissing.map((v) => tr('interp.missing.varItem', { name: v.name, pct: num(v.pct, 1) })).join(listSep());
    out.conclusions.push(tr('interp.missing.overall', { complete: raw(s.completeCases), n: raw(s.n), vars }));
  }
  if (isRecord(s.mcar)) {
    const m = s.mcar;
    out.conclusions.push(
      tr('interp.missing.mcar', {
        chi2: num(m.chi2, 3),
        df: raw(m.df),
        p: pText(m.p),
        concl: tr(isSig(m.p) ? 'interp.missing.notMcar' : 'interp.missing.mcarOk'),
      }),
    );
    if (isSig(m.p)) out.cautions.push(tr('interp.missing.mcarCaution'));
  }
  const pct = gt(s.n, 0) && isNum(s.completeCases) ? num((s.completeCases / s.n) * 100, 1) : '';
  out.paperText = tr('interp.missing.paper', { complete: raw(s.completeCases), n: raw(s.n), pct });
}

const POWER_TEST_LABELS: Record<string, string> = {
  t_ind: 'opt.powerTInd',
  t_one: 'opt.powerTOne',
  t_paired: 'opt.powerTPaired',
  anova: 'opt.powerAnova',
  corr: 'opt.powerCorr',
  chisq: 'opt.powerChisq',
};

function power(s: PowerSummary, out: Draft): void {
  // A sample size is always rounded up, as the engine's own table shows it.
  const value =
    s.solveFor === 'n' ? num(isNum(s.value) ? Math.ceil(s.value) : null, 0) : num(s.value, 3);
  out.conclusions.push(
    tr('interp.power.entry', {
      test: tr(POWER_TEST_LABELS[s.test] ?? 'opt.powerProp'),
      value,
      unit: s.unit ? tr('interp.power.unit', { unit: s.unit }) : '',
    }),
  );
}

const BOOT_STAT_LABELS: Record<string, string> = { mean: 'opt.statMean', median: 'opt.statMedian', sd: 'opt.statSd' };

function bootstrap(s: BootstrapSummary, out: Draft): void {
  const ci = Array.isArray(s.ciPercentile) ? s.ciPercentile : [null, null];
  const common = {
    stat: tr(BOOT_STAT_LABELS[s.statistic] ?? 'opt.statCorrelation'),
    target: s.target,
    observed: num(s.observed, 3),
    lo: num(ci[0], 3),
    hi: num(ci[1], 3),
    pct: num(isNum(s.confidence) ? s.confidence * 100 : null, 0),
  };
  out.conclusions.push(tr('interp.boot.entry', { ...common, se: num(s.se, 3), b: raw(s.resamples) }));
  out.paperText = tr('interp.boot.paper', common);
}

// Keyed by method with each method's summary type: a rule wired to another method's summary
// fails the type check.
const RULES: { [M in SummaryMethod]?: Rule<SummaryOf<M>> } = {
  descriptives,
  frequencies,
  reliability,
  ttest_ind: ttestInd,
  ttest_paired: ttestPaired,
  ttest_one: ttestOne,
  correlation,
  partial_corr: partialCorr,
  chi_independence: chiIndependence,
  chi_gof: chiGof,
  anova_one: anovaOne,
  anova_factorial: anovaFactorial,
  manova,
  anova_rm: anovaRm,
  npar_mannwhitney: mannWhitney,
  npar_wilcoxon: wilcoxon,
  npar_kruskal: kruskal,
  npar_friedman: friedman,
  npar_ks_two: ksTwo,
  npar_ks_one: ksOne,
  npar_runs: runs,
  npar_binom: binom,
  kmo,
  factor_efa: factorEfa,
  regression_linear: regressionLinear,
  logistic_regression: logisticRegression,
  glm,
  gee,
  mixed_lm: mixedLm,
  survival,
  missing_analysis: missingAnalysis,
  power,
  bootstrap,
};

/** Methods with rules of their own; every other method gets the generic sentence. */
export const INTERPRETED_METHODS: readonly string[] = Object.keys(RULES);

function applyRule<M extends SummaryMethod>(method: M, summary: SummaryOf<M>, out: Draft): boolean {
  const rule = RULES[method];
  if (!rule) return false;
  rule(summary, out);
  return true;
}

/**
 * Builds the interpretation of one result in the current interface language.
 * Throws on a summary that lacks a list the rules walk; the caller shows its fallback.
 */
export function buildInterpretation(result: AnalysisResult): Interpretation {
  const out: Draft = { conclusions: [], cautions: [], paperText: '' };
  const typed = methodSummary(result);
  if (typed && RULES[typed.method]) {
    if (!isRecord(result.summary)) throw new Error('result has no summary');
    applyRule(typed.method, typed.summary, out);
  } else {
    out.conclusions.push(tr('interp.generic.noInterp'));
  }
  if (lt(result.n, 30)) out.cautions.push(tr('interp.smallSample', { n: raw(result.n) }));
  return { conclusions: out.conclusions, paperText: out.paperText, cautions: out.cautions };
}
