"""The interface's summary fixtures (ui/output/fixtures) against the engine's own summaries.

The interpretation and chart tests of the interface read those fixtures; their numbers come
from R or a hand count (each fixture names its source, reference.R prints the R ones). Here
the engine runs on the same data, and its summary must have the fixture's shape and, within
the precision the fixture was written to, its numbers. So the engine and the interface are
tested against one contract.
"""

import json
import math
import os

import pytest

from conftest import load_columns as load, run

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "..", "ui", "output", "fixtures")


def numeric(name, cells, labels=None):
    return (name, "numeric", cells, labels)


def text(name, cells):
    return (name, "string", cells, None)


def expand(counts):
    """[(row code, column code, count)] -> two code columns, one case per count."""
    rows, cols = [], []
    for row, col, count in counts:
        rows += [row] * count
        cols += [col] * count
    return rows, cols


CHOICES = expand([(1, 1, 18), (1, 2, 7), (2, 1, 6), (2, 2, 19)])
G1 = [5.1, 4.8, 6.0, 5.5, 5.9, 6.2]
G2 = [4.2, 4.9, 4.4, 5.0, 4.1, 4.6]
Y = [10, 12, 11, 13, 12, 15, 16, 14, 17, 15, 20, 19, 21, 18, 22]

# fixture -> (columns, parameters); the data of reference.R or of the fixture's hand count.
CASES = {
    "ttest_ind": (
        [numeric("score", G1 + G2), numeric("group", [1] * 6 + [2] * 6, {"1": "A", "2": "B"})],
        {"testVariable": "score", "groupVariable": "group"},
    ),
    "ttest_paired": (
        [numeric("pre", [12, 15, 11, 14, 13, 16, 12, 15]), numeric("post", [14, 16, 13, 15, 15, 18, 12, 17])],
        {"variable1": "pre", "variable2": "post"},
    ),
    "ttest_one": (
        [numeric("gpa", [3.2, 3.8, 4.1, 3.5, 3.9, 4.4, 3.7, 4.0, 3.6, 4.2])],
        {"variable": "gpa", "testValue": 3.5},
    ),
    "anova_one": (
        [numeric("score", Y), text("class", [g for g in "ABC" for _ in range(5)])],
        {"dependent": "score", "factor": "class", "lsd": False, "tukey": True, "welch": True},
    ),
    "chi_independence": (
        [numeric("gender", CHOICES[0], {"1": "F", "2": "M"}),
         numeric("choice", CHOICES[1], {"1": "yes", "2": "no"})],
        {"row": "gender", "col": "choice", "fisher": True},
    ),
    "chi_gof": (
        [numeric("major", [1] * 14 + [2] * 9 + [3] * 7, {"1": "arts", "2": "science", "3": "law"})],
        {"variable": "major"},
    ),
    "descriptives": (
        [numeric("age", [1, 2, 3, 4, None]), numeric("income", [1, 2, 4, 9, 99]),
         numeric("note", [None] * 5)],
        {"variables": ["age", "income", "note"]},
    ),
    "frequencies": (
        [numeric("gender", [1] * 4 + [2] * 6, {"1": "female", "2": "male"}),
         text("grade", ["A", "B", "C"] * 3 + [None])],
        {"variables": ["gender", "grade"]},
    ),
    "correlation": (
        [numeric("u", list(range(1, 9))), numeric("v", [2.1, 2.9, 3.2, 4.8, 5.1, 5.9, 7.2, 7.8]),
         numeric("w", [5, 3, 6, 2, 7, 4, 6, 3])],
        {"variables": ["u", "v", "w"], "method": "pearson"},
    ),
    "custom_table": (
        [numeric("gender", [1] * 4 + [2] * 6, {"1": "female", "2": "male"})],
        {"row": "gender", "statistic": "count"},
    ),
}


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
