"""Shared test set-up: the engine modules import from ``python/`` directly."""

import os
import sys

import pytest

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if PYTHON_DIR not in sys.path:
    sys.path.insert(0, PYTHON_DIR)

import engine  # noqa: E402
import i18n  # noqa: E402


def _reset():
    engine._df = None
    engine._variables = {}
    i18n.set_locale("zh")


@pytest.fixture
def engine_state():
    """The engine module with no data set loaded and the Chinese locale; the same
    clean state is restored afterwards."""
    _reset()
    yield engine
    _reset()


# --- helpers shared by the procedure tests ---------------------------------------------------

def var(name, type_="numeric", label="", value_labels=None, missing=None):
    """A variable record as the interface sends it."""
    return {"name": name, "type": type_, "label": label,
            "valueLabels": value_labels or {}, "missingValues": missing or []}


def load(variables, data):
    """Load a data set: ``variables`` as records (or bare names, read as numeric) and ``data``
    as name to column."""
    import json
    records = [var(v) if isinstance(v, str) else v for v in variables]
    return json.loads(engine.load_dataset(json.dumps({"variables": records, "data": data})))


def run(method, params=None, locale="zh-CN"):
    """Run a procedure through the engine's own entry and return the parsed envelope."""
    import json
    body = dict(params or {})
    body["_locale"] = locale
    return json.loads(engine.run(method, json.dumps(body)))


def table_rows(result, tid):
    """The display rows of the table with id ``tid``."""
    for item in result["tables"]:
        if item["id"] == tid:
            return item["rows"]
    raise AssertionError(f"no table {tid}: {[t['id'] for t in result['tables']]}")
