"""A stand-in engine child for the host's supervision tests.

argv[1] is a scratch folder. The boot fails once when "<folder>/fail-boot" exists (the
file is removed first), and the child dies before answering the boot when
"<folder>/die-at-boot" exists. Request kinds: "echo" answers with the request, "silent"
answers the no-reply marker, "crash" kills the child, "exit" ends it with code 3,
"sleep" waits for `seconds` first (making the file `mark` in the folder as it begins),
"raw" writes the bytes of `hex` as they are (and ends when `end` is set).
A "<folder>/boot-answer" file holds the boot answer to give instead of the usual one.
"loadData" keeps its payload (a payload {"bad": true} fails and leaves none, unlike the
real engine, so a test can tell a replayed load from a kept one; {"crash": true} kills
the child); "held" answers with the payload kept.
"tmpdir" makes a folder with a file in the temporary folder and answers both paths.
Pieces of a data frame ("NBDP" prefix) are put together; the last one keeps
{"assembled": <the frame's bytes as text>, "pieces": <count>}. A frame whose bytes are
"crash" kills the child on its last piece, one whose bytes are "bad" is refused.
"""
import json
import os
import signal
import struct
import sys
import tempfile
import time

folder = sys.argv[1]
frames_in = sys.stdin.buffer
frames_out = sys.stdout.buffer


def read_frame():
    header = frames_in.read(4)
    if len(header) < 4:
        sys.exit(0)
    (length,) = struct.unpack(">I", header)
    body = frames_in.read(length)
    return body if body[:4] == b"NBDP" else json.loads(body)


def write_frame(message):
    body = json.dumps(message).encode("utf-8")
    frames_out.write(struct.pack(">I", len(body)) + body)
    frames_out.flush()


boot = read_frame()
if os.path.exists(os.path.join(folder, "die-at-boot")):
    os._exit(7)
if os.path.exists(os.path.join(folder, "fail-boot")):
    os.remove(os.path.join(folder, "fail-boot"))
    write_frame({"kind": "boot", "ok": False, "error": "Traceback (most recent call last):\nImportError: boom"})
    sys.exit(1)
if os.path.exists(os.path.join(folder, "boot-answer")):
    with open(os.path.join(folder, "boot-answer"), "rb") as answer:
        body = answer.read()
    frames_out.write(struct.pack(">I", len(body)) + body)
    frames_out.flush()
    sys.exit(0)
write_frame({"kind": "boot", "ok": True, "sources": sorted(boot["sources"])})

held = None
assembling = None
while True:
    request = read_frame()
    if isinstance(request, bytes):
        _, piece_id, index, count, offset, total = struct.unpack("<4sIIIQQ", request[:32])
        if index == 0:
            assembling = bytearray()
        if assembling is None or offset != len(assembling):
            assembling = None
            write_frame({"id": piece_id, "ok": False, "error": "ValueError: a piece out of order"})
            continue
        assembling += request[32:]
        if index + 1 < count:
            write_frame({"id": piece_id, "ok": True, "result": {}})
            continue
        whole, assembling = bytes(assembling), None
        if whole == b"crash":
            os.kill(os.getpid(), signal.SIGKILL)
        if whole == b"bad" or len(whole) != total:
            write_frame({"id": piece_id, "ok": False, "error": "ValueError: bad frame"})
            continue
        held = {"assembled": whole.decode("utf-8"), "pieces": count}
        write_frame({"id": piece_id, "ok": True, "result": {"n": len(whole)}})
        continue
    assembling = None
    kind = request.get("kind")
    if kind == "loadData":
        payload = request.get("payload") or {}
        if payload.get("crash"):
            os.kill(os.getpid(), signal.SIGKILL)
        if payload.get("bad"):
            held = None
            write_frame({"id": request["id"], "ok": False, "error": "ValueError: bad payload"})
        else:
            held = payload
            write_frame({"id": request["id"], "ok": True, "result": {"rows": 1}})
    elif kind == "held":
        write_frame({"id": request["id"], "ok": True, "result": {"pid": os.getpid(), "held": held}})
    elif kind == "tmpdir":
        made = tempfile.mkdtemp(prefix="fake-")
        with open(os.path.join(made, "scratch.txt"), "w") as scratch:
            scratch.write("x")
        write_frame({"id": request["id"], "ok": True, "result": {"tmp": tempfile.gettempdir(), "made": made}})
    elif kind == "crash":
        os.kill(os.getpid(), signal.SIGKILL)
    elif kind == "exit":
        sys.exit(3)
    elif kind == "raw":
        frames_out.write(bytes.fromhex(request["hex"]))
        frames_out.flush()
        if request.get("end"):
            sys.exit(0)
    elif kind == "silent":
        write_frame({"id": request["id"], "noReply": True})
    else:
        if kind == "sleep":
            if request.get("mark"):
                open(os.path.join(folder, request["mark"]), "w").close()
            time.sleep(request["seconds"])
        write_frame({"id": request["id"], "ok": True, "result": {"pid": os.getpid(), "echo": request}})
