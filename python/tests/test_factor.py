"""Exploratory factor analysis against R (reference_factor.R): extraction, rotation,
communalities, the variance table, scores and the fallback."""

import numpy as np
import pytest

import factor
from conftest import load, run, table_rows
from items40 import ITEMS, NAMES

# R: eigen(cor(X))$values
EIGEN = [2.7467893650, 1.7374720992, 0.6262326826, 0.4214565461, 0.2620006202, 0.2060486870]
# R: |eigenvectors[, 1:2] %*% diag(sqrt(values[1:2]))|, column-major
PCA_ABS = [0.4663654772, 0.6948511241, 0.4931088288, 0.7974894442, 0.8428543569, 0.6759625170,
           0.7454818394, 0.4654128238, 0.6102301884, 0.4198423676, 0.2960565128, 0.5734299213]
# R: |varimax(L, normalize = FALSE, eps = 1e-12)$loadings|
VARIMAX_ABS = [0.0383170947, 0.3086646693, 0.0603757269, 0.8949831758, 0.8621961053, 0.8819150302,
               0.8785053964, 0.7772729914, 0.7822352405, 0.1061232410, 0.2338178812, 0.0892920968]
# R: promax target V * abs(V)^3 on that varimax solution, lm.fit, column normalisation;
# pattern P = V %*% U, structure S = P %*% solve(t(U) %*% U), W = solve(R, S),
# scores scale(X) %*% W
PROMAX_PATTERN_ABS = [0.1463527631, 0.2195701555, 0.0340302171, 0.8989809191, 0.8499745915,
                      0.9095351247, 0.9005868875, 0.7591462767, 0.7915077576, 0.0098822273,
                      0.1437789581, 0.1880710480]
PROMAX_W_ABS = [0.0545360858, 0.0952619459, 0.0089728290, 0.3702926614, 0.3509631805, 0.3733782603,
                0.4342257215, 0.3682134356, 0.3822348609, 0.0105015641, 0.0748874614, 0.0850809990]
PROMAX_SCORES_ROW1_ABS = [0.4283132694, 2.0246203718]
# R: 1 - 1/diag(solve(R)) (GNU PSPP's FACTOR /EXTRACTION=PAF prints the same initial
# communalities to eight decimals); principal-axis iteration from it (50 iterations at most, stop when
# the norm of the change of the communalities < 1e-8)
SMC = [0.5381145244, 0.4368689983, 0.3871199090, 0.6161870822, 0.6408153600, 0.6179132675]
PAF_COMMUNALITIES = [0.7566524961, 0.5477738230, 0.3656264941, 0.7336219306, 0.7201347541,
                     0.6567794460]
PAF_VARIMAX_ABS = [0.0110039092, 0.3068866320, 0.1004043224, 0.8507450720, 0.8179637566,
                   0.8049004937, 0.8697881409, 0.6734941857, 0.5962763337, 0.0992711084,
                   0.2259868292, 0.0944173781]
# R: factanal(covmat = cor(X[, 1:5]), factors = 2, n.obs = 40, rotation = "none"); 1 - uniquenesses
# (converged); the two optimisers stop within about 1e-6 of each other.
ML_COMMUNALITIES_5 = [0.6106570378, 0.5738041244, 0.4374074000, 0.8313774582, 0.6716958693]


# The library's varimax stops at a gradient norm of 1e-5, so rotated loadings agree with R to
# about 1e-5.
def same_up_to_column_order(actual, expected_column_major, tol):
    """|actual| (k x m rows) equals the column-major |reference| with columns in some order."""
    a = np.abs(np.array(actual))
    e = np.array(expected_column_major).reshape(a.shape[1], a.shape[0]).T
    for order in ([0, 1], [1, 0]):
        if np.allclose(a[:, order], e, atol=tol):
            return True
    return False


def efa(params, locale="en-US"):
    return run("factor_efa", dict({"variables": NAMES}, **params), locale)


def test_principal_components_with_varimax(engine_state):
    load(NAMES, ITEMS)
    result = efa({})
    s = result["summary"]
    assert s["eigenvalues"] == pytest.approx(EIGEN, abs=1e-9)
    assert s["nFactors"] == 2  # two eigenvalues above 1
    assert same_up_to_column_order(s["loadings"], PCA_ABS, 1e-9)
    assert same_up_to_column_order(s["rotatedLoadings"], VARIMAX_ABS, 1e-5)
    rotated = np.array(s["rotatedLoadings"])
    assert s["communalities"] == pytest.approx((rotated ** 2).sum(axis=1).tolist(), abs=1e-12)
    assert sum(s["varianceExplained"]) == pytest.approx(sum(EIGEN[:2]) / 6, abs=1e-9)
    assert (s["extraction"], s["rotation"], s["n"]) == ("pca", "varimax", 40)
    assert [t["id"] for t in result["tables"]] == [
        "factor_kmo", "factor_communalities", "factor_variance", "factor_unrotated", "factor_rotated"]
    assert table_rows(result, "factor_kmo")[3] == ["Bartlett Sig.", "< .001"]
    assert table_rows(result, "factor_communalities")[0][:2] == ["q1", "1.000"]
    variance = table_rows(result, "factor_variance")
    assert [row[1] for row in variance] == ["2.747", "1.737"]
    assert variance[1][3] == "74.74"  # (2.7468 + 1.7375) / 6
    assert [c["key"] for c in result["tables"][3]["columns"]] == ["name", "f0", "f1"]
    assert [c["label"] for c in result["tables"][3]["columns"]][1:] == ["F1", "F2"]
    assert "exports" not in result and result["warnings"] == []


def test_promax_pattern_structure_scores_and_extraction_communalities(engine_state):
    rows = {name: list(values) for name, values in ITEMS.items()}
    rows["q3"] = rows["q3"] + [None]  # a 41st case with a missing item
    for name in NAMES:
        if name != "q3":
            rows[name] = rows[name] + [4]
    load(NAMES, rows)
    result = efa({"rotation": "promax", "saveScores": True})
    s = result["summary"]
    assert same_up_to_column_order(s["rotatedLoadings"], PROMAX_PATTERN_ABS, 1e-5)
    # Oblique: communalities and explained variance stay those of the extraction.
    loadings = np.array(s["loadings"])
    assert s["communalities"] == pytest.approx((loadings ** 2).sum(axis=1).tolist(), abs=1e-12)
    assert s["varianceExplained"] == pytest.approx([EIGEN[0] / 6, EIGEN[1] / 6], abs=1e-9)
    assert [row[2] for row in table_rows(result, "factor_variance")] == ["45.78", "28.96"]
    coef = [[float(c) for c in row[1:]] for row in table_rows(result, "factor_score_coef")]
    assert same_up_to_column_order(coef, PROMAX_W_ABS, 6e-4)
    exports = result["exports"]
    assert [e["name"] for e in exports] == ["F1", "F2"]
    assert exports[0]["label"] == "Factor score"
    assert all(len(e["values"]) == 41 and e["values"][40] is None for e in exports)
    first = sorted(abs(e["values"][0]) for e in exports)
    assert first == pytest.approx(sorted(PROMAX_SCORES_ROW1_ABS), abs=1e-5)


def test_principal_axis_and_maximum_likelihood(engine_state):
    load(NAMES, ITEMS)
    result = efa({"extraction": "paf"})
    s = result["summary"]
    assert s["communalities"] == pytest.approx(PAF_COMMUNALITIES, abs=1e-7)
    assert same_up_to_column_order(s["rotatedLoadings"], PAF_VARIMAX_ABS, 1e-5)
    # The initial communality of a common-factor solution is the squared multiple correlation.
    assert [row[1] for row in table_rows(result, "factor_communalities")] == [f"{v:.3f}" for v in SMC]
    assert [row[1] for row in table_rows(result, "factor_variance")] == ["", ""]

    result = run("factor_efa", {"variables": NAMES[:5], "extraction": "ml", "nFactors": 2,
                                "rotation": "none"}, "en-US")
    assert result["warnings"] == []
    assert result["summary"]["communalities"] == pytest.approx(ML_COMMUNALITIES_5, abs=1e-5)
    assert [t["id"] for t in result["tables"]][-1] == "factor_loadings"
    assert result["summary"]["rotatedLoadings"] == result["summary"]["loadings"]


def test_maximum_likelihood_that_does_not_converge_falls_back(engine_state):
    # Two factors on all six items end in a Heywood case (R's factanal stops at the 0.005
    # uniqueness bound for q1); the optimiser does not converge.
    load(NAMES, ITEMS)
    result = efa({"extraction": "ml"})
    s = result["summary"]
    assert result["warnings"] == ["Factor extraction did not converge (maximum-likelihood "
                                  "iterations did not converge); fell back to principal components."]
    assert s["extraction"] == "ml"
    assert same_up_to_column_order(s["loadings"], PCA_ABS, 1e-9)
    assert [row[1] for row in table_rows(result, "factor_variance")] == ["", ""]
    assert table_rows(result, "factor_communalities")[0][1] == "1.000"


@pytest.mark.parametrize("extraction", ["paf", "ml"])
def test_a_library_failure_falls_back_without_its_text(engine_state, monkeypatch, extraction):
    def failing_fit(self, *args, **kwargs):
        raise np.linalg.LinAlgError("SVD did not converge in Linear Least Squares")

    monkeypatch.setattr(factor.Factor, "fit", failing_fit)
    load(NAMES, ITEMS)
    result = efa({"extraction": extraction}, "zh-CN")
    assert result["warnings"] == ["因子提取未收敛（提取计算失败），已回退为主成分提取。"]
    assert result["summary"]["extraction"] == extraction
    assert same_up_to_column_order(result["summary"]["loadings"], PCA_ABS, 1e-9)
    assert [row[1] for row in table_rows(result, "factor_variance")] == ["", ""]


def test_number_of_factors(engine_state):
    load(NAMES, ITEMS)
    assert efa({"nFactors": 9})["summary"]["nFactors"] == 6
    assert efa({"nFactors": 1.9})["summary"]["nFactors"] == 1
    # Orthogonal columns: every eigenvalue is exactly 1, none above it; still one factor.
    h = {"a": [1, 1, 1, 1, -1, -1, -1, -1], "b": [1, 1, -1, -1, 1, 1, -1, -1],
         "c": [1, -1, 1, -1, 1, -1, 1, -1]}
    load(list(h), h)
    result = run("factor_efa", {"variables": list(h), "rotation": "none"})
    assert result["summary"]["nFactors"] == 1
    assert result["summary"]["eigenvalues"] == pytest.approx([1, 1, 1], abs=1e-12)


def test_refusals(engine_state):
    load(NAMES + ["copy"], dict(ITEMS, copy=ITEMS["q2"]))
    cases = [
        ({"variables": ["q1", "q2"]}, "Exploratory factor analysis requires at least 3 variables"),
        ({"extraction": "minres"}, "Unknown extraction method: minres"),
        ({"rotation": "oblimin"}, "Unknown rotation method: oblimin"),
        ({"variables": ["q1", "q2", "copy"]}, "KMO cannot be computed"),
        ({"nFactors": "two"}, "nFactors"),
        ({"saveScores": "yes"}, "saveScores"),
    ]
    for params, message in cases:
        with pytest.raises(ValueError, match=message):
            efa(params)


@pytest.mark.parametrize("limit, refused", [(18, False), (17, True)])
def test_likelihood_extraction_is_bounded_by_its_parameter_count(engine_state, monkeypatch, limit, refused):
    # Five items and two factors: 5 x (2 + 1) = 15 parameters; six items: 18.
    monkeypatch.setattr(factor, "MAX_ML_PARAMETERS", limit)
    load(NAMES, ITEMS)
    params = {"variables": NAMES, "extraction": "ml", "nFactors": 2}
    if refused:
        with pytest.raises(ValueError, match="at most 17 parameters .* this request has 18"):
            run("factor_efa", params, "en")
    else:
        assert run("factor_efa", params, "en")["summary"]["nFactors"] == 2
    # Principal axis has no such optimiser and is not bounded by it.
    assert run("factor_efa", dict(params, extraction="paf"), "en")["summary"]["nFactors"] == 2
