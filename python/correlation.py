"""Bivariate correlations (Pearson, Spearman, Kendall's tau-b) with pairwise deletion, and
Pearson partial correlations controlling for other variables with listwise deletion.

Pearson coefficients are formed on the engine's centred columns, every pair at once from
products of the columns and their presence masks; Spearman's is Pearson's on the pair's
ranks; both take the two-sided p of t = r sqrt(df / (1 - r²)) with n - 2 df, which is the
library's own p for them. Kendall's tau-b and its p come from the library.
"""

import math

import numpy as np
from scipy import stats

from engine import register, numeric_series, fnum, num, col, table
from i18n import tr
from numerics import quiet_numerics, centred_columns, correlation_matrix
from params import param_names

METHOD_WORDS = {"pearson": "Pearson", "spearman": "Spearman", "kendall": "Kendall"}


def r_p(r, df):
    """Two-sided p of a correlation with ``df`` degrees of freedom (0 when |r| is 1)."""
    if not (math.isfinite(r) and df > 0):
        return math.nan
    if abs(r) >= 1.0:
        return 0.0
    t = r * math.sqrt(df / ((1.0 - r) * (1.0 + r)))
    return float(2.0 * stats.t.sf(abs(t), df))


def correlations(data):
    """Pearson correlation matrix of the columns; NaN throughout when a column's spread
    lies beyond the largest double (its cells cannot be formed)."""
    try:
        return correlation_matrix(data)
    except OverflowError:
        return np.full((data.shape[1], data.shape[1]), np.nan)


def r_p_matrix(R, N):
    """``r_p`` of every cell of R with N - 2 degrees of freedom."""
    with quiet_numerics():
        df = N - 2.0
        t = R * np.sqrt(df / ((1.0 - R) * (1.0 + R)))
        P = 2.0 * stats.t.sf(np.abs(t), df)
    P[np.abs(R) >= 1.0] = 0.0
    P[~(np.isfinite(R) & (df > 0))] = np.nan
    return P


def pearson_matrix(columns, valid):
    """Pearson correlations of every pair of columns over the rows where both are present, and
    those rows' counts.

    Each column is centred on its own present values and scaled into [-1, 1] by the engine's
    numerics; with A those values (0 where absent), the sums of every pair over its common rows
    come from one product A'A and, for the sum and the sum of squares of one column over the
    rows where the other is present, the column's totals less its part in the rows where the
    other is missing (products over the rows with a missing value only, as are the counts). A
    pair's centred sums follow by removing its own mean. Where that mean lies more than half a
    standard deviation from its column's (values missing where they are high, say), the
    subtraction would cost digits, and the pair is formed from its rows alone."""
    k, n = len(columns), valid[0].size
    incomplete = np.flatnonzero(~np.logical_and.reduce(valid))
    if not incomplete.size:    # nothing missing: the pairs share every row
        X = np.empty((n, k), order="F")
        for j, values in enumerate(columns):
            X[:, j] = values
        try:
            return correlation_matrix(X), np.full((k, k), float(n))
        except OverflowError:  # one column beyond the double range: column by column below
            pass
    A = np.zeros((n, k), order="F")
    usable = np.ones(k, dtype=bool)
    for j, (values, here) in enumerate(zip(columns, valid)):
        try:
            A[here, j] = centred_columns(values[here].reshape(-1, 1))[1][:, 0]
        except OverflowError:  # a spread beyond the largest double: its cells stay empty
            usable[j] = False
    absent = np.column_stack([~here[incomplete] for here in valid]).astype(np.float64)
    part = A[incomplete]
    with quiet_numerics():
        N = n - absent.sum(axis=0)[:, None] - absent.sum(axis=0)[None, :] + absent.T @ absent
        cross = A.T @ A
        # sums[i, j]: column i over the rows where column j is present.
        sums = A.sum(axis=0)[:, None] - part.T @ absent
        squares = np.einsum("ij,ij->j", A, A)[:, None] - (part * part).T @ absent
        shift = sums * sums / N
        var_i, var_j = squares - shift, (squares - shift).T
        R = (cross - sums * sums.T / N) / np.sqrt(var_i * var_j)
        lopsided = (shift > 0.25 * squares) | (shift > 0.25 * squares).T
    R = np.clip(R, -1.0, 1.0)
    R[~usable, :] = np.nan
    R[:, ~usable] = np.nan
    for i, j in zip(*np.nonzero(np.triu(lopsided & (N >= 3), 1))):
        if usable[i] and usable[j]:
            both = valid[i] & valid[j]
            R[i, j] = R[j, i] = pearson_pair(columns[i][both], columns[j][both])[0]
    return R, N


def pearson_pair(x, y):
    r = float(correlations(np.column_stack([x, y]))[0, 1])
    return r, r_p(r, x.size - 2)


def spearman_pair(x, y):
    return pearson_pair(stats.rankdata(x), stats.rankdata(y))


def kendall_pair(x, y):
    result = stats.kendalltau(x, y)
    return float(result[0]), float(result[1])


PAIR = {"pearson": pearson_pair, "spearman": spearman_pair, "kendall": kendall_pair}


def stars(p):
    if p is None or not math.isfinite(p):
        return ""
    return "***" if p < 0.001 else "**" if p < 0.01 else "*" if p < 0.05 else ""


def matrix_tables(names, matrix, p_matrix, ids, matrix_title, p_title, note):
    """The coefficient table and the p table shared by both procedures."""
    columns = [col("var", tr("corr.var"), "left")] + [
        col("c%d" % j, name) for j, name in enumerate(names)]
    coef_rows, p_rows = [], []
    for i, name in enumerate(names):
        coef_row, p_row = [name], [name]
        for j in range(len(names)):
            r, p = matrix[i][j], p_matrix[i][j]
            if i == j:
                coef_row.append("1")
                p_row.append("—")
            elif r is None:
                coef_row.append("")
                p_row.append("")
            else:
                coef_row.append(fnum(r, 3) + stars(p))
                p_row.append(fnum(p, 3) if p is not None else "")
        coef_rows.append(coef_row)
        p_rows.append(p_row)
    return [
        table(ids[0], matrix_title, columns, coef_rows, [note]),
        table(ids[1], p_title, columns, p_rows),
    ]


@register("correlation")
def correlation(params):
    """Correlation matrix of ``variables`` (Pearson, Spearman or Kendall's tau-b) with
    pairwise deletion: each pair over the cases that hold both values, empty below 3 such
    cases or where the coefficient is not finite. The p values are two-sided: for Pearson and
    Spearman (Pearson's on the pair's average ranks) from t = r sqrt((n - 2) / (1 - r²)) on
    n - 2 df, for Kendall the library's."""
    names = param_names(params, "variables", required=False)
    if len(names) < 2:
        raise ValueError(tr("err.need2Vars"))
    method = params.get("method")
    method = "pearson" if method is None else method
    if not isinstance(method, str) or method not in METHOD_WORDS:
        raise ValueError(tr("err.unknownCorr", method=str(method)[:40]))
    columns = [numeric_series(name).to_numpy() for name in names]
    valid = [~np.isnan(c) for c in columns]
    k = len(names)
    if method == "pearson":
        R, N = pearson_matrix(columns, valid)
        P = r_p_matrix(R, N)
        formed = np.isfinite(R) & (N >= 3)
        matrix = [[float(R[i, j]) if formed[i, j] else None for j in range(k)] for i in range(k)]
        p_matrix = [[num(P[i, j]) if formed[i, j] else None for j in range(k)] for i in range(k)]
        for i in range(k):
            matrix[i][i], p_matrix[i][i] = 1.0, 0.0
        return correlation_result(names, method, matrix, p_matrix, N.astype(int).tolist())
    matrix = [[None] * k for _ in range(k)]
    p_matrix = [[None] * k for _ in range(k)]
    n_matrix = [[0] * k for _ in range(k)]
    pair = PAIR[method]
    # Pairs of columns without a missing value share their rows: their rank correlations
    # come from one matrix of all such columns' ranks, not a pass per pair.
    whole = [j for j, v in enumerate(valid) if v.all()]
    at = {j: a for a, j in enumerate(whole)}
    shared = None
    if method == "spearman" and len(whole) >= 2:
        block = [stats.rankdata(columns[j]) for j in whole]
        try:
            with quiet_numerics():
                shared = correlation_matrix(np.column_stack(block))
        except OverflowError:  # one column beyond the double range: pair by pair instead
            shared = None

    def pair_of(i, j, both):
        if shared is not None and i in at and j in at:
            r = float(shared[at[i], at[j]])
            return r, r_p(r, int(both.sum()) - 2)
        return pair(columns[i][both], columns[j][both])
    with quiet_numerics():
        for i in range(k):
            n_matrix[i][i] = int(valid[i].sum())
            matrix[i][i], p_matrix[i][i] = 1.0, 0.0
            for j in range(i + 1, k):
                both = valid[i] & valid[j]
                count = int(both.sum())
                n_matrix[i][j] = n_matrix[j][i] = count
                if count < 3:
                    continue
                r, p = pair_of(i, j, both)
                if not math.isfinite(r):
                    continue
                # The coefficient and its p are symmetric in the pair.
                matrix[i][j] = matrix[j][i] = r
                p_matrix[i][j] = p_matrix[j][i] = num(p)
    return correlation_result(names, method, matrix, p_matrix, n_matrix)


def correlation_result(names, method, matrix, p_matrix, n_matrix):
    word = METHOD_WORDS[method]
    return {
        "title": tr("corr.resultTitle", method=word),
        "tables": matrix_tables(names, matrix, p_matrix, ("corr_matrix", "corr_pvalues"),
                                tr("corr.matrixTitle", method=word), tr("corr.pTitle"),
                                tr("corr.note")),
        "summary": {"variables": names, "method": method, "matrix": matrix,
                    "pMatrix": p_matrix, "nMatrix": n_matrix},
    }


@register("partial_corr")
def partial_corr(params):
    """Pearson partial correlations of ``variables`` controlling for ``controls``
    (a control that is also among the variables is not controlled for), listwise over all of
    them: r = -P_01 / sqrt(P_00 P_11) with P the inverse of the correlation matrix of the pair
    and the controls; two-sided p from t on n - 2 - (number of controls) df, none where |r| is 1."""
    names = param_names(params, "variables", required=False)
    controls = param_names(params, "controls", required=False)
    if len(names) < 2:
        raise ValueError(tr("err.need2Vars"))
    if not controls:
        raise ValueError(tr("err.needControl"))
    used = [c for c in dict.fromkeys(controls) if c not in names]
    data = np.column_stack([numeric_series(name).to_numpy() for name in names + used])
    data = data[~np.isnan(data).any(axis=1)]
    n, k, kc = data.shape[0], len(names), len(used)
    if n < k + kc + 2:
        raise ValueError(tr("err.fewValid"))
    df = n - 2 - kc
    matrix = [[None] * k for _ in range(k)]
    p_matrix = [[None] * k for _ in range(k)]
    with quiet_numerics():
        R = correlations(data)
        rest = list(range(k, k + kc))
        for i in range(k):
            matrix[i][i], p_matrix[i][i] = 1.0, 0.0
            for j in range(k):
                if i == j:
                    continue
                index = [i, j] + rest
                sub = R[np.ix_(index, index)]
                if not np.isfinite(sub).all():
                    continue
                try:
                    P = np.linalg.inv(sub)
                except np.linalg.LinAlgError:
                    continue
                r = -P[0, 1] / math.sqrt(P[0, 0] * P[1, 1]) if P[0, 0] * P[1, 1] > 0 else math.nan
                if not math.isfinite(r):
                    continue
                r = min(1.0, max(-1.0, float(r)))
                matrix[i][j] = r
                p_matrix[i][j] = None if abs(r) == 1.0 else num(r_p(r, df))
    joined = ", ".join(controls)
    return {
        "title": tr("corr.partialResultTitle", controls=joined),
        "tables": matrix_tables(names, matrix, p_matrix,
                                ("partial_corr_matrix", "partial_corr_pvalues"),
                                tr("corr.partialMatrixTitle", controls=joined), tr("corr.pTitle"),
                                tr("corr.partialNote")),
        "summary": {"variables": names, "controls": controls, "matrix": matrix,
                    "pMatrix": p_matrix, "n": n},
        "n": n,
    }
