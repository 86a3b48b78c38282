"""The engine's sources as the host sends them in the boot message: every module of
``python/`` but the worker itself, keyed "./python/NAME.py"."""

import glob
import os

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def engine_sources():
    sources = {}
    for path in sorted(glob.glob(os.path.join(PYTHON_DIR, "*.py"))):
        name = os.path.basename(path)
        if name != "worker.py":
            with open(path, encoding="utf-8") as file:
                sources["./python/" + name] = file.read()
    return sources
