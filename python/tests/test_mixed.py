"""Linear mixed model with a random intercept against R's nlme::lme by REML and ML
(reference_mixed.R), odd variable names, a random variance on its boundary 0 and a clearly
positive one, a likelihood without a finite optimum, and the refusals."""

import pytest

from conftest import load, run, table_rows, var, refusal, NOT_CONVERGED

G = [g for g in range(1, 11) for _ in range(5)]
X = [23.2, 22.1, 27, 14.9, 28.8, 21.7, 13.7, 16.3, 20.3, 20, 10.9, 23, 17.8, 20.7, 22.3, 26, 22.6, 24.5,
     16.9, 18.3, 21.6, 20.1, 15.9, 14.9, 19.1, 23, 21.3, 15.5, 17.2, 17.1, 12.7, 18.4, 20.1, 23.6, 26.5,
     20.2, 27.4, 20.3, 25.7, 25.8, 20.2, 13.9, 19.8, 19.1, 28.4, 20.8, 22.1, 26.7, 21.5, 14.9]
Y = [10.11, 11.86, 8.78, 5.79, 15.12, 16.25, 11.93, 16.33, 14.06, 12.17, 8.17, 9.77, 10.65, 8.16, 12.02,
     12.23, 11.36, 12.89, 8.35, 10.23, 14.32, 12.74, 10.53, 10.34, 12, 12.63, 12.87, 9.97, 10.96, 14.12,
     8.38, 11.38, 11.46, 12.12, 14.6, 8.42, 13.72, 9.19, 10.94, 7.8, 11.66, 6.57, 12.73, 12.01, 15.39,
     14.31, 12.96, 16.84, 15.38, 12.93]
# R: lme(y ~ x, random = ~ 1 | g, method = "REML")
B, SE = [4.08056029266508, 0.372240422879339], [1.33176828520737, 0.0570413680318884]
# R: getVarCov(fit)[1, 1] and fit$sigma^2
REFERENCE_VARIANCES = (3.58153207613545, 2.43061329865411)


def test_random_intercept_matches_r(engine_state):
    # A predictor named with blanks, brackets and a percentage sign is only a name.
    name = "score (%) + 1"
    load(["y", name, var("g", "string")], {"y": Y, name: X, "g": [f"class {g}" for g in G]})
    result = run("mixed_lm", {"dependent": "y", "predictors": [name], "group": "g"}, "en-US")
    s = result["summary"]
    assert [f["name"] for f in s["fixed"]] == ["Intercept", name]
    assert [f["b"] for f in s["fixed"]] == pytest.approx(B, rel=1e-5)
    assert [f["se"] for f in s["fixed"]] == pytest.approx(SE, rel=1e-4)
    VAR_U, VAR_E = REFERENCE_VARIANCES
    assert s["randomInterceptVariance"] == pytest.approx(VAR_U, rel=1e-4)
    assert s["residualVariance"] == pytest.approx(VAR_E, rel=1e-5)
    assert s["icc"] == pytest.approx(VAR_U / (VAR_U + VAR_E), rel=1e-4)
    assert (s["groups"], s["n"], s["group"]) == (10, 50, "g")
    fixed = table_rows(result, "mixed_fixed")
    assert fixed[0][0] == "(Constant)" and fixed[0][5].startswith("[") and fixed[1][0] == name
    assert s["fixed"][0]["ciLow"] == pytest.approx(s["fixed"][0]["b"] - 1.959963984540054 * s["fixed"][0]["se"])
    random = table_rows(result, "mixed_random")
    assert [r[0] for r in random] == ["Random intercept variance", "Residual variance",
                                      "Intraclass correlation ICC", "-2 Log Likelihood", "Groups",
                                      "Observations"]
    assert random[4][1] == "10" and random[5][1] == "50"
    # R: the variances above to four decimals and their ICC 0.595716 (a loose stop of the
    # fit printed 3.5814)
    assert [r[1] for r in random[:3]] == ["3.5815", "2.4306", "0.596"]
    # R: -2 * logLik(fit) (REML) = 208.496364327842
    assert random[3][1] == "208.496"
    assert result["tables"][1]["title"] == "Random Effects (group: g)"
    assert result["tables"][1]["footnotes"] == ["REML estimation; random intercept only."]


def test_two_predictors_one_on_a_large_level(engine_state):
    # R: lme(y ~ x + z, random = ~ 1 | g, method = "REML") (reference_mixed.R)
    z = [1e6 + (i % 7) * 1000 for i in range(50)]
    load(["y", "x", "z", "g"], {"y": Y, "x": X, "z": z, "g": G})
    result = run("mixed_lm", {"dependent": "y", "predictors": ["x", "z"], "group": "g"})
    s = result["summary"]
    assert [f["b"] for f in s["fixed"]] == pytest.approx(
        [180.273312509833, 0.384129902917745, -0.000175919236444887], rel=1e-5)
    assert [f["se"] for f in s["fixed"]] == pytest.approx(
        [112.263171753195, 0.0560318033221967, 0.000112052532624798], rel=1e-4)
    assert (s["randomInterceptVariance"], s["residualVariance"]) == pytest.approx(
        (3.88560510325685, 2.3096536192442), rel=1e-4)
    assert table_rows(result, "mixed_random")[3][1] == "222.457"  # -2 x -111.228271538586


def test_zero_random_variance_gives_icc_zero(engine_state):
    # Group means of y are identical, so the REML random-intercept variance is 0.
    y = [1, 2, 3, 4, 4, 3, 2, 1, 2, 3, 1, 4]
    g = [1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3]
    x = [0.5, 0.1, 0.9, 0.3, 0.2, 0.8, 0.4, 0.6, 0.7, 0.1, 0.5, 0.3]
    load(["y", "x", "g"], {"y": y, "x": x, "g": g})
    s = run("mixed_lm", {"dependent": "y", "predictors": ["x"], "group": "g"})["summary"]
    assert s["randomInterceptVariance"] == pytest.approx(0, abs=1e-6)
    assert s["icc"] == pytest.approx(0, abs=1e-5)
    assert run("mixed_lm", {"dependent": "y", "predictors": ["x"], "group": "g"})["warnings"] == []



def classes(shift):
    """t3, t1 and a 0/1 group for 120 pupils in 8 classes of 15, built as reference_mixed.R
    builds them: each class's noise is a permutation of one set of values, so without
    ``shift`` the class means carry no class effect; with it each class moves by u."""
    i = range(120)
    c = [k // 15 for k in i]
    t1 = [40 + ((k * 37) % 41) / 2 for k in i]
    group = [1.0 if (k * 7) % 5 < 2 else 0.0 for k in i]
    d = [(((j * 11) % 15) - 7) * 1.5 for j in range(15)]
    s = [1, 2, 4, 7, 8, 11, 13, 14]
    u = [-6, 3, 1, 7, -2, -7, 2, 4]
    t3 = [20 + 0.6 * t1[k] + 7 * group[k] + d[(k % 15 * s[c[k]]) % 15] + (u[c[k]] if shift else 0)
          for k in i]
    return t3, t1, group, [k + 1 for k in c]


# R: lme(t3 ~ t1 + grp, random = ~ 1 | cl, method = "REML" or "ML"), reference_mixed.R:
# fixed effects, their standard errors, getVarCov(f)[1, 1], f$sigma^2 and logLik(f).
CLASS_FITS = {
    ("boundary", "REML"): ([20.0309793967287, 0.614332636610059, 5.12559719319209],
                           [5.09495145645222, 0.100407278590552, 1.21055388597651],
                           (3.10211590531265e-08, 42.204188391482), -393.196911125822),
    ("boundary", "ML"): ([20.0309793967411, 0.614332636609812, 5.12559719319208], None,
                         (2.67146510421206e-08, 41.1490836816951), -393.304723570451),
    ("positive", "REML"): ([20.3724475847638, 0.612509350469825, 5.12552122293625],
                           [5.52720086189882, 0.104164587461401, 1.24846860714121],
                           (20.9575605663906, 44.8892647418291), -404.078642272385),
    ("positive", "ML"): ([20.384850885394, 0.612262108596797, 5.12551092119154], None,
                         (18.0118326877534, 44.0883888701891), -405.300583075215),
}


def load_classes(shift):
    t3, t1, group, c = classes(shift)
    load(["t3", "t1", "group", "class"], {"t3": t3, "t1": t1, "group": group, "class": c})


@pytest.mark.parametrize("case", ["boundary", "positive"])
def test_class_variance_at_and_off_its_boundary_matches_r(engine_state, case):
    load_classes(case == "positive")
    result = run("mixed_lm", {"dependent": "t3", "predictors": ["t1", "group"], "group": "class"},
                 "en-US")
    s = result["summary"]
    b, se, (var_u, var_e), ll = CLASS_FITS[(case, "REML")]
    assert [f["b"] for f in s["fixed"]] == pytest.approx(b, rel=1e-8)
    assert [f["se"] for f in s["fixed"]] == pytest.approx(se, rel=1e-8)
    assert s["residualVariance"] == pytest.approx(var_e, rel=1e-9)
    random = table_rows(result, "mixed_random")
    if case == "boundary":
        # R's optimiser stops at 3.1e-08, a step off the boundary; the optimum is 0 itself.
        assert s["randomInterceptVariance"] == 0 and s["icc"] == 0
        assert [r[1] for r in random[:4]] == ["0.0000", "42.2042", "0.000", "786.394"]
        assert table_rows(result, "mixed_fixed")[0][1:3] == ["20.031", "5.095"]
    else:
        assert s["randomInterceptVariance"] == pytest.approx(var_u, rel=1e-8)
        # R: 20.9575605663906 / (20.9575605663906 + 44.8892647418291) = 0.31827
        assert [r[1] for r in random[:4]] == ["20.9576", "44.8893", "0.318", "808.157"]
    # At the optimum: never below R's own likelihood, and equal to it to its stopping point.
    assert -float(random[3][1]) / 2 == pytest.approx(ll, abs=5e-4)
    assert result["warnings"] == []


@pytest.mark.parametrize("case", ["boundary", "positive"])
@pytest.mark.parametrize("method", ["REML", "ML"])
def test_profiled_fit_reaches_the_optimum_by_reml_and_ml(case, method):
    import numpy as np
    from mixed import RandomInterceptFit
    t3, t1, group, c = classes(case == "positive")
    X = np.column_stack([np.ones(120), t1, group])
    fit = RandomInterceptFit(np.array(t3), X, np.array(c) - 1, 8, reml=method == "REML")
    b, _, (var_u, var_e), ll = CLASS_FITS[(case, method)]
    assert fit.converged
    assert list(fit.beta) == pytest.approx(b, rel=1e-8)
    assert (fit.var_u, fit.var_e) == pytest.approx((var_u, var_e), rel=1e-8, abs=1e-6)
    assert fit.loglike >= ll - 1e-9 and fit.loglike == pytest.approx(ll, abs=1e-7)


@pytest.mark.parametrize("locale", ["en-US", "zh-CN"])
def test_no_finite_optimum_is_said(engine_state, locale):
    # y is constant within each group: the likelihood keeps rising as the residual variance
    # shrinks towards 0, so no optimum exists and the last estimates are not final.
    y = [3, 3, 3, 5, 5, 5, 4, 4, 4, 8, 8, 8]
    g = [1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4]
    x = [0.5, 0.1, 0.9, 0.3, 0.2, 0.8, 0.4, 0.6, 0.7, 0.1, 0.5, 0.3]
    load(["y", "x", "g"], {"y": y, "x": x, "g": g})
    result = run("mixed_lm", {"dependent": "y", "predictors": ["x"], "group": "g"}, locale)
    assert result["warnings"] == [NOT_CONVERGED[locale]]

@pytest.mark.parametrize("params, message", [
    ({"dependent": "y", "predictors": [], "group": "g"}, "Please select at least one predictor"),
    ({"dependent": "y", "predictors": ["y"], "group": "g"}, "The dependent variable cannot also be a predictor"),
    ({"dependent": "y", "predictors": ["x"]}, "Please select a grouping (random effects) variable"),
    ({"dependent": "y", "predictors": ["x", "g"], "group": "g"},
     "The grouping variable cannot also be a predictor or the dependent variable"),
    ({"dependent": "y", "predictors": ["x"], "group": "y"},
     "The grouping variable cannot also be a predictor or the dependent variable"),
    ({"dependent": "y", "predictors": ["x"], "group": "one"}, "The grouping variable needs at least 2 distinct values"),
])
def test_refusals(engine_state, params, message):
    load(["y", "x", "g", "one"], {"y": Y, "x": X, "g": G, "one": [1] * 50})
    assert refusal("mixed_lm", params, "en-US") == message
