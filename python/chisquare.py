"""Chi-square tests: independence of two categorical variables and goodness of fit."""

import math

import numpy as np
from scipy import stats

from engine import register, get_variable, get_series, fnum, fp, fpp, col, table
from i18n import tr
from params import param_flag, param_name
# Module access, not names: importing this module first must not trip the import cycle.
from descriptives import check_table_size, complete_categories, variable_counts, value_text


def _crosstab(row_series, col_series):
    """Counts of the complete cases, categories of both variables ascending."""
    _, [(row_cats, rows), (col_cats, cols)] = complete_categories([row_series, col_series])
    check_table_size(len(row_cats), len(col_cats))
    n_cols = len(col_cats)
    observed = np.bincount(rows * n_cols + cols, minlength=len(row_cats) * n_cols)
    return row_cats, col_cats, observed.reshape(len(row_cats), n_cols).astype(np.int64)


def _sample_odds_ratio(observed):
    """(a × d) ÷ (b × c) of the table as laid out; None when b × c is 0 (infinite or undefined)."""
    (a, b), (c, d) = observed.tolist()
    if b * c == 0:
        return None
    return a * d / (b * c)


@register("chi_independence")
def chi_independence(params):
    """Pearson's chi-square test of independence on the cross-tabulation of two variables.

    Yates' correction (min(0.5, |O - E|) towards E) only for a 2×2 table with `continuity`;
    Cramér's V and phi always from the uncorrected statistic; Fisher's exact test
    (two-sided) only for a 2×2 table with `fisher`. Standardized residuals are the Pearson
    residuals (O - E) / √E.
    """
    row_name, col_name = param_name(params, "row"), param_name(params, "col")
    show_expected = param_flag(params, "showExpected")
    show_residuals = param_flag(params, "showResiduals")
    want_fisher = param_flag(params, "fisher")
    want_continuity = param_flag(params, "continuity")

    row_var = get_variable(row_name)
    col_var = get_variable(col_name)
    row_cats, col_cats, observed = _crosstab(get_series(row_name), get_series(col_name))
    n = int(observed.sum())
    if n == 0:
        raise ValueError(tr("err.noValid"))
    n_rows, n_cols = observed.shape
    if n_rows < 2 or n_cols < 2:
        raise ValueError(tr("err.twoCategories"))

    is_2x2 = n_rows == 2 and n_cols == 2
    continuity = want_continuity and is_2x2
    chi2, p, df, expected = stats.chi2_contingency(observed, correction=continuity)
    chi2_plain = stats.chi2_contingency(observed, correction=False)[0]
    chi2, p, df = float(chi2), float(p), int(df)
    chi2_plain = float(chi2_plain)
    cramers_v = math.sqrt(chi2_plain / (n * (min(n_rows, n_cols) - 1)))
    phi = math.sqrt(chi2_plain / n) if is_2x2 else None
    residuals = (observed - expected) / np.sqrt(expected)
    min_expected = float(expected.min())
    small_cells = int((expected < 5).sum())

    fisher = None
    if want_fisher and is_2x2:
        fisher_p = float(stats.fisher_exact(observed, alternative="two-sided")[1])
        fisher = {"oddsRatio": _sample_odds_ratio(observed), "p": fisher_p}

    row_labels = [value_text(row_var, v) for v in row_cats]
    col_labels = [value_text(col_var, v) for v in col_cats]
    total_text = tr("chi.total")
    grid_columns = [col("row", row_name, "left")]
    grid_columns += [col("c%d" % j, text) for j, text in enumerate(col_labels)]
    grid_columns.append(col("total", total_text))

    row_totals = observed.sum(axis=1)
    col_totals = observed.sum(axis=0)
    count_rows = [[row_labels[i]] + [str(int(v)) for v in observed[i]] + [str(int(row_totals[i]))]
                  for i in range(n_rows)]
    count_rows.append([total_text] + [str(int(v)) for v in col_totals] + [str(n)])
    percent_rows = [[row_labels[i]] + [fnum(v * 100.0 / row_totals[i], 1) for v in observed[i]]
                    + [fnum(100.0, 1)] for i in range(n_rows)]
    percent_rows.append([total_text] + [fnum(v * 100.0 / n, 1) for v in col_totals]
                        + [fnum(100.0, 1)])

    tables = [
        table("crosstab_counts", tr("chi.countsTitle", row=row_name, col=col_name),
              grid_columns, count_rows),
        table("crosstab_percent", tr("chi.percentTitle"), grid_columns, percent_rows),
    ]

    test_rows = [
        [tr("chi.pearson"), fnum(chi2, 3), str(df), fpp(p)],
        [tr("chi.validCases"), str(n), "", ""],
    ]
    if fisher is not None:
        test_rows.append([tr("chi.fisher"), fnum(fisher["oddsRatio"], 3), "", fpp(fisher["p"])])
    test_notes = [tr("chi.expectedNote", k=small_cells, v=fnum(min_expected, 2))]
    if continuity:
        test_notes.append(tr("chi.continuityNote"))
    test_columns = [
        col("stat", tr("chi.stat"), "left"),
        col("value", tr("chi.value")),
        col("df", tr("chi.df")),
        col("p", tr("chi.asympSig")),
    ]
    tables.append(table("chi_tests", tr("chi.testsTitle"), test_columns, test_rows, test_notes))

    # These two grids carry no total cell: the total column stays empty.
    if show_expected:
        rows = [[row_labels[i]] + [fnum(v, 1) for v in expected[i]] for i in range(n_rows)]
        tables.append(table("chi_expected", tr("chi.expectedTitle"), grid_columns, rows))
    if show_residuals:
        rows = [[row_labels[i]] + [fnum(v, 3) for v in residuals[i]] for i in range(n_rows)]
        tables.append(table("chi_residuals", tr("chi.residualsTitle"), grid_columns, rows,
                            [tr("chi.residualsNote")]))

    warnings = []
    if min_expected < 5:
        warnings.append(tr("warn.chiExpected", v=fnum(min_expected, 2)))
    if want_fisher and not is_2x2:
        warnings.append(tr("warn.fisher2x2"))

    return {
        "title": tr("chi.resultTitle", row=row_name, col=col_name),
        "tables": tables,
        "summary": {
            "rowVariable": row_name,
            "colVariable": col_name,
            "rowLabels": row_labels,
            "colLabels": col_labels,
            "chi2": chi2,
            "df": df,
            "p": p,
            "n": n,
            "cramersV": cramers_v,
            "phi": phi,
            "minExpected": min_expected,
            "observed": observed.tolist(),
            "expected": expected.tolist(),
            "standardizedResiduals": residuals.tolist(),
            "fisher": fisher,
            "continuity": continuity,
        },
        "n": n,
        "warnings": warnings,
    }


@register("chi_gof")
def chi_gof(params):
    """Chi-square goodness of fit against equal expected counts n ÷ k in the k observed
    categories, taken in their order of first occurrence; df = k - 1."""
    name, variable, categories, observed = variable_counts(params)
    k = len(categories)
    if k < 2:
        raise ValueError(tr("err.twoCategoriesVar"))
    n = sum(observed)
    expected = [n / k] * k
    chi2, p = stats.chisquare(np.asarray(observed, dtype=float), f_exp=np.asarray(expected))
    chi2, p, df = float(chi2), float(p), k - 1
    labels = [value_text(variable, v) for v in categories]

    columns = [
        col("value", tr("gof.category"), "left"),
        col("obs", tr("gof.observed")),
        col("exp", tr("gof.expected")),
        col("res", tr("gof.residual")),
        col("contribution", tr("gof.contribution")),
    ]
    rows = []
    for label, o, e in zip(labels, observed, expected):
        rows.append([label, str(o), fnum(e, 1), fnum(o - e, 1), fnum((o - e) ** 2 / e, 3)])
    note = tr("gof.note", chi2=fnum(chi2, 3), df=df, p=fp(p))
    gof_table = table("gof_frequencies", tr("gof.tableTitle", name=name), columns, rows, [note])
    return {
        "title": tr("gof.resultTitle", name=name),
        "tables": [gof_table],
        "summary": {
            "variable": name,
            "labels": labels,
            "observed": observed,
            "expected": expected,
            "chi2": chi2,
            "df": df,
            "p": p,
            "n": n,
        },
    }
