"""What the model procedures (regression, logistic, GLM, GEE, mixed, survival) share:
complete-case reading, a centred design, the map of its estimates back to the variables'
own scale, safe exponentials, interval cells and the bounded-work limit on categories.

The fits run on centred predictors scaled to [-1, 1]: a large common level (a year, an
income) or a large unit never enters the iterations, and the slopes, their errors and
every test of them are unchanged by that shift. Only the constant moves; it is mapped back
with its covariance, so its standard error is that of the model on the raw variables.
"""

import math

import numpy as np
import pandas as pd
from scipy import linalg

from cells import number_text
from engine import get_series, numeric_series, label_of, fpp, interval_text, col, table
from i18n import tr
from numerics import quiet_numerics, centred_columns
from params import param_name, param_names

# A variable with more distinct values than this as a category or cluster is refused:
# it is almost always an ID column picked by mistake, and it would cost a parameter or a
# matrix row per value.
MAX_LEVELS = 200


def check_levels(name, k, maximum=MAX_LEVELS):
    if k > maximum:
        raise ValueError(tr("err.tooManyCategories", name=name, k=k, max=maximum))


def present(value):
    return value is not None and not (isinstance(value, float) and value != value)


def complete_cases(numeric_names, raw_names=()):
    """Complete cases of the numeric variables (``numeric_series``) and the stored columns
    ``raw_names`` (``get_series``): (mask over the loaded rows, {name: values kept})."""
    columns = {}
    mask = None
    for name in numeric_names:
        values = numeric_series(name).to_numpy()
        columns[name] = values
        ok = ~np.isnan(values)
        mask = ok if mask is None else mask & ok
    for name in raw_names:
        values = get_series(name).to_numpy()
        columns[name] = values
        ok = (~np.isnan(values) if values.dtype == np.float64 else
              np.fromiter((present(v) for v in values), dtype=bool, count=len(values)))
        mask = ok if mask is None else mask & ok
    # The columns are the accessors' own copies: kept as they are when no row drops out.
    whole = mask is not None and bool(mask.all())
    kept = {name: values if whole else values[mask] for name, values in columns.items()}
    return mask, kept


def full_column_rank(D):
    """Whether the columns of D are linearly independent: each keeps more than 1e-10 of its
    length after its projection on the others is removed (the diagonal of R in the QR of the
    unit-length columns), the same test as the linear regression's fits."""
    W = D / np.sqrt(np.einsum("ij,ij->j", D, D))
    diag = np.abs(np.diag(np.linalg.qr(W, mode="r")))
    return bool(diag.min() > 1e-10)


class CentredDesign:
    """Predictors X (n x k) as (X - means) / scales, refusing a constant column by name and,
    with ``full_rank``, exactly collinear columns (the fits would otherwise return an
    arbitrary split of the shared effect with meaningless errors)."""

    def __init__(self, X, names, full_rank=True):
        X = np.asarray(X, dtype=np.float64).reshape(len(X), len(names))
        try:
            self.means, self.D, self.scales = centred_columns(X)
        except OverflowError:  # a spread beyond the largest double
            raise ValueError(tr("err.fitFailed")) from None
        for j, name in enumerate(names):
            if not np.any(self.D[:, j] != 0.0):
                raise ValueError(tr("err.constantPredictor", name=name))
        if full_rank and len(names) > 1 and not full_column_rank(self.D):
            raise ValueError(tr("err.collinearPredictors"))
        self.names = list(names)

    def with_constant(self):
        return np.column_stack([np.ones(self.D.shape[0]), self.D])

    def to_raw(self, params, cov):
        """Estimates and covariance of [constant, slopes] on the centred design mapped to
        the raw predictors: slope_j / scale_j, constant - sum mean_j slope_j / scale_j."""
        k = len(self.names)
        T = np.zeros((k + 1, k + 1))
        T[0, 0] = 1.0
        T[0, 1:] = -self.means / self.scales
        T[1:, 1:] = np.diag(1.0 / self.scales)
        params = T @ np.asarray(params, dtype=np.float64)
        cov = T @ np.asarray(cov, dtype=np.float64) @ T.T
        return params, cov


def check_spread(y):
    """Refuse a dependent whose spread lies beyond the largest double."""
    try:
        centred_columns(np.asarray(y, dtype=np.float64).reshape(-1, 1))
    except OverflowError:
        raise ValueError(tr("err.fitFailed")) from None


def numeric_model_data(dependent, names, full_rank=True):
    """The complete cases of a numeric ``dependent`` and its predictors ``names``:
    (mask over the loaded rows, the dependent's values, the predictors' ``CentredDesign``).
    Refused with fewer cases than the predictors and the constant plus one, and for a
    dependent whose spread lies beyond the largest double."""
    mask, kept = complete_cases([dependent] + names)
    y = kept[dependent]
    if y.size <= len(names) + 1:
        raise ValueError(tr("err.fewValid"))
    check_spread(y)
    design = CentredDesign(np.column_stack([kept[name] for name in names]), names, full_rank)
    return mask, y, design


# Newton's method: at most this many steps; a step whose predicted gain in log-likelihood
# is below GAIN_TOLERANCE and that moves no estimate by more than STEP_TOLERANCE of the
# largest (or of 1) ends the fit as converged.
MAX_ITERATIONS = 100
GAIN_TOLERANCE = 1e-16
STEP_TOLERANCE = 1e-6
# Steps that gain less than this and do not shrink run along a ridge of the likelihood
# towards an estimate at infinity.
FLAT_GAIN = 1e-8
# A matrix whose scaled form has a Cholesky pivot below this (a condition number above about
# 1e14) is taken as singular.
SINGULAR_PIVOT = 1e-7


def cholesky_scaled(information):
    """(L, s): the Cholesky factor of information / (s s') with s the square roots of its
    diagonal, or None when that matrix is not positive definite or near-singular."""
    information = np.asarray(information, dtype=np.float64)
    s = np.sqrt(np.diag(information))
    if not (np.all(np.isfinite(information)) and np.all(s > 0)):
        return None
    try:
        L = np.linalg.cholesky(information / np.outer(s, s))
    except np.linalg.LinAlgError:
        return None
    if not np.diag(L).min() > SINGULAR_PIVOT:
        return None
    return L, s


def solve_information(information, gradient):
    """information^-1 gradient by the scaled Cholesky factor; None when singular."""
    factor = cholesky_scaled(information)
    if factor is None:
        return None
    L, s = factor
    y = linalg.solve_triangular(L, np.asarray(gradient, dtype=np.float64) / s, lower=True)
    return linalg.solve_triangular(L.T, y, lower=False) / s


def covariance(information):
    """The inverse of an information matrix; NaN throughout when it is singular (the
    standard errors cannot be formed)."""
    k = np.shape(information)[0]
    factor = cholesky_scaled(information)
    if factor is None:
        return np.full((k, k), np.nan)
    L, s = factor
    inverse = linalg.cho_solve((L, True), np.eye(k))
    return inverse / np.outer(s, s)


class NewtonFit:
    """The end of a Newton maximisation: ``theta``, its log-likelihood ``ll`` and
    ``information`` there, whether it ``converged``, and whether it ``ran_away`` (the
    likelihood stopped rising while an estimate kept moving: the optimum lies at infinity)."""

    def __init__(self, theta, ll, information, converged, ran_away):
        self.theta, self.ll, self.information = theta, ll, information
        self.converged, self.ran_away = converged, ran_away


def newton_maximise(evaluate, theta, max_iterations=None):
    """Maximise a log-likelihood by Newton (or Fisher-scoring) steps, halving a step that
    lowers it.

    ``evaluate(theta)`` returns (log-likelihood, gradient, information), the information
    being the negative Hessian or its expectation. Convergence needs both a negligible
    predicted gain (gradient' information^-1 gradient) and a negligible step: near a finite
    optimum Newton's steps shrink quadratically, while on a likelihood that keeps rising
    towards an infinite estimate (separated data) the gain falls below ``FLAT_GAIN`` but the
    steps do not shrink; three such steps in a row end the fit as run away (not converged). A
    start where the likelihood or its step cannot be formed is the catalogue's fit failure.
    """
    limit = MAX_ITERATIONS if max_iterations is None else max_iterations
    theta = np.asarray(theta, dtype=np.float64)
    with quiet_numerics():
        ll, gradient, information = evaluate(theta)
    if not math.isfinite(ll):
        raise ValueError(tr("err.fitFailed"))
    converged, flat, ran_away, previous = False, 0, False, math.inf
    for iteration in range(limit):
        with quiet_numerics():
            step = solve_information(information, gradient)
        if step is None or not np.all(np.isfinite(step)):
            if iteration == 0:
                raise ValueError(tr("err.fitFailed"))
            break
        gain = float(gradient @ step)
        size = float(np.max(np.abs(step), initial=0.0))
        small = gain <= GAIN_TOLERANCE
        still = size <= STEP_TOLERANCE * max(1.0, float(np.max(np.abs(theta), initial=0.0)))
        ridge = gain <= FLAT_GAIN and not still and size > 0.5 * previous
        previous = size
        length, taken = 1.0, None
        for _ in range(40):
            candidate = theta + length * step
            with quiet_numerics():
                trial = evaluate(candidate)
            # Rounding alone may lower the log-likelihood by a few units in its last place.
            if math.isfinite(trial[0]) and trial[0] >= ll - 1e-12 * (1.0 + abs(ll)):
                taken = candidate
                break
            length /= 2.0
        if taken is None:
            # No step length raises the log-likelihood: at the optimum when the step is
            # negligible, else on a flat ridge towards infinity.
            converged, ran_away = small and still, gain <= FLAT_GAIN and not still
            break
        theta = taken
        ll, gradient, information = trial
        if small and still:
            converged = True
            break
        flat = flat + 1 if ridge else 0
        if flat >= 3:
            ran_away = True
            break
    return NewtonFit(theta, ll, information, converged, ran_away)


def safe_exp(x):
    """exp(x), +inf on overflow for a positive argument and 0 for a negative one."""
    if x is None or not math.isfinite(x):
        return math.nan if x is None or x != x else (math.inf if x > 0 else 0.0)
    try:
        return math.exp(x)
    except OverflowError:
        return math.inf


def interval_cell(lower, upper, d=3):
    """"[lower, upper]" with ``d`` decimals; empty when either bound cannot be shown."""
    return interval_text(lower, upper, d)


def z_tests(b, se):
    """z = b / se (NaN when se is not above 0) and its two-sided normal p, as arrays."""
    from scipy import stats
    b, se = np.asarray(b, dtype=np.float64), np.asarray(se, dtype=np.float64)
    with quiet_numerics():
        z = np.where(se > 0, b / np.where(se > 0, se, 1.0), np.nan)
        p = 2.0 * stats.norm.sf(np.abs(z))
    return z, p


def stat_table(tid, title, metric, value, rows, footnotes=None):
    """A two-column measure/value table."""
    return table(tid, title, [col("stat", metric, "left"), col("value", value)],
                 [list(r) for r in rows], footnotes)


def p_cell(p):
    return fpp(p)


def category_label(variable, value):
    """A category's label: its value label, else an integral number as an integer, else as
    written; texts as they are."""
    if isinstance(value, str):
        return value
    label = label_of(variable, value)
    if label:
        return label
    value = float(value)
    return number_text(value)


def sorted_categories(values):
    """Distinct values in ascending order: numbers by value, texts by code point (a mixed
    column puts numbers first)."""
    distinct = set(values.tolist()) if hasattr(values, "tolist") else set(values)
    numbers = sorted(v for v in distinct if not isinstance(v, str))
    texts = sorted(v for v in distinct if isinstance(v, str))
    return numbers + texts


def sorted_category_codes(values):
    """The distinct values ascending (as ``sorted_categories``) and each case's index into
    them; a numeric column is coded by hashing rather than case by case."""
    if values.dtype == np.float64:
        codes, categories = pd.factorize(values, sort=True)
        return categories.tolist(), codes.astype(np.int64)
    categories = sorted_categories(values)
    position = {value: i for i, value in enumerate(categories)}
    codes = np.fromiter((position[v] for v in values.tolist()), dtype=np.int64, count=len(values))
    return categories, codes


def dependent_and_predictors(params):
    """The dependent's name and the predictors (in order, repeats dropped), refusing no
    predictors and a dependent among them."""
    dependent = param_name(params, "dependent")
    names = param_names(params, "predictors", required=False)
    if not names:
        raise ValueError(tr("err.pickOnePredictor"))
    if dependent in names:
        raise ValueError(tr("err.depInPredictors"))
    return dependent, list(dict.fromkeys(names))


def method_choice(params, key, choices, default, error_key):
    """The parameter ``key`` among ``choices`` (``default`` when absent); another value gets
    the procedure's own "unknown ..." sentence with the value."""
    value = params.get(key)
    value = default if value is None else value
    if not isinstance(value, str) or value not in choices:
        raise ValueError(tr(error_key, method=str(value)[:40]))
    return value
