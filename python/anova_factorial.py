"""Full-factorial between-subjects analysis of variance, with linear covariates an analysis of
covariance: Type III tests under sum-to-zero coding with partial eta squared, covariate
coefficients, cell descriptives, Levene's test over the cells, Bonferroni comparisons of the
raw level means on the model's residual mean square, and one-way simple effects for two
factors. The design and its fit are those of ``factorial_design``.
"""

import math

import numpy as np
from scipy import stats

from engine import register, fnum, fp, fpp, num, col, table
from i18n import tr
from numerics import quiet_numerics, moments, GroupedMoments
from params import param_flag, param_name, param_names
from ttest import levene_mean, oneway_f, t_two_sided_p
from factorial_design import (FactorialFit, check_design, level_text, read_design,
                              term_name)


def _cell_label(design, factor_names, cell):
    parts = []
    for j in reversed(range(len(design.sizes))):
        cell, index = divmod(cell, design.sizes[j])
        parts.append(factor_names[j] + " = " + level_text(design.levels[j][index]))
    return ", ".join(reversed(parts))


def _post_hoc(y, design, factor_names, mse, df_resid):
    tables = []
    for j, name in enumerate(factor_names):
        size = design.sizes[j]
        if size < 3:
            continue
        m = GroupedMoments(y, design.codes[:, j], size)
        comparisons = size * (size - 1) / 2
        rows = []
        for a in range(size):
            for b in range(a + 1, size):
                diff = m.mean[a] - m.mean[b]
                se = math.sqrt(mse * (1.0 / m.n[a] + 1.0 / m.n[b]))
                raw = t_two_sided_p(diff / se, df_resid) if se > 0 else 1.0
                rows.append([level_text(design.levels[j][a]) + " vs "
                             + level_text(design.levels[j][b]),
                             fnum(diff, 2), fnum(se, 3), fpp(min(1.0, raw * comparisons))])
        tables.append(table(
            "fact_posthoc_" + name, tr("fact.posthocTitle", factor=name),
            [col("pair", tr("fact.pair"), "left"), col("diff", tr("fact.meanDiff")),
             col("se", tr("fact.se")), col("p", tr("fact.adjSig"))],
            rows, [tr("fact.bonferroniNote")]))
    return tables


def _simple_effects(y, design, factor_names):
    """One-way ANOVA of each factor at each level of the other (two factors)."""
    records, tables = [], []
    for tested, other in ((0, 1), (1, 0)):
        rows = []
        for at in range(design.sizes[other]):
            here = design.codes[:, other] == at
            codes = design.codes[here, tested]
            counts = np.bincount(codes, minlength=design.sizes[tested])
            present = np.flatnonzero(counts)
            if len(present) < 2 or counts[present].min() < 2:
                continue
            renumber = np.full(design.sizes[tested], -1, dtype=np.int64)
            renumber[present] = np.arange(len(present))
            _, _, _, f, _, _, p = oneway_f(y[here], renumber[codes], len(present))
            at_text = level_text(design.levels[other][at])
            records.append({"factor": factor_names[tested], "at": at_text, "F": num(f),
                            "p": num(p)})
            rows.append([factor_names[other] + " = " + at_text, fnum(f, 3), fpp(p)])
        if rows:
            tables.append(table(
                "fact_simple_" + factor_names[tested],
                tr("fact.simpleTitle", factor=factor_names[tested], other=factor_names[other]),
                [col("level", tr("fact.simpleAt"), "left"), col("f", tr("fact.f")),
                 col("p", tr("fact.sig"))],
                rows, [tr("fact.simpleNote")]))
    return records, tables


@register("anova_factorial")
def anova_factorial(params):
    """Full-factorial ANOVA (ANCOVA with covariates) of ``dependent`` on ``factors``: Type III
    sums of squares under sum-to-zero coding, partial eta squared = SS / (SS + SS residual)."""
    dependent = param_name(params, "dependent")
    factors = param_names(params, "factors", required=False)
    covariates = param_names(params, "covariates", required=False)
    if not factors:
        raise ValueError(tr("err.needFactor"))
    if dependent in factors or dependent in covariates:
        raise ValueError(tr("err.depInPredictors"))
    # A variable named twice, or as both a factor and a covariate, enters once, as a factor.
    factors = list(dict.fromkeys(factors))
    covariates = [c for c in dict.fromkeys(covariates) if c not in factors]
    design = read_design([dependent] + covariates, factors)
    n = design.n
    if n <= len(factors) + len(covariates) + 1:
        raise ValueError(tr("err.fewValid"))
    check_design(design, factors, len(covariates))

    with quiet_numerics():
        fit = FactorialFit(design, design.numeric[:, 0],
                           design.numeric[:, 1:] if covariates else None)
        ss_resid = float(fit.E[0, 0])
        df_resid = fit.df_resid
        # A residual that is only rounding (the model fits exactly) leaves F and t unformed.
        exact_fit = ss_resid <= 1e-12 * moments(design.numeric[:, 0]).ss
        if exact_fit:
            ss_resid = 0.0
        ms_resid = ss_resid / df_resid
        effects, effect_rows = [], []

        def add_effect(name, ss, df, f, p):
            ms = ss / df if df > 0 else math.nan
            eta = ss / (ss + ss_resid) if ss + ss_resid > 0 else math.nan
            effects.append({"name": name, "F": num(f), "df1": int(df), "df2": int(df_resid),
                            "p": num(p), "partialEta2": num(eta)})
            effect_rows.append([name, fnum(ss, 3), fnum(df, 0), fnum(ms, 3), fnum(f, 3), fpp(p),
                                fnum(eta, 3)])

        tests = [(term_name(term, factors), fit.hypothesis(index), fit.term_df[index])
                 for index, term in enumerate(fit.terms)]
        tests += [(name, fit.covariate_hypothesis(j), 1) for j, name in enumerate(covariates)]
        for name, hypothesis, df in tests:
            ss = float(hypothesis[0, 0])
            f = p = math.nan
            if not exact_fit:
                f = (ss / df) / ms_resid
                p = float(stats.f.sf(f, df, df_resid))
            add_effect(name, ss, df, f, p)

        covariate_records = []
        for j, name in enumerate(covariates):
            b = float(fit.gamma[j, 0])
            if exact_fit:
                covariate_records.append({"name": name, "b": num(b), "se": 0.0, "t": None,
                                          "p": None})
                continue
            se = math.sqrt(ms_resid * float(fit.gamma_cov[j, j]))
            t = b / se
            covariate_records.append({"name": name, "b": num(b), "se": num(se), "t": num(t),
                                      "p": num(float(t_two_sided_p(t, df_resid)))})

    y = design.numeric[:, 0]
    cells = GroupedMoments(y, design.cell, design.cells)
    testable = np.flatnonzero(cells.n >= 2)
    levene = None
    if len(testable) >= 2:
        keep = np.isin(design.cell, testable)
        renumber = np.full(design.cells, -1, dtype=np.int64)
        renumber[testable] = np.arange(len(testable))
        stat, p = levene_mean(y[keep], renumber[design.cell[keep]], len(testable))
        levene = {"stat": num(stat), "p": num(p)}

    tables = [table(
        "fact_effects", tr("fact.effectsTitle", dep=dependent),
        [col("source", tr("fact.source"), "left"), col("ss", tr("fact.ss")),
         col("df", tr("fact.df")), col("ms", tr("fact.ms")), col("f", tr("fact.f")),
         col("p", tr("fact.sig")),
         col("eta", tr("fact.partialEta"))],
        effect_rows,
        [tr("fact.leveneNote", f=fnum(levene["stat"], 3), p=fp(levene["p"]))] if levene else None)]

    if covariates:
        tables.append(table(
            "fact_covariates", tr("fact.covTitle"),
            [col("name", tr("fact.var"), "left"), col("b", tr("fact.b")), col("se", tr("fact.se")),
             col("t", tr("fact.t")), col("p", tr("fact.sig"))],
            [[r["name"], fnum(r["b"], 3), fnum(r["se"], 3), fnum(r["t"], 3), fpp(r["p"])]
             for r in covariate_records]))

    tables.append(table(
        "fact_descriptives", tr("fact.descTitle"),
        [col("cell", tr("fact.cell"), "left"), col("n", tr("fact.n")), col("mean", tr("fact.mean")),
         col("sd", tr("fact.sd"))],
        [[_cell_label(design, factors, c), str(int(cells.n[c])), fnum(cells.mean[c], 2),
          fnum(cells.sd[c], 3)] for c in range(design.cells) if cells.n[c] > 0]))

    if param_flag(params, "postHoc", False) and df_resid > 0:
        tables += _post_hoc(y, design, factors, ss_resid / df_resid, df_resid)
    simple = []
    if param_flag(params, "simpleEffects", False) and len(factors) == 2:
        simple, simple_tables = _simple_effects(y, design, factors)
        tables += simple_tables

    summary = {
        "dependent": dependent,
        "factors": list(factors),
        "covariates": covariate_records,
        "effects": effects,
        "simpleEffects": simple,
        "levene": levene,
        "n": n,
    }
    return {"title": tr("fact.resultTitle", dep=dependent), "tables": tables, "summary": summary,
            "n": n}
