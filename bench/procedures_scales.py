"""Engine time of the scale, data-quality and resampling procedures on generated data.

Loads a generated data set of twenty items in four correlated blocks (with a sprinkle of
missing cells) through engine.load_dataset and times engine.run for factor_efa on all
twenty items (each extraction; promax with saved scores), kmo, reliability, missing_analysis,
impute (regression and chained equations), bootstrap with 2,000 resamples (mean, median and
correlation) and power, on 10,000 cases by default.

    /usr/bin/python3 bench/procedures_scales.py            # 10,000 cases
    /usr/bin/python3 bench/procedures_scales.py 100000     # chosen sizes
"""

import json
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

import engine  # noqa: E402

ITEMS = ["q%d" % (i + 1) for i in range(20)]
RUNS = [
    ("factor_efa", {"variables": ITEMS}),
    ("factor_efa", {"variables": ITEMS, "extraction": "paf", "nFactors": 4}),
    ("factor_efa", {"variables": ITEMS, "extraction": "ml", "nFactors": 4}),
    ("factor_efa", {"variables": ITEMS, "rotation": "promax", "saveScores": True}),
    ("kmo", {"variables": ITEMS}),
    ("reliability", {"variables": ITEMS}),
    ("missing_analysis", {"variables": ITEMS}),
    ("missing_analysis", {"variables": ITEMS[:5]}),
    ("impute", {"variables": ITEMS[:5], "method": "regression"}),
    ("impute", {"variables": ITEMS[:5], "method": "mice"}),
    ("bootstrap", {"variables": ["q1"], "resamples": 2000}),
    ("bootstrap", {"variables": ["q1"], "statistic": "median", "resamples": 2000}),
    ("bootstrap", {"variables": ["q1", "q2"], "statistic": "correlation", "resamples": 2000}),
    ("power", {"test": "anova", "effectSize": 0.1, "groups": 6}),
]


def payload(n, seed=20261231):
    rng = np.random.default_rng(seed)
    blocks = rng.normal(0, 1, (n, 4))
    data = {}
    for i, name in enumerate(ITEMS):
        raw = 0.7 * blocks[:, i % 4] + rng.normal(0, 0.7, n)
        column = np.clip(np.round(raw + 4), 1, 7).tolist()
        # A sprinkle of missing cells, as real survey data have.
        for row in rng.integers(0, n, n // 200):
            column[row] = None
        data[name] = column

    def variable(name):
        return {"name": name, "type": "numeric", "label": name, "valueLabels": {},
                "missingValues": []}

    return json.dumps({"variables": [variable(v) for v in ITEMS], "data": data})


def describe(params):
    shown = []
    for key, value in params.items():
        if key == "variables":
            shown.append(f"{len(value)} variable" + ("s" if len(value) > 1 else ""))
        elif key != "resamples":
            shown.append(f"{key}={value}")
    return ", ".join(shown)


def timed(method, params):
    """(milliseconds, what came back) of one engine run."""
    started = time.perf_counter()
    try:
        reply = json.loads(engine.run(method, json.dumps(dict(params, _locale="en-US"))))
        outcome = f"n used {reply['n']:,}"
    except ValueError as refusal:
        outcome = f"refused: {refusal}"
    return (time.perf_counter() - started) * 1000, outcome


def main(sizes):
    for n in sizes:
        started = time.perf_counter()
        engine.load_dataset(payload(n))
        print(f"{n:,} cases (load {time.perf_counter() - started:.3f} s)")
        for method, params in RUNS:
            if method in engine.ANALYSES:
                ms, outcome = timed(method, params)
                print(f"  {method:<17} {ms:9.1f} ms  ({describe(params)}; {outcome})")
            else:
                print(f"  {method:<17} skipped (not built)")


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [10_000])
