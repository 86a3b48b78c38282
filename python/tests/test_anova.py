"""One-way ANOVA and its post hoc families driven through the engine's load and run.

Reference numbers come from R (summary(aov), oneway.test, TukeyHSD, and LSD, Games-Howell
and Levene by their formulas with pt/qt, ptukey/qtukey and lm); tests/reference_means.R
prints every one of them.
"""

import math

import numpy as np
import pytest

import anova
from conftest import load as load_variables, run as run_method, tables, var

LEVELS = {"1": "低", "2": "中", "3": "高"}
# Codes 1, 2, 3 with labels; code 4 occurs only with a missing dependent (no group), and
# the unreadable text and the missing factor cells are dropped.
THREE = {
    "y": [4.2, 5.5, 9.0, 5.1, 6.3, 7.9, 3.8, 5.9, 8.4, 4.9, 7.1, 6.8, 6.6, 7.5, 8.8,
          None, "abc", 3.3],
    "g": [1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3, 3, 4, 1, None],
}


def load(y, g, labels=None, factor_type="numeric"):
    load_variables([var("y"), var("g", factor_type, value_labels=labels)], {"y": y, "g": g})


def run(locale="zh-CN", **params):
    return run_method("anova_one", params, locale)


def test_all_families_match_reference():
    load(THREE["y"], THREE["g"], LEVELS)
    result = run(dependent="y", factor="g", lsd=True, tukey=True, welch=True)
    by_id = tables(result)
    assert [t["id"] for t in result["tables"]] == [
        "anova_descriptives", "anova_table", "anova_posthoc_Games-Howell", "anova_posthoc_LSD",
        "anova_posthoc_Tukey HSD"]
    assert result["n"] == 15
    # R: tapply mean/sd; interval mean +- qt(0.975, n - 1) * sd / sqrt(n)
    assert by_id["anova_descriptives"]["rows"] == [
        ["低", "4", "4.50", "0.606", "0.303", "[3.54, 5.46]", "3.80", "5.10"],
        ["中", "5", "6.28", "0.618", "0.276", "[5.51, 7.05]", "5.50", "7.10"],
        ["高", "6", "8.07", "0.833", "0.340", "[7.19, 8.94]", "6.80", "9.00"]]
    # R: summary(aov(y ~ g)); oneway.test(y ~ g, var.equal = FALSE)
    anova_table = by_id["anova_table"]
    assert anova_table["rows"] == [
        ["组间", "30.963", "2", "15.481", "30.448", "< .001"],
        ["组内", "6.101", "12", "0.508", "", ""],
        ["总计", "37.064", "14", "", "", ""],
        ["Welch 校正", "", "2, 7.72", "", "28.373", "< .001"]]
    # R: anova(lm(abs(y - ave(y, g)) ~ g)) gives F 0.56687347836331003, p 0.58177574166120505
    assert anova_table["footnotes"] == ["Levene 方差齐性检验：F = 0.567，p = .582。",
                                        "效应量 η² = 0.835。"]
    # R: Games-Howell by formula with ptukey / qtukey over k = 3 groups
    assert by_id["anova_posthoc_Games-Howell"]["rows"] == [
        ["低 vs 中", "-1.78", "0.410", ".009", "[-3.00, -0.56]"],
        ["低 vs 高", "-3.57", "0.455", "< .001", "[-4.87, -2.26]"],
        ["中 vs 高", "-1.79", "0.438", ".007", "[-3.01, -0.56]"]]
    assert by_id["anova_posthoc_Games-Howell"]["footnotes"] == [
        "Games-Howell 事后比较（不假设方差齐性）。"]
    # R: LSD by formula, pt / qt with the within df 12
    assert by_id["anova_posthoc_LSD"]["rows"] == [
        ["低 vs 中", "-1.78", "0.478", ".003", "[-2.82, -0.74]"],
        ["低 vs 高", "-3.57", "0.460", "< .001", "[-4.57, -2.56]"],
        ["中 vs 高", "-1.79", "0.432", ".001", "[-2.73, -0.85]"]]
    assert by_id["anova_posthoc_LSD"]["footnotes"] == []
    # R: TukeyHSD(aov(y ~ g)); groups in the order of their texts 中, 低, 高
    assert by_id["anova_posthoc_Tukey HSD"]["rows"] == [
        ["中 vs 低", "1.78", "", ".008", "[0.50, 3.06]"],
        ["中 vs 高", "-1.79", "", ".004", "[-2.94, -0.63]"],
        ["低 vs 高", "-3.57", "", "< .001", "[-4.79, -2.34]"]]
    assert by_id["anova_posthoc_Tukey HSD"]["footnotes"] == ["采用 Tukey HSD 校正的多重比较。"]

    s = result["summary"]
    approx = lambda v: pytest.approx(v, rel=1e-9)  # noqa: E731
    assert (s["dependent"], s["factor"], s["n"], s["df1"], s["df2"]) == ("y", "g", 15, 2, 12)
    assert s["F"] == approx(30.448426573426584)
    assert s["p"] == approx(1.9899162162433784e-05)
    assert s["etaSquared"] == approx(0.83538384056406934)
    assert s["levene"] == {"stat": approx(0.56687347836331003), "p": approx(0.58177574166120505)}
    assert s["welch"] == {"F": approx(28.373371482366647), "df1": 2,
                          "df2": approx(7.7170304953192996), "p": approx(0.0002773115022172806)}
    assert [g["label"] for g in s["groups"]] == ["低", "中", "高"]
    assert [g["n"] for g in s["groups"]] == [4, 5, 6]
    assert s["groups"][2]["sd"] == approx(0.83346665600170655)
    assert [f["type"] for f in s["postHoc"]] == ["Games-Howell", "LSD", "Tukey HSD"]
    games_howell, lsd, tukey = s["postHoc"]
    # R's ptukey is good to about 1e-5 relative in the upper tail (checked against a
    # high-precision quadrature of the range distribution), hence the looser tolerance.
    assert games_howell["pairs"][1] == {"pair": "低 vs 高", "meanDiff": approx(-3.5666666666666664),
                                        "p": pytest.approx(0.00014632348453635924, rel=1e-4)}
    assert lsd["pairs"][0]["p"] == approx(0.0029200525213600751)
    assert tukey["pairs"][0] == {"pair": "中 vs 低", "meanDiff": approx(1.7800000000000002),
                                 "p": pytest.approx(7.6021535899315502e-03, rel=1e-4)}


def test_english_texts():
    load(THREE["y"], THREE["g"], LEVELS)
    result = run(locale="en-US", dependent="y", factor="g", tukey=True)
    by_id = tables(result)
    assert result["title"] == "One-Way ANOVA (y × g)"
    assert by_id["anova_descriptives"]["title"] == "Descriptives (dependent: y)"
    assert [c["label"] for c in by_id["anova_descriptives"]["columns"]] == [
        "Group", "N", "Mean", "Std. Deviation", "Std. Error", "95% CI", "Minimum", "Maximum"]
    assert [r[0] for r in by_id["anova_table"]["rows"]] == [
        "Between Groups", "Within Groups", "Total"]
    assert by_id["anova_table"]["footnotes"] == ["Levene's test of homogeneity: F = 0.567, p = .582.",
                                                 "Effect size η² = 0.835."]
    tukey = by_id["anova_posthoc_Tukey HSD"]
    assert tukey["title"] == "Post Hoc Tests (Tukey HSD)"
    assert [c["label"] for c in tukey["columns"]] == [
        "Comparison", "Mean Difference", "Std. Error", "Sig.", "95% CI"]
    assert tukey["footnotes"] == ["Tukey HSD adjustment applied for multiple comparisons."]


@pytest.mark.parametrize("flags, ids, families, has_welch", [
    ({}, [], [], False),
    ({"welch": True, "lsd": False, "tukey": False}, ["anova_posthoc_Games-Howell"],
     ["Games-Howell"], True),
    ({"lsd": True}, ["anova_posthoc_LSD"], ["LSD"], False),
])
def test_requested_families_only(flags, ids, families, has_welch):
    load(THREE["y"], THREE["g"], LEVELS)
    result = run(dependent="y", factor="g", **flags)
    assert [t["id"] for t in result["tables"]] == ["anova_descriptives", "anova_table"] + ids
    assert [f["type"] for f in result["summary"]["postHoc"]] == families
    assert (result["summary"]["welch"] is not None) == has_welch
    assert len(tables(result)["anova_table"]["rows"]) == (4 if has_welch else 3)


def test_one_case_group():
    # R: the "one-case group" block of reference_means.R (oneway.test refuses these data).
    load([2.1, 3.4, 2.8, 3.9, 5.2, 4.8, 6.1, 5.5, 9.0], [1, 1, 1, 1, 2, 2, 2, 2, 3])
    result = run(dependent="y", factor="g", lsd=True, tukey=True, welch=True)
    by_id = tables(result)
    assert by_id["anova_descriptives"]["rows"][2] == ["3", "1", "9.00", "", "", "", "9.00", "9.00"]
    assert by_id["anova_table"]["rows"] == [
        ["组间", "31.312", "2", "15.656", "34.663", "< .001"],
        ["组内", "2.710", "6", "0.452", "", ""],
        ["总计", "34.022", "8", "", "", ""],
        ["Welch 校正", "", "2", "", "", ""]]
    assert by_id["anova_posthoc_Games-Howell"]["rows"] == [
        ["1 vs 2", "-2.35", "0.475", ".008", "[-3.86, -0.84]"],
        ["1 vs 3", "-5.95", "", "", ""],
        ["2 vs 3", "-3.60", "", "", ""]]
    assert by_id["anova_posthoc_LSD"]["rows"] == [
        ["1 vs 2", "-2.35", "0.475", ".003", "[-3.51, -1.19]"],
        ["1 vs 3", "-5.95", "0.751", "< .001", "[-7.79, -4.11]"],
        ["2 vs 3", "-3.60", "0.751", ".003", "[-5.44, -1.76]"]]
    # R: TukeyHSD(aov(y ~ g)), signs turned to A - B
    assert by_id["anova_posthoc_Tukey HSD"]["rows"] == [
        ["1 vs 2", "-2.35", "", ".006", "[-3.81, -0.89]"],
        ["1 vs 3", "-5.95", "", "< .001", "[-8.26, -3.64]"],
        ["2 vs 3", "-3.60", "", ".007", "[-5.91, -1.29]"]]
    s = result["summary"]
    assert s["welch"] == {"F": None, "df1": 2, "df2": None, "p": None}
    assert s["groups"][2]["sd"] is None
    assert s["postHoc"][0]["pairs"][1]["p"] is None
    assert s["levene"]["p"] == pytest.approx(0.30864787708910307, rel=1e-9)


def test_tukey_keeps_groups_that_share_a_text():
    # Codes 1 and 2 both labelled "X": they stay two groups, ordered by text then code.
    # R: TukeyHSD(aov(y ~ g)) on the three-group data (3-1, 3-2, 2-1 with the sign of 1-2).
    load(THREE["y"], THREE["g"], {"1": "X", "2": "X"})
    result = run(dependent="y", factor="g", tukey=True)
    assert tables(result)["anova_posthoc_Tukey HSD"]["rows"] == [
        ["3 vs X", "3.57", "", "< .001", "[2.34, 4.79]"],
        ["3 vs X", "1.79", "", ".004", "[0.63, 2.94]"],
        ["X vs X", "-1.78", "", ".008", "[-3.06, -0.50]"]]


def test_text_factor_and_constant_groups():
    # Text groups in character code order; every group constant but the groups differ, so
    # F is infinite (an empty cell, null) and p is 0: R's summary(aov(y ~ g)) on these data
    # gives F 1.041e+31, Pr(>F) < 2e-16. Levene's spreads are all 0, so it has no F and no p.
    load([1, 1, 3, 3, 2, 2], ["b", "b", "c", "c", "a", "a"], factor_type="string")
    result = run(dependent="y", factor="g", lsd=True, welch=True, tukey=True)
    s = result["summary"]
    assert [g["label"] for g in s["groups"]] == ["a", "b", "c"]
    # R: TukeyHSD(aov(y ~ g)) gives b-a -1, c-a 1, c-b 2, each with lwr = upr = diff and
    # p adj 0 (signs turned to A - B)
    assert tables(result)["anova_posthoc_Tukey HSD"]["rows"] == [
        ["a vs b", "1.00", "", "< .001", "[1.00, 1.00]"],
        ["a vs c", "-1.00", "", "< .001", "[-1.00, -1.00]"],
        ["b vs c", "-2.00", "", "< .001", "[-2.00, -2.00]"]]
    assert [pair["p"] for pair in s["postHoc"][2]["pairs"]] == [0, 0, 0]
    assert (s["F"], s["p"]) == (None, 0)
    # By hand: Games-Howell SE = sqrt(0/2 + 0/2) = 0, shown as it is; an infinite range, so
    # p 0 and the difference as its interval, as for Tukey and the t tests
    assert tables(result)["anova_posthoc_Games-Howell"]["rows"][0] == [
        "a vs b", "1.00", "0.000", "< .001", "[1.00, 1.00]"]
    assert s["levene"] == {"stat": None, "p": None}
    # By hand: SS between = 2 * (1 + 1 + 0) = 4, SS total = 4
    assert s["etaSquared"] == pytest.approx(1.0)
    assert tables(result)["anova_table"]["rows"][0] == ["组间", "4.000", "2", "2.000", "", "< .001"]
    assert tables(result)["anova_posthoc_LSD"]["rows"][0] == [
        "a vs b", "1.00", "0.000", "< .001", "[1.00, 1.00]"]


# Six groups of 3 to 7 cases with unequal spreads: Welch df from 3.0 to 10, all fractional.
SIX = {
    "y": [12.1, 14.3, 11.8, 13.0, 15.2, 19.8, 17.1, 22.4, 16.0, 10.2, 10.9, 10.5,
          18.3, 25.1, 21.7, 14.9, 23.8, 20.2, 27.5, 13.4, 13.9, 14.8, 12.7, 13.1, 14.2,
          30.5, 19.4, 24.2, 34.6],
    "g": [1] * 4 + [2] * 5 + [3] * 3 + [4] * 7 + [5] * 6 + [6] * 4,
}


def test_games_howell_six_groups_small_fractional_df():
    # R, per pair i < j with k = 6: se = sqrt(v_i/n_i + v_j/n_j), Welch df,
    # p = ptukey(abs(d / se) * sqrt(2), 6, df, lower.tail = FALSE), and the critical value
    # uniroot(function(x) ptukey(x, 6, df, lower.tail = FALSE) - 0.05, c(1, 100),
    # tol = 1e-13)$root / sqrt(2) (qtukey itself is good to about 4 digits only).
    load(SIX["y"], SIX["g"])
    result = run(dependent="y", factor="g", welch=True)
    assert tables(result)["anova_posthoc_Games-Howell"]["rows"] == [
        ["1 vs 2", "-5.30", "1.440", ".080", "[-11.29, 0.69]"],
        ["1 vs 3", "2.27", "0.597", ".109", "[-0.67, 5.20]"],
        ["1 vs 4", "-8.84", "1.710", ".009", "[-15.24, -2.44]"],
        ["1 vs 5", "-0.88", "0.643", ".742", "[-3.65, 1.89]"],
        ["1 vs 6", "-14.38", "3.407", ".101", "[-33.00, 4.25]"],
        ["2 vs 3", "7.57", "1.342", ".025", "[1.35, 13.78]"],
        ["2 vs 4", "-3.54", "2.091", ".563", "[-10.80, 3.72]"],
        ["2 vs 5", "4.42", "1.363", ".146", "[-1.71, 10.54]"],
        ["2 vs 6", "-9.07", "3.613", ".301", "[-26.35, 8.20]"],
        ["3 vs 4", "-11.11", "1.628", ".003", "[-17.52, -4.70]"],
        ["3 vs 5", "-3.15", "0.373", "< .001", "[-4.56, -1.74]"],
        ["3 vs 6", "-16.64", "3.366", ".072", "[-35.67, 2.39]"],
        ["4 vs 5", "7.96", "1.646", ".018", "[1.56, 14.35]"],
        ["4 vs 6", "-5.53", "3.728", ".690", "[-22.32, 11.26]"],
        ["5 vs 6", "-13.49", "3.375", ".121", "[-32.43, 5.45]"]]
    pairs = result["summary"]["postHoc"][0]["pairs"]
    # R: the same ptukey calls for 1 vs 2 (df 5.332) and 3 vs 5 (df 6.997); at small p R's
    # ptukey keeps about 4 significant digits (a direct double quadrature gives 5.66507e-4).
    assert pairs[0]["p"] == pytest.approx(0.0795814958, abs=1e-9)
    assert pairs[10]["p"] == pytest.approx(0.0005664682, rel=1e-4)


@pytest.mark.parametrize("q, k, df, expected", [
    # R: ptukey(q, k, df, lower.tail = FALSE)
    (3.5, 4, 12.7, 0.11235999291694287),
    (5.0, 12, 33.3, 0.04692574283077355),
    (4.1, 3, 1000, 0.010669922717698177),
    (7.0, 20, 60, 0.00098735168625019298),
    # k = 2 by hand: Q = sqrt 2 |T_df|, so R's 2 * pt(-q / sqrt(2), df); R's ptukey refuses
    # df below 2 and drifts near it.
    (3.0, 2, 1, 0.2804377980075434817),
    (40.0, 2, 1.5, 0.0050085979947060572),
    (0.5, 2, 2, 0.75746437496366703),
    # By definition: the range is never negative and always finite.
    (0.0, 5, 3.3, 1.0),
    (math.inf, 5, 3.3, 0.0),
])
def test_range_upper_tail(q, k, df, expected):
    tail = anova._range_tail(np.array([q]), k, np.array([df]))[0]
    assert tail[0] == pytest.approx(expected, abs=1e-9)


@pytest.mark.parametrize("k, df, expected", [
    # R: uniroot(function(x) ptukey(x, k, df, lower.tail = FALSE) - 0.05, c(1, 100),
    #    tol = 1e-13)$root
    (10, 7.3, 6.0780788753124417),
    (30, 45.5, 5.6511782305803413),
    (5, 500, 3.8717752955363030),
    # k = 2 by hand: R's sqrt(2) * qt(0.975, 1.3)
    (2, 1.3, 10.607350297186944),
])
def test_range_critical_value(k, df, expected):
    assert anova._range_critical(k, np.array([df]))[0] == pytest.approx(expected, rel=1e-8)


@pytest.mark.parametrize("y, g, dependent, factor, zh, en", [
    ([1, 2, 3], [1, 2, 3], "y", "g", "有效样本不足", "Too few valid cases"),
    ([1, 2, 3, None], [1, 1, 1, 2], "y", "g", "分组变量至少需要两个水平",
     "The grouping variable needs at least two levels"),
    ([1, 2], [1, 2], "nada", "nope", "变量不存在：nope", "Variable not found: nope"),
    ([1, 2], [1, 2], "nada", "g", "变量不存在：nada", "Variable not found: nada"),
])
def test_input_errors(y, g, dependent, factor, zh, en):
    load(y, g)
    for locale, text in (("zh-CN", zh), ("en-US", en)):
        with pytest.raises(ValueError) as caught:
            run(locale=locale, dependent=dependent, factor=factor, tukey=True)
        assert str(caught.value) == text
