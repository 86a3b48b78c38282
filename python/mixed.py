"""Linear mixed model with a random intercept per group, fitted by REML, with the
intraclass correlation of the random intercept.

The fixed effects' standard errors are those of generalized least squares at the estimated
variances, (X' V^-1 X)^-1, not the library's inverse Hessian of the joint parameters.

The variables enter as data columns, never through a model expression, so a name with
blanks, brackets or operators is only a name.
"""

import numpy as np
from scipy import stats

import engine as core
from engine import register, fnum, fpp, table
from i18n import tr
from gee import clustered_cases
from glm import coefficient_columns
from models import quiet_numerics, num, interval_cell, z_tests, stat_table, \
    dependent_and_predictors

# Each group costs the fit a pass of its own per iteration: beyond this many the run is
# refused rather than left to run for minutes.
MAX_GROUPS = 20000


def gls_covariance(X, codes, groups, var_u, var_e):
    """(X' V^-1 X)^-1 at the estimated variances, V block-diagonal with var_e I + var_u 11'
    per group (by Woodbury: V_g^-1 = (I - w_g 11') / var_e, w_g = var_u / (var_e + n_g var_u))."""
    sums = np.zeros((groups, X.shape[1]))
    np.add.at(sums, codes, X)
    sizes = np.bincount(codes, minlength=groups).astype(np.float64)
    w = var_u / (var_e + sizes * var_u)
    information = (X.T @ X - (sums.T * w) @ sums) / var_e
    return np.linalg.inv(information)


@register("mixed_lm")
def mixed_lm(params):
    from statsmodels.regression.mixed_linear_model import MixedLM
    dependent, names = dependent_and_predictors(params)
    group = core.param_name(params, "group", required=False)
    if not group:
        raise ValueError(tr("err.needGroup"))
    if group in names or group == dependent:
        raise ValueError(tr("err.groupInPredictors"))
    y, n, codes, groups, design = clustered_cases(dependent, names, group, "err.needGroup2", MAX_GROUPS)
    try:
        with quiet_numerics():
            exog = design.with_constant()
            model = MixedLM(y, exog, groups=codes)
            # The library's default stop leaves the variances good to about four digits, a
            # unit off in the fourth printed decimal; a tight gradient stop takes them to ten.
            result = model.fit(reml=True, method="bfgs", gtol=1e-10)
            if not result.converged:
                result = model.fit(reml=True)
            var_u = float(np.asarray(result.cov_re)[0, 0])
            var_e = float(result.scale)
            estimates, cov = design.to_raw(np.asarray(result.fe_params),
                                           gls_covariance(exog, codes, groups, var_u, var_e))
            se = np.sqrt(np.diag(cov))
            # The REML likelihood holds log |X' V^-1 X|, which the centring and scaling of
            # the design shift by 2 log |det T|: moved back to the variables' own scale.
            loglike = float(result.llf) - float(np.sum(np.log(design.scales)))
    except (np.linalg.LinAlgError, ValueError, OverflowError, FloatingPointError,
            ZeroDivisionError):
        raise ValueError(tr("err.fitFailed")) from None
    z, p = z_tests(estimates, se)
    q = float(stats.norm.ppf(0.975))
    total = var_u + var_e
    icc = var_u / total if total > 0 else None
    fixed = []
    for j, name in enumerate(["Intercept"] + names):
        b, s = float(estimates[j]), float(se[j])
        fixed.append({"name": name, "b": num(b), "se": num(s), "z": num(z[j]), "p": num(p[j]),
                      "ciLow": num(b - q * s), "ciHigh": num(b + q * s)})
    rows = [[tr("mixed.constant") if j == 0 else c["name"], fnum(c["b"], 3), fnum(c["se"], 3),
             fnum(c["z"], 3), fpp(c["p"]), interval_cell(c["ciLow"], c["ciHigh"])]
            for j, c in enumerate(fixed)]
    tables = [
        table("mixed_fixed", tr("mixed.fixedTitle", dep=dependent), coefficient_columns("mixed"),
              rows),
        stat_table("mixed_random", tr("mixed.randomTitle", group=group), tr("mixed.metric"),
                   tr("mixed.value"), [
                       [tr("mixed.randomVar"), fnum(var_u, 4)],
                       [tr("mixed.residualVar"), fnum(var_e, 4)],
                       [tr("mixed.icc"), fnum(icc, 3)],
                       ["-2 Log Likelihood", fnum(-2.0 * loglike, 3)],
                       [tr("mixed.groups"), str(groups)], [tr("mixed.n"), str(n)]],
                   [tr("mixed.note")]),
    ]
    summary = {"dependent": dependent, "predictors": names, "group": group, "n": n,
               "groups": groups, "fixed": fixed, "randomInterceptVariance": num(var_u),
               "residualVariance": num(var_e), "icc": num(icc) if icc is not None else None}
    return {"title": tr("mixed.resultTitle", dep=dependent), "tables": tables,
            "summary": summary, "n": n}
