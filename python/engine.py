"""Engine core: the loaded data set, the procedure registry, run dispatch and the
shared input accessors, formatters and table builders every procedure uses.

Procedures never see the stored frame itself: the accessors hand out copies, so a
procedure that edits what it got in place cannot change what the next run reads.

Beside it: ``cells`` (how the interface's cells read), ``frame`` (the binary data
frame), ``params`` (the readers of a request's parameters) and ``numerics`` (the
shared centred numerics that every sum of powers of the data starts from).
"""

import copy
import importlib
import json
import math
import os
import re
from decimal import ROUND_HALF_UP, Context, Decimal

import numpy as np
import pandas as pd

import i18n
from cells import drop_missing_codes, number_text, numeric_column, read_number, text_column
from frame import FRAME_MAGIC, decode_frame, frame_id
from i18n import set_locale, tr

__all__ = [
    # the data set and its accessors
    "load_dataset", "load_frame", "get_variable", "get_series", "numeric_series", "label_of",
    # the registry and dispatch
    "ANALYSES", "DATA_FREE_METHODS", "PROCEDURE_MODULES", "register", "run", "clean",
    # number texts and the records a result is built of
    "fnum", "fp", "fpp", "finite", "num", "interval_text", "col", "table", "case_column",
    # refusals and the bound on working memory
    "REFUSALS", "is_refusal", "error_text", "available_memory", "check_working_memory",
    # what the worker reads of a binary data frame before handing it to load_frame
    "FRAME_MAGIC", "frame_id",
]

_df = None
_variables = {}

ANALYSES = {}
DATA_FREE_METHODS = {"power"}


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
            values = drop_missing_codes(numeric_column(cells), variable)
        else:
            values = text_column(cells)
        columns[name] = values
        records[name] = variable
    return _replace_data(columns, records, n)


def _replace_data(columns, records, n):
    """Store the new data set (a frame, or its columns by name) and answer {n, k}."""
    global _df, _variables
    frame = columns if isinstance(columns, pd.DataFrame) else pd.DataFrame(columns, index=pd.RangeIndex(n))
    _df = frame
    _variables = records
    return json.dumps({"n": int(frame.shape[0]), "k": int(frame.shape[1])})


def load_frame(frame):
    """Replace the loaded data set by a binary data frame's; returns JSON text of {n, k}.

    The result is the data set ``load_dataset`` builds from the same payload. A frame
    that does not hold what its header announces raises ``ValueError`` with the
    catalogue sentence and leaves the loaded data set in place.
    """
    return _replace_data(*decode_frame(frame))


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
        (read_number(c) for c in series.to_numpy()), dtype=np.float64, count=len(series)
    )
    return pd.Series(values, index=series.index, name=name)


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
        key = number_text(value)
    else:
        key = str(value)
    return labels.get(key)


def _finite(x):
    """``x`` as a finite float, or None."""
    if isinstance(x, str):
        value = read_number(x)
    else:
        try:
            value = float(x)
        except (TypeError, ValueError, OverflowError):
            return None
    return value if math.isfinite(value) else None


def _fixed_text(value, d):
    """``value`` with exactly ``d`` decimals, halves rounded away from zero on the
    exact binary value of the double (2.125 -> "2.13", 2.675 is stored just below
    its half and gives "2.67"); never "-0.00"."""
    # A tie needs at most d + 1 binary fraction digits, so any other double is
    # rounded correctly by the plain fixed-point conversion (scaling by a power of
    # two is exact).
    if (value * 2.0 ** (d + 1)).is_integer():
        exact = Decimal(value)
        context = Context(prec=max(exact.adjusted(), 0) + d + 2, rounding=ROUND_HALF_UP)
        text = format(exact.quantize(Decimal(1).scaleb(-d), context=context), "f")
    else:
        text = format(value, ".%df" % d)
    if text.startswith("-") and not text.strip("-0."):
        text = text[1:]
    return text


def fnum(x, d=2):
    """Fixed-point text with ``d`` decimals, halves away from zero on the exact
    binary value; empty for non-numbers and non-finite values; never "-0.00"."""
    value = _finite(x)
    if value is None:
        return ""
    return _fixed_text(value, int(d))


def fpp(p):
    """p for a table cell: "< .001", "> .999" or ".046"."""
    value = _finite(p)
    if value is None:
        return ""
    if value < 0.001:
        return "< .001"
    text = _fixed_text(value, 3)
    if text == "1.000":
        return "> .999"
    return text[1:] if text.startswith("0") else text


def fp(p):
    """p for a sentence: "p < .001", "p > .999" or "p = .046"."""
    cell = fpp(p)
    if not cell:
        return ""
    return "p " + cell if cell[0] in "<>" else "p = " + cell


def clean(x):
    """JSON-safe copy: numpy scalars to plain values, NaN and infinities to None,
    dictionary keys to text, tuples to lists."""
    # The plain kinds first, by exact type: a result may carry a million values.
    kind = type(x)
    if kind is float:
        return x if math.isfinite(x) else None
    if kind is list:
        return [clean(v) for v in x]
    if kind is str or kind is int or x is None:
        return x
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


def case_column(total, rows, values):
    """An exported column of ``total`` cases: ``values`` at the case positions ``rows`` and
    NaN elsewhere (written as null, as a non-finite value is)."""
    column = np.full(total, np.nan)
    column[rows] = values
    return column.tolist()


def finite(x):
    """Whether ``x`` is a finite number (None is not)."""
    return x is not None and math.isfinite(x)


def num(x):
    """A plain float, or None when it cannot be formed (the summary's null)."""
    return float(x) if finite(x) else None


def interval_text(lower, upper, d=2):
    """"[lower, upper]" with ``d`` decimals; empty when either bound is missing."""
    if not (finite(lower) and finite(upper)):
        return ""
    return "[" + fnum(lower, d) + ", " + fnum(upper, d) + "]"


def col(key, label, align="right"):
    """A result table's column record."""
    return {"key": key, "label": label, "align": align}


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
    try:
        params = json.loads(params_json) if params_json else {}
    except (TypeError, ValueError):
        params = None
    if not isinstance(params, dict):
        raise ValueError(tr("err.params"))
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


_SENTENCES = {}

# Catalogue sentences outside the err family that procedures raise as refusals (a bound on
# the work, a range the family checks itself): like every err sentence they reach the user
# as they are, in the run's language.
REFUSALS = frozenset({
    "boot.seedRange",
    "factor.mlTooLarge",
    "impute.fitFailed", "impute.miceSingle", "impute.miceTooLarge", "impute.miceTooMany",
    "kmo.tooManyItems",
    "power.binsRange", "power.corrN", "power.corrRange", "power.effectRange",
    "power.groupsRange", "power.nRange", "power.noSolution",
})


def is_refusal(key):
    """Whether the catalogue key names a sentence a refused run shows."""
    return key.startswith("err.") or key in REFUSALS


def _sentence_patterns():
    """One pattern per refusal sentence of the catalogue, both languages, placeholders
    matching any text; rebuilt when a module has added keys."""
    size = sum(map(len, i18n.MESSAGES.values()))
    if _SENTENCES.get("size") != size:
        patterns = []
        for messages in i18n.MESSAGES.values():
            for key, template in messages.items():
                if not is_refusal(key) or not re.sub(r"\{\w+\}", "", template).strip():
                    continue
                parts = re.split(r"\{\w+\}", template)
                patterns.append(re.compile(".*?".join(map(re.escape, parts)), re.DOTALL))
        _SENTENCES.update(size=size, patterns=patterns)
    return _SENTENCES["patterns"]


def available_memory():
    """Bytes of memory free for use now, as the system estimates them (MemAvailable), or
    None where that cannot be read."""
    try:
        with open("/proc/meminfo", encoding="ascii") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    try:
        return os.sysconf("SC_AVPHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (AttributeError, OSError, ValueError):
        return None


def check_working_memory(need):
    """Refuses, before it starts, a computation whose working arrays would take ``need``
    bytes, more than is free now (``err.workMemory``): however long a run may take, it can
    be stopped, but running out of memory would end the engine."""
    free = available_memory()
    if free is not None and need > free:
        raise ValueError(tr("err.workMemory", need=int(math.ceil(need / 2 ** 20)), free=int(free // 2 ** 20)))


def error_text(exc):
    """What a failed request shows: the exception's own text when it is one of the
    catalogue's refusal sentences, else the catalogue's generic sentence (a library's own
    text, a key error, ... never reach the user)."""
    text = str(exc) if isinstance(exc, ValueError) else ""
    if text and any(p.fullmatch(text) for p in _sentence_patterns()):
        return text
    if isinstance(exc, MemoryError):
        return tr("err.outOfMemory")
    return tr("err.internal")


# The procedure modules, each registering its methods as it is imported, in this order.
# A module that cannot be imported fails the boot: skipping it would lose its procedures
# without a word.
PROCEDURE_MODULES = (
    "descriptives", "reliability", "ttest", "correlation", "chisquare", "anova", "kmo",
    "regression", "nonparametric", "factor", "logistic", "anova_rm", "anova_factorial",
    "manova", "missing", "impute", "power", "bootstrap", "glm", "gee", "mixed",
    "survival", "custom_table",
)
_HERE = os.path.dirname(os.path.abspath(__file__))
for _module in PROCEDURE_MODULES:
    # Looked for beside this file, not on the whole module path, where a library of the
    # same name could stand in for it. Raised without a module name: this is the program's
    # own file, not a library the user could install.
    if not os.path.isfile(os.path.join(_HERE, _module + ".py")):
        raise ImportError("the engine's procedure module %r is missing" % _module)
    importlib.import_module(_module)
del _module
