"""The engine child with binary data frames and its compile cache, driven as the host
drives it."""

import os
import struct

import pytest

import test_worker
from frame import dataset_frame
from test_worker import Child, booted, engine_sources

# The protocol tests' fixture: a fresh engine child for each test.
child = test_worker.child


def _payload(rows):
    return {"variables": [{"name": "x", "type": "numeric", "label": "", "valueLabels": {}, "missingValues": [9]},
                          {"name": "g", "type": "string", "label": "", "valueLabels": {}, "missingValues": []}],
            "data": {"x": [float(i % 10) for i in range(rows)], "g": ["ab"[i % 2] for i in range(rows)]}}


def test_a_data_frame_loads_and_a_wrong_one_is_refused_keeping_the_data(child):
    booted(child)
    child.send_bytes(dataset_frame(_payload(5000), 4))
    assert child.receive() == {"id": 4, "ok": True, "result": {"n": 5000, "k": 2}}
    reply = child.ask({"id": 5, "kind": "run", "method": "power", "params": {"_locale": "en"}})
    assert reply["ok"] and reply["result"]["n"] == 5000

    cut = dataset_frame(_payload(10), 6)[:-8]
    child.send_bytes(cut)
    refused = child.receive()
    assert refused["id"] == 6 and refused["ok"] is False
    assert refused["error"] == "The data set arrived in an invalid form and was not loaded"
    child.send_bytes(b"NBDF\xff\xff\xff\xff")
    unreadable = child.receive()
    assert unreadable == {"id": None, "ok": False, "error": "The data set arrived in an invalid form and was not loaded"}
    reply = child.ask({"id": 7, "kind": "run", "method": "power", "params": {}})
    assert reply["result"]["n"] == 5000  # the earlier data set is still loaded
    assert child.finish() == 0


def test_sources_are_compiled_once_per_version_into_the_cache(tmp_path):
    cache = tmp_path / "cache"
    sources = engine_sources()

    def boot(with_sources):
        started = Child(tmp_path)
        assert started.ask({"kind": "boot", "sources": with_sources, "cache": str(cache)}) == {"kind": "boot", "ok": True}
        assert started.finish() == 0
        return sorted(os.listdir(cache))

    first = boot(sources)
    assert len(first) == 1 and first[0].startswith("modules-")
    compiled = os.path.join(cache, first[0], "__pycache__")
    stamps = {name: os.stat(os.path.join(compiled, name)).st_mtime_ns for name in os.listdir(compiled)}
    assert any(name.startswith("engine.") for name in stamps)
    assert boot(sources) == first
    assert {name: os.stat(os.path.join(compiled, name)).st_mtime_ns for name in os.listdir(compiled)} == stamps

    # Another version gets its own folder and the old one goes.
    changed = dict(sources)
    changed["./python/engine.py"] += "\n# another version\n"
    second = boot(changed)
    assert len(second) == 1 and second != first


def _damage_compiled_engine(folder):
    compiled = os.path.join(folder, "__pycache__")
    name = next(n for n in os.listdir(compiled) if n.startswith("engine."))
    with open(os.path.join(compiled, name), "r+b") as file:
        file.seek(20)
        file.write(b"\xff" * 64)


def _add_foreign_module(folder):
    with open(os.path.join(folder, "numpy.py"), "w") as file:
        file.write("raise ImportError('not the real one')\n")


def _edit_cached_source(folder):
    with open(os.path.join(folder, "engine.py"), "a") as file:
        file.write("\nraise RuntimeError('edited')\n")


def _add_listed_foreign_module(folder):
    # A module the manifest lists with its true digest is still not one of the engine's.
    import hashlib
    import json

    text = b"raise ImportError('not the real one')\n"
    with open(os.path.join(folder, "numpy.py"), "wb") as file:
        file.write(text)
    with open(os.path.join(folder, ".complete"), encoding="utf-8") as file:
        manifest = json.load(file)
    manifest["numpy.py"] = hashlib.sha256(text).hexdigest()
    with open(os.path.join(folder, ".complete"), "w", encoding="utf-8") as file:
        json.dump(manifest, file)


def _replace_by_a_file(folder):
    import shutil

    shutil.rmtree(folder)
    with open(folder, "w") as file:
        file.write("not a folder")


@pytest.mark.parametrize("spoil", [_damage_compiled_engine, _add_foreign_module, _add_listed_foreign_module,
                                   _edit_cached_source, _replace_by_a_file])
def test_a_spoiled_cache_is_made_again_from_the_sources(tmp_path, spoil):
    cache = tmp_path / "cache"
    sources = engine_sources()

    def boot():
        started = Child(tmp_path)
        assert started.ask({"kind": "boot", "sources": sources, "cache": str(cache)}) == {"kind": "boot", "ok": True}
        assert started.ask({"id": 1, "kind": "run", "method": "power", "params": {"_locale": "en"}})["ok"] is True
        assert started.finish() == 0
        return sorted(os.listdir(cache))

    (folder,) = boot()
    spoil(os.path.join(cache, folder))
    assert boot() == [folder]
    assert not os.path.exists(os.path.join(cache, folder, "numpy.py"))


def test_an_unusable_cache_falls_back_to_a_private_folder(tmp_path):
    blocked = tmp_path / "file"
    blocked.write_text("not a folder")
    started = Child(tmp_path)
    reply = started.ask({"kind": "boot", "sources": engine_sources(), "cache": str(blocked / "cache")})
    assert reply == {"kind": "boot", "ok": True}
    assert started.ask({"id": 1, "kind": "init"})["ok"] is True
    assert started.finish() == 0


def _pieces(frame, request_id, size, count=None):
    """The pieces of a frame as the interface sends them (ui/engine/frame.ts framePieces)."""
    count = count or max(1, -(-len(frame) // size))
    out = []
    for index in range(count):
        offset = index * size
        part = frame[offset:offset + size]
        out.append(b"NBDP" + struct.pack("<IIIQQ", request_id, index, count, offset, len(frame)) + part)
    return out


def _power_n(child, request_id):
    reply = child.ask({"id": request_id, "kind": "run", "method": "power", "params": {}})
    assert reply["ok"], reply
    return reply["result"]["n"]


def test_a_frame_in_pieces_loads_as_the_whole_frame_does(child):
    booted(child)
    frame = dataset_frame(_payload(3001), 8)
    pieces = _pieces(frame, 8, 4096)
    assert len(pieces) > 3 and len(pieces[-1]) < 4096 + 32
    for piece in pieces[:-1]:
        child.send_bytes(piece)
        assert child.receive() == {"id": 8, "ok": True, "result": {}}
    child.send_bytes(pieces[-1])
    assert child.receive() == {"id": 8, "ok": True, "result": {"n": 3001, "k": 2}}
    assert _power_n(child, 9) == 3001
    # A frame of one piece is a piece too.
    (single,) = _pieces(dataset_frame(_payload(7), 10), 10, 1 << 20)
    child.send_bytes(single)
    assert child.receive() == {"id": 10, "ok": True, "result": {"n": 7, "k": 2}}
    assert child.finish() == 0


def _refused(child, piece):
    child.send_bytes(piece)
    reply = child.receive()
    assert reply["ok"] is False and reply["error"] == "数据传输格式无效，未载入新的数据集", reply
    return reply


def test_pieces_that_do_not_continue_their_frame_are_refused_and_the_data_set_stays(child):
    booted(child)
    child.send_bytes(dataset_frame(_payload(50), 1))
    assert child.receive()["ok"]
    pieces = _pieces(dataset_frame(_payload(400), 2), 2, 1000)
    cases = [
        ("a piece skipped", [pieces[0]], pieces[2]),
        ("a piece before its first", [], pieces[1]),
        ("another request in between", [pieces[0], {"id": 3, "kind": "init"}], pieces[1]),
        ("another frame's piece", [pieces[0]], _pieces(dataset_frame(_payload(400), 4), 4, 1000)[1]),
        ("an offset that does not follow", [pieces[0]], pieces[1][:16] + struct.pack("<Q", 5) + pieces[1][24:]),
        ("a length past the frame", [], pieces[0][:24] + struct.pack("<Q", 10) + pieces[0][32:]),
    ]
    for label, before, wrong in cases:
        for message in before:
            if isinstance(message, dict):
                assert child.ask(message)["ok"], label
            else:
                child.send_bytes(message)
                assert child.receive()["ok"], label
        assert _refused(child, wrong)["id"] in (2, 4), label
        # The stream stays in step and the earlier data set stays loaded.
        assert _power_n(child, 5) == 50, label
    # Pieces short of their frame: the last piece comes before all bytes have.
    short = _pieces(dataset_frame(_payload(400), 6), 6, 1000)
    child.send_bytes(short[0])
    assert child.receive()["ok"]
    last = short[-1][:8] + struct.pack("<I", 1) + struct.pack("<I", 2) + struct.pack("<Q", 1000) + short[-1][24:]
    _refused(child, last)
    assert _power_n(child, 7) == 50
    assert child.finish() == 0


def test_a_piece_announcing_more_than_memory_holds_is_refused_with_a_sentence(child):
    booted(child)
    child.send_bytes(dataset_frame(_payload(50), 1))
    assert child.receive()["ok"]
    # A 33-byte piece: the prefix and one byte, announcing a frame no machine here holds.
    for request_id, total in [(2, 1 << 40), (3, 1 << 50), (4, (1 << 64) - 1)]:
        piece = b"NBDP" + struct.pack("<IIIQQ", request_id, 0, 2, 0, total) + b"x"
        assert len(piece) == 33
        child.send_bytes(piece)
        reply = child.receive()
        assert reply["id"] == request_id and reply["ok"] is False, reply
        assert reply["error"].startswith("此分析约需 ") and "MB 工作内存" in reply["error"], reply
        # The engine lives on, in step, with its data set.
        assert _power_n(child, 5) == 50
    assert child.finish() == 0
