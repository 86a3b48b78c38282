"""How the engine child holds a frame it is announced: the bound on the room a piece may
ask for, and out-of-memory errors answered as sentences."""

import io
import struct

import pytest

import worker
from test_worker import Child, engine_sources

LIMIT = 4096


def _room_within(limit):
    def make_room(size):
        if size > limit:
            raise ValueError("too much: %d" % size)
    return make_room


def _piece(request_id, index, count, offset, total, data):
    return struct.pack("<4sIIIQQ", b"NBDP", request_id, index, count, offset, total) + data


def _framed(body):
    return struct.pack(">I", len(body)) + body


@pytest.mark.parametrize("total, admitted", [(LIMIT - 1, True), (LIMIT, True), (LIMIT + 1, False)])
def test_the_room_a_first_piece_announces_is_asked_for_before_it_is_taken(total, admitted):
    assembly = worker.Assembly(_room_within(LIMIT))
    after = _framed(b'{"id": 9}')
    stream = io.BytesIO(_framed(_piece(1, 0, 2, 0, total, b"abc")) + after)
    if admitted:
        assert worker.next_message(stream, assembly) == ("piece", 1, None)
        assert len(assembly.buffer) == total
    else:
        kind, request_id, refusal = worker.next_message(stream, assembly)
        assert (kind, request_id, str(refusal)) == ("refused", 1, "too much: %d" % (LIMIT + 1))
        assert assembly.buffer is None
    # The piece's bytes were taken either way: the next request reads whole.
    assert worker.next_message(stream, assembly) == ("frame", b'{"id": 9}')


def test_a_frame_that_cannot_be_held_is_passed_over_and_the_stream_stays_in_step():
    # Let through by the check, then too large to allocate.
    assembly = worker.Assembly()
    stream = io.BytesIO(_framed(_piece(3, 0, 2, 0, 1 << 62, b"xy")) + _framed(b"{}"))
    kind, request_id, refusal = worker.next_message(stream, assembly)
    assert (kind, request_id, type(refusal)) == ("refused", 3, MemoryError)
    assert worker.next_message(stream, assembly) == ("frame", b"{}")

    # A whole frame beyond the room is refused before its buffer is made.
    frame = b"NBDF" + struct.pack("<I", 12) + bytes(8) + bytes(2 << 20)
    stream = io.BytesIO(_framed(frame) + _framed(b"{}"))
    kind, request_id, refusal = worker.next_message(stream, worker.Assembly(_room_within(1 << 20)))
    assert (kind, request_id, str(refusal)) == ("refused", 12, "too much: %d" % len(frame))
    assert worker.next_message(stream, assembly) == ("frame", b"{}")

    # A JSON request keeps the id it opens with, so its caller gets the refusal.
    for opening, expected in [(b'{"id":41,"kind":"run"', 41), (b'{ "id" : 42}', 42), (b'{"kind":"run","id":43', None),
                              (b'{"id":"44","kind":"run"', None)]:
        body = opening + b" " * ((2 << 20) - len(opening))
        stream = io.BytesIO(_framed(body) + _framed(b"{}"))
        kind, request_id, _ = worker.next_message(stream, worker.Assembly(_room_within(1 << 20)))
        assert (kind, request_id) == ("refused", expected), opening
        assert worker.next_message(stream, assembly) == ("frame", b"{}")


def test_a_later_piece_with_another_total_does_not_continue_the_frame():
    assembly = worker.Assembly()
    stream = io.BytesIO(_framed(_piece(1, 0, 2, 0, 6, b"abc")) + _framed(_piece(1, 1, 2, 3, 600, b"def"))
                        + _framed(b"{}"))
    assert worker.next_message(stream, assembly) == ("piece", 1, None)
    kind, request_id, refusal = worker.next_message(stream, assembly)
    assert (kind, request_id, type(refusal)) == ("refused", 1, worker.PieceOutOfStep)
    assert worker.next_message(stream, assembly) == ("frame", b"{}")


# A method that runs out of memory when it is asked to.
HUNGRY = '''
from engine import register

@register("power")
def power(params):
    if params.get("hungry"):
        bytearray(1 << 62)
    return {"title": "", "tables": [], "summary": {}, "n": 1}
'''


def test_running_out_of_memory_is_answered_as_a_sentence_and_the_engine_stays(tmp_path):
    started = Child(tmp_path)
    sources = dict(engine_sources())
    sources["./python/power.py"] = HUNGRY
    assert started.ask({"kind": "boot", "sources": sources}) == {"kind": "boot", "ok": True}
    for locale, sentence in [("en", "There was not enough memory to complete the analysis; close other programs "
                                    "or use less data and try again"),
                             ("zh", "内存不足，分析未能完成；请关闭其他程序或缩小数据后重试")]:
        reply = started.ask({"id": 1, "kind": "run", "method": "power", "params": {"hungry": True, "_locale": locale}})
        assert reply == {"id": 1, "ok": False, "error": sentence}
    assert started.ask({"id": 2, "kind": "run", "method": "power", "params": {}})["ok"] is True
    assert started.finish() == 0
