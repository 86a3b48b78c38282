"""Repeated-measures ANOVA driven through the engine's load and run.

Reference numbers come from R (summary(aov(y ~ lev + Error(id / lev))) and its split-plot form,
mauchly.test, and Mauchly's chi-square, the epsilons and the corrected p by their formulas with
nu = n - 1, or n - g for the pooled covariance of g groups); tests/reference_anova_designs.R
prints every one of them.
"""

import itertools
from fractions import Fraction

import pytest

from conftest import load, run, var, table_rows

T1 = [5, 7, 6, 8, 4, 6, 7, 5]
T2 = [6, 9, 7, 8, 6, 8, 9, 5]
T3 = [9, 10, 8, 12, 7, 9, 12, 8]


def load_scores():
    # A ninth case with a missing second measurement is dropped.
    load(["t1", "t2", "t3", var("grp")],
         {"t1": T1 + [1], "t2": T2 + [None], "t3": T3 + [3], "grp": [1] * 4 + [2] * 4 + [1]})


def test_one_way_with_sphericity_and_pairs(engine_state):
    load_scores()
    result = run("anova_rm", {"variables": ["t1", "t2", "t3"], "postHoc": True})
    s = result["summary"]
    assert (s["n"], s["dropped"], s["df1"], s["df2"]) == (8, 1, 2, 14)
    # R: summary(aov(y ~ lev + Error(id / lev))): F 43.9662921348315, p 9.21944983180583e-07;
    # SS level 46.58333, error 7.41667
    assert s["F"] == pytest.approx(43.9662921348315, rel=1e-12)
    assert s["p"] == pytest.approx(9.21944983180583e-07, rel=1e-9)
    assert s["partialEtaSquared"] == pytest.approx(46.58333333333332 / 54.0, rel=1e-12)
    # R: mauchly.test(lm(M ~ 1), X = ~1)$statistic; chi-square -(nu - (2p^2 + p + 2)/(6p)) log W
    m = s["mauchly"]
    assert m["w"] == pytest.approx(0.781719479863519, rel=1e-10)
    assert m["chi2"] == pytest.approx(1.47755594516934, rel=1e-10)
    assert m["p"] == pytest.approx(0.47769731820047, rel=1e-10) and m["df"] == 2
    # R: GG 0.820829015544041 by formula; HF 1.038872128103968 by formula, clamped to 1
    assert s["greenhouseGeisser"] == pytest.approx(0.820829015544041, rel=1e-10)
    assert s["huynhFeldt"] == 1.0
    assert s["ggP"] == pytest.approx(7.18995003799502e-06, rel=1e-8)
    assert s["hfP"] == pytest.approx(s["p"])
    within = result["tables"][1]
    assert within["rows"][1][:3] == ["Greenhouse-Geisser 校正", "43.966", "1.64"]
    assert within["footnotes"] == ["已剔除存在缺失值的 1 个被试（按个案剔除）。"]
    # R: t.test(t1, t3, paired = TRUE): t -10.4199072973375, 3 p = 4.89078278830239e-05
    assert table_rows(result, "rm_posthoc")[1] == ["t1 vs t3", "-3.38", "-10.420", "< .001"]
    assert [lv["mean"] for lv in s["levels"]] == pytest.approx([6.0, 7.25, 9.375])


def test_mixed_design(engine_state):
    load_scores()
    result = run("anova_rm", {"variables": ["t1", "t2", "t3"], "between": "grp"}, "en-US")
    s = result["summary"]
    assert s["betweenVariable"] == "grp" and s["n"] == 8
    # R: summary(aov(y ~ grp * lev + Error(id / lev)))
    assert s["between"]["F"] == pytest.approx(0.498973305954827, rel=1e-10)
    assert s["between"]["p"] == pytest.approx(0.506441692041402, rel=1e-10)
    assert (s["between"]["df1"], s["between"]["df2"]) == (1, 6)
    assert s["F"] == pytest.approx(39.000000000000014, rel=1e-12) and s["df2"] == 12
    assert s["p"] == pytest.approx(5.61865569272975e-06, rel=1e-9)
    assert s["interaction"]["F"] == pytest.approx(0.209302325581396, rel=1e-10)
    assert s["interaction"]["p"] == pytest.approx(0.814049225784131, rel=1e-10)
    assert table_rows(result, "rm_between") == [
        ["Group (between-subjects)", "3.375", "1", "6", "0.499", ".506", "0.077"],
        ["Error (between-subjects)", "40.583", "", "", "", "", ""]]
    # R: pooled residual covariance of lm(M ~ grp) over nu = n - g = 6, and by formula
    # W 0.746349378042185 (mauchly.test: 0.746349378041785), chi2 1.46280726617937,
    # p 0.481233041188596, GG 0.797670405522002, HF 1.040646425073458 (clamped to 1)
    m = s["mauchly"]
    assert m["w"] == pytest.approx(0.746349378042185, rel=1e-10)
    assert m["chi2"] == pytest.approx(1.46280726617937, rel=1e-9)
    assert m["p"] == pytest.approx(0.481233041188596, rel=1e-9)
    assert s["greenhouseGeisser"] == pytest.approx(0.797670405522002, rel=1e-10)
    assert s["huynhFeldt"] == 1.0
    assert [r[0] for r in table_rows(result, "rm_descriptives")][:4] == [
        "1.0 × t1", "1.0 × t2", "1.0 × t3", "2.0 × t1"]
    assert [r[:2] for r in table_rows(result, "rm_within")] == [
        ["Measurement level (within)", "Sphericity assumed"],
        ["Measurement × Group (interaction)", "Sphericity assumed"],
        ["Measurement level (within)", "Greenhouse-Geisser correction"],
        ["Measurement × Group (interaction)", "Greenhouse-Geisser correction"],
        ["Measurement level (within)", "Huynh-Feldt correction"],
        ["Measurement × Group (interaction)", "Huynh-Feldt correction"]]


def test_two_measurements(engine_state):
    load_scores()
    result = run("anova_rm", {"variables": ["t1", "t2"], "postHoc": True})
    s = result["summary"]
    # R: t.test(t1, t2, paired = TRUE): t -3.98862017608732833, p 0.00526569102916174; F = t^2
    assert s["F"] == pytest.approx(3.98862017608732833 ** 2, rel=1e-12)
    assert s["p"] == pytest.approx(0.00526569102916174, rel=1e-10)
    assert s["mauchly"] is None
    assert (s["greenhouseGeisser"], s["huynhFeldt"]) == (1.0, 1.0)
    assert s["ggP"] == s["p"] == s["hfP"]
    assert [t["id"] for t in result["tables"]] == ["rm_descriptives", "rm_within", "rm_posthoc"]
    assert table_rows(result, "rm_posthoc") == [["t1 vs t2", "-1.25", "-3.989", ".005"]]


def test_spherical_covariance_leaves_tests_uncorrected(engine_state):
    # The six orderings of 1, 2, 3 have a compound-symmetric covariance: W = 1, both epsilons 1.
    rows = list(itertools.permutations([1.0, 2.0, 3.0]))
    load(["a", "b", "c"], {k: [r[j] for r in rows] for j, k in enumerate("abc")})
    result = run("anova_rm", {"variables": ["a", "b", "c"]})
    s = result["summary"]
    assert s["mauchly"]["w"] == pytest.approx(1.0, abs=1e-12)
    assert s["greenhouseGeisser"] == pytest.approx(1.0) and s["huynhFeldt"] == 1.0
    assert s["ggP"] == pytest.approx(s["p"]) == s["hfP"]
    corrected = table_rows(result, "rm_within")[1]
    assert corrected[2:4] == ["2.00", "10.00"]


def test_no_error_within_cases_leaves_f_empty(engine_state):
    # Every case rises by the same steps: no within-case error, so F cannot be formed (it is
    # neither 0 nor p = 1, which would report the plainest effect as none).
    load(["a", "b", "c", "g"], {"a": [1, 4, 2, 6], "b": [2, 5, 3, 7], "c": [4, 7, 5, 9], "g": [1, 1, 2, 2]})
    s = run("anova_rm", {"variables": ["a", "b", "c"], "between": "g"})["summary"]
    assert s["F"] is None and s["p"] is None and s["interaction"]["F"] is None
    assert s["partialEtaSquared"] == 1.0
    # R: summary(aov(y ~ g * lev + Error(id / lev))), stratum id: F = 0.36 (SS 6.75 and 37.5 on 1, 2)
    assert s["between"]["F"] == pytest.approx(0.36, rel=1e-12)


def test_large_level_with_a_small_spread_keeps_every_digit(engine_state):
    # Measurements at 1e12 in steps of 0.01: the level, group and cell means lose their digits
    # at that level, the sums of squares built from their differences must not. Reference: the
    # split-plot partition in exact rational arithmetic on the stored doubles.
    steps = [(3, 1, 4), (1, 5, 9), (2, 6, 5), (3, 5, 8), (9, 7, 9), (3, 2, 3), (8, 4, 6)]
    groups = [1, 1, 1, 2, 2, 2, 2]
    rows = [[1e12 + 0.01 * k for k in r] for r in steps]
    load(["t1", "t2", "t3", "g"], {"t%d" % (t + 1): [r[t] for r in rows] for t in range(3)} | {"g": groups})
    s = run("anova_rm", {"variables": ["t1", "t2", "t3"], "between": "g"})["summary"]

    Y = [[Fraction(v) for v in r] for r in rows]
    n, k = len(Y), 3
    members = {j: [i for i in range(n) if groups[i] == j] for j in (1, 2)}
    grand = sum(map(sum, Y)) / (n * k)
    level = [sum(r[t] for r in Y) / n for t in range(k)]
    row = [sum(r) / k for r in Y]
    cell = {j: [sum(Y[i][t] for i in m) / len(m) for t in range(k)] for j, m in members.items()}
    group = {j: sum(c) / k for j, c in cell.items()}
    ss_group = k * sum(len(members[j]) * (group[j] - grand) ** 2 for j in members)
    ss_error_between = k * sum((row[i] - group[groups[i]]) ** 2 for i in range(n))
    ss_level = n * sum((m - grand) ** 2 for m in level)
    ss_interaction = sum(len(members[j]) * (cell[j][t] - group[j] - level[t] + grand) ** 2
                         for j in members for t in range(k))
    ss_error = sum((Y[i][t] - row[i] - cell[groups[i]][t] + group[groups[i]]) ** 2
                   for i in range(n) for t in range(k))
    df_error = (n - 2) * (k - 1)
    assert s["F"] == pytest.approx(float(ss_level / 2 / (ss_error / df_error)), rel=1e-10)
    assert s["interaction"]["F"] == pytest.approx(
        float(ss_interaction / 2 / (ss_error / df_error)), rel=1e-10)
    assert s["between"]["F"] == pytest.approx(float(ss_group / (ss_error_between / (n - 2))), rel=1e-10)
    assert s["partialEtaSquared"] == pytest.approx(float(ss_level / (ss_level + ss_error)), rel=1e-10)


@pytest.mark.parametrize("between", [None, "g"])
def test_a_pair_that_differs_by_the_same_amount_in_every_case_has_no_t(engine_state, between):
    # t2 = t1 + 1 exactly in every case: the difference has no spread, so its t (an infinite
    # ratio) cannot be formed and both cells stay empty, in either design. The values span
    # several orders of magnitude, so centring them is not exact.
    t1 = [0.0009765625, 1000.5, 3.25, 250.125, 0.75, 4000.0625]
    load(["t1", "t2", "t3", "g"], {"t1": t1, "t2": [v + 1 for v in t1], "t3": [3, 1, 4, 1, 5, 9],
                                   "g": [1, 2, 1, 2, 1, 2]})
    params = {"variables": ["t1", "t2", "t3"], "postHoc": True}
    if between:
        params["between"] = between
    rows = table_rows(run("anova_rm", params), "rm_posthoc")
    assert rows[0] == ["t1 vs t2", "-1.00", "", ""]
    # R: t.test(t1, t3, paired = TRUE): mean difference 871.948079427083, t 1.354728283315247,
    # 3 p = 0.700499212736387
    assert rows[1] == ["t1 vs t3", "871.95", "1.355", ".700"]


def test_two_cases_leave_the_sphericity_statistics_empty(engine_state):
    # nu = 1 < p = 2: the covariance is singular by construction, so Mauchly's test and the
    # Huynh-Feldt epsilon (denominator p (nu - p eps) <= 0) cannot be formed; rank one gives
    # the Greenhouse-Geisser epsilon its lower bound 1/2.
    load(["a", "b", "c"], {"a": [1, 2], "b": [3, 5], "c": [4, 9]})
    result = run("anova_rm", {"variables": ["a", "b", "c"]})
    s = result["summary"]
    assert s["mauchly"] == {"w": None, "chi2": None, "df": 2, "p": None}
    assert s["greenhouseGeisser"] == pytest.approx(0.5) and s["huynhFeldt"] is None
    assert s["hfP"] is None
    assert table_rows(result, "rm_within")[2][2:5] == ["", "", ""]


# Five cases of four levels; the first n of them are analysed.
FEW_CASES = [[7, 7, 8, 9], [7, 9, 2, 9], [5, 7, 4, 5], [7, 5, 9, 5], [9, 6, 1, 7]]


def hand_epsilons(rows):
    """Greenhouse-Geisser and Huynh-Feldt epsilons by hand, in exact rationals: S the sample
    covariance, A = P S P with P = I - J/k the centring projection (tr A and tr A^2 equal
    those of S over any orthonormal contrasts), eps_GG = tr(A)^2 / (p tr(A^2)), and Huynh and
    Feldt's (1976) eps_HF = (n p eps_GG - 2) / (p (n - 1 - p eps_GG)) clamped to [1/p, 1]."""
    n, k = len(rows), len(rows[0])
    p = k - 1
    mean = [sum(Fraction(r[t]) for r in rows) / n for t in range(k)]
    s = [[sum((r[a] - mean[a]) * (r[b] - mean[b]) for r in rows) / (n - 1) for b in range(k)]
         for a in range(k)]
    centre = [[Fraction(int(a == b)) - Fraction(1, k) for b in range(k)] for a in range(k)]

    def times(x, y):
        return [[sum(x[i][m] * y[m][j] for m in range(k)) for j in range(k)] for i in range(k)]

    a = times(times(centre, s), centre)
    trace, square = sum(a[i][i] for i in range(k)), times(a, a)
    gg = trace * trace / (p * sum(square[i][i] for i in range(k)))
    hf = (n * p * gg - 2) / (p * (n - 1 - p * gg))
    return float(gg), float(min(max(hf, Fraction(1, p)), Fraction(1)))


@pytest.mark.parametrize("n, formed", [(3, False), (4, True), (5, True)])
def test_huynh_feldt_epsilon_needs_as_many_cases_as_levels(engine_state, n, formed):
    # Three cases of four levels: the covariance has rank 2 < p = 3, and the ratio (1.151 by
    # the formula here) is no estimate, so its cell and the corrected test stay empty rather
    # than show the clamped 1.000. With four (n = k) and five cases it is formed.
    rows = FEW_CASES[:n]
    load(["a", "b", "c", "d"], {name: [r[t] for r in rows] for t, name in enumerate("abcd")})
    result = run("anova_rm", {"variables": ["a", "b", "c", "d"]})
    s = result["summary"]
    gg, hf = hand_epsilons(rows)
    assert s["greenhouseGeisser"] == pytest.approx(gg, rel=1e-12)
    hf_cell = table_rows(result, "rm_mauchly")[5][1]
    huynh_feldt_row = table_rows(result, "rm_within")[2]
    if formed:
        assert s["huynhFeldt"] == pytest.approx(hf, rel=1e-12) and 1 / 3 < hf < 1
        assert hf_cell == "%.3f" % hf
        assert huynh_feldt_row[2] == "%.2f" % (3 * hf)
    else:
        assert s["huynhFeldt"] is None and s["hfP"] is None
        assert hf_cell == ""
        assert huynh_feldt_row[2:5] == ["", "", ""]


@pytest.mark.parametrize("params, message", [
    ({"variables": ["t1"]}, "重复测量方差分析至少需要 2 个测量变量"),
    ({"variables": ["t1", "nope"]}, "变量不存在：nope"),
    ({"variables": ["t1", "t2"] * 51}, "相关测量变量超过 100 个"),
    ({"variables": ["t1", "short"]}, "有效样本不足"),
    ({"variables": ["t1", "t2"], "between": "few"}, "有效样本不足"),
    ({"variables": ["t1", "t2"], "between": "one"}, "分组变量至少需要两个水平"),
    ({"variables": ["t1", "t2"], "between": "id"}, "变量「id」的取值超过 200 个"),
    ({"variables": ["t1", "t2"], "between": 3}, "参数 between 必须是一个变量名"),
])
def test_input_errors(engine_state, params, message):
    n = 300
    load(["t1", "t2", "short", "few", "one", "id"],
         {"t1": [float(i % 7) for i in range(n)], "t2": [float(i % 5) for i in range(n)],
          "short": [1] + [None] * (n - 1), "few": [1, 2, 1] + [None] * (n - 3), "one": [1] * n,
          "id": list(range(n))})
    with pytest.raises(ValueError) as error:
        run("anova_rm", params)
    assert str(error.value).startswith(message)
