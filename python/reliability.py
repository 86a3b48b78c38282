"""Scale reliability: Cronbach's alpha, McDonald's omega from a one-factor principal-axis
solution, item-total statistics and an odd/even split half with the Spearman-Brown step-up.

Variances use the divisor n - 1; item and total sums of squares come from the centred
cross-product matrix of the items, so every statistic here rests on one set of centred sums.
"""

import math

import numpy as np
from statsmodels.multivariate.factor import Factor

from engine import register, fnum, num, col, table
from i18n import tr
from numerics import quiet_numerics
from params import param_flag, param_names
from kmo import MAX_ITEMS, ItemSums


def alpha_of(S, items):
    """Cronbach's alpha j/(j - 1) (1 - sum of item variances / variance of the sum) of the
    items ``items`` from their cross-product matrix S; None for j < 2 or a sum without spread."""
    j = len(items)
    if j < 2:
        return None
    block = S[np.ix_(items, items)]
    total = float(block.sum())
    if not total > 0 or not math.isfinite(total):
        return None
    return num(j / (j - 1.0) * (1.0 - float(np.trace(block)) / total))


def sum_correlation(S, first, second):
    """Pearson correlation of the sums of two item sets, from S."""
    with quiet_numerics():
        cov = float(S[np.ix_(first, second)].sum())
        v1, v2 = float(S[np.ix_(first, first)].sum()), float(S[np.ix_(second, second)].sum())
        r = cov / math.sqrt(v1 * v2) if v1 > 0 and v2 > 0 else math.nan
    return num(max(-1.0, min(1.0, r))) if math.isfinite(r) else None


def omega_of(R):
    """McDonald's omega (sum λ)² / ((sum λ)² + sum ψ) of a one-factor principal-axis fit of
    R; None when the fit fails."""
    with quiet_numerics():
        try:
            fit = Factor(corr=R, n_factor=1, method="pa").fit()
            loadings = np.asarray(fit.loadings, dtype=np.float64).ravel()
            uniqueness = np.asarray(fit.uniqueness, dtype=np.float64)
        except Exception:  # a failed fit leaves omega empty, never the run
            return None
        common = float(loadings.sum()) ** 2
        value = common / (common + float(uniqueness.sum()))
    return num(value)


@register("reliability")
def reliability(params):
    """Internal consistency of the items ``variables`` (at least two), listwise:
    Cronbach's alpha = k / (k - 1) (1 - sum of item variances / variance of the total), variances
    with the divisor n - 1; McDonald's omega = (sum of loadings)² / ((sum of loadings)² + sum of
    uniquenesses) from a one-factor principal-axis solution (three or more items, else empty);
    per item the corrected item-total correlation and alpha if deleted; with ``splitHalf`` and
    four or more items the odd/even split (items 1, 3, 5, ... against 2, 4, ...), the
    correlation r of the half sums and the Spearman-Brown coefficient 2r / (1 + r)."""
    names = param_names(params, "variables", required=False)
    if len(names) < 2:
        raise ValueError(tr("err.need2Items"))
    if len(names) > MAX_ITEMS:
        raise ValueError(tr("kmo.tooManyItems", k=len(names), max=MAX_ITEMS))
    split = param_flag(params, "splitHalf", True)
    sums = ItemSums(names)
    n, k = sums.n, len(names)
    if n < 3:
        raise ValueError(tr("err.tooFewValid"))

    S = sums.S
    everything = list(range(k))
    alpha = alpha_of(S, everything)
    omega = None
    if k >= 3 and np.isfinite(sums.R).all():
        omega = omega_of(sums.R)

    items = []
    for i, name in enumerate(names):
        rest = [j for j in everything if j != i]
        items.append({
            "name": name,
            "mean": num(sums.means[i]),
            "sd": num(sums.sd[i]),
            "correctedItemTotal": sum_correlation(S, [i], rest),
            "alphaIfDeleted": alpha_of(S, rest),
        })

    summary = {"alpha": alpha, "omega": omega, "nItems": k, "n": n, "items": items}
    tables = [
        table("reliability_stats", tr("rel.statsTitle"),
              [col("k", tr("rel.kItems")), col("n", tr("rel.nValid")), col("alpha", "Cronbach's α"),
               col("omega", "McDonald's ω")],
              [[str(k), str(n), fnum(alpha, 3), fnum(omega, 3)]],
              [tr("rel.note")]),
        table("reliability_items", tr("rel.itemsTitle"),
              [col("name", tr("rel.item"), "left"), col("mean", tr("desc.mean")), col("sd", tr("desc.sd")),
               col("citc", tr("rel.itemTotal")), col("id", tr("rel.alphaDeleted"))],
              [[it["name"], fnum(it["mean"], 2), fnum(it["sd"], 3), fnum(it["correctedItemTotal"], 3),
                fnum(it["alphaIfDeleted"], 3)] for it in items]),
    ]
    if split and k >= 4:
        first, second = everything[0::2], everything[1::2]
        r = sum_correlation(S, first, second)
        brown = num(2 * r / (1 + r)) if r is not None and r > -1 else None
        half = {
            "firstItems": [names[i] for i in first],
            "secondItems": [names[i] for i in second],
            "r": r,
            "spearmanBrown": brown,
            "firstHalfAlpha": alpha_of(S, first),
            "secondHalfAlpha": alpha_of(S, second),
        }
        summary["splitHalf"] = half
        sep = tr("rel.itemSep")
        tables.append(table(
            "reliability_split", tr("rel.splitTitle"),
            [col("stat", tr("rel.metric"), "left"), col("value", tr("rel.value"))],
            [[tr("rel.firstHalf"), sep.join(half["firstItems"])],
             [tr("rel.secondHalf"), sep.join(half["secondItems"])],
             [tr("rel.halfCorr"), fnum(r, 3)],
             [tr("rel.spearmanBrown"), fnum(brown, 3)],
             [tr("rel.firstAlpha"), fnum(half["firstHalfAlpha"], 3)],
             [tr("rel.secondAlpha"), fnum(half["secondHalfAlpha"], 3)]]))
    return {"title": tr("rel.title"), "tables": tables, "summary": summary, "n": n}
