"""Custom tables: one statistic over the categories of a row and an optional column variable."""

import numpy as np

from engine import register, get_variable, get_series, numeric_series, fnum, col, table
from i18n import tr
from numerics import moments
from params import param_name
# Module access, not names: importing this module first must not trip the import cycle.
from descriptives import check_table_size, complete_categories, value_text

STATISTICS = ("count", "rowPct", "colPct", "mean", "sd", "median", "sum")
SUMMARY_STATISTICS = ("mean", "sd", "median", "sum")


def _cell_value(statistic, values, row_total, col_total, count):
    """The statistic of one cell of ``count`` cases; ``values`` are their summary values."""
    if statistic == "count":
        return count
    if statistic == "rowPct":
        return count * 100.0 / row_total
    if statistic == "colPct":
        return count * 100.0 / col_total
    if count == 0:
        return None
    x = np.asarray(values, dtype=float)
    if statistic == "median":
        return float(np.median(x))
    if statistic == "sum":
        return float(np.sum(x))
    m = moments(x)
    value = m.mean if statistic == "mean" else m.sd
    return value if np.isfinite(value) else None


@register("custom_table")
def custom_table(params):
    """Counts, row or column percentages, or the mean, SD (divisor n - 1), median or sum of a
    summary variable per cell, after listwise deletion over every variable named."""
    statistic = params.get("statistic")
    if statistic is None:
        statistic = "count"
    if not isinstance(statistic, str) or statistic not in STATISTICS:
        raise ValueError(tr("err.unknownStatistic", method=str(statistic)[:40]))
    row_name = param_name(params, "row")
    col_name = param_name(params, "col", required=False)
    summary_name = param_name(params, "summary", required=False)
    if statistic in SUMMARY_STATISTICS and summary_name is None:
        raise ValueError(tr("err.needSummary"))

    row_var = get_variable(row_name)
    col_var = get_variable(col_name) if col_name is not None else None
    if summary_name is not None:
        get_variable(summary_name)

    series = [get_series(row_name)] + ([get_series(col_name)] if col_name is not None else [])
    summary = (numeric_series(summary_name).to_numpy()
               if summary_name is not None else None)
    complete, coded = complete_categories(
        series, None if summary is None else ~np.isnan(summary))
    n = int(complete.sum())
    if n == 0:
        raise ValueError(tr("err.noValid"))

    row_cats, row_codes = coded[0]
    col_cats, col_codes = coded[1] if col_name is not None else ([None], np.zeros(n, dtype=np.int64))
    check_table_size(len(row_cats), len(col_cats))
    k = len(col_cats)
    cell = row_codes * k + col_codes
    counts = np.bincount(cell, minlength=len(row_cats) * k)
    if summary is not None:
        # Each cell's values in case order (a stable sort by cell), as slices of one array.
        values = np.split(summary[complete][np.argsort(cell, kind="stable")], np.cumsum(counts)[:-1])
    else:
        values = [()] * counts.size
    counts = counts.reshape(len(row_cats), k)
    row_totals = counts.sum(axis=1).tolist()
    col_totals = counts.sum(axis=0).tolist() if col_name is not None else [n]
    matrix = [[_cell_value(statistic, values[i * k + j], row_totals[i], col_totals[j], int(counts[i, j]))
               for j in range(k)] for i in range(len(row_cats))]

    row_labels = [value_text(row_var, v) for v in row_cats]
    col_labels = ([value_text(col_var, v) for v in col_cats] if col_name is not None
                  else [tr("table.value")])
    decimals = 3 if statistic in SUMMARY_STATISTICS else 1

    columns = [col("row", row_name, "left")]
    columns += [col("c%d" % j, text) for j, text in enumerate(col_labels)]
    rows = [[row_labels[i]] + [fnum(v, decimals) for v in matrix[i]] for i in range(len(row_cats))]
    title = tr("custom.title", row=row_name, col=col_name if col_name is not None else "—",
               stat=tr("custom.stat." + statistic))
    result_table = table("custom_table", title, columns, rows, [tr("custom.note", n=n)])

    return {
        "title": tr("custom.resultTitle", row=row_name),
        "tables": [result_table],
        "summary": {
            "row": row_name,
            "col": col_name,
            "summaryVariable": summary_name,
            "statistic": statistic,
            "rowLabels": row_labels,
            "colLabels": col_labels,
            "matrix": matrix,
            "n": n,
        },
        "n": n,
    }
