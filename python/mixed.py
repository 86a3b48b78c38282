"""Linear mixed model with a random intercept per group, fitted by REML, with the
intraclass correlation of the random intercept.

The fit profiles the likelihood over the variance ratio gamma = var_u / var_e: for a given
ratio the fixed effects are generalized least squares and the residual variance has a
closed form, so the optimum is a search over one number on [0, inf), the boundary gamma = 0
included. The fixed effects' standard errors are those of generalized least squares at the
estimated variances, (X' V^-1 X)^-1.

The variables enter as data columns, never through a model expression, so a name with
blanks, brackets or operators is only a name.
"""

import math

import numpy as np
from scipy import linalg, optimize, stats

from engine import register, fnum, fpp, num, table
from i18n import tr
from numerics import quiet_numerics, centred_columns, group_means
from params import param_name
from gee import clustered_cases
from glm import coefficient_columns
from models import interval_cell, z_tests, stat_table, dependent_and_predictors

# The profile is first scanned on a grid of gamma times the mean group size, from 1e-8 to
# 1e8 (a random variance from a hundred-millionth of the residual one's share per group to
# a hundred million times it), then the optimum is refined between neighbouring grid points.
GRID = 10.0 ** np.arange(-8.0, 8.25, 0.25)
# A derivative of the log-likelihood in log gamma below this is a flat profile: an optimum.
FLAT = 1e-6
# Each group costs the fit a pass of its own per iteration: beyond this many the run is
# refused rather than left to run for minutes.
MAX_GROUPS = 20000


class RandomInterceptFit:
    """The optimum of the random-intercept model on (y, X) with groups ``codes``.

    ``beta`` and ``cov`` are the fixed effects and their covariance sigma² (X' H^-1 X)^-1,
    ``var_u`` and ``var_e`` the variances, ``loglike`` the (restricted) log-likelihood and
    ``converged`` whether the search ended at a stationary point or on the boundary with a
    non-increasing profile; it is False when the likelihood still rises as the residual
    variance vanishes, which has no finite optimum.
    """

    def __init__(self, y, X, codes, groups, reml=True):
        n, p = X.shape
        self.n, self.p, self.reml = n, p, reml
        # y as level + scale * d: no level or unit enters the sums below.
        level, d, scale = centred_columns(y.reshape(-1, 1))
        self.level, self.scale = float(level[0]), float(scale[0])
        Z = np.column_stack([X, d[:, 0]])
        sizes = np.bincount(codes, minlength=groups).astype(np.float64)
        means = np.empty((groups, p + 1))
        for j in range(p + 1):
            means[:, j] = group_means(Z[:, j], codes, sizes)
        within = Z - means[codes]
        # X' H^-1 X with H = I + gamma J per group splits into the within-group cross
        # products (fixed) and n_g / (1 + n_g gamma) times the group means' (one row each):
        # one triangular factor of the within part serves every gamma.
        self._within = np.linalg.qr(within, mode="r")
        self._sizes, self._means = sizes, means
        total = float(np.dot(d[:, 0], d[:, 0]))
        at_zero = self._factor(0.0)
        if not at_zero[-1, -1] ** 2 > 1e-16 * total:
            raise ValueError(tr("err.exactFit"))
        self._search()

    def _factor(self, gamma):
        """The triangular factor of [X | d] under H^-1 at ``gamma``: its last diagonal entry
        squared is the residual sum of squares, the rest is the factor of X' H^-1 X."""
        weight = np.sqrt(self._sizes / (1.0 + self._sizes * gamma))
        stacked = np.vstack([self._within, self._means * weight[:, None]])
        return np.linalg.qr(stacked, mode="r")

    def _profile(self, gamma):
        """(log-likelihood, its derivative in gamma, beta, R) at ``gamma``."""
        n, p = self.n, self.p
        R = self._factor(gamma)
        Rx = R[:p, :p]
        beta = linalg.solve_triangular(Rx, R[:p, p])
        rss = R[p, p] ** 2
        sizes, means = self._sizes, self._means
        lam = 1.0 / (1.0 + sizes * gamma)
        mean_residual = means[:, p] - means[:, :p] @ beta
        d_rss = -float(np.sum(sizes ** 2 * lam ** 2 * mean_residual ** 2))
        d_logdet_h = float(np.sum(sizes * lam))
        logdet_h = float(np.sum(np.log1p(sizes * gamma)))
        dof = n - p if self.reml else n
        loglike = -0.5 * (dof * (math.log(2.0 * math.pi * rss / dof) + 1.0) + logdet_h)
        derivative = -0.5 * (dof * d_rss / rss + d_logdet_h)
        if self.reml:
            diag = np.abs(np.diag(Rx))
            loglike -= float(np.sum(np.log(diag)))
            # d log|X' H^-1 X| / d gamma = -sum n_g² lam_g² xbar_g' (X' H^-1 X)^-1 xbar_g
            u = linalg.solve_triangular(Rx, means[:, :p].T, trans="T")
            derivative += 0.5 * float(np.sum(sizes ** 2 * lam ** 2 * np.sum(u * u, axis=0)))
        return loglike, derivative, beta, R

    def _search(self):
        unit = self.n / float(self._sizes.size)
        grid = np.concatenate([[0.0], GRID / unit])
        values = [self._profile(g) for g in grid]
        slopes = np.array([v[1] for v in values])
        candidates = []
        # The boundary is an optimum when the profile does not rise from it.
        if slopes[0] <= 0.0:
            candidates.append((values[0][0], 0.0, True))
        for i in range(grid.size - 1):
            if slopes[i] > 0.0 >= slopes[i + 1]:
                candidates.append(self._refine(grid[i], grid[i + 1]))
        if slopes[-1] > 0.0:
            # Still rising at the grid's end: no finite optimum within reach.
            candidates.append((values[-1][0], grid[-1], False))
        candidates = [c for c in candidates if math.isfinite(c[0])]
        if not candidates:
            raise ValueError(tr("err.fitFailed"))
        loglike, gamma, converged = max(candidates, key=lambda c: c[0])
        self._settle(gamma, converged)

    def _refine(self, low, high):
        """The stationary point between two grid points whose slopes change sign, on the
        log scale of gamma (on gamma itself where the lower point is the boundary)."""
        if low == 0.0:
            root, info = optimize.brentq(lambda g: self._profile(g)[1], low, high,
                                         xtol=high * 1e-12, full_output=True, disp=False)
        else:
            t, info = optimize.brentq(lambda t: self._profile(math.exp(t))[1] * math.exp(t),
                                      math.log(low), math.log(high), xtol=1e-12,
                                      full_output=True, disp=False)
            root = math.exp(t)
        loglike, slope = self._profile(root)[:2]
        return loglike, root, bool(info.converged) and abs(slope * root) <= FLAT * self.n

    def _settle(self, gamma, converged):
        n, p = self.n, self.p
        loglike, _, beta, R = self._profile(gamma)
        rss = R[p, p] ** 2
        sigma2 = rss / (n - p if self.reml else n)
        Rx_inv = linalg.solve_triangular(R[:p, :p], np.eye(p))
        cov = sigma2 * (Rx_inv @ Rx_inv.T)
        scale = self.scale
        beta = beta * scale
        beta[0] += self.level
        self.beta = beta
        self.cov = cov * scale * scale
        self.var_e = sigma2 * scale * scale
        self.var_u = gamma * self.var_e
        # The likelihood of y itself: the scale of d moves it by (n - p) log(scale) under
        # REML (its X' H^-1 X term is free of y) and by n log(scale) otherwise.
        self.loglike = loglike - (n - p if self.reml else n) * math.log(scale)
        self.gamma = gamma
        self.converged = converged


@register("mixed_lm")
def mixed_lm(params):
    """Linear mixed model of ``dependent`` on an intercept and ``predictors`` with a random
    intercept per stored value of ``group`` (at least two groups), listwise, fitted by REML.

    The fixed effects carry their generalized-least-squares standard errors at the estimated
    variances; z tests on the normal distribution, two-sided, intervals b -/+ z(.975) SE, the
    intercept's included; ICC = var_u / (var_u + var_e), empty when that sum is not above 0;
    -2 LL is that of the restricted likelihood."""
    dependent, names = dependent_and_predictors(params)
    group = param_name(params, "group", required=False)
    if not group:
        raise ValueError(tr("err.needGroup"))
    if group in names or group == dependent:
        raise ValueError(tr("err.groupInPredictors"))
    y, n, codes, groups, design = clustered_cases(dependent, names, group, "err.needGroup2", MAX_GROUPS)
    try:
        with quiet_numerics():
            fit = RandomInterceptFit(y, design.with_constant(), codes, groups)
            estimates, cov = design.to_raw(fit.beta, fit.cov)
            se = np.sqrt(np.diag(cov))
            # The REML likelihood holds log |X' V^-1 X|, which the centring and scaling of
            # the design shift by 2 log |det T|: moved back to the variables' own scale.
            loglike = fit.loglike - float(np.sum(np.log(design.scales)))
    except (np.linalg.LinAlgError, OverflowError, FloatingPointError, ZeroDivisionError):
        raise ValueError(tr("err.fitFailed")) from None
    var_u, var_e = fit.var_u, fit.var_e
    if not (np.all(np.isfinite(estimates)) and math.isfinite(var_e) and math.isfinite(loglike)):
        raise ValueError(tr("err.fitFailed"))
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
            "summary": summary, "n": n,
            "warnings": [] if fit.converged else [tr("warn.notConverged")]}
