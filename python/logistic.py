"""Logistic regression of a categorical outcome on numeric predictors: binary (the higher
category is the event), multinomial (the highest category is the reference) and ordinal
(proportional odds with thresholds).

The fits run on the centred design of ``models``; the estimates are mapped back to the
variables' own scale. The intercept-only log-likelihoods have closed forms (the sum of
c ln(c / n) over the categories), which is what the intercept-only fits converge to.
"""

import math

import numpy as np
from scipy import stats

from engine import register, get_variable, fnum, fp, fpp, num, col, table
from i18n import tr
from numerics import quiet_numerics
from models import (complete_cases, CentredDesign, safe_exp, interval_cell, z_tests, stat_table,
                    check_levels, category_label, sorted_category_codes, dependent_and_predictors,
                    method_choice, newton_maximise, covariance)

TYPES = ("binary", "multinomial", "ordinal")
# A fit's cost grows with the cases times the square of its parameter count (the
# information matrix); beyond this a run would take minutes and is refused instead.
MAX_WORK = 1e9
# Newton's iterations for the binary and multinomial fits (it converges in a handful where
# an optimum exists).
MAX_ITERATIONS = 35
TITLES = {"binary": "logit.binaryTitle", "multinomial": "logit.mnTitle",
          "ordinal": "logit.ordinalTitle"}


def null_loglike(codes, k):
    counts = np.bincount(codes, minlength=k).astype(np.float64)
    n = counts.sum()
    counts = counts[counts > 0]
    return float(np.sum(counts * np.log(counts / n)))


def pseudo_r2(ll1, ll0, n):
    with quiet_numerics():
        mcfadden = 1.0 - ll1 / ll0 if ll0 != 0 else math.nan
        cox_snell = 1.0 - math.exp(2.0 * (ll0 - ll1) / n)
        denominator = 1.0 - math.exp(2.0 * ll0 / n)
        nagelkerke = cox_snell / denominator if denominator != 0 else math.nan
    return {"mcfadden": num(mcfadden), "coxSnell": num(cox_snell), "nagelkerke": num(nagelkerke)}


def omnibus(ll1, ll0, df):
    chi2 = 2.0 * (ll1 - ll0)
    return {"chi2": num(chi2), "df": int(df), "p": num(float(stats.chi2.sf(chi2, df)))}


def fit_warnings(probabilities, observed, converged):
    """The warnings of a binary or multinomial fit: separation when every case is predicted as
    its own category with certainty, or when a fit that ran away without converging predicts
    some of them so; otherwise non-convergence when the iterations stopped short."""
    own = probabilities[np.arange(observed.size), observed]
    certain = own > 1.0 - 1e-8
    if bool(np.all(certain)) or (not converged and bool(np.any(certain))):
        return [tr("warn.separation")]
    return [] if converged else [tr("warn.notConverged")]


def hosmer_lemeshow(y, prob):
    n = y.size
    groups = 10 if n >= 20 else max(2, n // 2)
    order = np.argsort(prob, kind="mergesort")
    bounds = np.linspace(0, n, groups + 1).astype(np.int64)
    rows, chi2 = [], 0.0
    for g in range(groups):
        index = order[bounds[g]:bounds[g + 1]]
        count = index.size
        observed = float(y[index].sum())
        expected = float(prob[index].sum())
        expected0 = count - expected
        if expected <= 1e-9 or expected0 <= 1e-9:
            continue
        chi2 += (observed - expected) ** 2 / expected + \
            ((count - observed) - expected0) ** 2 / expected0
        rows.append((count, observed, expected))
    df = max(1, len(rows) - 2)
    p = float(stats.chi2.sf(chi2, df)) if len(rows) >= 3 else None
    return rows, chi2, df, p


def roc_curve(y, prob):
    """Points from (0, 0) through one per distinct probability (highest first) to (1, 1)."""
    levels, inverse = np.unique(prob, return_inverse=True)
    events = np.bincount(inverse, weights=y, minlength=levels.size)[::-1]
    others = np.bincount(inverse, weights=1.0 - y, minlength=levels.size)[::-1]
    tpr = np.concatenate([[0.0], np.cumsum(events) / y.sum()])
    fpr = np.concatenate([[0.0], np.cumsum(others) / (y.size - y.sum())])
    tpr[-1] = fpr[-1] = 1.0
    auc = float(np.sum((fpr[1:] - fpr[:-1]) * (tpr[1:] + tpr[:-1]) / 2.0))
    return fpr.tolist(), tpr.tolist(), auc


def fitted_model(model, start=None):
    """(fit, converged), fitted quietly; a numerical breakdown becomes the catalogue's
    sentence. Newton's method runs away to NaN on a separated multinomial outcome (its
    exponentials overflow): fewer iterations then give the last finite estimates."""
    model.raise_on_perfect_prediction = False
    for maxiter in (MAX_ITERATIONS, 20, 12, 6, 3):
        try:
            with quiet_numerics():
                result = model.fit(disp=False, maxiter=maxiter, start_params=start)
                finite = np.all(np.isfinite(result.params)) and math.isfinite(result.llf)
        except (np.linalg.LinAlgError, ValueError, OverflowError, FloatingPointError):
            continue
        if finite:
            return result, maxiter == MAX_ITERATIONS and bool(result.mle_retvals.get("converged"))
    raise ValueError(tr("err.fitFailed"))


def summary_rows(ll1, pseudo, extra):
    rows = [["-2 Log Likelihood", fnum(-2.0 * ll1, 3)],
            [tr("logit.mcfadden"), fnum(pseudo["mcfadden"], 3)],
            [tr("logit.coxSnell"), fnum(pseudo["coxSnell"], 3)],
            [tr("logit.nagelkerke"), fnum(pseudo["nagelkerke"], 3)]]
    return rows + [extra]


def binary(y_codes, design, names, labels):
    from statsmodels.discrete.discrete_model import Logit
    y = y_codes.astype(np.float64)
    n = y.size
    result, converged = fitted_model(Logit(y, design.with_constant()))
    params, cov = design.to_raw(result.params, result.cov_params())
    with quiet_numerics():
        se = np.sqrt(np.diag(cov))
    z, p = z_tests(params, se)
    prob = np.asarray(result.predict(), dtype=np.float64)
    ll1, ll0 = float(result.llf), null_loglike(y_codes, 2)
    coefficients = []
    for j, name in enumerate(names, start=1):
        b, s = float(params[j]), float(se[j])
        coefficients.append({"name": name, "b": num(b), "se": num(s), "wald": num(z[j] ** 2),
                             "p": num(p[j]), "or": safe_exp(b), "orLow": safe_exp(b - 1.96 * s),
                             "orHigh": safe_exp(b + 1.96 * s)})
    predicted = prob >= 0.5
    event = y == 1.0
    tp, fp_ = int(np.sum(predicted & event)), int(np.sum(predicted & ~event))
    fn, tn = int(np.sum(~predicted & event)), int(np.sum(~predicted & ~event))
    fpr, tpr, auc = roc_curve(y, prob)
    pseudo = pseudo_r2(ll1, ll0, n)
    omni = omnibus(ll1, ll0, len(names))
    both = np.column_stack([1.0 - prob, prob])
    warn = fit_warnings(both, y_codes, converged)

    def pct(a, b):
        return fnum(100.0 * a / b, 1) if b else ""

    tables = [
        omnibus_table(omni),
        stat_table("logit_summary", tr("logit.summaryTitle"), tr("logit.metric"),
                   tr("logit.value"), summary_rows(ll1, pseudo, ["AUC", fnum(auc, 3)])),
        table("logit_classification", tr("logit.classificationTitle"),
              [col("observed", tr("logit.observed"), "left"),
               col("pred0", tr("logit.pred0", v=labels[0])),
               col("pred1", tr("logit.pred1", v=labels[1])), col("pct", tr("logit.correctPct"))],
              [[labels[0], str(tn), str(fp_), pct(tn, tn + fp_)],
               [labels[1], str(fn), str(tp), pct(tp, tp + fn)],
               [tr("logit.overallPct"), "", "", pct(tp + tn, n)]],
              [tr("logit.classificationNote", cutoff="0.5")]),
    ]
    hl_rows, hl_chi2, hl_df, hl_p = hosmer_lemeshow(y, prob)
    if hl_p is not None:
        tables.append(table(
            "logit_hl", tr("logit.hlTitle"),
            [col("group", tr("logit.hlGroup"), "left"), col("n", tr("logit.hlN")),
             col("obs", tr("logit.hlObserved")), col("exp", tr("logit.hlExpected"))],
            [[str(i + 1), str(c), fnum(o, 1), fnum(e, 2)] for i, (c, o, e) in enumerate(hl_rows)],
            [tr("logit.hlNote", chi2=fnum(hl_chi2, 3), df=hl_df, p=fp(hl_p))]))
    tables.append(binary_coefficient_table(float(params[0]), float(se[0]), coefficients, labels[1]))
    summary = {"omnibus": omni, "pseudoR2": pseudo, "coefficients": coefficients,
               "event": labels[1], "auc": num(auc), "roc": {"fpr": fpr, "tpr": tpr},
               "classification": {"tp": tp, "fp": fp_, "fn": fn, "tn": tn,
                                  "accuracy": (tp + tn) / n}}
    return tables, summary, warn


def binary_coefficient_table(b0, se0, coefficients, event):
    """The estimates of the binary form: the constant's B, SE and Exp(B), then per
    predictor B, SE, Wald = (B / SE)^2 on 1 df, p and Exp(B) with its bounds
    exp(B -/+ 1.96 SE)."""
    constant = [tr("logit.constant"), fnum(b0, 3), fnum(se0, 3), "", "", "", fnum(safe_exp(b0), 3), "", ""]
    rows = [[c["name"], fnum(c["b"], 3), fnum(c["se"], 3), fnum(c["wald"], 3), "1", fpp(c["p"]),
             fnum(c["or"], 3), fnum(c["orLow"], 3), fnum(c["orHigh"], 3)] for c in coefficients]
    return table("logit_coefficients", tr("logit.binaryCoefTitle", event=event),
                 [col("name", tr("logit.var"), "left"), col("b", tr("logit.b")), col("se", tr("logit.se")),
                  col("wald", tr("logit.wald")), col("df", tr("logit.df")), col("p", tr("logit.sig2")),
                  col("or", tr("logit.or")), col("orLow", tr("logit.orLow")),
                  col("orHigh", tr("logit.orHigh"))],
                 [constant] + rows)


def omnibus_table(omni):
    return stat_table("logit_omnibus", tr("logit.omnibusTitle"), tr("logit.metric"),
                      tr("logit.value"),
                      [[tr("logit.chi2"), fnum(omni["chi2"], 3)], [tr("logit.df"), str(omni["df"])],
                       [tr("logit.sig"), fpp(omni["p"])]])


def hit_ratio(probabilities, codes):
    return float(np.mean(np.argmax(probabilities, axis=1) == codes))


def multinomial(codes, design, names, labels):
    from statsmodels.discrete.discrete_model import MNLogit
    k = len(labels)
    reverse = (k - 1) - codes  # the highest category is code 0, the model's base
    n = codes.size
    # Newton's method from all-zero estimates overshoots on many categories of unequal
    # size; it starts from the intercept-only fit (the log odds of each category against
    # the reference, no slopes) instead.
    counts = np.bincount(reverse, minlength=k).astype(np.float64)
    start = np.zeros((len(names) + 1, k - 1))
    start[0] = np.log(counts[1:] / counts[0])
    result, converged = fitted_model(MNLogit(reverse, design.with_constant()),
                                     start.ravel(order="F"))
    params = np.asarray(result.params, dtype=np.float64)  # (1 + predictors) x (k - 1)
    cov = np.asarray(result.cov_params(), dtype=np.float64)
    width = params.shape[0]
    coefficients = []
    for e in range(k - 1):
        block = slice(e * width, (e + 1) * width)
        b, c = design.to_raw(params[:, e], cov[block, block])
        with quiet_numerics():
            se = np.sqrt(np.diag(c))
        _, p = z_tests(b, se)
        category = labels[k - 2 - e]
        for j, name in enumerate([tr("logit.constant")] + names):
            coefficients.append({
                "category": category, "name": name, "b": num(b[j]), "se": num(se[j]),
                "p": num(p[j]), "rrr": safe_exp(b[j]), "rrrLow": safe_exp(b[j] - 1.96 * se[j]),
                "rrrHigh": safe_exp(b[j] + 1.96 * se[j])})
    probabilities = np.asarray(result.predict(), dtype=np.float64)
    ll1, ll0 = float(result.llf), null_loglike(codes, k)
    pseudo = pseudo_r2(ll1, ll0, n)
    omni = omnibus(ll1, ll0, (k - 1) * len(names))
    hits = hit_ratio(probabilities, reverse)
    warn = fit_warnings(probabilities, reverse, converged)
    reference = labels[-1]
    tables = [
        omnibus_table(omni),
        stat_table("logit_summary", tr("logit.summaryTitle"), tr("logit.metric"),
                   tr("logit.value"),
                   summary_rows(ll1, pseudo, [tr("logit.hitRatio"), fnum(100.0 * hits, 1)]),
                   [tr("logit.referenceNote", ref=reference)]),
        table("logit_coefficients", tr("logit.mnCoefTitle", ref=reference),
              [col("category", tr("logit.category"), "left"), col("name", tr("logit.var"), "left"),
               col("b", tr("logit.b")), col("se", tr("logit.se")), col("p", tr("logit.sig2")),
               col("rrr", tr("logit.rrr")), col("ci", tr("logit.rrrCi"))],
              [[c["category"], c["name"], fnum(c["b"], 3), fnum(c["se"], 3), fpp(c["p"]),
                fnum(c["rrr"], 3), interval_cell(c["rrrLow"], c["rrrHigh"])]
               for c in coefficients]),
    ]
    summary = {"omnibus": omni, "pseudoR2": pseudo, "coefficients": coefficients,
               "reference": reference, "categories": labels, "hitRatio": hits}
    return tables, summary, warn


class ProportionalOdds:
    """The cumulative logit model P(y <= j) = F(c_j - x'b), F the logistic distribution, for
    cases of categories ``codes`` (0..k-1) on the design ``X``, with its log-likelihood,
    analytic gradient and observed information in the slopes b and the cutpoints c.

    A case of category j lies between u = c_j - x'b and l = c_(j-1) - x'b (u = +inf for the
    highest category, l = -inf for the lowest); its probability is formed as
    F(u) F(-l) (1 - exp(-(u - l))), which keeps its digits where both bounds are far in one tail.
    """

    def __init__(self, codes, X, k):
        # Cases grouped by category, so that every sum over a category is one slice.
        order = np.argsort(codes, kind="stable")
        self.codes, self.X = codes[order], np.asfortranarray(X[order])
        self.k, self.m = k, X.shape[1]
        self.starts = np.searchsorted(self.codes, np.arange(k))

    def bounds(self, theta):
        m = self.m
        cuts = theta[m:]
        eta = self.X @ theta[:m]
        upper = np.concatenate([cuts, [np.inf]])[self.codes] - eta
        lower = np.concatenate([[-np.inf], cuts])[self.codes] - eta
        return upper, lower

    def by_category(self, values):
        """Sums over the cases of each category (values over cases, or cases x columns)."""
        return np.add.reduceat(values, self.starts, axis=0)

    def evaluate(self, theta):
        from scipy.special import expit, log_expit
        m, k = self.m, self.k
        u, l = self.bounds(theta)
        gap = -np.expm1(-(u - l))
        ll = float(np.sum(log_expit(u) + log_expit(-l) + np.log(gap)))
        Fu, Fl = expit(u), expit(l)
        # f(u) / P and f(l) / P with f = F (1 - F), in forms free of cancellation.
        gu = expit(-u) / (expit(-l) * gap)
        gl = Fl / (Fu * gap)
        huu = gu * (1.0 - 2.0 * Fu) - gu * gu
        hll = -gl * (1.0 - 2.0 * Fl) - gl * gl
        hul = gu * gl
        X = self.X
        gradient = np.empty(m + k - 1)
        gradient[:m] = -(X.T @ (gu - gl))
        up, down = self.by_category(gu), self.by_category(gl)
        gradient[m:] = up[:k - 1] - down[1:]
        H = np.zeros((m + k - 1, m + k - 1))
        H[:m, :m] = (X * (huu + hll + 2.0 * hul)[:, None]).T @ X
        upper_part = self.by_category(X * (huu + hul)[:, None])   # cases at their cutpoint c_j
        lower_part = self.by_category(X * (hll + hul)[:, None])   # cases above it, at c_(j-1)
        H[:m, m:] = -(upper_part[:k - 1] + lower_part[1:]).T
        H[m:, :m] = H[:m, m:].T
        diagonal = self.by_category(huu)[:k - 1] + self.by_category(hll)[1:]
        between = self.by_category(hul)[1:k - 1]
        cuts = np.arange(m, m + k - 1)
        H[cuts, cuts] = diagonal
        H[cuts[:-1], cuts[1:]] = H[cuts[1:], cuts[:-1]] = between
        return ll, gradient, -H

    def probabilities(self, theta, X):
        """Each case's probability of every category (cases of ``X`` in its own order)."""
        from scipy.special import expit
        m = self.m
        cumulative = expit(theta[m:][None, :] - (X @ theta[:m])[:, None])
        ones = np.ones((X.shape[0], 1))
        return np.diff(np.hstack([np.zeros_like(ones), cumulative, ones]), axis=1)

    def start(self):
        """No slopes, and the cutpoints of the thresholds-only fit: the logits of the
        cumulative shares."""
        counts = np.bincount(self.codes, minlength=self.k).astype(np.float64)
        shares = np.cumsum(counts)[:-1] / counts.sum()
        return np.concatenate([np.zeros(self.m), np.log(shares / (1.0 - shares))])


def ordinal(codes, design, names, labels):
    k, m = len(labels), len(names)
    n = codes.size
    model = ProportionalOdds(codes, design.D, k)
    try:
        fit = newton_maximise(model.evaluate, model.start())
        theta = fit.theta
        with quiet_numerics():
            cov = covariance(fit.information)
    except (np.linalg.LinAlgError, OverflowError, FloatingPointError):
        raise ValueError(tr("err.fitFailed")) from None
    probabilities = model.probabilities(theta, design.D)
    own = probabilities[np.arange(n), codes]
    separation = fit.ran_away or bool(np.all(own > 1.0 - 1e-8))
    if fit.ran_away:
        # Estimates on their way to infinity have no standard errors.
        cov = np.full_like(cov, np.nan)
    # Raw slopes b = gamma / scale; cutpoints shifted back by the centring (sum of mean * b).
    scales, means = design.scales, design.means
    J = np.eye(m + k - 1)
    J[:m, :m] = np.diag(1.0 / scales)
    J[m:, :m] = means / scales
    raw = np.concatenate([theta[:m] / scales, theta[m:] + float(means @ (theta[:m] / scales))])
    with quiet_numerics():
        se = np.sqrt(np.diag(J @ cov @ J.T))
    _, p = z_tests(raw, se)
    coefficients = [{"name": name, "b": num(raw[j]), "se": num(se[j]), "p": num(p[j]),
                     "or": safe_exp(raw[j])} for j, name in enumerate(names)]
    ll1, ll0 = float(fit.ll), null_loglike(codes, k)
    pseudo = pseudo_r2(ll1, ll0, n)
    omni = omnibus(ll1, ll0, m)
    hits = hit_ratio(probabilities, codes)
    key = "warn.separation" if separation else (None if fit.converged else "warn.notConverged")
    warn = [tr(key)] if key else []
    tables = [
        omnibus_table(omni),
        stat_table("logit_summary", tr("logit.summaryTitle"), tr("logit.metric"),
                   tr("logit.value"),
                   summary_rows(ll1, pseudo, [tr("logit.hitRatio"), fnum(100.0 * hits, 1)])),
        table("logit_coefficients", tr("logit.ordinalCoefTitle"),
              [col("name", tr("logit.var"), "left"), col("b", tr("logit.b")),
               col("se", tr("logit.se")), col("p", tr("logit.sig2")), col("or", tr("logit.or"))],
              [[c["name"], fnum(c["b"], 3), fnum(c["se"], 3), fpp(c["p"]), fnum(c["or"], 3)]
               for c in coefficients]),
        table("logit_thresholds", tr("logit.thresholdTitle"),
              [col("threshold", tr("logit.threshold"), "left"), col("b", tr("logit.b")),
               col("se", tr("logit.se")), col("p", tr("logit.sig2"))],
              [[labels[t] + " | " + labels[t + 1], fnum(raw[m + t], 3), fnum(se[m + t], 3),
                fpp(p[m + t])] for t in range(k - 1)]),
    ]
    summary = {"omnibus": omni, "pseudoR2": pseudo, "coefficients": coefficients,
               "categories": labels, "hitRatio": hits,
               "thresholds": [num(v) for v in raw[m:]]}
    return tables, summary, warn


@register("logistic_regression")
def logistic_regression(params):
    """Maximum-likelihood logistic regression of the categories of ``dependent``
    (ascending: numbers by value, texts by code point) on numeric ``predictors``, listwise:
    binary (the higher category is the event), multinomial (the highest category is the
    reference; exp B are relative risk ratios) or ordinal (proportional-odds logit, one
    threshold per adjacent pair of categories).

    The omnibus test is the likelihood ratio 2 (LL1 - LL0) against the intercept-only model;
    McFadden, Cox-Snell and Nagelkerke pseudo R²; Wald z tests, two-sided; exp B bounds
    exp(B -/+ 1.96 SE). The binary form adds the classification at cutoff 0.5 (0.5 counts as
    the event), the Hosmer-Lemeshow test (10 groups, n // 2 below 20 cases; a group expecting
    at most 1e-9 events or non-events is skipped; df = groups used - 2, no test below three)
    and the ROC curve, one point per distinct probability, its area by the trapezoid rule."""
    dependent, names = dependent_and_predictors(params)
    kind = method_choice(params, "type", TYPES, "binary", "err.unknownLogistic")
    variable = get_variable(dependent)
    _, kept = complete_cases(names, [dependent])
    values = kept[dependent]
    n = int(values.size)
    if n <= len(names) + 1:
        raise ValueError(tr("err.fewValid"))
    categories, codes = sorted_category_codes(values)
    k = len(categories)
    if kind == "binary" and k != 2:
        raise ValueError(tr("err.binaryCategories", k=k))
    if kind != "binary" and k < 3:
        raise ValueError(tr("err.multiCategories"))
    check_levels(dependent, k)
    m = len(names)
    parameters = {"binary": m + 1, "multinomial": (k - 1) * (m + 1), "ordinal": m + k - 1}[kind]
    if n * parameters ** 2 > MAX_WORK:
        raise ValueError(tr("err.modelTooLarge", n=n, q=parameters))
    labels = [category_label(variable, v) for v in categories]
    design = CentredDesign(np.column_stack([kept[name] for name in names]), names)
    fit = {"binary": binary, "multinomial": multinomial, "ordinal": ordinal}[kind]
    tables, summary, warnings = fit(codes, design, names, labels)
    summary = dict({"type": kind, "dependent": dependent, "predictors": names, "n": n}, **summary)
    return {"title": tr(TITLES[kind], dep=dependent), "tables": tables, "summary": summary,
            "warnings": warnings, "n": n}
