"""Logistic regression, binary, multinomial and ordinal, against R (glm, nnet::multinom,
MASS::polr; reference_logistic.R), with the classification, Hosmer-Lemeshow and ROC rules,
separation and the refusals."""

import math

import pytest

from conftest import load, run, table_rows, var, refusal, NOT_CONVERGED

X1 = [8.2, 10.1, 5.5, 5.9, 13.5, 7.2, 14, 11.9, 9.9, 7, 7.5, 9, 5.4, 9.2, 6.6, 10, 9.3, 12.7, 8.2, 8,
      8, 10, 8.7, 11.1, 10.2, 10, 9.4, 7.7, 9.3, 7, 6.7, 7.2, 12, 5.3, 7.4, 11.5, 9.4, 14.6, 8.2, 9]
X2 = [0.25, 2.48, 2.54, 1.18, 4.07, 2.1, 0.96, 3.24, 4.07, 1.13, 1.83, 3.82, 0.07, 2.38, 4.05, 1.2,
      3.83, 0.97, 2.94, 1.12, 3.93, 3.39, 2.05, 2.04, 1.03, 1.32, 3.46, 3.7, 2.82, 0.72, 3.53, 0.45,
      2.19, 4.11, 3.35, 1.51, 4.66, 2.24, 2.62, 1.23]
YB = [0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0,
      1, 0, 0, 0, 1, 1, 0, 0]
Y3 = [2, 2, 2, 1, 3, 3, 2, 1, 3, 1, 1, 3, 1, 3, 3, 3, 2, 3, 1, 2, 3, 2, 1, 2, 3, 2, 2, 2, 3, 3, 2, 1,
      3, 3, 1, 3, 3, 3, 2, 3]


def load_data():
    load([var("x1"), var("x2"), var("yb", value_labels={"0": "no", "1": "yes"}), var("y3")],
         {"x1": X1, "x2": X2, "yb": YB, "y3": Y3})


def test_binary_matches_r(engine_state):
    # R: glm(yb ~ x1 + x2, family = binomial, control = glm.control(epsilon = 1e-15))
    load_data()
    result = run("logistic_regression", {"dependent": "yb", "predictors": ["x1", "x2"]}, "en-US")
    s = result["summary"]
    assert [c["b"] for c in s["coefficients"]] == pytest.approx([0.471664600108247, 0.710121867624288], rel=1e-9)
    assert [c["se"] for c in s["coefficients"]] == pytest.approx([0.201660753084125, 0.377400679775505], rel=1e-7)
    assert [c["p"] for c in s["coefficients"]] == pytest.approx([0.0193405415517809, 0.0598886366072548], rel=1e-7)
    c = s["coefficients"][0]
    assert c["wald"] == pytest.approx((0.471664600108247 / 0.201660753084125) ** 2, rel=1e-7)
    assert c["or"] == pytest.approx(math.exp(0.471664600108247), rel=1e-9)
    assert c["orLow"] == pytest.approx(math.exp(0.471664600108247 - 1.96 * 0.201660753084125), rel=1e-7)
    ll1, ll0 = -19.3230201552988, -24.4345720821957
    assert s["omnibus"]["chi2"] == pytest.approx(2 * (ll1 - ll0), rel=1e-8)
    assert s["omnibus"]["df"] == 2
    assert s["pseudoR2"]["mcfadden"] == pytest.approx(1 - ll1 / ll0, rel=1e-8)
    cs = 1 - math.exp(2 * (ll0 - ll1) / 40)
    assert s["pseudoR2"]["coxSnell"] == pytest.approx(cs, rel=1e-8)
    assert s["pseudoR2"]["nagelkerke"] == pytest.approx(cs / (1 - math.exp(2 * ll0 / 40)), rel=1e-8)
    assert s["classification"] == {"tp": 6, "fp": 2, "fn": 6, "tn": 26, "accuracy": 0.8}
    # R: the Mann-Whitney probability of the fitted values
    assert s["auc"] == pytest.approx(0.788690476190476, rel=1e-12)
    assert s["event"] == "yes" and s["type"] == "binary" and s["n"] == 40
    assert s["roc"]["fpr"][0] == s["roc"]["tpr"][0] == 0 and s["roc"]["fpr"][-1] == s["roc"]["tpr"][-1] == 1
    classification = table_rows(result, "logit_classification")
    assert classification == [["no", "26", "2", "92.9"], ["yes", "6", "6", "50.0"],
                              ["Overall %", "", "", "80.0"]]
    assert result["tables"][2]["columns"][1]["label"] == "Predicted: no"
    # R: hand Hosmer-Lemeshow with floor(seq(0, 40, length = 11)) boundaries, df 8
    hl = result["tables"][3]
    assert hl["id"] == "logit_hl" and len(hl["rows"]) == 10
    assert hl["footnotes"] == ["Hosmer-Lemeshow χ² = 4.772, df = 8, p = .782 (p > .05 indicates good fit)."]
    assert table_rows(result, "logit_summary")[0] == ["-2 Log Likelihood", "38.646"]
    assert table_rows(result, "logit_omnibus") == [["Chi-Square", "10.223"], ["df", "2"], ["Sig.", ".006"]]
    assert result["warnings"] == [] and result["title"] == "Binary Logistic Regression (dependent: yb)"


def test_binary_coefficient_table_matches_r(engine_state):
    # R: g <- glm(yb ~ x1 + x2, family = binomial); s <- coef(summary(g)); b <- s[, 1];
    # se <- s[, 2]; sprintf("%.3f", c(b, se, (b / se)^2, s[, 4], exp(b), exp(b - 1.96 * se),
    # exp(b + 1.96 * se))) (reference_logistic.R): the Wald bounds with 1.96, as the card states.
    load_data()
    result = run("logistic_regression", {"dependent": "yb", "predictors": ["x1", "x2"]}, "en-US")
    tables = result["tables"]
    assert [t["id"] for t in tables] == ["logit_omnibus", "logit_summary", "logit_classification",
                                         "logit_hl", "logit_coefficients"]
    coefficients = tables[-1]
    assert coefficients["title"] == "Parameter Estimates (event: yes)"
    assert [c["label"] for c in coefficients["columns"]] == [
        "Variable", "B", "Std. Error", "Wald", "df", "Sig.", "Exp(B)", "Exp(B) 95% CI Lower",
        "Exp(B) 95% CI Upper"]
    assert [c["align"] for c in coefficients["columns"]] == ["left"] + ["right"] * 8
    assert coefficients["rows"] == [
        ["(Constant)", "-7.108", "2.547", "", "", "", "0.001", "", ""],
        ["x1", "0.472", "0.202", "5.470", "1", ".019", "1.603", "1.079", "2.380"],
        ["x2", "0.710", "0.377", "3.540", "1", ".060", "2.034", "0.971", "4.262"],
    ]
    # The derived fields behind the cells, to the precision R prints them.
    s = result["summary"]["coefficients"]
    assert [c["wald"] for c in s] == pytest.approx([5.47045935054322, 3.5404659097712], rel=1e-6)
    assert [c["or"] for c in s] == pytest.approx([1.60265976166184, 2.03423915143401], rel=1e-9)
    assert [c["orLow"] for c in s] == pytest.approx([1.07940452578361, 0.970849842533941], rel=1e-7)
    assert [c["orHigh"] for c in s] == pytest.approx([2.3795697074601, 4.26237791255787], rel=1e-7)
    zh = run("logistic_regression", {"dependent": "yb", "predictors": ["x1", "x2"]}, "zh-CN")["tables"][-1]
    assert zh["title"] == "参数估计（事件类别：yes）"
    assert [c["label"] for c in zh["columns"]][3:] == [
        "Wald", "df", "Sig.", "Exp(B)", "Exp(B) 95% CI 下限", "Exp(B) 95% CI 上限"]
    assert zh["rows"][0][0] == "（常量）"


def test_multinomial_matches_r(engine_state):
    # R: multinom(factor(y3, levels = c(3, 2, 1)) ~ x1 + x2): reference 3, then the
    # equations of 2 and 1, each constant first.
    load_data()
    result = run("logistic_regression", {"dependent": "y3", "predictors": ["x1", "x2"], "type": "multinomial"}, "en-US")
    s = result["summary"]
    rows = s["coefficients"]
    assert [(c["category"], c["name"]) for c in rows] == [
        ("2", "(Constant)"), ("2", "x1"), ("2", "x2"), ("1", "(Constant)"), ("1", "x1"), ("1", "x2")]
    assert [c["b"] for c in rows] == pytest.approx(
        [1.34290440761, -0.129927004561, -0.178509113537, 4.75066405336, -0.484863043253, -0.560308050531], rel=1e-5)
    assert [c["se"] for c in rows] == pytest.approx(
        [1.869477148, 0.1670551055, 0.309799832, 2.28362629, 0.2433950574, 0.3716480499], rel=1e-4)
    assert s["reference"] == "3" and s["categories"] == ["1", "2", "3"]
    assert s["hitRatio"] == pytest.approx(0.525)
    assert s["omnibus"]["df"] == 4
    assert s["omnibus"]["chi2"] == pytest.approx(2 * (-38.540717814 - sum(
        c * math.log(c / 40) for c in (Y3.count(1), Y3.count(2), Y3.count(3)))), rel=1e-7)
    assert result["tables"][1]["footnotes"] == ["Reference category: 3."]
    assert table_rows(result, "logit_summary")[4] == ["Hit ratio %", "52.5"]
    first = table_rows(result, "logit_coefficients")[1]
    assert first[:3] == ["2", "x1", "-0.130"] and first[6].startswith("[")


def test_ordinal_matches_r(engine_state):
    # R: polr(factor(y3) ~ x1 + x2, method = "logistic", Hess = TRUE); the thresholds are
    # its cutpoints zeta with their standard errors.
    load_data()
    result = run("logistic_regression", {"dependent": "y3", "predictors": ["x1", "x2"], "type": "ordinal"}, "en-US")
    s = result["summary"]
    assert [c["b"] for c in s["coefficients"]] == pytest.approx([0.3111188575, 0.4171800203], rel=1e-5)
    assert [c["se"] for c in s["coefficients"]] == pytest.approx([0.14734836, 0.25311306], rel=1e-4)
    assert s["thresholds"] == pytest.approx([2.404848756, 4.066799954], rel=1e-5)
    thresholds = table_rows(result, "logit_thresholds")
    assert [r[0] for r in thresholds] == ["1 | 2", "2 | 3"]
    assert [float(r[2]) for r in thresholds] == pytest.approx([1.483, 1.576], abs=1e-3)
    assert s["hitRatio"] == pytest.approx(0.5)
    ll0 = sum(c * math.log(c / 40) for c in (Y3.count(1), Y3.count(2), Y3.count(3)))
    assert s["omnibus"]["chi2"] == pytest.approx(2 * (-38.7737372021 - ll0), rel=1e-7)
    assert s["omnibus"]["df"] == 2
    assert [t["id"] for t in result["tables"]] == ["logit_omnibus", "logit_summary", "logit_coefficients", "logit_thresholds"]
    assert result["warnings"] == []


def test_ordinal_stop_on_a_flat_gradient_is_no_separation(engine_state):
    # R: polr(factor(y3) ~ x1, method = "logistic", Hess = TRUE); the optimizer here ends on
    # "precision loss" at the optimum, which is no reason for a warning.
    load_data()
    result = run("logistic_regression", {"dependent": "y3", "predictors": ["x1"], "type": "ordinal"}, "en-US")
    s = result["summary"]
    assert s["coefficients"][0]["b"] == pytest.approx(0.2940647142, rel=1e-5)
    assert s["coefficients"][0]["se"] == pytest.approx(0.14762071, rel=1e-4)
    assert s["thresholds"] == pytest.approx([1.334548804, 2.899954298], rel=1e-5)
    ll0 = sum(c * math.log(c / 40) for c in (Y3.count(1), Y3.count(2), Y3.count(3)))
    assert s["omnibus"]["chi2"] == pytest.approx(2 * (-40.1873100368 - ll0), rel=1e-7)
    assert result["warnings"] == []


def test_string_dependent_and_the_half_probability(engine_state):
    # R: glm(y ~ x, binomial) fits 2/3, 1/2 and 1/3 at x = 1, 2, 3; 1/2 counts as the event.
    load([var("y", "string"), var("x")],
         {"y": ["yes", "no", "yes", "no", "yes", "no", "no", "yes"], "x": [1, 1, 2, 2, 3, 3, 3, 1]})
    result = run("logistic_regression", {"dependent": "y", "predictors": ["x"]})
    s = result["summary"]
    assert s["event"] == "yes"
    assert s["coefficients"][0]["b"] == pytest.approx(-0.693147180559945, rel=1e-9)
    assert s["classification"] == {"tp": 3, "fp": 2, "fn": 1, "tn": 2, "accuracy": 0.625}
    assert [r[0] for r in table_rows(result, "logit_classification")][:2] == ["no", "yes"]
    # Three distinct probabilities: four points.
    assert s["roc"]["tpr"] == pytest.approx([0, 0.5, 0.75, 1])
    assert s["roc"]["fpr"] == pytest.approx([0, 0.25, 0.5, 1])
    # Below 20 cases: n div 2 = 4 groups of two.
    assert [r[1] for r in table_rows(result, "logit_hl")] == ["2", "2", "2", "2"]


def test_roc_ties_move_in_one_step():
    import numpy as np
    from logistic import roc_curve
    fpr, tpr, auc = roc_curve(np.array([1.0, 0.0, 1.0, 0.0]), np.array([0.8, 0.8, 0.3, 0.3]))
    assert fpr == [0, 0.5, 1] and tpr == [0, 0.5, 1] and auc == 0.5


def test_hosmer_lemeshow_groups():
    import numpy as np
    from logistic import hosmer_lemeshow
    prob = np.linspace(0.05, 0.95, 25)
    y = (np.arange(25) % 2).astype(float)
    rows, _, df, p = hosmer_lemeshow(y, prob)
    assert [r[0] for r in rows] == [2, 3, 2, 3, 2, 3, 2, 3, 2, 3] and df == 8 and p is not None
    rows, _, df, _ = hosmer_lemeshow(y[:19], prob[:19])
    assert len(rows) == 9 and df == 7
    # Five cases make two groups: no p, so no table.
    assert hosmer_lemeshow(y[:5], prob[:5])[3] is None
    # Groups whose expected events (or non-events) vanish are skipped, not numbered.
    prob = np.array([1e-12] * 10 + [0.3, 0.5, 0.6, 0.4, 0.7, 0.2, 0.5, 0.6, 0.4, 0.5] * 2)
    rows, _, df, p = hosmer_lemeshow((prob > 0.45).astype(float), prob)
    assert len(rows) == 7 and df == 5 and p is not None  # groups of 3: the first three vanish


@pytest.mark.parametrize("kind, y", [
    ("binary", [0, 0, 0, 0, 0, 1, 1, 1, 1, 1]),
    ("multinomial", [1, 1, 1, 2, 2, 2, 3, 3, 3, 3]),
    ("ordinal", [1, 1, 1, 2, 2, 2, 3, 3, 3, 3]),
])
def test_separation_gives_estimates_and_a_warning(engine_state, kind, y):
    load(["y", "x"], {"y": y, "x": list(range(10))})
    result = run("logistic_regression", {"dependent": "y", "predictors": ["x"], "type": kind}, "en-US")
    assert result["warnings"] == [
        "The predictors separate the dependent variable's categories completely (or almost); "
        "the coefficient estimates are unreliable."]
    assert len(result["summary"]["coefficients"]) == (4 if kind == "multinomial" else 1)
    if kind == "binary":
        assert result["summary"]["classification"]["accuracy"] == 1.0
    else:
        assert result["summary"]["hitRatio"] == 1.0


@pytest.mark.parametrize("kind, dependent", [("binary", "yb"), ("multinomial", "y3")])
@pytest.mark.parametrize("locale", ["zh-CN", "en-US"])
def test_newton_stopped_short_says_so(engine_state, monkeypatch, kind, dependent, locale):
    # The categories overlap (the full fit converges without a warning): two Newton steps
    # leave the estimates short of the optimum, which is said rather than shown as final.
    import logistic
    load_data()
    params = {"dependent": dependent, "predictors": ["x1", "x2"], "type": kind}
    assert run("logistic_regression", params, locale)["warnings"] == []
    monkeypatch.setattr(logistic, "MAX_ITERATIONS", 2)
    assert run("logistic_regression", params, locale)["warnings"] == [NOT_CONVERGED[locale]]


def test_one_far_case_is_no_separation(engine_state):
    # R: glm(y ~ x, binomial) with x = c(1:11, 200): the last case's fitted probability is
    # 1 to double precision, yet the categories overlap and the fit converges.
    load(["y", "x"], {"y": [0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1], "x": list(range(1, 12)) + [200]})
    result = run("logistic_regression", {"dependent": "y", "predictors": ["x"]})
    c = result["summary"]["coefficients"][0]
    assert (c["b"], c["se"]) == pytest.approx((0.237927201096637, 0.215478973420993), rel=1e-7)
    assert result["warnings"] == []


@pytest.mark.parametrize("params, message", [
    ({"dependent": "yb", "predictors": []}, "Please select at least one predictor"),
    ({"dependent": "yb", "predictors": ["yb"]}, "The dependent variable cannot also be a predictor"),
    ({"dependent": "yb", "predictors": ["x1"], "type": "probit"}, "Unknown logistic regression type: probit"),
    ({"dependent": "nope", "predictors": ["x1"]}, "Variable not found: nope"),
    ({"dependent": "y3", "predictors": ["x1"]},
     "Binary logistic regression requires exactly two dependent-variable categories (found 3)"),
    ({"dependent": "yb", "predictors": ["x1"], "type": "multinomial"},
     "Multinomial/ordinal logistic regression requires at least three categories"),
    ({"dependent": "y3", "predictors": ["x1", "c"], "type": "ordinal"},
     'The predictor "c" is constant over the analysed cases and cannot be estimated with the constant'),
    ({"dependent": "id", "predictors": ["x1"], "type": "multinomial"},
     'The variable "id" has 40 distinct values, more than the limit of 30 (was an ID variable chosen by mistake?)'),
])
def test_refusals(engine_state, monkeypatch, params, message):
    import models
    monkeypatch.setattr(models, "MAX_LEVELS", 30)
    monkeypatch.setattr(models.check_levels, "__defaults__", (30,))
    load(["x1", "x2", "yb", "y3", "c", "id"],
         {"x1": X1, "x2": X2, "yb": YB, "y3": Y3, "c": [1] * 40, "id": list(range(40))})
    assert refusal("logistic_regression", params, "en-US") == message


def test_few_cases(engine_state):
    load(["y", "x"], {"y": [0, 1, None], "x": [1, 2, 3]})
    with pytest.raises(ValueError, match="有效样本不足"):
        run("logistic_regression", {"dependent": "y", "predictors": ["x"]})


def test_ordinal_four_text_categories(engine_state):
    # Categories sort by code point; three adjacent pairs give three thresholds in order.
    y = ["a", "b", "c", "d"] * 5
    x = [1, 2, 3, 4, 2, 3, 4, 5, 1, 3, 2, 4, 3, 2, 5, 6, 0, 1, 3, 5]
    load([var("y", "string"), "x"], {"y": y, "x": x})
    result = run("logistic_regression", {"dependent": "y", "predictors": ["x"], "type": "ordinal"})
    assert [r[0] for r in table_rows(result, "logit_thresholds")] == ["a | b", "b | c", "c | d"]
    thresholds = result["summary"]["thresholds"]
    assert len(thresholds) == 3 and thresholds[0] < thresholds[1] < thresholds[2]
    assert result["summary"]["categories"] == ["a", "b", "c", "d"]


# Ten categories with two large outer ones (R: nnet::multinom(factor(y, levels = 10:1) ~ x,
# reltol = 1e-14); reference_logistic.R): Newton's method from all-zero estimates overshoots
# here, from the intercept-only fit it converges.
MN_X = [0.35, 0.82, 0.33, -1.3, 0.91, 0.45, -0.54, 0.58, 0.36, 0.29, 0.03, 0.55, -0.74, -0.16,
    -0.48, 0.6, 0.04, -0.29, -0.78, -0.26, 0.01, -0.28, 1.29, 1.01, -2.71, -1.89, -0.17, -0.42,
    0.21, 0.22, 2.12, -1.11, -0.38, 2.04, 0.65, 0.66, -0.51, -1.65, 0.17, 0.11, -1.23, -0.68,
    -0.07, -0.94, -0.1, 0.1, 0.04, -0.51, 0.59, 0.89, 0.32, -0.82, 0.73, -0.5, 0.88, -1.07, 0.91,
    -0.02, -1.25, -0.31, 0.05, 0.27, -0.98, -1.11, 0.2, -0.47, 0.24, 0.76, -1.65, 0.25, 1.22, -0.3,
    -0.81, 0.75, 0.25, 0.9, -0.35, -1.48, -0.11, -0.45, 0.78, 0.19, -1.63, -1.2, 0.88, 0.68, -0.64,
    -0.0, 0.45, 0.47, 0.88, 0.26, -0.09, -0.26, 1.06, -2.25, -0.14, 0.03, -1.43, 0.33, -0.65, 0.86,
    -0.13, 0.67, 1.22, 0.38, -0.88, -1.51, 1.75, -0.11, -0.69, 0.14, -0.19, 0.85, 0.03, 0.01,
    -0.71, 0.47, -1.03, 0.67, 1.52, -1.52, -2.47, 0.62, 2.55, -1.0, -1.25, 0.59, -0.84, -0.51,
    -0.35, 0.53, -0.41, 0.28, -0.18, -0.84, -0.32, -0.95, 0.01, -1.12, -1.09, 1.46, -0.05, -0.05,
    0.51, -0.42, -0.23, 0.43, 0.28, -1.16, 0.83, -0.59, -1.06, -0.9, -0.39, 1.63, -1.18, 0.16,
    -2.14, -0.0, 0.9, -0.24, -0.63, 0.23, 0.7, 0.66, 1.97, 0.21, -0.59, -0.13, -0.07, 0.11, -0.03,
    0.17, -1.67, 0.83, -0.57, -1.17, 0.64, 1.32, 0.49, 0.16, -0.93, 2.87, 0.88, -1.14, -0.78, 0.09,
    -1.55, 0.17, -0.46, 1.23, 0.96, -2.71, 0.04, -1.62, 1.11, 0.17, 0.55, -1.07]
MN_Y = [10, 10, 10, 1, 10, 1, 1, 10, 8, 10, 7, 10, 1, 1, 9, 10, 1, 10, 1, 5, 1, 10, 3, 1, 1, 1, 1,
    5, 5, 10, 10, 10, 10, 10, 10, 1, 1, 1, 1, 9, 1, 1, 1, 1, 10, 10, 9, 1, 6, 10, 1, 1, 1, 1, 1, 1,
    8, 10, 1, 1, 10, 1, 1, 10, 10, 1, 1, 5, 1, 10, 8, 1, 10, 10, 1, 1, 3, 1, 9, 7, 1, 10, 9, 10,
    10, 10, 1, 1, 1, 10, 10, 10, 1, 10, 1, 1, 1, 7, 2, 7, 1, 10, 10, 7, 10, 1, 1, 1, 10, 1, 1, 10,
    10, 10, 1, 1, 1, 1, 10, 1, 7, 1, 1, 1, 1, 1, 1, 10, 10, 1, 1, 10, 10, 1, 10, 10, 1, 6, 1, 1, 1,
    10, 5, 7, 1, 10, 1, 10, 7, 1, 1, 3, 1, 6, 4, 1, 10, 1, 9, 10, 10, 10, 1, 5, 6, 10, 10, 10, 1,
    1, 7, 4, 1, 10, 5, 10, 1, 10, 10, 10, 1, 5, 1, 10, 1, 1, 2, 10, 1, 10, 1, 4, 10, 1, 1, 1, 10,
    10, 10, 1]
MN_B = [-2.704722812, -1.477592488, -3.532298992, 0.6675662653, -2.016856619, -0.1171815352,
        -2.793374106, -0.7112686559, -2.098237964, -0.6965355131, -3.141968233, -0.0243606439,
        -3.076822581, -0.3256092743, -4.246249965, -1.96896113, 0.2468799699, -1.070941892]
MN_SE = [0.5367879, 0.50740878, 0.7939289, 0.65911015, 0.37223361, 0.43374146, 0.52339099,
         0.62989421, 0.38058654, 0.46146987, 0.63204668, 0.71760139, 0.59745632, 0.72760255,
         1.1201533, 0.81459323, 0.17289791, 0.22594229]


def test_multinomial_with_many_unequal_categories(engine_state):
    load(["x", "y"], {"x": MN_X, "y": MN_Y})
    result = run("logistic_regression", {"dependent": "y", "predictors": ["x"], "type": "multinomial"}, "en-US")
    rows = result["summary"]["coefficients"]
    assert [c["category"] for c in rows[::2]] == ["9", "8", "7", "6", "5", "4", "3", "2", "1"]
    assert [c["b"] for c in rows] == pytest.approx(MN_B, rel=1e-5, abs=1e-6)
    assert [c["se"] for c in rows] == pytest.approx(MN_SE, rel=1e-4)
    assert result["summary"]["omnibus"]["chi2"] == pytest.approx(2 * (-263.121501733 - sum(
        c * math.log(c / 200) for c in (MN_Y.count(v) for v in range(1, 11)))), rel=1e-7)
    assert result["warnings"] == []


@pytest.mark.parametrize("kind, parameters", [("binary", 3), ("multinomial", 6), ("ordinal", 4)])
def test_work_is_bounded(engine_state, monkeypatch, kind, parameters):
    # 40 cases; multinomial: 2 equations x 3; ordinal: 2 slopes and 2 thresholds.
    import logistic
    load_data()
    dependent = "yb" if kind == "binary" else "y3"
    params = {"dependent": dependent, "predictors": ["x1", "x2"], "type": kind}
    monkeypatch.setattr(logistic, "MAX_WORK", 40 * parameters ** 2)
    run("logistic_regression", params)
    monkeypatch.setattr(logistic, "MAX_WORK", 40 * parameters ** 2 - 1)
    assert refusal("logistic_regression", params, "en-US") == (
        f"The model is too large (40 cases, {parameters} parameters) to be estimated in reasonable "
        "time; merge categories of the dependent variable or use fewer predictors")


def test_ordinal_quasi_separation_warns_and_leaves_errors_empty(engine_state):
    # The two upper categories share x = 5, the lower two share nothing: the cutpoint between
    # them and the slope run to infinity together, so no standard error can be formed.
    load(["y", "x"], {"y": [1, 1, 1, 2, 2, 2, 3, 3, 3, 3], "x": [0, 1, 2, 3, 4, 5, 5, 6, 7, 8]})
    result = run("logistic_regression", {"dependent": "y", "predictors": ["x"], "type": "ordinal"},
                 "en-US")
    assert result["warnings"] == [
        "The predictors separate the dependent variable's categories completely (or almost); "
        "the coefficient estimates are unreliable."]
    assert result["summary"]["coefficients"][0]["se"] is None
    assert table_rows(result, "logit_coefficients")[0][2:4] == ["", ""]


def test_ordinal_fit_stopped_short_says_so(engine_state, monkeypatch):
    import models
    load_data()
    params = {"dependent": "y3", "predictors": ["x1", "x2"], "type": "ordinal"}
    monkeypatch.setattr(models, "MAX_ITERATIONS", 1)
    result = run("logistic_regression", params, "en-US")
    assert result["warnings"] == [
        "The iterative fit did not converge: the results below are not at the optimum and are "
        "shown for reference only."]
