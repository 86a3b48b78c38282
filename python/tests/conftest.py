"""Shared test set-up: the engine modules import from ``python/`` directly."""

import math
import os
import sys
from fractions import Fraction

import pytest

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if PYTHON_DIR not in sys.path:
    sys.path.insert(0, PYTHON_DIR)

import engine  # noqa: E402
import i18n  # noqa: E402


def _reset():
    engine._df = None
    engine._variables = {}
    i18n.set_locale("zh")


@pytest.fixture(autouse=True)
def engine_state():
    """The engine module with no data set loaded and the Chinese locale; the same clean state
    is restored afterwards. Every test gets it, so no test sees another's data or language."""
    _reset()
    yield engine
    _reset()


# --- helpers shared by the procedure tests ---------------------------------------------------

def var(name, type_="numeric", label="", value_labels=None, missing=None):
    """A variable record as the interface sends it."""
    return {"name": name, "type": type_, "label": label,
            "valueLabels": value_labels or {}, "missingValues": missing or []}


def load(variables, data):
    """Load a data set: ``variables`` as records (or bare names, read as numeric) and ``data``
    as name to column."""
    import json
    records = [var(v) if isinstance(v, str) else v for v in variables]
    return json.loads(engine.load_dataset(json.dumps({"variables": records, "data": data})))


def run(method, params=None, locale="zh-CN"):
    """Run a procedure through the engine's own entry and return the parsed envelope."""
    import json
    body = dict(params or {})
    body["_locale"] = locale
    return json.loads(engine.run(method, json.dumps(body)))


def refusal(method, params=None, locale="zh-CN"):
    """The sentence a refused run shows; the test fails if the run is not refused."""
    with pytest.raises(ValueError) as caught:
        run(method, params, locale)
    return str(caught.value)


# The warning an iterative fit carries when it did not reach its optimum, by locale.
NOT_CONVERGED = {
    "en-US": "The iterative fit did not converge: the results below are not at the optimum and "
             "are shown for reference only.",
    "zh-CN": "迭代拟合未收敛：以下结果不是最优解，仅供参考。",
}


def table_rows(result, tid):
    """The display rows of the table with id ``tid``."""
    for item in result["tables"]:
        if item["id"] == tid:
            return item["rows"]
    raise AssertionError(f"no table {tid}: {[t['id'] for t in result['tables']]}")


def load_columns(columns):
    """Load a data set given as (name, type, cells, value labels) tuples."""
    return load([var(name, kind, value_labels=labels) for name, kind, _, labels in columns],
                {name: cells for name, _, cells, _ in columns})


def tables(result):
    """The result's tables by id."""
    return {item["id"]: item for item in result["tables"]}


# --- exact references: rational arithmetic on the stored doubles ------------------------------

def _integers(values):
    """The values (doubles or fractions) as integers over one common denominator, which keeps
    the exact sums fast even for thousands of values at a large level."""
    fs = [Fraction(v) for v in values]
    d = math.lcm(*(f.denominator for f in fs))
    return [f.numerator * (d // f.denominator) for f in fs], d


def _centred_sums(xs, orders):
    """Exact centred sums of the integers ``xs``, from their power sums."""
    n = len(xs)
    p = [sum(x ** r for x in xs) for r in range(5)]
    m = Fraction(p[1], n)
    out = []
    for r in orders:
        # sum (x - m)^r = sum_k C(r, k) (-m)^(r - k) p_k
        out.append(sum(math.comb(r, k) * (-m) ** (r - k) * p[k] for k in range(r + 1)))
    return m, out


def exact_moments(values):
    """n, mean and centred sums S2, S3, S4 of the doubles as exact fractions."""
    xs, d = _integers(values)
    m, sums = _centred_sums(xs, (2, 3, 4))
    return len(xs), m / d, [s / d ** r for s, r in zip(sums, (2, 3, 4))]


def exact_sqrt(q):
    """sqrt of a positive fraction of any magnitude, rounded once at the end."""
    m = (q.numerator.bit_length() - q.denominator.bit_length()) // 2
    return math.sqrt(float(q / Fraction(4) ** m)) * 2.0 ** m


def exact_shape(values):
    """G1 and G2 from the exact sums (None where too few cases or no spread); both are free of
    the scale, so the ratios stay exact."""
    n, _, (s2, s3, s4) = exact_moments(values)
    if s2 == 0:
        return None, None
    skew = None
    if n >= 3:
        sign = (s3 > 0) - (s3 < 0)
        skew = n * math.sqrt(n - 1) / (n - 2) * sign * exact_sqrt(s3 * s3 / s2 ** 3) if s3 else 0.0
    kurt = None
    if n >= 4:
        kurt = float(Fraction(n * (n + 1) * (n - 1)) * s4 / ((n - 2) * (n - 3) * s2 * s2)
                     - Fraction(3 * (n - 1) ** 2, (n - 2) * (n - 3)))
    return skew, kurt


def exact_groups(y, codes):
    """SS between, SS within (exact fractions) and the group sizes of ``y`` split by ``codes``."""
    xs, d = _integers(y)
    groups = {}
    for x, code in zip(xs, codes):
        groups.setdefault(code, []).append(x)
    # Both from power sums of integers: sum x^2 - (sum x)^2 / n within, and the same of the
    # group totals between.
    squares = [Fraction(sum(g) ** 2, len(g)) for g in groups.values()]
    within = sum(sum(x * x for x in g) for g in groups.values()) - sum(squares)
    between = sum(squares) - Fraction(sum(xs) ** 2, len(xs))
    return between / d ** 2, within / d ** 2, [len(g) for g in groups.values()]


def exact_f(y, codes):
    """The one-way F of the stored doubles, rounded once."""
    between, within, sizes = exact_groups(y, codes)
    k, n = len(sizes), len(y)
    return float(between / (k - 1) / (within / (n - k)))
