"""GEE: the independence structure against R's glm estimates with a hand sandwich
(reference_gee.R; no GEE package is installed for R here), the exchangeable and
autoregressive structures by their defining properties, and the refusals."""

import pytest

from conftest import load, run, table_rows, var, refusal, NOT_CONVERGED

CL = [c for c in range(1, 9) for _ in range(4)]
X = [3.5, 3.4, 4.7, 4.4, 5.9, 2.6, 7.4, 5, 4.5, 4.3, 7.6, 4.1, 5.1, 4.5, 8.7, 3.3, 4.8, -0.2, 6.8, 3.6,
     8.5, 5.4, 4.5, 6.9, 3.6, 10.4, 5.4, 3.6, 5.8, 5.7, 3.2, 4.4]
Y = [2.99, 1.73, 3.66, 4.63, 5.85, 2.27, 3.87, 2.36, 2.28, 2.62, 6.58, 2.53, 1.68, 2.29, 4.14, 0.54, 4.02,
     1.66, 7.01, 4.38, 4.71, 1.68, 2.9, 3.98, 2.57, 5.71, 3.81, 4.7, 4.54, 5.51, 2.94, 1.33]
CNT = [1, 2, 2, 6, 3, 5, 3, 6, 4, 6, 5, 4, 0, 1, 3, 0, 3, 3, 2, 4, 3, 4, 3, 3, 1, 5, 3, 1, 4, 2, 1, 1]


YB = [int(v > 3) for v in Y]


def load_data(cluster=CL, kind="numeric"):
    load(["x", "y", "cnt", "yb", var("cl", kind)], {"x": X, "y": Y, "cnt": CNT, "yb": YB, "cl": cluster})


@pytest.mark.parametrize("dependent, family, b, se", [
    ("y", "gaussian", [1.05221765883958, 0.48202623864395], [0.444690349107661, 0.0650537194122289]),
    ("cnt", "poisson", [0.753594947230013, 0.0626340497746094], [0.345119784821658, 0.0453368060087138]),
    ("yb", "binomial", [-6.63862407558074, 1.36916274503227], [2.02162413490916, 0.356108745872548]),
])
def test_independence_is_glm_with_the_sandwich(engine_state, dependent, family, b, se):
    load_data()
    result = run("gee", {"dependent": dependent, "predictors": ["x"], "cluster": "cl", "family": family}, "en-US")
    s = result["summary"]
    c = s["coefficients"][0]
    assert c["b"] == pytest.approx(b[1], rel=1e-7) and c["se"] == pytest.approx(se[1], rel=1e-6)
    assert c["ciHigh"] == pytest.approx(c["b"] + 1.959963984540054 * c["se"], rel=1e-9)
    constant = table_rows(result, "gee_coefficients")[0]
    assert constant[0] == "(Constant)" and constant[5] == ""
    assert float(constant[1]) == pytest.approx(b[0], abs=6e-4) and float(constant[2]) == pytest.approx(se[0], abs=6e-4)
    assert (s["clusters"], s["n"], s["correlation"], s["cluster"]) == (8, 32, "independence", "cl")
    assert table_rows(result, "gee_fit") == [["Family", family.capitalize()],
                                             ["Working correlation", "Independence"],
                                             ["Clusters", "8"], ["Observations", "32"]]
    assert result["tables"][1]["footnotes"] == ["Standard errors are cluster-robust (sandwich) estimates."]


def test_text_clusters_and_structures(engine_state):
    load_data([chr(ord("a") + c) for c in CL], "string")
    s = {}
    for structure in ("independence", "exchangeable", "AR1"):
        result = run("gee", {"dependent": "y", "predictors": ["x"], "cluster": "cl", "correlation": structure})
        s[structure] = result["summary"]["coefficients"][0]["b"]
        assert result["summary"]["clusters"] == 8
    assert table_rows(result, "gee_fit")[1] == ["工作相关结构", "一阶自回归（AR1）"]
    assert s["exchangeable"] != pytest.approx(s["independence"], rel=1e-6)
    # Reordering the rows within each cluster moves the AR1 estimate, not the independence one.
    order = [i for c in range(8) for i in (4 * c + 3, 4 * c + 2, 4 * c + 1, 4 * c)]
    load(["x", "y", var("cl", "string")], {"x": [X[i] for i in order], "y": [Y[i] for i in order],
                                            "cl": [chr(ord("a") + CL[i]) for i in order]})
    ar1 = run("gee", {"dependent": "y", "predictors": ["x"], "cluster": "cl", "correlation": "AR1"})
    ind = run("gee", {"dependent": "y", "predictors": ["x"], "cluster": "cl"})
    assert ar1["summary"]["coefficients"][0]["b"] != pytest.approx(s["AR1"], rel=1e-6)
    assert ind["summary"]["coefficients"][0]["b"] == pytest.approx(s["independence"], rel=1e-10)


@pytest.mark.parametrize("structure", ["independence", "AR1"])
def test_ar1_without_positive_correlation_in_pairs(engine_state, structure):
    # R: lm(y ~ x) with the cluster sandwich by hand (reference_gee.R); the pairs' residuals
    # move against each other, so the AR1 correlation is 0 and the fit that of independence.
    y = [2.1, 0.9, 4.2, 2.8, 6.1, 3.9, 8.2, 6.1, 9.9, 8.0, 12.1, 10.2]
    load(["x", "y", "c"], {"x": list(range(1, 13)), "y": y, "c": [c for c in range(1, 7) for _ in range(2)]})
    result = run("gee", {"dependent": "y", "predictors": ["x"], "cluster": "c", "correlation": structure})
    c = result["summary"]["coefficients"][0]
    assert (c["b"], c["se"]) == pytest.approx((0.896153846153846, 0.0287243732074003), rel=1e-9)
    constant = table_rows(result, "gee_coefficients")[0]
    assert (constant[1], constant[2]) == ("0.383", "0.155")


@pytest.mark.parametrize("structure", ["exchangeable", "AR1"])
@pytest.mark.parametrize("family, dependent", [("gaussian", "y"), ("poisson", "cnt"),
                                               ("binomial", "yb")])
def test_a_fit_stopped_short_says_so(engine_state, monkeypatch, structure, family, dependent):
    import gee
    load_data()
    params = {"dependent": dependent, "predictors": ["x"], "cluster": "cl", "family": family,
              "correlation": structure}
    assert run("gee", params)["warnings"] == []
    # One iteration: the working correlation is estimated once, after the only update of the
    # estimates, which the library's own flag still calls converged.
    monkeypatch.setattr(gee, "MAX_ITERATIONS", 1)
    for locale in ("zh-CN", "en-US"):
        assert run("gee", params, locale)["warnings"] == [NOT_CONVERGED[locale]]


@pytest.mark.parametrize("params, message", [
    ({"dependent": "y", "predictors": [], "cluster": "cl"}, "Please select at least one predictor"),
    ({"dependent": "y", "predictors": ["y"], "cluster": "cl"}, "The dependent variable cannot also be a predictor"),
    ({"dependent": "y", "predictors": ["x"]}, "Please select a cluster variable"),
    ({"dependent": "y", "predictors": ["x", "cl"], "cluster": "cl"}, "The cluster variable cannot also be a predictor"),
    ({"dependent": "y", "predictors": ["x"], "cluster": "cl", "family": "gamma"}, "Unknown family: gamma"),
    ({"dependent": "y", "predictors": ["x"], "cluster": "cl", "correlation": "ar1"},
     "Unknown working correlation structure: ar1"),
    ({"dependent": "y", "predictors": ["x"], "cluster": "one"}, "The cluster variable needs at least 2 distinct values"),
])
def test_refusals(engine_state, params, message):
    load(["x", "y", "cl", "one"], {"x": X, "y": Y, "cl": CL, "one": [1] * 32})
    assert refusal("gee", params, "en-US") == message


def test_cluster_count_is_bounded(engine_state, monkeypatch):
    import gee
    monkeypatch.setattr(gee, "MAX_CLUSTERS", 5)
    load_data()
    with pytest.raises(ValueError, match="有 8 个不同取值，超过上限 5"):
        run("gee", {"dependent": "y", "predictors": ["x"], "cluster": "cl"})
