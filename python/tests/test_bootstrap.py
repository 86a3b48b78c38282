"""Bootstrap: the resampled values, SE, percentile and BCa intervals against a plain
hand computation, reproducibility, the clamps and the refusals."""

import math
import statistics

import numpy as np
import pytest

import bootstrap
from conftest import load, run, table_rows

X = [2.1, 3.4, 1.9, 5.6, 4.4, 3.3, 2.8, 6.1, 3.9, 4.0, 2.5, 3.7]
Y = [1.0, 2.2, 1.5, 4.1, 3.0, 2.9, 1.7, 5.2, 2.4, 3.6, 2.0, 2.8]


def pearson(a, b):
    ma, mb = statistics.fmean(a), statistics.fmean(b)
    sab = sum((u - ma) * (v - mb) for u, v in zip(a, b))
    saa = sum((u - ma) ** 2 for u in a)
    sbb = sum((v - mb) ** 2 for v in b)
    return sab / math.sqrt(saa * sbb)


STATISTIC = {
    "mean": lambda a, b: statistics.fmean(a),
    "median": lambda a, b: statistics.median(a),
    "sd": lambda a, b: statistics.stdev(a),
    "correlation": lambda a, b: 0.0 if len(set(a)) == 1 or len(set(b)) == 1 else pearson(a, b),
}


def quantile7(sorted_values, q):
    """R's quantile(type = 7): linear interpolation between order statistics."""
    h = (len(sorted_values) - 1) * q
    lo = math.floor(h)
    hi = min(lo + 1, len(sorted_values) - 1)
    return sorted_values[lo] + (h - lo) * (sorted_values[hi] - sorted_values[lo])


def hand_bootstrap(statistic, x, y, resamples, confidence, seed):
    """The textbook procedure, case by case: the seeded legacy generator's choice(n, n) per
    resample, the jackknife by explicit deletion, Efron's BCa levels."""
    f = STATISTIC[statistic]
    n = len(x)
    generator = np.random.RandomState(seed)
    values = []
    for _ in range(resamples):
        idx = generator.choice(n, size=n, replace=True)
        values.append(f([x[i] for i in idx], [y[i] for i in idx]))
    observed = f(x, y)
    ordered = sorted(values)
    alpha = 1 - confidence
    percentile = [quantile7(ordered, alpha / 2), quantile7(ordered, 1 - alpha / 2)]
    jack = [f(x[:i] + x[i + 1:], y[:i] + y[i + 1:]) for i in range(n)]
    jbar = statistics.fmean(jack)
    a = sum((jbar - j) ** 3 for j in jack) / (6 * sum((jbar - j) ** 2 for j in jack) ** 1.5)
    normal = statistics.NormalDist()
    # A resample equal to the observed value up to rounding is not below it.
    tie = 1e-12 * max(abs(observed), max(abs(v) for v in values))
    p0 = min(max(sum(v < observed - tie for v in values) / resamples, 1e-6), 1 - 1e-6)
    z0 = normal.inv_cdf(p0)
    bca = []
    for z in (normal.inv_cdf(alpha / 2), normal.inv_cdf(1 - alpha / 2)):
        level = normal.cdf(z0 + (z0 + z) / (1 - a * (z0 + z)))
        bca.append(quantile7(ordered, level))
    return {"values": values, "observed": observed, "se": statistics.stdev(values),
            "percentile": percentile, "bca": bca}


@pytest.mark.parametrize("statistic", ["mean", "median", "sd", "correlation"])
def test_against_the_hand_computation(engine_state, statistic):
    load(["x", "y"], {"x": X, "y": Y})
    result = run("bootstrap", {"variables": ["x", "y"], "statistic": statistic, "resamples": 500,
                               "confidence": 90, "seed": 7}, "en-US")
    s = result["summary"]
    expected = hand_bootstrap(statistic, X, Y, 500, 0.9, 7)
    assert s["distribution"] == pytest.approx(expected["values"], abs=1e-12)
    assert s["observed"] == pytest.approx(expected["observed"], abs=1e-12)
    assert s["se"] == pytest.approx(expected["se"], abs=1e-12)
    assert s["ciPercentile"] == pytest.approx(expected["percentile"], abs=1e-12)
    assert s["ciBca"] == pytest.approx(expected["bca"], abs=1e-9)
    assert (s["resamples"], s["confidence"], s["n"], result["n"]) == (500, 0.9, 12, 12)
    assert s["target"] == ("x × y" if statistic == "correlation" else "x")


def test_defaults_table_and_reproducibility(engine_state):
    load(["x", "y", "z"], {"x": X, "y": Y, "z": Y})
    first = run("bootstrap", {"variables": ["x", "y", "z"]}, "en")
    again = run("bootstrap", {"variables": ["x"], "seed": 0, "resamples": 0, "confidence": None})
    assert first["summary"]["distribution"] == again["summary"]["distribution"]
    assert first["summary"]["target"] == "x"
    expected = hand_bootstrap("mean", X, Y, 2000, 0.95, 20261009)
    assert first["summary"]["ciBca"] == pytest.approx(expected["bca"], abs=1e-9)
    assert first["title"] == "Bootstrap for Mean"
    assert first["tables"][0]["title"] == "Bootstrap for Mean (x)"
    rows = table_rows(first, "boot_result")
    assert [r[0] for r in rows] == ["Observed", "Bootstrap SE", "Percentile CI (95.0%)", "BCa CI (95.0%)", "Resamples"]
    lo, hi = expected["percentile"]
    assert rows[2][1] == f"[{lo:.4f}, {hi:.4f}]" and rows[0][1] == "3.6417" and rows[4][1] == "2000"
    assert first["tables"][0]["footnotes"] == [
        "Percentile and BCa bootstrap intervals; a fixed seed makes results reproducible."]
    other = run("bootstrap", {"variables": ["x"], "seed": 8})
    assert other["summary"]["distribution"] != first["summary"]["distribution"]
    chinese = run("bootstrap", {"variables": ["x", "y"], "statistic": "correlation", "confidence": 50.5})
    assert chinese["title"] == "相关系数自助法（Bootstrap）"
    assert chinese["tables"][0]["title"] == "相关系数自助法（x × y）"
    assert table_rows(chinese, "boot_result")[2][0] == "百分位 CI（50.5%）"


@pytest.mark.parametrize("asked, used", [(50, 100), (50000, 20000), (0, 2000), (None, 2000), (150.7, 150)])
def test_resample_count_is_clamped(engine_state, asked, used):
    load(["x"], {"x": X})
    s = run("bootstrap", {"variables": ["x"], "resamples": asked})["summary"]
    assert s["resamples"] == used and len(s["distribution"]) == used


def test_degenerate_samples(engine_state):
    load(["c", "u", "v"], {"c": [4.0] * 5, "u": [1, 2, 3, None], "v": [2, 1, 5, 7]})
    # A constant variable: every value equals the observed one, both intervals collapse.
    flat = run("bootstrap", {"variables": ["c"], "statistic": "sd"})["summary"]
    assert set(flat["distribution"]) == {0.0}
    assert flat["ciPercentile"] == [0.0, 0.0] and flat["ciBca"] == [0.0, 0.0]
    # Three complete cases are enough; a resample of one case drawn three times gives r = 0.
    three = run("bootstrap", {"variables": ["u", "v"], "statistic": "correlation", "seed": 3})["summary"]
    assert three["n"] == 3
    generator = np.random.RandomState(3)
    same = [len(set(generator.choice(3, size=3, replace=True))) == 1 for _ in range(2000)]
    assert any(same)
    assert all(v == 0.0 for v, s in zip(three["distribution"], same) if s)


def test_refusals(engine_state):
    load(["x", "y"], {"x": X, "y": [None] * 10 + [1, 2]})
    cases = [
        ({"variables": ["x"], "statistic": "mode"}, "Unknown statistic: mode"),
        ({"variables": ["x"], "statistic": "correlation"}, "Correlation bootstrap requires 2 variables"),
        ({"variables": []}, "Please select at least one variable"),
        ({"variables": ["x"], "confidence": 50}, "between 50 and 100"),
        ({"variables": ["x"], "confidence": 100}, "between 50 and 100"),
        ({"variables": ["x"], "seed": -1}, "seed"),
        ({"variables": ["x"], "seed": 2 ** 32}, "seed"),
        ({"variables": ["y"]}, "Too few valid cases"),
        ({"variables": ["w"]}, "Variable not found: w"),
        ({"variables": ["x"], "resamples": "many"}, "resamples"),
    ]
    for params, message in cases:
        with pytest.raises(ValueError, match=message):
            run("bootstrap", params, "en")


def test_work_is_bounded_by_the_memory_free_not_by_its_length(engine_state, monkeypatch):
    import engine
    load(["x"], {"x": X})
    need = bootstrap.working_memory(12)
    # One resample of a million cases holds its positions, values and deviations at once.
    assert bootstrap.working_memory(10 ** 6) == need - 40 * 12 + 40 * 10 ** 6
    assert bootstrap.working_memory(10 ** 7) == 88 * 10 ** 7
    monkeypatch.setattr(engine, "available_memory", lambda: need)
    # The most resamples, whatever the cases: a long run is the user's to stop.
    assert run("bootstrap", {"variables": ["x"], "resamples": 20000})["summary"]["resamples"] == 20000
    monkeypatch.setattr(engine, "available_memory", lambda: need - 1)
    mib = -(-need // 2 ** 20)
    with pytest.raises(ValueError) as refused:
        run("bootstrap", {"variables": ["x"]}, "en")
    assert str(refused.value) == (f"This analysis needs about {mib} MB of working memory, more than the "
                                  f"{(need - 1) // 2 ** 20} MB free now; use fewer cases or close other programs and try again")
    monkeypatch.setattr(engine, "available_memory", lambda: None)  # unknown: no refusal
    assert run("bootstrap", {"variables": ["x"], "resamples": 100})["summary"]["n"] == 12
