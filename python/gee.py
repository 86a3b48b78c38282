"""Generalized estimating equations for observations clustered by a cluster variable, with
Gaussian, binomial or Poisson family, an independence, exchangeable or first-order
autoregressive working correlation and cluster-robust (sandwich) standard errors.

Under the autoregressive structure the observations of a cluster are in data order: their
position within the cluster is their time.
"""

import numpy as np

from engine import register, table, check_working_memory
from i18n import tr
from numerics import quiet_numerics
from params import param_name
from glm import family_of, raw_estimates, coefficient_records, coefficient_rows, \
    coefficient_columns
from models import (complete_cases, CentredDesign, stat_table, check_levels, sorted_category_codes,
                    dependent_and_predictors, method_choice)

FAMILIES = ("gaussian", "binomial", "poisson")
STRUCTURES = ("independence", "exchangeable", "AR1")
# The library's own iteration limit.
MAX_ITERATIONS = 60
# The fitting library's working memory, measured: per cluster (its own arrays and lists),
# per observation and model column, and under AR1 per pair of observations of a cluster
# (it forms each cluster's correlation matrix and several copies of it).
BYTES_PER_CLUSTER = 1536
BYTES_PER_CELL = 96
BYTES_PER_AR1_PAIR = 128


def working_memory(n, columns, sizes, structure):
    """Bytes the fit holds at its peak for ``n`` observations of ``columns`` model columns
    in clusters of ``sizes``. Its length (a pass over every cluster per iteration) is not
    bounded: a long fit can be stopped."""
    need = BYTES_PER_CLUSTER * len(sizes) + BYTES_PER_CELL * n * columns
    if structure == "AR1":
        need += BYTES_PER_AR1_PAIR * int(np.sum(np.asarray(sizes, dtype=np.float64) ** 2))
    return need


def working_correlation(name):
    import statsmodels.api as sm
    structures = sm.cov_struct
    if name == "AR1":
        class Autoregressive(structures.Autoregressive):
            # Where its search finds no positive correlation the library stores an
            # integer 0, and its solve for two-row clusters then fails on an integer
            # matrix divided in place: the parameter is kept a float.
            def update(self, params):
                super().update(params)
                self.dep_params = float(self.dep_params)

        return Autoregressive(grid=False)
    return structures.Exchangeable() if name == "exchangeable" else structures.Independence()


def settled(model, result):
    """Whether the estimating equations are solved at the estimates: one more step from the
    fit's final state (estimates and working correlation) moves no estimate by more than
    1e-6 of its standard error. The library's own flag tests the score before its last
    update of the working correlation, and in the dependent's absolute units."""
    try:
        update, _ = model._update_mean_params()
    except (np.linalg.LinAlgError, ValueError, AttributeError, FloatingPointError):
        return bool(result.converged)
    if update is None:
        return False
    params = np.asarray(result.params, dtype=np.float64)
    se = np.asarray(result.bse, dtype=np.float64)
    unit = np.where(np.isfinite(se) & (se > 0), se, 1.0 + np.abs(params))
    return bool(np.all(np.abs(np.asarray(update, dtype=np.float64)) <= 1e-6 * unit))


def clustered_cases(dependent, names, cluster, too_few_key, max_clusters=None):
    """Complete cases of the model and its cluster: (y, n, cluster codes, cluster count,
    centred design), refusing too few cases, fewer than 2 clusters (``too_few_key``) and
    more than ``max_clusters`` when one is given."""
    _, kept = complete_cases([dependent] + names, [cluster])
    y = kept[dependent]
    n = int(y.size)
    if n <= len(names) + 1:
        raise ValueError(tr("err.fewValid"))
    categories, codes = sorted_category_codes(kept[cluster])
    count = len(categories)
    if count < 2:
        raise ValueError(tr(too_few_key))
    if max_clusters is not None:
        check_levels(cluster, count, max_clusters)
    design = CentredDesign(np.column_stack([kept[name] for name in names]), names)
    return y, n, codes, count, design


@register("gee")
def gee(params):
    """Generalized estimating equations of ``dependent`` on an intercept and ``predictors``,
    listwise, for observations clustered by the stored values of ``cluster`` (at least two
    clusters), with the Gaussian (identity), binomial (logit) or Poisson (log) family and an
    independence, exchangeable or AR1 working correlation (a cluster's observations in data
    order). Standard errors are the cluster-robust sandwich ones, without a small-sample
    correction; z tests two-sided, intervals b -/+ z(.975) SE."""
    import statsmodels.api as sm
    dependent, names = dependent_and_predictors(params)
    cluster = param_name(params, "cluster", required=False)
    if not cluster:
        raise ValueError(tr("err.needCluster"))
    if cluster in names:
        raise ValueError(tr("err.clusterInPredictors"))
    family = method_choice(params, "family", FAMILIES, "gaussian", "err.unknownFamily")
    structure = method_choice(params, "correlation", STRUCTURES, "independence",
                              "err.unknownCorrelation")
    y, n, codes, clusters, design = clustered_cases(dependent, names, cluster,
                                                    "err.needCluster2")
    check_working_memory(working_memory(n, len(names) + 2, np.bincount(codes), structure))
    model = sm.GEE(y, design.with_constant(), groups=codes, family=family_of(family),
                   cov_struct=working_correlation(structure))
    from statsmodels.tools.sm_exceptions import PerfectSeparationError
    try:
        with quiet_numerics():
            result = model.fit(maxiter=MAX_ITERATIONS)
            if result is None:  # the library found no estimates or no covariance
                raise ValueError
            estimates, se, ci = raw_estimates(design, result.params, result.cov_params(),
                                              result.conf_int())
            converged = settled(model, result)
    except PerfectSeparationError:
        raise ValueError(tr("err.exactFit")) from None
    except (np.linalg.LinAlgError, ValueError, OverflowError, FloatingPointError,
            ZeroDivisionError):
        raise ValueError(tr("err.fitFailed")) from None
    records, constant = coefficient_records(names, estimates, se, ci)
    tables = [
        stat_table("gee_fit", tr("gee.fitTitle"), tr("gee.metric"), tr("gee.value"), [
            [tr("gee.family"), tr("glm.family." + family)],
            [tr("gee.correlation"), tr("gee.corr." + structure)],
            [tr("gee.clusters"), str(clusters)], [tr("gee.n"), str(n)]]),
        table("gee_coefficients", tr("gee.coefTitle", dep=dependent), coefficient_columns("gee"),
              coefficient_rows(tr("gee.constant"), constant, records), [tr("gee.coefNote")]),
    ]
    summary = {"dependent": dependent, "predictors": names, "cluster": cluster,
               "family": family, "correlation": structure, "n": n, "clusters": clusters,
               "coefficients": records}
    return {"title": tr("gee.resultTitle", dep=dependent), "tables": tables, "summary": summary,
            "n": n, "warnings": [] if converged else [tr("warn.notConverged")]}
