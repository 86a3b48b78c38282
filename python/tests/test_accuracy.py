"""Accuracy of the procedures where sums of powers on the raw doubles fail: a large common
level, values equal up to rounding, magnitudes whose squares overflow.

References: the certified values of the NIST StRD univariate (NumAcc1-4) and one-way ANOVA
(SmLs01-09) sets, and exact rational arithmetic (fractions.Fraction) on the stored doubles,
rounded once at the end; tail probabilities of an exact statistic from R, with the call given.
"""

import math
from fractions import Fraction

import pytest

from conftest import exact_f, exact_groups, exact_moments, exact_shape, exact_sqrt
from conftest import load, run, table_rows

THIRD = 0.1 * 3     # 0.30000000000000004, one unit in the last place above 0.3


# --- exact references beyond the shared ones ---------------------------------------------

def _split(y, codes):
    groups = {}
    for value, code in zip(y, codes):
        groups.setdefault(code, []).append(Fraction(value))
    return list(groups.values())


def exact_t(a, b):
    """Pooled and Welch t of a minus b on the stored doubles, and the difference."""
    fa, fb = [Fraction(v) for v in a], [Fraction(v) for v in b]
    ma, mb = sum(fa) / len(fa), sum(fb) / len(fb)
    sa = sum((v - ma) ** 2 for v in fa)
    sb = sum((v - mb) ** 2 for v in fb)
    n1, n2 = len(fa), len(fb)
    pooled = (sa + sb) / (n1 + n2 - 2) * (Fraction(1, n1) + Fraction(1, n2))
    welch = sa / (n1 - 1) / n1 + sb / (n2 - 1) / n2
    diff = ma - mb
    return float(diff) / exact_sqrt(pooled), float(diff) / exact_sqrt(welch), float(diff)


def exact_welch(y, codes, floor=0):
    """Welch's F and df2 on the stored doubles, every step rational; a group variance of 0 is
    taken as ``floor`` instead (a tiny one approaches the limit of an exactly known mean)."""
    groups = _split(y, codes)
    k = len(groups)
    n = [len(g) for g in groups]
    m = [sum(g) / len(g) for g in groups]
    var = [sum((v - mi) ** 2 for v in g) / (len(g) - 1) or floor for g, mi in zip(groups, m)]
    w = [ni / vi for ni, vi in zip(n, var)]
    total = sum(w)
    mw = sum(wi * mi for wi, mi in zip(w, m)) / total
    a = sum((1 - wi / total) ** 2 / (ni - 1) for wi, ni in zip(w, n))
    f = sum(wi * (mi - mw) ** 2 for wi, mi in zip(w, m)) / (k - 1) \
        / (1 + Fraction(2 * (k - 2), k * k - 1) * a)
    return float(f), float(Fraction(k * k - 1, 3) / a)


def exact_levene(y, codes):
    """Levene's F (mean-centred): the one-way F of the exact |y - group mean|."""
    deviations, labels = [], []
    for code, g in enumerate(_split(y, codes)):
        mean = sum(g) / len(g)
        deviations += [abs(v - mean) for v in g]
        labels += [code] * len(g)
    between, within, sizes = exact_groups(deviations, labels)
    if within == 0:
        return 0.0 if between == 0 else math.inf
    return float(between / (len(sizes) - 1) / (within / (len(y) - len(sizes))))


def _records(values):
    load(["x"], {"x": values})
    return run("descriptives", {"variables": ["x"]})["summary"]["variables"][0]


def _assert_shape(record, values):
    skew, kurt = exact_shape(values)
    for got, want in ((record["skewness"], skew), (record["kurtosis"], kurt)):
        if want is None:
            assert got is None
        else:
            assert got == pytest.approx(want, rel=1e-9, abs=1e-12)


# --- certified univariate sets ------------------------------------------------------------

def numacc(level):
    """NumAcc2-4 as published: one level + .2, then 500 pairs of level + .1 and level + .3."""
    text = lambda tail: float(repr(level) + tail) if level else float("1" + tail)  # noqa: E731
    return [text(".2")] + [text(".1"), text(".3")] * 500


# NIST StRD univariate: certified mean and standard deviation.
NUMACC = [
    ("NumAcc1", [10000001.0, 10000003.0, 10000002.0], 10000002.0, 1.0),
    ("NumAcc2", numacc(0), 1.2, 0.1),
    ("NumAcc3", numacc(1000000), 1000000.2, 0.1),
    ("NumAcc4", numacc(10000000), 10000000.2, 0.1),
]


@pytest.mark.parametrize("name, values, mean, sd", NUMACC, ids=[c[0] for c in NUMACC])
def test_descriptives_of_the_certified_univariate_sets(name, values, mean, sd):
    record = _records(values)
    n, exact_mean, (s2, _, _) = exact_moments(values)
    assert record["mean"] == pytest.approx(float(exact_mean), rel=1e-15)
    assert record["sd"] == pytest.approx(exact_sqrt(s2 / (n - 1)), rel=1e-13)
    # The certified values hold to the digits the decimal data keep as doubles (NumAcc4's
    # 10000000.1 is stored 1.9e-9 off, so its SD is certified here to about 1e-8).
    assert record["mean"] == pytest.approx(mean, rel=1e-15)
    assert record["sd"] == pytest.approx(sd, rel=1e-7)
    _assert_shape(record, values)

    # A custom table's cell mean and SD come from the same numerics.
    load(["x", "c"], {"x": values, "c": [1] * len(values)})
    matrix = run("custom_table", {"row": "c", "summary": "x", "statistic": "sd"})["summary"]
    assert matrix["matrix"][0][0] == pytest.approx(exact_sqrt(s2 / (n - 1)), rel=1e-13)


# --- certified one-way ANOVA sets ---------------------------------------------------------

def smls(level, per_group):
    """SmLs as published: 9 treatments; the first centred on level + .4, the others
    alternately on level + .3 and level + .5, each value but the first its centre +- .1."""
    def at(tail):
        return float(repr(level) + tail) if level else float("1" + tail)

    y, g = [], []
    for treatment, centre in enumerate(["4", "3", "5", "3", "5", "3", "5", "3", "5"], start=1):
        low, high = str(int(centre) - 1), str(int(centre) + 1)
        y += [at("." + centre)] + [at("." + low), at("." + high)] * ((per_group - 1) // 2)
        g += [treatment] * per_group
    return y, g


# name, level, cases per treatment, certified SS between, SS within, F, R squared
SMLS = [
    ("SmLs01", 0, 21, 1.68, 1.8, 21.0, 0.482758620689655),
    ("SmLs02", 0, 201, 16.08, 18.0, 201.0, 0.471830985915493),
    ("SmLs03", 0, 2001, 160.08, 180.0, 2001.0, 0.470712773465067),
    ("SmLs04", 1000000, 21, 1.68, 1.8, 21.0, 0.482758620689655),
    ("SmLs05", 1000000, 201, 16.08, 18.0, 201.0, 0.471830985915493),
    ("SmLs06", 1000000, 2001, 160.08, 180.0, 2001.0, 0.470712773465067),
    ("SmLs07", 1000000000000, 21, 1.68, 1.8, 21.0, 0.482758620689655),
    ("SmLs08", 1000000000000, 201, 16.08, 18.0, 201.0, 0.471830985915493),
    ("SmLs09", 1000000000000, 2001, 160.08, 180.0, 2001.0, 0.470712773465067),
]


@pytest.mark.parametrize("name, level, per_group, between, within, f, r2", SMLS,
                         ids=[c[0] for c in SMLS])
def test_one_way_anova_of_the_certified_sets(name, level, per_group, between, within, f, r2):
    y, g = smls(level, per_group)
    load(["y", "g"], {"y": y, "g": g})
    result = run("anova_one", {"dependent": "y", "factor": "g", "welch": True})
    s = result["summary"]
    exact_between, exact_within, _ = exact_groups(y, g)
    assert s["F"] == pytest.approx(exact_f(y, g), rel=1e-12)
    assert s["etaSquared"] == pytest.approx(
        float(exact_between / (exact_between + exact_within)), rel=1e-12)
    assert s["levene"]["stat"] == pytest.approx(exact_levene(y, g), rel=1e-9, abs=1e-12)
    # The decimal data stored as doubles move the certified values by about 1e-4 relative at
    # a level of 1e12 and 1e-10 at 1e6: the exact statistics above are the strict check.
    certified_rel = 1e-3 if level > 1e6 else 1e-8
    assert s["F"] == pytest.approx(f, rel=certified_rel)
    assert s["etaSquared"] == pytest.approx(r2, rel=certified_rel)
    rows = table_rows(result, "anova_table")
    if level <= 1e6:
        assert rows[0][1:5] == [f"{between:.3f}", "8", f"{between / 8:.3f}", f"{f:.3f}"]
        assert rows[1][1] == f"{within:.3f}"
    # Every group has the same spread, so Welch's F is the exact one too.
    welch_f, welch_df2 = exact_welch(y, g)
    assert s["welch"]["F"] == pytest.approx(welch_f, rel=1e-9)
    assert s["welch"]["df2"] == pytest.approx(welch_df2, rel=1e-9)


# --- values equal up to rounding ----------------------------------------------------------

# Three groups of 0.3 with one, one and two cells of 0.1 * 3. Exactly, on the stored doubles:
# F = 1/3 on (2, 6) df, eta squared = 1/10, Welch F = 2/7 on (2, 4) df, Levene F = 0 (every
# group has the same |y - mean|). With two numerator df the F tail is (1 + 2F/df2)^(-df2/2):
# p = (10/9)^-3 = .729, Welch p = (8/7)^-2 = 49/64. The pairs: mean differences 0 and -u/3
# (u = THIRD - 0.3); LSD t = -1/sqrt(2) on 6 df, Tukey and Games-Howell q = 1 on 6 and 4 df.
# R: pf(1/3, 2, 6, lower.tail = FALSE) 0.729; 2 * pt(-1/sqrt(2), 6) 0.506021422888184;
#    ptukey(1, 3, 6, lower.tail = FALSE) 0.768432469039143;
#    ptukey(1, 3, 4, lower.tail = FALSE) 0.772660226349572.
ROUNDED_Y = [0.3, 0.3, THIRD, 0.3, 0.3, THIRD, 0.3, THIRD, THIRD]
ROUNDED_G = [1, 1, 1, 2, 2, 2, 3, 3, 3]


def test_equal_up_to_rounding_gives_the_exact_anova():
    load(["y", "g"], {"y": ROUNDED_Y, "g": ROUNDED_G})
    result = run("anova_one", {"dependent": "y", "factor": "g",
                               "welch": True, "lsd": True, "tukey": True})
    s = result["summary"]
    assert exact_f(ROUNDED_Y, ROUNDED_G) == 1 / 3
    assert s["F"] == pytest.approx(1 / 3, rel=1e-12)
    assert s["p"] == pytest.approx(0.729, rel=1e-12)
    between, within, _ = exact_groups(ROUNDED_Y, ROUNDED_G)
    assert between / (between + within) == Fraction(1, 10)
    assert s["etaSquared"] == pytest.approx(0.1, rel=1e-12)
    assert table_rows(result, "anova_table")[0][4:] == ["0.333", ".729"]

    assert exact_welch(ROUNDED_Y, ROUNDED_G) == (2 / 7, 4.0)
    assert s["welch"]["F"] == pytest.approx(2 / 7, rel=1e-12)
    assert s["welch"]["df2"] == pytest.approx(4.0, rel=1e-12)
    assert s["welch"]["p"] == pytest.approx(49 / 64, rel=1e-12)
    assert exact_levene(ROUNDED_Y, ROUNDED_G) == 0.0
    assert (s["levene"]["stat"], s["levene"]["p"]) == (pytest.approx(0.0, abs=1e-12), 1.0)

    u = THIRD - 0.3
    families = {family["type"]: family["pairs"] for family in s["postHoc"]}
    expected = {"Games-Howell": 0.772660226349572, "LSD": 0.506021422888184,
                "Tukey HSD": 0.768432469039143}
    for family, p in expected.items():
        first, second, third = families[family]
        assert first["meanDiff"] == 0.0 and first["p"] == pytest.approx(1.0, abs=1e-12)
        for pair in (second, third):
            assert pair["meanDiff"] == pytest.approx(-u / 3, rel=1e-12)
            assert pair["p"] == pytest.approx(p, rel=1e-9)


@pytest.mark.parametrize("column", [
    [0.3, THIRD] * 3,           # symmetric: skewness exactly 0
    [0.3] * 5 + [THIRD],        # lopsided: the exact value
    ROUNDED_Y,
], ids=["symmetric", "lopsided", "three-groups"])
def test_equal_up_to_rounding_gives_the_exact_shape(column):
    record = _records(column)
    n, mean, (s2, _, _) = exact_moments(column)
    assert record["sd"] == pytest.approx(exact_sqrt(s2 / (n - 1)), rel=1e-12)
    _assert_shape(record, column)
    if column == [0.3, THIRD] * 3:
        assert record["skewness"] == pytest.approx(0.0, abs=1e-12)


def test_equal_up_to_rounding_is_not_no_spread():
    # 0.3 against 0.1 * 3 in a group of its own: the stored doubles differ, so the spread is
    # tiny but real, and t is the exact one, not infinite.
    a, b = [0.3, THIRD, 0.3], [THIRD, THIRD, 0.3, THIRD]
    load(["y", "g"], {"y": a + b, "g": [1] * 3 + [2] * 4})
    s = run("ttest_ind", {"testVariable": "y", "groupVariable": "g"})["summary"]
    pooled, welch, _ = exact_t(a, b)
    assert s["t"] == pytest.approx(pooled if s["equalVariance"] else welch, rel=1e-11)


# --- a large level with a small spread ----------------------------------------------------

LEVEL_A = [1e12 + 0.01 * k for k in (1, 3, 2, 5, 4)]
LEVEL_B = [1e12 + 0.01 * k for k in (2, 6, 4, 7, 5, 6)]
LEVEL_C = [1e12 + 0.01 * k for k in (0, 1, 3, 1)]


def test_large_level_with_a_small_spread_anova():
    y, g = LEVEL_A + LEVEL_B + LEVEL_C, [1] * 5 + [2] * 6 + [3] * 4
    load(["y", "g"], {"y": y, "g": g})
    s = run("anova_one", {"dependent": "y", "factor": "g", "welch": True, "lsd": True})["summary"]
    assert s["F"] == pytest.approx(exact_f(y, g), rel=1e-12)
    between, within, _ = exact_groups(y, g)
    assert s["etaSquared"] == pytest.approx(float(between / (between + within)), rel=1e-12)
    assert s["levene"]["stat"] == pytest.approx(exact_levene(y, g), rel=1e-9)
    welch_f, welch_df2 = exact_welch(y, g)
    assert s["welch"]["F"] == pytest.approx(welch_f, rel=1e-10)
    assert s["welch"]["df2"] == pytest.approx(welch_df2, rel=1e-10)
    means = [sum(map(Fraction, part)) / len(part) for part in (LEVEL_A, LEVEL_B, LEVEL_C)]
    lsd = next(f["pairs"] for f in s["postHoc"] if f["type"] == "LSD")
    for pair, (i, j) in zip(lsd, [(0, 1), (0, 2), (1, 2)]):
        assert pair["meanDiff"] == pytest.approx(float(means[i] - means[j]), rel=1e-12)


def test_large_level_with_a_small_spread_t_tests():
    load(["y", "g"], {"y": LEVEL_A + LEVEL_B, "g": [1] * 5 + [2] * 6})
    result = run("ttest_ind", {"testVariable": "y", "groupVariable": "g"})
    pooled, welch, diff = exact_t(LEVEL_A, LEVEL_B)
    assert result["summary"]["meanDiff"] == pytest.approx(diff, rel=1e-12)
    assert table_rows(result, "ttest_results")[0][3] == f"{pooled:.3f}"
    assert table_rows(result, "ttest_results")[1][3] == f"{welch:.3f}"
    chosen = pooled if result["summary"]["equalVariance"] else welch
    assert result["summary"]["t"] == pytest.approx(chosen, rel=1e-11)

    # One sample against a test value at the same level: t = (mean - value) / (sd / sqrt n).
    load(["x"], {"x": LEVEL_A})
    value = 1e12 + 0.02
    s = run("ttest_one", {"variable": "x", "testValue": value})["summary"]
    n, mean, (s2, _, _) = exact_moments(LEVEL_A)
    assert s["t"] == pytest.approx(float(mean - Fraction(value)) / exact_sqrt(s2 / (n - 1) / n),
                                   rel=1e-11)

    # Paired differences at that level (exact: the pairs lie within a factor of two).
    load(["p", "q"], {"p": LEVEL_A, "q": LEVEL_B[:5]})
    s = run("ttest_paired", {"variable1": "p", "variable2": "q"})["summary"]
    d = [x - y for x, y in zip(LEVEL_A, LEVEL_B[:5])]
    n, mean, (s2, _, _) = exact_moments(d)
    assert s["t"] == pytest.approx(float(mean) / exact_sqrt(s2 / (n - 1) / n), rel=1e-12)


# --- magnitudes whose squares overflow ----------------------------------------------------

HUGE_A = [1e200, 3e200, 2e200, 7e200, 5e200]
HUGE_B = [4e200, 6e200, 9e200, 8e200]


def test_huge_magnitudes_keep_finite_statistics():
    record = _records(HUGE_A)
    n, mean, (s2, _, _) = exact_moments(HUGE_A)
    assert record["sd"] == pytest.approx(exact_sqrt(s2 / (n - 1)), rel=1e-13)
    _assert_shape(record, HUGE_A)

    y, g = HUGE_A + HUGE_B, [1] * 5 + [2] * 4
    load(["y", "g"], {"y": y, "g": g})
    result = run("ttest_ind", {"testVariable": "y", "groupVariable": "g"})
    pooled, welch, _ = exact_t(HUGE_A, HUGE_B)
    assert table_rows(result, "ttest_results")[0][3] == f"{pooled:.3f}"
    assert table_rows(result, "ttest_results")[1][3] == f"{welch:.3f}"

    s = run("anova_one", {"dependent": "y", "factor": "g", "welch": True, "tukey": True})["summary"]
    assert s["F"] == pytest.approx(exact_f(y, g), rel=1e-12)
    assert s["welch"]["F"] == pytest.approx(exact_welch(y, g)[0], rel=1e-10)
    assert s["levene"]["stat"] == pytest.approx(exact_levene(y, g), rel=1e-9)
    assert [group["sd"] is not None for group in s["groups"]] == [True, True]
    assert [family["pairs"][0]["p"] is not None for family in s["postHoc"]] == [True, True]

    load(["y", "c"], {"y": HUGE_A, "c": [1] * 5})
    matrix = run("custom_table", {"row": "c", "summary": "y", "statistic": "sd"})["summary"]
    assert matrix["matrix"][0][0] == pytest.approx(exact_sqrt(s2 / (n - 1)), rel=1e-13)


# --- no spread within the groups ----------------------------------------------------------

def test_no_spread_gives_an_infinite_statistic_everywhere():
    # 5, 5, 5 against 7, 7, 7: every statistic is infinite (an empty cell) with p < .001, and
    # every interval is the difference itself.
    load(["y", "g", "a", "b"], {"y": [5, 5, 5, 7, 7, 7], "g": [1, 1, 1, 2, 2, 2],
                                "a": [5, 5, 5], "b": [7, 7, 7]})
    anova = run("anova_one", {"dependent": "y", "factor": "g",
                              "welch": True, "lsd": True, "tukey": True})
    assert table_rows(anova, "anova_table")[0][4:] == ["", "< .001"]
    assert table_rows(anova, "anova_table")[3][4:] == ["", "< .001"]
    assert (anova["summary"]["F"], anova["summary"]["p"]) == (None, 0)
    assert (anova["summary"]["welch"]["F"], anova["summary"]["welch"]["p"]) == (None, 0)
    for family in anova["summary"]["postHoc"]:
        (pair,) = family["pairs"]
        assert (pair["meanDiff"], pair["p"]) == (-2, 0), family["type"]
    for tid in ("anova_posthoc_Games-Howell", "anova_posthoc_LSD", "anova_posthoc_Tukey HSD"):
        assert table_rows(anova, tid)[0][3:] == ["< .001", "[-2.00, -2.00]"], tid

    ind = run("ttest_ind", {"testVariable": "y", "groupVariable": "g"})
    for row in table_rows(ind, "ttest_results"):
        assert (row[3], row[5], row[8]) == ("", "< .001", "[-2.00, -2.00]")
    assert (ind["summary"]["t"], ind["summary"]["p"], ind["summary"]["ci95"]) == (None, 0, [-2, -2])

    paired = run("ttest_paired", {"variable1": "a", "variable2": "b"})
    assert table_rows(paired, "paired_results")[0] == ["t", ""]
    assert table_rows(paired, "paired_results")[2][1] == "< .001"
    assert table_rows(paired, "paired_results")[6][1] == "[-2.00, -2.00]"

    one = run("ttest_one", {"variable": "a", "testValue": 7})
    assert table_rows(one, "one_results")[0] == ["t", ""]
    assert table_rows(one, "one_results")[2][1] == "< .001"
    assert (one["summary"]["t"], one["summary"]["p"], one["summary"]["ci95"]) == (None, 0, [5, 5])

    # No difference either: nothing to test, t and p are empty, as the F.
    one = run("ttest_one", {"variable": "a", "testValue": 5})
    assert (one["summary"]["t"], one["summary"]["p"]) == (None, None)
    load(["y", "g"], {"y": [5, 5, 5, 5], "g": [1, 1, 2, 2]})
    ind = run("ttest_ind", {"testVariable": "y", "groupVariable": "g"})
    assert (ind["summary"]["t"], ind["summary"]["p"]) == (None, None)
    anova = run("anova_one", {"dependent": "y", "factor": "g", "welch": True, "lsd": True})
    assert (anova["summary"]["F"], anova["summary"]["p"]) == (None, None)
    assert (anova["summary"]["welch"]["F"], anova["summary"]["welch"]["p"]) == (None, None)
    assert [f["pairs"][0]["p"] for f in anova["summary"]["postHoc"]] == [None, None]

    # One unit in the last place is still a difference of the stored doubles: infinite, not empty.
    load(["y", "g"], {"y": [0.3] * 3 + [THIRD] * 3, "g": [1, 1, 1, 2, 2, 2]})
    anova = run("anova_one", {"dependent": "y", "factor": "g", "welch": True, "lsd": True})
    ind = run("ttest_ind", {"testVariable": "y", "groupVariable": "g"})
    assert (anova["summary"]["F"], anova["summary"]["p"]) == (None, 0)
    assert (ind["summary"]["t"], ind["summary"]["p"]) == (None, 0)
    assert [f["pairs"][0]["p"] for f in anova["summary"]["postHoc"]] == [0, 0]


def test_one_group_without_spread_is_a_mean_known_exactly():
    # Welch's statistics take a constant group as an infinite weight, the limit the Welch
    # t test takes too: for two groups F = t^2 on the t's df. References: the exact rational
    # Welch F with that group's variance set to 1e-40, and R: 2 * pt(-sqrt(12), 2)
    # 0.0741799002274485 (t = -2 / sqrt(1/3), df 2).
    load(["y", "g"], {"y": [5, 5, 5, 6, 7, 8], "g": [1, 1, 1, 2, 2, 2]})
    welch = run("anova_one", {"dependent": "y", "factor": "g", "welch": True})["summary"]["welch"]
    row = table_rows(run("ttest_ind", {"testVariable": "y", "groupVariable": "g"}),
                     "ttest_results")[1]
    assert row[3:6] == ["-3.464", "2.00", ".074"]
    assert welch["F"] == pytest.approx(12.0, rel=1e-12)
    assert welch["df2"] == pytest.approx(2.0, rel=1e-12)
    assert welch["p"] == pytest.approx(0.0741799002274485, rel=1e-12)

    y, g = [5, 5, 5, 6, 7, 8, 4, 6, 9], [1, 1, 1, 2, 2, 2, 3, 3, 3]
    load(["y", "g"], {"y": y, "g": g})
    s = run("anova_one", {"dependent": "y", "factor": "g", "welch": True})["summary"]
    limit_f, limit_df2 = exact_welch(y, g, floor=Fraction(1, 10 ** 40))
    assert s["welch"]["F"] == pytest.approx(limit_f, rel=1e-12)
    assert s["welch"]["df2"] == pytest.approx(limit_df2, rel=1e-12)
    assert s["postHoc"][0]["pairs"][0]["p"] is not None
