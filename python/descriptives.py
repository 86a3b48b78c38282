"""Frequencies and descriptive statistics.

Both procedures treat every chosen variable on its own (no deletion across variables).
The category rules here (`is_missing`, `category_order`, `value_text`) are shared with the
custom table and the chi-square procedures.
"""

import math
import numbers

import numpy as np
import pandas as pd

from cells import number_text
from engine import register, get_variable, get_series, numeric_series, label_of, fnum, col, table
from i18n import tr
from numerics import moments
from params import param_flag, param_name, param_names


# --- shared category rules ---------------------------------------------------------------

def is_missing(value):
    """A raw cell counts as missing when null, NaN or a blank text (an empty cell)."""
    if value is None:
        return True
    if isinstance(value, float) and math.isnan(value):
        return True
    return isinstance(value, str) and value.strip() == ""


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def category_order(values):
    """Distinct values ascending: numbers by value, texts by character code order.

    A text column may also hold numbers; those come first so that mixed columns still sort.
    """
    def key(v):
        if _is_number(v):
            return (0, float(v), "")
        return (1, 0.0, str(v))
    return sorted(set(values), key=key)


def category_codes(series):
    """The categories of a column ascending (as ``category_order``) and each case's index
    into them, -1 where the cell is missing (as ``is_missing``). Cases are coded by hashing,
    not by sorting every case or a Python step per case: only the distinct values are sorted."""
    values = series.to_numpy()
    if series.dtype == np.float64:
        present = ~np.isnan(values)
        inverse, categories = pd.factorize(values[present], sort=True)
        codes = np.full(len(values), -1, dtype=np.int64)
        codes[present] = inverse
        # + 0.0 turns a -0 category into 0, as the interface writes it.
        return (categories + 0.0).tolist(), codes
    # Null and NaN cells are coded -1 here; the category rules then run on the distinct values.
    raw, uniques = pd.factorize(values, sort=False)
    uniques = uniques.tolist()
    kept = [i for i, value in enumerate(uniques) if not is_missing(value)]
    categories = category_order(uniques[i] for i in kept)
    rank = {value: r for r, value in enumerate(categories)}
    remap = np.full(len(uniques) + 1, -1, dtype=np.int64)
    remap[kept] = [rank[uniques[i]] for i in kept]
    return categories, remap[raw]        # raw code -1 picks the trailing -1


def first_seen_counts(series):
    """The categories of a column in their order of first occurrence (missing cells, as
    ``is_missing``, left out) and each one's count; the counting is hashed, not per case."""
    codes, uniques = pd.factorize(series.to_numpy(), sort=False)
    counts = np.bincount(codes[codes >= 0], minlength=len(uniques)).tolist()
    kept = [(value, count) for value, count in zip(uniques.tolist(), counts) if not is_missing(value)]
    return [value for value, _ in kept], [count for _, count in kept]


def variable_counts(params):
    """The one variable (parameter ``variable``) of a test on the counts of its categories:
    its name, its record, and its categories in their order of first occurrence with each
    one's count."""
    name = param_name(params, "variable")
    variable = get_variable(name)
    categories, counts = first_seen_counts(get_series(name))
    return name, variable, categories, counts


def complete_categories(columns, keep=None):
    """Listwise deletion over category columns: the cases where no column is missing (and
    ``keep`` holds), and for each column the categories seen among those cases, ascending,
    with each such case's index into them. A category seen only beside a missing cell of
    another column is not one."""
    coded = [category_codes(column) for column in columns]
    complete = np.ones(len(columns[0]), dtype=bool) if keep is None else np.array(keep, dtype=bool)
    for _, codes in coded:
        complete &= codes >= 0
    kept = []
    for categories, codes in coded:
        used = np.flatnonzero(np.bincount(codes[complete], minlength=len(categories)))
        renumber = np.full(len(categories), -1, dtype=np.int64)
        renumber[used] = np.arange(len(used))
        kept.append(([categories[i] for i in used.tolist()], renumber[codes[complete]]))
    return complete, kept


# A table with more cells than this (an ID column picked by mistake) is refused: its work and
# its reply grow with the cells.
MAX_TABLE_CELLS = 100_000


def check_table_size(n_rows, n_cols):
    """Refuse a table of more than MAX_TABLE_CELLS cells with the catalogue sentence."""
    if n_rows * n_cols > MAX_TABLE_CELLS:
        raise ValueError(tr("err.tableCells", max="100,000", rows=n_rows, cols=n_cols))


def plain_text(value):
    return number_text(value) if _is_number(value) else str(value)


def is_numeric_variable(variable):
    return variable.get("type") == "numeric"


def value_label(variable, value):
    """The value label of a numeric variable's value, else None (texts never show labels)."""
    if is_numeric_variable(variable) and _is_number(value):
        return label_of(variable, value)
    return None


def value_text(variable, value):
    """A category's display text: the value label when there is one, else its plain text."""
    label = value_label(variable, value)
    return label if label is not None else plain_text(value)


def variable_names(params):
    """`variables` (a list or one name), or `variable` only when `variables` is absent."""
    key = "variables" if params.get("variables") is not None else "variable"
    if isinstance(params.get(key), str):
        # A single name is a list of one, so an empty text is an unknown variable.
        return [params[key]]
    names = param_names(params, key, required=False)
    if not names:
        raise ValueError(tr("err.pickOneVar"))
    return names


def _percent(part, whole):
    # One rounding, not two: an exact tie such as 63.75 must stay a tie for fnum.
    return part * 100.0 / whole if whole else 0.0


# --- frequencies -------------------------------------------------------------------------

def _frequency_record(name):
    variable = get_variable(name)
    column = get_series(name)
    all_cases = len(column)
    categories, codes = category_codes(column)
    counts = np.bincount(codes[codes >= 0], minlength=len(categories)).tolist()
    valid = sum(counts)
    numeric = is_numeric_variable(variable)

    values = []
    running = 0
    for v, count in zip(categories, counts):
        running += count
        values.append({
            "value": float(v) if numeric and _is_number(v) else plain_text(v),
            "label": value_label(variable, v),
            "count": count,
            "percent": _percent(count, all_cases),
            "validPercent": _percent(count, valid),
            "cumulativePercent": _percent(running, valid),
        })
    return {
        "name": name,
        "label": variable.get("label") or "",
        "n": valid,
        "nMissing": all_cases - valid,
        "values": values,
    }


def _frequency_table(record, show_labels):
    name, label = record["name"], record["label"]
    title = (tr("freq.tableTitleLabeled", name=name, label=label) if label
             else tr("freq.tableTitle", name=name))
    columns = [
        col("value", tr("freq.value"), "left"),
        col("label", tr("freq.label"), "left"),
        col("count", tr("freq.count"), "right"),
        col("percent", tr("freq.percent"), "right"),
        col("validPercent", tr("freq.validPercent"), "right"),
        col("cumulative", tr("freq.cumulative"), "right"),
    ]
    rows = []
    for v in record["values"]:
        rows.append([
            plain_text(v["value"]),
            (v["label"] or "") if show_labels else "",
            str(v["count"]),
            fnum(v["percent"], 1),
            fnum(v["validPercent"], 1),
            fnum(v["cumulativePercent"], 1),
        ])
    valid = record["n"]
    all_cases = valid + record["nMissing"]
    rows.append([
        tr("freq.total"),
        "",
        str(valid),
        fnum(_percent(valid, all_cases), 1),
        fnum(100.0, 1),
        "",
    ])
    footnote = tr("freq.note", n=valid, m=record["nMissing"])
    return table("freq_" + name, title, columns, rows, [footnote])


@register("frequencies")
def frequencies(params):
    """Frequency table per variable: counts of the raw values (missing left out), percent of
    all cases, valid percent and cumulative valid percent, categories ascending."""
    # Unticked, the label column stays but is left blank; the summary keeps the labels.
    show_labels = param_flag(params, "showValueLabels", True)
    records = []
    tables = []
    for name in variable_names(params):
        record = _frequency_record(name)
        records.append(record)
        tables.append(_frequency_table(record, show_labels))
    return {"title": tr("freq.title"), "tables": tables, "summary": {"variables": records}}


# --- descriptives ------------------------------------------------------------------------

def _or_none(value):
    return value if math.isfinite(value) else None


def shape_moments(x, m=None):
    """Bias-adjusted sample skewness G1 (n >= 3) and excess kurtosis G2 (n >= 4), null when
    undefined, from the engine's centred moments. A variable whose stored values are all
    equal has no defined shape: both are null rather than 0."""
    if m is None:
        m = moments(np.asarray(x, dtype=float), order=4)
    return _or_none(m.skewness), _or_none(m.kurtosis)


def _describe(name):
    variable = get_variable(name)
    column = numeric_series(name).to_numpy()
    x = column[~np.isnan(column)]
    n = int(x.size)
    record = {
        "name": name,
        "label": variable.get("label") or "",
        "n": n,
        "nMissing": int(column.size) - n,
        "mean": None, "sd": None, "median": None, "min": None, "max": None,
        "skewness": None, "kurtosis": None,
    }
    m = moments(x, order=4)
    if n >= 1:
        record.update(mean=_or_none(m.mean), median=float(np.median(x)),
                      min=float(np.min(x)), max=float(np.max(x)))
    if n >= 2:
        record["sd"] = _or_none(m.sd)
    record["skewness"], record["kurtosis"] = shape_moments(x, m)
    return record


_DESC_ROWS = [
    ("desc.n", "n", None),
    ("desc.missing", "nMissing", None),
    ("desc.mean", "mean", 2),
    ("desc.sd", "sd", 3),
    ("desc.median", "median", 2),
    ("desc.min", "min", 2),
    ("desc.max", "max", 2),
    ("desc.skew", "skewness", 3),
    ("desc.kurtosis", "kurtosis", 3),
]


@register("descriptives")
def descriptives(params):
    """N, missing, mean, SD (divisor n - 1), median, extremes, skewness and excess kurtosis
    of each variable's own valid numeric values."""
    records = [_describe(name) for name in variable_names(params)]
    columns = [col("stat", tr("desc.stat"), "left")]
    columns += [col(r["name"], r["name"], "right") for r in records]
    rows = []
    for key, field, decimals in _DESC_ROWS:
        cells = [tr(key)]
        for r in records:
            value = r[field]
            if decimals is None:
                cells.append(str(value))
            else:
                cells.append(fnum(value, decimals))
        rows.append(cells)
    desc_table = table("descriptives", tr("desc.title"), columns, rows)
    return {"title": tr("desc.title"), "tables": [desc_table], "summary": {"variables": records}}
