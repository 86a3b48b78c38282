"""Engine time of the correlation and regression procedures on generated data.

Times engine.run for a Pearson correlation matrix of 10 variables, a stepwise linear
regression on 5 predictors (with the predicted values and residuals saved) and binary,
multinomial and ordinal logistic regressions (five grades) on 100,000 cases (or the sizes
given), with a few missing cells.

    /usr/bin/python3 bench/procedures_models.py            # 100,000 cases
    /usr/bin/python3 bench/procedures_models.py 1000000    # chosen sizes
"""

import sys

import numpy as np

from in_process import engine, numeric_payload, sprinkle_missing, timed_runs

ITEMS = ["v%d" % i for i in range(10)]
PREDICTORS = ["x%d" % i for i in range(1, 6)]
RUNS = [
    ("correlation", {"variables": ITEMS, "method": "pearson"}),
    ("correlation", {"variables": ITEMS, "method": "spearman"}),
    ("regression_linear", {"dependent": "y", "predictors": PREDICTORS, "selection": "stepwise",
                           "savePred": True, "saveResid": True}),
    ("logistic_regression", {"dependent": "event", "predictors": PREDICTORS, "type": "binary"}),
    ("logistic_regression", {"dependent": "grade", "predictors": PREDICTORS, "type": "multinomial"}),
    ("logistic_regression", {"dependent": "grade", "predictors": PREDICTORS, "type": "ordinal"}),
]


def payload(n, seed=20261231):
    rng = np.random.default_rng(seed)
    common = rng.standard_normal(n)
    data = {name: np.round(50 + 10 * (0.5 * common + rng.standard_normal(n)), 2) for name in ITEMS}
    X = rng.standard_normal((n, 5)) * [1, 2, 3, 1, 5] + [10, 100, 0, 1990, 50]
    for j, name in enumerate(PREDICTORS):
        data[name] = np.round(X[:, j], 3)
    # Two predictors matter, one weakly; two are noise: stepwise enters three.
    y = 2 + 0.8 * (X[:, 0] - 10) + 0.3 * (X[:, 1] - 100) + 0.02 * X[:, 2] + rng.standard_normal(n) * 4
    data["y"] = np.round(y, 2)
    logit = -0.5 + 0.6 * (X[:, 0] - 10) - 0.1 * (X[:, 1] - 100)
    data["event"] = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(float)
    # Five ordered grades of the same linear predictor.
    data["grade"] = np.digitize(logit + rng.logistic(size=n), [-2.0, -0.5, 0.5, 2.0]).astype(float) + 1
    columns = {name: values.tolist() for name, values in data.items()}
    for name in ("v3", "y", "x2"):
        sprinkle_missing(columns[name], rng, n // 200)
    return numeric_payload(columns)


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [100_000]
    for n in sizes:
        engine.load_dataset(payload(n))
        print(f"{n:,} cases")
        for run in timed_runs(RUNS):
            params = run.params
            detail = params.get("method") or params.get("selection") or params.get("type") or ""
            if run.refusal is not None:
                print(f"  {run.method:<22} {detail:<11} refused: {run.refusal}")
                continue
            extra = ""
            if run.method == "regression_linear":
                extra = "  model: " + ", ".join(run.result["summary"]["predictors"])
            print(f"  {run.method:<22} {detail:<11} {run.seconds:7.3f} s{extra}")


if __name__ == "__main__":
    main()
