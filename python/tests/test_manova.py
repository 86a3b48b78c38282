"""MANOVA driven through the engine's load and run.

Reference numbers come from R: each term of the sum-coded full factorial tested in the full
model (hypothesis SSCP from dropping its columns) with stats:::Wilks, Pillai and Roy, the
Hotelling-Lawley trace with McKeon's F by its formula, and drop1(..., test = "F") for the
univariate Type III tests; tests/reference_anova_designs.R prints every one of them.
"""

import pytest

from conftest import load, run, var, table_rows
from design_data import AGE, GENDER, GRADE, Y

# R, per term (gender, grade, gender:grade): value, F, df1, df2
EXPECTED = {
    "wilks": [(0.506091181963191, 11.223177976328406, 2, 23), (0.34366846032999, 8.11679265623142, 4, 46),
              (0.779695321150277, 1.523729766107925, 4, 46)],
    "pillai": [(0.493908818036809, 11.223177976328406, 2, 23), (0.727667773541888, 6.862997809000427, 4, 48),
               (0.221620684446127, 1.495433617616750, 4, 48)],
    "hotelling": [(0.975928519680731, 11.2231779763284, 2, 23), (1.70220830051271, 9.66330558291060, 4, 26.5945945945946),
                  (0.280864418847925, 1.594445700844376, 4, 26.594594594594597)],
    "roy": [(0.975928519680732, 11.223177976328415, 2, 23), (1.56999596934543, 18.83995163214512, 2, 24),
            (0.274720553987183, 3.296646647846190, 2, 24)],
}


def test_two_dependents_two_factors(engine_state):
    # A text factor and a numeric one; a row missing a dependent is dropped.
    load(["y", "gender", var("grade", "string"), "age"],
         {"y": Y + [None], "gender": GENDER + [1], "grade": [str(g) for g in GRADE] + ["1"],
          "age": AGE + [20]})
    result = run("manova", {"dependents": ["y", "age"], "factors": ["gender", "grade"]})
    s = result["summary"]
    assert s["n"] == 30
    assert [e["name"] for e in s["effects"]] == ["gender", "grade", "gender × grade"]
    for key, terms in EXPECTED.items():
        for effect, (value, f, df1, df2) in zip(s["effects"], terms):
            got = effect["stats"][key]
            assert got["value"] == pytest.approx(value, rel=1e-10), key
            assert got["F"] == pytest.approx(f, rel=1e-10), key
            assert (got["df1"], got["df2"]) == pytest.approx((df1, df2), rel=1e-12), key
    multivariate = table_rows(result, "manova_multivariate")
    assert len(multivariate) == 12
    assert multivariate[5] == ["grade", "Pillai's Trace", "0.728", "6.863", "4", "48", "< .001"]
    assert multivariate[6][4:6] == ["4", "27"]   # a fractional error df shows rounded
    # R: drop1(lm(age ~ gender * grade), scope = ~ gender + grade + gender:grade, test = "F")
    assert table_rows(result, "manova_between")[3:] == [
        ["age", "gender", "21.055", "1", "9.371", ".005"],
        ["age", "grade", "20.274", "2", "4.512", ".022"],
        ["age", "gender × grade", "1.527", "2", "0.340", ".715"]]


def test_one_two_level_factor(engine_state):
    load(["y", "age", "gender"], {"y": Y, "age": AGE, "gender": GENDER})
    result = run("manova", {"dependents": ["y", "age"], "factors": ["gender"]}, "en-US")
    assert [r[1] for r in table_rows(result, "manova_multivariate")] == [
        "Wilks' Lambda", "Pillai's Trace", "Hotelling-Lawley Trace", "Roy's Greatest Root"]
    assert len(table_rows(result, "manova_between")) == 2
    assert result["title"] == "Multivariate Analysis of Variance (MANOVA)"


@pytest.mark.parametrize("params, message", [
    ({"dependents": ["y"], "factors": ["a"]}, "MANOVA 至少需要 2 个因变量"),
    ({"dependents": ["y", "z"], "factors": []}, "请至少选择一个因子（分组变量）"),
    ({"dependents": ["y", "a"], "factors": ["a"]}, "因变量不能同时作为自变量"),
    ({"dependents": ["y", "nope"], "factors": ["a"]}, "变量不存在：nope"),
    # n = dependents + factors + 1 = 4 fails.
    ({"dependents": ["y", "z"], "factors": ["a4"]}, "有效样本不足"),
    ({"dependents": ["y", "twice"], "factors": ["a"]}, "模型设计矩阵不满秩"),
    ({"dependents": ["y", "z"], "factors": ["id"]}, "变量「id」的取值超过 200 个"),
])
def test_input_errors(engine_state, params, message):
    n = 240
    y = [float(i * 7 % 11) for i in range(n)]
    load(["y", "z", "a", "a4", "twice", "id"],
         {"y": y, "z": [float(i * 5 % 13) for i in range(n)], "a": [i % 2 for i in range(n)],
          "a4": [1, 2, 1, 2] + [None] * (n - 4), "twice": [2 * v + 1 for v in y], "id": list(range(n))})
    with pytest.raises(ValueError) as error:
        run("manova", params)
    assert str(error.value).startswith(message)


def test_smallest_accepted_sample_runs(engine_state):
    load(["y", "z", "a"], {"y": [1.0, 2.5, 2.0, 4.0, 3.0], "z": [2.0, 1.0, 4.0, 3.5, 1.5],
                           "a": [1, 2, 1, 2, 1]})
    assert run("manova", {"dependents": ["y", "z"], "factors": ["a"]})["n"] == 5


def test_a_term_without_any_effect(engine_state):
    # Both groups have the same means on both dependents: every eigenvalue is zero.
    load(["y", "z", "a"], {"y": [1, 2, 3, 2, 1, 3], "z": [5, 1, 3, 1, 5, 3], "a": [1, 1, 1, 2, 2, 2]})
    result = run("manova", {"dependents": ["y", "z"], "factors": ["a"]})
    stats = result["summary"]["effects"][0]["stats"]
    assert stats["wilks"]["value"] == 1 and stats["pillai"]["value"] == 0
    # Hand formula: with one hypothesis df Wilks' F is exact on (p, dfe - p + 1) = (2, 3) df; a
    # lambda of 1 gives F = 0 and p = 1
    assert (stats["wilks"]["F"], stats["wilks"]["df1"], stats["wilks"]["df2"]) == (0, 2, 3)
    assert stats["roy"]["p"] == 1
    assert table_rows(result, "manova_multivariate")[0][2:] == ["1.000", "0.000", "2", "3", "> .999"]
