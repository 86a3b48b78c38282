"""Engine time of the scale, data-quality and resampling procedures on generated data.

Loads a generated data set of twenty items in four correlated blocks (with a sprinkle of
missing cells) through engine.load_dataset and times engine.run for factor_efa on all
twenty items (each extraction; promax with saved scores), kmo, reliability, missing_analysis,
impute (regression and chained equations), bootstrap with 2,000 resamples (mean, median and
correlation) and power, on 10,000 cases by default.

    /usr/bin/python3 bench/procedures_scales.py            # 10,000 cases
    /usr/bin/python3 bench/procedures_scales.py 100000     # chosen sizes
"""

import sys
import time

import numpy as np

from in_process import engine, numeric_payload, sprinkle_missing, timed_runs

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
        sprinkle_missing(column, rng, n // 200)
        data[name] = column
    return numeric_payload(data)


def describe(params):
    shown = []
    for key, value in params.items():
        if key == "variables":
            shown.append(f"{len(value)} variable" + ("s" if len(value) > 1 else ""))
        elif key != "resamples":
            shown.append(f"{key}={value}")
    return ", ".join(shown)


def main(sizes):
    for n in sizes:
        started = time.perf_counter()
        engine.load_dataset(payload(n))
        print(f"{n:,} cases (load {time.perf_counter() - started:.3f} s)")
        for run in timed_runs(RUNS):
            outcome = f"n used {run.result['n']:,}" if run.refusal is None else f"refused: {run.refusal}"
            print(f"  {run.method:<17} {run.seconds * 1000:9.1f} ms  ({describe(run.params)}; {outcome})")


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [10_000])
