"""Reliability: alpha, omega, item-total statistics and the odd/even split half."""

import pytest

from conftest import load, run, table_rows
from items40 import ITEMS

FIVE = ["q1", "q2", "q3", "q4", "q5"]
# Hand formulas in R, reference_reliability.R. GNU PSPP agrees to its eight printed decimals:
# SET FORMAT=F12.8. RELIABILITY /VARIABLES=q1 q2 q3 q4 q5 /MODEL=ALPHA /SUMMARY=TOTAL, and
# /VARIABLES=q1 q3 q5 q2 q4 /MODEL=SPLIT(3) for the halves (equal-length Spearman-Brown).
ALPHA = 0.7347121455
ALPHA_IF_DELETED = [0.7026839827, 0.6452885411, 0.7239675304, 0.6974895984, 0.6661006156]
CITC = [0.4588060627, 0.6158826916, 0.3938781270, 0.4756796400, 0.5572616849]
MEAN = [3.975, 4.175, 4.05, 3.65, 3.875]
SD = [1.1872722454, 1.2171319799, 1.1311441904, 1.3690723043, 1.5390223337]
SPLIT_R, SPEARMAN_BROWN, FIRST_ALPHA, SECOND_ALPHA = 0.6869270070, 0.8144122469, 0.5318226440, 0.4937419076
OMEGA = 0.7428478416


def test_five_items_against_reference(engine_state):
    load(FIVE, {name: ITEMS[name] for name in FIVE})
    result = run("reliability", {"variables": FIVE}, "en-US")
    s = result["summary"]
    assert s["alpha"] == pytest.approx(ALPHA, abs=1e-10)
    assert s["omega"] == pytest.approx(OMEGA, abs=1e-8)
    assert (s["nItems"], s["n"], result["n"]) == (5, 40, 40)
    assert [it["alphaIfDeleted"] for it in s["items"]] == pytest.approx(ALPHA_IF_DELETED, abs=1e-10)
    assert [it["correctedItemTotal"] for it in s["items"]] == pytest.approx(CITC, abs=1e-10)
    assert [it["mean"] for it in s["items"]] == pytest.approx(MEAN, abs=1e-12)
    assert [it["sd"] for it in s["items"]] == pytest.approx(SD, abs=1e-10)
    half = s["splitHalf"]
    assert (half["firstItems"], half["secondItems"]) == (["q1", "q3", "q5"], ["q2", "q4"])
    assert half["r"] == pytest.approx(SPLIT_R, abs=1e-10)
    assert half["spearmanBrown"] == pytest.approx(SPEARMAN_BROWN, abs=1e-10)
    assert half["firstHalfAlpha"] == pytest.approx(FIRST_ALPHA, abs=1e-10)
    assert half["secondHalfAlpha"] == pytest.approx(SECOND_ALPHA, abs=1e-10)
    assert result["title"] == "Reliability Analysis"
    assert table_rows(result, "reliability_stats") == [["5", "40", "0.735", "0.743"]]
    assert table_rows(result, "reliability_items")[0] == ["q1", "3.98", "1.187", "0.459", "0.703"]
    assert table_rows(result, "reliability_split")[:2] == [["First half", "q1, q3, q5"], ["Second half", "q2, q4"]]
    assert table_rows(result, "reliability_split")[3] == ["Spearman-Brown coefficient", "0.814"]
    assert [t["footnotes"] for t in result["tables"]] == [
        ["α ≥ 0.7 is conventionally acceptable and α ≥ 0.8 is good."], [], []]
    chinese = run("reliability", {"variables": FIVE})
    assert table_rows(chinese, "reliability_split")[0] == ["前半题项", "q1、q3、q5"]


def test_small_scales_and_switches(engine_state):
    load(FIVE + ["one"], dict({name: ITEMS[name] for name in FIVE}, one=[1] * 40))
    two = run("reliability", {"variables": ["q1", "q2"], "splitHalf": True})
    assert two["summary"]["omega"] is None
    assert [it["alphaIfDeleted"] for it in two["summary"]["items"]] == [None, None]
    assert "splitHalf" not in two["summary"] and len(two["tables"]) == 2
    assert table_rows(two, "reliability_stats")[0][3] == ""
    three = run("reliability", {"variables": ["q1", "q2", "q3"]})
    assert three["summary"]["omega"] is not None and len(three["tables"]) == 2
    off = run("reliability", {"variables": FIVE, "splitHalf": False})
    assert "splitHalf" not in off["summary"] and len(off["tables"]) == 2
    # A constant item has no item-total correlation: an empty cell and a null.
    constant = run("reliability", {"variables": ["q1", "q2", "one"]})
    assert constant["summary"]["items"][2]["correctedItemTotal"] is None
    assert table_rows(constant, "reliability_items")[2][3] == ""


def test_no_spread_in_the_sum_and_refusals(engine_state):
    load(["a", "b", "c"], {"a": [1, 2, 3, None], "b": [3, 2, 1, 5], "c": [2, 2, 2, 2]})
    flat = run("reliability", {"variables": ["a", "b"]})
    # a + b is 4 on every complete case: alpha cannot be formed.
    assert flat["summary"]["alpha"] is None and flat["summary"]["n"] == 3
    assert table_rows(flat, "reliability_stats")[0][2] == ""
    with pytest.raises(ValueError, match="至少需要 2 个题项"):
        run("reliability", {"variables": ["a"]})
    with pytest.raises(ValueError, match="Variable not found: z"):
        run("reliability", {"variables": ["a", "z"]}, "en")
    load(["a", "b"], {"a": [1, 2, None], "b": [3, 2, 1]})
    with pytest.raises(ValueError, match="Too few valid cases for reliability analysis"):
        run("reliability", {"variables": ["a", "b"]}, "en")
