"""t tests driven through the engine's load and run.

Reference numbers come from R (base stats); tests/reference_means.R prints every one of
them. Display cells are those numbers rounded at the printed decimals.
"""

import pytest

from conftest import load_columns, run as run_method, table_rows as rows, tables


def load(*columns):
    """columns: (name, type, cells, valueLabels)"""
    load_columns(columns)


def run(method, locale="zh-CN", **params):
    return run_method(method, params, locale)


def assert_close(actual, expected, rel=1e-9):
    for key, value in expected.items():
        if value is None:
            assert actual[key] is None, key
        elif isinstance(value, list):
            assert actual[key] == pytest.approx(value, rel=rel, abs=1e-12), key
        else:
            assert actual[key] == pytest.approx(value, rel=rel, abs=1e-12), key


# Codes 2 and 1 with labels; the last three cases miss the dependent ("abc" is unreadable
# text in a numeric variable) or the group and are dropped.
LABELLED = [
    ("score", "numeric",
     [23.1, 19.4, 25.6, 18.2, 22.8, 20.9, 27.3, 17.5, 24.4, 21.1, 26.0, 19.9, "abc", 30.0, None],
     None),
    ("arm", "numeric", [2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 1, None, 2],
     {"1": "对照组", "2": "实验组"}),
]
# Text groups 女/男 (女 sorts first by character code); a blank group text is missing.
TEXT_GROUPS = [
    ("y", "numeric", [5.1, 3.0, 5.3, 8.5, 4.9, 1.2, 5.2, 9.9, 5.0, 6.0, 5.1, 2.2, 10.4, 7.7, 6.1],
     None),
    ("sex", "string", ["女", "男", "女", "男", "女", "男", "女", "男", "女", "男", "女", "男", "男",
                       "", None], None),
]

IND_CASES = [
    pytest.param(
        LABELLED, "score", "arm",
        # R: t.test(a, b, var.equal=TRUE / FALSE); Levene: anova(lm(abs(y - ave(y, g)) ~ g))
        [["对照组", "6", "19.50", "1.441", "0.588"], ["实验组", "6", "24.87", "1.752", "0.715"]],
        [["假定等方差", "0.474", "0.507", "-5.795", "10.0", "< .001", "-5.37", "0.926",
          "[-7.43, -3.30]"],
         ["不假定等方差", "", "", "-5.795", "9.64", "< .001", "-5.37", "0.926",
          "[-7.44, -3.29]"]],
        "假定等方差",
        {"groupLabels": ["对照组", "实验组"], "equalVariance": True, "t": -5.7945167935269914,
         "df": 10, "p": 0.00017425385565638792, "meanDiff": 19.5 - 24.866666666666667,
         "seDiff": 0.92616293262998695, "ci95": [-7.4302862801290859, -3.3030470532042471],
         "cohensD": -3.3454658305666158},
        id="labelled-codes-pooled"),
    pytest.param(
        TEXT_GROUPS, "y", "sex",
        [["女", "6", "5.10", "0.141", "0.058"], ["男", "7", "5.89", "3.812", "1.441"]],
        [["假定等方差", "23.264", "0.001", "-0.501", "11.0", ".626", "-0.79", "1.567",
          "[-4.24, 2.66]"],
         ["不假定等方差", "", "", "-0.545", "6.02", ".605", "-0.79", "1.442", "[-4.31, 2.74]"]],
        "不假定等方差",
        {"groupLabels": ["女", "男"], "equalVariance": False, "t": -0.5448304745301159,
         "df": 6.0192610093201067, "p": 0.60545221864769394,
         "meanDiff": 5.1 - 5.8857142857142861, "seDiff": 1.4421261703320076,
         "ci95": [-4.3117345836353929, 2.7403060122068199], "cohensD": -0.27888974869356586},
        id="text-groups-welch"),
]


@pytest.mark.parametrize("columns, dep, group, stats_rows, test_rows, used, summary", IND_CASES)
def test_independent_samples_match_reference(columns, dep, group, stats_rows, test_rows, used,
                                             summary):
    load(*columns)
    result = run("ttest_ind", testVariable=dep, groupVariable=group)
    by_id = tables(result)
    assert [t["id"] for t in result["tables"]] == ["ttest_group_stats", "ttest_results"]
    assert by_id["ttest_group_stats"]["rows"] == stats_rows
    assert by_id["ttest_results"]["rows"] == test_rows
    assert by_id["ttest_results"]["footnotes"] == [
        "Levene 检验显著（p < .05）时采用不假定等方差（Welch）结果，本次采用：" + used + "。"]
    assert result["n"] == int(stats_rows[0][1]) + int(stats_rows[1][1])
    assert_close(result["summary"], summary)
    assert [g["n"] for g in result["summary"]["groups"]] == [int(r[1]) for r in stats_rows]


def test_independent_samples_levene_and_labels_in_english():
    load(*LABELLED)
    result = run("ttest_ind", locale="en-US", testVariable="score", groupVariable="arm")
    s = result["summary"]
    # R: Levene mean-centred on the labelled data: F 0.47368421052631604, p 0.50694817345820331
    assert s["levene"]["stat"] == pytest.approx(0.47368421052631604, rel=1e-9)
    assert s["levene"]["p"] == pytest.approx(0.50694817345820331, rel=1e-9)
    assert s["groups"][0]["sd"] == pytest.approx(1.4408330923462302, rel=1e-12)
    assert result["title"] == "Independent-Samples t Test (score × arm)"
    t = tables(result)["ttest_results"]
    assert t["title"] == "Independent-Samples Test (dependent: score)"
    assert [c["label"] for c in t["columns"]] == [
        "Variances", "Levene F", "Levene Sig.", "t", "df", "Sig. (2-tailed)", "Mean Difference",
        "Std. Error Difference", "95% CI"]
    assert [c["align"] for c in t["columns"]] == ["left"] + ["right"] * 8
    assert t["footnotes"] == ["When Levene's test is significant (p < .05) the Welch (unequal "
                              "variances) result is used. Used here: Equal variances assumed."]


def test_independent_samples_degenerate_groups():
    # One case in the second group: R t.test(c(3,5,4,6), 10, var.equal=TRUE) still gives the
    # pooled row (t -3.8105117766515297, df 3, p 0.031776980572396217, se 1.4433756729740645);
    # Levene F 2.4, p 0.21910203741704792 keeps the pooled row; no Welch row, no d.
    load(("y", "numeric", [3, 5, 4, 6, 10], None), ("g", "numeric", [1, 1, 1, 1, 2], None))
    result = run("ttest_ind", testVariable="y", groupVariable="g")
    assert rows(result, "ttest_group_stats")[1] == ["2", "1", "10.00", "", ""]
    assert rows(result, "ttest_results") == [
        ["假定等方差", "2.400", "0.219", "-3.811", "3.0", ".032", "-5.50", "1.443",
         "[-10.09, -0.91]"],
        ["不假定等方差", "", "", "", "", "", "-5.50", "", ""]]
    assert_close(result["summary"], {"t": -3.8105117766515297, "df": 3,
                                     "p": 0.031776980572396217, "cohensD": None})
    assert result["summary"]["groups"][1]["sd"] is None

    # Two constant groups: Levene cannot be formed, so the Welch row is used; with no spread
    # at all t is infinite (an empty cell) and p is 0, as the one-way F of the same data.
    load(("y", "numeric", [4, 4, 4, 6, 6, 6], None), ("g", "numeric", [1, 1, 1, 2, 2, 2], None))
    result = run("ttest_ind", testVariable="y", groupVariable="g")
    s = result["summary"]
    assert s["levene"] == {"stat": None, "p": None}
    assert s["equalVariance"] is False
    assert (s["t"], s["df"], s["p"], s["cohensD"], s["meanDiff"]) == (None, None, 0, None, -2)
    assert rows(result, "ttest_results")[0][1:3] == ["", ""]
    assert rows(result, "ttest_results")[1][3:6] == ["", "", "< .001"]
    assert tables(result)["ttest_results"]["footnotes"][0].endswith("本次采用：不假定等方差。")

    # Two cases per group with unequal spreads: the spreads are constant within each group,
    # so Levene's F is infinite and p is 0. R: anova(lm(abs(y - ave(y, g)) ~ g)) gives
    # Pr(>F) 1.2e-32; t.test(c(1, 3), c(0, 4)) gives t 0, df 1.470588, p 1, se 2.236068,
    # interval [-13.83705, 13.83705].
    load(("y", "numeric", [1, 3, 0, 4], None), ("g", "numeric", [1, 1, 2, 2], None))
    result = run("ttest_ind", testVariable="y", groupVariable="g")
    s = result["summary"]
    assert s["levene"] == {"stat": None, "p": 0}
    assert s["equalVariance"] is False
    assert_close(s, {"t": 0, "df": 1.470588235294118, "p": 1, "seDiff": 2.23606797749979})
    assert rows(result, "ttest_results")[0][1:3] == ["", "0.000"]
    assert rows(result, "ttest_results")[1] == [
        "不假定等方差", "", "", "0.000", "1.47", "> .999", "0.00", "2.236", "[-13.84, 13.84]"]


@pytest.mark.parametrize("levene_p, used_zh, used_en, pooled", [
    (0.05, "假定等方差", "Equal variances assumed", True),
    (0.049999999, "不假定等方差", "Equal variances not assumed", False),
])
def test_levene_p_of_exactly_05_keeps_the_pooled_row(monkeypatch, levene_p, used_zh, used_en,
                                                     pooled):
    # Levene's p is pinned at the boundary; the df are R's t.test(var.equal = TRUE / FALSE)
    # on the text-group data (reference_means.R).
    import ttest
    monkeypatch.setattr(ttest, "levene_mean", lambda *args: (4.0, levene_p))
    load(*TEXT_GROUPS)
    for locale, used in (("zh-CN", used_zh), ("en-US", used_en)):
        result = run("ttest_ind", locale=locale, testVariable="y", groupVariable="sex")
        s = result["summary"]
        assert s["equalVariance"] is pooled
        assert s["df"] == pytest.approx(11 if pooled else 6.0192610093201067, rel=1e-9)
        end = "。" if locale == "zh-CN" else "."
        assert tables(result)["ttest_results"]["footnotes"][0].endswith(used + end)


def test_independent_samples_group_with_only_missing_values_is_no_group():
    # The value 3 occurs only where the dependent is missing, so two levels remain.
    load(("y", "numeric", [1, 2, 3, 4, None, "x"], None),
         ("g", "numeric", [1, 1, 2, 2, 3, 3], {"3": "缺"}))
    result = run("ttest_ind", testVariable="y", groupVariable="g")
    assert result["summary"]["groupLabels"] == ["1", "2"]
    assert result["n"] == 4


IND_ERRORS = [
    # three levels / one level among complete cases
    ([1, 2, 3, 1, 2, 3], [1, 1, 2, 2, 3, 3], "g", "y", "分组变量必须恰好有两个水平（当前 3 个）",
     "The grouping variable must have exactly two levels (found 3)"),
    ([1, 2, 3, None, None], [1, 1, 1, 2, 2], "g", "y", "分组变量必须恰好有两个水平（当前 1 个）",
     "The grouping variable must have exactly two levels (found 1)"),
    ([None, "abc", None], [1, 2, None], "g", "y", "没有同时具备两组有效数据的个案",
     "No cases with valid data in both groups"),
    # the grouping variable's unknown name is reported before the test variable's
    ([1, 2], [1, 2], "nope", "nada", "变量不存在：nope", "Variable not found: nope"),
    ([1, 2], [1, 2], "g", "nada", "变量不存在：nada", "Variable not found: nada"),
]


@pytest.mark.parametrize("y, g, group, dep, zh, en", IND_ERRORS)
def test_independent_samples_input_errors(y, g, group, dep, zh, en):
    load(("y", "numeric", y, None), ("g", "numeric", g, None))
    for locale, text in (("zh-CN", zh), ("en-US", en)):
        with pytest.raises(ValueError) as caught:
            run("ttest_ind", locale=locale, testVariable=dep, groupVariable=group)
        assert str(caught.value) == text


PAIRED = [
    ("pre", "numeric", [12, 15, 11, 18, 14, 16, 13, 17, None, 20], None),
    ("post", "numeric", [10, 14, 12, 15, 11, 15, 13, 14, 9, "n/a"], None),
]


def test_paired_matches_reference():
    # R: t.test(x1, x2, paired=TRUE) over the eight complete pairs
    load(*PAIRED)
    result = run("ttest_paired", variable1="pre", variable2="post")
    by_id = tables(result)
    assert by_id["paired_stats"]["title"] == "配对样本统计（pre vs post）"
    assert by_id["paired_stats"]["rows"] == [["pre", "8", "14.50", "2.449", "0.866"],
                                             ["post", "8", "13.00", "1.852", "0.655"]]
    assert [c["label"] for c in by_id["paired_stats"]["columns"]] == [
        "变量", "N", "均值", "标准差", "标准误"]
    assert by_id["paired_results"]["rows"] == [
        ["t", "2.806"], ["df", "7"], ["Sig.（双尾）", ".026"], ["均值差", "1.50"],
        ["差值标准差", "1.512"], ["差值标准误", "0.535"], ["95% CI", "[0.24, 2.76]"],
        ["Cohen's dz", "0.992"]]
    assert result["n"] == 8
    assert_close(result["summary"], {
        "pair": ["pre", "post"], "n": 8, "t": 2.8062430400804561, "df": 7,
        "p": 0.02628739236991871, "meanDiff": 1.5, "sdDiff": 1.5118578920369088,
        "ci95": [0.23605517172615079, 2.7639448282738495], "cohensDz": 0.99215674164922152})


def test_paired_constant_difference_has_no_effect_size():
    load(("a", "numeric", [1, 2, 3, 4], None), ("b", "numeric", [2, 3, 4, 5], None))
    result = run("ttest_paired", locale="en", variable1="a", variable2="b")
    s = result["summary"]
    # Every difference -1: t is infinite (empty) and p 0, the limit.
    assert (s["cohensDz"], s["t"], s["p"], s["sdDiff"], s["meanDiff"]) == (None, None, 0, 0, -1)
    assert rows(result, "paired_results")[-1] == ["Cohen's dz", ""]
    assert result["title"] == "Paired-Samples t Test (a vs b)"


PAIRED_ERRORS = [
    ("ghost", "ghost", "配对检验需要选择两个不同的变量", "Paired test requires two different variables"),
    ("pre", "ghost", "变量不存在：ghost", "Variable not found: ghost"),
    ("pre", "post", "有效配对样本不足", "Too few valid paired cases"),
]


@pytest.mark.parametrize("first, second, zh, en", PAIRED_ERRORS)
def test_paired_input_errors(first, second, zh, en):
    load(("pre", "numeric", [1, 2, None], None), ("post", "numeric", [3, None, 4], None))
    for locale, text in (("zh-CN", zh), ("en-US", en)):
        with pytest.raises(ValueError) as caught:
            run("ttest_paired", locale=locale, variable1=first, variable2=second)
        assert str(caught.value) == text


# A text variable read as numbers: "abc" and the null are missing.
ONE = [("v", "string", ["3", "4", "3.5", "abc", "2.5", "4.5", None, "3.8", "2.9"], None)]


def test_one_sample_matches_reference():
    # R: t.test(c(3, 4, 3.5, 2.5, 4.5, 3.8, 2.9), mu = 3)
    load(*ONE)
    result = run("ttest_one", variable="v", testValue=3)
    by_id = tables(result)
    assert by_id["one_stats"]["rows"] == [["N", "7"], ["均值", "3.46"], ["标准差", "0.700"],
                                          ["标准误", "0.264"]]
    assert by_id["one_results"]["title"] == "单样本检验（检验值 = 3.00）"
    # The interval is of the mean (it brackets 3.46), the difference row is mean - 3.
    assert by_id["one_results"]["rows"] == [
        ["t", "1.729"], ["df", "6"], ["Sig.（双尾）", ".135"], ["均值差", "0.46"],
        ["95% CI", "[2.81, 4.10]"], ["Cohen's d", "0.653"]]
    assert_close(result["summary"], {
        "variable": "v", "n": 7, "testValue": 3, "t": 1.7286777745574879, "df": 6,
        "p": 0.13460065296905135, "mean": 3.4571428571428573, "sd": 0.6996597812678742,
        "ci95": [2.8100654831681333, 4.1042202311175808], "cohensD": 0.65337878406338457})


def test_one_sample_defaults_to_zero_and_english_texts():
    load(("v", "numeric", [1, 2, 3], None))
    result = run("ttest_one", locale="en-US", variable="v")
    # By hand: mean 2, sd 1, t = 2 / (1 / sqrt 3) = 3.464
    assert result["title"] == "One-Sample t Test (v)"
    by_id = tables(result)
    assert by_id["one_results"]["title"] == "One-Sample Test (test value = 0.00)"
    assert by_id["one_stats"]["title"] == "One-Sample Statistics (v)"
    assert [r[0] for r in by_id["one_results"]["rows"]] == [
        "t", "df", "Sig. (2-tailed)", "Mean Difference", "95% CI", "Cohen's d"]
    assert by_id["one_results"]["rows"][0] == ["t", "3.464"]
    assert result["summary"]["testValue"] == 0


@pytest.mark.parametrize("name, cells, zh, en", [
    ("v", [1, None, "x"], "有效样本不足", "Too few valid cases"),
    ("w", [1, 2, 3], "变量不存在：w", "Variable not found: w"),
])
def test_one_sample_input_errors(name, cells, zh, en):
    load(("v", "numeric", cells, None))
    for locale, text in (("zh-CN", zh), ("en-US", en)):
        with pytest.raises(ValueError) as caught:
            run("ttest_one", locale=locale, variable=name, testValue=1)
        assert str(caught.value) == text
