"""Engine child process: boots the engine from the sources the host sends, then
answers one reply frame per request frame.

A frame is a 4-byte unsigned big-endian length followed by that many bytes of
UTF-8 JSON, or of a binary data frame (see ``engine.load_frame``) for a data load;
frames come in on fd 0 and go out on fd 1. The host runs this file's
text with ``python3 -I -c``.

A failure answers with one sentence of the message catalogue; its traceback goes to
standard error, which the host passes on, for diagnosis.
"""

import atexit
import hashlib
import importlib
import importlib.util
import json
import os
import py_compile
import re
import shutil
import signal
import struct
import sys
import tempfile
import traceback


def _claim_frame_pipe():
    """Take fds 0 and 1 for frames only: anything else that prints (Python code
    or a C library) lands on stderr, and nothing else can read a frame."""
    frames_in = os.fdopen(os.dup(0), "rb", buffering=0)
    frames_out = os.fdopen(os.dup(1), "wb", buffering=0)
    devnull = os.open(os.devnull, os.O_RDONLY)
    os.dup2(devnull, 0)
    os.close(devnull)
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    return frames_in, frames_out


def _read_exactly(stream, size):
    # Read into one buffer: a data frame of many megabytes is not joined from pieces.
    buffer = bytearray(size)
    view = memoryview(buffer)
    got = 0
    while got < size:
        count = stream.readinto(view[got:])
        if not count:
            return None
        got += count
    return buffer


def read_frame(stream):
    """The next frame's bytes, or None at the end of input."""
    header = _read_exactly(stream, 4)
    if header is None:
        return None
    (length,) = struct.unpack(">I", header)
    return _read_exactly(stream, length) if length else b""


# A data frame too large for one request comes in pieces: "NBDP", the request id, the
# piece's index and the number of pieces (u32 little-endian), the offset of its bytes in
# the whole frame and the frame's length (u64 little-endian), then the bytes.
PIECE_MAGIC = b"NBDP"
_PIECE_PREFIX = struct.Struct("<4sIIIQQ")
_SKIP_CHUNK = 1 << 20


class PieceOutOfStep(ValueError):
    """A piece that does not continue the frame crossing."""


class Assembly:
    """The data frame now crossing in pieces, each read straight into its place, so the
    whole frame is held once. Any other request ends it. ``make_room(size)`` raises
    ``ValueError`` with the catalogue sentence when ``size`` bytes cannot be held now."""

    def __init__(self, make_room=None):
        self.make_room = make_room
        self.clear()

    def clear(self):
        self.buffer = None
        self.id = None
        self.count = 0
        self.next = 0
        self.filled = 0

    def take(self, stream, prefix, size):
        """Reads one piece of ``size`` bytes after its ``prefix``; returns (the request id,
        the whole frame when this piece completes it, else None), or None at the end of
        input. A piece that does not continue the frame raises ``PieceOutOfStep``, and a
        first piece announcing more than can be held the sentence of ``make_room`` (or
        ``MemoryError``), once its bytes are read; the frame is dropped."""
        _, request_id, index, count, offset, total = _PIECE_PREFIX.unpack(prefix)
        fits = index < count and offset + size <= total
        if index == 0 and fits:
            self.clear()
            try:
                # The total is only announced: asked of the memory free before it is taken.
                if self.make_room is not None:
                    self.make_room(total)
                self.buffer = bytearray(total)
            except (ValueError, MemoryError) as refusal:
                if not _skip(stream, size):
                    return None
                raise refusal from None
            self.id, self.count = request_id, count
        fits = fits and self.buffer is not None and (request_id, count, index, offset, total) == (
            self.id, self.count, self.next, self.filled, len(self.buffer))
        if not fits:
            self.clear()
            if not _skip(stream, size):
                return None
            raise PieceOutOfStep("a piece out of order")
        view = memoryview(self.buffer)[offset:offset + size]
        while view:
            count_read = stream.readinto(view)
            if not count_read:
                return None
            view = view[count_read:]
        self.next += 1
        self.filled += size
        if self.next < self.count:
            return request_id, None
        frame, complete = self.buffer, self.filled == len(self.buffer)
        self.clear()
        if not complete:
            raise ValueError("pieces short of the frame")
        return request_id, frame


def _skip(stream, size):
    while size:
        chunk = stream.read(min(size, _SKIP_CHUNK))
        if not chunk:
            return False
        size -= len(chunk)
    return True


_LEADING_ID = re.compile(rb'\{\s*"id"\s*:\s*(\d{1,15})[\s,}]')


def _leading_id(prefix):
    """The request id in the first bytes of a frame that is not read: a data frame's, or a
    JSON request's when it opens with its id (as the interface writes them); else None."""
    if prefix[:4] == b"NBDF":
        value = int.from_bytes(prefix[4:8], "little")
        return None if value == 0xFFFFFFFF else value
    match = _LEADING_ID.match(prefix)
    return int(match.group(1)) if match else None


def next_message(stream, assembly):
    """The next request: ("frame", bytes), ("piece", request id, whole frame or None),
    ("refused", request id or None, the exception) for a piece that does not continue its
    frame or a frame that cannot be held (its bytes are passed over, so the stream stays
    in step), or None at the end of input."""
    header = _read_exactly(stream, 4)
    if header is None:
        return None
    (length,) = struct.unpack(">I", header)
    if length < _PIECE_PREFIX.size:
        body = _read_exactly(stream, length) if length else b""
        return None if body is None else ("frame", body)
    prefix = _read_exactly(stream, _PIECE_PREFIX.size)
    if prefix is None:
        return None
    if prefix[:4] != PIECE_MAGIC:
        try:
            if assembly.make_room is not None and length >= _SKIP_CHUNK:
                assembly.make_room(length)
            # Read into one buffer: a data frame of many megabytes is not joined from pieces.
            body = bytearray(length)
        except (ValueError, MemoryError) as refusal:
            if not _skip(stream, length - len(prefix)):
                return None
            return "refused", _leading_id(bytes(prefix)), refusal
        body[:len(prefix)] = prefix
        view = memoryview(body)[len(prefix):]
        while view:
            count = stream.readinto(view)
            if not count:
                return None
            view = view[count:]
        return "frame", body
    try:
        taken = assembly.take(stream, bytes(prefix), length - _PIECE_PREFIX.size)
    except (ValueError, MemoryError) as refusal:
        return "refused", _PIECE_PREFIX.unpack(bytes(prefix))[1], refusal
    return None if taken is None else ("piece",) + taken


def write_frame(stream, text):
    body = text.encode("utf-8")
    stream.write(struct.pack(">I", len(body)) + body)
    stream.flush()


def _dump(value):
    return json.dumps(value, ensure_ascii=False)


def _write_sources(directory, sources):
    for path, text in sources.items():
        name = path.rsplit("/", 1)[-1]
        if name:
            with open(os.path.join(directory, name), "w", encoding="utf-8") as file:
                file.write(text)


_MANIFEST = ".complete"


def _file_digests(directory):
    """Every file below ``directory`` but the manifest, by relative path, with its SHA-256."""
    digests = {}
    for folder, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, directory)
            if relative != _MANIFEST:
                with open(path, "rb") as file:
                    digests[relative] = hashlib.sha256(file.read()).hexdigest()
    return digests


def _source_digests(sources):
    return {path.rsplit("/", 1)[-1]: hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()
            for path, text in sources.items() if path.rsplit("/", 1)[-1]}


def _compiled_names(names):
    """The files compiling the sources of these names makes, by relative path."""
    return {os.path.relpath(importlib.util.cache_from_source(name), ".")
            for name in names if name.endswith(".py")}


def _holds(directory, sources):
    """Whether ``directory`` holds exactly what was compiled from these sources: its manifest
    names the sources and their compiled files and nothing else, every file in it is named
    there and still has its digest, and the sources' own digests match the manifest's. A
    damaged or foreign module there would break every start, or run in the engine's place."""
    try:
        with open(os.path.join(directory, _MANIFEST), encoding="utf-8") as file:
            manifest = json.load(file)
        if not isinstance(manifest, dict):
            return False
        expected = _source_digests(sources)
        return (set(manifest) == set(expected) | _compiled_names(expected)
                and all(manifest[name] == digest for name, digest in expected.items())
                and _file_digests(directory) == manifest)
    except (OSError, ValueError):
        return False


def _cached_modules(sources, cache):
    """The folder in ``cache`` that holds these very sources, compiled: made once per
    version of them and of the interpreter (in a staging folder renamed into place, so a
    concurrent boot never sees half of it), checked against them at every boot and made
    again when it no longer matches. Other versions' folders go."""
    key = json.dumps([sys.implementation.cache_tag, sorted(sources.items())])
    digest = hashlib.sha256(key.encode("utf-8", "surrogatepass")).hexdigest()
    name = "modules-" + digest[:24]
    directory = os.path.join(cache, name)
    if _holds(directory, sources):
        return directory
    os.makedirs(cache, mode=0o700, exist_ok=True)
    staging = tempfile.mkdtemp(prefix=".staging-", dir=cache)
    try:
        _write_sources(staging, sources)
        for entry in os.listdir(staging):
            if entry.endswith(".py"):
                py_compile.compile(os.path.join(staging, entry), doraise=True)
        with open(os.path.join(staging, _MANIFEST), "w", encoding="utf-8") as file:
            json.dump(_file_digests(staging), file)
        if os.path.islink(directory) or os.path.isfile(directory):
            os.unlink(directory)
        elif os.path.isdir(directory):
            shutil.rmtree(directory, True)
        os.rename(staging, directory)
    except OSError:
        shutil.rmtree(staging, True)
        if not _holds(directory, sources):
            raise
    for entry in os.listdir(cache):
        if entry.startswith("modules-") and entry != name:
            shutil.rmtree(os.path.join(cache, entry), True)
    return directory


# The libraries the engine stands on, loaded before it.
_LIBRARIES = ("numpy", "pandas", "scipy", "statsmodels")


def boot(sources, cache=None):
    """Put the engine modules first on the module path (compiled once per version in
    ``cache``, else written to a private directory) and import the libraries, then
    ``engine``."""
    directory = None
    if cache:
        try:
            directory = _cached_modules(sources, cache)
        except (OSError, py_compile.PyCompileError):
            directory = None
    if directory is None:
        directory = tempfile.mkdtemp(prefix="nimbra-engine-")
        atexit.register(shutil.rmtree, directory, True)
        _write_sources(directory, sources)
    sys.path.insert(0, directory)
    for library in _LIBRARIES:
        importlib.import_module(library)
    import engine

    return engine


# Said when not even the catalogue could be loaded.
_BOOT_FAILED = "统计引擎无法启动"


def _report(message):
    """The current exception's traceback on standard error, under a short heading."""
    sys.stderr.write("nimbra engine: " + message + "\n" + traceback.format_exc())
    sys.stderr.flush()


def _failure_text(engine, exc):
    """The one sentence a failed request shows (never a traceback, a path or a library's text)."""
    try:
        return engine.error_text(exc)
    except Exception:
        return _BOOT_FAILED


def _boot_failure_text():
    try:
        import i18n

        return i18n.tr("err.engineBoot")
    except Exception:
        return _BOOT_FAILED


def _missing_library(exc, sources):
    """The top-level name of the library whose import failed the boot, when that was the
    cause and it is not one of the engine's own modules; else None."""
    own = {"engine"} | {path.rsplit("/", 1)[-1][:-3] for path in (sources or {}) if path.endswith(".py")}
    seen = set()
    while exc is not None and id(exc) not in seen:
        seen.add(id(exc))
        if isinstance(exc, ImportError) and exc.name:
            top = exc.name.split(".", 1)[0]
            return None if top in own else top
        exc = exc.__cause__ or exc.__context__
    return None


def _ok_reply(request_id, result_text):
    # The engine's result is already JSON text: splice it in instead of parsing
    # and writing a possibly large text a second time.
    return '{"id":%s,"ok":true,"result":%s}' % (_dump(request_id), result_text)


def handle(engine, request):
    """The reply text for one request."""
    request_id = request.get("id") if isinstance(request, dict) else None
    try:
        if not isinstance(request, dict):
            raise TypeError("an engine request must be a JSON object")
        kind = request.get("kind")
        if kind == "init":
            return _ok_reply(request_id, _dump({"python": sys.version.split()[0]}))
        if kind == "loadData":
            # Handed over parsed: writing and re-reading a large data set would
            # double the load time.
            return _ok_reply(request_id, engine.load_dataset(request.get("payload")))
        if kind == "run":
            method = request.get("method")
            params = request.get("params")
            result = engine.run("" if method is None else method, _dump({} if params is None else params))
            return _ok_reply(request_id, result)
        return _dump({"id": request_id, "noReply": True})
    except Exception as exc:
        _report("request %s failed" % _dump(request_id))
        return _dump({"id": request_id, "ok": False, "error": _failure_text(engine, exc)})


def handle_data_frame(engine, frame, request_id=None):
    """The reply text for a binary data frame (a "loadData" with its columns as bytes),
    under the id it carries unless its pieces brought another."""
    if request_id is None:
        request_id = engine.frame_id(frame)
    try:
        return _ok_reply(request_id, engine.load_frame(frame))
    except Exception as exc:
        _report("data frame %s failed" % _dump(request_id))
        return _dump({"id": request_id, "ok": False, "error": _failure_text(engine, exc)})


def _send(stream, text):
    try:
        write_frame(stream, text)
    except UnicodeEncodeError:
        # A lone surrogate from the data cannot be written as UTF-8; escaped
        # JSON still reads back to the same text.
        write_frame(stream, json.dumps(json.loads(text), ensure_ascii=True))


def main():
    frames_in, frames_out = _claim_frame_pipe()
    # The host stops the child with SIGTERM; exit normally so the private module
    # directory is removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    frame = read_frame(frames_in)
    if frame is None:
        return 0
    message = None
    try:
        message = json.loads(frame.decode("utf-8"))
        if not isinstance(message, dict) or message.get("kind") != "boot":
            raise ValueError("the first engine message must be the boot message")
        engine = boot(message.get("sources") or {}, message.get("cache"))
    except Exception as exc:
        _report("boot failed")
        answer = {"kind": "boot", "ok": False, "error": _boot_failure_text()}
        library = _missing_library(exc, message.get("sources") if isinstance(message, dict) else None)
        if library:
            answer["library"] = library
        _send(frames_out, _dump(answer))
        return 1
    _send(frames_out, _dump({"kind": "boot", "ok": True}))

    assembly = Assembly(engine.check_working_memory)
    while True:
        try:
            message = next_message(frames_in, assembly)
        except MemoryError:
            # Not even a small frame could be read: the stream is out of step, so end.
            _report("no memory to read a request")
            return 1
        if message is None:
            return 0
        request_id = message[1] if message[0] in ("piece", "refused") else _leading_id(bytes(message[1][:32]))
        try:
            _send(frames_out, reply_to(engine, assembly, message))
        except MemoryError:
            # However the reply ran out of memory, the request is answered and the engine stays.
            _report("request %s ran out of memory" % _dump(request_id))
            _send(frames_out, _dump({"id": request_id, "ok": False, "error": _failure_text(engine, MemoryError())}))
        del message


def reply_to(engine, assembly, message):
    """The reply text for a message of ``next_message``."""
    if message[0] == "piece":
        _, request_id, whole = message
        return _ok_reply(request_id, "{}") if whole is None else handle_data_frame(engine, whole, request_id)
    if message[0] == "refused":
        _, request_id, refusal = message
        if isinstance(refusal, PieceOutOfStep):
            refusal = ValueError(engine.tr("err.badFrame"))
        return _dump({"id": request_id, "ok": False, "error": _failure_text(engine, refusal)})
    frame = message[1]
    assembly.clear()
    if frame[:4] == engine.FRAME_MAGIC:
        return handle_data_frame(engine, frame)
    try:
        request = json.loads(frame.decode("utf-8"))
    except Exception as exc:
        _report("unreadable request frame")
        return _dump({"id": None, "ok": False, "error": _failure_text(engine, exc)})
    return handle(engine, request)


if __name__ == "__main__":
    try:
        code = main()
    except BrokenPipeError:
        # The host went away; there is nobody left to answer.
        code = 0
    sys.exit(code)
