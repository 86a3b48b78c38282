"""Engine core: loading, accessors, formatters, the JSON-safe copy and dispatch."""

import json
import math
import os
import shutil
import subprocess

import numpy as np
import pytest

import i18n
from conftest import var

NAN = float("nan")


def payload(variables, data):
    return json.dumps({"variables": variables, "data": data})


def same_floats(actual, expected):
    return len(actual) == len(expected) and all(
        (math.isnan(a) and math.isnan(e)) or a == e for a, e in zip(actual, expected)
    )


@pytest.fixture
def procedure(engine_state):
    """Registers test procedures and removes them (and any entry they replaced)."""
    saved = dict(engine_state.ANALYSES)

    def add(name, function):
        engine_state.register(name)(function)
        return function

    yield add
    engine_state.ANALYSES.clear()
    engine_state.ANALYSES.update(saved)


# --- loading ---------------------------------------------------------------------------

# What a numeric column reads each cell as: the interface's strict number reader
# (trimmed; sign, digits, optional fraction or a fraction alone, optional exponent;
# finite only), hand-derived from that rule.
NUMERIC_CELLS = [
    (1, 1.0),
    (-2.5, -2.5),
    ("3.5", 3.5),
    (" 2e1 ", 20.0),
    ("+.5", 0.5),
    ("-1E-2", -0.01),
    ("\u00a07\u3000", 7.0),  # the interface's trim removes these blanks too
    ("abc", NAN),
    ("", NAN),
    ("   ", NAN),
    ("1.", NAN),
    ("1,000", NAN),
    ("0x10", NAN),
    ("inf", NAN),
    ("Infinity", NAN),
    ("nan", NAN),
    ("NaN", NAN),
    ("1e999", NAN),
    ("1_000", NAN),
    ("\u0663", NAN),  # a non-ASCII digit
    ("\x1c5", NAN),  # a control character the interface does not trim
    (None, NAN),
    (True, NAN),
]


def test_numeric_cells_read_like_the_interface(engine_state):
    cells = [c for c, _ in NUMERIC_CELLS]
    reply = json.loads(engine_state.load_dataset(payload([var("x")], {"x": cells})))
    assert reply == {"n": len(cells), "k": 1}
    column = engine_state._df["x"]
    assert column.dtype == np.float64
    for (cell, expected), got in zip(NUMERIC_CELLS, column):
        assert (math.isnan(got) and math.isnan(expected)) or got == expected, repr(cell)


def test_numeric_fast_path_drops_non_finite_numbers(engine_state):
    # An all-number column takes another route; non-finite JSON numbers are missing.
    engine_state.load_dataset('{"variables": [{"name": "x", "type": "numeric"}],'
                              ' "data": {"x": [1, NaN, Infinity, -1e400, null, 2.5]}}')
    assert same_floats(list(engine_state._df["x"]), [1.0, NAN, NAN, NAN, NAN, 2.5])


@pytest.mark.parametrize(
    "missing, cells, expected",
    [
        ([9], [9, 9.0, "9", " 9.0 ", 8, 19], [NAN, NAN, NAN, NAN, 8.0, 19.0]),
        ([9.0, -1], [9, -1, -1.0, 1], [NAN, NAN, NAN, 1.0]),
        (None, [9, None], [9.0, NAN]),
        ([], [9], [9.0]),
        ([None, "x"], [9], [9.0]),
    ],
)
def test_missing_codes(engine_state, missing, cells, expected):
    engine_state.load_dataset(payload([var("x", missing=missing)], {"x": cells}))
    assert same_floats(list(engine_state._df["x"]), expected)


def test_text_columns_keep_cells_and_records(engine_state):
    variables = [var("s", "string"), var("d", "date"), var("x", missing=[9])]
    variables[0]["valueLabels"] = {"a": "Alpha"}
    engine_state.load_dataset(payload(variables, {
        "s": ["a", None, "9", 3], "d": ["2024-01-02", None, "", "x"], "x": [1, 2, 3, 4],
    }))
    frame = engine_state._df
    assert list(frame.columns) == ["s", "d", "x"]
    assert list(frame.index) == [0, 1, 2, 3]
    assert frame["s"].dtype == object
    assert list(frame["s"]) == ["a", None, "9", 3]
    assert list(frame["d"]) == ["2024-01-02", None, "", "x"]
    assert list(engine_state._variables) == ["s", "d", "x"]
    assert engine_state._variables["s"] == variables[0]


@pytest.mark.parametrize(
    "variables, data, n, k",
    [
        ([var("x"), var("s", "string")], {"x": [], "s": []}, 0, 2),
        ([], {}, 0, 0),
        ([], {"stray": [1, 2]}, 0, 0),
    ],
)
def test_empty_payloads(engine_state, variables, data, n, k):
    assert json.loads(engine_state.load_dataset(payload(variables, data))) == {"n": n, "k": k}
    assert engine_state._df.shape == (n, k)


def test_short_and_absent_columns_are_missing_where_they_lack_rows(engine_state):
    # As a short row reads in the interface: the cells a column lacks are missing.
    variables = [var("x"), var("s", "string"), var("absent")]
    reply = engine_state.load_dataset(payload(variables, {"x": [1, 2, 3], "s": ["a"]}))
    assert json.loads(reply) == {"n": 3, "k": 3}
    assert list(engine_state._df["s"]) == ["a", None, None]
    assert same_floats(list(engine_state._df["absent"]), [NAN, NAN, NAN])


@pytest.mark.parametrize(
    "bad",
    [
        "{not json",
        json.dumps({"variables": [var("x")]}),
        json.dumps({"data": {"x": [1]}}),
        json.dumps([1, 2]),
        json.dumps({"variables": {"x": 1}, "data": {}}),
        json.dumps({"variables": [{"type": "numeric"}], "data": {}}),
    ],
)
def test_failed_load_keeps_previous_data(engine_state, bad):
    engine_state.load_dataset(payload([var("x")], {"x": [1, 2]}))
    frame, variables = engine_state._df, engine_state._variables
    with pytest.raises(Exception):
        engine_state.load_dataset(bad)
    assert engine_state._df is frame and engine_state._variables is variables


# --- accessors -------------------------------------------------------------------------

def test_accessors_read_columns(engine_state):
    engine_state.load_dataset(payload(
        [var("x"), var("s", "string")],
        {"x": [1, "2.5", None], "s": ["3.5", "x", None]},
    ))
    assert same_floats(list(engine_state.get_series("x")), [1.0, 2.5, NAN])
    assert list(engine_state.get_series("s")) == ["3.5", "x", None]
    converted = engine_state.numeric_series("s")
    assert converted.dtype == np.float64 and converted.name == "s"
    assert same_floats(list(converted), [3.5, NAN, NAN])
    assert same_floats(list(engine_state.numeric_series("x")), [1.0, 2.5, NAN])
    assert engine_state.get_variable("x")["type"] == "numeric"


@pytest.mark.parametrize("accessor", ["get_series", "numeric_series"])
def test_accessor_errors(engine_state, accessor):
    read = getattr(engine_state, accessor)
    with pytest.raises(ValueError, match="^尚未加载数据$"):
        read("x")
    engine_state.load_dataset(payload([var("x")], {"x": [1]}))
    with pytest.raises(ValueError, match="^变量不存在：y$"):
        read("y")
    i18n.set_locale("en")
    with pytest.raises(ValueError, match="^Variable not found: y$"):
        read("y")
    with pytest.raises(ValueError, match="^Variable not found: y$"):
        engine_state.get_variable("y")


def test_procedures_cannot_change_the_loaded_data(engine_state, procedure):
    variables = [var("x"), var("s", "string")]
    variables[0]["valueLabels"] = {"1": "one"}
    engine_state.load_dataset(payload(variables, {"x": [1, 2, 3], "s": ["a", "b", "c"]}))
    seen = []

    def vandal(params):
        x = engine_state.get_series("x")
        seen.append(list(x))
        x.iloc[0] = 99.0
        x.to_numpy()[1] = 98.0
        engine_state.numeric_series("x").to_numpy()[2] = 97.0
        s = engine_state.get_series("s")
        s.iloc[0] = "zzz"
        engine_state.get_variable("x")["valueLabels"]["1"] = "changed"
        return {"title": "", "tables": [], "summary": {}}

    procedure("vandal", vandal)
    engine_state.run("vandal", "{}")
    engine_state.run("vandal", "{}")
    assert seen == [[1.0, 2.0, 3.0], [1.0, 2.0, 3.0]]
    assert list(engine_state.get_series("s")) == ["a", "b", "c"]
    assert engine_state.get_variable("x")["valueLabels"] == {"1": "one"}


# --- value labels ----------------------------------------------------------------------

LABELS = {"1": "one", "2.5": "two and a half", "-3": "minus three", "0": "zero",
          "a": "letter", "0.000001": "tiny", "1e-7": "tinier"}


@pytest.mark.parametrize(
    "value, expected",
    [
        (1, "one"),
        (1.0, "one"),
        (np.float64(1.0), "one"),
        (np.int64(1), "one"),
        (1.5, None),
        (2.5, "two and a half"),
        (-3.0, "minus three"),
        (-0.0, "zero"),
        ("a", "letter"),
        ("1.0", None),  # text is looked up as it is
        (1e-6, "tiny"),  # keys are written as the interface writes numbers
        (1e-7, "tinier"),
        (None, None),
        (NAN, None),
    ],
)
def test_label_of(engine_state, value, expected):
    assert engine_state.label_of({"valueLabels": LABELS}, value) == expected


def test_label_of_without_labels(engine_state):
    assert engine_state.label_of({"valueLabels": None}, 1) is None
    assert engine_state.label_of({}, 1) is None


# --- formatters ------------------------------------------------------------------------

# Expected texts follow from the exact binary value of each double: 0.125 is a
# tie (rounds away from zero), 2.675 is stored as 2.67499999999999982236431605997495353221893310546875.
@pytest.mark.parametrize(
    "x, d, expected",
    [
        (3.14159, 2, "3.14"),
        (3.14159, 0, "3"),
        (2.5, 0, "3"),
        (3.5, 0, "4"),
        (0.125, 2, "0.13"),
        (0.375, 2, "0.38"),
        (2.675, 2, "2.67"),
        (1.005, 2, "1.00"),
        (-1.5, 3, "-1.500"),
        (-0.004, 2, "0.00"),
        (-0.0, 2, "0.00"),
        (-0.0004, 3, "0.000"),
        (-0.4, 0, "0"),
        (-0.005, 2, "-0.01"),  # the double is just above the tie
        (12, 1, "12.0"),
        (np.float32(0.5), 1, "0.5"),
        (np.int64(7), 2, "7.00"),
        ("3.5", 2, "3.50"),
        ("abc", 2, ""),
        ("", 2, ""),
        ("inf", 2, ""),
        (None, 2, ""),
        (NAN, 2, ""),
        (float("inf"), 2, ""),
        (-float("inf"), 2, ""),
        ([1], 2, ""),
    ],
)
def test_fnum(engine_state, x, d, expected):
    assert engine_state.fnum(x, d) == expected


def test_fnum_default_is_two_decimals(engine_state):
    assert engine_state.fnum(1) == "1.00"


ROUNDING = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                        "ui", "workspace", "fixtures", "rounding.json")


def rounding_cases(table):
    with open(ROUNDING, encoding="utf-8") as file:
        return json.load(file)[table]


# The same table pins the interface's formatNumber and formatP, so a number prints
# the same in a table cell and in a sentence.
@pytest.mark.parametrize("x, d, expected", rounding_cases("numbers"))
def test_fnum_rounds_halves_away_from_zero(engine_state, x, d, expected):
    assert engine_state.fnum(x, d) == expected


@pytest.mark.parametrize("p, sentence, cell", rounding_cases("pValues"))
def test_p_texts_round_halves_away_from_zero(engine_state, p, sentence, cell):
    assert engine_state.fp(p) == sentence
    assert engine_state.fpp(p) == cell


@pytest.mark.parametrize(
    "p, sentence, cell",
    [
        (0.0004, "p < .001", "< .001"),
        (0.0009999, "p < .001", "< .001"),
        (0.0, "p < .001", "< .001"),
        (0.001, "p = .001", ".001"),
        (0.0456, "p = .046", ".046"),
        (0.05, "p = .050", ".050"),
        (0.04999, "p = .050", ".050"),
        (0.5, "p = .500", ".500"),
        (0.999, "p = .999", ".999"),
        (0.9994, "p = .999", ".999"),
        (0.9995, "p > .999", "> .999"),  # the double lies above the tie
        (0.99951, "p > .999", "> .999"),
        (1.0, "p > .999", "> .999"),
        (np.float64(0.0456), "p = .046", ".046"),
        (None, "", ""),
        ("abc", "", ""),
        (NAN, "", ""),
        (float("inf"), "", ""),
    ],
)
def test_fp_and_fpp(engine_state, p, sentence, cell):
    assert engine_state.fp(p) == sentence
    assert engine_state.fpp(p) == cell


# --- JSON-safe copy and tables ---------------------------------------------------------

def test_clean(engine_state):
    source = {
        "ints": [np.int64(3), np.int32(-2), 5],
        "floats": [np.float64(1.5), np.float32(0.25), NAN, np.float64("nan"), float("inf"), -np.inf],
        "flags": (np.bool_(True), False, np.True_),
        "nested": [[1.0, [NAN, {"x": np.float64("inf")}]]],
        1: "one",
        2.5: "half",
        None: "none",
        "text": "文本",
    }
    result = engine_state.clean(source)
    assert result == {
        "ints": [3, -2, 5],
        "floats": [1.5, 0.25, None, None, None, None],
        "flags": [True, False, True],
        "nested": [[1.0, [None, {"x": None}]]],
        "1": "one",
        "2.5": "half",
        "None": "none",
        "text": "文本",
    }
    assert type(result["ints"][0]) is int and type(result["floats"][0]) is float
    assert type(result["flags"][0]) is bool
    # Strict JSON accepts the copy.
    json.dumps(result, allow_nan=False)


def test_table_record(engine_state):
    columns = [{"key": "name", "label": "Name", "align": "left"}]
    assert engine_state.table("t1", "Title", columns, [["a"]]) == {
        "id": "t1", "title": "Title", "columns": columns, "rows": [["a"]], "footnotes": [],
    }
    assert engine_state.table("t2", "T", [], [], ["note"])["footnotes"] == ["note"]


def test_register_replaces_and_returns_the_procedure(procedure, engine_state):
    def first(params):
        return {}

    def second(params):
        return {}

    assert engine_state.register("dup")(first) is first
    assert engine_state.register("dup")(second) is second
    assert engine_state.ANALYSES["dup"] is second
    engine_state.ANALYSES.pop("dup")


# --- dispatch --------------------------------------------------------------------------

def echo(params):
    return {"title": i18n.tr("err.noData"), "tables": [], "summary": {"params": params}}


def loaded(engine_state, rows=4):
    engine_state.load_dataset(payload([var("x")], {"x": list(range(rows))}))


def test_run_envelope(engine_state, procedure):
    procedure("echo", echo)
    loaded(engine_state)
    result = json.loads(engine_state.run("echo", json.dumps({"_locale": "en-US", "a": 1})))
    assert result == {
        "title": "No dataset loaded", "tables": [], "summary": {"params": {"a": 1}},
        "method": "echo", "warnings": [], "notes": [], "n": 4,
    }


def test_run_writes_json_strictly(engine_state, procedure):
    procedure("rich", lambda params: {
        "title": "标题", "tables": [], "summary": {"v": np.float64("nan"), 3: np.int64(2)},
        "warnings": ["注意"], "notes": None,
    })
    procedure("array", lambda params: {"title": "", "tables": [], "summary": {"v": np.array([1.0])}})
    loaded(engine_state)
    text = engine_state.run("rich", "{}")
    assert "标题" in text and "注意" in text  # written as they are, not escaped
    assert json.loads(text)["summary"] == {"v": None, "3": 2}
    assert json.loads(text)["notes"] == []
    with pytest.raises(TypeError):
        engine_state.run("array", "{}")


@pytest.mark.parametrize(
    "locale, title",
    [
        ("en", "No dataset loaded"),
        ("en-US", "No dataset loaded"),
        ("EN", "尚未加载数据"),
        ("en-GB", "尚未加载数据"),
        ("zh-CN", "尚未加载数据"),
        (None, "尚未加载数据"),
        (42, "尚未加载数据"),
    ],
)
def test_run_sets_the_locale(engine_state, procedure, locale, title):
    procedure("echo", echo)
    loaded(engine_state)
    i18n.set_locale("en")
    params = {} if locale is None else {"_locale": locale}
    assert json.loads(engine_state.run("echo", json.dumps(params)))["title"] == title


def test_no_data_error_uses_the_previous_runs_language(engine_state, procedure):
    procedure("echo", echo)
    with pytest.raises(ValueError, match="^尚未加载数据$"):
        engine_state.run("echo", json.dumps({"_locale": "en"}))
    loaded(engine_state)
    engine_state.run("echo", json.dumps({"_locale": "en"}))
    engine_state._df = None
    with pytest.raises(ValueError, match="^No dataset loaded$"):
        engine_state.run("echo", json.dumps({"_locale": "zh-CN"}))
    # The failed check left the English locale in place.
    with pytest.raises(ValueError, match="^No dataset loaded$"):
        engine_state.run("missing_method", "{}")


@pytest.mark.parametrize(
    "method, locale, message",
    [
        ("nope", "zh-CN", "未知分析方法：nope"),
        ("nope", "en-US", "Unknown analysis method: nope"),
        ("", "en", "Unknown analysis method: "),
    ],
)
def test_unknown_method(engine_state, method, locale, message):
    loaded(engine_state)
    with pytest.raises(ValueError) as caught:
        engine_state.run(method, json.dumps({"_locale": locale}))
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "given, expected",
    [
        ({}, 6),
        ({"n": 0}, 6),
        ({"n": None}, 6),
        ({"n": 3}, 3),
        ({"n": np.int64(2)}, 2),
    ],
)
def test_n_defaults_to_the_loaded_row_count(engine_state, procedure, given, expected):
    procedure("counted", lambda params: {"title": "", "tables": [], "summary": {}, **given})
    loaded(engine_state, rows=6)
    assert json.loads(engine_state.run("counted", "{}"))["n"] == expected


def test_power_is_the_one_data_free_method(engine_state, procedure):
    procedure("power", lambda params: {"title": "", "tables": [], "summary": {}, "n": 0})
    procedure("other", lambda params: {"title": "", "tables": [], "summary": {}})
    assert engine_state.DATA_FREE_METHODS == {"power"}
    assert json.loads(engine_state.run("power", "{}"))["n"] == 0
    with pytest.raises(ValueError, match="^尚未加载数据$"):
        engine_state.run("other", "{}")
    loaded(engine_state, rows=5)
    assert json.loads(engine_state.run("power", "{}"))["n"] == 5


def test_procedure_errors_pass_through(engine_state, procedure):
    def failing(params):
        raise ValueError(i18n.tr("err.fewValid"))

    procedure("failing", failing)
    loaded(engine_state)
    with pytest.raises(ValueError, match="^Too few valid cases$"):
        engine_state.run("failing", json.dumps({"_locale": "en"}))


# --- procedure module imports ----------------------------------------------------------

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@pytest.mark.parametrize(
    "change, outcome",
    [
        ({}, "registered: 35"),
        # A missing module fails the import, the first as the last, instead of losing its
        # procedures; nothing is registered from a half-imported engine.
        ({"descriptives.py": None}, "ImportError: the engine's procedure module 'descriptives' is missing"),
        ({"custom_table.py": None}, "ImportError: the engine's procedure module 'custom_table' is missing"),
        # A file of that name elsewhere on the module path does not stand in for it.
        ({"custom_table.py": None, "elsewhere/custom_table.py": ""},
         "ImportError: the engine's procedure module 'custom_table' is missing"),
        # An error inside a module that is there fails it with its own text.
        ({"descriptives.py": "raise ImportError('broken module')\n"}, "ImportError: broken module"),
    ],
)
def test_a_procedure_module_that_cannot_be_imported_fails_the_engine(tmp_path, change, outcome):
    engine_dir = tmp_path / "engine"
    shutil.copytree(PYTHON_DIR, engine_dir, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    (tmp_path / "elsewhere").mkdir()
    for name, text in change.items():
        path = (engine_dir if "/" not in name else tmp_path) / name
        if text is None:
            path.unlink()
        else:
            path.write_text(text)
    probe = "import engine; print('registered:', len(engine.ANALYSES))"
    path = [str(engine_dir), str(tmp_path / "elsewhere")]
    done = subprocess.run(
        ["/usr/bin/python3", "-I", "-c", f"import sys; sys.path[:0] = {path!r}; {probe}"],
        capture_output=True, text=True,
    )
    assert outcome in done.stdout + done.stderr
    assert (done.returncode == 0) == outcome.startswith("registered")
