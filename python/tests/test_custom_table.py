"""Custom tables, driven through the engine's load and run."""

import pytest


from conftest import load, run, var, refusal


@pytest.fixture
def loaded(engine_state):
    # Case 6 lacks the group, case 3 lacks the score.
    load([var("g", value_labels={"1": "Male", "2": "Female"}),
          var("cls", "string", value_labels={"A": "should not show"}),
          var("score")],
         {"g": [1, 1, 2, 2, 1, 2, None, 2],
          "cls": ["A", "B", "A", "A", "A", "B", "B", "A"],
          "score": [10, 12, 15, None, 11, 20, 13, 17]})
    return engine_state


# Hand computation over the complete cases. Without the score: g1A {0,4}, g1B {1},
# g2A {2,3,7}, g2B {5}, n 7; with it, case 3 drops: g2A {2,7}, n 6.
# R: sd(c(10,11)) 0.707106781186548, sd(c(15,17)) 1.4142135623731.
CASES = [
    ("count", None, 7, [[2, 1], [3, 1]], [["2.0", "1.0"], ["3.0", "1.0"]], "计数"),
    ("rowPct", None, 7, [[200 / 3, 100 / 3], [75.0, 25.0]],
     [["66.7", "33.3"], ["75.0", "25.0"]], "行百分比"),
    ("colPct", None, 7, [[40.0, 50.0], [60.0, 50.0]],
     [["40.0", "50.0"], ["60.0", "50.0"]], "列百分比"),
    # Cases missing on the summary variable are not counted.
    ("count", "score", 6, [[2, 1], [2, 1]], [["2.0", "1.0"], ["2.0", "1.0"]], "计数"),
    ("mean", "score", 6, [[10.5, 12.0], [16.0, 20.0]],
     [["10.500", "12.000"], ["16.000", "20.000"]], "均值"),
    # A one-case cell has no SD: empty cell, null in the matrix.
    ("sd", "score", 6, [[0.707106781186548, None], [1.4142135623731, None]],
     [["0.707", ""], ["1.414", ""]], "标准差"),
    ("median", "score", 6, [[10.5, 12.0], [16.0, 20.0]],
     [["10.500", "12.000"], ["16.000", "20.000"]], "中位数"),
    ("sum", "score", 6, [[21.0, 12.0], [32.0, 20.0]],
     [["21.000", "12.000"], ["32.000", "20.000"]], "求和"),
]


@pytest.mark.parametrize("statistic, summary, n, matrix, cells, stat_text", CASES)
def test_two_way_statistics(loaded, statistic, summary, n, matrix, cells, stat_text):
    params = {"row": "g", "col": "cls", "statistic": statistic}
    if summary:
        params["summary"] = summary
    result = run("custom_table", params)
    assert result["title"] == "自定义表（行：g）"
    assert result["n"] == n
    (tab,) = result["tables"]
    assert tab["id"] == "custom_table"
    assert tab["title"] == "自定义表：g × cls（%s）" % stat_text
    # Value labels name the numeric row categories; the text column shows its texts.
    assert [(c["key"], c["label"], c["align"]) for c in tab["columns"]] == [
        ("row", "g", "left"), ("c0", "A", "right"), ("c1", "B", "right")]
    assert tab["rows"] == [["Male"] + cells[0], ["Female"] + cells[1]]
    assert tab["footnotes"] == ["有效个案数 N = %d。" % n]
    summary_record = result["summary"]
    assert {k: summary_record[k] for k in ("row", "col", "summaryVariable", "statistic", "n")} == {
        "row": "g", "col": "cls", "summaryVariable": summary, "statistic": statistic, "n": n}
    assert summary_record["rowLabels"] == ["Male", "Female"]
    assert summary_record["colLabels"] == ["A", "B"]
    assert summary_record["matrix"] == [
        [pytest.approx(v, abs=1e-12) if v is not None else None for v in row] for row in matrix]


@pytest.mark.parametrize("statistic, cells, matrix", [
    # Without a column, percentages of a row are 100 and of a column are shares of n (R: c(3,4)/7*100).
    ("colPct", ["42.9", "57.1"], [[300 / 7], [400 / 7]]),
    ("rowPct", ["100.0", "100.0"], [[100.0], [100.0]]),
])
@pytest.mark.parametrize("locale, value_text, title", [
    ("zh-CN", "数值", "自定义表：g × —（%s）"),
    ("en-US", "Value", "Custom Table: g × — (%s)"),
])
def test_one_way_table(loaded, statistic, cells, matrix, locale, value_text, title):
    result = run("custom_table", {"row": "g", "col": "", "summary": "", "statistic": statistic}, locale)
    tab = result["tables"][0]
    stat_text = {"colPct": ("列百分比", "Column %"), "rowPct": ("行百分比", "Row %")}[statistic]
    assert tab["title"] == title % stat_text[locale == "en-US"]
    assert [c["label"] for c in tab["columns"]] == ["g", value_text]
    assert [row[1] for row in tab["rows"]] == cells
    summary = result["summary"]
    assert (summary["col"], summary["summaryVariable"], summary["colLabels"]) == (
        None, None, [value_text])
    assert summary["matrix"] == [[pytest.approx(row[0])] for row in matrix]


def test_default_statistic_and_text_row_order(loaded):
    result = run("custom_table", {"row": "cls"}, locale="en-US")
    assert result["title"] == "Custom Table (row: cls)"
    tab = result["tables"][0]
    assert tab["title"] == "Custom Table: cls × — (Count)"
    assert tab["rows"] == [["A", "5.0"], ["B", "3.0"]]
    assert tab["footnotes"] == ["N of valid cases = 8."]
    assert result["summary"]["matrix"] == [[5], [3]]


@pytest.mark.parametrize("params, locale, message", [
    ({"row": "g", "statistic": "mode"}, "zh-CN", "未知的统计量：mode"),
    ({"row": "g", "statistic": "mode"}, "en-US", "Unknown statistic: mode"),
    # The statistic is checked before the variables.
    ({"row": "nope", "statistic": "mode"}, "en-US", "Unknown statistic: mode"),
    ({"row": "g", "statistic": "mean"}, "zh-CN", "该统计量需要选择汇总变量"),
    ({"row": "g", "statistic": "sum", "summary": ""}, "en-US",
     "This statistic requires a summary variable"),
    ({"row": "nope"}, "zh-CN", "变量不存在：nope"),
    ({"row": "g", "col": "nope"}, "en-US", "Variable not found: nope"),
    ({"row": "g", "summary": "nope", "statistic": "mean"}, "en-US", "Variable not found: nope"),
    ({"row": "empty"}, "zh-CN", "没有有效数据"),
    ({"row": "g", "col": "empty"}, "en-US", "No valid data"),
])
def test_input_errors(engine_state, params, locale, message):
    load([var("g"), var("empty")], {"g": [1, 2], "empty": [None, "x"]})
    assert refusal("custom_table", params, locale) == message
