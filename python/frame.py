"""The binary data frame: a data set as the interface writes it for a load (see
ui/engine/frame.ts for the layout), its numeric columns as raw little-endian doubles,
its text columns as codes into a table of entries.

The decoder takes a frame apart into the columns the engine stores; the writer gives
tests and tools the very bytes the interface would send.
"""

import json
import math

import numpy as np
import pandas as pd

from cells import drop_missing_codes, numeric_column, read_number
from i18n import tr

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


def decode_frame(frame):
    """The data set a binary data frame holds, as ``(columns, records, rows)``: the columns
    (a frame, or arrays by name) and the variable records by name, as the engine stores them.

    Numeric columns are taken from the frame's bytes as they are (non-finite values
    and declared missing codes become NaN), text columns as their entries; the result
    is what ``engine.load_dataset`` builds from the same data set. A frame that does not
    hold what its header announces raises ``ValueError`` with the catalogue sentence.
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
                    drop_missing_codes(values, variable)
                records[variable["name"]] = variable
            if len(records) != len(variables) or at != len(view):
                raise ValueError
            names = [variable["name"] for variable in variables]
            return (pd.DataFrame(block.T, columns=names, index=pd.RangeIndex(rows), copy=False),
                    records, rows)
        for variable, column in zip(variables, layout):
            if column["encoding"] == "float64":
                values = numbers(view, dtype="<f8", count=rows, offset=at)
                at += rows * 8
                values[~np.isfinite(values)] = np.nan
                if variable.get("type") == "numeric":
                    values = drop_missing_codes(values, variable)
            elif column["encoding"] == "text":
                values, at = _frame_text_column(view, at, rows, column)
                # A numeric variable holding text cells crosses as text (the page keeps
                # such cells as they are) and is read here as the JSON path reads it.
                if variable.get("type") == "numeric":
                    values = drop_missing_codes(numeric_column(values), variable)
            else:
                raise ValueError
            columns[variable["name"]] = values
            records[variable["name"]] = variable
    except (KeyError, TypeError, ValueError, AttributeError):
        raise ValueError(tr("err.badFrame")) from None
    if at != len(view):
        raise ValueError(tr("err.badFrame"))
    return columns, records, rows if columns else 0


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
            sections.append(np.array([read_number(c) for c in cells], dtype="<f8").tobytes())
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
