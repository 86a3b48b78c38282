"""Multivariate analysis of variance: the four classical statistics for every term of a
full-factorial design under sum-to-zero coding (each term tested in the full model), and the
univariate Type III tests of each dependent on the same terms, all from one fit of the design
of ``factorial_design``.
"""

import math

import numpy as np
from scipy import stats
from statsmodels.multivariate.multivariate_ols import multivariate_stats

from engine import register, fnum, fpp, num, col, table
from i18n import tr
from numerics import quiet_numerics
from params import param_names
from factorial_design import FactorialFit, check_design, read_design, term_name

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


def _term_statistics(E, H, q, df_resid):
    """The four statistics of one term from the eigenvalues of (E + H)^-1 H, p = rank(E + H)
    and q = rank of the term's contrast, by the library's F approximations.

    The library fails on a hypothesis whose eigenvalues are all zero (group means equal on
    every dependent); its statistics are then those of zero eigenvalues (Wilks' lambda 1, the
    traces 0, F 0), by its own formulas."""
    EH = E + H
    p = np.linalg.matrix_rank(EH)
    eigenvalues = np.sort(np.linalg.eigvals(np.linalg.solve(EH, H)))
    try:
        return multivariate_stats(eigenvalues, p, q, df_resid)
    except ValueError:
        return multivariate_stats(np.zeros(E.shape[0]), E.shape[0], q, df_resid, tolerance=-1.0)


@register("manova")
def manova(params):
    """MANOVA of ``dependents`` on the full factorial of ``factors``: Wilks' lambda, Pillai's
    trace, the Hotelling-Lawley trace and Roy's greatest root with their F approximations."""
    dependents = param_names(params, "dependents", required=False)
    factors = param_names(params, "factors", required=False)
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

    with quiet_numerics():
        fit = FactorialFit(design, design.numeric)
        # The residual matrix must have full column rank for the error cross products to invert.
        if np.linalg.matrix_rank(fit.residual) < len(dependents):
            raise ValueError(tr("err.rankDeficient"))
        effects, rows, hypotheses = [], [], []
        for index, term in enumerate(fit.terms):
            name = term_name(term, factors)
            H = fit.hypothesis(index)
            hypotheses.append((name, H))
            frame_stats = _term_statistics(fit.E, H, fit.contrast_rank(index), fit.df_resid)
            stats_record = {}
            for key, row_name, label in STATISTICS:
                if row_name not in frame_stats.index:
                    continue
                row = frame_stats.loc[row_name]
                record = {"value": _float(row["Value"]), "F": _float(row["F Value"]),
                          "df1": _float(row["Num DF"]), "df2": _float(row["Den DF"]),
                          "p": _float(row["Pr > F"])}
                stats_record[key] = {k: num(v) for k, v in record.items()}
                rows.append([name, label, fnum(record["value"], 3), fnum(record["F"], 3),
                             fnum(record["df1"], 0), fnum(record["df2"], 0), fpp(record["p"])])
            effects.append({"name": name, "stats": stats_record})

        between_rows = []
        for j, dependent in enumerate(dependents):
            ms_resid = float(fit.E[j, j]) / fit.df_resid
            for (name, H), df in zip(hypotheses, fit.term_df):
                ss = float(H[j, j])
                f = (ss / df) / ms_resid
                p = float(stats.f.sf(f, df, fit.df_resid))
                between_rows.append([dependent, name, fnum(ss, 3), fnum(df, 0), fnum(f, 3),
                                     fpp(p)])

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
