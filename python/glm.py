"""Generalized linear models: Gaussian (identity link), binomial (logit), Poisson (log) and
gamma (log), with the likelihood-ratio test against the intercept-only model of the same
family and McFadden's pseudo R²."""

import math

import numpy as np
from scipy import stats

from engine import register, fnum, fpp, table
from i18n import tr
from models import (complete_cases, CentredDesign, quiet_numerics, col, num, interval_cell,
                    z_tests, stat_table, dependent_and_predictors, method_choice)

FAMILIES = ("gaussian", "binomial", "poisson", "gamma")


def family_of(name):
    import statsmodels.api as sm
    links = sm.families.links
    return {"gaussian": lambda: sm.families.Gaussian(),
            "binomial": lambda: sm.families.Binomial(),
            "poisson": lambda: sm.families.Poisson(),
            "gamma": lambda: sm.families.Gamma(links.log())}[name]()


def fit_quietly(model):
    """Fit with the library's default method; an exact fit or a numerical breakdown is the
    catalogue's sentence, never the library's."""
    from statsmodels.tools.sm_exceptions import PerfectSeparationError
    try:
        with quiet_numerics():
            return model.fit(tol=1e-12, maxiter=200)
    except PerfectSeparationError:
        raise ValueError(tr("err.exactFit")) from None
    except (np.linalg.LinAlgError, ValueError, OverflowError, FloatingPointError, ZeroDivisionError):
        raise ValueError(tr("err.fitFailed")) from None


def coefficient_records(names, params, se, ci):
    """Per predictor (the constant, index 0, has no record): b, se, z, p and the interval."""
    z, p = z_tests(params, se)
    return [{"name": name, "b": num(params[j]), "se": num(se[j]), "z": num(z[j]),
             "p": num(p[j]), "ciLow": num(ci[j][0]), "ciHigh": num(ci[j][1])}
            for j, name in enumerate(names, start=1)], (params[0], se[0], z[0], p[0])


def coefficient_rows(constant_label, constant, records, constant_interval=""):
    b, se, z, p = constant
    rows = [[constant_label, fnum(b, 3), fnum(se, 3), fnum(z, 3), fpp(p), constant_interval]]
    for c in records:
        rows.append([c["name"], fnum(c["b"], 3), fnum(c["se"], 3), fnum(c["z"], 3), fpp(c["p"]),
                     interval_cell(c["ciLow"], c["ciHigh"])])
    return rows


def coefficient_columns(prefix):
    return [col("name", tr(prefix + ".var"), "left"), col("b", tr(prefix + ".b")),
            col("se", tr(prefix + ".se")), col("z", tr(prefix + ".z")),
            col("p", tr(prefix + ".sig")), col("ci", tr(prefix + ".ci"))]


def raw_estimates(design, result):
    """Constant and slopes on the variables' scale, their errors and the slopes' intervals."""
    params, cov = design.to_raw(np.asarray(result.params), np.asarray(result.cov_params()))
    with quiet_numerics():
        se = np.sqrt(np.diag(cov))
    # The slopes' intervals do not move with the centring; only their unit does.
    ci = np.asarray(result.conf_int(), dtype=np.float64)
    ci[1:] = ci[1:] / design.scales[:, None]
    return params, se, ci


@register("glm")
def glm(params):
    import statsmodels.api as sm
    dependent, names = dependent_and_predictors(params)
    family = method_choice(params, "family", FAMILIES, "gaussian", "err.unknownFamily")
    _, kept = complete_cases([dependent] + names)
    y = kept[dependent]
    n = int(y.size)
    if n <= len(names) + 1:
        raise ValueError(tr("err.fewValid"))
    design = CentredDesign(np.column_stack([kept[name] for name in names]), names)
    result = fit_quietly(sm.GLM(y, design.with_constant(), family=family_of(family)))
    null = fit_quietly(sm.GLM(y, np.ones((n, 1)), family=family_of(family)))
    with quiet_numerics():
        ll1, ll0 = float(result.llf), float(null.llf)
        lr = 2.0 * (ll1 - ll0)
        lr_p = float(stats.chi2.sf(lr, len(names)))
        mcfadden = 1.0 - ll1 / ll0 if ll0 != 0 else math.nan
        deviance, aic, bic = float(result.deviance), float(result.aic), float(result.bic_llf)
    estimates, se, ci = raw_estimates(design, result)
    records, constant = coefficient_records(names, estimates, se, ci)
    tables = [
        stat_table("glm_fit", tr("glm.fitTitle"), tr("glm.metric"), tr("glm.value"), [
            [tr("glm.family"), tr("glm.family." + family)],
            [tr("glm.deviance"), fnum(deviance, 3)], [tr("glm.aic"), fnum(aic, 3)],
            [tr("glm.bic"), fnum(bic, 3)], [tr("glm.lr"), fnum(lr, 3)],
            [tr("glm.df"), str(len(names))], [tr("glm.lrSig"), fpp(lr_p)],
            [tr("glm.mcfadden"), fnum(mcfadden, 3)]]),
        table("glm_coefficients", tr("glm.coefTitle", dep=dependent), coefficient_columns("glm"),
              coefficient_rows(tr("glm.constant"), constant, records), [tr("glm.coefNote")]),
    ]
    summary = {"dependent": dependent, "predictors": names, "family": family, "n": n,
               "deviance": num(deviance), "aic": num(aic), "bic": num(bic), "lr": num(lr),
               "lrP": num(lr_p), "mcfadden": num(mcfadden), "coefficients": records}
    return {"title": tr("glm.resultTitle", dep=dependent), "tables": tables, "summary": summary,
            "n": n}
