"""Full-factorial between-subjects analysis of variance, with linear covariates an analysis of
covariance: Type III tests under sum-to-zero coding with partial eta squared, covariate
coefficients, cell descriptives, Levene's test over the cells, Bonferroni comparisons of the
raw level means on the model's residual mean square, and one-way simple effects for two
factors.

The design shared with the multivariate analysis lives here too: reading the factors,
refusing designs that cannot be estimated or are too large to build, and the model fit.
"""

import math

import numpy as np
import pandas as pd
from statsmodels.formula.api import ols
from statsmodels.stats.anova import anova_lm

import engine
from engine import register, get_series, get_variable, numeric_series, fnum, fp, fpp, table
from i18n import tr
from descriptives import complete_categories
from ttest import col, num, quiet_numerics, levene_mean, oneway_f, t_two_sided_p

# A factor with more levels than this is refused (an ID column picked by mistake).
MAX_LEVELS = 200
# Cells of the full factorial (its parameter count) and values of the dense design matrix
# beyond which the model is not built.
MAX_CELLS = 1000
MAX_DESIGN_VALUES = 50_000_000


def level_text(value):
    """A level in its plain form: text as written, a number as its shortest round-trip
    decimal with ".0" for whole numbers."""
    if isinstance(value, (int, float, np.integer, np.floating)) and not isinstance(value, bool):
        return repr(float(value))
    return str(value)


class Design:
    """The complete cases of a factorial design.

    ``numeric`` is the n x m matrix of the numeric columns (dependents, then covariates);
    ``codes`` the n x f matrix of level indexes per factor and ``levels`` each factor's level
    values, ascending; ``cell`` each case's cell index, the first factor varying slowest.
    """

    def __init__(self, numeric, codes, levels):
        self.numeric = numeric
        self.codes = codes
        self.levels = levels
        self.n = numeric.shape[0]
        self.sizes = [len(v) for v in levels]
        self.cells = int(np.prod(self.sizes)) if self.sizes else 1
        cell = np.zeros(self.n, dtype=np.int64)
        for j, size in enumerate(self.sizes):
            cell = cell * size + codes[:, j]
        self.cell = cell


def read_design(numeric_names, factor_names):
    """Listwise deletion over numeric columns (read as numbers) and factors (raw values)."""
    for name in list(numeric_names) + list(factor_names):
        get_variable(name)
    numeric = np.column_stack([numeric_series(name).to_numpy(dtype=np.float64)
                               for name in numeric_names])
    complete, coded = complete_categories([get_series(name) for name in factor_names],
                                          ~np.isnan(numeric).any(axis=1))
    codes = np.column_stack([codes for _, codes in coded])
    return Design(numeric[complete], codes, [levels for levels, _ in coded])


def check_design(design, factor_names, extra_columns):
    """Refuse a full-factorial design that cannot be estimated or is too large to build.

    ``extra_columns`` counts the model's columns beyond the cells (covariates)."""
    for name, size in zip(factor_names, design.sizes):
        if size > MAX_LEVELS:
            raise ValueError(tr("err.tooManyLevels", name=name, max=MAX_LEVELS))
    for size in design.sizes:
        if size < 2:
            raise ValueError(tr("err.group2"))
    if design.cells > MAX_CELLS or design.n * (design.cells + extra_columns) > MAX_DESIGN_VALUES:
        raise ValueError(tr("err.designTooLarge", cells=design.cells))
    empty = design.cells - np.unique(design.cell).size
    if empty > 0:
        raise ValueError(tr("err.emptyCell", k=empty))
    if design.n - design.cells - extra_columns <= 0:
        raise ValueError(tr("err.noResidualDf"))


def factor_terms(count):
    """The right side of the full factorial over internal factor names f0, f1, ..."""
    return " * ".join("C(f%d, Sum)" % j for j in range(count))


def display_name(term, names):
    """A library term name with the internal names replaced by the variables' names."""
    parts = []
    for part in term.split(":"):
        if part.startswith("C(f"):
            parts.append(names["f" + part[3:part.index(",")]])
        else:
            parts.append(names.get(part, part))
    return " × ".join(parts)


def model_frame(design, columns):
    """A frame of the numeric columns (centred, so no common level enters the fit) under
    internal names, beside the factors' level indexes as f0, f1, ..."""
    frame = {}
    for j, name in enumerate(columns):
        values = design.numeric[:, j]
        frame[name] = values - engine.moments(values).mean
    for j in range(design.codes.shape[1]):
        frame["f%d" % j] = design.codes[:, j]
    return pd.DataFrame(frame)


def type3_fit(frame, formula):
    """OLS fit and its Type III table; a rank-deficient design is refused."""
    with quiet_numerics():
        model = ols(formula, frame).fit()
        if model.model.rank < model.model.exog.shape[1]:
            raise ValueError(tr("err.rankDeficient"))
        return model, anova_lm(model, typ=3)


def type3_rows(anova_table, names):
    """(display name, SS, df, F, p) of every term but the intercept and the residual."""
    rows = []
    for term, row in anova_table.iterrows():
        if term in ("Intercept", "Residual"):
            continue
        rows.append((display_name(term, names), float(row["sum_sq"]), float(row["df"]),
                     float(row["F"]), float(row["PR(>F)"])))
    return rows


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
        m = engine.GroupedMoments(y, design.codes[:, j], size)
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
    dependent = engine.param_name(params, "dependent")
    factors = engine.param_names(params, "factors", required=False)
    covariates = engine.param_names(params, "covariates", required=False)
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

    columns = ["y"] + ["c%d" % j for j in range(len(covariates))]
    names = {"f%d" % j: name for j, name in enumerate(factors)}
    names.update({"c%d" % j: name for j, name in enumerate(covariates)})
    formula = "y ~ " + factor_terms(len(factors)) + "".join(" + " + c for c in columns[1:])
    model, anova_table = type3_fit(model_frame(design, columns), formula)
    ss_resid = float(anova_table.loc["Residual", "sum_sq"])
    df_resid = float(anova_table.loc["Residual", "df"])
    # A residual that is only rounding (the model fits exactly) leaves F and t unformed.
    exact_fit = ss_resid <= 1e-12 * engine.moments(design.numeric[:, 0]).ss
    if exact_fit:
        ss_resid = 0.0

    effects, effect_rows = [], []
    for name, ss, df, f, p in type3_rows(anova_table, names):
        if exact_fit:
            f = p = math.nan
        ms = ss / df if df > 0 else math.nan
        eta = ss / (ss + ss_resid) if ss + ss_resid > 0 else math.nan
        effects.append({"name": name, "F": num(f), "df1": int(df), "df2": int(df_resid),
                        "p": num(p), "partialEta2": num(eta)})
        effect_rows.append([name, fnum(ss, 3), fnum(df, 0), fnum(ms, 3), fnum(f, 3), fpp(p),
                            fnum(eta, 3)])

    y = design.numeric[:, 0]
    cells = engine.GroupedMoments(y, design.cell, design.cells)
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

    covariate_records = []
    for j, name in enumerate(covariates):
        term = "c%d" % j
        covariate_records.append({
            "name": name, "b": num(float(model.params[term])),
            "se": 0.0 if exact_fit else num(float(model.bse[term])),
            "t": None if exact_fit else num(float(model.tvalues[term])),
            "p": None if exact_fit else num(float(model.pvalues[term]))})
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

    if engine.param_flag(params, "postHoc", False) and df_resid > 0:
        tables += _post_hoc(y, design, factors, ss_resid / df_resid, df_resid)
    simple = []
    if engine.param_flag(params, "simpleEffects", False) and len(factors) == 2:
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
