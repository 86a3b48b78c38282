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
