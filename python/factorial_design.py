"""Full-factorial between-subjects designs built from the factors' level codes, shared by the
factorial analysis of variance (and covariance) and the multivariate analysis of variance.

Each factor enters with sum-to-zero (effect) coding: level i < L - 1 is the unit vector e_i
over the factor's L - 1 columns, the last level is -1 in all of them; an interaction's columns
are the products of its factors' columns. Terms come as main effects, then interactions by
increasing order, each order in the order of the factors (a, b, c, a:b, a:c, b:c, a:b:c).

A case's row of the factor part depends only on its cell, so the design is held as one row
per cell (``K``, square, one column per cell) and no n x p matrix is formed. With every cell
observed the factor part spans the cell indicators, so the covariates' coefficients are the
regression of the dependents' within-cell deviations on the covariates' (Frisch-Waugh-Lovell)
and the residual is that regression's residual. The cell coefficients are B = K^-1 (adjusted
cell means) with the unscaled covariance W = K^-1 (N^-1 + Zc Szz^-1 Zc') K^-T (N the cell
counts, Zc the covariates' centred cell means, Szz their within-cell cross products). Each
term's Type III hypothesis matrix is the Wald form H = B_T' W_TT^-1 B_T of that one fit; its
diagonal holds the univariate Type III sums of squares.
"""

import itertools

import numpy as np

from engine import get_variable, get_series, numeric_series
from i18n import tr
from numerics import GroupedMoments
from descriptives import complete_categories

# A factor with more levels than this is refused (an ID column picked by mistake).
MAX_LEVELS = 200
# Cells of the full factorial (its parameter count) beyond which the model is not built.
MAX_CELLS = 1000


def level_text(value):
    """A level in its plain form: text as written, a number as its shortest round-trip
    decimal with ".0" for whole numbers."""
    if isinstance(value, (int, float, np.integer, np.floating)) and not isinstance(value, bool):
        return repr(float(value))
    return str(value)


class Design:
    """The complete cases of a factorial design.

    ``numeric`` is the n x m matrix of the numeric columns (dependents, then covariates);
    ``codes`` the n x f matrix of level indexes per factor and ``levels`` each factor's level
    values, ascending; ``cell`` each case's cell index, the first factor varying slowest.
    """

    def __init__(self, numeric, codes, levels):
        self.numeric = numeric
        self.codes = codes
        self.levels = levels
        self.n = numeric.shape[0]
        self.sizes = [len(v) for v in levels]
        self.cells = int(np.prod(self.sizes)) if self.sizes else 1
        cell = np.zeros(self.n, dtype=np.int64)
        for j, size in enumerate(self.sizes):
            cell = cell * size + codes[:, j]
        self.cell = cell


def read_design(numeric_names, factor_names):
    """Listwise deletion over numeric columns (read as numbers) and factors (raw values)."""
    for name in list(numeric_names) + list(factor_names):
        get_variable(name)
    numeric = np.column_stack([numeric_series(name).to_numpy(dtype=np.float64)
                               for name in numeric_names])
    complete, coded = complete_categories([get_series(name) for name in factor_names],
                                          ~np.isnan(numeric).any(axis=1))
    codes = np.column_stack([codes for _, codes in coded])
    return Design(numeric[complete], codes, [levels for levels, _ in coded])


def check_design(design, factor_names, extra_columns):
    """Refuse a full-factorial design that cannot be estimated or is too large to build.

    ``extra_columns`` counts the model's columns beyond the cells (covariates)."""
    for name, size in zip(factor_names, design.sizes):
        if size > MAX_LEVELS:
            raise ValueError(tr("err.tooManyLevels", name=name, max=MAX_LEVELS))
    for size in design.sizes:
        if size < 2:
            raise ValueError(tr("err.group2"))
    if design.cells > MAX_CELLS:
        raise ValueError(tr("err.designTooLarge", cells=design.cells))
    empty = design.cells - np.unique(design.cell).size
    if empty > 0:
        raise ValueError(tr("err.emptyCell", k=empty))
    if design.n - design.cells - extra_columns <= 0:
        raise ValueError(tr("err.noResidualDf"))


def factor_terms(count):
    """The terms of the full factorial over ``count`` factors, as tuples of factor indexes."""
    return [term for order in range(1, count + 1)
            for term in itertools.combinations(range(count), order)]


def term_name(term, factor_names):
    """A term's display name: its factors' names joined by " × "."""
    return " × ".join(factor_names[j] for j in term)


def sum_coding(size):
    """The L x (L - 1) sum-to-zero coding of a factor with ``size`` levels."""
    coding = np.zeros((size, size - 1))
    coding[:size - 1] = np.eye(size - 1)
    coding[size - 1] = -1.0
    return coding


def cell_design(sizes):
    """(K, terms, slices): every cell's design row (intercept first, then each term's
    columns), the terms and each term's columns in K."""
    cells = int(np.prod(sizes))
    codes = np.unravel_index(np.arange(cells), sizes)   # the first factor varies slowest
    blocks, slices = [np.ones((cells, 1))], []
    at = 1
    terms = factor_terms(len(sizes))
    for term in terms:
        block = np.ones((cells, 1))
        for j in term:
            coded = sum_coding(sizes[j])[codes[j]]
            block = (block[:, :, None] * coded[:, None, :]).reshape(cells, -1)
        blocks.append(block)
        slices.append(slice(at, at + block.shape[1]))
        at += block.shape[1]
    return np.hstack(blocks), terms, slices


class FactorialFit:
    """Least squares of the dependents ``Y`` (n x d) on the full factorial of ``design`` and
    the covariates ``Z`` (n x m, or None), from one decomposition.

    ``residual`` holds the residuals (n x d) and ``E`` their SSCP (d x d), on ``df_resid`` =
    n - cells - m degrees of freedom; ``gamma`` (m x d) the covariates' coefficients and
    ``gamma_cov`` their unscaled covariance Szz^-1; ``terms`` the factor terms, ``term_df``
    their columns, and ``hypothesis(i)`` and ``covariate_hypothesis(j)`` the Type III
    hypothesis SSCP of factor term i and of covariate j. A covariate that is constant within
    the cells or collinear with the others is refused (the design is then singular).
    """

    def __init__(self, design, Y, Z=None):
        n, cells = design.n, design.cells
        Y = np.asarray(Y, dtype=np.float64).reshape(n, -1)
        Z = np.empty((n, 0)) if Z is None else np.asarray(Z, dtype=np.float64).reshape(n, -1)
        K, self.terms, self.slices = cell_design(design.sizes)
        self.term_df = [s.stop - s.start for s in self.slices]
        m = Z.shape[1]
        self.df_resid = n - cells - m
        counts = np.bincount(design.cell, minlength=cells).astype(np.float64)

        def within(columns):
            """Within-cell deviations (n x c) and the cell means as offsets from one pivot per
            column (cells x c): differences of the offsets keep the digits that means at a
            large common level lose."""
            deviations = np.empty(columns.shape)
            offsets = np.empty((cells, columns.shape[1]))
            for j in range(columns.shape[1]):
                groups = GroupedMoments(columns[:, j], design.cell, cells)
                deviations[:, j] = groups.deviations()
                offsets[:, j] = groups.offset
            return deviations, offsets

        Y_within, Y_offsets = within(Y)
        K_inv = np.linalg.inv(K)
        W = (K_inv / counts[None, :]) @ K_inv.T
        if m:
            Z_within, Z_offsets = within(Z)
            lengths = np.sqrt(np.einsum("ij,ij->j", Z_within, Z_within))
            if not np.all(lengths > 0):
                raise ValueError(tr("err.rankDeficient"))
            # One QR of the unit-length columns: the rank test of the regressions' fits (each
            # covariate keeps more than 1e-10 of its length once the others are projected out),
            # the coefficients and their covariance.
            Q, R = np.linalg.qr(Z_within / lengths)
            if not np.abs(np.diag(R)).min() > 1e-10:
                raise ValueError(tr("err.rankDeficient"))
            R_inv = np.linalg.inv(R)
            projected = Q.T @ Y_within
            self.gamma = (R_inv @ projected) / lengths[:, None]
            self.gamma_cov = (R_inv @ R_inv.T) / np.outer(lengths, lengths)
            residual = Y_within - Q @ projected
            # Centred on the grand means: only the intercept depends on the covariates' level.
            Z_centred = Z_offsets - (counts @ Z_offsets) / n
            adjusted = Y_offsets - Z_centred @ self.gamma
            KZ = K_inv @ Z_centred
            W = W + KZ @ self.gamma_cov @ KZ.T
        else:
            self.gamma = np.empty((0, Y.shape[1]))
            self.gamma_cov = np.empty((0, 0))
            residual = Y_within
            adjusted = Y_offsets
        self.residual = residual
        self.E = residual.T @ residual
        self.B = K_inv @ adjusted
        self.W = W

    def hypothesis(self, index):
        """H = B_T' W_TT^-1 B_T of term ``index`` (d x d)."""
        columns = self.slices[index]
        B = self.B[columns]
        return B.T @ np.linalg.solve(self.W[columns, columns], B)

    def contrast_rank(self, index):
        """The rank of W_TT, the term's hypothesis degrees of freedom as the fit sees them."""
        columns = self.slices[index]
        return int(np.linalg.matrix_rank(self.W[columns, columns]))

    def covariate_hypothesis(self, j):
        """H of covariate ``j`` (d x d): gamma_j gamma_j' / [Szz^-1]_jj, its Type III test."""
        gamma = self.gamma[j]
        return np.outer(gamma, gamma) / self.gamma_cov[j, j]
