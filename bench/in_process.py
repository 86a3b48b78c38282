"""What the in-process engine benches share: the engine imported from python/, generated
data sets as the interface sends them, and the timed runs."""

import collections
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))

import engine  # noqa: E402


def numeric_payload(columns, labels=None):
    """The JSON text of a data set of numeric variables: ``columns`` by name (lists, None for a
    missing cell), each variable labelled with its name and given the value labels
    ``labels[name]``."""
    labels = labels or {}
    variables = [{"name": name, "type": "numeric", "label": name,
                  "valueLabels": labels.get(name, {}), "missingValues": []} for name in columns]
    return json.dumps({"variables": variables, "data": columns}, ensure_ascii=False)


def sprinkle_missing(column, rng, count):
    """Blanks ``count`` cells of the list ``column`` at rows drawn at random, as real data have
    a few missing cells."""
    for row in rng.integers(0, len(column), count):
        column[row] = None


Run = collections.namedtuple("Run", "method params seconds result refusal")


def timed_runs(runs):
    """Each (method, params) of ``runs`` run in English on the loaded data set, in order: the
    seconds of ``engine.run`` alone, and the result (parsed) or the refusal's sentence."""
    for method, params in runs:
        started = time.perf_counter()
        try:
            text = engine.run(method, json.dumps(dict(params, _locale="en-US")))
        except ValueError as refusal:
            yield Run(method, params, time.perf_counter() - started, None, str(refusal))
            continue
        seconds = time.perf_counter() - started
        yield Run(method, params, seconds, json.loads(text), None)
