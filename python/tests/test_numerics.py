"""The engine's shared centred numerics against exact rational arithmetic on the stored doubles."""

import math
from fractions import Fraction

import numpy as np
import pytest

import numerics
from conftest import exact_groups, exact_moments, exact_shape, exact_sqrt


# In the manner of the certified univariate sets: the same digits at a growing level.
LEVELS = [
    [1000001.0, 1000003.0, 1000002.0] * 333 + [1000002.0],
    [1e12 + 0.01 * k for k in (1, 3, 2, 5, 4, 2, 3)],
    [0.3, 0.1 * 3, 0.3, 0.3, 0.1 * 3, 0.3],
    [1e200, 3e200, 2e200, 7e200, 5e200],
    [-1e-300, 2e-300, 5e-300, -4e-300],
    # More values than the pivot is sought among: centred on a subsample's middle value.
    [1e9 + 0.01 * ((7 * k) % 101) for k in range(10001)],
]


@pytest.mark.parametrize("values", LEVELS)
def test_moments_match_exact_arithmetic(values):
    n, mean, (s2, _, _) = exact_moments(values)
    got = numerics.moments(np.array(values), order=4)
    assert got.n == n
    assert got.mean == pytest.approx(float(mean), rel=1e-15)
    assert got.sd == pytest.approx(exact_sqrt(s2 / (n - 1)), rel=1e-12)
    skew, kurt = exact_shape(values)
    assert got.skewness == pytest.approx(skew, rel=1e-9, abs=1e-12)
    assert got.kurtosis == pytest.approx(kurt, rel=1e-9, abs=1e-12)


def test_constant_sample_has_no_shape():
    got = numerics.moments(np.full(5, 0.7), order=4)
    assert got.sd == 0.0
    assert math.isnan(got.skewness) and math.isnan(got.kurtosis)


def test_grouped_sums_match_exact_arithmetic():
    y = [0.3, 0.3, 0.1 * 3, 0.3, 0.1 * 3, 0.1 * 3, 0.3, 0.3, 0.3, 0.1 * 3]
    codes = [0, 0, 0, 1, 1, 1, 2, 2, 2, 2]
    got = numerics.GroupedMoments(np.array(y), np.array(codes), 3)
    between, within, _ = exact_groups(y, codes)
    assert got.ss_within == pytest.approx(float(within), rel=1e-12)
    assert got.ss_between == pytest.approx(float(between), rel=1e-12)
    assert got.between_within_ratio == pytest.approx(float(between / within), rel=1e-12)


def test_correlation_at_a_large_level():
    # Longley-style: a level of 1e9 on one column, exact correlations by fractions.
    a = [1e9 + k for k in (1.0, 2.0, 4.0, 3.0, 7.0)]
    b = [0.5, 0.25, 1.5, 1.0, 2.0]
    fa, fb = [Fraction(v) for v in a], [Fraction(v) for v in b]
    ma, mb = sum(fa) / 5, sum(fb) / 5
    sab = sum((x - ma) * (y - mb) for x, y in zip(fa, fb))
    saa = sum((x - ma) ** 2 for x in fa)
    sbb = sum((y - mb) ** 2 for y in fb)
    r = numerics.correlation_matrix(np.column_stack([a, b]))
    assert r[0, 1] == pytest.approx(float(sab) / math.sqrt(float(saa * sbb)), rel=1e-13)
    s = numerics.cross_products(np.column_stack([a, b]))
    assert s[0, 0] == pytest.approx(float(saa), rel=1e-13)


def test_correlation_of_a_long_sample_at_a_large_level():
    a = [1e9 + k % 17 + 0.25 * (k % 5) for k in range(6000)]
    b = [0.5 * (k % 13) - 0.125 * (k % 3) for k in range(6000)]
    fa, fb = [Fraction(v) for v in a], [Fraction(v) for v in b]
    ma, mb = sum(fa) / len(fa), sum(fb) / len(fb)
    sab = sum((x - ma) * (y - mb) for x, y in zip(fa, fb))
    saa = sum((x - ma) ** 2 for x in fa)
    sbb = sum((y - mb) ** 2 for y in fb)
    r = numerics.correlation_matrix(np.column_stack([a, b]))
    assert r[0, 1] == pytest.approx(float(sab) / math.sqrt(float(saa * sbb)), rel=1e-13)
    means, _, _ = numerics.centred_columns(np.column_stack([a, b]))
    assert means[0] == pytest.approx(float(ma), rel=1e-15)
