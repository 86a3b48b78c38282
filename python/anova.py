"""One-way analysis of variance with group descriptives, eta squared and Levene's test
(mean-centred), and on request Welch's F with Games-Howell comparisons, LSD comparisons on
the pooled error and Tukey HSD (Tukey-Kramer for unequal sizes) comparisons.

Every interval is a 95% one; every mean difference is group A minus group B.
"""

import functools
import math

import numpy as np
import pandas as pd
from scipy import optimize, special, stats
from statsmodels.stats.multicomp import pairwise_tukeyhsd

from engine import register, fnum, fp, fpp, table
from i18n import tr
from ttest import (col, finite, num, interval_text, quiet_numerics, grouped_sample, oneway_f,
                   levene_mean, welch_df, t_two_sided_p, t_quantile)

GAMES_HOWELL, LSD, TUKEY = "Games-Howell", "LSD", "Tukey HSD"


def _flag(params, key):
    return bool(params.get(key, False))


def _welch_anova(n, mean, var):
    """Welch's F: w_i = n_i / s_i^2, weighted mean sum(w_i m_i) / W,
    A = sum (1 - w_i/W)^2 / (n_i - 1), F = [sum w_i (m_i - mw)^2 / (k-1)] / [1 + 2(k-2)/(k^2-1) A],
    df2 = (k^2 - 1) / (3 A). A one-case or constant group leaves every number NaN."""
    k = len(n)
    with quiet_numerics():
        w = n / var
        total = w.sum()
        weighted_mean = (w * mean).sum() / total
        a = ((1 - w / total) ** 2 / (n - 1)).sum()
        f = ((w * (mean - weighted_mean) ** 2).sum() / (k - 1)) / (1 + 2 * (k - 2) / (k * k - 1) * a)
        df2 = 1 / (3 / (k * k - 1) * a)
        p = stats.f.sf(f, k - 1, df2) if finite(f) and finite(df2) else math.nan
    return {"F": float(f) if finite(f) else math.nan, "df1": k - 1,
            "df2": float(df2) if finite(df2) else math.nan, "p": float(p)}


# Gauss-Legendre: 32 nodes per panel in t = log s; 96 in z, a few more for many groups.
_T_NODES = np.polynomial.legendre.leggauss(32)
_Z_NODES = 96
_NEGLIGIBLE = 1e-18


@functools.lru_cache(maxsize=8)
def _range_of_normals(k):
    """Upper tail of the range W of k standard normals as a Chebyshev series on [0, w_max]:
    P(W > w) = k * integral of phi(z) [Phi(z)^(k-1) - (Phi(z) - Phi(z - w))^(k-1)] dz,
    by Gauss-Legendre over the z where the integrand is not negligible. The bracket is
    written Phi^(k-1) * (1 - (D/Phi)^(k-1)) with expm1, so the tail is formed directly and
    not as 1 - P. Beyond w_max (Bonferroni bound over the pairs) the tail is below 1e-18.
    Returns w_max and the series of the tail and of its derivative in w.
    """
    m = k - 1
    log_eps = math.log(_NEGLIGIBLE)
    z_high = math.sqrt(2 * (math.log(k) - log_eps - 0.5 * math.log(2 * math.pi)))
    z_low = optimize.brentq(lambda z: math.log(k) - 0.5 * z * z - 0.5 * math.log(2 * math.pi)
                            + m * special.log_ndtr(z) - log_eps, -40.0, special.ndtri(1 - 1 / k))
    x, weight = np.polynomial.legendre.leggauss(_Z_NODES + k // 4)
    z = (z_high + z_low) / 2 + (z_high - z_low) / 2 * x
    weight = weight * (z_high - z_low) / 2 * k * np.exp(-0.5 * z * z) / math.sqrt(2 * math.pi)
    w_max = -math.sqrt(2) * special.ndtri(_NEGLIGIBLE / (k * m))
    # The series degree grows with k because the tail turns more sharply.
    degree = 80 + k
    nodes = np.cos(np.pi * (np.arange(degree + 1) + 0.5) / (degree + 1))
    w = (w_max / 2 * (1 + nodes))[:, None]
    with quiet_numerics():
        # Phi(z) - Phi(z - w) from upper tails where both are near 1.
        d = np.where(z > w / 2, special.ndtr(w - z) - special.ndtr(-z),
                     special.ndtr(z) - special.ndtr(z - w))
        log_ratio = np.log(np.maximum(d, 0)) - special.log_ndtr(z)
        bracket = np.exp(m * special.log_ndtr(z)) * -np.expm1(m * log_ratio)
    tail = bracket @ weight
    series = np.polynomial.chebyshev.chebfit(nodes, tail, degree)
    return w_max, series, np.polynomial.chebyshev.chebder(series) * (2 / w_max)


def _log_gamma_correction(x):
    """lgamma(x) - [(x - 1/2) log x - x + log(2 pi)/2], by its series for large x so that
    the chi density's constant keeps its digits at large df."""
    x = np.asarray(x, dtype=float)
    with quiet_numerics():
        direct = special.gammaln(x) - ((x - 0.5) * np.log(x) - x + 0.5 * math.log(2 * math.pi))
        r = 1 / (x * x)
        series = (1 / 12 - r * (1 / 360 - r * (1 / 1260 - r / 1680))) / x
    return np.where(x < 10, direct, series)


def _log_weight_limits(df, depth):
    """Where the log of the chi weight in t = log s, -df/2 (e^(2t) - 1 - 2t), has fallen by
    ``depth`` below its peak at 0, on each side: Newton from outside, where this concave
    function is approached monotonically."""
    half = df / 2
    gap = lambda t: depth - half * (np.expm1(2 * t) - 2 * t)  # noqa: E731
    slope = lambda t: df * (1 - np.exp(2 * t))  # noqa: E731
    low, high = -depth / df - 0.5, np.sqrt(depth / df)
    for _ in range(40):
        low, high = low - gap(low) / slope(low), high - gap(high) / slope(high)
    return low, high


def _range_tail(q, k, df):
    """Upper tail of the studentized range with k means and df degrees of freedom at q, and
    q times its density (the slope of the tail in log q), elementwise over q and df.

    P(Q > q) = integral over s of f_df(s) P(W > q s), with s = sqrt(chi2_df / df). In
    t = log s the weight is exp(log 2 + (df/2) log(df/2) - lgamma(df/2) + df t - df e^(2t)/2),
    integrated by Gauss-Legendre over panels cut where the weight is 40 units of its log below
    its peak, around the peak, and where the range tail passes from 1 towards 0. Any df > 0,
    fractional or not; absolute error about 1e-9 at worst.
    """
    q = np.asarray(q, dtype=float)
    df = np.asarray(df, dtype=float)
    w_max, series, derivative = _range_of_normals(k)
    half = df / 2
    with quiet_numerics():
        low, high = _log_weight_limits(df, 40.0)
        # Past log(w_max / q) the range tail is negligible.
        end = np.maximum(np.minimum(high, np.log(w_max / q)), low)
        turn = np.log(2 * special.ndtri(1 - 0.5 / k) / q)
        cuts = [low, end] + [np.clip(c, low, end) for c in (turn, turn - 2, -3 / np.sqrt(df))]
        cuts = np.sort(np.stack(cuts), axis=0)
        x, weight = _T_NODES
        a, b = cuts[:-1, ..., None], cuts[1:, ..., None]
        t = (a + b) / 2 + (b - a) / 2 * x
        log_norm = (math.log(2) + 0.5 * np.log(half) - 0.5 * math.log(2 * math.pi)
                    - _log_gamma_correction(half))
        density = (b - a) / 2 * weight * np.exp(
            log_norm[..., None] - half[..., None] * (np.expm1(2 * t) - 2 * t))
        w = q[..., None] * np.exp(t)
        u = np.clip(2 * w / w_max - 1, -1, 1)
        tail = (density * np.polynomial.chebyshev.chebval(u, series)).sum(axis=(0, -1))
        slope = -(density * w * np.polynomial.chebyshev.chebval(u, derivative)).sum(axis=(0, -1))
    return np.clip(tail, 0, 1), slope


def _range_critical(k, df, level=0.95):
    """Quantile ``level`` of the studentized range with k means for each df in the array.

    Newton steps on log P(Q > q) against log q, which is close to linear at small df, from
    the Bonferroni bound sqrt 2 t(1 - alpha / (k (k - 1)), df); the bound lies above the
    quantile and the steps come down onto it.
    """
    df = np.asarray(df, dtype=float)
    log_alpha = math.log(1 - level)
    with quiet_numerics():
        x = np.log(math.sqrt(2) * stats.t.isf((1 - level) / (k * (k - 1)), df))
        for _ in range(30):
            tail, slope = _range_tail(np.exp(x), k, df)
            step = (np.log(tail) - log_alpha) * tail / slope
            x = x + step
            if not np.any(np.abs(step) > 1e-13):
                break
    return np.exp(x)


def _pairs(k):
    i, j = np.triu_indices(k, 1)
    return i, j


def _records(labels, first, second, diff, se, p, lower, upper):
    return [{"pair": labels[a] + " vs " + labels[b], "meanDiff": float(diff[r]),
             "se": num(se[r]) if se is not None else None, "p": num(p[r]),
             "ci": [float(lower[r]), float(upper[r])]
             if finite(lower[r]) and finite(upper[r]) else None}
            for r, (a, b) in enumerate(zip(first, second))]


def _games_howell(labels, n, mean, var):
    """Games-Howell: SE = sqrt(s_i^2/n_i + s_j^2/n_j), Welch df per pair,
    p = P(Q_{k,df} > |t| sqrt 2), interval diff +- q_{.95;k,df} / sqrt 2 * SE."""
    k = len(n)
    i, j = _pairs(k)
    diff = mean[i] - mean[j]
    with quiet_numerics():
        se = np.sqrt(var[i] / n[i] + var[j] / n[j])
        df = welch_df(var[i], n[i], var[j], n[j])
        ok = np.isfinite(se) & (se > 0) & np.isfinite(df) & (df > 0)
        q = np.abs(diff) / se * math.sqrt(2)
    p = np.full(len(i), np.nan)
    half = np.full(len(i), np.nan)
    if ok.any():
        # One quantile per distinct df: pairs of equal sizes and spreads share theirs.
        distinct, where = np.unique(df[ok], return_inverse=True)
        p[ok] = _range_tail(q[ok], k, df[ok])[0]
        half[ok] = _range_critical(k, distinct)[where] / math.sqrt(2) * se[ok]
    # A zero SE is shown as it is; only its p and interval cannot be formed.
    return _records(labels, i, j, diff, se, p, diff - half, diff + half)


def _lsd(labels, n, mean, ms_within, df2):
    """Fisher's LSD on the pooled error: SE = sqrt(MS within (1/n_i + 1/n_j)), t with df2."""
    i, j = _pairs(len(n))
    diff = mean[i] - mean[j]
    with quiet_numerics():
        se = np.sqrt(ms_within * (1 / n[i] + 1 / n[j]))
        t = np.where(se > 0, diff / se, np.nan)
        half = t_quantile(df2) * se
    return _records(labels, i, j, diff, se, t_two_sided_p(t, df2), diff - half, diff + half)


def _tukey(y, codes, labels):
    """Tukey HSD by the library, groups taken in the order of their texts.

    Each group enters under its rank in that order, so that two groups that happen to
    share a text stay two groups; the library reports B - A, turned here into A - B.
    """
    k = len(labels)
    by_text = sorted(range(k), key=lambda g: (labels[g], g))
    rank = np.empty(k, dtype=np.int64)
    rank[by_text] = np.arange(k)
    with quiet_numerics():
        result = pairwise_tukeyhsd(y, rank[codes], alpha=0.05)
        first, second = _pairs(k)   # the library's pair order over its sorted ranks
        a = np.array(by_text)[first]
        b = np.array(by_text)[second]
        # 0.0 - x rather than -x, so an equal pair reports 0 and not -0.
        diff = 0.0 - np.asarray(result.meandiffs, dtype=float)
        ci = 0.0 - np.asarray(result.confint, dtype=float)
        # With no spread within the groups the library's p is 0 for unequal means (an
        # infinite range) and NaN for equal ones; both stand as they are.
        p = np.asarray(result.pvalues, dtype=float)
    return _records(labels, a, b, diff, None, p, ci[:, 1], ci[:, 0])


def _posthoc_table(family, pairs):
    footnotes = {GAMES_HOWELL: [tr("anova.ghNote")], TUKEY: [tr("anova.tukeyNote")]}
    return table(
        "anova_posthoc_" + family, tr("anova.posthocTitle", type=family),
        [col("pair", tr("anova.compare"), "left"), col("diff", tr("anova.meanDiff")),
         col("se", tr("anova.se")), col("p", tr("anova.sig")), col("ci", tr("anova.ci"))],
        [[r["pair"], fnum(r["meanDiff"], 2), fnum(r["se"], 3), fpp(r["p"]),
          interval_text(*r["ci"]) if r["ci"] else ""] for r in pairs],
        footnotes.get(family),
    )


def _group_extremes(y, codes):
    grouped = pd.Series(y).groupby(codes, sort=True)
    return grouped.min().to_numpy(), grouped.max().to_numpy()


@register("anova_one")
def anova_one(params):
    """One-way ANOVA of ``dependent`` across the levels of ``factor`` with optional
    Welch/Games-Howell, LSD and Tukey HSD families; eta squared = SS between / SS total."""
    dependent, factor = params["dependent"], params["factor"]
    sample = grouped_sample(dependent, factor)
    k, n_total, labels = sample.k, sample.n_total, sample.labels
    if k < 2:
        raise ValueError(tr("err.group2"))
    if n_total <= k:
        raise ValueError(tr("err.fewValid"))

    m, ss_between, ss_within, f, df1, df2, p = oneway_f(sample.y, sample.codes, k)
    ss_total = ss_between + ss_within
    ms_between, ms_within = ss_between / df1, ss_within / df2
    eta_squared = ss_between / ss_total if ss_total > 0 else None
    levene_f, levene_p = levene_mean(sample.y, sample.codes, k, m)
    n = m.n.astype(float)
    mins, maxs = _group_extremes(sample.y, sample.codes)
    with quiet_numerics():
        half = t_quantile(n - 1) * m.se

    welch = _welch_anova(n, m.mean, m.var) if _flag(params, "welch") else None
    families = []
    if welch is not None:
        families.append((GAMES_HOWELL, _games_howell(labels, n, m.mean, m.var)))
    if _flag(params, "lsd"):
        families.append((LSD, _lsd(labels, n, m.mean, ms_within, df2)))
    if _flag(params, "tukey"):
        families.append((TUKEY, _tukey(sample.y, sample.codes, labels)))

    descriptives = table(
        "anova_descriptives", tr("anova.descTitle", dep=dependent),
        [col("group", tr("anova.group"), "left"), col("n", tr("anova.n")),
         col("mean", tr("anova.mean")), col("sd", tr("anova.sd")), col("se", tr("anova.se")),
         col("ci", tr("anova.ci")), col("min", tr("anova.min")), col("max", tr("anova.max"))],
        [[labels[g], str(int(m.n[g])), fnum(m.mean[g], 2), fnum(m.sd[g], 3), fnum(m.se[g], 3),
          interval_text(m.mean[g] - half[g], m.mean[g] + half[g]), fnum(mins[g], 2),
          fnum(maxs[g], 2)] for g in range(k)],
    )
    rows = [
        [tr("anova.between"), fnum(ss_between, 3), str(df1), fnum(ms_between, 3), fnum(f, 3),
         fpp(p)],
        [tr("anova.within"), fnum(ss_within, 3), str(df2), fnum(ms_within, 3), "", ""],
        [tr("anova.total"), fnum(ss_total, 3), str(df1 + df2), "", "", ""],
    ]
    if welch is not None:
        # No dangling separator when the Welch df cannot be formed.
        welch_df_text = str(df1) + (", " + fnum(welch["df2"], 2) if finite(welch["df2"]) else "")
        rows.append([tr("anova.welchRow"), "", welch_df_text, "", fnum(welch["F"], 3),
                     fpp(welch["p"])])
    anova_table = table(
        "anova_table", tr("anova.tableTitle"),
        [col("source", tr("anova.source"), "left"), col("ss", tr("anova.ss")),
         col("df", tr("anova.df")), col("ms", tr("anova.ms")), col("f", tr("anova.f")),
         col("p", tr("anova.sig"))],
        rows,
        [tr("anova.leveneNote", f=fnum(levene_f, 3), p=fp(levene_p)),
         tr("anova.etaNote", v=fnum(eta_squared, 3))],
    )

    summary = {
        "dependent": dependent,
        "factor": factor,
        "n": n_total,
        "F": num(f),
        "df1": df1,
        "df2": df2,
        "p": num(p),
        "etaSquared": num(eta_squared),
        "welch": None if welch is None else {
            "F": num(welch["F"]), "df1": welch["df1"], "df2": num(welch["df2"]),
            "p": num(welch["p"])},
        "levene": {"stat": num(levene_f), "p": num(levene_p)},
        "groups": [{"label": labels[g], "n": int(m.n[g]), "mean": num(m.mean[g]),
                    "sd": num(m.sd[g])} for g in range(k)],
        "postHoc": [{"type": family, "pairs": [
            {"pair": r["pair"], "meanDiff": r["meanDiff"], "p": r["p"]} for r in pairs]}
            for family, pairs in families],
    }
    return {
        "title": tr("anova.resultTitle", dep=dependent, factor=factor),
        "tables": [descriptives, anova_table]
                  + [_posthoc_table(family, pairs) for family, pairs in families],
        "summary": summary,
        "n": n_total,
    }
