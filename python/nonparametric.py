"""Rank- and count-based tests: Mann-Whitney U, Wilcoxon signed-rank, Kruskal-Wallis H with
Dunn's comparisons, Friedman with Kendall's W, two-sample Kolmogorov-Smirnov, and the
one-sample tests (Lilliefors normality, Wald-Wolfowitz runs, exact binomial).

Ties get average ranks throughout; every test is two-sided.
"""

import math

import numpy as np
from scipy import stats
from statsmodels.stats.diagnostic import lilliefors

from engine import register, get_variable, numeric_series, fnum, fpp, num, col, table
from i18n import tr
from numerics import quiet_numerics, moments, GroupedMoments
from params import param_number, param_flag, param_name, param_names
from descriptives import category_order, value_text, variable_counts
from ttest import grouped_sample

# Groups beyond this are refused: an ID column picked as the factor would ask for a
# quadratic number of pairwise comparisons.
MAX_GROUPS = 200
# Related measurements beyond this are refused: every pair gets its own signed-rank test.
MAX_MEASURES = 100
# Exact signed-rank p up to this many nonzero differences (without ties or zeros).
EXACT_SIGNED_RANK_MAX = 50
# Exact rank-sum p when the smaller group has at most this many cases (without ties).
EXACT_RANK_SUM_MAX = 8


def _stat_table(tid, title, rows, footnotes=None):
    return table(tid, title, [col("stat", tr("npar.stat"), "left"), col("value", tr("npar.value"))],
                 rows, footnotes)


def _tie_sum(values):
    """Sum of t^3 - t over the groups of equal values."""
    _, counts = np.unique(values, return_counts=True)
    counts = counts.astype(np.float64)
    return float(np.sum(counts * counts * counts - counts))


def _has_ties(values):
    return np.unique(values).size < np.asarray(values).size


def _groups_of(dependent, grouping):
    """Complete cases split by the grouping variable, with at most MAX_GROUPS groups."""
    sample = grouped_sample(dependent, grouping)
    if sample.k > MAX_GROUPS:
        raise ValueError(tr("err.tooManyLevels", name=grouping, max=MAX_GROUPS))
    return sample


def _two_groups(dependent, grouping):
    # Any number of groups is refused here, so the count needs no bound.
    sample = grouped_sample(dependent, grouping)
    if sample.n_total == 0:
        raise ValueError(tr("err.noBothGroups"))
    if sample.k != 2:
        raise ValueError(tr("err.group2Levels", k=sample.k))
    return sample


def _group_records(sample, with_median=False):
    m = GroupedMoments(sample.y, sample.codes, sample.k)
    records = []
    for g in range(sample.k):
        record = {"label": sample.labels[g], "n": int(m.n[g]), "mean": num(m.mean[g]),
                  "sd": num(m.sd[g])}
        if with_median:
            record["median"] = num(float(np.median(sample.y[sample.codes == g])))
        records.append(record)
    return records


def _ranks_table(labels, counts, rank_sums, medians):
    rows = []
    for label, n, rank_sum, median in zip(labels, counts, rank_sums, medians):
        mean_rank = rank_sum / n if n else math.nan
        rows.append([label, str(int(n)), fnum(mean_rank, 2), fnum(rank_sum, 2), fnum(median, 2)])
    return table(
        "npar_ranks", tr("npar.ranksTitle"),
        [col("group", tr("npar.group"), "left"), col("n", tr("npar.n")),
         col("meanRank", tr("npar.meanRank")), col("sumRank", tr("npar.sumRank")),
         col("median", tr("npar.median"))],
        rows,
    )


def _group_medians(sample):
    order = np.argsort(sample.codes, kind="stable")
    bounds = np.searchsorted(sample.codes[order], np.arange(sample.k + 1))
    values = sample.y[order]
    return [float(np.median(values[bounds[g]:bounds[g + 1]])) if bounds[g + 1] > bounds[g]
            else math.nan for g in range(sample.k)]


# --- two independent groups ----------------------------------------------------------------

@register("npar_mannwhitney")
def npar_mannwhitney(params):
    """Mann-Whitney U of group 1 (the smaller group value).

    The asymptotic p has the tie and continuity corrections; the exact p is computed only
    when no value is tied and the smaller group has at most 8 cases, and is then the one
    reported. Z = sign(c) max(|c| - 1/2, 0) / sigma_U with c = U - n1 n2 / 2 and the
    tie-corrected sigma_U; rank-biserial r = 2U / (n1 n2) - 1.
    """
    dependent = param_name(params, "dependent")
    grouping = param_name(params, "group")
    sample = _two_groups(dependent, grouping)
    g1, g2 = sample.y[sample.codes == 0], sample.y[sample.codes == 1]
    n1, n2 = len(g1), len(g2)
    n = n1 + n2
    with quiet_numerics():
        asymptotic = stats.mannwhitneyu(g1, g2, alternative="two-sided", method="asymptotic")
        u = float(asymptotic.statistic)
        exact_p = None
        if min(n1, n2) <= EXACT_RANK_SUM_MAX and not _has_ties(sample.y):
            exact_p = float(stats.mannwhitneyu(g1, g2, alternative="two-sided",
                                               method="exact").pvalue)
    ranks = stats.rankdata(sample.y)
    rank_sums = [float(ranks[sample.codes == g].sum()) for g in range(2)]
    c = u - n1 * n2 / 2.0
    sigma = math.sqrt(max(n1 * n2 / 12.0 * ((n + 1) - _tie_sum(sample.y) / (n * (n - 1))), 0.0)) \
        if n > 1 else 0.0
    z = math.copysign(max(abs(c) - 0.5, 0.0), c) / sigma if sigma > 0 else 0.0
    z += 0.0  # no negative zero
    rank_biserial = 2.0 * u / (n1 * n2) - 1.0
    asymptotic_p = float(asymptotic.pvalue)
    exact = exact_p is not None
    p = exact_p if exact else asymptotic_p

    rows = [["Mann-Whitney U", fnum(u, 1)], ["Wilcoxon W", fnum(rank_sums[0], 1)],
            ["Z", fnum(z, 3)], [tr("npar.asympSig"), fpp(asymptotic_p)]]
    if exact:
        rows.append([tr("npar.exactSig"), fpp(exact_p)])
    rows.append([tr("npar.rankBiserial"), fnum(rank_biserial, 3)])
    method_text = tr("npar.exactSig") if exact else tr("npar.asympSig")
    summary = {
        "dependent": dependent,
        "groupVariable": grouping,
        "groupLabels": list(sample.labels),
        "u": u,
        "p": num(p),
        "asymptoticP": num(asymptotic_p),
        "exactP": num(exact_p),
        "pMethod": "exact" if exact else "asymptotic",
        "z": z,
        "n": n,
        "rankBiserial": num(rank_biserial),
        "groups": _group_records(sample, with_median=True),
    }
    return {
        "title": tr("npar.mwResultTitle", dep=dependent),
        "tables": [
            _ranks_table(sample.labels, [n1, n2], rank_sums, _group_medians(sample)),
            _stat_table("npar_mw_test", tr("npar.mwTitle", dep=dependent), rows,
                        [tr("npar.mwNote"), tr("npar.mwMethodNote", method=method_text)]),
        ],
        "summary": summary,
        "n": n,
    }


@register("npar_ks_two")
def npar_ks_two(params):
    """Two-sample Kolmogorov-Smirnov D = max |F1 - F2| with the library's automatic choice of
    the exact or asymptotic p."""
    dependent = param_name(params, "dependent")
    grouping = param_name(params, "group")
    sample = _two_groups(dependent, grouping)
    g1, g2 = sample.y[sample.codes == 0], sample.y[sample.codes == 1]
    with quiet_numerics():
        result = stats.ks_2samp(g1, g2, alternative="two-sided")
    d, p = float(result.statistic), float(result.pvalue)
    n_text = tr("npar.n")
    rows = [[sample.labels[0], n_text + " = " + str(len(g1))],
            [sample.labels[1], n_text + " = " + str(len(g2))],
            ["D", fnum(d, 3)], [tr("npar.autoSig"), fpp(p)]]
    summary = {
        "dependent": dependent,
        "groupVariable": grouping,
        "groupLabels": list(sample.labels),
        "d": num(d),
        "p": num(p),
        "n": sample.n_total,
        "groups": _group_records(sample),
    }
    return {
        "title": tr("npar.ks2ResultTitle", dep=dependent),
        "tables": [_stat_table("npar_ks2_test", tr("npar.ks2Title", dep=dependent), rows,
                               [tr("npar.ks2Note")])],
        "summary": summary,
        "n": sample.n_total,
    }


# --- related measurements ------------------------------------------------------------------

class SignedRank:
    """Wilcoxon signed-rank test of the differences ``d`` (zeros discarded).

    ``p`` is exact when there are at most 50 nonzero differences, none of them zero or tied
    in absolute value; otherwise it is the normal approximation with the tie correction and
    no continuity correction, which is also ``asymptotic_p``. ``z`` is tie-corrected, without
    continuity correction, signed as R+ - n'(n' + 1)/4.
    """

    def __init__(self, d):
        d = np.asarray(d, dtype=np.float64)
        nonzero = d[d != 0]
        self.n_effective = n = len(nonzero)
        magnitude = np.abs(nonzero)
        ranks = stats.rankdata(magnitude)
        self.r_plus = float(ranks[nonzero > 0].sum())
        self.r_minus = float(ranks[nonzero < 0].sum())
        self.w = min(self.r_plus, self.r_minus)
        variance = n * (n + 1) * (2 * n + 1) / 24.0 - _tie_sum(magnitude) / 48.0
        self.z = (self.r_plus - n * (n + 1) / 4.0) / math.sqrt(variance) if variance > 0 else 0.0
        self.z += 0.0
        self.exact = 0 < n <= EXACT_SIGNED_RANK_MAX and n == len(d) and not _has_ties(magnitude)
        with quiet_numerics():
            if n == 0:
                self.asymptotic_p = self.p = 1.0
            else:
                self.asymptotic_p = float(stats.wilcoxon(nonzero, alternative="two-sided",
                                                         method="approx").pvalue)
                self.p = float(stats.wilcoxon(nonzero, alternative="two-sided",
                                              method="exact").pvalue) if self.exact \
                    else self.asymptotic_p


def row_ranks(data):
    """Average ranks within every row of ``data`` (n x k, no NaN) at once, and the tie sum
    sum (t^3 - t) over the groups of equal values of all rows.

    Each row is sorted; a run of equal values spans sorted positions first..last (found by
    running maxima and minima of the run starts and ends), and each of its members gets the
    rank (first + last) / 2 + 1. A run of t values adds t (t^2 - 1) to the tie sum, which is
    t^2 - 1 per member."""
    n, k = data.shape
    order = np.argsort(data, axis=1, kind="stable")
    ordered = np.take_along_axis(data, order, axis=1)
    starts = np.ones((n, k), dtype=bool)
    starts[:, 1:] = ordered[:, 1:] != ordered[:, :-1]
    ends = np.ones((n, k), dtype=bool)
    ends[:, :-1] = starts[:, 1:]
    position = np.arange(k)
    first = np.maximum.accumulate(np.where(starts, position, 0), axis=1)
    last = np.minimum.accumulate(np.where(ends, position, k - 1)[:, ::-1], axis=1)[:, ::-1]
    ranks = np.empty((n, k))
    np.put_along_axis(ranks, order, (first + last) / 2.0 + 1.0, axis=1)
    size = (last - first + 1).astype(np.float64)
    return ranks, float(np.sum(size * size - 1.0))


def friedman_chi2(ranks, ties):
    """Friedman's chi-square from within-case ranks, corrected for ties, and its p:
    12 / (n k (k + 1)) sum_j (R_j - n (k + 1) / 2)^2 / (1 - T / (n k (k^2 - 1))), with R_j the
    rank sums and T the tie sum; df = k - 1. The centred sum equals the textbook
    12 / (n k (k + 1)) sum R_j^2 - 3 n (k + 1) without its cancellation."""
    n, k = ranks.shape
    rank_sums = ranks.sum(axis=0)
    correction = 1.0 - ties / (n * k * (k * k - 1.0))
    if not correction > 0:
        return math.nan, math.nan
    spread = rank_sums - n * (k + 1) / 2.0
    chi2 = 12.0 / (n * k * (k + 1.0)) * float(spread @ spread) / correction
    return chi2, float(stats.chi2.sf(chi2, k - 1))


def _paired_columns(names):
    """The measurements as an n x k matrix over the cases complete on all of them."""
    for name in names:
        get_variable(name)
    columns = np.column_stack([numeric_series(name).to_numpy(dtype=np.float64) for name in names])
    return columns[~np.isnan(columns).any(axis=1)]


@register("npar_wilcoxon")
def npar_wilcoxon(params):
    """Wilcoxon signed-rank test of variable1 - variable2 over complete pairs; r = Z / sqrt(n')
    with n' the nonzero differences."""
    first = param_name(params, "variable1")
    second = param_name(params, "variable2")
    if first == second:
        raise ValueError(tr("err.diffVars"))
    pairs = _paired_columns([first, second])
    if len(pairs) < 2:
        raise ValueError(tr("err.fewPaired"))
    d = pairs[:, 0] - pairs[:, 1]
    if not np.any(d != 0):
        raise ValueError(tr("err.allEqual"))
    test = SignedRank(d)
    n = len(d)
    effect_r = test.z / math.sqrt(test.n_effective)
    rows = [[tr("npar.n"), str(n)], [tr("npar.nEffective"), str(test.n_effective)],
            ["Z", fnum(test.z, 3)], [tr("npar.autoSig"), fpp(test.p)],
            [tr("npar.asympSig"), fpp(test.asymptotic_p)], [tr("npar.effectR"), fnum(effect_r, 3)]]
    summary = {
        "pair": [first, second],
        "n": n,
        "w": test.w,
        "z": test.z,
        "p": num(test.p),
        "effectR": num(effect_r),
        "asymptoticP": num(test.asymptotic_p),
        "rPlus": test.r_plus,
        "rMinus": test.r_minus,
    }
    return {
        "title": tr("npar.wilcoxonResultTitle", a=first, b=second),
        "tables": [_stat_table("npar_wilcoxon_test", tr("npar.wilcoxonTitle", a=first, b=second),
                               rows, [tr("npar.wilcoxonNote")])],
        "summary": summary,
        "n": n,
    }


@register("npar_friedman")
def npar_friedman(params):
    """Friedman chi-square over within-case average ranks (tie-corrected), Kendall's
    W = chi2 / (n (k - 1)), and Bonferroni-adjusted signed-rank tests of every pair."""
    names = param_names(params, "variables", required=False)
    if len(names) < 3:
        raise ValueError(tr("err.friedman3vars"))
    if len(names) > MAX_MEASURES:
        raise ValueError(tr("err.tooManyMeasures", max=MAX_MEASURES))
    data = _paired_columns(names)
    n, k = data.shape
    if n < 2:
        raise ValueError(tr("err.fewValid"))
    ranks, ties = row_ranks(data)
    with quiet_numerics():
        chi2, p = friedman_chi2(ranks, ties)
    rank_sums = ranks.sum(axis=0)
    kendall_w = chi2 / (n * (k - 1)) if math.isfinite(chi2) else math.nan
    medians = np.median(data, axis=0)

    comparisons = k * (k - 1) / 2
    pair_rows = []
    for i in range(k):
        for j in range(i + 1, k):
            d = data[:, i] - data[:, j]
            raw = SignedRank(d).p if np.any(d != 0) else 1.0
            pair_rows.append([names[i] + " vs " + names[j], fpp(min(1.0, raw * comparisons))])

    test_rows = [[tr("npar.k"), str(k)], [tr("npar.n"), str(n)], [tr("npar.chi2"), fnum(chi2, 3)],
                 [tr("npar.df"), str(k - 1)], [tr("npar.asympSig"), fpp(p)],
                 [tr("npar.kendallW"), fnum(kendall_w, 3)]]
    summary = {
        "variables": list(names),
        "chi2": num(chi2),
        "df": k - 1,
        "p": num(p),
        "kendallW": num(kendall_w),
        "n": n,
        "groups": [{"label": names[j], "n": n, "meanRank": float(rank_sums[j] / n)}
                   for j in range(k)],
    }
    return {
        "title": tr("npar.friedmanResultTitle"),
        "tables": [
            _ranks_table(names, [n] * k, rank_sums.tolist(), medians.tolist()),
            _stat_table("npar_friedman_test", tr("npar.friedmanTitle"), test_rows,
                        [tr("npar.friedmanNote")]),
            table("npar_friedman_posthoc", tr("npar.posthocTitle"),
                  [col("pair", tr("npar.pair"), "left"), col("p", tr("npar.adjSig"))],
                  pair_rows, [tr("npar.bonferroniNote")]),
        ],
        "summary": summary,
        "n": n,
    }


# --- k independent groups ------------------------------------------------------------------

@register("npar_kruskal")
def npar_kruskal(params):
    """Kruskal-Wallis H (tie-corrected) with epsilon squared = H / (n - 1), and Dunn's
    z for every pair on the pooled tie-corrected variance, Bonferroni-adjusted."""
    dependent = param_name(params, "dependent")
    factor = param_name(params, "factor")
    sample = _groups_of(dependent, factor)
    k, n = sample.k, sample.n_total
    if k < 2:
        raise ValueError(tr("err.group2"))
    if n <= k:
        raise ValueError(tr("err.fewValid"))
    ranks = stats.rankdata(sample.y)
    counts = np.bincount(sample.codes, minlength=k).astype(np.float64)
    rank_sums = np.bincount(sample.codes, weights=ranks, minlength=k)
    mean_ranks = rank_sums / counts
    ties = _tie_sum(sample.y)
    # H in its centred form, 12 / (n (n + 1)) sum n_i (mean rank_i - (n + 1)/2)^2, over the tie
    # factor 1 - sum (t^3 - t) / (n^3 - n).
    spread_of_ranks = GroupedMoments(ranks, sample.codes, k).ss_between
    with quiet_numerics():
        h = 12.0 / (n * (n + 1.0)) * spread_of_ranks / (1.0 - ties / (float(n) ** 3 - n))
        h = h if math.isfinite(h) else math.nan
        p = float(stats.chi2.sf(h, k - 1)) if math.isfinite(h) else math.nan
    epsilon_squared = h / (n - 1)

    variance = n * (n + 1) / 12.0 - ties / (12.0 * (n - 1))
    i, j = np.triu_indices(k, 1)
    with quiet_numerics():
        se = np.sqrt(variance * (1.0 / counts[i] + 1.0 / counts[j]))
        z = np.where(se > 0, (mean_ranks[i] - mean_ranks[j]) / np.where(se > 0, se, 1.0), 0.0)
    z = z + 0.0
    raw = 2.0 * stats.norm.sf(np.abs(z))
    adjusted = np.minimum(1.0, raw * (k * (k - 1) / 2))
    labels = sample.labels
    dunn = [{"pair": labels[a] + " vs " + labels[b], "z": float(z[r]), "p": float(raw[r]),
             "pAdjusted": float(adjusted[r])} for r, (a, b) in enumerate(zip(i, j))]

    test_rows = [[tr("npar.k"), str(k)], [tr("npar.n"), str(n)], [tr("npar.chi2"), fnum(h, 3)],
                 [tr("npar.df"), str(k - 1)], [tr("npar.asympSig"), fpp(p)],
                 [tr("npar.epsilonSquared"), fnum(epsilon_squared, 3)]]
    summary = {
        "dependent": dependent,
        "factor": factor,
        "h": num(h),
        "df": k - 1,
        "p": num(p),
        "epsilonSquared": num(epsilon_squared),
        "n": n,
        "dunn": dunn,
        "groups": [{"label": labels[g], "n": int(counts[g]), "meanRank": float(mean_ranks[g])}
                   for g in range(k)],
    }
    return {
        "title": tr("npar.kruskalResultTitle", dep=dependent),
        "tables": [
            _ranks_table(labels, counts.tolist(), rank_sums.tolist(), _group_medians(sample)),
            _stat_table("npar_kruskal_test", tr("npar.kruskalTitle", dep=dependent), test_rows,
                        [tr("npar.kruskalNote")]),
            table("npar_kruskal_posthoc", tr("npar.posthocTitle"),
                  [col("pair", tr("npar.pair"), "left"), col("z", "Z"), col("p", tr("npar.sig")),
                   col("padj", tr("npar.adjSig"))],
                  [[r["pair"], fnum(r["z"], 3), fpp(r["p"]), fpp(r["pAdjusted"])] for r in dunn],
                  [tr("npar.dunnNote")]),
        ],
        "summary": summary,
        "n": n,
    }


# --- one sample ----------------------------------------------------------------------------

def _valid_values(name):
    get_variable(name)
    values = numeric_series(name).to_numpy(dtype=np.float64)
    return values[~np.isnan(values)]


# The table-based Lilliefors p is interpolated within these bounds only.
_LILLIEFORS_BOUNDS = (0.001, 0.99)


@register("npar_ks_one")
def npar_ks_one(params):
    """Kolmogorov-Smirnov test of normality with estimated mean and sd (Lilliefors); the p
    comes from the library's table and is bounded to [.001, .99]."""
    name = param_name(params, "variable")
    variable = get_variable(name)
    values = _valid_values(name)
    n = len(values)
    if n < 4:
        raise ValueError(tr("err.fewValid"))
    m = moments(values)
    with quiet_numerics():
        d, p = lilliefors(values, dist="norm")
    d, p = float(d), float(p)
    footnotes = [tr("npar.ks1Note")]
    low, high = _LILLIEFORS_BOUNDS
    p_text = fpp(p)
    if math.isfinite(p) and p <= low:
        p_text = "≤ .001"
    elif math.isfinite(p) and p >= high:
        p_text = "≥ .990"
    if p_text != fpp(p):
        footnotes.append(tr("npar.ks1Bounded"))
    rows = [[tr("npar.n"), str(n)], [tr("npar.mean"), fnum(m.mean, 2)],
            [tr("npar.sd"), fnum(m.sd, 3)], ["D", fnum(d, 3)], [tr("npar.asympSig"), p_text]]
    summary = {"variable": name, "label": variable.get("label") or "", "d": num(d), "p": num(p),
               "n": n}
    return {
        "title": tr("npar.ks1ResultTitle", name=name),
        "tables": [_stat_table("npar_ks1_test", tr("npar.ks1Title", name=name), rows, footnotes)],
        "summary": summary,
        "n": n,
    }


def _cut_point(params, values):
    """The median unless a finite ``cut`` is given with ``useMedian`` off."""
    if param_flag(params, "useMedian", False):
        return float(np.median(values))
    raw = params.get("cut")
    if raw is None or (isinstance(raw, float) and not math.isfinite(raw)):
        return float(np.median(values))
    return param_number(params, "cut")


@register("npar_runs")
def npar_runs(params):
    """Wald-Wolfowitz runs test about a cut point (values at the cut count as below).

    mu = 2 n1 n2 / n + 1, sigma^2 = 2 n1 n2 (2 n1 n2 - n1 - n2) / (n^2 (n - 1)); the continuity
    correction shrinks d = R - mu towards zero: Z = sign(d) max(|d| - 1/2, 0) / sigma, so Z is
    0 and p is 1 when R equals its expectation.
    """
    name = param_name(params, "variable")
    values = _valid_values(name)
    n = len(values)
    if n < 2:
        raise ValueError(tr("err.fewValid"))
    cut = _cut_point(params, values)
    if not (values.max() > cut and values.min() <= cut):
        raise ValueError(tr("err.runsCut"))
    above = values > cut
    n1 = int(above.sum())
    n2 = n - n1
    runs = 1 + int(np.count_nonzero(above[1:] != above[:-1]))
    expected = 2.0 * n1 * n2 / n + 1.0
    variance = 2.0 * n1 * n2 * (2.0 * n1 * n2 - n1 - n2) / (n * n * (n - 1.0))
    if variance > 0:
        d = runs - expected
        z = math.copysign(max(abs(d) - 0.5, 0.0), d) / math.sqrt(variance) + 0.0
        p = float(2.0 * stats.norm.sf(abs(z)))
    else:
        z, p = 0.0, 1.0
    rows = [[tr("npar.cut"), fnum(cut, 2)], [tr("npar.n1"), str(n1)], [tr("npar.n2"), str(n2)],
            [tr("npar.runs"), str(runs)], [tr("npar.expectedRuns"), fnum(expected, 2)],
            ["Z", fnum(z, 3)], [tr("npar.asympSig"), fpp(p)]]
    summary = {"variable": name, "cut": cut, "n": n, "n1": n1, "n2": n2, "runs": runs, "z": z,
               "p": p}
    return {
        "title": tr("npar.runsResultTitle", name=name),
        "tables": [_stat_table("npar_runs_test", tr("npar.runsTitle", name=name), rows,
                               [tr("npar.runsNote")])],
        "summary": summary,
        "n": n,
    }


@register("npar_binom")
def npar_binom(params):
    """Exact two-sided binomial test of the share of the larger of two values."""
    name, variable, categories, tallies = variable_counts(params)
    n = sum(tallies)
    if n < 1:
        raise ValueError(tr("err.fewValid"))
    if len(categories) != 2:
        raise ValueError(tr("err.twoCategoriesVar"))
    counts = dict(zip(categories, tallies))
    proportion = param_number(params, "proportion", 0.5)
    if not 0 < proportion < 1:
        raise ValueError(tr("err.proportionRange"))
    tested = category_order(counts)[-1]
    k = counts[tested]
    p = float(stats.binomtest(k, n, proportion, alternative="two-sided").pvalue)
    category = value_text(variable, tested)
    rows = [[tr("npar.category"), category], [tr("npar.binomK"), str(k)], [tr("npar.n"), str(n)],
            [tr("npar.observedProp"), fnum(k / n, 3)], [tr("npar.testProp"), fnum(proportion, 3)],
            [tr("npar.exactSig"), fpp(p)]]
    summary = {"variable": name, "category": category, "k": k, "n": n,
               "observedProportion": k / n, "testProportion": proportion, "p": p}
    return {
        "title": tr("npar.binomResultTitle", name=name),
        "tables": [_stat_table("npar_binom_test", tr("npar.binomTitle", name=name), rows,
                               [tr("npar.binomNote")])],
        "summary": summary,
        "n": n,
    }
