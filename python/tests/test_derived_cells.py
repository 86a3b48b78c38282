"""The derived cells the model tables print, against R on the data of the procedures' own
tests (the closing lines of reference_survival.R, reference_logistic.R and reference_glm.R):
the Cox hazard ratio and its 95 % bounds, the multinomial relative risk ratios and their
bounds, the ordinal odds ratio, and the GLM likelihood-ratio test's df and p.

The bounds are Wald intervals with 1.96, as the tables form them; R's own intervals
(conf.int, confint, with qnorm(0.975)) print the same cells except where noted."""

import pytest

from conftest import load, run, table_rows
import test_glm
import test_logistic
import test_survival


def test_cox_hazard_ratios_and_bounds():
    # R: summary(coxph(Surv(time, status) ~ age + x, ties = "breslow"))$conf.int
    test_survival.load_data()
    result = run("survival", {"time": "time", "event": "status", "covariates": ["age", "x"]},
                 "en-US")
    assert [row[4:] for row in table_rows(result, "survival_cox")] == [
        ["1.043", "[0.985, 1.104]"], ["0.670", "[0.204, 2.202]"]]
    # R: exp(b), exp(b - 1.96 se), exp(b + 1.96 se)
    expected = [(1.042544511, 0.9845321555, 1.103975173), (0.6704517846, 0.204176248, 2.201556743)]
    for c, (hr, low, high) in zip(result["summary"]["cox"], expected):
        assert (c["hr"], c["hrLow"], c["hrHigh"]) == pytest.approx((hr, low, high), rel=1e-6)


def test_multinomial_risk_ratios_and_bounds():
    # R: exp(coef(m)) and exp(coef(m) -/+ 1.96 se) of
    # multinom(factor(y3, levels = c(3, 2, 1)) ~ x1 + x2); exp(confint(m)) prints the same
    # predictor cells, and for the constants 149.458 and 10162.801 (its 1.959964).
    test_logistic.load_data()
    result = run("logistic_regression", {"dependent": "y3", "predictors": ["x1", "x2"],
                                         "type": "multinomial"}, "en-US")
    rows = table_rows(result, "logit_coefficients")
    assert [row[:2] + row[5:] for row in rows] == [
        ["2", "(Constant)", "3.830", "[0.098, 149.468]"],
        ["2", "x1", "0.878", "[0.633, 1.218]"],
        ["2", "x2", "0.837", "[0.456, 1.535]"],
        ["1", "(Constant)", "115.661", "[1.316, 10163.638]"],
        ["1", "x1", "0.616", "[0.382, 0.992]"],
        ["1", "x2", "0.571", "[0.276, 1.183]"],
    ]
    # The constant's upper bound to R's 10163.63652: nnet's numerical Hessian holds its
    # standard error to about six digits, so the last printed one may differ by a unit.
    high = [c["rrrHigh"] for c in result["summary"]["coefficients"]]
    assert high == pytest.approx([149.4675955, 1.218354286, 1.535258172, 10163.63652,
                                  0.9922216781, 1.183081088], rel=1e-6)


def test_ordinal_odds_ratios():
    # R: exp(coef(polr(factor(y3) ~ x1 + x2, method = "logistic")))
    test_logistic.load_data()
    result = run("logistic_regression", {"dependent": "y3", "predictors": ["x1", "x2"],
                                         "type": "ordinal"}, "en-US")
    assert [row[4] for row in table_rows(result, "logit_coefficients")] == ["1.365", "1.518"]
    assert [c["or"] for c in result["summary"]["coefficients"]] == pytest.approx(
        [1.364951446, 1.517675701], rel=1e-5)


@pytest.mark.parametrize("family, dependent, predictors, cells", [
    # R: anova(glm(y ~ 1, f), glm(y ~ ..., f), test = "Chisq"): Deviance, Df, Pr(>Chi)
    ("binomial", "bin", ["x1", "x2"], ["5.149", "2", ".076"]),
    ("binomial", "bin", ["x1"], ["4.601", "1", ".032"]),
    ("poisson", "cnt", ["x1", "x2"], ["13.443", "2", ".001"]),
    ("poisson", "cnt", ["x1"], ["12.424", "1", "< .001"]),  # R: 0.000424
])
def test_glm_likelihood_ratio_df_and_p(family, dependent, predictors, cells):
    load(list(test_glm.DATA), test_glm.DATA)
    result = run("glm", {"dependent": dependent, "predictors": predictors, "family": family},
                 "en-US")
    assert table_rows(result, "glm_fit")[4:7] == [
        ["Likelihood-ratio chi-square", cells[0]], ["df", cells[1]], ["Sig.", cells[2]]]
