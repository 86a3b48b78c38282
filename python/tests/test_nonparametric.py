"""Rank and count tests driven through the engine's load and run.

Reference numbers come from R (wilcox.test, kruskal.test, friedman.test, ks.test, binom.test,
and Dunn's z, the signed-rank Z and the runs Z by their formulas); tests/reference_nonparametric.R
prints every one of them.
"""

import pytest

from conftest import load, run, var, table_rows

MW_A = [1.1, 2.3, 3.8, 4.4, 5.9]
MW_B = [2.9, 4.9, 6.1, 6.5, 7.2, 8.0, 9.3]
TIES_A = [3, 4, 4, 5, 6, 6, 6, 7, 8, 9]
TIES_B = [5, 6, 7, 7, 8, 8, 9, 10, 10, 11, 12]
KS_X = [2.1, 3.4, 1.9, 5.6, 4.4, 3.3, 2.8, 3.9, 4.1, 3.0, 2.2, 6.8, 3.5, 2.9, 3.7]


def stat_rows(result, tid):
    return dict(table_rows(result, tid))


def test_mann_whitney_exact_without_ties(engine_state):
    # Group codes with a label on one of them; a missing dependent drops its case.
    load(["y", var("g", value_labels={"2": "late"})],
         {"y": MW_A + MW_B + [None], "g": [1] * 5 + [2] * 7 + [1]})
    result = run("npar_mannwhitney", {"dependent": "y", "group": "g"}, "en-US")
    s = result["summary"]
    # R: wilcox.test(a, b, exact = TRUE): W = 4, p = 0.0303030303030303;
    # wilcox.test(a, b, exact = FALSE, correct = TRUE)$p.value = 0.0347555843596162
    assert s["u"] == 4 and s["pMethod"] == "exact" and s["n"] == 12
    assert s["p"] == pytest.approx(0.0303030303030303, abs=1e-14) == s["exactP"]
    assert s["asymptoticP"] == pytest.approx(0.0347555843596162, abs=1e-13)
    assert s["groupLabels"] == ["1", "late"]
    assert s["rankBiserial"] == pytest.approx(2 * 4 / 35 - 1)
    rows = stat_rows(result, "npar_mw_test")
    assert rows["Exact Sig. (2-tailed)"] == ".030" and rows["Wilcoxon W"] == "19.0"
    assert table_rows(result, "npar_ranks") == [["1", "5", "3.80", "19.00", "3.80"],
                                                ["late", "7", "8.43", "59.00", "6.50"]]
    assert result["tables"][1]["footnotes"][1].endswith("interpretation uses Exact Sig. (2-tailed).")


def test_mann_whitney_with_ties_is_asymptotic(engine_state):
    load(["y", var("g", "string")], {"y": TIES_A + TIES_B, "g": ["a"] * 10 + ["b"] * 11})
    s = run("npar_mannwhitney", {"dependent": "y", "group": "g"})["summary"]
    # R: wilcox.test(a, b, exact = FALSE, correct = TRUE): p = 0.0130492952361262; U = 19.5;
    # Z = sign(c) max(|c| - .5, 0) / sigma_U by formula = -2.4824211287447535
    assert s["pMethod"] == "asymptotic" and s["exactP"] is None
    assert s["u"] == 19.5
    assert s["p"] == pytest.approx(0.0130492952361262, abs=1e-13)
    assert s["z"] == pytest.approx(-2.4824211287447535, abs=1e-12)


def test_mann_whitney_z_is_zero_at_the_centre(engine_state):
    # U = n1 n2 / 2 exactly: the continuity correction must not push Z past 0.
    load(["y", "g"], {"y": [1, 4, 2, 3], "g": [1, 1, 2, 2]})
    s = run("npar_mannwhitney", {"dependent": "y", "group": "g"})["summary"]
    assert s["u"] == 2 and s["z"] == 0


def test_wilcoxon_with_zeros_and_ties(engine_state):
    load(["x", "y"], {"x": [12, 15, 11, 14, 13, 16, 12, 15, 10, 18, None],
                      "y": [14, 16, 13, 15, 15, 18, 12, 17, 13, 17, 3]})
    result = run("npar_wilcoxon", {"variable1": "x", "variable2": "y"})
    s = result["summary"]
    # R: wilcox.test(x, y, paired = TRUE, exact = FALSE, correct = FALSE): V = 2,
    # p = 0.0130855350544474; Z by formula over the 9 nonzero differences -2.4814328839420901
    assert s["n"] == 10 and s["rPlus"] == 2 and s["rMinus"] == 43 and s["w"] == 2
    assert s["p"] == pytest.approx(0.0130855350544474, abs=1e-13) == s["asymptoticP"]
    assert s["z"] == pytest.approx(-2.4814328839420901, abs=1e-12)
    assert s["effectR"] == pytest.approx(-0.8271442946473634, abs=1e-12)
    rows = stat_rows(result, "npar_wilcoxon_test")
    assert rows["有效个案（差值非零）"] == "9" and rows["N"] == "10"


def test_wilcoxon_exact_without_ties(engine_state):
    load(["x", "y"], {"x": [1.83, 0.50, 1.62, 2.48, 1.68, 1.88, 1.55, 3.06, 1.30],
                      "y": [0.878, 0.647, 0.598, 2.05, 1.06, 1.29, 1.06, 3.14, 1.29]})
    s = run("npar_wilcoxon", {"variable1": "x", "variable2": "y"})["summary"]
    # R: wilcox.test(x, y, paired = TRUE): V = 40, p = 0.0390625; with exact = FALSE,
    # correct = FALSE: p = 0.0381517101734152
    assert s["rPlus"] == 40
    assert s["p"] == pytest.approx(0.0390625, abs=1e-15)
    assert s["asymptoticP"] == pytest.approx(0.0381517101734152, abs=1e-13)


def test_kruskal_with_ties_and_dunn(engine_state):
    load(["y", "g"], {"y": [1, 2, 2, 3, 4, 3, 4, 4, 5, 6, 6, 5, 6, 7, 7, 8],
                      "g": [1] * 5 + [2] * 6 + [3] * 5})
    result = run("npar_kruskal", {"dependent": "y", "factor": "g"}, "en-US")
    s = result["summary"]
    # R: kruskal.test(y, g): H = 10.79491017964072341, p = 0.00452808987381724; H / (N - 1)
    assert s["h"] == pytest.approx(10.79491017964072341, rel=1e-13)
    assert s["p"] == pytest.approx(0.00452808987381724, rel=1e-12)
    assert s["epsilonSquared"] == pytest.approx(0.719660678642715, rel=1e-12)
    # R: Dunn's z by formula with the tie-corrected variance
    expected = [("1 vs 2", -1.8082027456283123, 0.0705749514674089, 0.2117248544022268),
                ("1 vs 3", -3.28373782932446190, 0.00102440169717778, 0.00307320509153333),
                ("2 vs 3", -1.621549558982810, 0.104899830387055, 0.314699491161164)]
    for got, (pair, z, p, adjusted) in zip(s["dunn"], expected):
        assert got["pair"] == pair
        assert got["z"] == pytest.approx(z, abs=1e-12)
        assert got["p"] == pytest.approx(p, rel=1e-10)
        assert got["pAdjusted"] == pytest.approx(adjusted, rel=1e-10)
    assert [g["meanRank"] for g in s["groups"]] == pytest.approx([3.5, 8.66666666666667, 13.3])
    assert result["tables"][1]["footnotes"] == [
        "ε² = H/(N − 1); post-hoc comparisons use Bonferroni adjustment."]


def test_kruskal_two_groups_has_one_unadjusted_pair(engine_state):
    load(["y", "g"], {"y": MW_A + MW_B, "g": [1] * 5 + [2] * 7})
    dunn = run("npar_kruskal", {"dependent": "y", "factor": "g"})["summary"]["dunn"]
    assert len(dunn) == 1 and dunn[0]["p"] == dunn[0]["pAdjusted"]


def test_friedman_with_ties_and_pairs(engine_state):
    load(["t1", "t2", "t3"], {"t1": [5, 6, 4, 7, 5, 6, 8, 1], "t2": [6, 7, 6, 8, 7, 6, 9, None],
                              "t3": [8, 8, 7, 9, 9, 8, 9, 2]})
    result = run("npar_friedman", {"variables": ["t1", "t2", "t3"]})
    s = result["summary"]
    # R: friedman.test(m): chi2 = 13, p = 0.00150343919297757; W = chi2 / (7 * 2)
    assert s["n"] == 7 and s["df"] == 2
    assert s["chi2"] == pytest.approx(13, rel=1e-13)
    assert s["p"] == pytest.approx(0.00150343919297757, rel=1e-12)
    assert s["kendallW"] == pytest.approx(0.9285714285714286, rel=1e-13)
    assert [g["meanRank"] for g in s["groups"]] == pytest.approx([1.07142857142857, 2, 2.92857142857143])
    # R: min(1, 3 * wilcox.test(paired, exact = FALSE, correct = FALSE)$p.value): .0694, .0508, .0731
    assert table_rows(result, "npar_friedman_posthoc") == [
        ["t1 vs t2", ".069"], ["t1 vs t3", ".051"], ["t2 vs t3", ".073"]]


def test_friedman_ranks_runs_of_ties_anywhere_in_a_row(engine_state):
    # Runs of equal values at the start, the middle and the end of a row, two runs in one row
    # and a row tied throughout, all ranked at once.
    rows = [[1, 1, 2, 3, 3], [2, 2, 2, 2, 2], [5, 4, 4, 4, 1], [3, 1, 2, 1, 3], [1, 2, 3, 4, 5],
            [2, 1, 2, 1, 2], [4, 3, 5, 3, 4]]
    names = ["v%d" % j for j in range(5)]
    load(names, {name: [r[j] for r in rows] for j, name in enumerate(names)})
    s = run("npar_friedman", {"variables": names})["summary"]
    # R: friedman.test(m): chi2 6.438095238095238, p 0.168732914939172;
    # colMeans(t(apply(m, 1, rank)))
    assert s["chi2"] == pytest.approx(6.438095238095238, rel=1e-13)
    assert s["p"] == pytest.approx(0.168732914939172, rel=1e-12)
    assert [g["meanRank"] for g in s["groups"]] == pytest.approx(
        [3.21428571428571, 2.0, 3.42857142857143, 2.71428571428571, 3.64285714285714], rel=1e-13)


def test_friedman_identical_columns_pair_is_one(engine_state):
    load(["a", "b", "c"], {"a": [1, 2, 3, 4], "b": [1, 2, 3, 4], "c": [2, 1, 5, 3]})
    rows = table_rows(run("npar_friedman", {"variables": ["a", "b", "c"]}), "npar_friedman_posthoc")
    assert rows[0] == ["a vs b", "> .999"]


def test_ks_two_sample(engine_state):
    a = [0.61, 0.29, 0.06, 0.59, -1.73, -0.74, 0.51, -0.56, 0.39, 1.64, 0.05, -0.06]
    b = [2.20, 1.66, 1.38, 0.20, 0.36, 0.00, 0.96, 1.56, 0.44, 1.50, -0.30, 0.66, 2.31, 3.29]
    load(["y", "g"], {"y": a + b, "g": [0] * 12 + [1] * 14})
    result = run("npar_ks_two", {"dependent": "y", "group": "g"})
    s = result["summary"]
    # R: ks.test(a, b): D = 0.5595238095238095, exact p = 0.0199136440353248
    assert s["d"] == pytest.approx(0.5595238095238095, abs=1e-15)
    assert s["p"] == pytest.approx(0.0199136440353248, rel=1e-9)
    assert table_rows(result, "npar_ks2_test")[:2] == [["0", "N = 12"], ["1", "N = 14"]]


def test_ks_normality(engine_state):
    load([var("x", label="score")], {"x": KS_X + [None]})
    result = run("npar_ks_one", {"variable": "x"})
    s = result["summary"]
    # R: ks.test(x, "pnorm", mean(x), sd(x))$statistic = 0.143594186209611; mean 3.5733, sd 1.3079
    assert s["d"] == pytest.approx(0.143594186209611, abs=1e-14)
    assert s["n"] == 15 and s["label"] == "score"
    assert stat_rows(result, "npar_ks1_test")["均值"] == "3.57"
    assert result["tables"][0]["footnotes"] == ["采用 Lilliefors 修正的正态性检验。"]


def test_ks_normality_says_when_the_table_p_is_at_its_bound(engine_state):
    # Far from normal: the tabled p sits at its lower bound .001.
    load(["x"], {"x": [0] * 30 + [1, 2, 50, 100]})
    result = run("npar_ks_one", {"variable": "x"}, "en-US")
    assert result["summary"]["p"] == pytest.approx(0.001)
    assert stat_rows(result, "npar_ks1_test")["Asymptotic Sig. (2-tailed)"] == "≤ .001"
    assert "bounded to .001 to .990" in result["tables"][0]["footnotes"][1]


@pytest.mark.parametrize("params, runs, n1, z, p", [
    # Median 3.4 (values at the cut count as below): R = 8 against mu = 8.47; the continuity
    # correction stops at zero, so Z = 0 and p = 1.
    ({"useMedian": True}, 8, 7, 0.0, 1.0),
    # R: mu = 8.2, z = (10 - mu - 0.5) / sigma = 0.728023297118268, p = 0.466599325159876
    ({"useMedian": False, "cut": 3.0}, 10, 9, 0.728023297118268, 0.466599325159876),
])
def test_runs(engine_state, params, runs, n1, z, p):
    load(["x"], {"x": KS_X})
    s = run("npar_runs", dict(params, variable="x"))["summary"]
    assert (s["runs"], s["n1"], s["n2"]) == (runs, n1, 15 - n1)
    assert s["z"] == pytest.approx(z, abs=1e-12) and s["p"] == pytest.approx(p, abs=1e-12)


def test_binomial_tests_the_larger_value(engine_state):
    load([var("b", value_labels={"1": "yes"}), var("t", "string")],
         {"b": [1] * 7 + [0] * 13, "t": ["x"] * 13 + ["y"] * 7})
    s = run("npar_binom", {"variable": "b"})["summary"]
    # R: binom.test(7, 20, 0.5)$p.value = 0.263175964355469
    assert (s["category"], s["k"], s["n"]) == ("yes", 7, 20)
    assert s["p"] == pytest.approx(0.263175964355469, rel=1e-12)
    s = run("npar_binom", {"variable": "t", "proportion": 0.3})["summary"]
    # Texts: "y" is the larger. R: binom.test(7, 20, 0.3)$p.value = 0.629497966676677
    assert (s["category"], s["k"]) == ("y", 7)
    assert s["p"] == pytest.approx(0.629497966676677, rel=1e-12)


@pytest.mark.parametrize("method, params, message", [
    ("npar_mannwhitney", {"dependent": "y", "group": "g3"}, "分组变量必须恰好有两个水平（当前 3 个）"),
    ("npar_ks_two", {"dependent": "y", "group": "nope"}, "变量不存在：nope"),
    ("npar_ks_two", {"dependent": "y", "group": "id"}, "分组变量必须恰好有两个水平（当前 240 个）"),
    ("npar_kruskal", {"dependent": "y", "factor": "one"}, "分组变量至少需要两个水平"),
    ("npar_kruskal", {"dependent": "y", "factor": "id"}, "变量「id」的取值超过 200 个"),
    ("npar_wilcoxon", {"variable1": "y", "variable2": "y"}, "配对检验需要选择两个不同的变量"),
    ("npar_wilcoxon", {"variable1": "y", "variable2": "same"}, "所有配对差值均为 0"),
    ("npar_friedman", {"variables": ["y", "same"]}, "Friedman 检验至少需要 3 个相关变量"),
    ("npar_friedman", {"variables": ["y"] * 101}, "相关测量变量超过 100 个"),
    ("npar_ks_one", {"variable": "short"}, "有效样本不足"),
    ("npar_runs", {"variable": "y", "useMedian": False, "cut": 0}, "游程检验的分割点无效"),
    ("npar_runs", {"variable": "one"}, "游程检验的分割点无效"),
    ("npar_runs", {"variable": "y", "cut": "abc"}, "参数 cut 必须是数值"),
    ("npar_binom", {"variable": "one"}, "变量至少需要两个类别"),
    ("npar_binom", {"variable": "g3"}, "变量至少需要两个类别"),
    ("npar_binom", {"variable": "g", "proportion": 1}, "检验比例必须介于 0 与 1 之间"),
])
def test_input_errors(engine_state, method, params, message):
    n = 240
    load(["y", "g", "g3", "one", "id", "same", "short"],
         {"y": [float(i % 17 + 1) for i in range(n)], "g": [i % 2 for i in range(n)],
          "g3": [i % 3 for i in range(n)], "one": [1] * n, "id": list(range(n)),
          "same": [float(i % 17 + 1) for i in range(n)], "short": [1, 2, 3] + [None] * (n - 3)})
    with pytest.raises(ValueError) as error:
        run(method, params)
    assert str(error.value).startswith(message)
