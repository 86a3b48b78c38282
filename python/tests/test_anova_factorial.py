"""Factorial ANOVA and ANCOVA driven through the engine's load and run.

Reference numbers come from R with sum contrasts (drop1(lm(...), test = "F") for the Type III
tests, summary(lm) for the covariate, and Levene, the Bonferroni comparisons and the simple
effects by their formulas); tests/reference_anova_designs.R prints every one of them.
"""

from fractions import Fraction

import pytest

from conftest import load, run, var, table_rows
from design_data import AGE, GENDER, GRADE, Y


def load_design():
    # Two more rows, dropped listwise: a missing dependent and an unreadable covariate.
    load(["y", "gender", "grade", "age"],
         {"y": Y + [None, 3], "gender": GENDER + [1, 1], "grade": GRADE + [1, 2],
          "age": AGE + [20, "abc"]})


def test_two_factors_with_a_covariate(engine_state):
    load_design()
    result = run("anova_factorial", {"dependent": "y", "factors": ["gender", "grade"],
                                     "covariates": ["age"], "postHoc": True,
                                     "simpleEffects": True})
    s = result["summary"]
    assert s["n"] == 30 and result["n"] == 30
    # R: drop1(lm(y ~ gender * grade + age), scope = ~ gender + grade + gender:grade + age,
    # test = "F") under contr.sum; residual df 23, RSS 47.8472816686084
    ss = [20.1466658275668, 53.3355111904794, 56.1674564266296, 11.8289494468373]
    f = [9.68442297816151, 12.81908516639775, 26.99947526298110, 2.84306472373493]
    p = [4.90623740625573e-03, 1.81815948991646e-04, 2.87171807442304e-05, 7.88211278418498e-02]
    order = [0, 1, 3, 2]   # R lists age before the interaction
    assert [e["name"] for e in s["effects"]] == ["gender", "grade", "gender × grade", "age"]
    for effect, r in zip(s["effects"], order):
        assert effect["F"] == pytest.approx(f[r], rel=1e-10)
        assert effect["p"] == pytest.approx(p[r], rel=1e-9)
        assert effect["partialEta2"] == pytest.approx(ss[r] / (ss[r] + 47.8472816686084), rel=1e-10)
        assert effect["df2"] == 23
    assert [e["df1"] for e in s["effects"]] == [1, 2, 2, 1]
    # R: summary(fit)$coefficients["age", ]
    cov = s["covariates"][0]
    assert cov["name"] == "age"
    assert [cov["b"], cov["se"], cov["t"], cov["p"]] == pytest.approx(
        [1.02059556686103, 0.196415617069320, 5.19610192961811, 2.87171807442305e-05], rel=1e-10)
    # R: anova(lm(abs(y - ave(y, cell)) ~ cell)): F 1.544965747564884, p 0.213571515210408
    assert s["levene"]["stat"] == pytest.approx(1.544965747564884, rel=1e-10)
    assert s["levene"]["p"] == pytest.approx(0.213571515210408, rel=1e-10)
    effects_table = result["tables"][0]
    assert effects_table["rows"][0] == ["gender", "20.147", "1", "20.147", "9.684", ".005", "0.296"]
    assert effects_table["footnotes"] == ["Levene 方差齐性检验：F = 1.545，p = .214。"]
    assert [t["id"] for t in result["tables"]] == [
        "fact_effects", "fact_covariates", "fact_descriptives", "fact_posthoc_grade",
        "fact_simple_gender", "fact_simple_grade"]
    assert table_rows(result, "fact_descriptives")[0] == ["gender = 1.0, grade = 1.0", "3", "25.20", "2.862"]
    # R: raw grade means on the model MSE, Bonferroni over 3 pairs
    assert table_rows(result, "fact_posthoc_grade") == [
        ["1.0 vs 2.0", "-1.16", "0.712", ".355"], ["1.0 vs 3.0", "-2.81", "0.732", ".003"],
        ["2.0 vs 3.0", "-1.65", "0.591", ".031"]]
    # R: anova(lm(y ~ grade, subset = gender == g)) for g = 1, 2
    grade_at = [e for e in s["simpleEffects"] if e["factor"] == "grade"]
    assert [e["at"] for e in grade_at] == ["1.0", "2.0"]
    assert [e["F"] for e in grade_at] == pytest.approx([0.582099617842579, 6.6729461776994885], rel=1e-10)
    assert [e["p"] for e in grade_at] == pytest.approx([0.573747487668490, 0.0112626855726541], rel=1e-9)


def test_unequal_cells_without_covariate_use_type_iii(engine_state):
    load(["y", "gender", "grade"], {"y": Y, "gender": GENDER, "grade": GRADE})
    result = run("anova_factorial", {"dependent": "y", "factors": ["gender", "grade"]}, "en-US")
    # R: drop1(lm(y ~ gender * grade), scope = ~ gender + grade + gender:grade, test = "F")
    assert [r[1] for r in table_rows(result, "fact_effects")] == ["0.372", "28.638", "6.009"]
    assert [e["F"] for e in result["summary"]["effects"]] == pytest.approx(
        [0.0857660908476283, 3.3039420372348545, 0.6932618162096638], rel=1e-10)
    assert result["title"] == "Factorial ANOVA (dependent: y)"


def test_one_two_level_text_factor(engine_state):
    # A name with a blank and a double quote, which no formula could quote, still works.
    name = '性 "别"'
    load(["y", var(name, "string")], {"y": [1, 2, 3, 5, 6, 8], name: ["女", "男"] * 3})
    result = run("anova_factorial", {"dependent": "y", "factors": [name], "postHoc": True,
                                     "simpleEffects": True})
    assert [t["id"] for t in result["tables"]] == ["fact_effects", "fact_descriptives"]
    assert table_rows(result, "fact_descriptives")[0][0] == '性 "别" = 女'
    assert result["summary"]["effects"][0]["name"] == name
    # One two-level factor: F is the squared pooled t.
    # R: t.test(c(1, 3, 6), c(2, 5, 8), var.equal = TRUE)$statistic^2 = 0.543478260869565
    assert result["summary"]["effects"][0]["F"] == pytest.approx(0.543478260869565, rel=1e-12)
    assert result["summary"]["simpleEffects"] == []


def test_an_exact_fit_leaves_f_empty(engine_state):
    # y = 2 x + group shift exactly: the residual is rounding only, so no F or t is formed.
    x = [1.0, 2.0, 4.0, 3.0, 5.0, 7.0]
    load(["y", "a", "x"], {"y": [2 * v + (i % 2) * 10 for i, v in enumerate(x)], "a": [1, 2] * 3, "x": x})
    s = run("anova_factorial", {"dependent": "y", "factors": ["a"], "covariates": ["x"]})["summary"]
    assert [e["F"] for e in s["effects"]] == [None, None]
    assert s["covariates"][0]["b"] == pytest.approx(2.0) and s["covariates"][0]["t"] is None


def _exact_type3(y, columns, terms):
    """Type III F of each term of the least squares fit of ``y`` on ``columns`` (intercept
    first), in exact rational arithmetic on the stored doubles: b_T' (V_TT)^-1 b_T / df over the
    residual mean square, V = (X'X)^-1; every term here has one column, so V_TT is a number.
    Returns {term: F} and the coefficients."""
    X = [[Fraction(v) for v in row] for row in zip(*columns)]
    Y = [Fraction(v) for v in y]
    p = len(columns)
    # Gauss-Jordan inverse of X'X, exact.
    A = [[sum(r[i] * r[j] for r in X) for j in range(p)] + [Fraction(int(i == j)) for j in range(p)]
         for i in range(p)]
    for c in range(p):
        pivot = next(r for r in range(c, p) if A[r][c] != 0)
        A[c], A[pivot] = A[pivot], A[c]
        A[c] = [v / A[c][c] for v in A[c]]
        for r in range(p):
            if r != c and A[r][c] != 0:
                A[r] = [v - A[r][c] * w for v, w in zip(A[r], A[c])]
    V = [row[p:] for row in A]
    Xy = [sum(r[i] * t for r, t in zip(X, Y)) for i in range(p)]
    b = [sum(V[i][j] * Xy[j] for j in range(p)) for i in range(p)]
    rss = sum((t - sum(bi * xi for bi, xi in zip(b, r))) ** 2 for r, t in zip(X, Y))
    mse = rss / (len(Y) - p)
    return {name: float(b[j] * b[j] / V[j][j] / mse) for name, j in terms.items()}, b


def test_large_level_with_a_small_spread_keeps_every_digit(engine_state):
    # The dependent at 1e12 with steps of 0.01 and a covariate at 2000 with steps of 0.001: the
    # cell means lose their digits at such levels, the effects built from them must not.
    cells = {(1, 1): (1, 3, 2), (1, 2): (5, 4, 9), (2, 1): (2, 6, 4, 7), (2, 2): (0, 1, 3)}
    steps = [3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9]
    y, a, b, x = [], [], [], []
    for (i, j), ks in cells.items():
        for k in ks:
            a.append(i)
            b.append(j)
            x.append(2000 + 0.001 * steps[len(x)])
            y.append(1e12 + 0.01 * k + 0.001 * steps[len(y)])
    load(["y", "a", "b", "x"], {"y": y, "a": a, "b": b, "x": x})
    s = run("anova_factorial", {"dependent": "y", "factors": ["a", "b"], "covariates": ["x"]})["summary"]
    # Sum-to-zero coding: level 1 is +1, level 2 is -1; the interaction is their product.
    ca = [1 if v == 1 else -1 for v in a]
    cb = [1 if v == 1 else -1 for v in b]
    f, coefficients = _exact_type3(y, [[1] * len(y), ca, cb, [u * v for u, v in zip(ca, cb)], x],
                                   {"a": 1, "b": 2, "a × b": 3, "x": 4})
    assert [e["name"] for e in s["effects"]] == ["a", "b", "a × b", "x"]
    for effect in s["effects"]:
        assert effect["F"] == pytest.approx(f[effect["name"]], rel=1e-9), effect["name"]
    assert s["covariates"][0]["b"] == pytest.approx(float(coefficients[4]), rel=1e-9)


def test_levene_needs_two_cells_with_two_cases(engine_state):
    load(["y", "a"], {"y": [1.0, 2.0, 4.0, 7.0], "a": [1, 1, 1, 2]})
    result = run("anova_factorial", {"dependent": "y", "factors": ["a"]})
    assert result["summary"]["levene"] is None
    assert result["tables"][0]["footnotes"] == []
    assert table_rows(result, "fact_descriptives")[1] == ["a = 2.0", "1", "7.00", ""]


@pytest.mark.parametrize("params, data, message", [
    ({"dependent": "y", "factors": []}, None, "请至少选择一个因子（分组变量）"),
    ({"dependent": "y", "factors": ["a"], "covariates": ["y"]}, None, "因变量不能同时作为自变量"),
    ({"dependent": "y", "factors": ["nope"]}, None, "变量不存在：nope"),
    ({"dependent": "y", "factors": "a", "postHoc": "yes"}, None, "参数 postHoc 必须是“是”或“否”"),
    # n = factors + covariates + 1 fails; one more case runs (next test).
    ({"dependent": "y", "factors": ["a"]}, {"y": [1, 2], "a": [1, 2]}, "有效样本不足"),
    ({"dependent": "y", "factors": ["a", "b"]},
     {"y": [1, 2, 3, 4, 5], "a": [1, 1, 2, 2, 2], "b": [1, 2, 1, 1, 1]}, "因子水平组合中有 1 个单元格没有个案"),
    ({"dependent": "y", "factors": ["a", "b"]},
     {"y": [1, 2, 3, 4], "a": [1, 1, 2, 2], "b": [1, 2, 1, 2]}, "模型没有剩余自由度"),
    ({"dependent": "y", "factors": ["a"], "covariates": ["b"]},
     {"y": [1, 2, 3, 4, 6], "a": [1, 1, 2, 2, 2], "b": [5, 5, 5, 5, 5]}, "模型设计矩阵不满秩"),
    ({"dependent": "y", "factors": ["a"]}, {"y": [1, 2, 3], "a": [1, 1, 1]}, "分组变量至少需要两个水平"),
    ({"dependent": "y", "factors": ["a"]}, {"y": list(range(300)), "a": list(range(300))},
     "变量「a」的取值超过 200 个"),
    ({"dependent": "y", "factors": ["a", "b", "c"]},
     {"y": list(range(2000)), "a": [i % 11 for i in range(2000)], "b": [i // 11 % 11 for i in range(2000)],
      "c": [i // 121 % 11 for i in range(2000)]}, "模型设计过大（1331 个单元格）"),
])
def test_input_and_design_errors(engine_state, params, data, message):
    data = data or {"y": [1, 2, 3, 4, 5, 6], "a": [1, 2, 1, 2, 1, 2]}
    columns = sorted(data)
    load(columns, data)
    with pytest.raises(ValueError) as error:
        run("anova_factorial", params)
    assert str(error.value).startswith(message)


def test_smallest_accepted_sample_runs(engine_state):
    load(["y", "a"], {"y": [1, 2, 4], "a": [1, 2, 2]})
    result = run("anova_factorial", {"dependent": "y", "factors": ["a"]})
    assert result["summary"]["effects"][0]["df2"] == 1


def test_three_factors_give_no_simple_effects(engine_state):
    load(["y", "a", "b", "c"], {"y": [float(i * i % 7) for i in range(24)], "a": [i % 2 for i in range(24)],
                                "b": [i // 2 % 2 for i in range(24)], "c": [i // 4 % 2 for i in range(24)]})
    result = run("anova_factorial", {"dependent": "y", "factors": ["a", "b", "c"], "simpleEffects": True})
    assert result["summary"]["simpleEffects"] == []
    assert [e["name"] for e in result["summary"]["effects"]] == [
        "a", "b", "c", "a × b", "a × c", "b × c", "a × b × c"]
