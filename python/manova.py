"""Multivariate analysis of variance: the four classical statistics for every term of a
full-factorial design under sum-to-zero coding (each term tested in the full model), and the
univariate Type III tests of each dependent on the same terms.
"""

import math

import numpy as np
from statsmodels.multivariate.manova import MANOVA
from statsmodels.multivariate.multivariate_ols import multivariate_stats

import engine
from engine import register, fnum, fpp, table
from i18n import tr
from ttest import col, num, quiet_numerics
from anova_factorial import (read_design, check_design, factor_terms, display_name, model_frame,
                             type3_fit, type3_rows)

# Summary key, the library's row name and the label shown, in the order reported.
STATISTICS = (
    ("wilks", "Wilks' lambda", "Wilks' Lambda"),
    ("pillai", "Pillai's trace", "Pillai's Trace"),
    ("hotelling", "Hotelling-Lawley trace", "Hotelling-Lawley Trace"),
    ("roy", "Roy's greatest root", "Roy's Greatest Root"),
)


def _float(value):
    # The library's table mixes numbers and objects in one column.
    try:
        value = float(value)
    except (TypeError, ValueError):
        return math.nan
    return value


def _term_tests(model, df_resid):
    """(term, statistics table) for every term but the intercept, in the model's term order.

    Each term is tested on its own. The library fails on a hypothesis whose eigenvalues are
    all zero (group means equal on every dependent); its statistics are then those of zero
    eigenvalues (Wilks' lambda 1, the traces 0, F 0), by the library's own formulas."""
    exog = model.exog.shape[1]
    dependents = model.endog.shape[1]
    for term, columns in model.data.design_info.term_name_slices.items():
        if term == "Intercept":
            continue
        contrast = np.eye(exog)[columns, :]
        with quiet_numerics():
            try:
                yield term, model.mv_test([(term, contrast)]).results[term]["stat"]
            except ValueError:
                yield term, multivariate_stats(np.zeros(dependents), dependents,
                                               contrast.shape[0], df_resid, tolerance=-1.0)


@register("manova")
def manova(params):
    """MANOVA of ``dependents`` on the full factorial of ``factors``: Wilks' lambda, Pillai's
    trace, the Hotelling-Lawley trace and Roy's greatest root with their F approximations."""
    dependents = engine.param_names(params, "dependents", required=False)
    factors = engine.param_names(params, "factors", required=False)
    if len(dependents) < 2:
        raise ValueError(tr("err.manova2dv"))
    if not factors:
        raise ValueError(tr("err.needFactor"))
    if any(f in dependents for f in factors):
        raise ValueError(tr("err.depInPredictors"))
    # A name listed twice enters once; a repeated dependent would make the error matrix singular.
    dependents = list(dict.fromkeys(dependents))
    factors = list(dict.fromkeys(factors))
    design = read_design(dependents, factors)
    if design.n < len(dependents) + len(factors) + 2:
        raise ValueError(tr("err.fewValid"))
    check_design(design, factors, 0)

    columns = ["y%d" % j for j in range(len(dependents))]
    names = {"f%d" % j: name for j, name in enumerate(factors)}
    frame = model_frame(design, columns)
    right = factor_terms(len(factors))
    # The residual matrix must have full column rank for the error cross products to invert.
    residual = frame[columns].to_numpy() - np.column_stack([
        engine.GroupedMoments(frame[c].to_numpy(), design.cell, design.cells).mean[design.cell]
        for c in columns])
    if np.linalg.matrix_rank(residual) < len(columns):
        raise ValueError(tr("err.rankDeficient"))
    effects, rows = [], []
    model = MANOVA.from_formula(" + ".join(columns) + " ~ " + right, frame)
    for term, frame_stats in _term_tests(model, design.n - design.cells):
        name = display_name(term, names)
        stats = {}
        for key, row_name, label in STATISTICS:
            if row_name not in frame_stats.index:
                continue
            row = frame_stats.loc[row_name]
            record = {"value": _float(row["Value"]), "F": _float(row["F Value"]),
                      "df1": _float(row["Num DF"]), "df2": _float(row["Den DF"]),
                      "p": _float(row["Pr > F"])}
            stats[key] = {k: num(v) for k, v in record.items()}
            rows.append([name, label, fnum(record["value"], 3), fnum(record["F"], 3),
                         fnum(record["df1"], 0), fnum(record["df2"], 0), fpp(record["p"])])
        effects.append({"name": name, "stats": stats})

    between_rows = []
    for j, dependent in enumerate(dependents):
        _, anova_table = type3_fit(frame, columns[j] + " ~ " + right)
        for source, ss, df, f, p in type3_rows(anova_table, names):
            between_rows.append([dependent, source, fnum(ss, 3), fnum(df, 0), fnum(f, 3), fpp(p)])

    tables = [
        table("manova_multivariate", tr("manova.multTitle"),
              [col("effect", tr("manova.effect"), "left"), col("stat", tr("manova.stat"), "left"),
               col("value", tr("manova.value")), col("f", tr("manova.f")),
               col("df1", tr("manova.df1")), col("df2", tr("manova.df2")),
               col("p", tr("manova.sig"))],
              rows, [tr("manova.note")]),
        table("manova_between", tr("manova.betweenTitle"),
              [col("dv", tr("manova.dv"), "left"), col("source", tr("manova.source"), "left"),
               col("ss", tr("manova.ss")), col("df", tr("manova.df")), col("f", tr("manova.f")),
               col("p", tr("manova.sig"))],
              between_rows),
    ]
    summary = {"dependents": list(dependents), "factors": list(factors), "effects": effects,
               "n": design.n}
    return {"title": tr("manova.resultTitle"), "tables": tables, "summary": summary,
            "n": design.n}
