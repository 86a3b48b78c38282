"""Engine time of the common procedures on large generated data sets.

Loads a generated data set through engine.load_dataset (JSON) and engine.load_frame
(the binary frame of the same data), then times engine.run for
frequencies, descriptives, ttest_ind, anova_one (with Tukey HSD) and chi_independence on 100,000 and
1,000,000 cases, and anova_one with Welch/Games-Howell over twelve and over thirty groups.

    /usr/bin/python3 bench/procedures.py            # both sizes
    /usr/bin/python3 bench/procedures.py 100000     # chosen sizes
"""

import json
import sys
import time

import numpy as np

from in_process import engine, numeric_payload, sprinkle_missing, timed_runs
from frame import dataset_frame

RUNS = [
    ("frequencies", {"variables": ["rating", "level"]}),
    ("descriptives", {"variables": ["score", "rating"]}),
    ("ttest_ind", {"testVariable": "score", "groupVariable": "arm"}),
    ("anova_one", {"dependent": "score", "factor": "level", "tukey": True}),
    ("chi_independence", {"row": "level", "col": "arm"}),
    # Games-Howell over 66 and 435 pairs: the range distribution dominates, not the case count.
    ("anova_one", {"dependent": "score", "factor": "site", "welch": True}),
    ("anova_one", {"dependent": "score", "factor": "region", "welch": True}),
]


def payload(n, seed=20261009):
    rng = np.random.default_rng(seed)
    arm = rng.integers(1, 3, n)
    level = rng.integers(1, 5, n)
    site = rng.integers(1, 13, n)     # twelve groups
    region = rng.integers(1, 31, n)   # thirty groups
    score = np.round(rng.normal(50 + 2 * arm + level, 10, n), 2).tolist()
    rating = rng.integers(1, 6, n).astype(float).tolist()
    for column in (score, rating):
        sprinkle_missing(column, rng, n // 100)
    return numeric_payload(
        {"score": score, "rating": rating, "arm": arm.tolist(), "level": level.tolist(),
         "site": site.tolist(), "region": region.tolist()},
        {"arm": {"1": "对照组", "2": "实验组"}, "level": {"1": "低", "2": "中", "3": "高", "4": "极高"}})


def main(sizes):
    print("%-30s %10s %10s" % ("procedure", "cases", "seconds"))
    for n in sizes:
        text = payload(n)
        started = time.perf_counter()
        engine.load_dataset(text)
        print("%-30s %10d %10.3f" % ("(load_dataset, JSON)", n, time.perf_counter() - started))
        frame = bytearray(dataset_frame(json.loads(text)))
        started = time.perf_counter()
        engine.load_frame(frame)
        print("%-30s %10d %10.3f" % ("(load_frame, binary)", n, time.perf_counter() - started))
        for run in timed_runs(RUNS):
            params = run.params
            name = run.method + (" by " + params["factor"] if "factor" in params else "") \
                + _options(params)
            figure = "%10.3f" % run.seconds if run.refusal is None else "  refused: " + run.refusal
            print("%-30s %10d %s" % (name, n, figure))


def _options(params):
    on = [key for key, value in params.items() if value is True]
    return " (" + ", ".join(on) + ")" if on else ""


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [100_000, 1_000_000])
