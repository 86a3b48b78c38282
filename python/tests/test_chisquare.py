"""Chi-square independence and goodness of fit, driven through the engine's load and run."""

import pytest


from conftest import load, run, var, refusal


def cases_from_counts(counts, row_values, col_values):
    rows, cols = [], []
    for i, line in enumerate(counts):
        for j, count in enumerate(line):
            rows += [row_values[i]] * count
            cols += [col_values[j]] * count
    return rows, cols


@pytest.fixture
def two_by_two(engine_state):
    # Counts [[12, 5], [7, 15]] plus three incomplete cases (one a non-numeric text).
    smoke, sex = cases_from_counts([[12, 5], [7, 15]], [1, 2], ["F", "M"])
    load([var("smoke", value_labels={"1": "Yes", "2": "No"}),
          var("sex", "string", value_labels={"F": "should not show"})],
         {"smoke": smoke + [None, "abc", 1], "sex": sex + ["F", "M", None]})
    return engine_state


# R: tab <- matrix(c(12,7,5,15), 2)
#    chisq.test(tab, correct=FALSE): X-squared 5.76959611595834, p 0.0163057815846502
#    chisq.test(tab):                X-squared 4.32212039121869, p 0.0376200166348401
#    fisher.test(tab)$p.value 0.0248417203778233; sample odds ratio 12*15/(5*7) = 5.14285714285714
#    sqrt(5.76959611595834/39) = 0.384627562646841 (phi and Cramér's V, uncorrected)
UNCORRECTED = (5.76959611595834, 0.0163057815846502)
CORRECTED = (4.32212039121869, 0.0376200166348401)
PHI = 0.384627562646841


@pytest.mark.parametrize("options, tested, pearson_row, extra_rows, notes", [
    ({}, UNCORRECTED, ["Pearson 卡方", "5.770", "1", ".016"], [], []),
    ({"fisher": True, "continuity": True}, CORRECTED, ["Pearson 卡方", "4.322", "1", ".038"],
     [["Fisher 精确检验（2×2）", "5.143", "", ".025"]], ["Pearson 卡方已应用连续性校正（Yates）。"]),
    ({"fisher": False, "continuity": True}, CORRECTED, ["Pearson 卡方", "4.322", "1", ".038"],
     [], ["Pearson 卡方已应用连续性校正（Yates）。"]),
])
def test_two_by_two_tests(two_by_two, options, tested, pearson_row, extra_rows, notes):
    result = run("chi_independence", dict({"row": "smoke", "col": "sex"}, **options))
    assert result["title"] == "卡方独立性检验（smoke × sex）"
    assert result["n"] == 39
    assert result["warnings"] == []
    tests = {t["id"]: t for t in result["tables"]}["chi_tests"]
    assert tests["rows"] == [pearson_row, ["有效个案数", "39", "", ""]] + extra_rows
    # Smallest expected count R: chisq.test(tab)$expected[1,1] = 8.28205128205128
    assert tests["footnotes"] == ["期望频数小于 5 的单元格为 0 个（最小 8.28）。"] + notes
    summary = result["summary"]
    assert (summary["chi2"], summary["p"]) == (pytest.approx(tested[0], abs=1e-10),
                                               pytest.approx(tested[1], abs=1e-12))
    assert summary["df"] == 1
    assert summary["cramersV"] == pytest.approx(PHI, abs=1e-12)
    assert summary["phi"] == pytest.approx(PHI, abs=1e-12)
    assert summary["continuity"] is bool(options.get("continuity"))
    if options.get("fisher"):
        assert summary["fisher"] == {"oddsRatio": pytest.approx(180 / 35),
                                     "p": pytest.approx(0.0248417203778233, abs=1e-10)}
    else:
        assert summary["fisher"] is None


def test_two_by_two_tables_and_summary_grids(two_by_two):
    result = run("chi_independence",
                 {"row": "smoke", "col": "sex", "showExpected": True, "showResiduals": True})
    tables = result["tables"]
    assert [t["id"] for t in tables] == [
        "crosstab_counts", "crosstab_percent", "chi_tests", "chi_expected", "chi_residuals"]
    counts, percent, _, expected, residuals = tables
    assert counts["title"] == "交叉表：smoke × sex（计数）"
    # Numeric categories show their value labels; the text variable shows its texts.
    assert [(c["key"], c["label"], c["align"]) for c in counts["columns"]] == [
        ("row", "smoke", "left"), ("c0", "F", "right"), ("c1", "M", "right"),
        ("total", "合计", "right")]
    assert counts["rows"] == [["Yes", "12", "5", "17"], ["No", "7", "15", "22"],
                              ["合计", "19", "20", "39"]]
    # R: c(12,5)/17*100, c(7,15)/22*100, c(19,20)/39*100
    assert percent["title"] == "行百分比（%）"
    assert percent["rows"] == [["Yes", "70.6", "29.4", "100.0"], ["No", "31.8", "68.2", "100.0"],
                               ["合计", "48.7", "51.3", "100.0"]]
    # R: chisq.test(tab)$expected and chisq.test(tab)$residuals
    assert expected["title"] == "期望频数"
    assert expected["rows"] == [["Yes", "8.3", "8.7"], ["No", "10.7", "11.3"]]
    assert residuals["title"] == "标准化残差"
    assert residuals["rows"] == [["Yes", "1.292", "-1.259"], ["No", "-1.136", "1.107"]]
    assert residuals["footnotes"] == [
        "标准化残差 =（观察 − 期望）/ √期望；|值| > 2 提示该单元格贡献较大。"]
    summary = result["summary"]
    assert (summary["rowVariable"], summary["colVariable"]) == ("smoke", "sex")
    assert (summary["rowLabels"], summary["colLabels"]) == (["Yes", "No"], ["F", "M"])
    assert summary["observed"] == [[12, 5], [7, 15]]
    assert summary["expected"] == [[pytest.approx(8.28205128205128), pytest.approx(8.71794871794872)],
                                   [pytest.approx(10.7179487179487), pytest.approx(11.2820512820513)]]
    assert summary["standardizedResiduals"][0] == [pytest.approx(1.29191647797992),
                                                   pytest.approx(-1.25920442215402)]
    assert summary["minExpected"] == pytest.approx(8.28205128205128)


def test_optional_tables_off_keep_residuals_in_summary(two_by_two):
    result = run("chi_independence", {"row": "smoke", "col": "sex"}, locale="en-US")
    assert [t["id"] for t in result["tables"]] == ["crosstab_counts", "crosstab_percent", "chi_tests"]
    assert result["title"] == "Chi-Square Test of Independence (smoke × sex)"
    counts, percent, tests = result["tables"]
    assert counts["title"] == "Crosstabulation: smoke × sex (counts)"
    assert counts["rows"][-1][0] == "Total"
    assert percent["title"] == "Row Percent (%)"
    assert tests["title"] == "Chi-Square Tests"
    assert [c["label"] for c in tests["columns"]] == [
        "Statistic", "Value", "df", "Asymptotic Sig. (2-tailed)"]
    assert [row[0] for row in tests["rows"]] == ["Pearson Chi-Square", "N of Valid Cases"]
    assert tests["footnotes"] == ["Cells with expected count < 5: 0 (minimum 8.28)."]
    assert len(result["summary"]["standardizedResiduals"]) == 2


@pytest.fixture
def three_by_three(engine_state):
    # Row totals 10, 20, 30 and column totals 20 each: the first row's expected counts are 3.33.
    a, b = cases_from_counts([[5, 3, 2], [6, 8, 6], [9, 9, 12]], ["x", "y", "z"], [1, 2, 3])
    load([var("a", "string"), var("b")], {"a": a, "b": b})
    return engine_state


@pytest.mark.parametrize("locale, warnings, note", [
    ("zh-CN", ["存在期望频数小于 5 的单元格（最小 3.33），卡方检验结果可能不稳定。",
               "Fisher 精确检验仅适用于 2×2 表，已跳过。"],
     "期望频数小于 5 的单元格为 3 个（最小 3.33）。"),
    ("en-US", ["Some expected counts are below 5 (minimum 3.33); chi-square results may be unstable.",
               "Fisher's exact test applies only to 2×2 tables; skipped."],
     "Cells with expected count < 5: 3 (minimum 3.33)."),
])
def test_larger_table_skips_fisher_and_correction(three_by_three, locale, warnings, note):
    result = run("chi_independence",
                 {"row": "a", "col": "b", "fisher": True, "continuity": True}, locale)
    assert result["warnings"] == warnings
    tests = result["tables"][2]
    # R: chisq.test(matrix(c(5,6,9,3,8,9,2,6,12), 3)): X-squared 2.4, df 4, p 0.662627266206845
    assert [row[1:] for row in tests["rows"]] == [["2.400", "4", ".663"], ["60", "", ""]]
    assert tests["footnotes"] == [note]
    summary = result["summary"]
    assert summary["p"] == pytest.approx(0.662627266206845, abs=1e-12)
    assert summary["df"] == 4
    # R: sqrt(2.4/(60*2)) = 0.14142135623731
    assert summary["cramersV"] == pytest.approx(0.14142135623731, abs=1e-12)
    assert (summary["phi"], summary["fisher"], summary["continuity"]) == (None, None, False)
    assert summary["minExpected"] == pytest.approx(10 / 3)
    assert summary["colLabels"] == ["1", "2", "3"]


def test_fisher_infinite_odds_ratio_is_empty(engine_state):
    # Counts [[4, 0], [1, 3]]: b × c = 0. R: fisher.test(matrix(c(4,1,0,3), 2))$p.value 0.142857142857143
    r, c = cases_from_counts([[4, 0], [1, 3]], [1, 2], [1, 2])
    load([var("r"), var("c")], {"r": r, "c": c})
    result = run("chi_independence", {"row": "r", "col": "c", "fisher": True})
    assert result["tables"][2]["rows"][2] == ["Fisher 精确检验（2×2）", "", "", ".143"]
    assert result["summary"]["fisher"]["oddsRatio"] is None
    assert result["summary"]["fisher"]["p"] == pytest.approx(0.142857142857143, abs=1e-10)


@pytest.mark.parametrize("params, locale, message", [
    ({"row": "nope", "col": "alsoNope"}, "zh-CN", "变量不存在：nope"),
    ({"row": "r", "col": "nope"}, "en-US", "Variable not found: nope"),
    ({"row": "r", "col": "empty"}, "zh-CN", "没有有效数据"),
    ({"row": "r", "col": "empty"}, "en-US", "No valid data"),
    ({"row": "r", "col": "one"}, "zh-CN", "行、列变量都需要至少两个类别"),
    ({"row": "one", "col": "r"}, "en-US", "Both row and column variables need at least two categories"),
])
def test_independence_input_errors(engine_state, params, locale, message):
    load([var("r"), var("empty"), var("one", "string")],
         {"r": [1, 2, 1, 2], "empty": [None, None, None, None], "one": ["k", "k", None, "k"]})
    assert refusal("chi_independence", params, locale) == message


class TestGoodnessOfFit:
    @pytest.fixture
    def loaded(self, engine_state):
        # Values first occur in the order 3, 1, 2 with counts 4, 9, 7; two cells missing.
        values = [3, 1, 2, 1, 3, 2, 1, 1, 2, 3, 1, 2, 1, 2, 3, 1, 2, 1, 2, 1]
        load([var("v", value_labels={"1": "One"}), var("t", "string", value_labels={"a": "A!"}),
              var("one")],
             {"v": values + [None, "abc"], "t": ["b", "a"] * 11, "one": [5] * 22})
        return engine_state

    def test_table_in_first_occurrence_order(self, loaded):
        result = run("chi_gof", {"variable": "v"})
        assert result["title"] == "卡方拟合优度检验（v）"
        assert result["n"] == 22  # all loaded rows; the summary counts the valid ones
        (tab,) = result["tables"]
        assert tab["id"] == "gof_frequencies"
        assert tab["title"] == "拟合优度检验：v（均匀分布假设）"
        assert [(c["key"], c["label"]) for c in tab["columns"]] == [
            ("value", "类别"), ("obs", "实测数"), ("exp", "期望数"), ("res", "残差"),
            ("contribution", "(残差²/期望)")]
        # Hand formula (O - E)^2 / E with E = 20/3; R: chisq.test(c(4, 9, 7)): X-squared 1.9,
        # df 2, p 0.386741023454501
        assert tab["rows"] == [
            ["3", "4", "6.7", "-2.7", "1.067"],
            ["One", "9", "6.7", "2.3", "0.817"],
            ["2", "7", "6.7", "0.3", "0.017"],
        ]
        assert tab["footnotes"] == ["卡方 = 1.900，df = 2，p = .387。"]
        summary = result["summary"]
        assert (summary["variable"], summary["labels"], summary["observed"]) == (
            "v", ["3", "One", "2"], [4, 9, 7])
        assert summary["expected"] == [pytest.approx(20 / 3)] * 3
        assert summary["chi2"] == pytest.approx(1.9, abs=1e-12)
        assert summary["p"] == pytest.approx(0.386741023454501, abs=1e-12)
        assert (summary["df"], summary["n"]) == (2, 20)

    def test_english_and_text_categories(self, loaded):
        result = run("chi_gof", {"variable": "t"}, locale="en-US")
        tab = result["tables"][0]
        assert result["title"] == "Chi-Square Goodness-of-Fit (t)"
        assert tab["title"] == "Goodness-of-Fit Test: t (uniform expected)"
        assert [c["label"] for c in tab["columns"]] == [
            "Category", "Observed N", "Expected N", "Residual", "(Residual²/Expected)"]
        # Texts keep their first-occurrence order and never show value labels.
        assert [row[0] for row in tab["rows"]] == ["b", "a"]
        # R: chisq.test(c(11, 11)): X-squared 0, p 1
        assert tab["footnotes"] == ["Chi-square = 0.000, df = 1, p > .999."]

    @pytest.mark.parametrize("params, locale, message", [
        ({"variable": "one"}, "zh-CN", "变量至少需要两个类别"),
        ({"variable": "one"}, "en-US", "The variable needs at least two categories"),
        ({"variable": "nope"}, "en-US", "Variable not found: nope"),
    ])
    def test_input_errors(self, loaded, params, locale, message):
        assert refusal("chi_gof", params, locale) == message


def test_categories_come_from_complete_cases_only(engine_state):
    # Row code 3 and column code 9 occur only beside a missing cell of the other variable,
    # so neither is a category; -0 and 0 are one category. Hand count: [[1, 1], [1, 2]].
    load([var("a"), var("b")],
         {"a": [-0.0, 0.0, 2, 2, 2, 3, None], "b": [1, 2, 1, 2, 2, None, 9]})
    s = run("chi_independence", {"row": "a", "col": "b"})["summary"]
    assert (s["rowLabels"], s["colLabels"], s["observed"], s["n"]) == (["0", "2"], ["1", "2"], [[1, 1], [1, 2]], 5)
