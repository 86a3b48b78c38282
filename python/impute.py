"""Imputation of missing values into new variables: series mean, median or mode, linear
regression on the data set's other numeric variables, or chained equations (MICE).

Every exported column holds one value per data-set row at that row: observed values copied,
filled values where one could be formed, null elsewhere.
"""

import math

import numpy as np
import pandas as pd
import statsmodels.api as sm
from statsmodels.imputation.mice import MICEData

import engine
from engine import register, get_variable, numeric_series, col, table
from i18n import tr
from numerics import quiet_numerics, moments, centred_columns
from params import param_names

METHODS = ("mean", "median", "mode", "regression", "mice")
MICE_CYCLES = 10
# Each chained-equation cycle fits one model per variable on all the others.
MAX_MICE_VARIABLES = 50
# Ten cycles of one regression per variable on all the others: the work grows with
# rows x variables²; 10,000 rows of 20 variables take about ten seconds.
MAX_MICE_WORK = 4_000_000
DEFAULT_SUFFIX = "_imp"


def read_suffix(params):
    suffix = params.get("suffix")
    if suffix is None or suffix == "":
        return DEFAULT_SUFFIX
    if not isinstance(suffix, str):
        raise ValueError(tr("err.paramChoice", name="suffix", value=str(suffix)[:40]))
    return suffix


def observed_mean(y):
    observed = y[~np.isnan(y)]
    return moments(observed).mean if observed.size else math.nan


def series_fill(y, method):
    """The value every missing case of ``y`` gets under mean, median or mode."""
    observed = y[~np.isnan(y)]
    if method == "mode":
        if not observed.size:
            raise ValueError(tr("err.imputeNoData"))
        values, counts = np.unique(observed, return_counts=True)
        return float(values[np.argmax(counts)])  # the smallest of equally frequent values
    if not observed.size:
        return math.nan
    return observed_mean(y) if method == "mean" else float(np.median(observed))


def regression_fill(target, y):
    """Missing values of ``y`` predicted by least squares on every other numeric variable of
    the data set (raw values, intercept); the observed mean where a predictor is missing or
    the complete rows are too few for the fit."""
    names = [name for name, record in engine._variables.items()
             if name != target and record.get("type") == "numeric"]
    if not names:
        raise ValueError(tr("err.imputeNeedPredictor"))
    P = np.column_stack([numeric_series(name).to_numpy(dtype=np.float64) for name in names])
    filled = y.copy()
    missing = np.isnan(y)
    mean = observed_mean(y)
    filled[missing] = mean
    predictors_seen = ~np.isnan(P).any(axis=1)
    training = predictors_seen & ~missing
    if training.sum() <= P.shape[1] + 1:
        return filled
    # Centred predictors keep the fit's cross-products free of the variables' levels.
    means, D, scales = centred_columns(P[training])
    with quiet_numerics():
        try:
            fit = sm.OLS(y[training], sm.add_constant(D, has_constant="add")).fit()
            to_predict = missing & predictors_seen
            if to_predict.any():
                Z = (P[to_predict] - means) / scales
                filled[to_predict] = fit.predict(np.column_stack([np.ones(len(Z)), Z]))
        except Exception:  # the library's own failure texts never reach the user
            raise ValueError(tr("impute.fitFailed", method=tr("impute.regression")))
    return filled


def mice_fill(names, columns):
    """All selected variables completed together by chained equations (the library's
    defaults, ten cycles). Rows missing on every variable are left missing."""
    if len(names) > MAX_MICE_VARIABLES:
        raise ValueError(tr("impute.miceTooMany", max=MAX_MICE_VARIABLES))
    X = np.column_stack(columns)
    if np.isnan(X).any() and len(names) < 2:
        raise ValueError(tr("impute.miceSingle"))
    work = X.shape[0] * len(names) ** 2
    if np.isnan(X).any() and work > MAX_MICE_WORK:
        raise ValueError(tr("impute.miceTooLarge", max=MAX_MICE_WORK, work=work))
    # The library builds model formulas from column names: plain internal names keep any
    # user name (blanks, Chinese, operators) out of them.
    internal = ["v%d" % j for j in range(len(names))]
    kept = np.flatnonzero(~np.isnan(X).all(axis=1))
    filled = X.copy()
    if not np.isnan(X[kept]).any():
        return [filled[:, j] for j in range(len(names))]
    frame = pd.DataFrame(X[kept], columns=pd.Index(internal, dtype=object))
    with quiet_numerics():
        try:
            data = MICEData(frame)
            data.update_all(MICE_CYCLES)
            completed = data.data[internal].to_numpy(dtype=np.float64)
        except Exception:  # the library's own failure texts never reach the user
            raise ValueError(tr("impute.fitFailed", method=tr("impute.mice")))
    if completed.shape != (len(kept), len(names)):
        raise ValueError(tr("impute.fitFailed", method=tr("impute.mice")))
    # The library drops the rows missing everywhere and renumbers the rest from 0.
    filled[kept] = completed
    return [filled[:, j] for j in range(len(names))]


@register("impute")
def impute(params):
    """Missing values of the numeric ``variables`` filled into new variables (the name plus
    ``suffix``): the series mean or median of the observed values, the mode (the smallest of
    equally frequent values), a least-squares prediction with intercept from every other numeric
    variable of the data set (the observed mean where a predictor is missing or the training rows
    are too few), or ten cycles of chained equations over the selected variables (no seed, so
    runs may differ). Observed values are copied unchanged."""
    names = param_names(params, "variables", required=False)
    if not names:
        raise ValueError(tr("err.pickOneVar"))
    method = params.get("method", "mean")
    if method is None:
        method = "mean"
    if not isinstance(method, str) or method not in METHODS:
        raise ValueError(tr("err.unknownImpute", method=method))
    suffix = read_suffix(params)
    for name in names:
        if get_variable(name).get("type") != "numeric":
            raise ValueError(tr("err.imputeNumeric", name=name))
    columns = [numeric_series(name).to_numpy(dtype=np.float64) for name in names]

    if method == "mice":
        results = mice_fill(names, columns)
    else:
        results = []
        for name, y in zip(names, columns):
            if not np.isnan(y).any():
                results.append(y)
            elif method == "regression":
                results.append(regression_fill(name, y))
            else:
                filled = y.copy()
                filled[np.isnan(y)] = series_fill(y, method)
                results.append(filled)

    filled_counts = {}
    exports = []
    for name, y, result in zip(names, columns, results):
        finite = np.isfinite(result)
        # Only values actually formed count as filled.
        filled_counts[name] = int((np.isnan(y) & finite).sum())
        exports.append({
            "name": name + suffix,
            "label": tr("impute.label", name=name),
            "values": result.tolist(),  # a value not formed (NaN) is written as null
        })
    label = tr("impute." + method)
    n = len(columns[0])
    rows = [[name, label, str(filled_counts[name]), name + suffix] for name in names]
    summary_table = table(
        "impute_summary", tr("impute.resultTitle"),
        [col("name", tr("impute.var"), "left"), col("method", tr("impute.method"), "left"),
         col("filled", tr("impute.filled")), col("target", tr("impute.target"), "left")],
        rows, [tr("impute.note")])
    return {
        "title": tr("impute.resultTitle"),
        "tables": [summary_table],
        "summary": {"method": method, "suffix": suffix, "filled": filled_counts, "n": n},
        "n": n,
        "exports": exports,
    }
