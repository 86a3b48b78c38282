"""The engine child driven as the host drives it: a real process, frames on its
standard input and output."""

import json
import os
import select
import struct
import subprocess
import sys

import pytest

from engine_sources import PYTHON_DIR, engine_sources

WORKER_TEXT = open(os.path.join(PYTHON_DIR, "worker.py"), encoding="utf-8").read()
TIMEOUT = 120


# A stand-in for the data-free method: echoes its parameters, reports where its
# module lives, prints to both stdout levels, and fails on request.
PROBE = '''
import os, sys
from engine import register
from i18n import tr

@register("power")
def power(params):
    print("noise from print")
    os.write(1, b"noise from fd 1")
    if params.get("fail"):
        raise ValueError(tr("err.fewValid"))
    if params.get("crash"):
        # A library's own error, with its own text.
        raise ValueError("operands could not be broadcast together with shapes (3,) (4,)")
    if params.get("key"):
        return params["missing"]
    return {"title": tr("err.noData"), "tables": [], "summary": {"params": params,
            "dir": os.path.dirname(os.path.abspath(__file__))}, "n": 0}
'''


class Child:
    def __init__(self, tmp_path):
        self.stderr_path = tmp_path / "stderr.txt"
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-I", "-c", WORKER_TEXT],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr,
        )

    def send_bytes(self, body):
        self.process.stdin.write(struct.pack(">I", len(body)) + body)
        self.process.stdin.flush()

    def send(self, message):
        self.send_bytes(json.dumps(message, ensure_ascii=False).encode("utf-8"))

    def _read(self, size):
        data = b""
        fd = self.process.stdout.fileno()
        while len(data) < size:
            ready, _, _ = select.select([fd], [], [], TIMEOUT)
            assert ready, "the engine child did not answer in time"
            chunk = os.read(fd, size - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def receive(self):
        header = self._read(4)
        if header is None:
            return None
        (length,) = struct.unpack(">I", header)
        return json.loads(self._read(length).decode("utf-8"))

    def ask(self, message):
        self.send(message)
        return self.receive()

    def finish(self):
        """Close its input and return the exit code."""
        self.process.stdin.close()
        code = self.process.wait(TIMEOUT)
        self.stderr.close()
        return code

    def stderr_text(self):
        return self.stderr_path.read_text("utf-8", "replace")


@pytest.fixture
def child(tmp_path):
    started = Child(tmp_path)
    yield started
    if started.process.poll() is None:
        started.process.kill()
        started.process.wait()


def booted(child, sources=None):
    sources = dict(engine_sources() if sources is None else sources)
    sources["./python/power.py"] = PROBE
    assert child.ask({"kind": "boot", "sources": sources}) == {"kind": "boot", "ok": True}
    return child


GENERIC = {"zh": "分析未能完成：计算过程中出现意外错误",
           "en": "The analysis could not be completed: an unexpected error occurred in the computation"}


def test_protocol_session(child):
    booted(child)
    assert child.ask({"id": 1, "kind": "init"}) == {
        "id": 1, "ok": True, "result": {"python": sys.version.split()[0]},
    }

    # Before any load: the data-free method runs, anything else gets the no-data error.
    reply = child.ask({"id": 2, "kind": "run", "method": "power"})
    assert reply["ok"] is True and reply["result"]["summary"]["params"] == {}
    assert reply["result"]["n"] == 0 and reply["result"]["method"] == "power"
    module_dir = reply["result"]["summary"]["dir"]
    assert os.path.isdir(module_dir)
    reply = child.ask({"id": 3, "kind": "run", "params": {"_locale": "en"}})
    assert reply == {"id": 3, "ok": False, "error": "尚未加载数据"}

    payload = {
        "variables": [{"name": "x", "type": "numeric", "label": "", "valueLabels": {}, "missingValues": [9]},
                      {"name": "名称", "type": "string", "label": "", "valueLabels": {}, "missingValues": []}],
        "data": {"x": [1, "2", 9], "名称": ["甲", None, "乙"]},
    }
    assert child.ask({"id": 4, "kind": "loadData", "payload": payload}) == {
        "id": 4, "ok": True, "result": {"n": 3, "k": 2},
    }
    reply = child.ask({"id": 5, "kind": "run", "method": "power", "params": {"_locale": "en-US", "a": [1, "文"]}})
    assert reply["ok"] is True
    assert reply["result"]["title"] == "No dataset loaded"
    assert reply["result"]["summary"]["params"] == {"a": [1, "文"]}
    assert reply["result"]["n"] == 3

    # A failure carries the catalogue sentence alone; a library's own error or a stray key
    # error becomes the generic sentence; the tracebacks go to standard error.
    for request_id, params, sentence in [
            (6, {"_locale": "zh-CN", "fail": True}, "有效样本不足"),
            (7, {"_locale": "en", "fail": True}, "Too few valid cases"),
            (11, {"_locale": "en", "crash": True}, GENERIC["en"]),
            (12, {"_locale": "zh-CN", "key": True}, GENERIC["zh"]),
            (13, ["not", "an", "object"], "分析参数必须是一个对象")]:
        reply = child.ask({"id": request_id, "kind": "run", "method": "power", "params": params})
        assert reply == {"id": request_id, "ok": False, "error": sentence}
    reply = child.ask({"id": 8, "kind": "run"})
    # No parameters means no _locale: Chinese.
    assert reply["error"] == "未知分析方法："

    # An unknown kind gets no reply; the next request is still answered.
    assert child.ask({"id": 9, "kind": "shutdown"}) == {"id": 9, "noReply": True}
    child.send_bytes(b"{not json")
    assert child.receive() == {"id": None, "ok": False, "error": GENERIC["zh"]}
    assert child.ask({"id": 10, "kind": "init"})["ok"] is True

    assert child.finish() == 0
    assert not os.path.exists(module_dir)
    # What the procedure printed went to stderr, never into a frame.
    errors = child.stderr_text()
    assert "noise from print" in errors and "noise from fd 1" in errors
    # So did every failure's traceback, for diagnosis.
    assert errors.count("Traceback (most recent call last):") == 8
    assert "power.py" in errors and "ValueError: 有效样本不足" in errors
    assert "operands could not be broadcast" in errors and "KeyError: 'missing'" in errors
    assert "JSONDecodeError" in errors


def test_procedure_modules_of_the_tree_boot(child):
    # The real modules, as the host sends them, import together.
    booted(child)
    reply = child.ask({"id": 1, "kind": "run", "method": "no_such_method",
                       "params": {"_locale": "en"}})
    assert reply["error"] == "尚未加载数据"
    assert child.finish() == 0


@pytest.mark.parametrize(
    "first, fault",
    [
        ({"kind": "boot", "sources": {"./python/i18n.py": "MESSAGES = {}\n"}},
         "ModuleNotFoundError: No module named 'engine'"),
        ({"kind": "boot", "sources": {"./python/engine.py": "raise RuntimeError('broken engine')\n"}},
         "RuntimeError: broken engine"),
        ({"kind": "boot", "sources": {"./python/engine.py": "def (:\n"}}, "SyntaxError"),
        ({"id": 1, "kind": "init"}, "ValueError: the first engine message must be the boot message"),
    ],
)
def test_failing_boot_replies_and_exits(child, first, fault):
    reply = child.ask(first)
    assert reply == {"kind": "boot", "ok": False, "error": "统计引擎无法启动"}
    assert child.process.wait(TIMEOUT) == 1
    assert child.receive() is None
    child.stderr.close()
    assert "Traceback (most recent call last):" in child.stderr_text()
    assert fault in child.stderr_text()


@pytest.mark.parametrize("sources, library", [
    ({"engine.py": "import nimbra_absent_library\n"}, "nimbra_absent_library"),
    ({"engine.py": "import nimbra_absent_library.stats\n"}, "nimbra_absent_library"),
    # An engine module that fails its own import is no missing library.
    ({"engine.py": "import ours\n", "ours.py": "raise ImportError('broken', name='ours')\n"}, None),
    ({"engine.py": "raise ImportError('no name')\n"}, None),
])
def test_a_failed_boot_names_the_library_it_could_not_import(child, sources, library):
    reply = child.ask({"kind": "boot", "sources": {"./python/" + name: text for name, text in sources.items()}})
    expected = {"kind": "boot", "ok": False, "error": "统计引擎无法启动"}
    if library:
        expected["library"] = library
    assert reply == expected
    assert child.process.wait(TIMEOUT) == 1


@pytest.mark.parametrize("module_text, library", [
    # The program's own file is missing: no library to install, so none is named.
    (None, None),
    # A library that a procedure module imports is missing: it is named.
    ("import nimbra_absent_library\n", "nimbra_absent_library"),
])
def test_a_procedure_module_that_cannot_be_imported_fails_the_boot(child, module_text, library):
    sources = engine_sources()
    if module_text is None:
        del sources["./python/custom_table.py"]
    else:
        sources["./python/custom_table.py"] = module_text
    reply = child.ask({"kind": "boot", "sources": sources})
    expected = {"kind": "boot", "ok": False, "error": "统计引擎无法启动"}
    if library:
        expected["library"] = library
    assert reply == expected
    assert child.process.wait(TIMEOUT) == 1
    child.stderr.close()
    assert ("custom_table" if library is None else library) in child.stderr_text()


def test_end_of_input_before_boot_exits_cleanly(child):
    assert child.finish() == 0


def test_large_result_and_lone_surrogates(child):
    booted(child)
    rows = 20000
    payload = {
        "variables": [{"name": "s", "type": "string", "label": "", "valueLabels": {}, "missingValues": []}],
        "data": {"s": ["行%d" % i for i in range(rows)]},
    }
    assert child.ask({"id": 1, "kind": "loadData", "payload": payload})["result"] == {"n": rows, "k": 1}
    # A text the host escaped as a lone surrogate still comes back as valid UTF-8.
    child.send_bytes(b'{"id": 2, "kind": "run", "method": "power", "params": {"t": "\\ud800"}}')
    reply = child.receive()
    assert reply["ok"] is True and reply["result"]["summary"]["params"] == {"t": "\ud800"}
    assert child.finish() == 0
