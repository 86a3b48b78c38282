"""Frequencies and descriptives, driven through the engine's load and run."""

import pytest


from conftest import load, run, var, refusal


# Ten cases: 9 is a declared missing code, "abc" does not read as a number, one cell empty.
SCORE = [2, 1, 2.5, 2, None, 9, "abc", 1, 2, 2]


@pytest.fixture
def scored(engine_state):
    load([var("score", label="Score", value_labels={"1": "Low", "2": "High"}, missing=[9]),
          var("name", "string", value_labels={"a": "should not show"}),
          var("blank")],
         {"score": SCORE,
          "name": ["b", "a", "B", "a", None, "a", "b", None, "B", "a"],
          "blank": [None] * 10})
    return engine_state


class TestFrequencies:
    def test_numeric_table_and_summary(self, scored):
        result = run("frequencies", {"variables": ["score"], "showValueLabels": True})
        assert result["title"] == "频率分析"
        assert result["n"] == 10  # every loaded row, not the valid ones
        (tab,) = result["tables"]
        assert tab["id"] == "freq_score"
        assert tab["title"] == "频率表：score（Score）"
        assert [c["key"] for c in tab["columns"]] == [
            "value", "label", "count", "percent", "validPercent", "cumulative"]
        assert [c["align"] for c in tab["columns"]] == ["left"] * 2 + ["right"] * 4
        # Hand count: valid 1,1,2,2,2,2,2.5 of 10 cases; R: c(2,4,1)/7*100, cumsum(c(2,4,1))/7*100
        assert tab["rows"] == [
            ["1", "Low", "2", "20.0", "28.6", "28.6"],
            ["2", "High", "4", "40.0", "57.1", "85.7"],
            ["2.5", "", "1", "10.0", "14.3", "100.0"],
            ["合计", "", "7", "70.0", "100.0", ""],
        ]
        assert tab["footnotes"] == ["有效样本 N = 7；缺失 = 3。"]
        (record,) = result["summary"]["variables"]
        assert (record["name"], record["label"], record["n"], record["nMissing"]) == (
            "score", "Score", 7, 3)
        assert [(v["value"], v["label"], v["count"]) for v in record["values"]] == [
            (1, "Low", 2), (2, "High", 4), (2.5, None, 1)]
        assert record["values"][1]["percent"] == pytest.approx(40.0)
        assert record["values"][1]["validPercent"] == pytest.approx(400 / 7)
        assert record["values"][1]["cumulativePercent"] == pytest.approx(600 / 7)

    def test_english_texts(self, scored):
        result = run("frequencies", {"variable": "score"}, locale="en-US")
        tab = result["tables"][0]
        assert result["title"] == "Frequencies"
        assert tab["title"] == "Frequencies: score (Score)"
        assert [c["label"] for c in tab["columns"]] == [
            "Value", "Label", "Frequency", "Percent", "Valid Percent", "Cumulative Percent"]
        assert tab["rows"][-1][0] == "Total"
        assert tab["footnotes"] == ["Valid N = 7; missing = 3."]

    def test_labels_switched_off_blank_the_label_column_only(self, scored):
        result = run("frequencies", {"variables": ["score"], "showValueLabels": False})
        tab = result["tables"][0]
        assert [c["key"] for c in tab["columns"]][:2] == ["value", "label"]
        assert [row[:2] for row in tab["rows"]] == [["1", ""], ["2", ""], ["2.5", ""], ["合计", ""]]
        values = result["summary"]["variables"][0]["values"]
        assert [v["label"] for v in values] == ["Low", "High", None]

    def test_text_variable_sorts_by_code_and_never_shows_labels(self, scored):
        result = run("frequencies", {"variables": ["name", "score"]})
        first, second = result["tables"]
        assert (first["id"], second["id"]) == ("freq_name", "freq_score")
        assert first["title"] == "频率表：name"
        assert [row[:3] for row in first["rows"][:-1]] == [
            ["B", "", "2"], ["a", "", "4"], ["b", "", "2"]]
        values = result["summary"]["variables"][0]["values"]
        assert [(v["value"], v["label"]) for v in values] == [("B", None), ("a", None), ("b", None)]

    def test_variable_without_valid_values(self, scored):
        result = run("frequencies", {"variables": ["blank"]})
        tab = result["tables"][0]
        # The total row's valid percent is always 100.0; its percent is 0 of 10 cases.
        assert tab["rows"] == [["合计", "", "0", "0.0", "100.0", ""]]
        assert tab["footnotes"] == ["有效样本 N = 0；缺失 = 10。"]
        record = result["summary"]["variables"][0]
        assert (record["n"], record["nMissing"], record["values"]) == (0, 10, [])

    def test_exact_percent_ties_round_away_from_zero(self, engine_state):
        # Hand: 204 and 116 of 320 are exactly 63.75 % and 36.25 %, halves that go away
        # from zero to 63.8 and 36.3 (a percent formed as 204/320*100 would drift to 63.7499...).
        load([var("x")], {"x": [1] * 204 + [2] * 116})
        rows = run("frequencies", {"variables": ["x"]})["tables"][0]["rows"]
        assert [row[3:6] for row in rows[:2]] == [["63.8", "63.8", "63.8"],
                                                   ["36.3", "36.3", "100.0"]]

    def test_value_texts_are_the_shortest_decimal_form(self, engine_state):
        # Hand: the shortest digits that read back to each double, in plain decimal form
        # down to 1e-6 and exponent form below, as the variable view writes label keys.
        load([var("x", value_labels={"0.00005": "tiny"})],
             {"x": [3, 0.00005, 1e-7, 2.5, 0.1 + 0.2]})
        rows = run("frequencies", {"variables": ["x"]})["tables"][0]["rows"]
        assert [row[:2] for row in rows[:-1]] == [
            ["1e-7", ""], ["0.00005", "tiny"], ["0.30000000000000004", ""], ["2.5", ""],
            ["3", ""]]

    def test_no_rows_at_all(self, engine_state):
        load([var("x")], {"x": []})
        result = run("frequencies", {"variables": ["x"]})
        assert result["tables"][0]["rows"] == [["合计", "", "0", "0.0", "100.0", ""]]


class TestDescriptives:
    # R: x <- c(3.1, 4.7, 2.2, 8.9, 5.5, 6.0, 4.4, 12.3, 7.7, 5.1)
    #    mean 5.99, sd(x) 2.96552412455764, median 5.3, skewness G1 1.04015912825266 and
    #    excess kurtosis G2 1.16787058528862 from the hand formulas
    #    G1 = n*sqrt(n-1)/(n-2)*sum(d^3)/sum(d^2)^1.5,
    #    G2 = n(n+1)(n-1)sum(d^4)/((n-2)(n-3)sum(d^2)^2) - 3(n-1)^2/((n-2)(n-3)), d = x - mean(x)
    X = [3.1, 4.7, 2.2, 8.9, 5.5, 6.0, 4.4, 12.3, 7.7, 5.1]

    @pytest.fixture
    def loaded(self, engine_state):
        load([var("x", label="Hours"), var("constant"), var("three"), var("single"),
              var("tiny"), var("asText", "string")],
             {"x": self.X + [None, "n/a"],
              "constant": [4, 4, 4, 4, 4, None, None, None, None, None, None, None],
              "three": [1, 2, 7] + [None] * 9,
              "single": [3.5] + [None] * 11,
              # The same shape at a very small scale must keep its skewness and kurtosis.
              "tiny": [v * 1e-8 for v in self.X] + [None, None],
              "asText": ["1", "2", " 3 ", "x"] + [None] * 8})
        return engine_state

    def test_table_layout_and_values(self, loaded):
        result = run("descriptives",
                     {"variables": ["x", "constant", "three", "single"]})
        assert result["title"] == "描述统计"
        assert result["n"] == 12
        (tab,) = result["tables"]
        assert tab["id"] == "descriptives"
        assert tab["footnotes"] == []
        assert [(c["key"], c["label"], c["align"]) for c in tab["columns"]] == [
            ("stat", "统计量", "left"), ("x", "x", "right"), ("constant", "constant", "right"),
            ("three", "three", "right"), ("single", "single", "right")]
        # three: R sd(c(1,2,7)) 3.21455025366432, G1 1.54539252569502 (formula above);
        # constant: skewness and kurtosis undefined, empty rather than 0.
        assert tab["rows"] == [
            ["N", "10", "5", "3", "1"],
            ["缺失", "2", "7", "9", "11"],
            ["均值", "5.99", "4.00", "3.33", "3.50"],
            ["标准差", "2.966", "0.000", "3.215", ""],
            ["中位数", "5.30", "4.00", "2.00", "3.50"],
            ["最小值", "2.20", "4.00", "1.00", "3.50"],
            ["最大值", "12.30", "4.00", "7.00", "3.50"],
            ["偏度", "1.040", "", "1.545", ""],
            ["峰度", "1.168", "", "", ""],
        ]

    def test_summary_records(self, loaded):
        result = run("descriptives", {"variables": ["x", "constant", "single", "tiny"]})
        x, constant, single, tiny = result["summary"]["variables"]
        assert (x["name"], x["label"], x["n"], x["nMissing"]) == ("x", "Hours", 10, 2)
        assert x["mean"] == pytest.approx(5.99, abs=1e-12)
        assert x["sd"] == pytest.approx(2.96552412455764, abs=1e-12)
        assert x["median"] == pytest.approx(5.3)
        assert (x["min"], x["max"]) == (2.2, 12.3)
        assert x["skewness"] == pytest.approx(1.04015912825266, abs=1e-12)
        assert x["kurtosis"] == pytest.approx(1.16787058528862, abs=1e-12)
        assert constant["sd"] == 0
        assert (constant["skewness"], constant["kurtosis"]) == (None, None)
        assert (single["mean"], single["sd"], single["skewness"]) == (3.5, None, None)
        assert tiny["skewness"] == pytest.approx(1.04015912825266, abs=1e-9)
        assert tiny["kurtosis"] == pytest.approx(1.16787058528862, abs=1e-9)

    def test_text_variable_reads_numbers_and_english_labels(self, loaded):
        result = run("descriptives", {"variable": "asText"}, locale="en-US")
        tab = result["tables"][0]
        assert result["title"] == "Descriptive Statistics"
        assert [row[0] for row in tab["rows"]] == [
            "N", "Missing", "Mean", "Std. Deviation", "Median", "Minimum", "Maximum",
            "Skewness", "Kurtosis"]
        # "1", "2", " 3 " read as numbers, "x" does not.
        assert [row[1] for row in tab["rows"][:3]] == ["3", "9", "2.00"]


@pytest.mark.parametrize("method", ["frequencies", "descriptives"])
@pytest.mark.parametrize("params, locale, message", [
    ({}, "zh-CN", "请选择至少一个变量"),
    ({"variables": []}, "en-US", "Please select at least one variable"),
    # An empty list does not fall back to `variable`.
    ({"variables": [], "variable": "score"}, "zh-CN", "请选择至少一个变量"),
    ({"variables": ["score", "nope"]}, "zh-CN", "变量不存在：nope"),
    ({"variable": "nope"}, "en-US", "Variable not found: nope"),
    ({"variable": ""}, "en-US", "Variable not found: "),
])
def test_input_errors(scored, method, params, locale, message):
    assert refusal(method, params, locale) == message
