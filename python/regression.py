"""Ordinary least squares with an intercept, predictors entered all at once, stepwise
(p-in .05, p-out .10) or backward (p-out .10), with residual diagnostics and the predicted
values and residuals handed back as new variables.

Every fit is a QR factorisation of the centred predictors, each scaled to unit length:
no cross-product matrix is formed, so the accuracy is that of the data's own collinearity
(the certified Longley coefficients hold to about ten digits), not its square.
"""

import math

import numpy as np
from scipy import linalg, stats

from engine import register, fnum, fp, fpp, num, col, table, case_column
from i18n import tr
from numerics import quiet_numerics, moments, centred_columns
from params import param_flag
from models import numeric_model_data, dependent_and_predictors, method_choice

SELECTIONS = ("enter", "stepwise", "backward")
P_ENTER, P_REMOVE = 0.05, 0.10
MAX_CURVE_CASES = 5000


class Collinear(Exception):
    """The predictors of one fit are exactly collinear."""


class Response:
    """The dependent centred once for every fit: y = mean + scale * d (numpy scalars, so that
    an exact fit's statistics divide by zero to infinities, not to an exception)."""

    def __init__(self, y):
        means, D, scales = centred_columns(y.reshape(-1, 1))
        self.mean, self.d, self.scale = means[0], D[:, 0], scales[0]


class Fit:
    """OLS of y on an intercept and the columns ``index`` of the centred design, from one QR
    factorisation W = QR of those columns scaled to unit length. Everything else reads it: the
    coefficients and their covariance (R^-1 R^-T), the variance inflation factors (the
    diagonal of that inverse, W'W being the predictors' correlation matrix), the leverages
    (row lengths of Q) and the Breusch-Pagan regression of the squared residuals on Q."""

    def __init__(self, response, design, index):
        self.n = n = response.d.size
        self.k = k = len(index)
        # Every predictor in order (the enter method) is the design itself, not a copy.
        D = design.D if list(index) == list(range(design.D.shape[1])) else \
            np.asfortranarray(design.D[:, index])
        norms = np.sqrt(np.einsum("ij,ij->j", D, D))
        if k:
            Q, R = linalg.qr(D / norms, mode="economic", overwrite_a=True, check_finite=False)
        else:
            Q, R = np.zeros((n, 0)), np.zeros((0, 0))
        diag = np.abs(np.diag(R))
        if k and not (diag.min() > 1e-10 * max(1.0, diag.max())):
            raise Collinear()
        Dy, y_scale = response.d, response.scale
        projection = Q.T @ Dy
        g = linalg.solve_triangular(R, projection, check_finite=False) if k else np.zeros(0)
        fitted_z = Q @ projection
        resid_z = Dy - fitted_z
        # An exact fit leaves only rounding in the residuals: they are zero, so that no
        # test of them is run on noise.
        if float(resid_z @ resid_z) <= 1e-24 * float(Dy @ Dy):
            resid_z = np.zeros_like(resid_z)
        self.exact = not np.any(resid_z)
        c = design.scales[index] * norms
        self.b = y_scale * g / c
        # Standardised coefficients b sd(x) / sd(y): in the unit-length basis, g / |d|.
        self.beta = g / math.sqrt(float(Dy @ Dy))
        self.ss_regression = float(fitted_z @ fitted_z) * y_scale ** 2
        self.ss_residual = float(resid_z @ resid_z) * y_scale ** 2
        self.df_model, self.df_residual = k, n - k - 1
        with quiet_numerics():
            self.ms_residual = self.ss_residual / self.df_residual
            Rinv = linalg.solve_triangular(R, np.eye(k), check_finite=False) if k else R
            cov_scaled = Rinv @ Rinv.T
            self.inflation = np.diag(cov_scaled)
            cov_b = self.ms_residual * cov_scaled / np.outer(c, c)
            self.se = np.sqrt(np.diag(cov_b))
            means = design.means[index]
            self.const = float(response.mean - means @ self.b)
            self.const_se = math.sqrt(self.ms_residual / n + float(means @ cov_b @ means))
            self.t = self.b / self.se
            self.p = 2.0 * stats.t.sf(np.abs(self.t), self.df_residual)
            self.const_t = self.const / self.const_se if self.const_se > 0 else math.nan
            self.const_p = float(2.0 * stats.t.sf(abs(self.const_t), self.df_residual))
        self.fitted = response.mean + y_scale * fitted_z
        self.residuals = y_scale * resid_z
        self.resid_z = resid_z
        # Leverage of the intercept model: 1/n plus the row's length in the centred basis.
        self.Q = Q
        self.index = list(index)

    def vifs(self):
        """Variance inflation factors, None where not finite and positive."""
        if self.k == 1:
            return [1.0]
        return [float(v) if math.isfinite(v) and v > 0 else None for v in self.inflation]

    def breusch_pagan(self):
        """(LM, p) of the studentized Breusch-Pagan test: n times the R² of the squared
        residuals regressed on the predictors, on k df; None where it cannot be formed."""
        u = self.resid_z * self.resid_z
        u = u - moments(u).mean
        with quiet_numerics():
            explained = self.Q.T @ u
            lm = self.n * float(explained @ explained) / float(u @ u)
            p = float(stats.chi2.sf(lm, self.k))
        return num(lm), num(p) if math.isfinite(lm) else None


def entry_ps(response, design, model, candidates):
    """The p of each candidate entered next to ``model``, NaN for one collinear with it.

    The t of a column added to a model is that of its partial correlation with y given the
    model, so one projection of all candidates on the model's basis serves every one of
    them instead of a refit per candidate."""
    n = response.d.size
    if model:
        fit = Fit(response, design, model)
        Q, e = fit.Q, fit.resid_z
    else:
        Q, e = np.zeros((n, 0)), response.d
    C = design.D[:, candidates]
    C = C / np.sqrt(np.einsum("ij,ij->j", C, C))
    C = C - Q @ (Q.T @ C)
    lengths = np.sqrt(np.einsum("ij,ij->j", C, C))
    df = n - len(model) - 2
    with quiet_numerics():
        r = np.clip((C.T @ e) / (lengths * math.sqrt(float(e @ e))), -1.0, 1.0)
        t = r * np.sqrt(df / ((1.0 - r) * (1.0 + r)))
        p = 2.0 * stats.t.sf(np.abs(t), df)
    # The same test of a vanishing column as the fit's own.
    p[~(lengths > 1e-10)] = np.nan
    return [float(v) for v in p]


def largest_p(response, design, model):
    """(position in the model, p) of the predictor with the largest p; the first on ties."""
    try:
        fit = Fit(response, design, model)
    except Collinear:
        return None, math.nan
    ps = [float(p) for p in fit.p]
    best = None
    for i, p in enumerate(ps):
        if math.isfinite(p) and (best is None or p > ps[best]):
            best = i
    return best, (ps[best] if best is not None else math.nan)


def stepwise(response, design, names):
    candidates = list(range(len(names)))
    model, steps, seen = [], [], set()

    def record(action, j, p):
        steps.append({"step": len(steps) + 1, "action": action, "variable": names[j], "p": p})

    def removal_test():
        position, p = largest_p(response, design, model)
        if position is not None and p > P_REMOVE:
            j = model.pop(position)
            candidates.append(j)
            record("remove", j, p)
            return True
        return False

    changed = True
    while changed and candidates:
        changed = False
        best, best_p = None, math.nan
        for j, p in zip(candidates, entry_ps(response, design, model, candidates)):
            if math.isfinite(p) and (best is None or p < best_p):
                best, best_p = j, p
        if best is not None and best_p < P_ENTER:
            candidates.remove(best)
            model.append(best)
            record("enter", best, best_p)
            changed = True
            # Entered predictors are tested for removal after every entry.
            if len(model) > 1:
                removal_test()
        elif model:
            changed = removal_test()
        # A set of predictors met again means entries and removals go round in a
        # cycle: the selection stops there.
        state = frozenset(model)
        if changed and state in seen:
            break
        seen.add(state)
    if not model:
        raise ValueError(tr("err.noSelection"))
    return model, steps


def backward(response, design, names):
    model, steps = list(range(len(names))), []
    while len(model) > 1:
        position, p = largest_p(response, design, model)
        if position is None or not p > P_REMOVE:
            break
        j = model.pop(position)
        steps.append({"step": len(steps) + 1, "action": "remove", "variable": names[j], "p": p})
    return model, steps


def row_stat(label, value, d=3):
    return [label, fnum(value, d)]


@register("regression_linear")
def regression_linear(params):
    """Ordinary least squares of ``dependent`` on an intercept and ``predictors``,
    listwise over every requested variable, the predictors entered all at once, stepwise
    (p-in .05, the model tested for p-out .10 after every entry; on equal p the earlier
    candidate) or backward (p-out .10).

    beta = b SD(x) / SD(y) and the residual SD use the divisor n - 1; tolerance = 1 / VIF;
    Durbin-Watson on the residuals in data order; Shapiro-Wilk of the residuals and the
    studentized Breusch-Pagan LM = n R² of the squared residuals on the predictors (chi-square on
    k df); Cook's distance counts the intercept among the parameters, and a case is influential
    above 4 / n (strictly)."""
    dependent, requested = dependent_and_predictors(params)
    selection = method_choice(params, "selection", SELECTIONS, "enter", "err.unknownSelection")
    save_pred = param_flag(params, "savePred")
    save_resid = param_flag(params, "saveResid")

    # Not refused for collinear predictors: a selection may leave one of them out.
    mask, y, design = numeric_model_data(dependent, requested, full_rank=False)
    n = int(y.size)

    response = Response(y)
    steps = []
    if selection == "stepwise":
        model, steps = stepwise(response, design, requested)
    elif selection == "backward":
        model, steps = backward(response, design, requested)
        model.sort()
    else:
        model = list(range(len(requested)))
    try:
        fit = Fit(response, design, model)
    except Collinear:
        raise ValueError(tr("err.collinearPredictors")) from None
    names = [requested[j] for j in model]
    k = len(model)

    with quiet_numerics():
        ss_total = fit.ss_regression + fit.ss_residual
        r2 = fit.ss_regression / ss_total if ss_total > 0 else math.nan
        adj_r2 = 1.0 - (1.0 - r2) * (n - 1) / fit.df_residual
        f = (fit.ss_regression / k) / fit.ms_residual
        f_p = float(stats.f.sf(f, k, fit.df_residual))
        se_estimate = math.sqrt(fit.ms_residual)
        e = fit.residuals
        e_z = fit.resid_z
        sse_z = float(e_z @ e_z)
        diffs = np.diff(e_z)
        durbin_watson = float(diffs @ diffs) / sse_z if sse_z > 0 else math.nan
        vif = fit.vifs()

        residual_moments = moments(e)
        shapiro_w = shapiro_p = math.nan
        lm = lm_p = None
        if not fit.exact:
            shapiro_w, shapiro_p = (float(v) for v in stats.shapiro(e))
            lm, lm_p = fit.breusch_pagan()
        leverage = 1.0 / n + np.einsum("ij,ij->i", fit.Q, fit.Q)
        cooks = (e_z ** 2 / (sse_z / fit.df_residual)) * leverage / ((k + 1) * (1.0 - leverage) ** 2)
        cooks = cooks[np.isfinite(cooks)]
        max_cooks = float(cooks.max()) if cooks.size else math.nan
        threshold = 4.0 / n
        influential = int(np.sum(cooks > threshold))

    coefficients = []
    for i, name in enumerate(names):
        v = vif[i]
        coefficients.append({
            "name": name, "b": num(fit.b[i]), "se": num(fit.se[i]), "beta": num(fit.beta[i]),
            "t": num(fit.t[i]), "p": num(fit.p[i]), "vif": v,
            "tolerance": (1.0 / v) if v is not None else None,
        })
    diagnostics = {"shapiroW": num(shapiro_w), "shapiroP": num(shapiro_p),
                   "breuschPaganLM": lm, "breuschPaganP": lm_p,
                   "maxCooksD": num(max_cooks), "influentialCount": influential}

    warnings = []
    for c in coefficients:
        if c["vif"] is not None and c["vif"] > 10:
            warnings.append(tr("warn.collinear", name=c["name"], vif=fnum(c["vif"], 2)))
    if shapiro_p < 0.05:
        warnings.append(tr("warn.residNormal", p=fp(shapiro_p)))
    if lm_p is not None and lm_p < 0.05:
        warnings.append(tr("warn.hetero", p=fp(lm_p)))

    tables = [
        table("reg_model_summary", tr("reg.summaryTitle"),
              [col("stat", tr("reg.metric"), "left"), col("value", tr("reg.value"))],
              [row_stat(tr("reg.r"), math.sqrt(r2) if r2 >= 0 else math.nan),
               row_stat(tr("reg.r2"), r2), row_stat(tr("reg.adjR2"), adj_r2),
               row_stat(tr("reg.seEstimate"), se_estimate),
               row_stat(tr("reg.dw"), durbin_watson)]),
        table("reg_anova", tr("reg.anovaTitle"),
              [col("source", tr("reg.source"), "left"), col("ss", tr("reg.ss")),
               col("df", tr("reg.df")), col("ms", tr("reg.ms")), col("f", tr("reg.f")),
               col("p", tr("reg.sig"))],
              [[tr("reg.regression"), fnum(fit.ss_regression, 3), str(k),
                fnum(fit.ss_regression / k, 3), fnum(f, 3), fpp(f_p)],
               [tr("reg.residual"), fnum(fit.ss_residual, 3), str(fit.df_residual),
                fnum(fit.ms_residual, 3), "", ""],
               [tr("reg.total"), fnum(ss_total, 3), str(n - 1), "", "", ""]]),
    ]
    coef_rows = [[tr("reg.const"), fnum(fit.const, 3), fnum(fit.const_se, 3), "",
                  fnum(fit.const_t, 3), fpp(fit.const_p), "", ""]]
    for c in coefficients:
        coef_rows.append([c["name"], fnum(c["b"], 3), fnum(c["se"], 3), fnum(c["beta"], 3),
                          fnum(c["t"], 3), fpp(c["p"]), fnum(c["vif"], 2),
                          fnum(c["tolerance"], 3)])
    tables.append(table(
        "reg_coefficients", tr("reg.coefTitle"),
        [col("name", tr("reg.var"), "left"), col("b", tr("reg.b")), col("se", tr("reg.se")),
         col("beta", tr("reg.beta")), col("t", tr("reg.t")), col("p", tr("reg.p")),
         col("vif", tr("reg.vif")), col("tol", tr("reg.tolerance"))],
        coef_rows))
    if steps:
        tables.append(table(
            "reg_steps", tr("reg.stepsTitle"),
            [col("step", tr("reg.step"), "left"), col("action", tr("reg.action"), "left"),
             col("variable", tr("reg.var"), "left"), col("p", tr("reg.p"))],
            [[str(s["step"]),
              tr("reg.actionEnter") if s["action"] == "enter" else tr("reg.actionRemove"),
              s["variable"], fpp(s["p"])] for s in steps],
            [tr("reg.backwardNote") if selection == "backward" else tr("reg.stepsNote")]))

    def with_p(value, p):
        text = fnum(value, 3)
        return tr("reg.valueWithP", value=text, p=fpp(p)) if text and p is not None else ""

    tables.append(table(
        "reg_diagnostics", tr("reg.diagTitle"),
        [col("stat", tr("reg.metric"), "left"), col("value", tr("reg.value"))],
        [row_stat(tr("reg.residMin"), float(e.min())),
         row_stat(tr("reg.residMax"), float(e.max())),
         row_stat(tr("reg.residMean"), residual_moments.mean),
         row_stat(tr("reg.residSd"), residual_moments.sd),
         [tr("reg.shapiro"), with_p(shapiro_w, num(shapiro_p))],
         [tr("reg.breuschPagan"), with_p(lm, lm_p)],
         row_stat(tr("reg.maxCooks"), max_cooks),
         [tr("reg.influential"), str(influential)]],
        [tr("reg.diagNote"), tr("reg.cooksNote", threshold=fnum(threshold, 3))]))

    summary = {
        "dependent": dependent, "predictors": names, "requestedPredictors": requested,
        "selection": selection, "steps": steps, "n": n,
        "r": math.sqrt(r2) if r2 >= 0 else None, "r2": num(r2), "adjR2": num(adj_r2),
        "f": num(f), "p": num(f_p), "seEstimate": num(se_estimate),
        "durbinWatson": num(durbin_watson), "coefficients": coefficients,
        "diagnostics": diagnostics,
    }
    if n <= MAX_CURVE_CASES:
        summary["fitted"] = fit.fitted.tolist()
        summary["residuals"] = e.tolist()
    result = {"title": tr("reg.resultTitle", dep=dependent), "tables": tables,
              "summary": summary, "warnings": warnings, "n": n}
    exports = []
    rows = np.flatnonzero(mask)
    for wanted, prefix, label, values in ((save_pred, "pred_", "reg.predLabel", fit.fitted),
                                          (save_resid, "resid_", "reg.residLabel", e)):
        if wanted:
            exports.append({"name": prefix + dependent, "label": tr(label),
                            "values": case_column(mask.size, rows, values)})
    if exports:
        result["exports"] = exports
    return result
