"""Cells as the interface holds them: its strict number reader, columns of cells as
64-bit floats or as objects, declared missing codes, and a double written as the
interface writes it (so value-label keys and the numbers in messages match its own).
"""

import math
import re
from decimal import Decimal

import numpy as np

# The interface's strict number reader: optional sign, digits with an optional
# fraction or a fraction alone, optional exponent; ASCII digits only.
_NUMBER = re.compile(r"[+-]?(\d+(\.\d+)?|\.\d+)([eE][+-]?\d+)?", re.ASCII)
# The white space the interface trims (its string trim), which is not quite the
# set Python's str.strip removes.
_TRIMMED = (
    "\t\n\v\f\r \u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
    "\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000\ufeff"
)


def read_number(value):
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


def numeric_column(cells):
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
    return np.fromiter((read_number(c) for c in cells), dtype=np.float64, count=len(cells))


def text_column(cells):
    """Cells as objects, None for a missing one (null or NaN)."""
    values = np.empty(len(cells), dtype=object)
    for i, cell in enumerate(cells):
        values[i] = None if cell is None or (isinstance(cell, float) and cell != cell) else cell
    return values


def drop_missing_codes(values, variable):
    """``values`` (a float column, changed in place) with every cell equal to one of the
    variable's declared missing codes made NaN."""
    for code in variable.get("missingValues") or []:
        code = read_number(code)
        if not math.isnan(code):
            values[values == code] = np.nan
    return values


def number_text(value):
    """A number as the interface writes it (shortest round-trip digits, exponent
    form only below 1e-6 or from 1e21), so value-label keys match: a whole number
    in integer form ("3"), 0.00005 rather than 5e-05."""
    value = float(value)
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
