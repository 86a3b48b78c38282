"""Engine time, peak traced memory and reply size at the limits an ID column picked by mistake
runs into: a post hoc family over 200 groups (every family, 3,000 cases) and a 316 x 316
cross-tabulation; one step beyond each limit is refused at once.

    /usr/bin/python3 bench/limits.py
"""

import json
import time
import tracemalloc

import numpy as np

from in_process import engine, numeric_payload


def load(columns):
    engine.load_dataset(numeric_payload(columns))


def measure(name, method, params):
    tracemalloc.start()
    started = time.perf_counter()
    try:
        reply = engine.run(method, json.dumps(dict(params, _locale="en-US")))
        size = "%.1f MB" % (len(reply.encode()) / 1e6)
    except ValueError as refusal:
        size = "refused: " + str(refusal)[:40] + "..."
    seconds = time.perf_counter() - started
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    print("%-44s %8.2f s %8.0f MB  %s" % (name, seconds, peak / 1e6, size))


def main():
    rng = np.random.default_rng(20261231)
    for k in (200, 201):
        n = 3000
        load({"y": np.round(rng.normal(50, 10, n), 2).tolist(),
              "id": (np.arange(n) % k + 1).tolist()})
        measure("anova_one by %d groups (all families)" % k, "anova_one",
                {"dependent": "y", "factor": "id", "welch": True, "lsd": True, "tukey": True})
    for rows in (316, 317):
        ids = list(range(rows))
        load({"a": ids, "b": [i % 316 for i in ids]})
        measure("chi_independence %d x 316" % rows, "chi_independence",
                {"row": "a", "col": "b", "showExpected": True, "showResiduals": True})
        measure("custom_table %d x 316" % rows, "custom_table", {"row": "a", "col": "b"})


if __name__ == "__main__":
    main()
