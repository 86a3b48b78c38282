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
from decimal import ROUND_HALF_UP, Context, Decimal

import numpy as np
import pandas as pd

import i18n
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
            values = _drop_missing_codes(_numeric_column(cells), variable)
        else:
            values = _text_column(cells)
        columns[name] = values
        records[name] = variable
    return _replace_data(columns, records, n)


def _drop_missing_codes(values, variable):
    for code in variable.get("missingValues") or []:
        code = _read_number(code)
        if not math.isnan(code):
            values[values == code] = np.nan
    return values


def _replace_data(columns, records, n):
    """Store the new data set (a frame, or its columns by name) and answer {n, k}."""
    global _df, _variables
    frame = columns if isinstance(columns, pd.DataFrame) else pd.DataFrame(columns, index=pd.RangeIndex(n))
    _df = frame
    _variables = records
    return json.dumps({"n": int(frame.shape[0]), "k": int(frame.shape[1])})


# --- the binary data frame (see ui/engine/frame.ts for the layout) ---------------------

FRAME_MAGIC = b"NBDF"
FRAME_VERSION = 1
MISSING_CODE = 0xFFFFFFFF


def _padded(size):
    return (size + 7) & ~7


_FRAME_PREFIX = 16
_NO_ID = 0xFFFFFFFF


def frame_id(frame):
    """The request id a binary data frame carries, or None."""
    view = memoryview(frame)
    if len(view) < _FRAME_PREFIX or bytes(view[:4]) != FRAME_MAGIC:
        return None
    value = int.from_bytes(view[4:8], "little")
    return None if value == _NO_ID else value


def frame_header(frame):
    """The header of a binary data frame and where its first section starts; a frame
    that does not open as one raises ``ValueError`` with the catalogue sentence."""
    view = memoryview(frame)
    if len(view) < _FRAME_PREFIX or bytes(view[:4]) != FRAME_MAGIC:
        raise ValueError(tr("err.badFrame"))
    length = int.from_bytes(view[8:12], "little")
    if _FRAME_PREFIX + length > len(view):
        raise ValueError(tr("err.badFrame"))
    try:
        header = json.loads(bytes(view[_FRAME_PREFIX:_FRAME_PREFIX + length]).decode("utf-8"))
    except ValueError:
        raise ValueError(tr("err.badFrame")) from None
    if not isinstance(header, dict):
        raise ValueError(tr("err.badFrame"))
    return header, _padded(_FRAME_PREFIX + length)


def _frame_text_column(view, at, rows, column):
    entries, size = column["entries"], column["bytes"]
    codes = np.frombuffer(view, dtype="<u4", count=rows, offset=at)
    at += _padded(rows * 4)
    offsets = np.frombuffer(view, dtype="<u4", count=entries + 1, offset=at).tolist()
    at += _padded((entries + 1) * 4)
    if len(view) < at + size or offsets[-1] > size or any(a > b for a, b in zip(offsets, offsets[1:])):
        raise ValueError(tr("err.badFrame"))
    data = view[at:at + size]
    numbers = column.get("numbers") or {}
    # Lone surrogates travel as their own three bytes and come back as the same text.
    table = [data[offsets[i]:offsets[i + 1]].tobytes().decode("utf-8", "surrogatepass")
             if str(i) not in numbers else numbers[str(i)] for i in range(entries)]
    table.append(None)
    if entries < MISSING_CODE and np.any((codes >= entries) & (codes != MISSING_CODE)):
        raise ValueError(tr("err.badFrame"))
    lookup = np.empty(len(table), dtype=object)
    lookup[:] = table
    # Missing cells index the None at the end.
    values = lookup[np.minimum(codes, entries).astype(np.intp)]
    return values, at + _padded(size)


def load_frame(frame):
    """Replace the loaded data set by a binary data frame's; returns JSON text of {n, k}.

    Numeric columns are taken from the frame's bytes as they are (non-finite values
    and declared missing codes become NaN), text columns as their entries; the result
    is the frame ``load_dataset`` builds from the same data set. A frame that does not
    hold what its header announces raises ``ValueError`` with the catalogue sentence
    and leaves the loaded data set in place.
    """
    header, at = frame_header(frame)
    view = memoryview(frame).cast("B")
    try:
        rows = int(header["rows"])
        variables = header["variables"]
        layout = header["columns"]
        if header.get("version") != FRAME_VERSION or rows < 0 or len(variables) != len(layout):
            raise ValueError
        columns, records = {}, {}
        # A writable frame (the worker's own buffer) is fixed in place; a read-only one is copied.
        numbers = np.frombuffer if not view.readonly else (lambda *a, **k: np.frombuffer(*a, **k).copy())
        if layout and all(column["encoding"] == "float64" for column in layout):
            # All numeric: the columns lie end to end as the frame's one block, used as it is.
            block = numbers(view, dtype="<f8", count=rows * len(layout), offset=at).reshape(len(layout), rows)
            at += block.nbytes
            block[~np.isfinite(block)] = np.nan
            for variable, values in zip(variables, block):
                if variable.get("type") == "numeric":
                    _drop_missing_codes(values, variable)
                records[variable["name"]] = variable
            if len(records) != len(variables) or at != len(view):
                raise ValueError
            names = [variable["name"] for variable in variables]
            return _replace_data(pd.DataFrame(block.T, columns=names, index=pd.RangeIndex(rows), copy=False),
                                 records, rows)
        for variable, column in zip(variables, layout):
            if column["encoding"] == "float64":
                values = numbers(view, dtype="<f8", count=rows, offset=at)
                at += rows * 8
                values[~np.isfinite(values)] = np.nan
                if variable.get("type") == "numeric":
                    values = _drop_missing_codes(values, variable)
            elif column["encoding"] == "text":
                values, at = _frame_text_column(view, at, rows, column)
                # A numeric variable holding text cells crosses as text (the page keeps
                # such cells as they are) and is read here as the JSON path reads it.
                if variable.get("type") == "numeric":
                    values = _drop_missing_codes(_numeric_column(values), variable)
            else:
                raise ValueError
            columns[variable["name"]] = values
            records[variable["name"]] = variable
    except (KeyError, TypeError, ValueError, AttributeError):
        raise ValueError(tr("err.badFrame")) from None
    if at != len(view):
        raise ValueError(tr("err.badFrame"))
    return _replace_data(columns, records, rows if columns else 0)


def dataset_frame(payload, request_id=None):
    """The binary data frame of an engine payload (the interface's encoding), for tests
    and tools; numeric cells are read as ``load_dataset`` reads them."""
    variables = payload["variables"]
    data = payload["data"]
    rows = max((len(data.get(v["name"]) or []) for v in variables), default=0)
    layout, sections = [], []
    for variable in variables:
        cells = list(data.get(variable["name"]) or [])
        cells += [None] * (rows - len(cells))
        if variable.get("type") == "numeric":
            layout.append({"encoding": "float64"})
            sections.append(np.array([_read_number(c) for c in cells], dtype="<f8").tobytes())
            continue
        index, entries, numbers = {}, [], {}
        codes = np.empty(rows, dtype="<u4")
        for r, cell in enumerate(cells):
            if cell is None or (isinstance(cell, float) and not math.isfinite(cell)):
                codes[r] = MISSING_CODE
                continue
            key = (isinstance(cell, str), cell)
            if key not in index:
                index[key] = len(entries)
                if not isinstance(cell, str):
                    numbers[str(len(entries))] = cell
                entries.append(cell)
            codes[r] = index[key]
        encoded = [e.encode("utf-8", "surrogatepass") if isinstance(e, str) else b"" for e in entries]
        offsets = np.cumsum([0] + [len(e) for e in encoded]).astype("<u4")
        text = b"".join(encoded)
        layout.append({"encoding": "text", "entries": len(entries), "bytes": len(text), "numbers": numbers})
        sections += [codes.tobytes(), offsets.tobytes(), text]
    # Written as the interface writes it, so both give the same bytes.
    header = json.dumps({"kind": "loadData", "version": FRAME_VERSION, "rows": rows,
                         "variables": variables, "columns": layout}, ensure_ascii=False,
                        separators=(",", ":")).encode("utf-8", "surrogatepass")
    return _join_padded(header, sections, request_id)


def _join_padded(header, sections, request_id=None):
    request = _NO_ID if request_id is None else request_id
    out = bytearray(FRAME_MAGIC + request.to_bytes(4, "little") + len(header).to_bytes(4, "little") + bytes(4) + header)
    out += b"\0" * (_padded(len(out)) - len(out))
    for section in sections:
        out += section
        out += b"\0" * (_padded(len(out)) - len(out))
    return bytes(out)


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


def _p_text(p):
    """Three-decimal p text without the leading zero, or the bound markers."""
    value = _finite(p)
    if value is None:
        return None
    if value < 0.001:
        return "<"
    text = _fixed_text(value, 3)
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


# --- shared centred numerics ---------------------------------------------------------------
#
# Every sum of powers in the engine is formed here. A sample is written as
# x = pivot + scale * z: the pivot is one of its own values near the middle, so
# differences from it are exact for values within a factor of two of it (Sterbenz)
# and a large common level never enters a sum; the scale is the power of two just
# above the largest difference, so that z lies in [-1, 1], the division is exact
# and no square overflows. The mean of z gets one correction pass, and the
# deviations from it are summed in a second pass.

# A large sample is centred on the middle value of an evenly spaced subsample of about this
# many of its values: still one of its own values near its middle, found without a pass that
# reorders the whole sample.
_PIVOT_SAMPLE = 2049


def _pivot(x):
    if x.size > _PIVOT_SAMPLE:
        x = x[::-(-x.size // _PIVOT_SAMPLE)]
    return float(np.partition(x, x.size // 2)[x.size // 2])


def _power_of_two_above(v):
    if not (v > 0.0) or not math.isfinite(v):
        return 1.0
    return math.ldexp(1.0, math.frexp(v)[1])


def _scaled_differences(x, pivot):
    """(z, scale) with x - pivot = scale * z; halves first where the difference overflows."""
    with np.errstate(over="ignore", invalid="ignore"):
        d = x - pivot
        if d.size and not np.isfinite(d).all():
            d = x * 0.5 - pivot * 0.5
            scale = 2.0 * _power_of_two_above(float(np.max(np.abs(d))))
            return d / (scale / 2.0), scale
    scale = _power_of_two_above(float(np.max(np.abs(d)))) if d.size else 1.0
    return d / scale, scale


def _corrected_mean(z):
    m = float(np.mean(z))
    return m + float(np.mean(z - m))


class Moments:
    """Centred moments of one sample.

    ``n`` values, their ``mean``, and the centred sums S_r = sum (x - mean)^r kept as
    ``s2``, ``s3``, ``s4`` in units of ``scale``^r (so S_r = scale^r * s_r). Statistics
    that cannot be formed (too few values, no spread) are NaN. ``pivot`` is the value the
    sample was centred on and ``shift`` = mean - pivot, so that a difference of the mean
    from a nearby value keeps digits the rounded mean has lost (``difference_from``).
    """

    __slots__ = ("n", "mean", "scale", "s2", "s3", "s4", "pivot", "shift")

    def __init__(self, n, mean, scale, s2, s3=math.nan, s4=math.nan, pivot=None, shift=0.0):
        self.n, self.mean, self.scale = n, mean, scale
        self.s2, self.s3, self.s4 = s2, s3, s4
        self.pivot = mean if pivot is None else pivot
        self.shift = shift

    def difference_from(self, value):
        """mean - value, formed as (pivot - value) + shift."""
        with np.errstate(over="ignore", invalid="ignore"):
            return (self.pivot - value) + self.shift

    @property
    def ss(self):
        """Sum of squared deviations from the mean."""
        with np.errstate(over="ignore"):
            return self.s2 * self.scale * self.scale if self.n else math.nan

    @property
    def variance(self):
        """Sample variance, divisor n - 1."""
        return self.ss / (self.n - 1) if self.n > 1 else math.nan

    @property
    def sd(self):
        """Sample standard deviation, divisor n - 1; finite even where the variance overflows."""
        return self.scale * math.sqrt(self.s2 / (self.n - 1)) if self.n > 1 else math.nan

    @property
    def skewness(self):
        """Bias-adjusted skewness G1 = n sqrt(n - 1) / (n - 2) * S3 / S2^1.5 (n >= 3, S2 > 0)."""
        n = self.n
        if n < 3 or not self.s2 > 0:
            return math.nan
        return n * math.sqrt(n - 1) / (n - 2) * self.s3 / self.s2 ** 1.5

    @property
    def kurtosis(self):
        """Bias-adjusted excess kurtosis
        G2 = n (n + 1)(n - 1) S4 / ((n - 2)(n - 3) S2^2) - 3 (n - 1)^2 / ((n - 2)(n - 3))
        (n >= 4, S2 > 0)."""
        n = self.n
        if n < 4 or not self.s2 > 0:
            return math.nan
        return (n * (n + 1) * (n - 1) * self.s4 / ((n - 2) * (n - 3) * self.s2 ** 2)
                - 3.0 * (n - 1) ** 2 / ((n - 2) * (n - 3)))


def moments(x, order=2):
    """Centred moments of the finite values ``x`` (a float array without NaN) up to
    ``order`` (2, 3 or 4)."""
    x = np.asarray(x, dtype=np.float64).ravel()
    n = int(x.size)
    if n == 0:
        return Moments(0, math.nan, 1.0, math.nan)
    pivot = _pivot(x)
    e = np.empty(n)
    scale = _scaled_differences_into(x, pivot, e)
    mz = _corrected_mean(e)
    e -= mz
    e2 = e * e
    s2 = float(np.sum(e2))
    s3 = float(np.dot(e2, e)) if order >= 3 else math.nan
    s4 = float(np.dot(e2, e2)) if order >= 4 else math.nan
    return Moments(n, pivot + scale * mz, scale, s2, s3, s4, pivot=pivot, shift=scale * mz)


class GroupedMoments:
    """Per-group moments of ``y`` split by ``codes`` (0..k-1).

    ``n``, ``mean``, ``ss`` (sum of squared deviations from the group mean), ``var``
    (divisor n - 1, NaN below 2 cases), ``sd`` and ``se`` are arrays over the groups;
    ``grand_mean``, ``ss_within`` and ``ss_between`` (sum n_i (mean_i - grand)^2) describe
    all cases together. ``offset`` holds mean_i - ``pivot`` for one pivot shared by the
    groups, so differences of group means (``offset[i] - offset[j]``) keep the digits that
    the rounded means lose at a large common level; ``deviations()`` gives each case's
    y - mean of its group. Within sums are kept as ``s2`` in units of ``scale``^2.

    Each group is centred on one of its own values, so a group whose stored values are all
    equal has exactly no spread, and a group far from the others keeps its digits.
    """

    def __init__(self, y, codes, k):
        y = np.asarray(y, dtype=np.float64)
        codes = np.asarray(codes, dtype=np.int64)
        with np.errstate(all="ignore"):
            self.n = np.bincount(codes, minlength=k).astype(np.int64)
            count = np.maximum(self.n, 1)
            present = self.n > 0
            member = np.zeros(k)
            member[codes] = y      # any one value of each group serves
            if y.size:
                z, scale = _scaled_differences(y, member[codes])
            else:
                z, scale = y, 1.0
            mz = np.bincount(codes, weights=z, minlength=k) / count
            mz = mz + np.bincount(codes, weights=z - mz[codes], minlength=k) / count
            e = z - mz[codes]
            s2 = np.bincount(codes, weights=e * e, minlength=k)
            self._codes, self._e = codes, e
            self._member, self._mz = np.where(present, member, np.nan), mz
            self.scale = scale
            self.s2 = s2
            self.mean = np.where(present, member + scale * mz, np.nan)
            self.ss = s2 * scale * scale
            self.var = np.where(self.n > 1, self.ss / np.maximum(self.n - 1, 1), np.nan)
            self.sd = np.where(self.n > 1, scale * np.sqrt(s2 / np.maximum(self.n - 1, 1)), np.nan)
            self.se = self.sd / np.sqrt(count)
            self.ss_within = float(s2.sum()) * scale * scale

            # Between groups: the means as offsets from a pivot among the group values, in
            # units of a power of two u, so no level and no overflow enters the sums.
            total = int(self.n.sum())
            self.pivot = _pivot(member[present]) if total else math.nan
            if total:
                zb, bscale = _scaled_differences(member[present], self.pivot)
                u = max(bscale, scale)
                b = np.zeros(k)
                b[present] = zb * (bscale / u) + mz[present] * (scale / u)
                grand = float(np.dot(self.n, b)) / total
                grand += float(np.dot(self.n, b - grand)) / total
                between = float(np.dot(self.n, (b - grand) ** 2))
                self.offset = np.where(present, u * b, np.nan)
                self.grand_mean = self.pivot + u * grand
                self.ss_between = between * u * u
                within = float(s2.sum())
                # The ratio of the two sums, free of the scale (no overflow in a ratio).
                self.between_within_ratio = (between / within * (u / scale) ** 2
                                             if within > 0 else
                                             (math.inf if between > 0 else math.nan))
            else:
                self.offset = np.full(k, np.nan)
                self.grand_mean = self.ss_between = self.between_within_ratio = math.nan

    def deviations(self):
        """Each case's y - mean of its group, in case order."""
        with np.errstate(over="ignore"):
            return self._e * self.scale

    def mean_difference(self, i, j):
        """mean_i - mean_j (scalars or index arrays): the difference of the two groups' own
        centres (exact for nearby values) plus that of their small corrections; from the
        offsets where the centres are too far apart to subtract."""
        with np.errstate(over="ignore", invalid="ignore"):
            d = (self._member[i] - self._member[j]) + self.scale * (self._mz[i] - self._mz[j])
            return np.where(np.isfinite(d), d, self.offset[i] - self.offset[j]) \
                if np.ndim(d) else (d if math.isfinite(d) else self.offset[i] - self.offset[j])


def centred_columns(X, overwrite=False):
    """Column means and deviations of a complete-case matrix ``X`` (n x p).

    Returns ``(means, D, scales)`` with X[:, j] - means[j] = scales[j] * D[:, j]; cross
    products D.T @ D times the outer product of the scales give the centred
    cross-product matrix without a large level or an overflow entering it. ``D`` is
    stored by columns, each column one contiguous block; with ``overwrite`` it takes the
    place of a matrix ``X`` that is already stored so (the caller's own copy).
    """
    # By columns, so that every pass below reads one contiguous column.
    X = np.asfortranarray(X, dtype=np.float64)
    n, p = X.shape
    means = np.full(p, np.nan)
    scales = np.ones(p)
    D = X if overwrite and X.flags.writeable else np.zeros((n, p), order="F")
    for j in range(p):
        if n == 0:
            continue
        column, z = X[:, j], D[:, j]
        pivot = _pivot(column)
        scale = _scaled_differences_into(column, pivot, z)
        mz = _corrected_mean(z)
        means[j] = pivot + scale * mz
        scales[j] = scale
        z -= mz
    return means, D, scales


def _scaled_differences_into(x, pivot, out):
    """``out`` = (x - pivot) / scale as ``_scaled_differences`` forms it, written in place;
    returns the scale. The largest difference is that of the extreme values (a rounded
    subtraction keeps the order), so no array of differences is formed to find it."""
    with np.errstate(over="ignore", invalid="ignore"):
        top, bottom = float(np.max(x)) - pivot, pivot - float(np.min(x))
    if not (math.isfinite(top) and math.isfinite(bottom)):
        z, scale = _scaled_differences(x, pivot)
        out[:] = z
        return scale
    scale = _power_of_two_above(max(top, bottom))
    np.subtract(x, pivot, out=out)
    np.divide(out, scale, out=out)
    return scale


def cross_products(X):
    """Centred sums of squares and cross products S = (X - mean)'(X - mean)."""
    _, D, scales = centred_columns(X)
    with np.errstate(over="ignore"):
        return (D.T @ D) * np.outer(scales, scales)


def correlation_matrix(X):
    """Pearson correlations of the columns of a complete-case matrix (NaN where a column
    has no spread); formed on the scaled deviations, so no level or scale enters it."""
    _, D, _ = centred_columns(X)
    return correlation_of_cross_products(D.T @ D)


def correlation_of_cross_products(S):
    """The correlations of centred cross products S (of the deviations in any per-column
    units): S_ij / sqrt(S_ii S_jj), NaN for a column without spread, 1 on its diagonal."""
    d = np.sqrt(np.diag(S))
    with np.errstate(divide="ignore", invalid="ignore"):
        R = S / np.outer(d, d)
    zero = ~(d > 0)
    R[zero, :] = np.nan
    R[:, zero] = np.nan
    np.fill_diagonal(R, np.where(zero, np.nan, 1.0))
    return np.clip(R, -1.0, 1.0)


# --- parameter accessors -------------------------------------------------------------------
#
# A hand-edited or replayed script can carry any JSON in any parameter: each accessor
# either returns the value in the kind the procedure needs or raises the catalogue
# sentence naming the parameter.

_ABSENT = object()


def _param(params, key, default):
    value = params.get(key, _ABSENT) if isinstance(params, dict) else _ABSENT
    if value is _ABSENT or value is None:
        if default is _ABSENT:
            raise ValueError(tr("err.paramMissing", name=key))
        return _ABSENT
    return value


def param_number(params, key, default=_ABSENT):
    """A finite number (a number, or a text that reads as one)."""
    value = _param(params, key, default)
    if value is _ABSENT:
        return default
    number = _read_number(value)
    if math.isnan(number):
        raise ValueError(tr("err.paramNotNumber", name=key))
    return number


def param_int(params, key, default=_ABSENT, minimum=None, maximum=None):
    """A whole number within the bounds given."""
    value = param_number(params, key, default)
    if value is None or value is default:
        return value
    if value != int(value) or (minimum is not None and value < minimum) or (
            maximum is not None and value > maximum):
        raise ValueError(tr("err.paramChoice", name=key, value=_number_text(value)))
    return int(value)


def param_flag(params, key, default=False):
    """True or false; absent gives ``default``."""
    value = _param(params, key, default)
    if value is _ABSENT:
        return default
    if not isinstance(value, (bool, np.bool_)):
        raise ValueError(tr("err.paramNotFlag", name=key))
    return bool(value)


def param_name(params, key, required=True):
    """One variable name; absent or empty gives None unless ``required``."""
    value = _param(params, key, _ABSENT if required else None)
    if value is _ABSENT or value is None or value == "":
        if required:
            raise ValueError(tr("err.paramMissing", name=key))
        return None
    if not isinstance(value, str):
        raise ValueError(tr("err.paramNotName", name=key))
    return value


def param_names(params, key, required=True):
    """A list of variable names (a single name is taken as a list of one)."""
    value = _param(params, key, _ABSENT if required else None)
    if value is _ABSENT or value is None:
        value = []
    if isinstance(value, str):
        value = [value] if value else []
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise ValueError(tr("err.paramNotNames", name=key))
    if required and not value:
        raise ValueError(tr("err.paramMissing", name=key))
    return list(value)


def param_choice(params, key, choices, default=_ABSENT):
    """One of ``choices``."""
    value = _param(params, key, default)
    if value is _ABSENT:
        return default
    if not isinstance(value, str) or value not in choices:
        raise ValueError(tr("err.paramChoice", name=key, value=str(value)[:40]))
    return value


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
