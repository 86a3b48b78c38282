"""The interface's summary fixtures (ui/output/fixtures) against the engine's own summaries.

The interpretation and chart tests of the interface read those fixtures; their numbers come
from R or a hand count (each fixture names its source, reference.R prints the R ones). Here
the engine runs on the same data, and its summary must have the fixture's shape and, within
the precision the fixture was written to, its numbers. So the engine and the interface are
tested against one contract.

Every other procedure has a case in contract_cases.py too: the interface's contract test
(ui/output/summaryContract.test.ts) runs them all on the engine and holds each summary to the
interface's type of its method and to its rules.
"""

import json
import math
import os

import pytest

from conftest import load_columns as load, run
from contract_cases import FIXTURE_CASES, all_cases

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "..", "ui", "output", "fixtures")


# fixture -> (columns, parameters); the data of reference.R or of the fixture's hand count.
CASES = FIXTURE_CASES


def significant_digits(number):
    """How many significant digits a fixture number was written with (15 at most)."""
    digits = repr(float(number)).lower().split("e")[0].replace("-", "").replace(".", "").lstrip("0")
    return min(len(digits.rstrip("0")) or 1, 15)


def assert_matches(actual, expected, where):
    if isinstance(expected, dict):
        assert isinstance(actual, dict), where
        assert sorted(actual) == sorted(expected), where
        for key in expected:
            assert_matches(actual[key], expected[key], f"{where}.{key}")
    elif isinstance(expected, list):
        assert isinstance(actual, list) and len(actual) == len(expected), where
        for i, (a, e) in enumerate(zip(actual, expected)):
            assert_matches(a, e, f"{where}[{i}]")
    elif isinstance(expected, bool) or expected is None or isinstance(expected, str):
        assert actual == expected, where
    else:
        assert isinstance(actual, (int, float)) and not isinstance(actual, bool), where
        # A rounded fixture number holds to its last written digit.
        tolerance = 0.6 * 10 ** (math.floor(math.log10(abs(expected))) - significant_digits(expected) + 1) \
            if expected else 1e-12
        assert actual == pytest.approx(expected, abs=max(tolerance, 1e-12)), where


@pytest.mark.parametrize("name", sorted(CASES))
def test_engine_summary_matches_the_interface_fixture(engine_state, name):
    with open(os.path.join(FIXTURES, f"{name}.json"), encoding="utf-8") as file:
        fixture = json.load(file)["result"]
    columns, params = CASES[name]
    load(columns)
    result = run(fixture["method"], params, "en-US")
    assert result["method"] == fixture["method"]
    assert_matches(result["summary"], fixture["summary"], name)


def test_every_registered_procedure_has_a_contract_case(engine_state):
    assert sorted({method for method, _, _ in all_cases()}) == sorted(engine_state.ANALYSES)


@pytest.mark.parametrize("method, columns, params", all_cases(), ids=lambda v: v if isinstance(v, str) else "")
def test_every_contract_case_runs(engine_state, method, columns, params):
    # A refused case would leave its method out of the interface's side of the contract.
    load(columns)
    result = run(method, params, "en-US")
    assert result["method"] == method
    assert isinstance(result["summary"], dict) and result["summary"]
