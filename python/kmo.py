"""Kaiser-Meyer-Olkin sampling adequacy and Bartlett's test of sphericity.

``kmo_bartlett`` also serves the factor analysis, which reports the same two tests first.
"""

import math

import numpy as np
from scipy import stats

from engine import register, numeric_series, fnum, num, col, table
from i18n import tr
from numerics import quiet_numerics, centred_columns, correlation_of_cross_products
from params import param_names

# Beyond this many items the correlation matrix and its inverse stop being an interactive
# computation (and no scale has that many items).
MAX_ITEMS = 500


def complete_cases(names):
    """(X, rows, total): the n x k float matrix (stored by columns) of the rows observed on
    every item, those rows' data-set positions and the data set's row count."""
    columns = [numeric_series(name).to_numpy(dtype=np.float64) for name in names]
    total = columns[0].size if columns else 0
    keep = np.ones(total, dtype=bool)
    for values in columns:
        keep &= ~np.isnan(values)
    rows = np.flatnonzero(keep)
    X = np.empty((rows.size, len(columns)), order="F")
    whole = rows.size == total
    for j, values in enumerate(columns):
        if whole:
            X[:, j] = values
        else:
            np.compress(keep, values, out=X[:, j])
    return X, rows, total


class ItemSums:
    """The complete cases of a list of items and their centred sums, formed once per run for
    every statistic of it: ``n`` cases at the data-set positions ``rows`` (of ``total``), the
    item ``means`` and standard deviations ``sd`` (n - 1), the centred cross products ``S``
    and the correlations ``R`` (NaN for an item without spread)."""

    def __init__(self, names):
        X, self.rows, self.total = complete_cases(names)
        self.n = X.shape[0]
        self.means, D, scales = centred_columns(X, overwrite=True)
        G = D.T @ D
        with quiet_numerics():
            self.S = G * np.outer(scales, scales)
            self.sd = scales * np.sqrt(np.diag(G) / (self.n - 1))
        self.R = correlation_of_cross_products(G)


def read_items(params, too_few_key):
    """Item names from ``variables`` (at least three, ``too_few_key`` otherwise, at most
    ``MAX_ITEMS``)."""
    names = param_names(params, "variables", required=False)
    if len(names) < 3:
        raise ValueError(tr(too_few_key))
    if len(names) > MAX_ITEMS:
        raise ValueError(tr("kmo.tooManyItems", k=len(names), max=MAX_ITEMS))
    return names


def checked_correlation(R):
    """The correlation matrix R, refused when near-singular or not positive definite."""
    with quiet_numerics():
        if not np.isfinite(R).all():
            raise ValueError(tr("err.singular"))
        s = np.linalg.svd(R, compute_uv=False)
        cond = s[0] / s[-1] if s[-1] > 0 else math.inf
        if not math.isfinite(cond) or cond > 1e12:
            raise ValueError(tr("err.singular"))
        sign, _ = np.linalg.slogdet(R)
        if not sign > 0:
            raise ValueError(tr("err.nonPD"))
    return R


def kmo_bartlett(n, names, R):
    """KMO = sum r_ij^2 / (sum r_ij^2 + sum a_ij^2) over i != j, with a_ij the anti-image
    correlations -(R^-1)_ij / sqrt((R^-1)_ii (R^-1)_jj); per-item MSA the same over row i.
    Bartlett: chi2 = -(n - 1 - (2k + 5)/6) ln det R on k(k - 1)/2 df, from n complete cases
    and their checked correlation matrix R."""
    k = len(names)
    with quiet_numerics():
        inv = np.linalg.inv(R)
        d = np.sqrt(np.diag(inv))
        A = -inv / np.outer(d, d)
        off = ~np.eye(k, dtype=bool)
        r2 = np.where(off, R * R, 0.0)
        a2 = np.where(off, A * A, 0.0)
        total = r2.sum() + a2.sum()
        kmo = r2.sum() / total if total > 0 else None
        row_r, row_total = r2.sum(axis=1), r2.sum(axis=1) + a2.sum(axis=1)
        msa = [{"name": name, "value": float(row_r[i] / row_total[i]) if row_total[i] > 0 else None}
               for i, name in enumerate(names)]
        _, logdet = np.linalg.slogdet(R)
        chi2 = -(n - 1 - (2 * k + 5) / 6.0) * logdet
        df = k * (k - 1) // 2
        p = float(stats.chi2.sf(chi2, df))
    return {"kmo": num(kmo) if kmo is not None else None, "msa": msa, "chi2": num(chi2),
            "df": int(df), "p": num(p), "n": int(n)}


def judgement(kmo):
    """The band word of an overall KMO."""
    if kmo is None:
        return None
    for bound, key in ((0.9, "kmo.excellent"), (0.8, "kmo.good"), (0.7, "kmo.fair"), (0.6, "kmo.poor")):
        if kmo >= bound:
            return tr(key)
    return tr("kmo.unacceptable")


def p_plain(p):
    """p with three decimals as a plain number (0.000 below .0005)."""
    return fnum(p, 3)


@register("kmo")
def kmo(params):
    """Kaiser-Meyer-Olkin measure of sampling adequacy of ``variables`` (at least three),
    listwise: overall and per item (MSA) from the squared correlations and the squared
    anti-image correlations -(R⁻¹)_ij / sqrt((R⁻¹)_ii (R⁻¹)_jj) off the diagonal, rated
    excellent from .9, good from .8, fair from .7, poor from .6 and unacceptable below;
    Bartlett's sphericity chi-square = -(n - 1 - (2k + 5) / 6) ln det R on k(k - 1) / 2 df.
    A correlation matrix whose condition number exceeds 1e12, or that is not positive
    definite, is refused."""
    names = read_items(params, "err.kmo3vars")
    sums = ItemSums(names)
    n, k = sums.n, len(names)
    if n < k + 2:
        raise ValueError(tr("err.fewValid"))
    result = kmo_bartlett(n, names, checked_correlation(sums.R))
    band = judgement(result["kmo"])
    test = table(
        "kmo_test", tr("kmo.tableTitle"),
        [col("stat", tr("kmo.metric"), "left"), col("value", tr("kmo.value"))],
        [[tr("kmo.msa"), fnum(result["kmo"], 3)],
         [tr("kmo.chi2"), fnum(result["chi2"], 3)],
         [tr("kmo.df"), str(result["df"])],
         [tr("kmo.sig"), p_plain(result["p"])]],
        [tr("kmo.note", judgement=band)] if band else None,
    )
    msa = table(
        "kmo_msa", tr("kmo.msaTitle"),
        [col("name", tr("kmo.var"), "left"), col("msa", "MSA")],
        [[m["name"], fnum(m["value"], 3)] for m in result["msa"]],
    )
    summary = {
        "kmo": result["kmo"],
        "judgement": band,
        "bartlett": {"chi2": result["chi2"], "df": result["df"], "p": result["p"]},
        "msa": result["msa"],
        "n": n,
    }
    return {"title": tr("kmo.resultTitle"), "tables": [test, msa], "summary": summary, "n": n}
