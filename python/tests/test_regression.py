"""Linear regression: the certified Longley and Wampler fits, selection paths and diagnostics
against R, the exports with null for unused rows, and the refusals."""

from fractions import Fraction

import pytest

from conftest import load, run, table_rows, refusal

# NIST StRD "Longley": y = total employment, x1..x6 = GNP deflator, GNP, unemployed, armed
# forces, population, year.
LONGLEY = [
    (60323, 83.0, 234289, 2356, 1590, 107608, 1947), (61122, 88.5, 259426, 2325, 1456, 108632, 1948),
    (60171, 88.2, 258054, 3682, 1616, 109773, 1949), (61187, 89.5, 284599, 3351, 1650, 110929, 1950),
    (63221, 96.2, 328975, 2099, 3099, 112075, 1951), (63639, 98.1, 346999, 1932, 3594, 113270, 1952),
    (64989, 99.0, 365385, 1870, 3547, 115094, 1953), (63761, 100.0, 363112, 3578, 3350, 116219, 1954),
    (66019, 101.2, 397469, 2904, 3048, 117388, 1955), (67857, 104.6, 419180, 2822, 2857, 118734, 1956),
    (68169, 108.4, 442769, 2936, 2798, 120445, 1957), (66513, 110.8, 444546, 4681, 2637, 121950, 1958),
    (68655, 112.6, 482704, 3813, 2552, 123366, 1959), (69564, 114.2, 502601, 3931, 2514, 125368, 1960),
    (69331, 115.7, 518173, 4806, 2572, 127852, 1961), (70551, 116.9, 554894, 4007, 2827, 130081, 1962),
]
# NIST certified values: (estimate, standard deviation) for B0..B6, residual SD, R², F, SS.
CERTIFIED = [
    (-3482258.63459582, 890420.383607373), (15.0618722713733, 84.9149257747669),
    (-0.358191792925910e-01, 0.334910077722432e-01), (-2.02022980381683, 0.488399681651699),
    (-1.03322686717359, 0.214274163161675), (-0.511041056535807e-01, 0.226073200069370),
    (1829.15146461355, 455.478499142212),
]


def load_longley():
    names = ["y", "x1", "x2", "x3", "x4", "x5", "x6"]
    load(names, {name: [row[i] for row in LONGLEY] for i, name in enumerate(names)})
    return names[1:]


def test_longley_certified_values(engine_state):
    predictors = load_longley()
    result = run("regression_linear", {"dependent": "y", "predictors": predictors}, "en-US")
    s = result["summary"]
    # The constant is read from the table (3 decimals), the slopes from the summary.
    constant = float(table_rows(result, "reg_coefficients")[0][1])
    assert constant == pytest.approx(CERTIFIED[0][0], rel=1e-9)
    for c, (b, se) in zip(s["coefficients"], CERTIFIED[1:]):
        assert c["b"] == pytest.approx(b, rel=1e-10)
        assert c["se"] == pytest.approx(se, rel=1e-10)
    assert s["seEstimate"] == pytest.approx(304.854073561965, rel=1e-9)
    assert s["r2"] == pytest.approx(0.995479004577296, rel=1e-10)
    assert s["f"] == pytest.approx(330.285339234588, rel=1e-8)
    anova = table_rows(result, "reg_anova")
    assert anova[0][:3] == ["Regression", "184172401.944", "6"]
    assert anova[1][:3] == ["Residual", "836424.056", "9"]
    assert anova[2] == ["Total", "185008826.000", "15", "", "", ""]
    assert s["n"] == result["n"] == 16
    # Every VIF of Longley but that of the armed forces (3.59) is far above 10.
    assert [w.split('"')[1] for w in result["warnings"] if "serious collinearity" in w] == [
        "x1", "x2", "x3", "x5", "x6"]


# NIST StRD "Wampler1" and "Wampler2" (higher difficulty): x = 0..20, y the quintic with the
# certified coefficients below exactly (y as the data files give it: the exact decimal,
# read as the nearest double); certified residual SD 0 and R² 1.
WAMPLER = {
    "Wampler1": [1, 1, 1, 1, 1, 1],
    "Wampler2": [1, Fraction(1, 10), Fraction(1, 100), Fraction(1, 1000), Fraction(1, 10 ** 4),
                 Fraction(1, 10 ** 5)],
}


@pytest.mark.parametrize("name", sorted(WAMPLER))
def test_wampler_certified_values(engine_state, name):
    certified = WAMPLER[name]
    columns = {"y": [float(sum(c * x ** k for k, c in enumerate(certified))) for x in range(21)]}
    columns.update({f"x{k}": [float(x ** k) for x in range(21)] for k in range(1, 6)})
    load(list(columns), columns)
    result = run("regression_linear", {"dependent": "y", "predictors": [f"x{k}" for k in range(1, 6)]})
    s = result["summary"]
    assert [c["b"] for c in s["coefficients"]] == pytest.approx([float(c) for c in certified[1:]], rel=1e-7)
    assert table_rows(result, "reg_coefficients")[0][1] == "1.000"
    assert s["seEstimate"] == 0.0 and s["r2"] == 1.0


DATA = dict(
    x1=[72.9, 38, 43.1, 45.9, 40.3, 40.5, 57.5, 48.8, 51.5, 71.9, 53.6, 77.2, 72.8, 53.2, 69, 54.7,
        41.1, 46.9, 50, 59.9, 58.4, 57.1, 63.1, 36.1, 62.7, 51.8, 57.5, 55.9, 40.2, 47.2],
    x2=[15.6, 23.6, 20.6, 19.6, 17.9, 17.2, 25, 14.5, 19.3, 21.6, 26.1, 16.5, 18.6, 13.4, 18, 18,
        26.8, 23, 20.5, 24.7, 18.7, 20, 21.8, 28.5, 23.6, 22.4, 12.2, 21.6, 20.8, 15.5],
    x3=[0.08, 0.16, 0.54, 0.7, 0.32, 1.11, 0.77, 1.15, 1.26, 0.7, 0.43, -0.92, -0.62, -0.87, -1.64,
        -1.33, -0.89, -0.56, -0.06, 2.42, 0.34, 0, 0.03, -0.39, -0.79, -0.31, -0.35, -0.3, -1.79, 0.59],
    x4=[41.4, 17.1, 23.4, 23.7, 22.7, 18.5, 32.1, 19.8, 24.4, 35.5, 28.4, 40.4, 36.2, 23.1, 35.4,
        22.5, 23.5, 26.5, 27.5, 30.3, 27.9, 29.9, 33.5, 19.9, 28.7, 30.5, 25, 31.3, 23, 24.5],
    y=[40, 45.7, 41.5, 38.3, 38.1, 40.8, 50.5, 35.7, 35.1, 55.3, 45.6, 52, 52.3, 37.8, 51.3, 38.1,
       45.3, 46.1, 42.5, 53.2, 37.3, 40.3, 48.5, 43.9, 51.2, 43.6, 33.4, 46.7, 39.2, 31.4],
)
PREDICTORS = ["x1", "x2", "x3", "x4"]


def test_enter_model_and_diagnostics_match_r(engine_state):
    # R: lm(y ~ x1 + x2 + x3 + x4), shapiro.test(resid), n R² of resid² on the design,
    # cooks.distance, VIF = 1 / (1 - R²_j) (reference_regression.R).
    load(list(DATA), DATA)
    result = run("regression_linear", {"dependent": "y", "predictors": PREDICTORS}, "en-US")
    s = result["summary"]
    assert [c["b"] for c in s["coefficients"]] == pytest.approx(
        [0.454423461513952, 1.19046010927039, -0.38621429051431, -0.126193271438015], rel=1e-11)
    assert [c["se"] for c in s["coefficients"]] == pytest.approx(
        [0.159767328849726, 0.193592353115111, 0.734420129137263, 0.280526002292375], rel=1e-11)
    assert [c["p"] for c in s["coefficients"]] == pytest.approx(
        [0.00874899579257373, 1.98279541325354e-06, 0.603608084349056, 0.656698436475301], rel=1e-9)
    assert [c["vif"] for c in s["coefficients"]] == pytest.approx(
        [7.29683036751219, 1.3466220461881, 1.02488158202928, 6.87038656149687], rel=1e-10)
    assert s["r2"] == pytest.approx(0.730496677032274, rel=1e-12)
    assert s["adjR2"] == pytest.approx(0.687376145357438, rel=1e-12)
    assert s["f"] == pytest.approx(16.940808674179, rel=1e-11)
    assert s["seEstimate"] == pytest.approx(3.5900477769488, rel=1e-12)
    assert s["durbinWatson"] == pytest.approx(2.05257327157812, rel=1e-11)
    d = s["diagnostics"]
    assert d["shapiroW"] == pytest.approx(0.966656279749853, rel=1e-6)
    assert d["shapiroP"] == pytest.approx(0.452184517423219, rel=1e-4)
    assert d["breuschPaganLM"] == pytest.approx(4.83405809512576, rel=1e-9)
    assert d["breuschPaganP"] == pytest.approx(0.304751809321744, rel=1e-9)
    assert d["maxCooksD"] == pytest.approx(0.249295837914009, rel=1e-9)
    assert d["influentialCount"] == 3
    # beta = b sd(x) / sd(y)
    sd = lambda v: (sum((a - sum(v) / len(v)) ** 2 for a in v) / (len(v) - 1)) ** 0.5  # noqa: E731
    assert s["coefficients"][0]["beta"] == pytest.approx(0.454423461513952 * sd(DATA["x1"]) / sd(DATA["y"]), rel=1e-10)
    assert len(s["fitted"]) == len(s["residuals"]) == 30
    assert s["steps"] == [] and "reg_steps" not in [t["id"] for t in result["tables"]]
    diag = table_rows(result, "reg_diagnostics")
    assert diag[4] == ["Shapiro-Wilk (W, p)", "0.967 (.452)"]
    assert diag[5] == ["Breusch-Pagan (LM, p)", "4.834 (.305)"]
    assert diag[7] == ["Influential cases", "3"]
    assert result["tables"][-1]["footnotes"][1] == "Influential cases: Cook's D > 0.133 (4/N)."
    assert result["warnings"] == []
    assert [t["id"] for t in result["tables"]] == [
        "reg_model_summary", "reg_anova", "reg_coefficients", "reg_diagnostics"]


def test_stepwise_path_with_removal_after_entry(engine_state):
    # Hand-run F-to-enter with R's lm p values (reference_regression.R): x4 enters (p .00107),
    # then x2 (3.86e-5), then x1 (.00830); with x1 in, x4's p is .691 > .10 and it leaves.
    load(list(DATA), DATA)
    result = run("regression_linear", {"dependent": "y", "predictors": PREDICTORS,
                                       "selection": "stepwise"}, "en-US")
    s = result["summary"]
    assert [(st["step"], st["action"], st["variable"]) for st in s["steps"]] == [
        (1, "enter", "x4"), (2, "enter", "x2"), (3, "enter", "x1"), (4, "remove", "x4")]
    assert [st["p"] for st in s["steps"]] == pytest.approx(
        [0.00107495183520317, 3.85757769657054e-05, 0.0082959474113446, 0.690761320263363], rel=1e-9)
    assert s["predictors"] == ["x2", "x1"]
    # R: lm(y ~ x2 + x1)
    assert [c["b"] for c in s["coefficients"]] == pytest.approx([1.14792425113894, 0.390880091958482], rel=1e-11)
    assert [c["se"] for c in s["coefficients"]] == pytest.approx([0.167707223110393, 0.0594575868047925], rel=1e-11)
    assert s["r2"] == pytest.approx(0.72581941882338, rel=1e-12)
    steps = result["tables"][3]
    assert steps["id"] == "reg_steps"
    assert steps["rows"][3] == ["4", "Remove", "x4", ".691"]
    assert steps["footnotes"] == ["Stepwise: entry criterion p < .05, removal criterion p > .10."]
    assert table_rows(result, "reg_anova")[0][2] == "2"


@pytest.mark.parametrize("order", [["b", "a"], ["a", "b"]])
def test_stepwise_equal_p_enters_the_earlier_candidate(engine_state, order):
    # a = -b: alone each has the same p (R: lm(y ~ b) and lm(y ~ I(-b)), p = 9.35584964848885e-06);
    # the earlier one enters and the other, collinear with it, never does.
    b = [1, 2, 2, 4, 5, 5, 7, 8, 8, 10]
    load(["y", "b", "a"], {"y": [1, 3, 2, 5, 4, 6, 8, 7, 9, 12], "b": b, "a": [-v for v in b]})
    s = run("regression_linear", {"dependent": "y", "predictors": order, "selection": "stepwise"})["summary"]
    assert [(st["action"], st["variable"]) for st in s["steps"]] == [("enter", order[0])]
    assert s["steps"][0]["p"] == pytest.approx(9.35584964848885e-06, rel=1e-9)
    assert s["predictors"] == [order[0]]


def test_backward_path(engine_state):
    # R: lm(y ~ x1 + x2 + x3 + x4) gives x4 the largest p (.657), then lm(y ~ x1 + x2 + x3)
    # gives x3 .629; with x1 and x2 both below .10 the selection stops.
    load(list(DATA), DATA)
    result = run("regression_linear", {"dependent": "y", "predictors": PREDICTORS,
                                       "selection": "backward"}, "en-US")
    s = result["summary"]
    assert [(st["action"], st["variable"]) for st in s["steps"]] == [("remove", "x4"), ("remove", "x3")]
    assert [st["p"] for st in s["steps"]] == pytest.approx([0.656698436475301, 0.629139121099822], rel=1e-9)
    assert s["predictors"] == ["x1", "x2"]
    assert table_rows(result, "reg_steps") and result["tables"][3]["footnotes"] == [
        "Backward: removal criterion p > .10."]


def test_backward_keeps_one_and_stepwise_may_choose_none(engine_state):
    load(["y", "a", "b"], {"y": [1, 3, 2, 5, 4, 6, 5, 2], "a": [1, 1, 2, 1, 2, 2, 1, 2],
                           "b": [5, 3, 4, 4, 3, 5, 4, 4]})
    s = run("regression_linear", {"dependent": "y", "predictors": ["a"], "selection": "backward"})["summary"]
    assert s["steps"] == [] and s["predictors"] == ["a"]
    s = run("regression_linear", {"dependent": "y", "predictors": ["a", "b"], "selection": "backward"})["summary"]
    assert len(s["predictors"]) == 1 and len(s["steps"]) == 1
    with pytest.raises(ValueError, match="逐步回归未选出任何自变量"):
        run("regression_linear", {"dependent": "y", "predictors": ["a", "b"], "selection": "stepwise"})


def test_exports_have_null_for_unused_rows(engine_state):
    # Row 2 lacks a predictor that stepwise drops later; it is still excluded.
    x = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    noise = [0.3, None, -0.2, 0.5, 0.1, -0.4]
    load(["y", "x", "z", "label"], {"y": [2.1, 3.9, 6.2, 7.8, 10.1, 12.0], "x": x, "z": noise,
                                      "label": ["a"] * 6})
    result = run("regression_linear", {"dependent": "y", "predictors": ["x", "z"], "selection": "stepwise",
                                       "savePred": True, "saveResid": True}, "en-US")
    assert result["n"] == 5 and result["summary"]["predictors"] == ["x"]
    pred, resid = result["exports"]
    assert (pred["name"], pred["label"], resid["name"], resid["label"]) == (
        "pred_y", "Predicted value", "resid_y", "Residual")
    assert pred["values"][1] is None and resid["values"][1] is None
    # R: lm(y ~ x) on rows 1, 3, 4, 5, 6
    b0, b1 = 0.132432432432436, 1.97567567567568
    for row in (0, 2, 3, 4, 5):
        assert pred["values"][row] == pytest.approx(b0 + b1 * x[row], rel=1e-12)
        assert pred["values"][row] + resid["values"][row] == pytest.approx([2.1, 3.9, 6.2, 7.8, 10.1, 12.0][row])
    assert "exports" not in run("regression_linear", {"dependent": "y", "predictors": ["x"]})


def test_fitted_values_only_up_to_5000_cases(engine_state):
    import numpy as np
    rng = np.random.default_rng(3)
    for n, present in ((5000, True), (5001, False)):
        x = rng.standard_normal(n)
        load(["y", "x"], {"y": list(2 * x + rng.standard_normal(n)), "x": list(x)})
        s = run("regression_linear", {"dependent": "y", "predictors": ["x"]})["summary"]
        assert ("fitted" in s) is present and ("residuals" in s) is present


@pytest.mark.parametrize("params, message", [
    ({"dependent": "y", "predictors": []}, "Please select at least one predictor"),
    ({"dependent": "y"}, "Please select at least one predictor"),
    ({"dependent": "y", "predictors": ["y", "x"]}, "The dependent variable cannot also be a predictor"),
    ({"dependent": "y", "predictors": ["x"], "selection": "forward"}, "Unknown variable selection method: forward"),
    ({"dependent": "y", "predictors": ["nope"]}, "Variable not found: nope"),
    ({"dependent": "y", "predictors": ["x"], "savePred": "yes"}, "Parameter savePred must be true or false"),
    ({"predictors": ["x"]}, "Missing parameter: dependent"),
    ({"dependent": "y", "predictors": ["x", "c"]},
     'The predictor "c" is constant over the analysed cases and cannot be estimated with the constant'),
    ({"dependent": "y", "predictors": ["x", "x2"]}, "The predictors are perfectly collinear; the model cannot be estimated"),
])
def test_refusals(engine_state, params, message):
    load(["y", "x", "x2", "c"], {"y": [1, 3, 2, 5, 4], "x": [1, 2, 3, 4, 5], "x2": [2, 4, 6, 8, 10],
                                 "c": [7] * 5})
    assert refusal("regression_linear", params, "en-US") == message


def test_minimum_cases(engine_state):
    load(["y", "a", "b"], {"y": [1, 3, 2, None], "a": [1, 2, 4, 5], "b": [3, 1, 2, 2]})
    assert run("regression_linear", {"dependent": "y", "predictors": ["a"]})["n"] == 3
    with pytest.raises(ValueError, match="有效样本不足"):
        run("regression_linear", {"dependent": "y", "predictors": ["a", "b"]})


def test_exact_fit_gives_empty_cells_not_noise(engine_state):
    load(["y", "x"], {"y": [3, 5, 7, 9, 11], "x": [1, 2, 3, 4, 5]})
    result = run("regression_linear", {"dependent": "y", "predictors": ["x"]})
    s = result["summary"]
    assert s["coefficients"][0]["b"] == pytest.approx(2.0, rel=1e-14)
    assert s["r2"] == 1.0 and s["f"] is None and s["durbinWatson"] is None
    assert s["residuals"] == [0.0] * 5
    d = s["diagnostics"]
    assert (d["shapiroW"], d["shapiroP"], d["breuschPaganLM"], d["maxCooksD"]) == (None, None, None, None)
    diag = table_rows(result, "reg_diagnostics")
    assert diag[4][1] == diag[5][1] == diag[6][1] == ""
    assert result["warnings"] == []
