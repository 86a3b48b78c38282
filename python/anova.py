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

from engine import register, fnum, fp, fpp, finite, num, interval_text, col, table
from i18n import tr
from numerics import quiet_numerics
from params import param_flag, param_name
from ttest import (grouped_sample, oneway_f, levene_mean, welch_df_se, pooled_sd, t_two_sided_p,
                   t_quantile)

GAMES_HOWELL, LSD, TUKEY = "Games-Howell", "LSD", "Tukey HSD"
# A factor with more groups than this (an ID column picked by mistake) gets no post hoc family:
# the pairs grow with the square of the groups.
MAX_POSTHOC_GROUPS = 200
# Pairs evaluated at a time, which bounds the memory of the range integrals.
_PAIR_CHUNK = 2048


def _welch_anova(n, mean, var):
    """Welch's F: w_i = n_i / s_i^2, weighted mean sum(w_i m_i) / W,
    A = sum (1 - w_i/W)^2 / (n_i - 1), F = [sum w_i (m_i - mw)^2 / (k-1)] / [1 + 2(k-2)/(k^2-1) A],
    df2 = (k^2 - 1) / (3 A). A one-case group leaves every number NaN.

    A group with no spread has its mean known exactly, an infinite weight, and is taken in
    that limit, as the Welch t test takes it: one such group sets the weighted mean and drops
    out of A; several with different means give an infinite F with p 0 (an empty cell, as the
    classic F); several sharing one mean leave F undefined.

    ``mean`` and ``var`` may be in any common unit (means as offsets from a pivot, in units of
    a scale; variances in that scale squared): F and df2 do not depend on it."""
    k = len(n)
    exact = var == 0
    undefined = {"F": math.nan, "df1": k - 1, "df2": math.nan, "p": math.nan}
    if exact.sum() > 1:
        if np.ptp(mean[exact]) > 0:
            return dict(undefined, F=math.inf, p=0.0)
        return undefined
    with quiet_numerics():
        w = n / var
        if exact.any():
            weighted_mean = float(mean[exact][0])
            share = np.where(exact, 1.0, 0.0)
            w = np.where(exact, 0.0, w)
        else:
            total = w.sum()
            weighted_mean = (w * mean).sum() / total
            share = w / total
        a = ((1 - share) ** 2 / (n - 1)).sum()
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


_PIECES, _PIECE_DEGREE = 64, 20


@functools.lru_cache(maxsize=8)
def _range_pieces(k):
    """The tail series of ``_range_of_normals`` and its derivative re-expanded on 64 equal
    pieces of [-1, 1] at degree 20: the same function to rounding, at a fraction of the
    cost of summing the long series at every node."""
    w_max, series, derivative = _range_of_normals(k)
    x = np.cos(np.pi * (np.arange(_PIECE_DEGREE + 1) + 0.5) / (_PIECE_DEGREE + 1))
    half = 1.0 / _PIECES
    centres = -1.0 + half * (2 * np.arange(_PIECES) + 1)
    u = centres[:, None] + half * x[None, :]
    fit = lambda values: np.polynomial.chebyshev.chebfit(x, values.T, _PIECE_DEGREE)  # noqa: E731
    tail = fit(np.polynomial.chebyshev.chebval(u, series))
    slope = fit(np.polynomial.chebyshev.chebval(u, derivative))
    return w_max, np.ascontiguousarray(tail), np.ascontiguousarray(slope)


def _piecewise(u, coefficients):
    """The piecewise series (rows: degree, columns: piece) at u in [-1, 1], by Clenshaw."""
    position = (u + 1.0) * (_PIECES / 2.0)
    piece = np.clip(position.astype(np.int64), 0, _PIECES - 1)
    x = 2.0 * (position - piece) - 1.0
    b1 = np.zeros_like(u)
    b2 = np.zeros_like(u)
    for j in range(_PIECE_DEGREE, 0, -1):
        b1, b2 = 2.0 * x * b1 - b2 + coefficients[j][piece], b1
    return x * b1 - b2 + coefficients[0][piece]


def _range_tail(q, k, df):
    """Upper tail of the studentized range and q times its density, elementwise; evaluated
    a bounded number of points at a time."""
    q, df = np.broadcast_arrays(np.asarray(q, dtype=float), np.asarray(df, dtype=float))
    shape = q.shape
    q, df = q.ravel(), df.ravel()
    tail = np.empty(q.size)
    slope = np.empty(q.size)
    for start in range(0, q.size, _PAIR_CHUNK):
        part = slice(start, start + _PAIR_CHUNK)
        tail[part], slope[part] = _range_tail_block(q[part], k, df[part])
    return tail.reshape(shape), slope.reshape(shape)


def _range_tail_block(q, k, df):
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
    w_max, series, derivative = _range_pieces(k)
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
        tail = (density * _piecewise(u, series)).sum(axis=(0, -1))
        slope = -(density * w * _piecewise(u, derivative)).sum(axis=(0, -1))
    return np.clip(tail, 0, 1), slope


def _range_critical(k, df, level=0.95):
    """Quantile ``level`` of the studentized range with k means for each df in the array.

    Many distinct df (Games-Howell over many groups of unequal sizes and spreads) are served
    by a Chebyshev interpolant of log q in 1/df, whose accuracy is checked at points between
    its nodes; a few are solved one by one."""
    df = np.asarray(df, dtype=float)
    distinct, where = np.unique(df, return_inverse=True)
    if distinct.size <= 48:
        return _range_critical_direct(k, distinct, level)[where].reshape(df.shape)
    low, high = 1.0 / distinct[-1], 1.0 / distinct[0]
    for degree in (32, 64, 128):
        nodes = np.cos(np.pi * (np.arange(degree + 1) + 0.5) / (degree + 1))
        x = (high + low) / 2 + (high - low) / 2 * nodes
        series = np.polynomial.chebyshev.chebfit(
            nodes, np.log(_range_critical_direct(k, 1.0 / x, level)), degree)
        # Check halfway between the nodes.
        check = np.cos(np.pi * (np.arange(0, degree, 4) + 1.0) / (degree + 1))
        exact = np.log(_range_critical_direct(k, 1.0 / ((high + low) / 2 + (high - low) / 2 * check),
                                              level))
        if np.max(np.abs(np.polynomial.chebyshev.chebval(check, series) - exact)) < 1e-11:
            u = (2.0 / distinct - (high + low)) / (high - low)
            return np.exp(np.polynomial.chebyshev.chebval(u, series))[where].reshape(df.shape)
    return _range_critical_direct(k, distinct, level)[where].reshape(df.shape)


def _range_critical_direct(k, df, level=0.95):
    """The quantile for each df in the array, solved one by one: Newton steps on log P(Q > q) against log q, which is close to linear at small df, from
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


def _games_howell(labels, m):
    """Games-Howell: SE = sqrt(s_i^2/n_i + s_j^2/n_j), Welch df per pair,
    p = P(Q_{k,df} > |t| sqrt 2), interval diff +- q_{.95;k,df} / sqrt 2 * SE."""
    k = len(labels)
    i, j = _pairs(k)
    diff = m.mean_difference(i, j)
    n = m.n.astype(float)
    with quiet_numerics():
        se = np.hypot(m.se[i], m.se[j])
        df = welch_df_se(m.se[i], n[i], m.se[j], n[j])
        ok = np.isfinite(se) & (se > 0) & np.isfinite(df) & (df > 0)
        q = np.abs(diff) / se * math.sqrt(2)
    # Two groups without spread: an infinite range for different means (p 0) and none for
    # equal ones; the interval is the difference itself, as in the t tests.
    p = np.where((se == 0) & (diff != 0), 0.0, np.nan)
    half = np.where(se == 0, 0.0, np.nan)
    if ok.any():
        p[ok] = _range_tail(q[ok], k, df[ok])[0]
        half[ok] = _range_critical(k, df[ok]) / math.sqrt(2) * se[ok]
    return _records(labels, i, j, diff, se, p, diff - half, diff + half)


def _lsd(labels, m, sp, df2):
    """Fisher's LSD on the pooled error: SE = sqrt(MS within (1/n_i + 1/n_j)), t with df2."""
    i, j = _pairs(len(labels))
    diff = m.mean_difference(i, j)
    n = m.n.astype(float)
    with quiet_numerics():
        se = sp * np.sqrt(1 / n[i] + 1 / n[j])
        # No spread within any group: an infinite t for different means, as in the t tests.
        t = np.where(se > 0, diff / np.where(se > 0, se, 1.0),
                     np.where((se == 0) & (diff != 0), np.copysign(np.inf, diff), np.nan))
        half = t_quantile(df2) * se
    return _records(labels, i, j, diff, se, t_two_sided_p(t, df2), diff - half, diff + half)


def _tukey(labels, m, sp, df2):
    """Tukey HSD (Tukey-Kramer for unequal sizes), groups taken in the order of their texts.

    For groups A before B in that order: q = |mean_A - mean_B| / SE with
    SE = sp sqrt((1/n_A + 1/n_B) / 2), p = P(Q_{k,df2} > q), interval
    mean_A - mean_B +- q_{.95;k,df2} SE. Two groups that share a text stay two groups (by
    their own order). With no spread within the groups p is 0 for unequal means (an
    infinite range) and cannot be formed for equal ones; the interval is then the
    difference itself.
    """
    k = len(labels)
    by_text = np.array(sorted(range(k), key=lambda g: (labels[g], g)))
    first, second = _pairs(k)
    a, b = by_text[first], by_text[second]
    diff = m.mean_difference(a, b)
    n = m.n.astype(float)
    with quiet_numerics():
        se = sp * np.sqrt(0.5 * (1 / n[a] + 1 / n[b]))
        positive = np.isfinite(se) & (se > 0)
        q = np.where(positive, np.abs(diff) / np.where(positive, se, 1.0), np.nan)
        p = np.where((se == 0) & (diff != 0), 0.0, np.nan)
        if positive.any() and df2 > 0:
            p[positive] = _range_tail(q[positive], k, np.full(int(positive.sum()), float(df2)))[0]
        critical = float(_range_critical(k, np.array([float(df2)]))[0]) if df2 > 0 else math.nan
        half = np.where(se == 0, 0.0, critical * se)
    return _records(labels, a, b, diff, None, p, diff - half, diff + half)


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
    dependent, factor = param_name(params, "dependent"), param_name(params, "factor")
    want_welch, want_lsd, want_tukey = (param_flag(params, key) for key in ("welch", "lsd", "tukey"))
    sample = grouped_sample(dependent, factor)
    k, n_total, labels = sample.k, sample.n_total, sample.labels
    if k < 2:
        raise ValueError(tr("err.group2"))
    if n_total <= k:
        raise ValueError(tr("err.fewValid"))
    if (want_welch or want_lsd or want_tukey) and k > MAX_POSTHOC_GROUPS:
        raise ValueError(tr("err.posthocGroups", k=k, max=MAX_POSTHOC_GROUPS))

    m, ss_between, ss_within, f, df1, df2, p = oneway_f(sample.y, sample.codes, k)
    with quiet_numerics():
        ss_total = ss_between + ss_within
        ms_between, ms_within = ss_between / df1, ss_within / df2
    # From the ratio of the sums, which stays finite where they overflow.
    ratio = m.between_within_ratio
    eta_squared = (None if math.isnan(ratio) else 1.0 if math.isinf(ratio)
                   else ratio / (1.0 + ratio))
    levene_f, levene_p = levene_mean(sample.y, sample.codes, k, m)
    n = m.n.astype(float)
    mins, maxs = _group_extremes(sample.y, sample.codes)
    with quiet_numerics():
        half = t_quantile(n - 1) * m.se
        sp = pooled_sd(m)

    welch = None
    if want_welch:
        # Means as offsets and spreads in the within scale: no level, no overflow.
        with quiet_numerics():
            welch = _welch_anova(n, m.offset / m.scale, (m.sd / m.scale) ** 2)
    families = []
    if welch is not None:
        families.append((GAMES_HOWELL, _games_howell(labels, m)))
    if want_lsd:
        families.append((LSD, _lsd(labels, m, sp, df2)))
    if want_tukey:
        families.append((TUKEY, _tukey(labels, m, sp, df2)))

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
