"""The binary data frame: the interface's bytes read by the engine, agreeing with the
JSON path on the same data set, and wrong frames refused with the catalogue sentence."""

import json
import math
import os

import numpy as np
import pytest

import engine
from frame import dataset_frame, frame_header

FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                        "ui", "engine", "fixtures")


def fixture_payload(negative_zero=False):
    """The JSON-path payload of the fixture data set, built as the interface builds it;
    the interface's JSON text writes -0 as 0, its number cell keeps the sign."""
    whole = (lambda s: -0.0 if s == "-0" else int(s)) if negative_zero else int
    with open(os.path.join(FIXTURES, "frame-dataset.json"), encoding="utf-8") as file:
        fixture = json.load(file, parse_int=whole)
    variables = fixture["variables"]
    data = {v["name"]: [row[j] if j < len(row) else None for row in fixture["rows"]]
            for j, v in enumerate(variables)}
    return {"variables": variables, "data": data}


def committed_frame():
    # Written by the interface's encoder (ui/engine/frame.ts) for request id 7.
    with open(os.path.join(FIXTURES, "frame-dataset.bin"), "rb") as file:
        return file.read()


def assert_same_frame(binary, json_path):
    assert list(binary.columns) == list(json_path.columns)
    assert list(binary.dtypes) == list(json_path.dtypes)
    for name in binary.columns:
        left, right = binary[name].to_numpy(), json_path[name].to_numpy()
        if left.dtype == np.float64:
            assert np.array_equal(left, right, equal_nan=True), name
            # Every bit alike, but for the zero whose sign the JSON text dropped.
            same = ~np.isnan(left) & (left != 0)
            assert np.array_equal(left.view(np.int64)[same], right.view(np.int64)[same]), name
        else:
            assert [(type(a), a) for a in left] == [(type(b), b) for b in right], name


def test_the_interfaces_frame_loads_as_the_json_path_loads_the_same_data(engine_state):
    payload = fixture_payload()
    assert json.loads(engine.load_dataset(json.dumps(payload))) == {"n": 11, "k": 5}
    json_frame, json_records = engine._df.copy(), dict(engine._variables)
    assert json.loads(engine.load_frame(committed_frame())) == {"n": 11, "k": 5}
    assert_same_frame(engine._df, json_frame)
    assert engine._variables == json_records

    score = engine._df["score"].to_numpy()
    # -0 keeps its sign (JSON text cannot carry it), the extremes every bit;
    # 99 and "99" are the declared missing code.
    assert math.copysign(1.0, score[0]) == -1.0
    assert score[1:4].tolist() == [1.7976931348623157e308, 5e-324, -1e-300]
    assert score[4:6].tolist() == [3.5, 7.0]
    assert np.isnan(score[[6, 7, 8, 9]]).all()
    group = engine._df["group"].tolist()
    assert group[:6] == ["a", "", "😀𝔘", "\ud800x", 5, 2.5]
    assert type(group[4]) is int and group[9] == "a" and group[8] is None
    assert engine._df["empty_num"].isna().all() and engine._df["empty_text"].isna().all()


def test_the_engines_encoder_writes_the_interfaces_bytes():
    assert dataset_frame(fixture_payload(negative_zero=True), 7) == committed_frame()


def _numeric(name, missing=()):
    return {"name": name, "type": "numeric", "label": "", "valueLabels": {}, "missingValues": list(missing)}


def _text(name):
    return {"name": name, "type": "string", "label": "", "valueLabels": {}, "missingValues": []}


@pytest.mark.parametrize("payload", [
    pytest.param({"variables": [_numeric("x"), _text("t")], "data": {"x": [], "t": []}}, id="zero rows"),
    pytest.param({"variables": [], "data": {}}, id="zero columns"),
    pytest.param({"variables": [_numeric("x", [1]), _text("t")], "data": {"x": [None, None], "t": [None, None]}},
                 id="only missing values"),
    pytest.param({"variables": [_numeric("x"), _text("t")], "data": {"x": [1.5, 2.0, -3.25], "t": ["b", "a", "b"]}},
                 id="a short column padded"),
    pytest.param({"variables": [_numeric("x", [2]), _numeric("y")],
                  "data": {"x": [1.0, 2.0, None, 1e-310], "y": [0.1, -2.5, 3.0, None]}}, id="all numeric"),
])
@pytest.mark.parametrize("writable", [False, True], ids=["read-only bytes", "the worker's own buffer"])
def test_edge_data_sets_agree_with_the_json_path(engine_state, payload, writable):
    expected_reply = json.loads(engine.load_dataset(json.dumps(payload)))
    expected = engine._df.copy()
    frame = dataset_frame(payload, 1)
    assert json.loads(engine.load_frame(bytearray(frame) if writable else frame)) == expected_reply
    assert_same_frame(engine._df, expected)
    assert len(engine._df) == len(expected)


def _spoiled(change):
    frame = bytearray(committed_frame())
    return bytes(change(frame))


def _with_header(change):
    def spoil(frame):
        header, start = frame_header(bytes(frame))
        change(header)
        text = json.dumps(header, separators=(",", ":"), ensure_ascii=False).encode("utf-8", "surrogatepass")
        out = bytearray(frame[:8] + len(text).to_bytes(4, "little") + bytes(4) + text)
        out += b"\0" * (((len(out) + 7) & ~7) - len(out))
        return out + bytes(frame[start:])
    return spoil


@pytest.mark.parametrize("frame", [
    pytest.param(b"", id="nothing"),
    pytest.param(_spoiled(lambda f: b"XBDF" + f[4:]), id="a wrong magic"),
    pytest.param(_spoiled(lambda f: f[:-8]), id="a cut frame"),
    pytest.param(_spoiled(lambda f: f + b"\0" * 8), id="trailing bytes"),
    pytest.param(_spoiled(lambda f: f[:8] + b"\xff\xff\xff\x7f" + f[12:]), id="a header longer than the frame"),
    pytest.param(_spoiled(lambda f: f[:16] + b"[" + f[17:]), id="a header that is not JSON"),
    pytest.param(_spoiled(_with_header(lambda h: h.update(version=2))), id="another version"),
    pytest.param(_spoiled(_with_header(lambda h: h["columns"][0].update(encoding="int8"))), id="an unknown encoding"),
    pytest.param(_spoiled(_with_header(lambda h: h["columns"][1].update(entries=1))), id="codes beyond the entries"),
    pytest.param(_spoiled(_with_header(lambda h: h.update(rows=12))), id="more rows than bytes"),
])
def test_a_wrong_frame_is_refused_with_the_catalogue_sentence_and_changes_nothing(engine_state, frame):
    engine.load_dataset(json.dumps({"variables": [_numeric("kept")], "data": {"kept": [1, 2]}}))
    for locale, sentence in (("zh", "数据传输格式无效，未载入新的数据集"),
                             ("en", "The data set arrived in an invalid form and was not loaded")):
        engine.set_locale(locale)
        with pytest.raises(ValueError) as refused:
            engine.load_frame(frame)
        assert str(refused.value) == sentence
    assert list(engine._df.columns) == ["kept"] and list(engine._variables) == ["kept"]


@pytest.mark.parametrize("writable", [False, True], ids=["read-only bytes", "the worker's own buffer"])
def test_a_numeric_variable_crossing_as_text_is_read_as_the_json_path_reads_it(engine_state, writable):
    # The page's own copy of its workspace keeps a numeric variable's text cells as text.
    cells = ["3.5", " 7 ", "abc", 9, "9", None, 2.25, "1e3"]
    numeric = {"variables": [_numeric("x", [9]), _text("t")], "data": {"x": cells, "t": ["a"] * len(cells)}}
    expected_reply = json.loads(engine.load_dataset(json.dumps(numeric)))
    expected = engine._df.copy()
    as_text = {"variables": [dict(_text("x"), missingValues=[9]), _text("t")], "data": numeric["data"]}
    frame = _with_header(lambda h: h["variables"][0].update(type="numeric"))(bytearray(dataset_frame(as_text, 3)))
    assert json.loads(engine.load_frame(bytearray(frame) if writable else bytes(frame))) == expected_reply
    assert_same_frame(engine._df, expected)
    x = engine._df["x"].to_numpy()
    assert x.dtype == np.float64 and x[[0, 1, 6, 7]].tolist() == [3.5, 7.0, 2.25, 1000.0]
    assert np.isnan(x[[2, 3, 4, 5]]).all()  # unreadable, the declared code as number and as text, missing
