"""Generalized linear models against R's glm (reference_glm.R): the four families and their
links, the likelihood-ratio test, the tables, exact fits and the refusals."""

import math

import pytest

from conftest import load, run, table_rows, refusal

DATA = dict(
    x1=[0.8, 2.74, 3.67, 1.14, 0.42, 2.8, 2.11, 3.23, 3.83, 0.44, 1.09, 1.96, 1.27, 2.24, 1.05, 0.81, 1.55,
        3.55, 2.22, 3.37, 3.56, 2.88, 0.85, 0.9, 0.56, 1.92, 1.75, 3.86, 0.57, 3.82],
    x2=[97.9, 91, 67.2, 103.6, 96.1, 113.5, 114.1, 122, 110.6, 112.3, 95.6, 121.3, 122.5, 90.1, 87.2, 104.7,
        116.6, 133.2, 118.3, 122.2, 114.3, 84.9, 70, 73.6, 97.9, 123.3, 88, 98.9, 128.4, 93.2],
    cnt=[2, 3, 3, 1, 1, 6, 2, 6, 6, 1, 4, 4, 2, 5, 3, 1, 1, 6, 3, 4, 3, 3, 2, 1, 1, 2, 2, 3, 2, 3],
    pos=[0.717, 5.743, 0.853, 1.116, 0.78, 2.604, 2.326, 3.168, 8.547, 2.212, 2.379, 3.35, 2.388, 0.834, 2.115,
         1.184, 1.644, 6.824, 2.634, 10.397, 8.527, 0.674, 1.689, 0.584, 0.717, 0.823, 4.004, 5.5, 1.292, 3.305],
    bin=[0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1],
    gau=[6.74, 11.46, 9.31, 9.35, 7.49, 11.67, 12.04, 13.83, 11.96, 6.63, 9.47, 11.3, 9.63, 11.11, 6.57, 7.01,
         11.5, 12.01, 10, 13.06, 13.79, 11.02, 7.06, 5.96, 8.38, 11.34, 8.23, 12.71, 11.46, 13.35],
)

# R: glm(y ~ x1 + x2, family = f, control = glm.control(epsilon = 1e-15)): (b, se) of the
# constant, x1, x2; deviance; logLik of the model and of glm(y ~ 1).
REFERENCE = {
    "gaussian": ("gau", [1.17700141864836, 1.46556753351965, 0.0580848066175716],
                 [1.26594322007562, 0.176646703944604, 0.011947974313728], 33.9793678158281,
                 (-44.4364979433287, -68.0581347338343)),
    "binomial": ("bin", [1.10056317459385, 0.858976161273673, -0.0190777851687913],
                 [2.68087876538378, 0.432409094038515, 0.0262945421670863], 33.0415616991127,
                 (-16.5207808495564, -19.0954250488444)),
    "poisson": ("cnt", [-0.32663532334952, 0.317603036645755, 0.00631250496554774],
                [0.699185717480832, 0.0944926955051907, 0.00631120075847246], 12.926317344459,
                (-48.5322181588835, -55.253871444754)),
    # R's Gamma log-likelihood takes the dispersion from the deviance, the fit here from
    # Pearson's statistic: only estimates, errors and deviance are compared.
    "gamma": ("pos", [-1.20080648742455, 0.444762806271466, 0.0115646047931467],
              [0.644464538851133, 0.0899270479053806, 0.00608245743900108], 9.82138476427543, None),
}


@pytest.mark.parametrize("family", sorted(REFERENCE))
def test_families_match_r(engine_state, family):
    dependent, b, se, deviance, ll = REFERENCE[family]
    load(list(DATA), DATA)
    result = run("glm", {"dependent": dependent, "predictors": ["x1", "x2"], "family": family}, "en-US")
    s = result["summary"]
    assert [c["b"] for c in s["coefficients"]] == pytest.approx(b[1:], rel=1e-7)
    assert [c["se"] for c in s["coefficients"]] == pytest.approx(se[1:], rel=1e-6)
    constant = table_rows(result, "glm_coefficients")[0]
    assert float(constant[1]) == pytest.approx(b[0], abs=6e-4) and float(constant[2]) == pytest.approx(se[0], abs=6e-4)
    assert constant[5] == ""
    assert s["deviance"] == pytest.approx(deviance, rel=1e-9)
    c = s["coefficients"][0]
    assert c["z"] == pytest.approx(c["b"] / c["se"])
    assert c["ciLow"] == pytest.approx(c["b"] - 1.959963984540054 * c["se"], rel=1e-9)
    if ll is not None:
        ll1, ll0 = ll
        assert s["lr"] == pytest.approx(2 * (ll1 - ll0), rel=1e-7)
        assert s["mcfadden"] == pytest.approx(1 - ll1 / ll0, rel=1e-7)
        if family != "gaussian":
            # No scale parameter: AIC = -2 LL + 2 (k + 1), BIC = -2 LL + ln(n) (k + 1).
            assert s["aic"] == pytest.approx(-2 * ll1 + 6, rel=1e-9)
            assert s["bic"] == pytest.approx(-2 * ll1 + math.log(30) * 3, rel=1e-9)
    fit = table_rows(result, "glm_fit")
    assert fit[0] == ["Family", {"gaussian": "Gaussian", "binomial": "Binomial", "poisson": "Poisson",
                                 "gamma": "Gamma"}[family]]
    assert fit[5] == ["df", "2"]
    assert result["tables"][1]["footnotes"] == [
        "Link is chosen by family (Gaussian=identity, Binomial=logit, Poisson/Gamma=log)."]
    assert result["n"] == s["n"] == 30


def test_chinese_labels(engine_state):
    load(list(DATA), DATA)
    result = run("glm", {"dependent": "cnt", "predictors": ["x1"], "family": "poisson"})
    assert result["title"] == "广义线性模型（因变量：cnt）"
    assert table_rows(result, "glm_fit")[0] == ["分布族", "泊松（Poisson）"]
    assert table_rows(result, "glm_coefficients")[0][0] == "（常量）"


def test_tiny_scale_dependents_are_not_exact_fits(engine_state):
    # R: glm(gau * 1e-9 ~ x1, gaussian) and glm(pos * 1e-9 ~ x1, Gamma(link = "log"))
    # (reference_glm.R); every fitted value lies within 1e-8 of its case.
    load(["x1", "g", "p"], {"x1": DATA["x1"], "g": [v * 1e-9 for v in DATA["gau"]],
                            "p": [v * 1e-9 for v in DATA["pos"]]})
    s = run("glm", {"dependent": "g", "predictors": ["x1"]})["summary"]
    c = s["coefficients"][0]
    assert (c["b"], c["se"]) == pytest.approx((1.56669473630676e-09, 2.35893070690064e-10), rel=1e-9)
    assert s["deviance"] == pytest.approx(6.37225934344427e-17, rel=1e-9)
    assert s["lr"] == pytest.approx(2 * (567.829692066814 - 553.639840374558), rel=1e-9)
    result = run("glm", {"dependent": "p", "predictors": ["x1"], "family": "gamma"})
    c = result["summary"]["coefficients"][0]
    assert (c["b"], c["se"]) == pytest.approx((0.491762253607612, 0.08517412900786), rel=1e-6)
    assert float(table_rows(result, "glm_coefficients")[0][1]) == pytest.approx(-20.8030448913705, abs=6e-4)
    assert result["summary"]["deviance"] == pytest.approx(10.8235385261846, rel=1e-9)


def test_exact_poisson_fit_gives_estimates(engine_state):
    # R: glm(2^x ~ x, poisson) for x = 0..4: b = log 2 exactly.
    load(["y", "x"], {"y": [1, 2, 4, 8, 16], "x": [0, 1, 2, 3, 4]})
    result = run("glm", {"dependent": "y", "predictors": ["x"], "family": "poisson"})
    s = result["summary"]
    assert s["coefficients"][0]["b"] == pytest.approx(0.693147180559945, rel=1e-9)
    assert s["coefficients"][0]["se"] == pytest.approx(0.166220436504018, rel=1e-6)
    assert s["lr"] == pytest.approx(2 * (-8.21924032485917 + 19.5866359661514), rel=1e-9)
    assert s["deviance"] == pytest.approx(0, abs=1e-9)


@pytest.mark.parametrize("family, y", [
    ("gaussian", [3, 5, 7, 9, 11, 13]),
    ("gaussian", [4, 4, 4, 4, 4, 4]),
    ("binomial", [0, 0, 0, 1, 1, 1]),
])
def test_exact_fit_is_a_clear_message(engine_state, family, y):
    load(["y", "x"], {"y": y, "x": [1, 2, 3, 4, 5, 6]})
    params = {"dependent": "y", "predictors": ["x"], "family": family}
    assert refusal("glm", params, "en-US") == (
        "The model fits the dependent variable exactly (zero residuals or completely "
        "separated categories); its test statistics cannot be estimated")


@pytest.mark.parametrize("params, message", [
    ({"dependent": "gau", "predictors": []}, "Please select at least one predictor"),
    ({"dependent": "gau", "predictors": ["gau"]}, "The dependent variable cannot also be a predictor"),
    ({"dependent": "gau", "predictors": ["x1"], "family": "tweedie"}, "Unknown family: tweedie"),
    ({"dependent": "gau", "predictors": ["x1", "c"]},
     'The predictor "c" is constant over the analysed cases and cannot be estimated with the constant'),
])
def test_refusals(engine_state, params, message):
    load(list(DATA) + ["c"], dict(DATA, c=[2] * 30))
    assert refusal("glm", params, "en-US") == message


def test_few_cases(engine_state):
    load(["y", "x"], {"y": [1, 2, None], "x": [1, 2, 3]})
    with pytest.raises(ValueError, match="有效样本不足"):
        run("glm", {"dependent": "y", "predictors": ["x"]})


NOT_CONVERGED = ("The iterative fit did not converge: the results below are not at the optimum "
                 "and are shown for reference only.")


@pytest.mark.parametrize("family, y, x", [
    # y = 1 exactly above x = 5, both at 5: the likelihood rises without bound in b (R:
    # glm(y ~ x, binomial) stops at b = 19.3 with "fitted probabilities numerically 0 or 1").
    ("binomial", [0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1], [0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9]),
    # Only zero counts at x = 0: the rate there tends to 0 (R: glm(y ~ x, poisson) stops at
    # b = 21.2).
    ("poisson", [0, 0, 0, 0, 2, 3, 1, 4], [0, 0, 0, 0, 1, 1, 1, 1]),
])
def test_fit_without_a_finite_optimum_says_so(engine_state, family, y, x):
    load(["y", "x"], {"y": y, "x": x})
    result = run("glm", {"dependent": "y", "predictors": ["x"], "family": family}, "en-US")
    assert result["warnings"] == [NOT_CONVERGED]
    assert result["summary"]["coefficients"][0]["b"] > 10


@pytest.mark.parametrize("family", sorted(REFERENCE))
def test_fit_stopped_short_says_so(engine_state, monkeypatch, family):
    import models
    load(list(DATA), DATA)
    params = {"dependent": REFERENCE[family][0], "predictors": ["x1", "x2"], "family": family}
    assert run("glm", params, "en-US")["warnings"] == []
    monkeypatch.setattr(models, "MAX_ITERATIONS", 1)
    assert run("glm", params, "en-US")["warnings"] == [NOT_CONVERGED]
