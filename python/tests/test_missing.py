"""Missing-value analysis: counts, patterns, EM estimates and Little's test."""

import pytest

import missing
from conftest import load, run, table_rows, var, NOT_CONVERGED

DATA = {
    "x": [41.2, None, 52.8, 54.9, 46.8, None, 49.8, None, 46.9, None, 50.8, 51.9, 49.1, 43.5, None,
          55.4, 57.9, 47.0, 48.1, 54.1, None, 51.3, 53.3, 52.4],
    "y": [8.2, 13.6, None, 12.8, 8.5, None, 10.8, None, 8.9, 11.2, 11.0, None, 7.9, 8.9, 9.9, 11.1,
          13.9, None, 9.0, 11.2, 10.3, 7.1, 8.6, 9.7],
    "z": [2.0, 3.9, 3.4, None, 1.4, 4.5, 4.2, None, 3.3, None, 3.1, 3.2, None, 1.5, 3.9, 3.5, 4.7,
          2.7, None, 3.7, 2.5, 1.5, None, 3.3],
}
# Hand-written EM and Little's statistic in R, reference_missing.R (converges in 20 iterations).
EM_MEAN = [50.9342118916, 10.2360551448, 3.1088124224]
EM_SD = [4.1732080800, 1.8113124136, 0.9706749728]
LITTLE = (5.3622161654, 8, 0.7182527623)


def test_counts_patterns_em_and_little(engine_state):
    load(list(DATA), DATA)
    result = run("missing_analysis", {"variables": ["x", "y", "z"]}, "en-US")
    s = result["summary"]
    assert [(v["valid"], v["missing"]) for v in s["variables"]] == [(18, 6), (19, 5), (18, 6)]
    assert s["variables"][1]["pct"] == pytest.approx(5 / 24 * 100)
    assert (s["completeCases"], s["n"], result["n"]) == (11, 24, 24)
    # Equal counts keep the order of their first row; names join with the language's own separator.
    assert [(p["pattern"], p["count"]) for p in s["patterns"]] == [
        ("Complete (no missing)", 11), ("Missing variables: z", 4), ("Missing variables: x", 3),
        ("Missing variables: y", 3), ("Missing variables: x, y", 1), ("Missing variables: x, y, z", 1),
        ("Missing variables: x, z", 1)]
    assert [e["mean"] for e in s["em"]] == pytest.approx(EM_MEAN, abs=1e-6)
    assert [e["sd"] for e in s["em"]] == pytest.approx(EM_SD, abs=1e-6)
    assert s["mcar"]["chi2"] == pytest.approx(LITTLE[0], abs=1e-6)
    assert s["mcar"]["df"] == LITTLE[1]
    assert s["mcar"]["p"] == pytest.approx(LITTLE[2], abs=1e-6)
    assert result["notes"] == []
    assert [t["id"] for t in result["tables"]] == [
        "missing_variables", "missing_patterns", "missing_em", "missing_mcar"]
    assert table_rows(result, "missing_variables")[1] == ["y", "19", "5", "20.8"]
    assert result["tables"][0]["footnotes"] == ["Complete cases 11 / 24; cases with missing values 13."]
    assert table_rows(result, "missing_patterns")[1] == ["Missing variables: z", "4", "16.7"]
    assert table_rows(result, "missing_em")[0] == ["x", "50.934", "4.173"]
    assert table_rows(result, "missing_mcar") == [["Chi-Square", "5.362"], ["df", "8"], ["Sig.", ".718"]]
    chinese = run("missing_analysis", {"variables": ["y", "x"]})
    assert "缺失变量：y、x" in [p["pattern"] for p in chinese["summary"]["patterns"]]


def test_without_missing_values_and_with_too_few_patterns(engine_state):
    load(["a", "b", "c"], {"a": [1, 2, 3, 4], "b": [2, 1, 4, 3], "c": [1, None, 2, 5]})
    full = run("missing_analysis", {"variables": ["a", "b"]}, "en")
    assert full["notes"] == ["No missing values in the dataset; MCAR test not needed."]
    assert full["summary"]["mcar"] is None and full["summary"]["em"] == []
    assert full["summary"]["patterns"] == [{"pattern": "Complete (no missing)", "count": 4}]
    assert len(full["tables"]) == 2
    # One variable: df = 1 - 1 = 0, so no test, but the EM table.
    one = run("missing_analysis", {"variables": ["c"]}, "en")
    assert one["notes"] == ["Little's MCAR test could not be computed (insufficient df or degenerate data)."]
    assert [t["id"] for t in one["tables"]][-1] == "missing_em"
    assert one["summary"]["em"][0]["mean"] == pytest.approx(8 / 3)
    # Both observed and only the first observed: df = 2 + 1 - 2 = 1.
    two = run("missing_analysis", {"variables": ["a", "c"]})
    assert two["summary"]["mcar"]["df"] == 1
    assert [t["id"] for t in two["tables"]][-1] == "missing_mcar"


def test_text_variables_degenerate_data_and_refusals(engine_state, monkeypatch):
    load([var("a"), var("t", "string"), var("e")],
         {"a": [1, 2, None, 4], "t": ["3", "x", "5", None], "e": [None] * 4})
    text = run("missing_analysis", {"variables": ["t"]})
    assert text["summary"]["variables"][0]["missing"] == 2  # "x" does not read as a number
    # A variable never observed has no mean: both EM and test are left out.
    empty = run("missing_analysis", {"variables": ["a", "e"]}, "en")
    assert empty["summary"]["em"] == [] and empty["summary"]["mcar"] is None
    assert empty["notes"] == ["Little's MCAR test could not be computed (insufficient df or degenerate data)."]
    assert len(empty["tables"]) == 2
    monkeypatch.setattr(missing, "MAX_EM_WORK", 11)  # 3 patterns x 2 x 2 = 12
    many = run("missing_analysis", {"variables": ["a", "t"]}, "en")
    assert many["summary"]["em"] == [] and len(many["tables"]) == 2
    assert many["notes"] == ["Too many variables or missing-data patterns (2 variables, 3 patterns); "
                             "EM estimates and the MCAR test were not computed."]
    with pytest.raises(ValueError, match="请选择至少一个变量"):
        run("missing_analysis", {"variables": []})
    with pytest.raises(ValueError, match="Variable not found: q"):
        run("missing_analysis", {"variables": ["a", "q"]}, "en")


@pytest.mark.parametrize("unit", [1e-4, 1e8])
def test_em_reaches_its_optimum_in_any_unit(engine_state, unit):
    # The EM is equivariant: the same data in other units has the reference estimates in
    # those units and the same Little's statistic. Measured in 1e-4 units, a tolerance in
    # absolute terms would stop after a few steps with SDs several times too large; in 1e8
    # units it would never be met for rounding noise.
    scaled = {k: [None if v is None else v * unit for v in column] for k, column in DATA.items()}
    load(list(scaled), scaled)
    result = run("missing_analysis", {"variables": ["x", "y", "z"]}, "en-US")
    s = result["summary"]
    assert [e["mean"] / unit for e in s["em"]] == pytest.approx(EM_MEAN, rel=1e-6)
    assert [e["sd"] / unit for e in s["em"]] == pytest.approx(EM_SD, rel=1e-6)
    assert s["mcar"]["chi2"] == pytest.approx(LITTLE[0], rel=1e-5)
    assert result["warnings"] == []


@pytest.mark.parametrize("locale", ["zh-CN", "en-US"])
def test_em_stopped_short_says_so(engine_state, monkeypatch, locale):
    load(list(DATA), DATA)
    monkeypatch.setattr(missing, "EM_MAX_ITERATIONS", 3)
    result = run("missing_analysis", {"variables": ["x", "y", "z"]}, locale)
    assert result["warnings"] == [NOT_CONVERGED[locale]]
    # The last iteration's estimates stay on view, under the warning.
    assert [t["id"] for t in result["tables"]][-2:] == ["missing_em", "missing_mcar"]
