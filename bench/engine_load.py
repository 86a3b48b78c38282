"""Engine child start-up and data loading, measured through the frame protocol.

Prints the time from process start to the boot reply, and the time of one
"loadData" (frame written to reply read) for 100,000 and 1,000,000 rows of 10
numeric variables, sent as JSON and as the binary data frame, with each message's
size and the child's peak memory.

Run: /usr/bin/python3 bench/engine_load.py
"""

import json
import os
import struct
import subprocess
import sys
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON_DIR = os.path.join(ROOT, "python")
sys.path[:0] = [PYTHON_DIR, os.path.join(PYTHON_DIR, "tests")]
from engine_sources import engine_sources  # noqa: E402
from frame import dataset_frame  # noqa: E402


def send(process, message_bytes):
    process.stdin.write(struct.pack(">I", len(message_bytes)) + message_bytes)
    process.stdin.flush()


def receive(process):
    (length,) = struct.unpack(">I", process.stdout.read(4))
    return json.loads(process.stdout.read(length))


def peak_memory_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def payload(rows, columns, rng):
    variables, data = [], {}
    for j in range(columns):
        name = "v%d" % (j + 1)
        variables.append({"name": name, "type": "numeric", "label": "", "valueLabels": {},
                          "missingValues": [-99]})
        # Two-decimal values with a few missing cells, as typed or imported data look.
        column = np.round(rng.normal(50, 10, rows), 2).tolist()
        for i in range(j, rows, 97):
            column[i] = None
        data[name] = column
    return {"variables": variables, "data": data}


def main():
    with open(os.path.join(PYTHON_DIR, "worker.py"), encoding="utf-8") as file:
        worker_text = file.read()
    boot = json.dumps({"kind": "boot", "sources": engine_sources()}).encode("utf-8")

    started = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/python3", "-I", "-c", worker_text],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    send(process, boot)
    reply = receive(process)
    boot_seconds = time.perf_counter() - started
    assert reply.get("ok"), reply
    print("boot (process start to boot reply): %.2f s" % boot_seconds)

    rng = np.random.default_rng(20261009)
    for rows in (100_000, 1_000_000):
        data = payload(rows, 10, rng)
        messages = [
            # The binary frame first, so the peak it reports is its own.
            ("binary", dataset_frame(data, 3)),
            ("JSON  ", json.dumps({"id": 2, "kind": "loadData", "payload": data}).encode("utf-8")),
        ]
        for kind, message in messages:
            started = time.perf_counter()
            send(process, message)
            reply = receive(process)
            seconds = time.perf_counter() - started
            assert reply.get("ok") and reply["result"] == {"n": rows, "k": 10}, reply
            print("loadData %s %9d rows x 10 numeric: %.2f s  (%.1f MB, child peak memory so far %.0f MiB)"
                  % (kind, rows, seconds, len(message) / 1e6, peak_memory_mib(process.pid)))

    process.stdin.close()
    process.wait()


if __name__ == "__main__":
    main()
