"""Engine core: the loaded data set, the procedure registry, run dispatch and the
shared input accessors, formatters and table builder every procedure uses.

Procedures never see the stored frame itself: the accessors hand out copies, so a
procedure that edits what it got in place cannot change what the next run reads.
"""

import copy
import importlib
import json
import math
import os
import re
from decimal import Decimal

import numpy as np
import pandas as pd

from i18n import set_locale, tr

_df = None
_variables = {}

ANALYSES = {}
DATA_FREE_METHODS = {"power"}

# The interface's strict number reader: optional sign, digits with an optional
# fraction or a fraction alone, optional exponent; ASCII digits only.
_NUMBER = re.compile(r"[+-]?(\d+(\.\d+)?|\.\d+)([eE][+-]?\d+)?", re.ASCII)
# The white space the interface trims (its string trim), which is not quite the
# set Python's str.strip removes.
_TRIMMED = (
    "\t\n\v\f\r \u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
    "\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000\ufeff"
)


def _read_number(value):
    """A finite float for a number or a text that reads as one, else NaN."""
    if isinstance(value, str):
        text = value.strip(_TRIMMED)
        if not _NUMBER.fullmatch(text):
            return math.nan
        number = float(text)
    elif isinstance(value, (int, float, np.integer, np.floating)) and not isinstance(
        value, (bool, np.bool_)
    ):
        try:
            number = float(value)
        except OverflowError:
            return math.nan
    else:
        return math.nan
    return number if math.isfinite(number) else math.nan


def _numeric_column(cells):
    """Cells as 64-bit floats, NaN for anything that is not a finite number."""
    kinds = set(map(type, cells))
    if kinds <= {int, float, type(None)}:
        # Fast path for the common all-number column; None becomes NaN here.
        try:
            values = np.array(cells, dtype=np.float64)
        except OverflowError:
            values = None
        if values is not None:
            values[~np.isfinite(values)] = np.nan
            return values
    return np.fromiter((_read_number(c) for c in cells), dtype=np.float64, count=len(cells))


def _text_column(cells):
    values = np.empty(len(cells), dtype=object)
    for i, cell in enumerate(cells):
        values[i] = None if cell is None or (isinstance(cell, float) and cell != cell) else cell
    return values


def register(name):
    """Decorator: file the procedure under method id ``name`` (a later one wins)."""

    def decorate(procedure):
        ANALYSES[name] = procedure
        return procedure

    return decorate


def load_dataset(payload_json):
    """Replace the loaded data set by the payload's; returns JSON text of {n, k}.

    ``payload_json`` is the payload's JSON text; the worker, which has already
    parsed the request frame, may hand over the parsed object instead, sparing a
    large data set a second round of writing and parsing.

    Numeric variables become float columns (text read by the strict number reader,
    declared missing codes and unreadable cells NaN); other variables keep their
    cells as objects with None for missing. Columns shorter than the longest one
    (or absent from ``data``) are missing in the rows they lack, as a short row
    reads in the interface. Nothing is replaced until every column is built.
    """
    global _df, _variables
    payload = json.loads(payload_json) if isinstance(payload_json, (str, bytes)) else payload_json
    if not isinstance(payload, dict):
        raise TypeError("data set payload must be a JSON object")
    variables = payload["variables"]
    data = payload["data"]
    if not isinstance(variables, list) or not isinstance(data, dict):
        raise TypeError("data set payload needs a 'variables' list and a 'data' object")

    raw = []
    for variable in variables:
        cells = data.get(variable["name"])
        raw.append(cells if isinstance(cells, list) else [])
    n = max((len(cells) for cells in raw), default=0)

    columns = {}
    records = {}
    for variable, cells in zip(variables, raw):
        name = variable["name"]
        if len(cells) < n:
            cells = cells + [None] * (n - len(cells))
        if variable.get("type") == "numeric":
            values = _numeric_column(cells)
            for code in variable.get("missingValues") or []:
                code = _read_number(code)
                if not math.isnan(code):
                    values[values == code] = np.nan
        else:
            values = _text_column(cells)
        columns[name] = values
        records[name] = variable

    frame = pd.DataFrame(columns, index=pd.RangeIndex(n))
    _df = frame
    _variables = records
    return json.dumps({"n": int(frame.shape[0]), "k": int(frame.shape[1])})


def get_variable(name):
    """The variable record as received (a copy)."""
    if name not in _variables:
        raise ValueError(tr("err.unknownVar", name=name))
    return copy.deepcopy(_variables[name])


def get_series(name):
    """A copy of the stored column ``name``."""
    if _df is None:
        raise ValueError(tr("err.noData"))
    if not isinstance(name, str) or name not in _df.columns:
        raise ValueError(tr("err.unknownVar", name=name))
    return _df[name].copy()


def numeric_series(name):
    """Column ``name`` as 64-bit floats: numbers stay, readable text becomes its
    number, anything else NaN."""
    series = get_series(name)
    if series.dtype == np.float64:
        return series
    values = np.fromiter(
        (_read_number(c) for c in series.to_numpy()), dtype=np.float64, count=len(series)
    )
    return pd.Series(values, index=series.index, name=name)


def _number_text(value):
    """A float as the interface writes it (shortest round-trip digits, exponent
    form only below 1e-6 or from 1e21), so value-label keys match."""
    if value.is_integer() and abs(value) < 1e16:
        return str(int(value))
    sign = "-" if value < 0 else ""
    # repr gives the shortest digits that read back to the same double.
    _, digit_tuple, exponent = Decimal(repr(abs(value))).as_tuple()
    digits = "".join(map(str, digit_tuple))
    point = len(digits) + exponent  # value = 0.<digits> x 10^point
    digits = digits.rstrip("0") or "0"
    if len(digits) <= point <= 21:
        text = digits + "0" * (point - len(digits))
    elif 0 < point <= 21:
        text = digits[:point] + "." + digits[point:]
    elif -6 < point <= 0:
        text = "0." + "0" * -point + digits
    else:
        rest = "." + digits[1:] if len(digits) > 1 else ""
        text = digits[0] + rest + "e" + ("+" if point - 1 >= 0 else "-") + str(abs(point - 1))
    return sign + text


def label_of(variable, value):
    """The label of ``value`` in the record's ``valueLabels``; a whole float is
    looked up as its integer text (2.0 -> "2"). None when unlabelled."""
    labels = (variable or {}).get("valueLabels") or {}
    if value is None:
        return None
    if isinstance(value, str):
        key = value
    elif isinstance(value, (bool, np.bool_)):
        key = str(int(value))
    elif isinstance(value, (int, np.integer)):
        key = str(int(value))
    elif isinstance(value, (float, np.floating)):
        value = float(value)
        if not math.isfinite(value):
            return None
        key = _number_text(value)
    else:
        key = str(value)
    return labels.get(key)


def _finite(x):
    """``x`` as a finite float, or None."""
    if isinstance(x, str):
        value = _read_number(x)
    else:
        try:
            value = float(x)
        except (TypeError, ValueError, OverflowError):
            return None
    return value if math.isfinite(value) else None


def fnum(x, d=2):
    """Fixed-point text with ``d`` decimals, correctly rounded from the double
    (ties to even on the exact binary value); empty for non-numbers and
    non-finite values; never "-0.00"."""
    value = _finite(x)
    if value is None:
        return ""
    d = int(d)
    if abs(value) < 0.5 * 10.0 ** -d:
        value = 0.0
    text = format(value, ".%df" % d)
    if text.startswith("-") and not text.strip("-0."):
        text = text[1:]
    return text


def _p_text(p):
    """Three-decimal p text without the leading zero, or the bound markers."""
    value = _finite(p)
    if value is None:
        return None
    if value < 0.001:
        return "<"
    text = format(value, ".3f")
    if text == "1.000":
        return ">"
    return text[1:] if text.startswith("0") else text


def fp(p):
    """p for a sentence: "p < .001", "p > .999" or "p = .046"."""
    text = _p_text(p)
    if text is None:
        return ""
    if text == "<":
        return "p < .001"
    if text == ">":
        return "p > .999"
    return "p = " + text


def fpp(p):
    """p for a table cell: "< .001", "> .999" or ".046"."""
    text = _p_text(p)
    if text is None:
        return ""
    if text == "<":
        return "< .001"
    if text == ">":
        return "> .999"
    return text


def clean(x):
    """JSON-safe copy: numpy scalars to plain values, NaN and infinities to None,
    dictionary keys to text, tuples to lists."""
    if x is None:
        return None
    if isinstance(x, (bool, np.bool_)):
        return bool(x)
    if isinstance(x, np.integer):
        return int(x)
    if isinstance(x, (float, np.floating)):
        value = float(x)
        return value if math.isfinite(value) else None
    if isinstance(x, dict):
        return {str(k): clean(v) for k, v in x.items()}
    if isinstance(x, (list, tuple)):
        return [clean(v) for v in x]
    return x


def table(tid, title, columns, rows, footnotes=None):
    """A result table record; ``rows`` hold display texts already formatted."""
    return {
        "id": tid,
        "title": title,
        "columns": columns,
        "rows": rows,
        "footnotes": list(footnotes) if footnotes else [],
    }


def _lacks_n(n):
    if n is None:
        return True
    if isinstance(n, (bool, np.bool_)):
        return False
    if isinstance(n, (int, float, np.integer, np.floating)):
        return n == 0 or n != n
    return False


def run(method, params_json):
    """Run one analysis and return its result envelope as JSON text."""
    # Checked before the request's locale is applied: the text follows the
    # previous run's language.
    if _df is None and method not in DATA_FREE_METHODS:
        raise ValueError(tr("err.noData"))
    params = json.loads(params_json) if params_json else {}
    if not isinstance(params, dict):
        raise TypeError("run parameters must be a JSON object")
    set_locale(params.pop("_locale", None))
    procedure = ANALYSES.get(method)
    if procedure is None:
        raise ValueError(tr("err.unknownMethod", method=method))
    result = dict(procedure(params))
    result.setdefault("method", method)
    for key in ("warnings", "notes"):
        if result.get(key) is None:
            result[key] = []
    if _lacks_n(result.get("n")) and _df is not None:
        result["n"] = int(_df.shape[0])
    return json.dumps(clean(result), ensure_ascii=False, allow_nan=False)


# Procedure modules register themselves on import; a module not yet written is
# skipped, while an error inside an existing one still fails the import.
_PROCEDURE_MODULES = (
    "descriptives", "reliability", "ttest", "correlation", "chisquare", "anova", "kmo",
    "regression", "nonparametric", "factor", "logistic", "anova_rm", "anova_factorial",
    "manova", "missing", "impute", "power", "bootstrap", "glm", "gee", "mixed",
    "survival", "custom_table",
)
_HERE = os.path.dirname(os.path.abspath(__file__))
for _module in _PROCEDURE_MODULES:
    if os.path.exists(os.path.join(_HERE, _module + ".py")):
        importlib.import_module(_module)
del _module
