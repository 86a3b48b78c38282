"""The engine's shared centred numerics: the centring that every sum of powers of the data
starts from, and the moments formed on it.

A sample is written as x = pivot + scale * z: the pivot is one of its own values near the
middle, so differences from it are exact for values within a factor of two of it (Sterbenz)
and a large common level never enters a sum; the scale is the power of two just above the
largest difference, so that z lies in [-1, 1], the division is exact and no square
overflows. The mean of z gets one correction pass (by group too: ``group_means``), and the
deviations from it are summed in a second pass.

The procedures sum the squares and products of what these give (deviations, cell and group
means, residuals of fits on centred designs) themselves: those carry no common level.
"""

import math
import warnings
from contextlib import contextmanager

import numpy as np


@contextmanager
def quiet_numerics():
    """Degenerate data (one-case or constant groups) yields NaN quietly; it never stops a run."""
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        yield


# A large sample is centred on the middle value of an evenly spaced subsample of about this
# many of its values: still one of its own values near its middle, found without a pass that
# reorders the whole sample.
_PIVOT_SAMPLE = 2049


def _pivot(x):
    if x.size > _PIVOT_SAMPLE:
        x = x[::-(-x.size // _PIVOT_SAMPLE)]
    return float(np.partition(x, x.size // 2)[x.size // 2])


def _power_of_two_above(v):
    if not (v > 0.0) or not math.isfinite(v):
        return 1.0
    return math.ldexp(1.0, math.frexp(v)[1])


def _scaled_differences(x, pivot):
    """(z, scale) with x - pivot = scale * z; halves first where the difference overflows."""
    with np.errstate(over="ignore", invalid="ignore"):
        d = x - pivot
        if d.size and not np.isfinite(d).all():
            d = x * 0.5 - pivot * 0.5
            scale = 2.0 * _power_of_two_above(float(np.max(np.abs(d))))
            return d / (scale / 2.0), scale
    scale = _power_of_two_above(float(np.max(np.abs(d)))) if d.size else 1.0
    return d / scale, scale


def _corrected_mean(z):
    m = float(np.mean(z))
    return m + float(np.mean(z - m))


class Moments:
    """Centred moments of one sample.

    ``n`` values, their ``mean``, and the centred sums S_r = sum (x - mean)^r kept as
    ``s2``, ``s3``, ``s4`` in units of ``scale``^r (so S_r = scale^r * s_r). Statistics
    that cannot be formed (too few values, no spread) are NaN. ``pivot`` is the value the
    sample was centred on and ``shift`` = mean - pivot, so that a difference of the mean
    from a nearby value keeps digits the rounded mean has lost (``difference_from``).
    """

    __slots__ = ("n", "mean", "scale", "s2", "s3", "s4", "pivot", "shift")

    def __init__(self, n, mean, scale, s2, s3=math.nan, s4=math.nan, pivot=None, shift=0.0):
        self.n, self.mean, self.scale = n, mean, scale
        self.s2, self.s3, self.s4 = s2, s3, s4
        self.pivot = mean if pivot is None else pivot
        self.shift = shift

    def difference_from(self, value):
        """mean - value, formed as (pivot - value) + shift."""
        with np.errstate(over="ignore", invalid="ignore"):
            return (self.pivot - value) + self.shift

    @property
    def ss(self):
        """Sum of squared deviations from the mean."""
        with np.errstate(over="ignore"):
            return self.s2 * self.scale * self.scale if self.n else math.nan

    @property
    def sd(self):
        """Sample standard deviation, divisor n - 1; finite even where the variance overflows."""
        return self.scale * math.sqrt(self.s2 / (self.n - 1)) if self.n > 1 else math.nan

    @property
    def skewness(self):
        """Bias-adjusted skewness G1 = n sqrt(n - 1) / (n - 2) * S3 / S2^1.5 (n >= 3, S2 > 0)."""
        n = self.n
        if n < 3 or not self.s2 > 0:
            return math.nan
        return n * math.sqrt(n - 1) / (n - 2) * self.s3 / self.s2 ** 1.5

    @property
    def kurtosis(self):
        """Bias-adjusted excess kurtosis
        G2 = n (n + 1)(n - 1) S4 / ((n - 2)(n - 3) S2^2) - 3 (n - 1)^2 / ((n - 2)(n - 3))
        (n >= 4, S2 > 0)."""
        n = self.n
        if n < 4 or not self.s2 > 0:
            return math.nan
        return (n * (n + 1) * (n - 1) * self.s4 / ((n - 2) * (n - 3) * self.s2 ** 2)
                - 3.0 * (n - 1) ** 2 / ((n - 2) * (n - 3)))


def moments(x, order=2):
    """Centred moments of the finite values ``x`` (a float array without NaN) up to
    ``order`` (2, 3 or 4)."""
    x = np.asarray(x, dtype=np.float64).ravel()
    n = int(x.size)
    if n == 0:
        return Moments(0, math.nan, 1.0, math.nan)
    pivot = _pivot(x)
    e = np.empty(n)
    scale = _scaled_differences_into(x, pivot, e)
    mz = _corrected_mean(e)
    e -= mz
    e2 = e * e
    s2 = float(np.sum(e2))
    s3 = float(np.dot(e2, e)) if order >= 3 else math.nan
    s4 = float(np.dot(e2, e2)) if order >= 4 else math.nan
    return Moments(n, pivot + scale * mz, scale, s2, s3, s4, pivot=pivot, shift=scale * mz)


def group_means(values, codes, counts):
    """The mean of ``values`` in each group of ``codes`` (0..k-1, ``counts`` cases in each, at
    least 1), with one correcting pass over the deviations from the first."""
    k = len(counts)
    means = np.bincount(codes, weights=values, minlength=k) / counts
    return means + np.bincount(codes, weights=values - means[codes], minlength=k) / counts


class GroupedMoments:
    """Per-group moments of ``y`` split by ``codes`` (0..k-1).

    ``n``, ``mean``, ``ss`` (sum of squared deviations from the group mean), ``sd``
    (divisor n - 1, NaN below 2 cases) and ``se`` are arrays over the groups;
    ``grand_mean``, ``ss_within`` and ``ss_between`` (sum n_i (mean_i - grand)^2) describe
    all cases together. ``offset`` holds mean_i - ``pivot`` for one pivot shared by the
    groups, so differences of group means (``offset[i] - offset[j]``) keep the digits that
    the rounded means lose at a large common level; ``deviations()`` gives each case's
    y - mean of its group. Within sums are kept as ``s2`` in units of ``scale``^2.

    Each group is centred on one of its own values, so a group whose stored values are all
    equal has exactly no spread, and a group far from the others keeps its digits.
    """

    def __init__(self, y, codes, k):
        y = np.asarray(y, dtype=np.float64)
        codes = np.asarray(codes, dtype=np.int64)
        with np.errstate(all="ignore"):
            self.n = np.bincount(codes, minlength=k).astype(np.int64)
            count = np.maximum(self.n, 1)
            present = self.n > 0
            member = np.zeros(k)
            member[codes] = y      # any one value of each group serves
            if y.size:
                z, scale = _scaled_differences(y, member[codes])
            else:
                z, scale = y, 1.0
            mz = group_means(z, codes, count)
            e = z - mz[codes]
            s2 = np.bincount(codes, weights=e * e, minlength=k)
            self._codes, self._e = codes, e
            self._member, self._mz = np.where(present, member, np.nan), mz
            self.scale = scale
            self.s2 = s2
            self.mean = np.where(present, member + scale * mz, np.nan)
            self.ss = s2 * scale * scale
            self.sd = np.where(self.n > 1, scale * np.sqrt(s2 / np.maximum(self.n - 1, 1)), np.nan)
            self.se = self.sd / np.sqrt(count)
            self.ss_within = float(s2.sum()) * scale * scale

            # Between groups: the means as offsets from a pivot among the group values, in
            # units of a power of two u, so no level and no overflow enters the sums.
            total = int(self.n.sum())
            self.pivot = _pivot(member[present]) if total else math.nan
            if total:
                zb, bscale = _scaled_differences(member[present], self.pivot)
                u = max(bscale, scale)
                b = np.zeros(k)
                b[present] = zb * (bscale / u) + mz[present] * (scale / u)
                grand = float(np.dot(self.n, b)) / total
                grand += float(np.dot(self.n, b - grand)) / total
                between = float(np.dot(self.n, (b - grand) ** 2))
                self.offset = np.where(present, u * b, np.nan)
                self.grand_mean = self.pivot + u * grand
                self.ss_between = between * u * u
                within = float(s2.sum())
                # The ratio of the two sums, free of the scale (no overflow in a ratio).
                self.between_within_ratio = (between / within * (u / scale) ** 2
                                             if within > 0 else
                                             (math.inf if between > 0 else math.nan))
            else:
                self.offset = np.full(k, np.nan)
                self.grand_mean = self.ss_between = self.between_within_ratio = math.nan

    def deviations(self):
        """Each case's y - mean of its group, in case order."""
        with np.errstate(over="ignore"):
            return self._e * self.scale

    def mean_difference(self, i, j):
        """mean_i - mean_j (scalars or index arrays): the difference of the two groups' own
        centres (exact for nearby values) plus that of their small corrections; from the
        offsets where the centres are too far apart to subtract."""
        with np.errstate(over="ignore", invalid="ignore"):
            d = (self._member[i] - self._member[j]) + self.scale * (self._mz[i] - self._mz[j])
            return np.where(np.isfinite(d), d, self.offset[i] - self.offset[j]) \
                if np.ndim(d) else (d if math.isfinite(d) else self.offset[i] - self.offset[j])


def centred_columns(X, overwrite=False):
    """Column means and deviations of a complete-case matrix ``X`` (n x p).

    Returns ``(means, D, scales)`` with X[:, j] - means[j] = scales[j] * D[:, j]; cross
    products D.T @ D times the outer product of the scales give the centred
    cross-product matrix without a large level or an overflow entering it. ``D`` is
    stored by columns, each column one contiguous block; with ``overwrite`` it takes the
    place of a matrix ``X`` that is already stored so (the caller's own copy).
    """
    # By columns, so that every pass below reads one contiguous column.
    X = np.asfortranarray(X, dtype=np.float64)
    n, p = X.shape
    means = np.full(p, np.nan)
    scales = np.ones(p)
    D = X if overwrite and X.flags.writeable else np.zeros((n, p), order="F")
    for j in range(p):
        if n == 0:
            continue
        column, z = X[:, j], D[:, j]
        pivot = _pivot(column)
        scale = _scaled_differences_into(column, pivot, z)
        mz = _corrected_mean(z)
        means[j] = pivot + scale * mz
        scales[j] = scale
        z -= mz
    return means, D, scales


def _scaled_differences_into(x, pivot, out):
    """``out`` = (x - pivot) / scale as ``_scaled_differences`` forms it, written in place;
    returns the scale. The largest difference is that of the extreme values (a rounded
    subtraction keeps the order), so no array of differences is formed to find it."""
    with np.errstate(over="ignore", invalid="ignore"):
        top, bottom = float(np.max(x)) - pivot, pivot - float(np.min(x))
    if not (math.isfinite(top) and math.isfinite(bottom)):
        z, scale = _scaled_differences(x, pivot)
        out[:] = z
        return scale
    scale = _power_of_two_above(max(top, bottom))
    np.subtract(x, pivot, out=out)
    np.divide(out, scale, out=out)
    return scale


def cross_products(X):
    """Centred sums of squares and cross products S = (X - mean)'(X - mean)."""
    _, D, scales = centred_columns(X)
    with np.errstate(over="ignore"):
        return (D.T @ D) * np.outer(scales, scales)


def correlation_matrix(X):
    """Pearson correlations of the columns of a complete-case matrix (NaN where a column
    has no spread); formed on the scaled deviations, so no level or scale enters it."""
    _, D, _ = centred_columns(X)
    return correlation_of_cross_products(D.T @ D)


def correlation_of_cross_products(S):
    """The correlations of centred cross products S (of the deviations in any per-column
    units): S_ij / sqrt(S_ii S_jj), NaN for a column without spread, 1 on its diagonal."""
    d = np.sqrt(np.diag(S))
    with np.errstate(divide="ignore", invalid="ignore"):
        R = S / np.outer(d, d)
    zero = ~(d > 0)
    R[zero, :] = np.nan
    R[:, zero] = np.nan
    np.fill_diagonal(R, np.where(zero, np.nan, 1.0))
    return np.clip(R, -1.0, 1.0)
