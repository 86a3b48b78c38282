"""Inputs at the edge of what the model procedures can form: every one ends in a catalogue
sentence or in empty cells, never in a library's error."""

import pytest

from conftest import load, run, table_rows, refusal

FIT_FAILED = ("The model could not be fitted (the numerical computation did not complete); "
              "check that the variables' values suit the chosen model")
EXACT_FIT = ("The model fits the dependent variable exactly (zero residuals or completely "
             "separated categories); its test statistics cannot be estimated")


def load_extremes():
    # h spreads over twice the largest double; z is all zero; c clusters the rows in pairs.
    load(["y", "x", "c", "z", "h"], {
        "y": list(range(10)), "x": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9.5], "c": [1, 1, 2, 2, 3, 3, 4, 4, 5, 5],
        "z": [0] * 10, "h": [1e308, -1e308] * 5})


@pytest.mark.parametrize("method, params, message", [
    ("regression_linear", {"dependent": "h", "predictors": ["x"]}, FIT_FAILED),
    ("regression_linear", {"dependent": "x", "predictors": ["h"]}, FIT_FAILED),
    ("glm", {"dependent": "h", "predictors": ["x"]}, FIT_FAILED),
    ("glm", {"dependent": "h", "predictors": ["x"], "family": "gamma"}, FIT_FAILED),
    ("gee", {"dependent": "z", "predictors": ["x"], "cluster": "c", "family": "binomial"}, EXACT_FIT),
    ("mixed_lm", {"dependent": "y", "predictors": ["h"], "group": "c"}, FIT_FAILED),
])
def test_refused_with_a_catalogue_sentence(engine_state, method, params, message):
    load_extremes()
    assert refusal(method, params, "en-US") == message


@pytest.mark.parametrize("method, params, tid", [
    ("correlation", {"variables": ["x", "h"]}, "corr_pvalues"),
    ("partial_corr", {"variables": ["x", "y"], "controls": ["h"]}, "partial_corr_pvalues"),
])
def test_correlations_beyond_the_double_range_are_empty(engine_state, method, params, tid):
    load_extremes()
    result = run(method, params)
    assert result["summary"]["matrix"][0][1] is None
    assert table_rows(result, tid)[0][2] == ""


def test_one_column_beyond_the_double_range_leaves_the_other_pairs(engine_state):
    load_extremes()
    s = run("correlation", {"variables": ["x", "y", "h"]})["summary"]
    assert s["matrix"][0][2] is None and s["matrix"][1][2] is None
    assert s["matrix"][0][1] == pytest.approx(0.9990615467, rel=1e-9)  # R: cor(c(0:8, 9.5), 0:9)


def test_ordinal_with_a_category_per_case_keeps_estimates_without_errors(engine_state):
    # The outcome equals its predictor: no information matrix can be inverted.
    load_extremes()
    result = run("logistic_regression", {"dependent": "y", "predictors": ["x"], "type": "ordinal"}, "en-US")
    assert len(result["summary"]["thresholds"]) == 9
    assert all(row[2] == "" for row in table_rows(result, "logit_thresholds"))
    assert result["warnings"] and "separate" in result["warnings"][0]


def test_log_rank_without_variance_is_empty(engine_state):
    # Every case at risk at time 3 has its event there: the test's variance is 0
    # (R: survdiff(Surv(t, e) ~ g) stops on the singular system as well).
    load(["t", "e", "g"], {"t": [2, 3, 3, 3], "e": [0, 1, 1, 1], "g": [2, 2, 2, 1]})
    result = run("survival", {"time": "t", "event": "e", "group": "g"}, "en-US")
    assert result["summary"]["logRank"] == {"chi2": None, "df": 1, "p": None}
    assert table_rows(result, "survival_logrank") == [["Chi-Square", ""], ["df", "1"], ["Sig.", ""]]


@pytest.mark.parametrize("method, params", [
    ("glm", {"dependent": "y", "predictors": ["a", "a2"]}),
    ("gee", {"dependent": "y", "predictors": ["a", "a2"], "cluster": "c"}),
    ("mixed_lm", {"dependent": "y", "predictors": ["a", "a2"], "group": "c"}),
    ("logistic_regression", {"dependent": "yb", "predictors": ["a", "a2"]}),
    ("logistic_regression", {"dependent": "c", "predictors": ["a", "a2"], "type": "multinomial"}),
    ("logistic_regression", {"dependent": "c", "predictors": ["a", "a2"], "type": "ordinal"}),
    ("survival", {"time": "y", "event": "yb", "covariates": ["a", "a2"]}),
])
def test_collinear_predictors_are_refused(engine_state, method, params):
    # a2 = 2 a + 1: no fit can split their shared effect.
    a = [0.3, -1.2, 0.8, 1.5, -0.4, 0.1, -0.9, 2.2, 0.6, -1.7, 1.1, -0.2]
    load(["y", "a", "a2", "yb", "c"], {
        "y": [1.2, 0.4, 2.2, 3.1, 0.9, 1.4, 0.2, 3.9, 1.1, 0.3, 2.8, 1.0], "a": a,
        "a2": [2 * v + 1 for v in a], "yb": [1, 0] * 6, "c": [1, 2, 3] * 4})
    assert refusal(method, params, "en-US") == (
        "The predictors are perfectly collinear; the model cannot be estimated")
