"""Power analysis: the seven tests against R, the tables, data-free runs and the refusals."""

import pytest

from conftest import load, run, table_rows

# R, reference_power.R: power.t.test(..., strict = TRUE) for the t tests, uniroot on the
# noncentral F / chi-square and the two-tailed normal power, Fisher's z for the correlation.
# The library's root finders stop within about 1e-5 of the root.
CASES = [
    ({}, 63.76561019, "64 (per group)"),
    ({"test": "t_one"}, 33.36712895, "34"),
    ({"test": "t_paired", "solveFor": "power", "n": 30, "effectSize": 0.4}, 0.56281361, "0.563"),
    ({"test": "t_ind", "solveFor": "effect", "n": 50}, 0.56588224, "0.566"),
    ({"test": "t_ind", "solveFor": "power", "n": 50}, 0.69689341, "0.697"),
    ({"test": "anova", "effectSize": 0.25}, 157.18979238, "158"),
    ({"test": "anova", "solveFor": "power", "n": 120, "effectSize": 0.25, "groups": 4}, 0.60652279, "0.607"),
    ({"test": "chisq", "effectSize": 0.3}, 121.13959211, "122"),
    ({"test": "chisq", "solveFor": "effect", "n": 100, "bins": 5}, 0.34547483, "0.345"),
    ({"test": "prop", "effectSize": 0.3}, 174.41912243, "175"),
    ({"test": "corr", "effectSize": 0.3}, 84.92781112, "85 (n)"),
    ({"test": "corr", "solveFor": "power", "effectSize": -0.3, "n": 85}, 0.80034530, "0.800"),
    ({"test": "corr", "solveFor": "effect", "n": 85}, 0.29987599, "0.300"),
]


@pytest.mark.parametrize("params, value, shown", CASES)
def test_solutions_match_reference(engine_state, params, value, shown):
    result = run("power", params, "en-US")
    assert result["summary"]["value"] == pytest.approx(value, rel=2e-5)
    assert result["tables"][1]["rows"][0][1] == shown
    assert result["n"] == 0


def test_tables_without_data_and_with_a_loaded_data_set(engine_state):
    result = run("power", {})
    assert result["title"] == "功效分析"
    assert result["summary"]["unit"] == "每组" and result["summary"]["test"] == "t_ind"
    assert table_rows(result, "power_inputs") == [
        ["检验类型", "独立样本 t 检验"], ["求解目标", "样本量"], ["显著性水平 α", "0.050"],
        ["目标功效", "0.80"], ["效应量", "0.500"]]
    assert table_rows(result, "power_result") == [["所需样本量", "64（每组）"]]
    assert result["tables"][1]["footnotes"] == ["基于 statsmodels 功效分析公式；连续检验默认双尾。"]
    # The solved quantity is never an input row; groups and categories only for their tests.
    anova = run("power", {"test": "anova", "solveFor": "power", "n": 120, "groups": 0}, "en")
    assert [row[0] for row in table_rows(anova, "power_inputs")] == [
        "Test", "Solve for", "Alpha", "Sample size N", "Effect size", "Groups"]
    assert table_rows(anova, "power_inputs")[-1] == ["Groups", "3"]
    chisq = run("power", {"test": "chisq", "solveFor": "effect", "n": 100, "power": 0.9}, "en")
    assert [row[0] for row in table_rows(chisq, "power_inputs")][3:] == ["Target power", "Sample size N", "Categories"]
    assert table_rows(chisq, "power_inputs")[-1] == ["Categories", "4"]
    # Solving for n never looks at n; power of exactly 1 is ignored when solving for power.
    assert run("power", {"n": -5})["summary"]["value"] == result["summary"]["value"]
    assert run("power", {"solveFor": "power", "n": 20, "power": 1})["summary"]["value"] > 0
    load(["a"], {"a": [1, 2, 3]})
    assert run("power", {})["n"] == 3


def test_refusals(engine_state):
    cases = [
        ({"test": "z"}, "Unknown power-analysis test: z"),
        ({"solveFor": "alpha"}, "Unknown solve-for target: alpha"),
        ({"alpha": 1}, "Alpha must be between 0 and 1"),
        ({"power": 1}, "Power must be between 0 and 1"),
        ({"solveFor": "effect", "n": 50, "power": 0}, "Power must be between 0 and 1"),
        ({"effectSize": 0}, "Effect size cannot be zero"),
        ({"solveFor": "power"}, "Sample size is required"),
        ({"solveFor": "effect", "n": None}, "Sample size is required"),
        ({"test": "corr", "effectSize": 1}, "strictly between -1 and 1"),
        ({"test": "corr", "solveFor": "power", "n": 2, "effectSize": 0.3}, "too small"),
        ({"test": "corr", "solveFor": "effect", "n": 3}, "too small"),
        ({"test": "anova", "groups": 1}, "from 2 to 1000"),
        ({"test": "chisq", "bins": 2.5}, "from 2 to 1000"),
        ({"alpha": "five"}, "alpha"),
        # An effect so large that the smallest sample already has the power, and one so
        # small that the root search gives up: no made-up sample size.
        ({"test": "anova", "effectSize": 3}, "No result can be found"),
        ({"test": "chisq", "effectSize": 1e-9}, "No result can be found"),
        # Bounds that keep the noncentral distributions within what they evaluate safely.
        ({"test": "anova", "effectSize": 10.5}, "cannot exceed 10"),
        ({"solveFor": "power", "n": 2e6}, "cannot exceed 1000000"),
    ]
    for params, message in cases:
        with pytest.raises(ValueError, match=message):
            run("power", params, "en")
