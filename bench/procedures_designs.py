"""Engine time of the factorial, repeated-measures and rank procedures on generated data.

Loads a generated data set through engine.load_dataset and times engine.run for
anova_factorial (two factors and a covariate, with post hoc comparisons), anova_rm (three
measurements, one-way and with a between-subjects group), npar_kruskal (four groups), and
for scale manova and npar_mannwhitney, on 100,000 cases by default.

    /usr/bin/python3 bench/procedures_designs.py            # 100,000 cases
    /usr/bin/python3 bench/procedures_designs.py 1000000    # chosen sizes
"""

import sys

import numpy as np

from in_process import engine, numeric_payload, sprinkle_missing, timed_runs

RUNS = [
    ("anova_factorial", {"dependent": "score", "factors": ["arm", "level"],
                         "covariates": ["age"], "postHoc": True}),
    ("anova_rm", {"variables": ["t1", "t2", "t3"], "postHoc": True}),
    ("anova_rm", {"variables": ["t1", "t2", "t3"], "between": "arm"}),
    ("npar_kruskal", {"dependent": "score", "factor": "level"}),
    ("npar_mannwhitney", {"dependent": "score", "group": "arm"}),
    ("manova", {"dependents": ["score", "age"], "factors": ["arm", "level"]}),
]


def payload(n, seed=20261231):
    rng = np.random.default_rng(seed)
    arm = rng.integers(1, 3, n)
    level = rng.integers(1, 5, n)
    age = np.round(rng.normal(20, 2, n), 1)
    score = np.round(rng.normal(50 + 2 * arm + level + 0.5 * age, 10, n), 2).tolist()
    person = rng.normal(0, 5, n)
    times = [np.round(60 + 2 * t + person + rng.normal(0, 4, n), 2).tolist() for t in range(3)]
    for column in [score] + times:
        sprinkle_missing(column, rng, n // 100)
    return numeric_payload({"score": score, "age": age.tolist(), "arm": arm.tolist(),
                            "level": level.tolist(), "t1": times[0], "t2": times[1], "t3": times[2]})


def main(sizes):
    for n in sizes:
        engine.load_dataset(payload(n))
        print(f"{n:,} cases")
        for run in timed_runs(RUNS):
            if run.refusal is not None:
                print(f"  {run.method:<18} refused: {run.refusal}")
                continue
            detail = ", ".join(f"{k}={v}" for k, v in run.params.items()
                               if k in ("between", "covariates"))
            print(f"  {run.method:<18} {run.seconds * 1000:9.1f} ms  (n used {run.result['n']:,}"
                  + (f"; {detail}" if detail else "") + ")")


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [100_000])
