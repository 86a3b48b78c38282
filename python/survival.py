"""Survival analysis of right-censored times: Kaplan-Meier curves and medians overall or
per group, the log-rank test between groups and a Cox proportional-hazards regression
(Breslow ties) on numeric covariates.

Everything rests on one ordering of the cases by time: the distinct times with the cases
and events at each, and the risk sets as counts and sums accumulated from the latest time
back, so that no step runs a loop over the times.
"""


import numpy as np
from scipy import stats

from engine import register, get_variable, fnum, fpp, num, col, table
from i18n import tr
from numerics import quiet_numerics
from params import param_name, param_names
from models import (complete_cases, CentredDesign, safe_exp, interval_cell, stat_table,
                    check_levels, category_label, sorted_category_codes, newton_maximise,
                    covariance, z_tests, cholesky_scaled)

# The log-rank sums take the at-risk counts of every group at a block of event times at a
# time: at most this many counts are held at once.
RISK_BLOCK = 1 << 22


class Timeline:
    """Cases in time order (``time``, ``event``): ``times`` the distinct times, ``start`` the
    position of the first case at each, ``block`` each case's distinct time, ``events`` and
    ``at_risk`` the events at each time and the cases whose time is at or after it."""

    def __init__(self, time, event):
        self.time, self.event = time, event
        n = time.size
        first = np.empty(n, dtype=bool)
        first[:1] = True
        np.not_equal(time[1:], time[:-1], out=first[1:])
        self.start = np.flatnonzero(first)
        self.block = np.cumsum(first) - 1
        self.times = time[self.start]
        self.events = np.add.reduceat(event, self.start) if n else np.zeros(0)
        self.at_risk = n - self.start


def product_limit(timeline):
    """(times, survival, median): 0 and the distinct event times, 1 and the product-limit
    estimate there; the median is the first event time whose estimate is at most 0.5."""
    with_events = timeline.events > 0
    times = timeline.times[with_events]
    survival = np.cumprod(1.0 - timeline.events[with_events] / timeline.at_risk[with_events])
    # A product such as 0.75 x 2/3 lands a rounding step off 0.5: it still counts as 0.5.
    reached = np.flatnonzero(survival <= 0.5 + 1e-12)
    median = float(times[reached[0]]) if reached.size else None
    return [0.0] + times.tolist(), [1.0] + survival.tolist(), median


def log_rank(timeline, codes, k):
    """(chi2, p) of the log-rank test of ``k`` groups; ``codes`` are the groups of the cases in
    time order. Observed minus expected events O_g - sum_t n_gt D_t / N_t, and their covariance
    sum_t D_t (N_t - D_t) / (N_t - 1) (n_gt / N_t) (delta_gh - n_ht / N_t), over the event times;
    the statistic drops the first group. NaN when that covariance is singular."""
    sizes = np.bincount(codes, minlength=k).astype(np.float64)
    at = np.flatnonzero(timeline.events > 0)
    starts = timeline.start[at]
    deaths = timeline.events[at]
    risk = timeline.at_risk[at].astype(np.float64)
    with quiet_numerics():
        spread = np.where(risk > 1, deaths * (risk - deaths) / (risk - 1.0), 0.0)
    observed = np.bincount(codes, weights=timeline.event, minlength=k)
    expected = np.zeros(k)
    V = np.zeros((k, k))
    before = np.zeros(k)
    position = 0
    width = max(1, RISK_BLOCK // k)
    for a in range(0, at.size, width):
        b = min(a + width, at.size)
        ends = starts[a:b]
        # Cases before each event time, counted by group in the gaps between event times.
        gaps = np.repeat(np.arange(b - a), np.diff(np.concatenate([[position], ends])))
        counts = np.bincount(gaps * k + codes[position:ends[-1]],
                             minlength=(b - a) * k).reshape(b - a, k)
        behind = before + np.cumsum(counts, axis=0)
        n_risk = sizes - behind                      # (times, groups)
        expected += n_risk.T @ (deaths[a:b] / risk[a:b])
        weight = spread[a:b] / risk[a:b]
        V += np.diag(n_risk.T @ weight) - (n_risk * (weight / risk[a:b])[:, None]).T @ n_risk
        before, position = behind[-1], ends[-1]
    difference = (observed - expected)[1:]
    factor = cholesky_scaled(V[1:, 1:])
    if factor is None:
        return float("nan"), float("nan")
    L, s = factor
    z = np.linalg.solve(L, difference / s)
    chi2 = float(z @ z)
    return chi2, float(stats.chi2.sf(chi2, k - 1))


def cox_breslow(timeline, X):
    """Newton fit of the Cox partial likelihood with Breslow ties on the design ``X`` (rows in
    time order). With w = exp(x'b), the risk-set sums S0 and S1 at each event time come from
    cumulative sums from the latest time back; with c_i the sum of d_t / S0_t over the event
    times at or before case i's, the score is X'(event - w c) and the information
    X' diag(w c) X - sum_t d_t a_t a_t', a_t = S1_t / S0_t."""
    at = np.flatnonzero(timeline.events > 0)
    deaths = timeline.events[at]
    starts = timeline.start[at]
    event = timeline.event
    total_x = X.T @ event
    block = timeline.block
    n_times = timeline.times.size

    def evaluate(beta):
        eta = X @ beta
        top = float(eta.max())
        w = np.exp(eta - top)
        s0 = np.cumsum(w[::-1])[::-1][starts]
        hazard = np.zeros(n_times)
        hazard[at] = deaths / s0
        wc = w * np.cumsum(hazard)[block]
        ll = float(event @ eta) - float(deaths @ (np.log(s0) + top))
        score = total_x - X.T @ wc
        s1 = np.cumsum((X * w[:, None])[::-1], axis=0)[::-1][starts]
        a = s1 / s0[:, None]
        information = (X * wc[:, None]).T @ X - (a * deaths[:, None]).T @ a
        return ll, score, information

    return newton_maximise(evaluate, np.zeros(X.shape[1]))


@register("survival")
def survival(params):
    """Right-censored survival of ``time`` with ``event`` (1 event, 0 censored), listwise
    over every variable named.

    Kaplan-Meier product-limit curves overall and per ``group`` value (censored cases stay at
    risk at their own time), each median the first event time whose estimate is at most 0.5
    (empty when never reached); the log-rank test of the groups with the hypergeometric
    variance, on groups - 1 df; a Cox proportional-hazards fit of ``covariates`` with Breslow's
    handling of tied times, Wald z tests two-sided, HR = exp b with bounds exp(b -/+ 1.96 SE)."""
    time_name = param_name(params, "time")
    event_name = param_name(params, "event")
    group_name = param_name(params, "group", required=False)
    covariates = list(dict.fromkeys(param_names(params, "covariates", required=False)))
    _, kept = complete_cases([time_name, event_name] + covariates,
                             [group_name] if group_name else [])
    time, event = kept[time_name], kept[event_name]
    n = int(time.size)
    if n < 3:
        raise ValueError(tr("err.fewValid"))
    if not np.all((event == 0.0) | (event == 1.0)):
        raise ValueError(tr("err.event01"))
    events = int(event.sum())
    if events == 0:
        raise ValueError(tr("err.noEvents"))

    order = np.argsort(time, kind="stable")
    timeline = Timeline(time[order], event[order])
    overall_times, overall_survival, median = product_limit(timeline)
    groups, curves, log_rank_test = [], [], None
    if group_name:
        categories, codes = sorted_category_codes(kept[group_name])
        check_levels(group_name, len(categories))
        variable = get_variable(group_name)
        ordered = codes[order]
        # Grouped by a stable sort of the small codes, each group keeps its time order.
        by_group = np.argsort(ordered.astype(np.int16), kind="stable")
        bounds = np.concatenate([[0], np.cumsum(np.bincount(ordered, minlength=len(categories)))])
        for i, value in enumerate(categories):
            inside = by_group[bounds[i]:bounds[i + 1]]
            times, surv, group_median = product_limit(
                Timeline(timeline.time[inside], timeline.event[inside]))
            label = category_label(variable, value)
            groups.append({"label": label, "n": int(inside.size),
                           "events": int(timeline.event[inside].sum()),
                           "median": group_median})
            curves.append({"label": label, "times": times, "survival": surv})
        if len(categories) >= 2:
            with quiet_numerics():
                chi2, p = log_rank(timeline, ordered, len(categories))
            log_rank_test = {"chi2": num(chi2), "df": len(categories) - 1, "p": num(p)}
    else:
        label = tr("survival.overall")
        groups.append({"label": label, "n": n, "events": events, "median": median})
        curves.append({"label": label, "times": overall_times, "survival": overall_survival})

    cox, warnings = [], []
    if covariates:
        design = CentredDesign(np.column_stack([kept[name] for name in covariates]), covariates)
        try:
            with quiet_numerics():
                fit = cox_breslow(timeline, np.asfortranarray(design.D[order]))
                b = fit.theta / design.scales
                se = np.sqrt(np.diag(covariance(fit.information))) / design.scales
        except (np.linalg.LinAlgError, OverflowError, FloatingPointError):
            raise ValueError(tr("err.fitFailed")) from None
        if not fit.converged:
            warnings.append(tr("warn.notConverged"))
        _, p = z_tests(b, se)
        for j, name in enumerate(covariates):
            bj, sj = float(b[j]), float(se[j])
            cox.append({"name": name, "b": num(bj), "se": num(sj),
                        "z": bj / sj if sj > 0 else None, "p": num(float(p[j])),
                        "hr": safe_exp(bj), "hrLow": safe_exp(bj - 1.96 * sj),
                        "hrHigh": safe_exp(bj + 1.96 * sj)})

    tables = [table(
        "survival_km", tr("survival.kmTitle"),
        [col("group", tr("survival.group"), "left"), col("n", tr("survival.n")),
         col("events", tr("survival.events")), col("median", tr("survival.median"))],
        [[g["label"], str(g["n"]), str(g["events"]),
          fnum(g["median"], 2) if g["median"] is not None else tr("survival.notReached")]
         for g in groups],
        [tr("survival.kmNote")])]
    if log_rank_test is not None:
        tables.append(stat_table(
            "survival_logrank", tr("survival.logrankTitle"), tr("survival.metric"),
            tr("survival.value"),
            [[tr("survival.chi2"), fnum(log_rank_test["chi2"], 3)],
             [tr("survival.df"), str(log_rank_test["df"])],
             [tr("survival.sig"), fpp(log_rank_test["p"])]],
            [tr("survival.logrankNote")]))
    if covariates:
        tables.append(table(
            "survival_cox", tr("survival.coxTitle"),
            [col("name", tr("survival.var"), "left"), col("b", tr("survival.b")),
             col("se", tr("survival.se")), col("p", tr("survival.sig")),
             col("hr", tr("survival.hr")), col("ci", tr("survival.hrCi"))],
            [[c["name"], fnum(c["b"], 3), fnum(c["se"], 3), fpp(c["p"]), fnum(c["hr"], 3),
              interval_cell(c["hrLow"], c["hrHigh"])] for c in cox],
            [tr("survival.coxNote")]))
    summary = {"time": time_name, "event": event_name, "group": group_name, "n": n,
               "events": events, "median": median,
               "groups": groups, "curves": curves, "logRank": log_rank_test, "cox": cox}
    return {"title": tr("survival.resultTitle"), "tables": tables, "summary": summary, "n": n,
            "warnings": warnings}
