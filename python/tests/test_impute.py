"""Imputation: the five methods, the exported columns and the refusals."""

import numpy as np
import pytest

import impute
from conftest import load, run, table_rows, var

Y = [1, 2, None, 4, 5, None, None, 8, 3.5]
X1 = [2, 4, 5, 8, 9, 11, None, 15, 6]
X2 = [1, 0, 1, 0, 1, 1, 0, None, 0]
# R: mean(y, na.rm = TRUE), median(y, na.rm = TRUE)
MEAN, MEDIAN = 3.916666666667, 3.75
# R: predict(lm(y ~ x1 + x2, subset = complete rows), data.frame(x1 = c(5, 11), x2 = c(1, 1)))
PREDICTED = [2.723076923077, 6.046153846154]


def load_small():
    load([var("y"), var("x1"), var("x2"), var("note", "string")],
         {"y": Y, "x1": X1, "x2": X2, "note": ["a"] * 9})


@pytest.mark.parametrize("method, fills", [
    ("mean", [MEAN, MEAN, MEAN]),
    ("median", [MEDIAN, MEDIAN, MEDIAN]),
    ("mode", [1, 1, 1]),  # all observed values are equally frequent: the smallest
    # Row 6 misses a predictor: it gets the observed mean.
    ("regression", PREDICTED[:1] + PREDICTED[1:] + [MEAN]),
])
def test_single_value_methods(engine_state, method, fills):
    load_small()
    result = run("impute", {"variables": ["y"], "method": method, "suffix": "_f"}, "en-US")
    values = result["exports"][0]["values"]
    assert len(values) == 9
    assert [values[i] for i in (2, 5, 6)] == pytest.approx(fills, abs=1e-10)
    assert [values[i] for i in (0, 1, 3, 4, 7, 8)] == [1, 2, 4, 5, 8, 3.5]
    assert result["summary"] == {"method": method, "suffix": "_f", "filled": {"y": 3}, "n": 9}
    assert result["exports"][0]["name"] == "y_f"
    assert result["exports"][0]["label"] == "Imputed values (y)"


def test_regression_with_a_predictor_collinear_with_the_intercept(engine_state):
    # R: d <- data.frame(y = c(1, 2, NA, 4, 5, NA, 7), c = 3, x = c(1, 3, 2, 5, 4, 6, 8));
    # predict(lm(y ~ c + x, d), d[c(3, 6), ]) (the constant is aliased and dropped);
    # with c alone the fit has only the intercept: mean(d$y, na.rm = TRUE) = 3.8.
    y = [1, 2, None, 4, 5, None, 7]
    load(["y", "c", "x"], {"y": y, "c": [3] * 7, "x": [1, 3, 2, 5, 4, 6, 8]})
    values = run("impute", {"variables": ["y"], "method": "regression"})["exports"][0]["values"]
    assert [values[2], values[5]] == pytest.approx([1.89552238805970, 5.35820895522388], abs=1e-12)
    load(["y", "c"], {"y": y, "c": [3] * 7})
    values = run("impute", {"variables": ["y"], "method": "regression"})["exports"][0]["values"]
    assert [values[2], values[5]] == pytest.approx([3.8, 3.8], abs=1e-12)


def test_table_suffix_and_columns_without_gaps(engine_state):
    load_small()
    result = run("impute", {"variables": ["y", "x1"], "method": "mean", "suffix": ""})
    assert [e["name"] for e in result["exports"]] == ["y_imp", "x1_imp"]
    assert table_rows(result, "impute_summary") == [["y", "序列均值", "3", "y_imp"], ["x1", "序列均值", "1", "x1_imp"]]
    assert result["tables"][0]["footnotes"] == ["插补值以新变量保存，原始变量保持不变。"]
    full = run("impute", {"variables": ["x2"], "method": "regression"}, "en")
    assert full["summary"]["filled"] == {"x2": 1}
    load(["a", "b"], {"a": [1.0, 2.0, 3.0], "b": [None, None, None]})
    unchanged = run("impute", {"variables": ["a"], "method": "mode"})
    assert unchanged["exports"][0]["values"] == [1, 2, 3] and unchanged["summary"]["filled"] == {"a": 0}
    # Nothing observed: the mean is empty everywhere and nothing counts as filled.
    empty = run("impute", {"variables": ["b"], "method": "mean"})
    assert empty["exports"][0]["values"] == [None] * 3 and empty["summary"]["filled"] == {"b": 0}


def test_chained_equations_keep_rows_in_place(engine_state):
    rs = np.random.RandomState(2)
    a = rs.normal(10, 2, 60)
    b = a * 0.8 + rs.normal(0, 1, 60)
    c = rs.normal(size=60)
    a[[0, 5]] = np.nan
    b[[1, 5, 9]] = np.nan
    a[7] = b[7] = c[7] = np.nan  # missing on every variable
    data = {"得分 a": a, "b b": b, "c+1": c}
    load(list(data), {k: [None if np.isnan(x) else float(x) for x in v] for k, v in data.items()})
    result = run("impute", {"variables": list(data), "method": "mice"}, "en")
    assert result["summary"]["filled"] == {"得分 a": 2, "b b": 3, "c+1": 0}
    for export, original in zip(result["exports"], data.values()):
        values = export["values"]
        assert len(values) == 60 and values[7] is None
        observed = ~np.isnan(original)
        assert np.array_equal(np.array(values, dtype=float)[observed], original[observed])
    filled = result["exports"][0]["values"]
    assert filled[0] is not None and filled[5] is not None
    assert table_rows(result, "impute_summary")[1] == ["b b", "Multiple imputation (MICE)", "3", "b b_imp"]


def test_refusals(engine_state):
    load_small()
    cases = [
        ({"variables": []}, "Please select at least one variable"),
        ({"variables": ["y"], "method": "hot-deck"}, "Unknown imputation method: hot-deck"),
        ({"variables": ["zz"]}, "Variable not found: zz"),
        ({"variables": ["note"]}, 'Imputation only supports numeric variables: note'),
        ({"variables": ["y"], "method": "mice"}, "needs at least 2 variables"),
        ({"variables": ["y"], "suffix": 3}, "suffix"),
    ]
    for params, message in cases:
        with pytest.raises(ValueError, match=message):
            run("impute", params, "en")
    load([var("y"), var("t", "string")], {"y": [1, None, 3], "t": ["1", "2", "3"]})
    with pytest.raises(ValueError, match="至少需要选择一个其他变量"):
        run("impute", {"variables": ["y"], "method": "regression"})
    load(["m"], {"m": [None, None]})
    with pytest.raises(ValueError, match="没有有效数据可用于插补"):
        run("impute", {"variables": ["m"], "method": "mode"})
    load(["a", "b"], {"a": [1, None, 3], "b": [None, None, None]})
    with pytest.raises(ValueError, match="could not be built"):
        run("impute", {"variables": ["a", "b"], "method": "mice"}, "en")


def test_chained_equations_are_bounded_by_rows_times_variables_squared(engine_state, monkeypatch):
    load_small()
    # 9 rows x 2² = 36.
    monkeypatch.setattr(impute, "MAX_MICE_WORK", 35)
    with pytest.raises(ValueError, match="at most 35, this request has 36"):
        run("impute", {"variables": ["y", "x1"], "method": "mice"}, "en")
    # Complete variables need no chained equations, so no bound applies to them.
    load(["a", "b"], {"a": [1, 2, 3, 4, 5, 6, 7, 8, 9], "b": [2, 1, 4, 3, 6, 5, 8, 7, 9]})
    assert run("impute", {"variables": ["a", "b"], "method": "mice"})["summary"]["filled"] == {"a": 0, "b": 0}
