"""Bivariate and partial correlations: coefficients and p against R, the table texts, the
cells that cannot be formed, and the refusals."""

import pytest

from conftest import load, run, table_rows, refusal

X = [2.5, 3.1, 4.7, 3.8, 5.2, 6.1, 4.4, 7.0, 5.5, 6.8]
Y = [1.2, 2.8, 3.1, 2.2, 4.9, 5.5, 3.0, 6.1, 4.2, 7.3]
Z = [10, 8, 9, 7, 12, 11, 6, 13, 9, 14]

# R: cor.test(a, b, method = m, exact = FALSE), except Kendall's x-y pair, which has no ties
# and takes the exact p: cor.test(x, y, method = "kendall") (reference_correlation.R)
REFERENCE = {
    "pearson": {(0, 1): (0.944474538152402, 3.88786662490829e-05),
                (0, 2): (0.686713017848615, 0.0282765896183079),
                (1, 2): (0.791446763020567, 0.00637980580626642)},
    "spearman": {(0, 1): (0.963636363636364, 7.32097480952982e-06),
                 (0, 2): (0.699091375232074, 0.0244709907571504),
                 (1, 2): (0.765960985036881, 0.00978703990340832)},
    "kendall": {(0, 1): (0.866666666666667, 0.000115189594356302),
                (0, 2): (0.494413232473044, 0.0481934882931908),
                (1, 2): (0.629253204965693, 0.011921001496914)},
}


@pytest.mark.parametrize("method", sorted(REFERENCE))
def test_coefficients_and_p_match_r(engine_state, method):
    load(["x", "y", "z"], {"x": X, "y": Y, "z": Z})
    result = run("correlation", {"variables": ["x", "y", "z"], "method": method}, "en-US")
    summary = result["summary"]
    for (i, j), (r, p) in REFERENCE[method].items():
        for a, b in ((i, j), (j, i)):
            assert summary["matrix"][a][b] == pytest.approx(r, rel=1e-12)
            assert summary["pMatrix"][a][b] == pytest.approx(p, rel=1e-9)
    assert [summary["matrix"][i][i] for i in range(3)] == [1.0] * 3
    assert [summary["pMatrix"][i][i] for i in range(3)] == [0.0] * 3
    assert summary["nMatrix"] == [[10] * 3] * 3
    word = method.capitalize()
    assert result["title"] == f"{word} Correlations"
    assert result["tables"][0]["title"] == f"{word} Correlation Matrix"
    assert result["n"] == 10


def test_table_texts_stars_and_pairwise_deletion(engine_state):
    # w has 2 values in common with x: its cells are empty; c is constant over its pairs.
    load(["x", "y", "w", "c"], {"x": X, "y": Y, "w": [1, 2] + [None] * 8, "c": [3.0] * 10})
    result = run("correlation", {"variables": ["x", "y", "w", "c"]})
    coef, p = table_rows(result, "corr_matrix"), table_rows(result, "corr_pvalues")
    assert coef[0] == ["x", "1", "0.944***", "", ""]
    assert p[0] == ["x", "—", "0.000", "", ""]
    assert coef[2] == ["w", "", "", "1", ""]
    assert p[2] == ["w", "", "", "—", ""]
    s = result["summary"]
    assert s["matrix"][0][2] is None and s["pMatrix"][0][2] is None
    assert s["matrix"][0][3] is None and s["matrix"][3][1] is None
    assert s["nMatrix"][0][2] == 2 and s["nMatrix"][2][2] == 2
    assert [c["key"] for c in result["tables"][0]["columns"]] == ["var", "c0", "c1", "c2", "c3"]
    assert result["tables"][0]["footnotes"] == ["* p < .05，** p < .01，*** p < .001（双尾）。"]
    assert result["tables"][1]["footnotes"] == []


def test_star_boundaries():
    from correlation import stars
    assert [stars(p) for p in (0.0004, 0.001, 0.0099, 0.01, 0.049, 0.05, None)] == \
        ["***", "**", "**", "*", "*", "", ""]


# R: the first-order formula (rxy - rxz ryz) / sqrt((1 - rxz²)(1 - ryz²)), which equals the
# correlation of lm residuals; p from pt with n - 3 = 7 df (reference_correlation.R).
def test_partial_correlation_matches_r(engine_state):
    load(["x", "y", "z"], {"x": X + [None], "y": Y + [1.0], "z": Z + [3]})
    result = run("partial_corr", {"variables": ["x", "y"], "controls": ["z"]}, "en-US")
    s = result["summary"]
    assert s["matrix"][0][1] == pytest.approx(0.902439452198017, rel=1e-12)
    assert s["matrix"][1][0] == pytest.approx(0.902439452198017, rel=1e-12)
    assert s["pMatrix"][0][1] == pytest.approx(0.000867097402089467, rel=1e-9)
    assert s["n"] == result["n"] == 10
    assert result["title"] == "Partial Correlations (controlling: z)"
    assert table_rows(result, "partial_corr_matrix")[0] == ["x", "1", "0.902***"]
    assert table_rows(result, "partial_corr_pvalues")[1] == ["y", "0.001", "—"]


def test_partial_correlation_textbook_case(engine_state):
    # Data built so that r(x,y) = .5, r(x,c) = .3, r(y,c) = .4 exactly: the partial is
    # (.5 - .12) / sqrt(.91 * .84) = 0.435 (hand formula).
    import numpy as np
    R = np.array([[1, .5, .3], [.5, 1, .4], [.3, .4, 1]])
    base = np.random.default_rng(1).standard_normal((40, 3))
    base -= base.mean(axis=0)
    w = base @ np.linalg.inv(np.linalg.cholesky(np.cov(base.T, bias=True))).T
    data = w @ np.linalg.cholesky(R).T
    load(["x", "y", "c"], {k: list(map(float, data[:, i])) for i, k in enumerate("xyc")})
    s = run("partial_corr", {"variables": ["x", "y"], "controls": ["c"]})["summary"]
    assert s["matrix"][0][1] == pytest.approx((0.5 - 0.12) / (0.91 * 0.84) ** 0.5, rel=1e-9)
    assert round(s["matrix"][0][1], 3) == 0.435


def test_control_among_variables_is_not_controlled(engine_state):
    load(["x", "y", "z"], {"x": X, "y": Y, "z": Z})
    result = run("partial_corr", {"variables": ["x", "y"], "controls": ["x"]})
    s = result["summary"]
    # Plain Pearson with n - 2 df (R: cor.test(x, y)).
    assert s["matrix"][0][1] == pytest.approx(0.944474538152402, rel=1e-12)
    assert s["pMatrix"][0][1] == pytest.approx(3.88786662490829e-05, rel=1e-9)
    assert s["controls"] == ["x"]
    assert result["title"] == "偏相关分析（控制：x）"


def test_partial_needs_k_plus_controls_plus_two_cases(engine_state):
    load(["x", "y", "z"], {"x": X[:5], "y": Y[:5], "z": Z[:5]})
    assert run("partial_corr", {"variables": ["x", "y"], "controls": ["z"]})["n"] == 5
    load(["x", "y", "z"], {"x": X[:4], "y": Y[:4], "z": Z[:4]})
    with pytest.raises(ValueError, match="有效样本不足"):
        run("partial_corr", {"variables": ["x", "y"], "controls": ["z"]})


def test_exactly_related_pair_is_never_noise(engine_state):
    # y is an exact linear function of x: the partial is 1 with no p, or, where the
    # sub-matrix cannot be inverted, an empty cell; never a number with a p.
    load(["x", "y", "z"], {"x": X, "y": [2 * v + 1 for v in X], "z": Z})
    result = run("partial_corr", {"variables": ["x", "y"], "controls": ["z"]})
    s = result["summary"]
    assert s["matrix"][0][1] in (None, 1.0) and s["pMatrix"][0][1] is None
    assert table_rows(result, "partial_corr_pvalues")[0][2] == ""


@pytest.mark.parametrize("method, params, message", [
    ("correlation", {"variables": ["x"]}, "Correlation requires at least 2 variables"),
    ("correlation", {}, "Correlation requires at least 2 variables"),
    ("correlation", {"variables": ["x", "y"], "method": "tau"}, "Unknown correlation method: tau"),
    ("correlation", {"variables": ["x", "nope"]}, "Variable not found: nope"),
    ("correlation", {"variables": "x"}, "Correlation requires at least 2 variables"),
    ("correlation", {"variables": 3}, "Parameter variables must be a list of variable names"),
    ("partial_corr", {"variables": ["x"], "controls": ["z"]}, "Correlation requires at least 2 variables"),
    ("partial_corr", {"variables": ["x", "y"]}, "Partial correlation requires at least 1 control variable"),
])
def test_refusals(engine_state, method, params, message):
    load(["x", "y", "z"], {"x": X, "y": Y, "z": Z})
    assert refusal(method, params, "en-US") == message


def test_pairwise_deletion_matches_r(engine_state):
    # R: cor(cbind(x, y, z), use = "pairwise.complete.obs"), crossprod(!is.na(m)) and
    # cor.test on each pair's complete rows. The x-y pair lacks the row of x's outlier, so its
    # own mean lies far from x's; the x-z pair keeps it.
    x = [2.5, 3.1, None, 3.8, 5.2, 6.1, 4.4, 7.0, 5.5, 6.8, 1e9]
    y = [1.2, 2.8, 3.1, None, 4.9, 5.5, 3.0, 6.1, 4.2, 7.3, None]
    z = [10, 8, 9, 7, None, 11, 6, 13, 9, 14, 12]
    load(["x", "y", "z"], {"x": x, "y": y, "z": z})
    s = run("correlation", {"variables": ["x", "y", "z"]})["summary"]
    expected = {(0, 1): 0.951604319317154, (0, 2): 0.273861281956760, (1, 2): 0.759736988962404}
    for (i, j), r in expected.items():
        assert s["matrix"][i][j] == pytest.approx(r, rel=1e-12)
        assert s["matrix"][j][i] == s["matrix"][i][j]
    assert s["nMatrix"] == [[10, 8, 9], [8, 9, 8], [9, 8, 10]]
    assert s["pMatrix"][0][2] == pytest.approx(0.475797233146458, rel=1e-9)
    assert s["pMatrix"][0][1] == pytest.approx(0.000273187881249724, rel=1e-9)
    # A large common level with a missing value in each column (R: cor(a, b, use = ...)).
    a = [1e9 + v for v in (1, 2, 4, 3, 7)] + [None, 1e9 + 5, 1e9 + 6]
    b = [0.5, 0.25, 1.5, 1.0, 2.0, 3, None, 2.5]
    load(["a", "b"], {"a": a, "b": b})
    s = run("correlation", {"variables": ["a", "b"]})["summary"]
    assert s["matrix"][0][1] == pytest.approx(0.919910323797276, rel=1e-12)
