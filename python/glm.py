"""Generalized linear models: Gaussian (identity link), binomial (logit), Poisson (log) and
gamma (log), with the likelihood-ratio test against the intercept-only model of the same
family and McFadden's pseudo R²."""

import math

import numpy as np
from scipy import stats

import engine as core
from engine import register, fnum, fpp, table
from i18n import tr
from models import (complete_cases, CentredDesign, quiet_numerics, col, num, interval_cell,
                    z_tests, stat_table, dependent_and_predictors, method_choice, check_spread)

FAMILIES = ("gaussian", "binomial", "poisson", "gamma")


def family_of(name):
    import statsmodels.api as sm
    links = sm.families.links
    return {"gaussian": lambda: sm.families.Gaussian(),
            "binomial": lambda: sm.families.Binomial(),
            "poisson": lambda: sm.families.Poisson(),
            "gamma": lambda: sm.families.Gamma(links.log())}[name]()


class Fitted:
    """What the procedure reads of a GLM fit, on the dependent's own scale."""

    def __init__(self, result, shift=0.0, scale=1.0, log_link=False, n=0):
        # The dependent was fitted as (y - shift) / scale; the estimates are mapped back.
        # Identity link: every estimate scales and the constant moves by the shift; log link
        # (no shift): only the constant moves, by log(scale). The log-likelihood of y is that
        # of the scaled values less n log(scale).
        params = np.asarray(result.params, dtype=np.float64).copy()
        cov = np.asarray(result.cov_params(), dtype=np.float64).copy()
        ci = np.asarray(result.conf_int(), dtype=np.float64).copy()
        if log_link:
            params[0] += math.log(scale)
            ci[0] += math.log(scale)
            deviance = float(result.deviance)
        else:
            params *= scale
            cov *= scale * scale
            ci *= scale
            params[0] += shift
            ci[0] += shift
            deviance = float(result.deviance) * scale * scale
        moved = n * math.log(scale)
        self.params, self.cov, self.ci, self.deviance = params, cov, ci, deviance
        self.llf = float(result.llf) - moved
        self.aic = float(result.aic) + 2.0 * moved
        self.bic = float(result.bic_llf) + 2.0 * moved


def power_of_two(value):
    """A power of two at or just above ``value`` (1 for 0), at most the largest double's:
    dividing by it is exact."""
    if not (value > 0 and math.isfinite(value)):
        return 1.0
    return math.ldexp(1.0, min(math.frexp(value)[1], 1023))


def fit_glm(y, X, family):
    """GLM of y on X with the family's link. The library's fitting loop calls any fit whose
    fitted values lie within 1e-8 of y, in absolute terms, an exact fit and stops: a
    Gaussian or gamma dependent is therefore fitted on a scale of about one (centred too
    under the identity link), where that test means a fit exact to eight digits. An exact
    Poisson fit is refitted by Newton's method, which has no such test. What remains exact,
    or a numerical breakdown, is the catalogue's sentence, never the library's."""
    import statsmodels.api as sm
    from statsmodels.tools.sm_exceptions import PerfectSeparationError
    shift, scale, log_link = 0.0, 1.0, family == "gamma"
    if family == "gaussian":
        shift = float(core.moments(y).mean)
        scale = power_of_two(float(np.max(np.abs(y - shift))))
    elif family == "gamma":
        scale = power_of_two(float(np.max(np.abs(y))))
    target = (y - shift) / scale
    if family == "gaussian" and not np.any(target):
        raise ValueError(tr("err.exactFit"))  # a constant dependent
    try:
        with quiet_numerics():
            model = sm.GLM(target, X, family=family_of(family))
            try:
                result = model.fit(tol=1e-12, maxiter=200)
            except PerfectSeparationError:
                if family != "poisson":
                    raise
                result = model.fit(method="newton", maxiter=200)
            return Fitted(result, shift, scale, log_link, y.size)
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


def raw_estimates(design, params, cov, ci):
    """Constant and slopes on the variables' scale, their errors and the slopes' intervals."""
    params, cov = design.to_raw(np.asarray(params), np.asarray(cov))
    with quiet_numerics():
        se = np.sqrt(np.diag(cov))
    # The slopes' intervals do not move with the centring; only their unit does.
    ci = np.array(ci, dtype=np.float64)
    ci[1:] = ci[1:] / design.scales[:, None]
    return params, se, ci


@register("glm")
def glm(params):
    dependent, names = dependent_and_predictors(params)
    family = method_choice(params, "family", FAMILIES, "gaussian", "err.unknownFamily")
    _, kept = complete_cases([dependent] + names)
    y = kept[dependent]
    n = int(y.size)
    if n <= len(names) + 1:
        raise ValueError(tr("err.fewValid"))
    check_spread(y)
    design = CentredDesign(np.column_stack([kept[name] for name in names]), names)
    result = fit_glm(y, design.with_constant(), family)
    null = fit_glm(y, np.ones((n, 1)), family)
    with quiet_numerics():
        ll1, ll0 = float(result.llf), float(null.llf)
        lr = 2.0 * (ll1 - ll0)
        lr_p = float(stats.chi2.sf(lr, len(names)))
        mcfadden = 1.0 - ll1 / ll0 if ll0 != 0 else math.nan
        deviance, aic, bic = result.deviance, result.aic, result.bic
    estimates, se, ci = raw_estimates(design, result.params, result.cov, result.ci)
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
