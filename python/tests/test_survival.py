"""Survival analysis against R's survival package (survfit, survdiff, coxph with Breslow
ties; reference_survival.R), the hand-counted small cases and the refusals."""

import pytest

import models
from conftest import load, run, table_rows, var, refusal

NOT_CONVERGED = ("The iterative fit did not converge: the results below are not at the optimum "
                 "and are shown for reference only.")

TIME = [12, 9, 13, 23, 3, 21, 5, 9, 3, 26, 37, 25, 5, 9, 5, 43, 9, 32, 4, 9, 40, 43, 10, 1, 27, 9, 3, 2,
        7, 3, 7, 7, 33, 3, 23, 16, 26, 33, 19, 19]
STATUS = [1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1,
          1, 1, 0, 1, 1, 1, 1, 1]
G = [1, 2, 3] * 13 + [1]
AGE = [52, 58, 62, 51, 62, 60, 61, 69, 50, 70, 54, 51, 54, 62, 61, 58, 52, 55, 70, 62, 55, 52, 58, 47, 56,
       54, 69, 68, 59, 51, 67, 67, 66, 66, 57, 66, 70, 60, 52, 66]
X = [0.78, 0.65, 0.38, 0.01, 0.96, 0.84, 0.21, 0.49, 0.64, 0.92, 0.01, 0.27, 0.44, 0.83, 0.87, 0.25, 0.32,
     0.31, 0.18, 0.68, 0.77, 0.68, 0.21, 0.71, 0.61, 0.34, 0.04, 0.4, 0.08, 0.31, 0.33, 0.08, 0.15, 0.15,
     0.91, 0.7, 0.82, 0.67, 0.22, 0.46]


def load_data():
    load(["time", "status", var("g", value_labels={"1": "A", "2": "B"}), "age", "x"],
         {"time": TIME, "status": STATUS, "g": G, "age": AGE, "x": X})


def test_groups_logrank_and_cox_match_r(engine_state):
    load_data()
    result = run("survival", {"time": "time", "event": "status", "group": "g", "covariates": ["age", "x"]},
                 "en-US")
    s = result["summary"]
    assert (s["n"], s["events"]) == (40, 34)
    # R: survfit(Surv(time, status) ~ 1): the estimate first falls to .493 at 10.
    assert s["median"] == 10
    # R: survfit(Surv(time, status) ~ g); group 1 is exactly 0.5 at 12 (R's table prints the
    # midpoint 15.5; here the first time at or below 0.5 is the median).
    assert [(g["label"], g["n"], g["events"], g["median"]) for g in s["groups"]] == [
        ("A", 14, 11, 12), ("B", 13, 11, 9), ("3", 13, 12, 16)]
    curve = s["curves"][0]
    assert curve["times"] == [0, 2, 3, 4, 5, 7, 12, 19, 26, 27, 43]
    assert curve["survival"] == pytest.approx(
        [1, 0.928571428571429, 0.857142857142857, 0.785714285714286, 0.642857142857143, 0.571428571428571,
         0.5, 0.428571428571429, 0.342857142857143, 0.228571428571429, 0.114285714285714], rel=1e-12)
    assert s["curves"][1]["survival"][-1] == 0
    # R: survdiff(Surv(time, status) ~ g)
    assert s["logRank"]["chi2"] == pytest.approx(0.805136285609743, rel=1e-9)
    assert s["logRank"]["p"] == pytest.approx(0.668600777041533, rel=1e-9)
    assert s["logRank"]["df"] == 2
    # R: coxph(Surv(time, status) ~ age + x, ties = "breslow")
    assert [c["b"] for c in s["cox"]] == pytest.approx([0.0416643697283528, -0.399803488492732], rel=1e-6)
    assert [c["se"] for c in s["cox"]] == pytest.approx([0.0292107599018209, 0.606616433181792], rel=1e-6)
    assert [c["p"] for c in s["cox"]] == pytest.approx([0.153771266277307, 0.509849976671682], rel=1e-6)
    c = s["cox"][0]
    assert c["z"] == pytest.approx(c["b"] / c["se"])
    assert c["hr"] == pytest.approx(1.04254456, rel=1e-6)
    assert [t["id"] for t in result["tables"]] == ["survival_km", "survival_logrank", "survival_cox"]
    assert table_rows(result, "survival_km")[0] == ["A", "14", "11", "12.00"]
    assert table_rows(result, "survival_logrank") == [["Chi-Square", "0.805"], ["df", "2"], ["Sig.", ".669"]]
    row = table_rows(result, "survival_cox")[0]
    assert row[:2] == ["age", "0.042"] and row[5].startswith("[0.985, ")


def test_hand_counted_curve_without_group(engine_state):
    # Times 1, 2, 3, 4 with events 1, 0, 1, 1: S = 3/4 at 1, 3/4 x 1/2 at 3, 0 at 4.
    load(["t", "e"], {"t": [1, 2, 3, 4], "e": [1, 0, 1, 1]})
    result = run("survival", {"time": "t", "event": "e", "group": "", "covariates": []})
    s = result["summary"]
    curve = s["curves"][0]
    assert (curve["label"], curve["times"]) == ("总体", [0, 1, 3, 4])
    assert curve["survival"] == pytest.approx([1, 0.75, 0.375, 0], abs=1e-15)
    assert s["median"] == 3 and (s["n"], s["events"]) == (4, 3)
    assert s["logRank"] is None and s["cox"] == [] and s["group"] is None
    assert [t["id"] for t in result["tables"]] == ["survival_km"]
    assert table_rows(result, "survival_km") == [["总体", "4", "3", "3.00"]]


def test_ties_single_group_and_not_reached(engine_state):
    # An event at 2 tied with a censoring at 2: both are at risk there (S = 1 - 1/3).
    load(["t", "e", var("g", "string")], {"t": [1, 2, 2, 5], "e": [0, 1, 0, 0], "g": ["x"] * 4})
    s = run("survival", {"time": "t", "event": "e", "group": "g"}, "en-US")
    summary = s["summary"]
    assert summary["curves"][0]["survival"] == pytest.approx([1, 2 / 3])
    assert summary["median"] is None and summary["logRank"] is None
    assert table_rows(s, "survival_km") == [["x", "4", "1", "Not reached"]]


@pytest.mark.parametrize("data, message", [
    ({"t": [1, 2, 3, 4], "e": [1, 2, 1, 2]}, "The event variable must be coded 0/1 (1 = event, 0 = censored)"),
    ({"t": [1, 2, 3, 4], "e": [0, 0, 0, 0]}, "No events were observed"),
    ({"t": [1, 2, None, 4], "e": [1, 0, 1, None]}, "Too few valid cases"),
])
def test_refusals(engine_state, data, message):
    load(["t", "e"], data)
    assert refusal("survival", {"time": "t", "event": "e"}, "en-US") == message


def test_id_column_as_group_is_refused(engine_state):
    n = 250
    load(["t", "e", "id"], {"t": list(range(1, n + 1)), "e": [1] * n, "id": list(range(n))})
    with pytest.raises(ValueError, match="超过上限 200"):
        run("survival", {"time": "t", "event": "e", "group": "id"})


def test_three_cases_suffice(engine_state):
    load(["t", "e"], {"t": [3, 1, 2], "e": [1, 0, 1]})
    assert run("survival", {"time": "t", "event": "e"})["n"] == 3


def test_cox_fit_that_does_not_converge_says_so(engine_state, monkeypatch):
    # x orders the event times exactly: the partial likelihood rises without bound in b
    # (R: coxph(Surv(t, e) ~ x, ties = "breslow") "Ran out of iterations and did not converge").
    load(["t", "e", "x"], {"t": [1, 2, 3, 4, 5, 6, 7, 8], "e": [1, 1, 1, 1, 1, 1, 0, 1],
                           "x": [8, 7, 6, 5, 4, 3, 2, 1]})
    result = run("survival", {"time": "t", "event": "e", "covariates": ["x"]}, "en-US")
    assert result["warnings"] == [NOT_CONVERGED]
    assert result["summary"]["cox"][0]["b"] > 5
    # A fit stopped short of its optimum, on data where it has one, says so as well.
    load_data()
    params = {"time": "time", "event": "status", "covariates": ["age", "x"]}
    assert run("survival", params, "en-US")["warnings"] == []
    monkeypatch.setattr(models, "MAX_ITERATIONS", 1)
    assert run("survival", params, "en-US")["warnings"] == [NOT_CONVERGED]


@pytest.mark.parametrize("block", [3, 5, 1 << 22])
def test_log_rank_by_blocks_of_event_times(engine_state, monkeypatch, block):
    # The at-risk counts are taken a block of event times at a time: any block size gives
    # R's statistic (survdiff, as above).
    import survival
    monkeypatch.setattr(survival, "RISK_BLOCK", block)
    load_data()
    s = run("survival", {"time": "time", "event": "status", "group": "g"})["summary"]
    assert s["logRank"]["chi2"] == pytest.approx(0.805136285609743, rel=1e-9)
