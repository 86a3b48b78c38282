"""Case-resampling bootstrap of a mean, median, standard deviation (n - 1) or Pearson
correlation: bootstrap standard error, percentile interval and a BCa interval with the
acceleration from a jackknife.

Resamples come from the legacy generator seeded per run, one ``choice(n, n)`` call per
resample in order, so equal seeds on equal data give identical results on every run and
version. Statistics are evaluated on the variables' centred, power-of-two-scaled deviations
(the engine's centred numerics), many resamples at a time.
"""

import math

import numpy as np
from scipy import stats

from engine import (register, numeric_series, fnum, num, interval_text, col, table,
                    check_working_memory)
from i18n import tr
from numerics import quiet_numerics, moments, centred_columns, correlation_matrix
from params import param_number, param_names

STATISTICS = ("mean", "median", "sd", "correlation")
DEFAULT_RESAMPLES, MIN_RESAMPLES, MAX_RESAMPLES = 2000, 100, 20000
DEFAULT_CONFIDENCE = 95.0
DEFAULT_SEED = 20261009
# Resampled positions held in memory at once (more when one resample alone has more).
CHUNK_CELLS = 2_000_000
# Working bytes per resampled position (the positions, the values drawn, their deviations
# and products) and per analysed case (the centred sample and the jackknife), measured.
BYTES_PER_DRAWN = 48
BYTES_PER_CASE = 40


def working_memory(n):
    """Bytes the resampling holds at its peak for n cases: one chunk of resamples (at least
    one resample of n positions) beside the sample and its jackknife. The run's length
    (n x resamples draws) is bounded by nothing but the user, who can stop it."""
    return BYTES_PER_DRAWN * max(CHUNK_CELLS, n) + BYTES_PER_CASE * n


def read_count(params, key, default):
    """A number where null or 0 counts as ``default``."""
    value = param_number(params, key, 0)
    return default if value == 0 else value


def read_seed(params):
    seed = read_count(params, "seed", DEFAULT_SEED)
    if seed != int(seed) or not 0 < seed < 2 ** 32:
        raise ValueError(tr("boot.seedRange"))
    return int(seed)


class Sample:
    """The analysed cases of one variable (or of two, for the correlation) with their
    centred deviations: x = mean + scale * d."""

    def __init__(self, columns):
        X = np.column_stack(columns)
        X = X[~np.isnan(X).any(axis=1)]
        self.values = X
        self.n = X.shape[0]
        if self.n:
            self.means, self.D, self.scales = centred_columns(X)


def centred_mean(E):
    """Row means of E with one correction pass."""
    m = E.mean(axis=1)
    return m + (E - m[:, None]).mean(axis=1)


def resample_statistic(statistic, sample, idx):
    """The statistic on each row of case positions ``idx`` (resamples x n)."""
    if statistic == "median":
        return np.median(sample.values[idx, 0], axis=1)
    a = sample.D[idx, 0]
    ma = centred_mean(a)
    if statistic == "mean":
        return sample.means[0] + sample.scales[0] * ma
    ea = a - ma[:, None]
    if statistic == "sd":
        return sample.scales[0] * np.sqrt(np.sum(ea * ea, axis=1) / (sample.n - 1))
    b = sample.D[idx, 1]
    eb = b - centred_mean(b)[:, None]
    with np.errstate(invalid="ignore", divide="ignore"):
        r = np.sum(ea * eb, axis=1) / np.sqrt(np.sum(ea * ea, axis=1) * np.sum(eb * eb, axis=1))
    # A resample without spread in either variable counts as no correlation.
    flat = (a.min(axis=1) == a.max(axis=1)) | (b.min(axis=1) == b.max(axis=1))
    return np.where(flat, 0.0, np.clip(r, -1.0, 1.0))


def observed_statistic(statistic, sample):
    if statistic == "mean":
        return float(sample.means[0])
    if statistic == "median":
        return float(np.median(sample.values[:, 0]))
    if statistic == "sd":
        return moments(sample.values[:, 0]).sd
    return float(correlation_matrix(sample.values)[0, 1])


def jackknife(statistic, sample):
    """The statistic on each leave-one-out sample, by deletion formulas on the centred sums
    (S_loo = S - n/(n - 1) d_i d_j) and, for the median, on the sorted values."""
    n = sample.n
    if statistic == "median":
        x = sample.values[:, 0]
        order = np.argsort(x, kind="stable")
        s = x[order]
        position = np.empty(n, dtype=np.int64)
        position[order] = np.arange(n)

        def kth(k):  # k-th smallest of the values without the one at ``position``
            return s[np.where(k < position, k, k + 1)]

        if (n - 1) % 2:
            return kth(np.full(n, (n - 2) // 2))
        half = (n - 1) // 2
        return (kth(np.full(n, half - 1)) + kth(np.full(n, half))) / 2.0
    d = sample.D[:, 0]
    shrink = n / (n - 1.0)
    sxx = float(d @ d) - shrink * d * d
    if statistic == "mean":
        return sample.means[0] - sample.scales[0] * d / (n - 1)
    if statistic == "sd":
        return sample.scales[0] * np.sqrt(np.maximum(sxx, 0.0) / (n - 2))
    e = sample.D[:, 1]
    syy = float(e @ e) - shrink * e * e
    sxy = float(d @ e) - shrink * d * e
    with np.errstate(invalid="ignore", divide="ignore"):
        return sxy / np.sqrt(np.maximum(sxx, 0.0) * np.maximum(syy, 0.0))


def acceleration(jack):
    """a = sum (J̄ - J_i)³ / (6 (sum (J̄ - J_i)²)^1.5); 0 when it cannot be formed."""
    finite = jack[np.isfinite(jack)]
    if finite.size != jack.size or not jack.size:
        return 0.0
    m = moments(jack, 3)
    if not m.s2 > 0:
        return 0.0
    a = -m.s3 / (6.0 * m.s2 ** 1.5)
    return a if math.isfinite(a) else 0.0


def bca_interval(values, observed, jack, confidence):
    """Bias-corrected and accelerated percentile bounds.

    A resample equal to the observed value is not below it even where the two were summed
    in different orders: values within rounding (1e-12 relative) of it count as equal."""
    if observed is None:
        share = 0.0
    else:
        tie = 1e-12 * max(abs(observed), float(np.max(np.abs(values))))
        share = float(np.mean(values < observed - tie))
    z0 = stats.norm.ppf(min(max(share, 1e-6), 1 - 1e-6))
    a = acceleration(jack)
    alpha = 1 - confidence
    levels = []
    for z in (stats.norm.ppf(alpha / 2), stats.norm.ppf(1 - alpha / 2)):
        level = stats.norm.cdf(z0 + (z0 + z) / (1 - a * (z0 + z)))
        levels.append(min(max(float(level), 0.0), 1.0) * 100 if math.isfinite(level) else math.nan)
    if not all(math.isfinite(level) for level in levels):
        return [None, None]
    return [float(v) for v in np.percentile(values, levels)]


@register("bootstrap")
def bootstrap(params):
    """Case-resampling bootstrap of the mean, median or standard deviation (n - 1) of the
    first of ``variables``, or the Pearson correlation of the first two (0 for a resample in
    which either has no spread), after deleting missing values.

    The standard error is the SD (n - 1) of the bootstrap values; the percentile interval takes
    the (1 -/+ c) / 2 percentiles with linear interpolation; the BCa interval corrects them
    with z0 = Φ⁻¹(share of values below the observed one) and the jackknife acceleration
    a = sum (J̄ - J_i)³ / (6 (sum (J̄ - J_i)²)^1.5)."""
    statistic = params.get("statistic")
    if statistic is None:
        statistic = "mean"
    if not isinstance(statistic, str) or statistic not in STATISTICS:
        raise ValueError(tr("err.unknownStatistic", method=statistic))
    names = param_names(params, "variables", required=False)
    if statistic == "correlation" and len(names) < 2:
        raise ValueError(tr("err.bootNeed2Vars"))
    if not names:
        raise ValueError(tr("err.pickOneVar"))
    resamples = int(min(max(read_count(params, "resamples", DEFAULT_RESAMPLES), MIN_RESAMPLES),
                        MAX_RESAMPLES))
    confidence_pct = read_count(params, "confidence", DEFAULT_CONFIDENCE)
    if not 50 < confidence_pct < 100:
        raise ValueError(tr("err.confidenceRange"))
    confidence = confidence_pct / 100.0
    seed = read_seed(params)
    used = names[:2] if statistic == "correlation" else names[:1]
    sample = Sample([numeric_series(name).to_numpy(dtype=np.float64) for name in used])
    n = sample.n
    if n < 3:
        raise ValueError(tr("err.fewValid"))
    check_working_memory(working_memory(n))

    with quiet_numerics():
        observed = num(observed_statistic(statistic, sample))
        generator = np.random.RandomState(seed)
        per_chunk = max(1, CHUNK_CELLS // n)
        values = np.empty(resamples)
        for start in range(0, resamples, per_chunk):
            count = min(per_chunk, resamples - start)
            idx = np.stack([generator.choice(n, size=n, replace=True) for _ in range(count)])
            values[start:start + count] = resample_statistic(statistic, sample, idx)
        se = num(moments(values).sd)
        lower, upper = np.percentile(values, [(1 - confidence) / 2 * 100, (1 + confidence) / 2 * 100])
        percentile = [float(lower), float(upper)]
        bca = bca_interval(values, observed, jackknife(statistic, sample), confidence)

    label = tr("boot." + statistic)
    target = " × ".join(used)
    pct = fnum(confidence_pct, 1) + "%"
    rows = [
        [tr("boot.observed"), fnum(observed, 4)],
        [tr("boot.se"), fnum(se, 4)],
        [tr("boot.percentileCi", pct=pct), interval_text(percentile[0], percentile[1], 4)],
        [tr("boot.bcaCi", pct=pct), interval_text(bca[0], bca[1], 4)],
        [tr("boot.resamples"), str(resamples)],
    ]
    result_table = table(
        "boot_result", tr("boot.resultTitle", stat=label, target=target),
        [col("stat", tr("boot.metric"), "left"), col("value", tr("boot.value"))],
        rows, [tr("boot.note")])
    summary = {
        "statistic": statistic,
        "target": target,
        "observed": observed,
        "se": se,
        "ciPercentile": percentile,
        "ciBca": bca,
        "confidence": confidence,
        "resamples": resamples,
        "n": n,
        "distribution": values.tolist(),
    }
    return {"title": tr("boot.title", stat=label), "tables": [result_table], "summary": summary, "n": n}
