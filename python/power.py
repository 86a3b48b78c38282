"""A-priori and post-hoc power for seven tests: given two of sample size, power and effect
size (and alpha), the third.

t, F, chi-square and normal tests go through the library's power classes and their own
root finding (two-sided where a side applies); the correlation uses Fisher's z:
n = ((z_a + z_b) / z(r))² + 3, power = Φ(|z(r)| sqrt(n - 3) - z_a), r = tanh((z_a + z_b) / sqrt(n - 3)).
"""

import math

import numpy as np
from scipy import stats
from statsmodels.stats.power import (FTestAnovaPower, GofChisquarePower, NormalIndPower,
                                     TTestIndPower, TTestPower)

from engine import register, fnum, col, table
from i18n import tr
from numerics import quiet_numerics
from params import param_number

TEST_LABELS = {"t_ind": "power.tInd", "t_one": "power.tOne", "t_paired": "power.tPaired",
               "anova": "power.anova", "corr": "power.corr", "chisq": "power.chisq",
               "prop": "power.prop"}
SOLVE_LABELS = {"n": ("power.solveN", "power.resultN"), "power": ("power.solvePower", "power.resultPower"),
                "effect": ("power.solveEffect", "power.resultEffect")}
# More groups or categories than this is no planned design (and makes the solver crawl).
MAX_CELLS = 1000
# Beyond these the noncentrality of the power functions grows past what the distribution
# code evaluates safely (an effect of 10 on a million cases is already power 1).
MAX_N = 1_000_000
MAX_EFFECT = 10.0
# A solution is accepted when the power it implies is this close to the target.
POWER_CHECK = 1e-3


def _text_choice(params, key, default, choices, error):
    value = params.get(key)
    if value is None:
        return default
    if not isinstance(value, str) or value not in choices:
        raise ValueError(tr(error, method=value))
    return value


def _count(params, key, default, error):
    """A whole number of groups or categories; null or 0 counts as ``default``."""
    value = param_number(params, key, 0)
    if value == 0:
        return default
    if value != int(value) or not 2 <= value <= MAX_CELLS:
        raise ValueError(tr(error))
    return int(value)


def correlation(solve_for, r, n, alpha, power):
    z_alpha = stats.norm.ppf(1 - alpha / 2)
    if solve_for == "effect":
        if n <= 3:
            raise ValueError(tr("power.corrN"))
        return math.tanh((z_alpha + stats.norm.ppf(power)) / math.sqrt(n - 3))
    if not -1 < r < 1:
        raise ValueError(tr("power.corrRange"))
    z_r = math.atanh(r)
    if solve_for == "n":
        return ((z_alpha + stats.norm.ppf(power)) / z_r) ** 2 + 3
    if n < 3:
        raise ValueError(tr("power.corrN"))
    return float(stats.norm.cdf(abs(z_r) * math.sqrt(n - 3) - z_alpha))


def library_solver(test, groups, bins):
    """(solver, name of its sample-size argument, fixed arguments, smallest sample size its
    root search starts from)."""
    if test == "t_ind":
        return TTestIndPower(), "nobs1", {"ratio": 1.0}, 2.0
    if test in ("t_one", "t_paired"):
        return TTestPower(), "nobs", {}, 2.0
    if test == "anova":
        return FTestAnovaPower(), "nobs", {"k_groups": groups}, 2.0 * groups
    if test == "chisq":
        return GofChisquarePower(), "nobs", {"n_bins": bins}, 2.0
    return NormalIndPower(), "nobs1", {}, 2.0


def solve(test, solve_for, alpha, power, effect, n, groups, bins):
    """The open quantity, or None when the library's solver finds no true solution."""
    if test == "corr":
        return correlation(solve_for, effect, n, alpha, power)
    solver, size_key, fixed, smallest = library_solver(test, groups, bins)

    def power_at(effect_size, size):
        return float(np.asarray(solver.power(effect_size=effect_size, alpha=alpha,
                                             **{size_key: size}, **fixed)).ravel()[0])

    known = dict(fixed, alpha=alpha, power=None if solve_for == "power" else power,
                 effect_size=None if solve_for == "effect" else effect)
    known[size_key] = None if solve_for == "n" else n
    try:
        if solve_for == "n" and power_at(effect, smallest) >= power:
            # Even the smallest sample reaches the target: the root search would only run away.
            return None
        value = float(np.asarray(solver.solve_power(**known), dtype=np.float64).ravel()[0])
        # The solver falls back to a start value when its root search fails; such a value
        # would be shown as if it were the answer.
        if solve_for == "n" and not abs(power_at(effect, value) - power) < POWER_CHECK:
            return None
        if solve_for == "effect" and not abs(power_at(value, n) - power) < POWER_CHECK:
            return None
    except Exception:  # the solver's own failure texts never reach the user
        return None
    return value


@register("power")
def power(params):
    """Power analysis of one of seven tests (two-sided where a side applies): given alpha and
    two of the sample size, the power and the effect size (Cohen's d for the t tests, f for
    the ANOVA, w for the chi-square, h for two proportions, r for the correlation), the third.
    The sample size is per group for the independent t test and the proportions, the total
    for the ANOVA, else the cases (pairs); a solved size is shown rounded up."""
    test = _text_choice(params, "test", "t_ind", TEST_LABELS, "err.unknownPowerTest")
    solve_for = _text_choice(params, "solveFor", "n", SOLVE_LABELS, "err.unknownSolveFor")
    alpha = param_number(params, "alpha", 0.05)
    target = param_number(params, "power", 0.8)
    effect = param_number(params, "effectSize", 0.5)
    n = param_number(params, "n", 0)
    if not 0 < alpha < 1:
        raise ValueError(tr("err.alphaRange"))
    if solve_for in ("n", "effect") and not 0 < target < 1:
        raise ValueError(tr("err.powerRange"))
    if solve_for == "n" and effect == 0:
        raise ValueError(tr("err.effectZero"))
    if solve_for in ("power", "effect") and n <= 0:
        raise ValueError(tr("err.needN"))
    if solve_for in ("power", "effect") and n > MAX_N:
        raise ValueError(tr("power.nRange", max=MAX_N))
    if solve_for in ("n", "power") and abs(effect) > MAX_EFFECT:
        raise ValueError(tr("power.effectRange", max=fnum(MAX_EFFECT, 0)))
    groups = _count(params, "groups", 3, "power.groupsRange")
    bins = _count(params, "bins", 4, "power.binsRange")

    with quiet_numerics():
        value = solve(test, solve_for, alpha, target, effect, n, groups, bins)
    if value is None or not math.isfinite(value):
        raise ValueError(tr("power.noSolution"))

    unit = ""
    if solve_for == "n" and test == "t_ind":
        unit = tr("power.perGroup")
    elif solve_for == "n" and test == "corr":
        unit = "n"
    inputs = [[tr("power.test"), tr(TEST_LABELS[test])],
              [tr("power.solveFor"), tr(SOLVE_LABELS[solve_for][0])],
              [tr("power.alpha"), fnum(alpha, 3)]]
    if solve_for != "power":
        inputs.append([tr("power.power"), fnum(target, 2)])
    if solve_for != "n":
        inputs.append([tr("power.n"), fnum(n, 0)])
    if solve_for != "effect":
        inputs.append([tr("power.effect"), fnum(effect, 3)])
    if test == "anova":
        inputs.append([tr("power.groups"), str(groups)])
    if test == "chisq":
        inputs.append([tr("power.bins"), str(bins)])
    shown = str(math.ceil(value)) if solve_for == "n" else fnum(value, 3)
    if unit:
        shown += tr("power.unitShown", unit=unit)
    columns = [col("item", tr("power.item"), "left"), col("value", tr("power.value"))]
    tables = [
        table("power_inputs", tr("power.inputTitle"), columns, inputs),
        table("power_result", tr("power.resultTitle"), columns,
              [[tr(SOLVE_LABELS[solve_for][1]), shown]], [tr("power.note")]),
    ]
    summary = {"test": test, "solveFor": solve_for, "value": value, "unit": unit}
    return {"title": tr("power.title"), "tables": tables, "summary": summary, "n": 0}
