"""Generalized linear models: Gaussian (identity link), binomial (logit), Poisson (log) and
gamma (log), with the likelihood-ratio test against the intercept-only model of the same
family and McFadden's pseudo R²."""

import math

import numpy as np
from scipy import stats

from engine import register, fnum, fpp, num, col, table
from i18n import tr
from numerics import quiet_numerics, moments
from models import (numeric_model_data, interval_cell, z_tests, stat_table,
                    dependent_and_predictors, method_choice, newton_maximise, covariance)

FAMILIES = ("gaussian", "binomial", "poisson", "gamma")


def family_of(name):
    import statsmodels.api as sm
    links = sm.families.links
    return {"gaussian": lambda: sm.families.Gaussian(),
            "binomial": lambda: sm.families.Binomial(),
            "poisson": lambda: sm.families.Poisson(),
            "gamma": lambda: sm.families.Gamma(links.log())}[name]()


# The standard normal quantile of 97.5 %: the intervals are b +- NORMAL_975 se.
NORMAL_975 = 1.959963984540054


class Family:
    """One family with its link, in the terms of Fisher scoring: the inverse link, the
    iteration weight w = 1 / (V(mu) g'(mu)^2) and the score factor (y - mu) / (V(mu) g'(mu))."""

    def __init__(self, name):
        self.name = name
        self.log_link = name in ("poisson", "gamma")

    def mean(self, eta):
        if self.name == "gaussian":
            return eta
        if self.name == "binomial":
            from scipy.special import expit
            return expit(eta)
        return np.exp(eta)

    def link(self, mu):
        if self.name == "gaussian":
            return mu
        if self.name == "binomial":
            return math.log(mu / (1.0 - mu))
        return math.log(mu)

    def weight(self, mu):
        if self.name == "binomial":
            return mu * (1.0 - mu)
        if self.name == "poisson":
            return mu
        return np.ones_like(mu)

    def score_factor(self, y, mu):
        return (y - mu) / mu if self.name == "gamma" else y - mu

    def quasi_loglike(self, y, mu):
        """The log-likelihood of unit dispersion up to terms free of mu, whose gradient is the
        score: defined wherever mu is, also for values outside the family's support."""
        from scipy.special import xlogy
        if self.name == "gaussian":
            r = y - mu
            return -0.5 * float(r @ r)
        if self.name == "binomial":
            return float(np.sum(xlogy(y, mu) + xlogy(1.0 - y, 1.0 - mu)))
        if self.name == "poisson":
            return float(np.sum(xlogy(y, mu) - mu))
        return -float(np.sum(y / mu + np.log(mu)))

    def deviance(self, y, mu):
        """The family's deviance, with y log(y / mu) taken as 0 at y = 0."""
        tiny = np.finfo(np.float64).eps
        if self.name == "gaussian":
            r = y - mu
            return float(r @ r)
        if self.name == "poisson":
            return 2.0 * float(np.sum(y * np.log(np.maximum(y / mu, tiny)) - (y - mu)))
        if self.name == "binomial":
            return 2.0 * float(np.sum(
                y * np.log(np.maximum(y / (mu + 1e-20), tiny))
                + (1.0 - y) * np.log(np.maximum((1.0 - y) / (1.0 - mu + 1e-20), tiny))))
        ratio = np.maximum(y / mu, tiny)
        return 2.0 * float(np.sum(-np.log(ratio) + (y - mu) / mu))

    def dispersion(self, y, mu, df_residual):
        """Pearson's chi-square over the residual df for the Gaussian and gamma families, 1 for
        the others."""
        if self.name in ("binomial", "poisson"):
            return 1.0
        r = (y - mu) / mu if self.name == "gamma" else y - mu
        return float(r @ r) / df_residual

    def loglike(self, y, mu, scale):
        """The full log-likelihood: the Gaussian's at the maximum-likelihood variance, the
        gamma's at the Pearson dispersion ``scale``."""
        from scipy import special
        n = y.size
        if self.name == "gaussian":
            rss = float((y - mu) @ (y - mu))
            return -0.5 * n * (math.log(2.0 * math.pi * rss / n) + 1.0)
        if self.name == "poisson":
            return float(np.sum(y * np.log(mu) - mu - special.gammaln(y + 1.0)))
        if self.name == "binomial":
            return float(np.sum(-special.gammaln(y + 1.0) - special.gammaln(2.0 - y)
                                + y * np.log(mu / (1.0 - mu + 1e-200))
                                + np.log(1.0 - mu + 1e-200)))
        ratio = np.maximum(y / mu, np.finfo(np.float64).eps)
        shape = 1.0 / scale
        return float(np.sum(shape * np.log(shape * ratio) - shape * ratio
                            - special.gammaln(shape) - np.log(y)))


class Fitted:
    """What the procedure reads of a GLM fit, on the dependent's own scale: ``params``,
    ``cov``, ``ci``, ``deviance``, ``llf``, ``aic`` (-2 LL + 2 p), ``bic`` (-2 LL + p ln n) and
    whether the fit ``converged``."""

    def __init__(self, params, cov, deviance, llf, n, converged, shift=0.0, scale=1.0,
                 log_link=False):
        # The dependent was fitted as (y - shift) / scale; the estimates are mapped back.
        # Identity link: every estimate scales and the constant moves by the shift; log link
        # (no shift): only the constant moves, by log(scale). The log-likelihood of y is that
        # of the scaled values less n log(scale).
        params, cov = params.copy(), cov.copy()
        if log_link:
            params[0] += math.log(scale)
        else:
            params *= scale
            cov *= scale * scale
            params[0] += shift
            deviance *= scale * scale
        with quiet_numerics():
            se = np.sqrt(np.diag(cov))
        k = params.size
        moved = n * math.log(scale)
        self.params, self.cov, self.deviance = params, cov, deviance
        self.ci = np.column_stack([params - NORMAL_975 * se, params + NORMAL_975 * se])
        self.llf = llf - moved
        self.aic = -2.0 * self.llf + 2.0 * k
        self.bic = -2.0 * self.llf + math.log(n) * k
        self.converged = converged


def power_of_two(value):
    """A power of two at or just above ``value`` (1 for 0), at most the largest double's:
    dividing by it is exact."""
    if not (value > 0 and math.isfinite(value)):
        return 1.0
    return math.ldexp(1.0, min(math.frexp(value)[1], 1023))


class ExactFit(Exception):
    """Every fitted value lies on its case."""


def fit_glm(y, X, family):
    """GLM of y on X with the family's link, by Fisher scoring (iteratively reweighted least
    squares) on the p x p weighted cross products X'WX, from the intercept-only estimate.

    A Gaussian or gamma dependent is fitted on a scale of about one (centred too under the
    identity link). A Gaussian, binomial or gamma fit whose fitted values all lie within 1e-8
    of that scaled dependent is an exact fit (zero residuals, or categories the predictors
    separate), which no test can be formed on; an exact Poisson fit keeps its estimates. A
    numerical breakdown is the catalogue's sentence."""
    shift, scale = 0.0, 1.0
    if family == "gaussian":
        shift = float(moments(y).mean)
        scale = power_of_two(float(np.max(np.abs(y - shift))))
    elif family == "gamma":
        scale = power_of_two(float(np.max(np.abs(y))))
    target = (y - shift) / scale
    if family == "gaussian" and not np.any(target):
        raise ValueError(tr("err.exactFit"))  # a constant dependent
    rule = Family(family)
    check_exact = family != "poisson"
    X = np.asfortranarray(X)

    def evaluate(beta):
        mu = rule.mean(X @ beta)
        if check_exact and np.all(np.abs(mu - target) <= 1e-8):
            raise ExactFit()
        w = rule.weight(mu)
        root = np.sqrt(w)[:, None] * X
        return (rule.quasi_loglike(target, mu), X.T @ rule.score_factor(target, mu),
                root.T @ root)

    start = np.zeros(X.shape[1])
    mean = float(np.mean(target))
    if family == "binomial":
        mean = min(max(mean, 1e-10), 1.0 - 1e-10)
    elif family == "poisson":
        mean = max(mean, 1e-10)
    try:
        with quiet_numerics():
            start[0] = rule.link(mean)
            fit = newton_maximise(evaluate, start)
            beta = fit.theta
            mu = rule.mean(X @ beta)
            n, k = X.shape
            dispersion = rule.dispersion(target, mu, n - k)
            cov = covariance(fit.information) * dispersion
            deviance = rule.deviance(target, mu)
            llf = rule.loglike(target, mu, dispersion)
    except ExactFit:
        raise ValueError(tr("err.exactFit")) from None
    except (np.linalg.LinAlgError, ValueError, OverflowError, FloatingPointError, ZeroDivisionError):
        raise ValueError(tr("err.fitFailed")) from None
    return Fitted(beta, cov, deviance, llf, n, fit.converged, shift, scale, rule.log_link)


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
    """Generalized linear model of ``dependent`` on an intercept and ``predictors``, listwise,
    by Fisher scoring with the family's link: Gaussian identity, binomial logit, Poisson and
    gamma log.

    The dispersion is Pearson's chi-square over the residual df for the Gaussian and gamma
    families, 1 for the others; z tests are two-sided, intervals b -/+ z(.975) SE;
    AIC = -2 LL + 2p and BIC = -2 LL + p ln n with p the coefficients, the constant included;
    the likelihood-ratio chi-square against the intercept-only fit of the same family has the
    number of predictors as df, and McFadden's R² = 1 - LL1 / LL0."""
    dependent, names = dependent_and_predictors(params)
    family = method_choice(params, "family", FAMILIES, "gaussian", "err.unknownFamily")
    _, y, design = numeric_model_data(dependent, names)
    n = int(y.size)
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
    warnings = [] if result.converged and null.converged else [tr("warn.notConverged")]
    return {"title": tr("glm.resultTitle", dep=dependent), "tables": tables, "summary": summary,
            "n": n, "warnings": warnings}
