"""Student's t tests: independent samples (pooled and Welch rows, Levene's test, Cohen's d),
paired samples (Cohen's dz) and one sample against a test value (Cohen's d).

All tests are two-sided; variances use the divisor n - 1; every interval is the 95% one
built from the t distribution's 0.975 quantile. The group numerics here (complete-case
grouping, per-group moments, the one-way F, Levene's test, the Welch df) are shared with
the one-way ANOVA.
"""

import math

import numpy as np
from scipy import stats

from engine import (register, get_variable, get_series, numeric_series, fnum, fpp, finite, num,
                    interval_text, col, table)
from i18n import tr
from numerics import quiet_numerics, moments, GroupedMoments
from params import param_number, param_name
from descriptives import complete_categories, value_text


# --- shared numerics ---------------------------------------------------------------------

def t_two_sided_p(t, df):
    """Two-sided p of a t statistic; NaN when t or df is not a usable number. An infinite t
    (a difference with no spread at all) has p 0 whatever the df, the limit."""
    t, df = np.asarray(t, dtype=float), np.asarray(df, dtype=float)
    with quiet_numerics():
        ok = np.isfinite(t) & np.isfinite(df) & (df > 0)
        p = np.where(ok, 2.0 * stats.t.sf(np.abs(np.where(ok, t, 0.0)), np.where(ok, df, 1.0)),
                     np.nan)
        p = np.where(np.isinf(t), 0.0, p)
    return p if p.ndim else float(p)


def t_quantile(df):
    """t(0.975, df), NaN when df is not positive.

    The library quantile is good to about 1e-10; one Newton step on its (accurate) upper
    tail brings it to full precision, so interval bounds match an exact quantile.
    """
    df = np.asarray(df, dtype=float)
    with quiet_numerics():
        ok = np.isfinite(df) & (df > 0)
        safe_df = np.where(ok, df, 1.0)
        q = stats.t.ppf(0.975, safe_df)
        q = q + (stats.t.sf(q, safe_df) - 0.025) / stats.t.pdf(q, safe_df)
        q = np.where(ok, q, np.nan)
    return q if q.ndim else float(q)


class GroupedSample:
    """Complete cases of a numeric dependent split by a raw grouping variable.

    ``codes`` numbers each case's group 0..k-1 in group order (numbers by value, texts by
    character code order); ``labels`` are the groups' display texts.
    """

    def __init__(self, y, codes, labels):
        self.y = y
        self.codes = codes
        self.labels = labels
        self.k = len(labels)
        self.n_total = len(y)


def grouped_sample(dependent, grouping):
    """Listwise deletion over the dependent (read as numbers) and the grouping variable (raw).

    The grouping variable is looked up first so that its unknown name is the one reported.
    """
    group_variable = get_variable(grouping)
    get_variable(dependent)
    y = numeric_series(dependent).to_numpy(dtype=np.float64)
    keep, [(ordered, codes)] = complete_categories([get_series(grouping)], ~np.isnan(y))
    labels = [value_text(group_variable, value) for value in ordered]
    return GroupedSample(y[keep], codes, labels)


def ratio_statistic(difference, spread):
    """difference / spread; with no spread at all an infinite statistic of the difference's
    sign (p 0, shown as an empty cell), and NaN when the difference is 0 as well."""
    if finite(spread) and spread > 0:
        return difference / spread
    if spread == 0 and finite(difference) and difference != 0:
        return math.copysign(math.inf, difference)
    return math.nan


def oneway_f(y, codes, k):
    """Classic one-way F: SS between = sum n_i (mean_i - grand)^2, SS within = sum of squared
    deviations from the group means. Returns (moments, ss_between, ss_within, F, df1, df2, p).
    With no spread within the groups but some between them F is infinite and p is 0 (the
    limit, as two-case groups give Levene's test whenever their spreads differ); F and p are
    NaN when both sums are 0 or there are no error df. F is formed from the ratio of the two
    sums, which stays finite where the sums themselves overflow."""
    moments = GroupedMoments(y, codes, k)
    n = int(moments.n.sum())
    df1, df2 = k - 1, n - k
    ratio = moments.between_within_ratio
    f, p = math.nan, math.nan
    with quiet_numerics():
        if df1 > 0 and df2 > 0 and not math.isnan(ratio):
            f = ratio * df2 / df1
            p = 0.0 if math.isinf(f) else float(stats.f.sf(f, df1, df2))
    return moments, moments.ss_between, moments.ss_within, f, df1, df2, p


def levene_mean(y, codes, k, moments=None):
    """Levene's test with mean centring: the one-way F of |y - group mean| (the same statistic
    as scipy.stats.levene(center="mean"), computed from the group codes)."""
    if moments is None:
        moments = GroupedMoments(y, codes, k)
    spread = np.abs(moments.deviations())
    _, _, _, f, _, _, p = oneway_f(spread, codes, k)
    return f, p


def welch_df_se(se1, n1, se2, n2):
    """Welch-Satterthwaite df from the two standard errors sqrt(s^2 / n) and sizes n, formed
    on their ratio to the larger one so that no square overflows."""
    with quiet_numerics():
        se1, se2 = np.asarray(se1, dtype=float), np.asarray(se2, dtype=float)
        top = np.maximum(se1, se2)
        a, b = (se1 / top) ** 2, (se2 / top) ** 2
        return (a + b) ** 2 / (a * a / (np.asarray(n1) - 1) + b * b / (np.asarray(n2) - 1))


def pooled_sd(moments):
    """sp = sqrt(SS within / (N - k)), formed in the moments' scale (finite where SS overflows)."""
    df = int(np.sum(moments.n)) - len(moments.n)
    if df <= 0:
        return math.nan
    return moments.scale * math.sqrt(float(np.sum(moments.s2)) / df)


# --- independent samples -----------------------------------------------------------------

def _t_row(diff, se, df):
    with quiet_numerics():
        t = ratio_statistic(diff, se)
        # No spread: the interval is the difference itself, whatever the df.
        half = 0.0 if se == 0 else t_quantile(df) * se
    p = t_two_sided_p(t, df)
    return {"t": t, "df": df, "p": p, "se": se, "ci": (diff - half, diff + half)}


@register("ttest_ind")
def ttest_ind(params):
    """Independent-samples t test of group 1 minus group 2: the pooled row uses
    sp^2 = ((n1-1)s1^2 + (n2-1)s2^2)/(n1+n2-2) with df n1+n2-2, the Welch row the separate
    variances with the Welch-Satterthwaite df; Levene's test (mean-centred) picks the row
    the summary reports; Cohen's d divides by the pooled sp."""
    dependent, grouping = param_name(params, "testVariable"), param_name(params, "groupVariable")
    sample = grouped_sample(dependent, grouping)
    if sample.n_total == 0:
        raise ValueError(tr("err.noBothGroups"))
    if sample.k != 2:
        raise ValueError(tr("err.group2Levels", k=sample.k))

    m = GroupedMoments(sample.y, sample.codes, 2)
    n1, n2 = m.n.tolist()
    se1, se2 = m.se.tolist()
    diff = float(m.mean_difference(0, 1))
    levene_f, levene_p = levene_mean(sample.y, sample.codes, 2, m)
    equal_variance = finite(levene_p) and levene_p >= 0.05

    with quiet_numerics():
        # A one-case group adds no squared deviations, so the pooled row still stands.
        sp = pooled_sd(m)
        pooled = _t_row(diff, sp * math.sqrt(1 / n1 + 1 / n2), float(n1 + n2 - 2))
        welch = _t_row(diff, math.hypot(se1, se2), float(welch_df_se(se1, n1, se2, n2)))
        cohens_d = diff / sp if n1 >= 2 and n2 >= 2 and finite(sp) and sp > 0 else None
    chosen = pooled if equal_variance else welch

    equal_text, unequal_text = tr("tt.equalVarRow"), tr("tt.unequalVarRow")
    stats_table = table(
        "ttest_group_stats", tr("tt.groupStats", dep=dependent),
        [col("group", tr("tt.group"), "left"), col("n", tr("tt.n")), col("mean", tr("tt.mean")),
         col("sd", tr("tt.sd")), col("se", tr("tt.se"))],
        [[sample.labels[i], str(int(m.n[i])), fnum(m.mean[i], 2), fnum(m.sd[i], 3),
          fnum(m.se[i], 3)] for i in range(2)],
    )
    test_table = table(
        "ttest_results", tr("tt.indTitle", dep=dependent),
        [col("assume", tr("tt.varianceAssumption"), "left"), col("levene_f", tr("tt.leveneF")),
         col("levene_p", tr("tt.leveneSig")), col("t", tr("tt.t")), col("df", tr("tt.df")),
         col("p", tr("tt.sig2")), col("diff", tr("tt.meanDiff")), col("se", tr("tt.seDiff")),
         col("ci", tr("tt.ci95"))],
        [[equal_text, fnum(levene_f, 3), fnum(levene_p, 3), fnum(pooled["t"], 3),
          fnum(pooled["df"], 1), fpp(pooled["p"]), fnum(diff, 2), fnum(pooled["se"], 3),
          interval_text(*pooled["ci"])],
         [unequal_text, "", "", fnum(welch["t"], 3), fnum(welch["df"], 2), fpp(welch["p"]),
          fnum(diff, 2), fnum(welch["se"], 3), interval_text(*welch["ci"])]],
        [tr("tt.leveneNote", used=equal_text if equal_variance else unequal_text)],
    )
    summary = {
        "dependent": dependent,
        "groupVariable": grouping,
        "groupLabels": list(sample.labels),
        "groups": [{"label": sample.labels[i], "n": int(m.n[i]), "mean": num(m.mean[i]),
                    "sd": num(m.sd[i])} for i in range(2)],
        "levene": {"stat": num(levene_f), "p": num(levene_p)},
        "equalVariance": bool(equal_variance),
        "t": num(chosen["t"]),
        "df": num(chosen["df"]),
        "p": num(chosen["p"]),
        "meanDiff": num(diff),
        "seDiff": num(chosen["se"]),
        "ci95": [num(chosen["ci"][0]), num(chosen["ci"][1])],
        "cohensD": num(cohens_d),
    }
    return {
        "title": tr("tt.indResultTitle", dep=dependent, group=grouping),
        "tables": [stats_table, test_table],
        "summary": summary,
        "n": sample.n_total,
    }


# --- paired and one sample ---------------------------------------------------------------

def _mean_sd(values):
    """Mean and standard deviation (divisor n - 1, NaN below 2 values)."""
    m = moments(values)
    return m.mean, m.sd


def _location_test(values, reference):
    """One-sample t of ``values`` against ``reference``: t = (mean - reference) / (sd / sqrt n),
    df n - 1; the 95% interval is of the mean itself."""
    m = moments(values)
    n, mean, sd = m.n, m.mean, m.sd
    difference = m.difference_from(reference)
    with quiet_numerics():
        se = sd / math.sqrt(n)
        t = ratio_statistic(difference, se)
        half = 0.0 if se == 0 else t_quantile(n - 1) * se
        effect = difference / sd if finite(sd) and sd > 0 else None
    return {"n": n, "mean": mean, "sd": sd, "se": se, "t": t, "df": n - 1,
            "p": t_two_sided_p(t, n - 1), "ci": (mean - half, mean + half), "effect": effect,
            "difference": difference}


def _stat_value_columns():
    return [col("stat", tr("tt.stat")), col("value", tr("tt.value"))]


@register("ttest_paired")
def ttest_paired(params):
    """Paired-samples t test on d = variable1 - variable2 over complete pairs;
    Cohen's dz = mean(d) / sd(d)."""
    first, second = param_name(params, "variable1"), param_name(params, "variable2")
    if first == second:
        raise ValueError(tr("err.diffVars"))
    get_variable(first)
    get_variable(second)
    a = numeric_series(first).to_numpy(dtype=np.float64)
    b = numeric_series(second).to_numpy(dtype=np.float64)
    complete = ~np.isnan(a) & ~np.isnan(b)
    a, b = a[complete], b[complete]
    if len(a) < 2:
        raise ValueError(tr("err.fewPaired"))

    test = _location_test(a - b, 0.0)
    n = test["n"]
    rows = []
    for name, values in ((first, a), (second, b)):
        mean, sd = _mean_sd(values)
        rows.append([name, str(n), fnum(mean, 2), fnum(sd, 3), fnum(sd / math.sqrt(n), 3)])
    stats_table = table(
        "paired_stats", tr("tt.pairedStats", a=first, b=second),
        [col("var", tr("corr.var"), "left"), col("n", tr("tt.n")), col("mean", tr("tt.mean")),
         col("sd", tr("tt.sd")), col("se", tr("tt.se"))],
        rows,
    )
    test_table = table(
        "paired_results", tr("tt.pairedTitle"), _stat_value_columns(),
        [["t", fnum(test["t"], 3)],
         ["df", str(n - 1)],
         [tr("tt.sig2"), fpp(test["p"])],
         [tr("tt.meanDiff"), fnum(test["mean"], 2)],
         [tr("tt.sdDiff"), fnum(test["sd"], 3)],
         [tr("tt.seDiff"), fnum(test["se"], 3)],
         [tr("tt.ci95"), interval_text(*test["ci"])],
         ["Cohen's dz", fnum(test["effect"], 3)]],
    )
    summary = {
        "pair": [first, second],
        "n": n,
        "t": num(test["t"]),
        "df": n - 1,
        "p": num(test["p"]),
        "meanDiff": num(test["mean"]),
        "sdDiff": num(test["sd"]),
        "ci95": [num(test["ci"][0]), num(test["ci"][1])],
        "cohensDz": num(test["effect"]),
    }
    return {
        "title": tr("tt.pairedResultTitle", a=first, b=second),
        "tables": [stats_table, test_table],
        "summary": summary,
        "n": n,
    }


@register("ttest_one")
def ttest_one(params):
    """One-sample t test of the mean against ``testValue`` (default 0); the interval is of
    the mean, Cohen's d = (mean - test value) / sd."""
    name = param_name(params, "variable")
    test_value = param_number(params, "testValue", 0.0)
    get_variable(name)
    values = numeric_series(name).to_numpy(dtype=np.float64)
    values = values[~np.isnan(values)]
    if len(values) < 2:
        raise ValueError(tr("err.fewValid"))

    test = _location_test(values, test_value)
    n = test["n"]
    stats_table = table(
        "one_stats", tr("tt.oneStats", name=name), _stat_value_columns(),
        [[tr("desc.n"), str(n)],
         [tr("tt.mean"), fnum(test["mean"], 2)],
         [tr("tt.sd"), fnum(test["sd"], 3)],
         [tr("tt.se"), fnum(test["se"], 3)]],
    )
    test_table = table(
        "one_results", tr("tt.oneTitle", v=fnum(test_value, 2)), _stat_value_columns(),
        [["t", fnum(test["t"], 3)],
         ["df", str(n - 1)],
         [tr("tt.sig2"), fpp(test["p"])],
         [tr("tt.meanDiff"), fnum(test["difference"], 2)],
         [tr("tt.ci95"), interval_text(*test["ci"])],
         ["Cohen's d", fnum(test["effect"], 3)]],
    )
    summary = {
        "variable": name,
        "n": n,
        "testValue": test_value,
        "t": num(test["t"]),
        "df": n - 1,
        "p": num(test["p"]),
        "mean": num(test["mean"]),
        "sd": num(test["sd"]),
        "ci95": [num(test["ci"][0]), num(test["ci"][1])],
        "cohensD": num(test["effect"]),
    }
    return {
        "title": tr("tt.oneResultTitle", name=name),
        "tables": [stats_table, test_table],
        "summary": summary,
        "n": n,
    }
