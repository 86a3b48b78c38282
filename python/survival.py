"""Survival analysis of right-censored times: Kaplan-Meier curves and medians overall or
per group, the log-rank test between groups and a Cox proportional-hazards regression
(Breslow ties) on numeric covariates."""


import numpy as np

import engine as core
from engine import register, fnum, fpp, table
from i18n import tr
from models import (complete_cases, CentredDesign, quiet_numerics, col, num, safe_exp,
                    interval_cell, stat_table, check_levels, category_label, sorted_category_codes)


def kaplan_meier(time, event):
    """(times, survival, median): 0 and the distinct event times, 1 and the product-limit
    estimate there; the median is the first event time whose estimate is at most 0.5."""
    from statsmodels.duration.survfunc import SurvfuncRight
    with quiet_numerics():
        fit = SurvfuncRight(time, event)
    times = np.asarray(fit.surv_times, dtype=np.float64)
    survival = np.asarray(fit.surv_prob, dtype=np.float64)
    # A product such as 0.75 x 2/3 lands a rounding step off 0.5: it still counts as 0.5.
    reached = np.flatnonzero(survival <= 0.5 + 1e-12)
    median = float(times[reached[0]]) if reached.size else None
    return [0.0] + times.tolist(), [1.0] + survival.tolist(), median


@register("survival")
def survival(params):
    time_name = core.param_name(params, "time")
    event_name = core.param_name(params, "event")
    group_name = core.param_name(params, "group", required=False)
    covariates = list(dict.fromkeys(core.param_names(params, "covariates", required=False)))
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

    overall_times, overall_survival, median = kaplan_meier(time, event)
    groups, curves, log_rank = [], [], None
    if group_name:
        values = kept[group_name]
        categories, codes = sorted_category_codes(values)
        check_levels(group_name, len(categories))
        variable = core.get_variable(group_name)
        for i, value in enumerate(categories):
            inside = codes == i
            times, surv, group_median = kaplan_meier(time[inside], event[inside])
            label = category_label(variable, value)
            groups.append({"label": label, "n": int(inside.sum()),
                           "events": int(event[inside].sum()), "median": group_median})
            curves.append({"label": label, "times": times, "survival": surv})
        if len(categories) >= 2:
            from statsmodels.duration.survfunc import survdiff
            # Groups of single cases can make the test's covariance singular: the
            # statistic then cannot be formed and its cells stay empty.
            try:
                with quiet_numerics():
                    chi2, p = survdiff(time, event, codes)
            except (np.linalg.LinAlgError, ValueError, FloatingPointError):
                chi2 = p = float("nan")
            log_rank = {"chi2": num(float(chi2)), "df": len(categories) - 1, "p": num(float(p))}
    else:
        label = tr("survival.overall")
        groups.append({"label": label, "n": n, "events": events, "median": median})
        curves.append({"label": label, "times": overall_times, "survival": overall_survival})

    cox = []
    if covariates:
        from statsmodels.duration.hazard_regression import PHReg
        design = CentredDesign(np.column_stack([kept[name] for name in covariates]), covariates)
        try:
            with quiet_numerics():
                fit = PHReg(time, design.D, status=event, ties="breslow").fit()
                b = np.asarray(fit.params, dtype=np.float64) / design.scales
                se = np.asarray(fit.bse, dtype=np.float64) / design.scales
                p = np.asarray(fit.pvalues, dtype=np.float64)
        except (np.linalg.LinAlgError, ValueError, OverflowError, FloatingPointError):
            raise ValueError(tr("err.fitFailed")) from None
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
    if log_rank is not None:
        tables.append(stat_table(
            "survival_logrank", tr("survival.logrankTitle"), tr("survival.metric"),
            tr("survival.value"),
            [[tr("survival.chi2"), fnum(log_rank["chi2"], 3)],
             [tr("survival.df"), str(log_rank["df"])], [tr("survival.sig"), fpp(log_rank["p"])]],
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
               "groups": groups, "curves": curves, "logRank": log_rank, "cox": cox}
    return {"title": tr("survival.resultTitle"), "tables": tables, "summary": summary, "n": n}
