"""Readers of a request's parameters.

A hand-edited or replayed script can carry any JSON in any parameter: each reader either
returns the value in the kind the procedure needs or raises the catalogue sentence naming
the parameter.
"""

import math

import numpy as np

from cells import read_number
from i18n import tr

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
    number = read_number(value)
    if math.isnan(number):
        raise ValueError(tr("err.paramNotNumber", name=key))
    return number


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
