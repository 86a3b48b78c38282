"""Exploratory factor analysis: principal components, principal axis or maximum-likelihood
extraction of the Pearson correlation matrix, varimax, promax or no rotation, and
regression-method (Thompson) factor scores.

Every extraction works on the engine's own correlation matrix (centred numerics), never on
one the fitting library forms from the raw data.
"""

import numpy as np
from statsmodels.multivariate.factor import Factor
from statsmodels.multivariate.factor_rotation import promax, rotate_factors

from engine import register, fnum, fpp, col, table, case_column
from i18n import tr
from numerics import quiet_numerics, centred_columns
from params import param_number, param_flag
from kmo import checked_correlation, complete_cases, ItemSums, kmo_bartlett, read_items

EXTRACTIONS = ("pca", "paf", "ml")
ROTATIONS = ("varimax", "promax", "none")
# Promax targets sign(v)|v|^4 of the varimax loadings; the library's own parameter is one
# above the exponent it applies (its target is |v|^k / v).
PROMAX_POWER = 4
# The likelihood optimiser updates a dense inverse Hessian over every loading and uniqueness
# (k(m + 1) parameters, cubic work per step): 300 parameters take a few seconds.
MAX_ML_PARAMETERS = 300


class FallbackToComponents(Exception):
    """A guarded extraction failed or did not converge; ``reason`` is a catalogue text."""

    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


def sorted_eigen(R):
    values, vectors = np.linalg.eigh(R)
    order = np.argsort(values)[::-1]
    return values[order], vectors[:, order]


def component_loadings(values, vectors, m):
    return vectors[:, :m] * np.sqrt(np.maximum(values[:m], 0.0))


def common_factor_loadings(R, n, m, method):
    """Principal-axis or maximum-likelihood loadings (k x m) of R.

    Raises ``FallbackToComponents`` when the library fails, or when the likelihood
    optimisation ends without converging (the library only warns then).
    """
    with quiet_numerics():
        try:
            fit = Factor(corr=R, n_factor=m, method="pa" if method == "paf" else "ml",
                         nobs=n).fit()
            loadings = np.asarray(fit.loadings, dtype=np.float64)
        except Exception:  # any library failure takes the principal-component fallback
            raise FallbackToComponents(tr("factor.fitFailed"))
    retvals = getattr(fit, "mle_retvals", None)
    if retvals is not None and not retvals.success:
        raise FallbackToComponents(tr("factor.notConverged"))
    if loadings.ndim != 2 or not np.isfinite(loadings).all():
        raise FallbackToComponents(tr("factor.fitFailed"))
    if loadings.shape[1] < m:
        loadings = np.hstack([loadings, np.zeros((loadings.shape[0], m - loadings.shape[1]))])
    return loadings


def rotate(L, rotation):
    """(shown loadings, structure matrix) of the rotated solution.

    Orthogonal rotations give one matrix for both. The library's promax returns A·T with
    T'T the factor correlation Φ; that product is the structure matrix, and the pattern
    shown is A·(T')⁻¹ (so that pattern · Φ = structure).
    """
    if rotation == "none" or L.shape[1] < 2:
        return L, L
    with quiet_numerics():
        if rotation == "varimax":
            rotated, _ = rotate_factors(L, "varimax")
            return rotated, rotated
        structure, T = promax(L, PROMAX_POWER + 1)
        pattern = L @ np.linalg.inv(T).T
    return pattern, structure


def scores_for(X, W):
    """Scores Z·W, Z the complete cases standardised with their mean and SD (n - 1)."""
    _, D, _ = centred_columns(X)
    # Deviations in their own scale divided by their own root sum of squares: the
    # standardised values come out free of each column's level and scale.
    norms = np.sqrt(np.sum(D * D, axis=0) / (X.shape[0] - 1))
    return (D / norms) @ W


def loading_columns(m):
    return [col("name", tr("factor.var"), "left")] + [col("f%d" % i, "F%d" % (i + 1)) for i in range(m)]


def loading_rows(names, M):
    return [[name] + [fnum(v, 3) for v in M[i]] for i, name in enumerate(names)]


@register("factor_efa")
def factor_efa(params):
    """Exploratory factor analysis of ``variables`` (at least three), listwise, on their
    Pearson correlation matrix R.

    Extraction by principal components (eigenvectors times the root of their eigenvalues),
    principal axis or maximum likelihood, the latter two falling back to components with a
    warning when their fit fails; the number of factors is ``nFactors`` (at most k) or else the
    count of eigenvalues above 1 (at least one). Rotation varimax (on the unnormalised
    loadings), promax (power 4; the pattern matrix shown, communalities and explained variance
    those of the extraction) or none. Initial communalities are 1 for components and the
    squared multiple correlations otherwise; explained variance is the squared loadings over k.
    Scores by the regression (Thompson) method, W = R⁻¹ times the structure matrix, on the items
    standardised with the divisor n - 1."""
    names = read_items(params, "err.factor3vars")
    extraction = params.get("extraction", "pca")
    if extraction is None:
        extraction = "pca"
    if extraction not in EXTRACTIONS:
        raise ValueError(tr("err.unknownExtraction", method=extraction))
    requested = param_number(params, "nFactors", 0)
    save_scores = param_flag(params, "saveScores", False)
    sums = ItemSums(names)
    n, k = sums.n, len(names)
    if n < k + 2:
        raise ValueError(tr("err.fewValid"))
    R = checked_correlation(sums.R)
    tests = kmo_bartlett(n, names, R)

    values, vectors = sorted_eigen(R)
    if requested >= 1:
        m = min(int(requested), k)
    else:
        m = min(max(int(np.sum(values > 1.0)), 1), k)

    if extraction == "ml" and k * (m + 1) > MAX_ML_PARAMETERS:
        raise ValueError(tr("factor.mlTooLarge", max=MAX_ML_PARAMETERS, count=k * (m + 1)))
    warnings = []
    fallback = False
    if extraction == "pca":
        L = component_loadings(values, vectors, m)
    else:
        try:
            L = common_factor_loadings(R, n, m, extraction)
        except FallbackToComponents as failure:
            warnings.append(tr("warn.factorConverge", msg=failure.reason))
            L = component_loadings(values, vectors, m)
            fallback = True

    rotation = params.get("rotation", "varimax")
    if rotation is None:
        rotation = "varimax"
    if rotation not in ROTATIONS:
        raise ValueError(tr("err.unknownRotation", method=rotation))
    shown, structure = rotate(L, rotation)
    oblique = rotation == "promax" and m >= 2

    # Communalities and explained variance are those of the extraction whenever the rotation
    # is oblique: correlated factors' squared pattern loadings do not add up to them.
    basis = L if oblique else shown
    communalities = np.sum(basis * basis, axis=1)
    explained = np.sum(basis * basis, axis=0) / k
    cumulative = np.cumsum(explained)
    components = extraction == "pca" or fallback
    if components:
        initial = np.ones(k)
    else:
        # Principal-axis and likelihood solutions start from the squared multiple correlations.
        with quiet_numerics():
            initial = 1.0 - 1.0 / np.diag(np.linalg.inv(R))

    tables = [
        table("factor_kmo", tr("factor.kmoTitle"),
              [col("stat", tr("factor.metric"), "left"), col("value", tr("factor.value"))],
              [[tr("factor.kmo"), fnum(tests["kmo"], 3)],
               [tr("factor.bartlettChi2"), fnum(tests["chi2"], 3)],
               [tr("factor.df"), str(tests["df"])],
               [tr("factor.bartlettSig"), fpp(tests["p"])]],
              [tr("factor.kmoNote")]),
        table("factor_communalities", tr("factor.commTitle"),
              [col("name", tr("factor.var"), "left"), col("initial", tr("factor.initial")),
               col("extraction", tr("factor.extraction"))],
              [[name, fnum(initial[i], 3), fnum(communalities[i], 3)] for i, name in enumerate(names)]),
        table("factor_variance", tr("factor.varianceTitle"),
              [col("factor", tr("factor.factor"), "left"), col("eigen", tr("factor.eigenvalue")),
               col("pct", tr("factor.pctVariance")), col("cum", tr("factor.cumulative"))],
              [["F%d" % (j + 1), fnum(values[j], 3) if extraction == "pca" else "",
                fnum(explained[j] * 100, 2), fnum(cumulative[j] * 100, 2)] for j in range(m)],
              [tr("factor.varianceNote")] + ([tr("factor.obliqueNote")] if oblique else [])),
    ]
    if rotation == "none":
        tables.append(table("factor_loadings", tr("factor.loadingsTitle"), loading_columns(m),
                            loading_rows(names, shown)))
    else:
        tables.append(table("factor_unrotated", tr("factor.unrotatedTitle"), loading_columns(m),
                            loading_rows(names, L)))
        tables.append(table("factor_rotated", tr("factor.rotatedTitle"), loading_columns(m),
                            loading_rows(names, shown)))

    result = {"title": tr("factor.resultTitle"), "tables": tables, "warnings": warnings, "n": n}
    if save_scores:
        with quiet_numerics():
            # Regression scores regress the factors on the items: R⁻¹ times the items'
            # correlations with the factors, which is the structure matrix.
            W = np.linalg.solve(R, structure)
            X, rows, total = complete_cases(names)
            scores = scores_for(X, W)
        tables.append(table("factor_score_coef", tr("factor.scoreCoefTitle"), loading_columns(m),
                            loading_rows(names, W),
                            [tr("factor.promaxScoreNote" if oblique else "factor.scoreNote")]))
        exports = []
        for j in range(m):
            exports.append({"name": "F%d" % (j + 1), "label": tr("factor.scoreLabel"),
                            "values": case_column(total, rows, scores[:, j])})
        result["exports"] = exports

    result["summary"] = {
        "variables": list(names),
        "kmo": tests["kmo"],
        "bartlett": {"chi2": tests["chi2"], "df": tests["df"], "p": tests["p"]},
        "eigenvalues": [float(v) for v in values],
        "nFactors": int(m),
        "extraction": extraction,
        "rotation": rotation,
        "loadings": L.tolist(),
        "rotatedLoadings": shown.tolist(),
        "communalities": communalities.tolist(),
        "varianceExplained": explained.tolist(),
        "n": n,
    }
    return result
