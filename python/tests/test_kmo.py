"""KMO and Bartlett's test: reference numbers, the judgement bands and the refusals."""

import pytest

import kmo
from conftest import load, run, table_rows
from items40 import ITEMS, NAMES

# Hand formulas in R, reference_factor.R (KMO from the anti-image correlations of solve(cor(X)),
# Bartlett's chi-square -(n - 1 - (2k + 5)/6) log det R on 15 df, pchisq upper tail).
KMO = 0.6595614384
MSA = [0.5148821195, 0.7974982385, 0.5843548512, 0.7495098325, 0.7081905190, 0.5942375159]
CHI2, DF, P = 97.2253713376, 15, 4.3686414308e-14


def test_kmo_reference_numbers_and_tables(engine_state):
    load(NAMES, ITEMS)
    result = run("kmo", {"variables": NAMES}, "en-US")
    s = result["summary"]
    assert s["kmo"] == pytest.approx(KMO, abs=1e-9)
    assert [m["value"] for m in s["msa"]] == pytest.approx(MSA, abs=1e-9)
    assert [m["name"] for m in s["msa"]] == NAMES
    assert s["bartlett"]["chi2"] == pytest.approx(CHI2, abs=1e-7)
    assert s["bartlett"]["df"] == DF
    assert s["bartlett"]["p"] == pytest.approx(P, rel=1e-6)
    assert s["judgement"] == "poor" and s["n"] == 40 and result["n"] == 40
    assert result["title"] == "KMO and Bartlett's Test"
    # The significance is a plain three-decimal number here, not the table-cell p form.
    assert table_rows(result, "kmo_test") == [
        ["KMO Measure of Sampling Adequacy", "0.660"], ["Bartlett's Approx. Chi-Square", "97.225"],
        ["df", "15"], ["Bartlett Sig.", "0.000"]]
    assert result["tables"][0]["footnotes"] == ["KMO is rated: poor."]
    assert table_rows(result, "kmo_msa")[0] == ["q1", "0.515"]
    assert [c["label"] for c in result["tables"][1]["columns"]] == ["Variable", "MSA"]


@pytest.mark.parametrize("value, word", [
    (0.9, "excellent"), (0.8999, "good"), (0.8, "good"), (0.7, "fair"), (0.6, "poor"),
    (0.5999, "unacceptable"), (None, None),
])
def test_judgement_bands(engine_state, value, word):
    engine_state.set_locale("en")
    assert kmo.judgement(value) == word


def test_refusals(engine_state):
    load(NAMES + ["copy", "id"], dict(ITEMS, copy=ITEMS["q1"], id=list(range(40))))
    assert pytest.raises(ValueError, run, "kmo", {"variables": ["q1", "q2"]}, "en").match(
        "KMO requires at least 3 variables")
    assert pytest.raises(ValueError, run, "kmo", {"variables": ["q1", "q2", "nope"]}, "en").match(
        "Variable not found: nope")
    # Two identical items: the correlation matrix is singular.
    message = str(pytest.raises(ValueError, run, "kmo", {"variables": ["q1", "q2", "copy"]}, "en").value)
    assert message.endswith("KMO cannot be computed")
    load(["a", "b", "c"], {"a": [1, 2, 3, 4], "b": [2, 1, 4, 3], "c": [1, 3, 2, 5]})
    # n = 4 < k + 2 = 5
    assert pytest.raises(ValueError, run, "kmo", {"variables": ["a", "b", "c"]}).match("有效样本不足")
    with pytest.raises(ValueError, match="最多 500"):
        run("kmo", {"variables": ["a"] * 501})
