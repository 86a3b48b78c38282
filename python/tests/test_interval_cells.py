"""One rule over every procedure's tables: every interval printed holds the estimate it
belongs to (lower ≤ estimate ≤ upper), run on one data set for every registered method."""

import re

import numpy as np

import engine
from conftest import load, run

ITEMS = ["i1", "i2", "i3", "i4", "i5"]


def load_study():
    """Sixty cases: a score y on x1 and x2 with a random class effect (ten classes), two and
    three groups, paired measures, five correlated items, a count, a binary and an ordered
    outcome, survival times, and two variables with missing cells."""
    rng = np.random.default_rng(12)
    n = 60
    i = np.arange(n)
    cl = i % 10 + 1
    u = rng.normal(0, 1, 10)[cl - 1]
    x1 = np.round(rng.normal(10, 2, n), 2)
    x2 = np.round(rng.normal(5, 1, n), 2)
    g2, g3 = i % 2 + 1, i % 3 + 1
    y = np.round(2 + 0.5 * x1 + 0.8 * x2 + 0.6 * g2 + u + rng.normal(0, 1, n), 2)
    pre = np.round(rng.normal(20, 3, n), 1)
    post = np.round(pre + rng.normal(1, 2, n), 1)
    common = rng.normal(0, 1, n)
    items = {name: np.round(3 + common + rng.normal(0, 0.8, n)).clip(1, 5) for name in ITEMS}
    data = {"y": y, "x1": x1, "x2": x2, "g2": g2, "g3": g3, "pre": pre, "post": post,
            "cnt": rng.poisson(np.exp(0.1 * x2)),
            "yb": (rng.random(n) < 1 / (1 + np.exp(-(x1 - 10) / 2))).astype(float),
            "yo": np.digitize(x1 + rng.normal(0, 2, n), [9, 11]) + 1.0,
            "time": np.round(rng.exponential(10 * np.exp(-(x2 - 5) / 3)), 1) + 0.5,
            "event": (rng.random(n) < 0.8).astype(float), "cl": cl, **items}
    columns = {name: [float(v) for v in values] for name, values in data.items()}
    columns["ym"] = [None if k % 7 == 0 else v for k, v in enumerate(columns["y"])]
    columns["x1m"] = [None if k % 5 == 0 else v for k, v in enumerate(columns["x1"])]
    load(list(columns), columns)


# Every registered method, with one or more sets of parameters.
RUNS = {
    "anova_factorial": [{"dependent": "y", "factors": ["g2", "g3"]}],
    "anova_one": [{"dependent": "y", "factor": "g3", "lsd": True, "tukey": True, "welch": True}],
    "anova_rm": [{"variables": ["pre", "post", "x1"]}],
    "bootstrap": [{"variables": ["y"], "statistic": "mean", "resamples": 500},
                  {"variables": ["y", "x1"], "statistic": "correlation", "resamples": 500}],
    "chi_gof": [{"variable": "g3"}],
    "chi_independence": [{"row": "g2", "col": "g3", "fisher": True}],
    "correlation": [{"variables": ["y", "x1", "x2"], "method": "pearson"}],
    "custom_table": [{"row": "g3", "col": "g2", "statistic": "mean", "summary": "y"}],
    "descriptives": [{"variables": ["y", "x1"]}],
    "factor_efa": [{"variables": ITEMS}],
    "frequencies": [{"variables": ["g3"]}],
    "gee": [{"dependent": "y", "predictors": ["x1", "x2"], "cluster": "cl",
             "correlation": "exchangeable"},
            {"dependent": "yb", "predictors": ["x1"], "cluster": "cl", "family": "binomial"}],
    "glm": [{"dependent": "cnt", "predictors": ["x1", "x2"], "family": "poisson"},
            {"dependent": "yb", "predictors": ["x1", "x2"], "family": "binomial"}],
    "impute": [{"variables": ["ym", "x1m"], "method": "regression"}],
    "kmo": [{"variables": ITEMS}],
    "logistic_regression": [{"dependent": "yb", "predictors": ["x1", "x2"]},
                            {"dependent": "yo", "predictors": ["x1", "x2"], "type": "multinomial"},
                            {"dependent": "yo", "predictors": ["x1", "x2"], "type": "ordinal"}],
    "manova": [{"dependents": ["y", "x1"], "factors": ["g3"]}],
    "missing_analysis": [{"variables": ["ym", "x1m", "x2"]}],
    "mixed_lm": [{"dependent": "y", "predictors": ["x1", "x2"], "group": "cl"}],
    "npar_binom": [{"variable": "yb"}],
    "npar_friedman": [{"variables": ["pre", "post", "x1"]}],
    "npar_kruskal": [{"dependent": "y", "factor": "g3"}],
    "npar_ks_one": [{"variable": "y"}],
    "npar_ks_two": [{"dependent": "y", "group": "g2"}],
    "npar_mannwhitney": [{"dependent": "y", "group": "g2"}],
    "npar_runs": [{"variable": "y"}],
    "npar_wilcoxon": [{"variable1": "pre", "variable2": "post"}],
    "partial_corr": [{"variables": ["y", "x1"], "controls": ["x2"]}],
    "power": [{"test": "t_ind", "solveFor": "n", "effectSize": 0.5}],
    "regression_linear": [{"dependent": "y", "predictors": ["x1", "x2"]}],
    "reliability": [{"variables": ITEMS}],
    "survival": [{"time": "time", "event": "event", "group": "g2", "covariates": ["x1", "x2"]}],
    "ttest_ind": [{"testVariable": "y", "groupVariable": "g2"}],
    "ttest_one": [{"variable": "y", "testValue": 8}],
    "ttest_paired": [{"variable1": "pre", "variable2": "post"}],
}

# In a table of columns, the estimate an interval column belongs to: the first of these keys
# the table has (ratios first, for intervals formed on their scale).
ESTIMATE_COLUMNS = ("rrr", "hr", "or", "diff", "mean", "b")
# In a two-column measure/value table: (table holding the estimate, its row label) by table.
ESTIMATE_ROWS = {
    "one_results": ("one_stats", "Mean"),       # the one-sample interval is the mean's
    "paired_results": ("paired_results", "Mean Difference"),
    "boot_result": ("boot_result", "Observed"),
}
INTERVAL = re.compile(r"\[(\S+), (\S+)\]")


def decimals(text):
    return len(text.split(".")[1]) if "." in text else 0


def intervals(result):
    """(table id, row, lower, estimate, upper, slack) for every interval cell of the result;
    the slack is half a unit of the coarser printed decimal, as cells of different decimals
    round apart."""
    by_id = {t["id"]: t for t in result["tables"]}
    found = []
    for t in result["tables"]:
        keys = [c["key"] for c in t["columns"]]
        for row in t["rows"]:
            for cell in row:
                match = INTERVAL.fullmatch(cell)
                if not match:
                    continue
                if keys == ["stat", "value"]:
                    assert t["id"] in ESTIMATE_ROWS, f"no estimate known for {t['id']}: {row}"
                    source, label = ESTIMATE_ROWS[t["id"]]
                    (estimate,) = [r[1] for r in by_id[source]["rows"] if r[0] == label]
                else:
                    key = next((k for k in ESTIMATE_COLUMNS if k in keys), None)
                    assert key, f"no estimate column known for {t['id']}: {keys}"
                    estimate = row[keys.index(key)]
                texts = [match.group(1), estimate, match.group(2)]
                slack = 0.5 * 10.0 ** -min(decimals(x) for x in texts)
                found.append((t["id"], row[0], *map(float, texts), slack))
    return found


def test_every_interval_holds_its_estimate(engine_state):
    assert sorted(RUNS) == sorted(engine.ANALYSES)
    load_study()
    seen = set()
    for method, runs in RUNS.items():
        for params in runs:
            result = run(method, params, "en-US")
            for tid, label, lower, estimate, upper, slack in intervals(result):
                assert lower - slack <= estimate <= upper + slack, (method, tid, label)
                assert lower <= upper, (method, tid, label)
                seen.add((method, "anova_posthoc" if tid.startswith("anova_posthoc") else tid))
    # The rule was applied to every kind of interval the tables print.
    assert seen >= {
        ("anova_one", "anova_descriptives"), ("anova_one", "anova_posthoc"),
        ("bootstrap", "boot_result"),
        ("gee", "gee_coefficients"), ("glm", "glm_coefficients"), ("mixed_lm", "mixed_fixed"),
        ("logistic_regression", "logit_coefficients"), ("survival", "survival_cox"),
        ("ttest_ind", "ttest_results"), ("ttest_one", "one_results"),
        ("ttest_paired", "paired_results")}

