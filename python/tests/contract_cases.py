"""One run of every registered procedure on a small data set: the cases of the engine-to-interface
summary contract. The interface's fixtures (ui/output/fixtures) come from the data of their own
cases here; the rest run on one made-up study of 80 cases, chosen so that each summary carries
its optional parts (post hoc tests, Welch rows, a covariate, simple effects, a between factor,
split halves, an ROC curve, Cox rows, the MCAR test and so on). Some methods have more than one
case where their summary changes shape (the three logistic forms, power solving for n or for
power).

Run as a script, it prints a JSON list of every case as the interface's contract test reads it:
the method, the columns loaded and the engine's whole result in English.
"""

import json
import math
import os
import random
import sys

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if PYTHON_DIR not in sys.path:
    sys.path.insert(0, PYTHON_DIR)


def numeric(name, cells, labels=None):
    return (name, "numeric", cells, labels)


def text(name, cells):
    return (name, "string", cells, None)


def expand(counts):
    """[(row code, column code, count)] -> two code columns, one case per count."""
    rows, cols = [], []
    for row, col, count in counts:
        rows += [row] * count
        cols += [col] * count
    return rows, cols


# ---- the data of the fixtures (reference.R beside them computes the same numbers) ----

CHOICES = expand([(1, 1, 18), (1, 2, 7), (2, 1, 6), (2, 2, 19)])
G1 = [5.1, 4.8, 6.0, 5.5, 5.9, 6.2]
G2 = [4.2, 4.9, 4.4, 5.0, 4.1, 4.6]
Y = [10, 12, 11, 13, 12, 15, 16, 14, 17, 15, 20, 19, 21, 18, 22]

FIXTURE_CASES = {
    "ttest_ind": (
        [numeric("score", G1 + G2), numeric("group", [1] * 6 + [2] * 6, {"1": "A", "2": "B"})],
        {"testVariable": "score", "groupVariable": "group"},
    ),
    "ttest_paired": (
        [numeric("pre", [12, 15, 11, 14, 13, 16, 12, 15]), numeric("post", [14, 16, 13, 15, 15, 18, 12, 17])],
        {"variable1": "pre", "variable2": "post"},
    ),
    "ttest_one": (
        [numeric("gpa", [3.2, 3.8, 4.1, 3.5, 3.9, 4.4, 3.7, 4.0, 3.6, 4.2])],
        {"variable": "gpa", "testValue": 3.5},
    ),
    "anova_one": (
        [numeric("score", Y), text("class", [g for g in "ABC" for _ in range(5)])],
        {"dependent": "score", "factor": "class", "lsd": False, "tukey": True, "welch": True},
    ),
    "chi_independence": (
        [numeric("gender", CHOICES[0], {"1": "F", "2": "M"}),
         numeric("choice", CHOICES[1], {"1": "yes", "2": "no"})],
        {"row": "gender", "col": "choice", "fisher": True},
    ),
    "chi_gof": (
        [numeric("major", [1] * 14 + [2] * 9 + [3] * 7, {"1": "arts", "2": "science", "3": "law"})],
        {"variable": "major"},
    ),
    "descriptives": (
        [numeric("age", [1, 2, 3, 4, None]), numeric("income", [1, 2, 4, 9, 99]),
         numeric("note", [None] * 5)],
        {"variables": ["age", "income", "note"]},
    ),
    "frequencies": (
        [numeric("gender", [1] * 4 + [2] * 6, {"1": "female", "2": "male"}),
         text("grade", ["A", "B", "C"] * 3 + [None])],
        {"variables": ["gender", "grade"]},
    ),
    "correlation": (
        [numeric("u", list(range(1, 9))), numeric("v", [2.1, 2.9, 3.2, 4.8, 5.1, 5.9, 7.2, 7.8]),
         numeric("w", [5, 3, 6, 2, 7, 4, 6, 3])],
        {"variables": ["u", "v", "w"], "method": "pearson"},
    ),
    "custom_table": (
        [numeric("gender", [1] * 4 + [2] * 6, {"1": "female", "2": "male"})],
        {"row": "gender", "statistic": "count"},
    ),
}


# ---- one made-up study for every other procedure ------------------------------------

def _study(n=80, seed=20261231):
    rng = random.Random(seed)
    group = [1 + i % 2 for i in range(n)]
    level = [1 + (i // 2) % 3 for i in range(n)]
    cluster = [1 + i % 8 for i in range(n)]
    ability = [rng.gauss(0, 1) for _ in range(n)]
    pre = [round(50 + 8 * a + rng.gauss(0, 4), 1) for a in ability]
    post = [round(p + 3 + 2 * (g - 1) + level[i] + 1.5 * (cluster[i] % 3) + rng.gauss(0, 3), 1)
            for i, (p, g) in enumerate(zip(pre, group))]
    t1 = [round(p / 10 + rng.gauss(0, 0.6), 2) for p in pre]
    t2 = [round(t + 0.4 + rng.gauss(0, 0.5), 2) for t in t1]
    t3 = [round(t + 0.3 * g + rng.gauss(0, 0.5), 2) for t, g in zip(t2, group)]
    factor_a = [rng.gauss(0, 1) for _ in range(n)]
    factor_b = [rng.gauss(0, 1) for _ in range(n)]
    items = {}
    for j in range(6):
        latent = factor_a if j < 3 else factor_b
        items[f"q{j + 1}"] = [min(7, max(1, round(4 + 1.2 * latent[i] + rng.gauss(0, 0.8)))) for i in range(n)]
    risk = [0.04 * (p - 50) + 0.6 * (g - 1.5) for p, g in zip(pre, group)]
    passed = [1 if rng.random() < 1 / (1 + math.exp(-r)) else 0 for r in risk]
    rating = [min(5, max(1, round(3 + r + rng.gauss(0, 0.7)))) for r in risk]
    time = [round(rng.expovariate(math.exp(0.5 * r) / 10), 2) + 0.1 for r in risk]
    event = [0 if i % 5 == 4 else 1 for i in range(n)]
    count = [min(12, int(rng.expovariate(1 / math.exp(1 + 0.3 * r)))) for r in risk]
    # Missing cells in three columns: more often where pre is high, so MCAR has something to find.
    m1 = [None if (p > 55 and i % 3 == 0) else round(p / 5 + rng.gauss(0, 1), 1) for i, p in enumerate(pre)]
    m2 = [None if i % 9 == 1 else round(rng.gauss(10, 2), 1) for i in range(n)]
    m3 = [None if (i % 7 == 3 or (p < 45 and i % 2 == 0)) else round(rng.gauss(5, 1), 1) for i, p in enumerate(pre)]
    return [
        numeric("pre", pre), numeric("post", post), numeric("t1", t1), numeric("t2", t2), numeric("t3", t3),
        numeric("group", group, {"1": "control", "2": "treated"}),
        numeric("level", level, {"1": "low", "2": "mid", "3": "high"}),
        numeric("cluster", cluster),
        *[numeric(name, cells) for name, cells in items.items()],
        numeric("passed", passed, {"0": "no", "1": "yes"}),
        numeric("rating", rating), numeric("count", count),
        numeric("time", time), numeric("event", event),
        numeric("m1", m1), numeric("m2", m2), numeric("m3", m3),
    ]


STUDY = _study()
ITEMS = [f"q{j}" for j in range(1, 7)]

STUDY_CASES = {
    "anova_factorial": [{"dependent": "post", "factors": ["group", "level"], "covariates": ["pre"],
                         "postHoc": True, "simpleEffects": True}],
    "manova": [{"dependents": ["post", "t3"], "factors": ["group", "level"]}],
    "anova_rm": [{"variables": ["t1", "t2", "t3"], "between": "group", "postHoc": True}],
    "npar_mannwhitney": [{"dependent": "post", "group": "group"}],
    "npar_wilcoxon": [{"variable1": "t1", "variable2": "t2"}],
    "npar_kruskal": [{"dependent": "post", "factor": "level"}],
    "npar_friedman": [{"variables": ["t1", "t2", "t3"]}],
    "npar_ks_two": [{"dependent": "post", "group": "group"}],
    "npar_ks_one": [{"variable": "pre"}],
    "npar_runs": [{"variable": "pre", "useMedian": True}],
    "npar_binom": [{"variable": "passed", "proportion": 0.4}],
    "partial_corr": [{"variables": ["post", "t3", "q1"], "controls": ["pre"]}],
    "regression_linear": [
        {"dependent": "post", "predictors": ["pre"], "selection": "enter"},
        {"dependent": "post", "predictors": ["pre", "group", "level", "q1"], "selection": "stepwise"},
    ],
    "logistic_regression": [
        {"dependent": "passed", "predictors": ["pre", "group"], "type": "binary"},
        {"dependent": "level", "predictors": ["pre"], "type": "multinomial"},
        {"dependent": "rating", "predictors": ["pre"], "type": "ordinal"},
    ],
    "glm": [{"dependent": "count", "predictors": ["pre", "group"], "family": "poisson"}],
    "gee": [{"dependent": "post", "predictors": ["pre"], "cluster": "cluster", "family": "gaussian",
             "correlation": "exchangeable"}],
    "mixed_lm": [{"dependent": "post", "predictors": ["pre"], "group": "cluster"}],
    "survival": [
        {"time": "time", "event": "event", "group": "group", "covariates": ["pre"]},
        {"time": "time", "event": "event"},
    ],
    "kmo": [{"variables": ITEMS}],
    "factor_efa": [{"variables": ITEMS, "extraction": "pca", "rotation": "varimax", "nFactors": 2}],
    "reliability": [{"variables": ITEMS[:3], "splitHalf": True}],
    "missing_analysis": [{"variables": ["m1", "m2", "m3", "pre"]}],
    "impute": [{"variables": ["m1", "m2"], "method": "mean", "suffix": "_imp"}],
    "power": [
        {"test": "t_ind", "solveFor": "n", "alpha": 0.05, "power": 0.8, "effectSize": 0.5},
        {"test": "anova", "solveFor": "power", "alpha": 0.05, "effectSize": 0.25, "n": 120, "groups": 3},
    ],
    "bootstrap": [
        {"variables": ["pre"], "statistic": "mean", "resamples": 200, "confidence": 95, "seed": 7},
        {"variables": ["pre", "post"], "statistic": "correlation", "resamples": 200, "confidence": 90, "seed": 7},
    ],
}


def all_cases():
    """Every case as (method, columns, parameters): the fixtures' first, then the study's."""
    cases = [(method, columns, params) for method, (columns, params) in FIXTURE_CASES.items()]
    for method, variants in STUDY_CASES.items():
        cases += [(method, STUDY, params) for params in variants]
    return cases


def run_all(locale="en-US"):
    """The engine's result of every case, with the columns it ran on."""
    import engine

    out = []
    for method, columns, params in all_cases():
        records = [{"name": name, "type": kind, "label": "", "valueLabels": labels or {}, "missingValues": []}
                   for name, kind, _, labels in columns]
        engine.load_dataset(json.dumps({"variables": records, "data": {name: cells for name, _, cells, _ in columns}}))
        result = json.loads(engine.run(method, json.dumps({**params, "_locale": locale})))
        out.append({
            "method": method,
            "columns": [{"name": name, "type": kind, "cells": cells, "valueLabels": labels or {}}
                        for name, kind, cells, labels in columns],
            "result": result,
        })
    return out


if __name__ == "__main__":
    json.dump(run_all(), sys.stdout, ensure_ascii=False)
