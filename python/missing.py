"""Missing-value analysis: counts per variable, missing-data patterns, multivariate-normal EM
estimates of the means and standard deviations, and Little's MCAR test.

The EM runs on the data centred at each variable's observed mean (the estimates are shifted
back at the end): the algorithm is translation-equivariant, and centring keeps its sums of
cross-products free of the variables' levels.
"""

import math

import numpy as np
from scipy import stats

from engine import register, get_variable, numeric_series, fnum, fpp, col, table
from i18n import tr
from numerics import quiet_numerics, moments, cross_products
from params import param_names

EM_TOLERANCE = 1e-6
EM_MAX_ITERATIONS = 500
# Each EM iteration inverts one covariance block per pattern, all patterns stacked: beyond
# these sizes (about 40 MB of stacked blocks) the estimates are left out with a note rather
# than left to run for minutes.
MAX_EM_VARIABLES = 100
MAX_EM_WORK = 5_000_000


class EmFailure(Exception):
    """The EM or the test produced no usable numbers."""


class Pattern:
    """Rows sharing one set of observed variables; ``o`` and ``m`` index the observed and
    the missing ones."""

    def __init__(self, observed, rows):
        self.o = np.flatnonzero(observed)
        self.m = np.flatnonzero(~observed)
        self.rows = rows


def patterns_of(X):
    """Patterns of the rows of X (NaN missing), most frequent first, ties in the order of
    their first row."""
    observed = ~np.isnan(X)
    if X.shape[0] == 0:
        return []
    keys, first, inverse, counts = np.unique(observed, axis=0, return_index=True,
                                             return_inverse=True, return_counts=True)
    inverse = np.asarray(inverse).ravel()
    order = sorted(range(len(keys)), key=lambda p: (-counts[p], first[p]))
    rows_by_key = np.argsort(inverse, kind="stable")
    bounds = np.concatenate([[0], np.cumsum(np.bincount(inverse, minlength=len(keys)))])
    return [Pattern(keys[p], rows_by_key[bounds[p]:bounds[p + 1]]) for p in order]


class PatternGroup:
    """The patterns with the same number of observed variables, stacked so that one batched
    call handles all their covariance blocks: ``O`` (P x a) and ``M`` (P x b) index each
    pattern's observed and missing variables, ``rows`` its rows and ``owner`` the pattern
    (0..P-1) of each of those rows."""

    def __init__(self, patterns):
        self.O = np.array([p.o for p in patterns], dtype=np.int64).reshape(len(patterns), -1)
        self.M = np.array([p.m for p in patterns], dtype=np.int64).reshape(len(patterns), -1)
        self.counts = np.array([len(p.rows) for p in patterns], dtype=np.float64)
        self.rows = np.concatenate([p.rows for p in patterns])
        self.owner = np.repeat(np.arange(len(patterns)), [len(p.rows) for p in patterns])

    def blocks(self, sigma, left, right):
        return sigma[left[:, :, None], right[:, None, :]]


def grouped(patterns):
    by_size = {}
    for p in patterns:
        by_size.setdefault(p.o.size, []).append(p)
    return [PatternGroup(ps) for _, ps in sorted(by_size.items())]


def pseudo_solve(A, C):
    """A⁺ C for a stack of symmetric positive semi-definite blocks A: an LU solve where a
    block is well conditioned (there it equals the pseudo-inverse to rounding), the
    pseudo-inverse itself where it is near-singular."""
    w = np.linalg.eigvalsh(A)
    poor = ~(w[:, 0] > w[:, -1] * 1e-10)
    out = np.empty(C.shape)
    good = ~poor
    if good.any():
        out[good] = np.linalg.solve(A[good], C[good])
    if poor.any():
        out[poor] = np.linalg.pinv(A[poor]) @ C[poor]
    return out


def em_work(patterns, k):
    """Elements of the stacked covariance blocks one EM iteration handles."""
    return len(patterns) * k * k


def starting_covariance(X):
    """Identity, with each pair observed together on more than one row replaced by its
    population covariance over those rows; 1e-6 added to the diagonal."""
    k = X.shape[1]
    S = np.eye(k)
    observed = ~np.isnan(X)
    for i in range(k):
        for j in range(i, k):
            both = observed[:, i] & observed[:, j]
            count = int(both.sum())
            if count > 1:
                pair = X[both][:, [i, j]]
                S[i, j] = S[j, i] = cross_products(pair)[0, 1] / count
    S[np.diag_indices(k)] += 1e-6
    return S


def em_mvn(X, patterns):
    """EM estimates (mu, Sigma) of a multivariate normal from X with NaN for missing values.

    Starts from the observed means and ``starting_covariance``; each iteration fills the
    missing part of every row by its regression mu_m + B (x_o - mu_o), B = Sigma_mo
    Sigma_oo⁺, and adds the conditional covariance Sigma_mm - B Sigma_mo' once per row;
    stops when no element of mu or Sigma moves by its tolerance or more, after at most 500
    iterations. Sigma has the divisor n. Returns (mu, Sigma, centred mu, centred data,
    whether the changes fell below the tolerance).

    An element's tolerance is 1e-6 in the variables' own units, but no more than 1e-6 of its
    unit u (the observed SD for a mean, the product of two for a covariance), so that data in
    small units do not stop after a few steps far from the optimum; and 1e-12 u is added, so
    that data in very large units do not run to the limit on rounding noise alone."""
    n, k = X.shape
    observed = [moments(X[~np.isnan(X[:, j]), j]) for j in range(k)]
    centre = np.array([m.mean for m in observed])
    if not np.isfinite(centre).all():
        raise EmFailure()
    spread = np.array([m.sd for m in observed])
    spread = np.where(np.isfinite(spread) & (spread > 0), spread, 1.0)
    mu_tolerance = EM_TOLERANCE * np.minimum(1.0, spread) + 1e-12 * spread
    unit = np.outer(spread, spread)
    sigma_tolerance = EM_TOLERANCE * np.minimum(1.0, unit) + 1e-12 * unit
    Y = X - centre
    mu = np.zeros(k)
    sigma = starting_covariance(Y)
    groups = [g for g in grouped(patterns) if g.M.shape[1]]
    base = np.where(np.isnan(Y), 0.0, Y)
    converged = False
    for _ in range(EM_MAX_ITERATIONS):
        filled = base.copy()
        t2 = np.zeros((k, k))
        for g in groups:
            M_rows = g.M[g.owner]
            conditional = g.blocks(sigma, g.M, g.M)
            if g.O.shape[1]:
                # B = Sigma_mo Sigma_oo⁺, from the symmetric solve Sigma_oo⁺ Sigma_om.
                B = np.transpose(pseudo_solve(g.blocks(sigma, g.O, g.O), g.blocks(sigma, g.O, g.M)),
                                 (0, 2, 1))
                O_rows = g.O[g.owner]
                deviation = Y[g.rows[:, None], O_rows] - mu[O_rows]
                filled[g.rows[:, None], M_rows] = mu[M_rows] + np.einsum(
                    "ra,rba->rb", deviation, B[g.owner])
                conditional = conditional - B @ np.transpose(g.blocks(sigma, g.M, g.O), (0, 2, 1))
            else:
                filled[g.rows[:, None], M_rows] = mu[M_rows]
            np.add.at(t2, (g.M[:, :, None], g.M[:, None, :]), g.counts[:, None, None] * conditional)
        t1 = filled.sum(axis=0)
        t2 += filled.T @ filled
        new_mu = t1 / n
        new_sigma = t2 / n - np.outer(new_mu, new_mu)
        if not (np.isfinite(new_mu).all() and np.isfinite(new_sigma).all()):
            raise EmFailure()
        settled = (np.all(np.abs(new_mu - mu) < mu_tolerance)
                   and np.all(np.abs(new_sigma - sigma) < sigma_tolerance))
        mu, sigma = new_mu, new_sigma
        if settled:
            converged = True
            break
    return mu + centre, sigma, mu, Y, converged


def little_mcar(patterns, mu_centred, sigma, Y):
    """Little's d² = sum over patterns of n_p (mean_p - mu_o)' Sigma_oo⁺ (mean_p - mu_o), on
    sum |o| - k df; None when df <= 0."""
    k = Y.shape[1]
    d2 = 0.0
    df = -k
    for g in grouped(patterns):
        a = g.O.shape[1]
        if a == 0:
            continue
        sums = np.zeros((len(g.counts), a))
        np.add.at(sums, g.owner, Y[g.rows[:, None], g.O[g.owner]])
        diff = sums / g.counts[:, None] - mu_centred[g.O]
        solved = pseudo_solve(g.blocks(sigma, g.O, g.O), diff[:, :, None])[:, :, 0]
        d2 += float(np.sum(g.counts * np.einsum("pa,pa->p", diff, solved)))
        df += a * len(g.counts)
    if df <= 0:
        return None
    if not math.isfinite(d2):
        raise EmFailure()
    return {"chi2": d2, "df": int(df), "p": float(stats.chi2.sf(d2, df))}


@register("missing_analysis")
def missing_analysis(params):
    """Missing values of ``variables`` over every data-set row (no deletion): counts
    and percentages per variable, the missing-data patterns by descending count, and, when
    anything is missing, the multivariate-normal EM estimates of the means and standard
    deviations (divisor n; tolerance 1e-6, at most 500 iterations) and Little's MCAR test,
    d² = sum over patterns of n_p (mean_p - mu_o)' Sigma_oo⁺ (mean_p - mu_o) on
    sum |o| - k df (not formed when that df is not positive)."""
    names = param_names(params, "variables", required=False)
    if not names:
        raise ValueError(tr("err.pickOneVar"))
    for name in names:
        get_variable(name)
    X = np.column_stack([numeric_series(name).to_numpy(dtype=np.float64) for name in names])
    n, k = X.shape
    missing = np.isnan(X)
    missing_counts = missing.sum(axis=0)
    complete = int((~missing.any(axis=1)).sum())
    patterns = patterns_of(X)

    variables = [{"name": name, "valid": int(n - missing_counts[j]), "missing": int(missing_counts[j]),
                  "pct": float(missing_counts[j] / n * 100) if n else 0.0} for j, name in enumerate(names)]
    pattern_records = []
    for p in patterns:
        if p.m.size == 0:
            label = tr("missing.completePattern")
        else:
            label = tr("missing.patternMissing", names=tr("missing.nameSep").join(names[j] for j in p.m))
        pattern_records.append({"pattern": label, "count": int(len(p.rows))})

    tables = [
        table("missing_variables", tr("missing.varTitle"),
              [col("name", tr("missing.var"), "left"), col("valid", tr("missing.valid")),
               col("missing", tr("missing.missing")), col("pct", tr("missing.pct"))],
              [[v["name"], str(v["valid"]), str(v["missing"]), fnum(v["pct"], 1)] for v in variables],
              [tr("missing.overallNote", complete=complete, n=n, withMissing=n - complete)]),
        table("missing_patterns", tr("missing.patternTitle"),
              [col("pattern", tr("missing.pattern"), "left"), col("count", tr("missing.count")),
               col("pct", tr("missing.pct"))],
              [[r["pattern"], str(r["count"]), fnum(r["count"] / n * 100 if n else 0.0, 1)]
               for r in pattern_records],
              [tr("missing.patternNote")]),
    ]
    notes, warnings = [], []
    em, mcar = [], None
    if not missing.any():
        notes.append(tr("missing.noMissing"))
    elif k > MAX_EM_VARIABLES or em_work(patterns, k) > MAX_EM_WORK:
        notes.append(tr("missing.tooLarge", k=k, patterns=len(patterns)))
    else:
        try:
            with quiet_numerics():
                mu, sigma, mu_centred, Y, converged = em_mvn(X, patterns)
                sd = np.sqrt(np.diag(sigma))
                if not np.isfinite(sd).all():
                    raise EmFailure()
                mcar = little_mcar(patterns, mu_centred, sigma, Y)
            em = [{"name": name, "mean": float(mu[j]), "sd": float(sd[j])} for j, name in enumerate(names)]
        except (EmFailure, np.linalg.LinAlgError, ValueError):
            em, mcar = [], None
            notes.append(tr("missing.mcarSkipped"))
        else:
            if not converged:
                # The estimates and the test built on them are the last iteration's.
                warnings.append(tr("warn.notConverged"))
            tables.append(table(
                "missing_em", tr("missing.emTitle"),
                [col("name", tr("missing.var"), "left"), col("mean", tr("missing.emMean")),
                 col("sd", tr("missing.emSd"))],
                [[e["name"], fnum(e["mean"], 3), fnum(e["sd"], 3)] for e in em],
                [tr("missing.emNote")]))
            if mcar is None:
                notes.append(tr("missing.mcarSkipped"))
            else:
                tables.append(table(
                    "missing_mcar", tr("missing.mcarTitle"),
                    [col("stat", tr("missing.metric"), "left"), col("value", tr("missing.value"))],
                    [[tr("missing.chi2"), fnum(mcar["chi2"], 3)], [tr("missing.df"), str(mcar["df"])],
                     [tr("missing.sig"), fpp(mcar["p"])]],
                    [tr("missing.mcarNote")]))

    summary = {"variables": variables, "patterns": pattern_records, "completeCases": complete,
               "mcar": mcar, "em": em, "n": n}
    return {"title": tr("missing.resultTitle"), "tables": tables, "summary": summary,
            "notes": notes, "warnings": warnings, "n": n}
