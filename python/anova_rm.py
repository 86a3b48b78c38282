"""Repeated-measures analysis of variance: one within-subjects factor (the measurements, in
list order) and optionally one between-subjects factor (a split-plot design), with Mauchly's
test of sphericity, the Greenhouse-Geisser and Huynh-Feldt corrections and Bonferroni paired
t comparisons between the measurements.

The sums of squares are the classic balanced partition, formed from the cell moments of the
level columns split by group: subjects, levels, groups, level x group cells and the
within-subject residual y - subject mean - cell mean + group mean. It needs neither subject
dummies nor a long-form copy of the data, so the work grows linearly with the cases.
"""

import math

import numpy as np
from scipy import stats

from engine import register, get_variable, get_series, numeric_series, fnum, fpp, num, col, table
from i18n import tr
from numerics import quiet_numerics, GroupedMoments
from params import param_flag, param_name, param_names
from descriptives import complete_categories
from ttest import t_two_sided_p
from factorial_design import level_text, MAX_LEVELS

# Measurements beyond this are refused: the pairwise comparisons grow with their square.
MAX_MEASURES = 100

_W_FLOOR = 1e-12


# An error sum of squares below this share of its stratum's total is rounding, not error.
_ZERO_ERROR = 1e-12


def _f_test(ss_effect, df_effect, ss_error, df_error, stratum):
    """F, p and partial eta squared; F and p cannot be formed without a positive error (one
    that is not mere rounding against ``stratum``, the sum of squares of its stratum)."""
    if ss_error <= _ZERO_ERROR * stratum:
        ss_error = 0.0
    ms_error = ss_error / df_error if df_error > 0 else math.nan
    f = p = math.nan
    if df_effect > 0 and ms_error > 0:
        f = (ss_effect / df_effect) / ms_error
        p = float(stats.f.sf(f, df_effect, df_error))
    total = ss_effect + ss_error
    eta = ss_effect / total if total > 0 else math.nan
    return {"F": f, "df1": df_effect, "df2": df_error, "p": p, "partialEtaSquared": eta,
            "ss": ss_effect}


def _corrected_p(test, epsilon):
    if not (math.isfinite(test["F"]) and epsilon is not None and math.isfinite(epsilon)):
        return math.nan
    return float(stats.f.sf(test["F"], test["df1"] * epsilon, test["df2"] * epsilon))


def _helmert(k):
    """Normalised Helmert contrasts, (k - 1) x k with orthonormal rows."""
    c = np.zeros((k - 1, k))
    for j in range(1, k):
        c[j - 1, :j] = 1.0 / math.sqrt(j * (j + 1))
        c[j - 1, j] = -j / math.sqrt(j * (j + 1))
    return c


def sphericity(covariance, df_error):
    """Mauchly's W, its chi-square, the Greenhouse-Geisser and Huynh-Feldt epsilons.

    S = C Sigma C' over orthonormal contrasts, p = k - 1; W = det S / (tr S / p)^p clamped to
    [1e-12, 1]; chi2 = -(nu - (2p^2 + p + 2) / (6p)) ln W with nu the error df of the
    covariance (n - 1 for one group, n - g for g pooled groups), df = k(k - 1)/2 - 1;
    eps_GG = tr(S)^2 / (p tr(S S)); eps_HF = ((nu + 1) p eps_GG - 2) / (p (nu - p eps_GG)),
    both clamped to [1/(k - 1), 1]. W and its test cannot be formed with nu < p (S is then
    singular by construction), nor eps_HF: its rank nu bounds p eps_GG by nu, so the
    denominator falls to 0 as eps_GG nears that bound and the ratio grows without limit. Nor
    is eps_HF formed when its denominator is not positive.
    """
    k = covariance.shape[0]
    p = k - 1
    contrasts = _helmert(k)
    s = contrasts @ covariance @ contrasts.T
    trace = float(np.trace(s))
    with quiet_numerics():
        w = float(np.linalg.det(s)) / (trace / p) ** p if trace > 0 else 0.0
        w = min(max(w, _W_FLOOR), 1.0)
        chi2 = -(df_error - (2 * p * p + p + 2) / (6.0 * p)) * math.log(w)
        df = k * (k - 1) // 2 - 1
        p_value = float(stats.chi2.sf(chi2, df))
        if df_error < p:
            w = chi2 = p_value = math.nan
        square_trace = float(np.trace(s @ s))
        gg = trace * trace / (p * square_trace) if square_trace > 0 else 1.0
        gg = min(max(gg, 1.0 / p), 1.0)
        denominator = p * (df_error - p * gg)
        formed = denominator > 0 and df_error >= p
        hf = ((df_error + 1) * p * gg - 2) / denominator if formed else math.nan
        hf = min(max(hf, 1.0 / p), 1.0) if math.isfinite(hf) else math.nan
    return {"w": w, "chi2": chi2, "df": df, "p": p_value}, gg, hf


def _read(names, between):
    """The measurements of the complete cases, and the between-group code of each (or None)."""
    for name in names:
        get_variable(name)
    data = np.column_stack([numeric_series(name).to_numpy(dtype=np.float64) for name in names])
    complete = ~np.isnan(data).any(axis=1)
    codes = levels = None
    if between is not None:
        get_variable(between)
        complete, [(levels, codes)] = complete_categories([get_series(between)], complete)
    return (data if complete.all() else data[complete]), codes, levels


class SplitPlot:
    """The split-plot partition of the n x k measurements by the group codes (g = 1: the
    one-way design), from the level columns split by group: one set of cell moments serves
    every sum of squares, the pooled covariance and the descriptives.

    The matrix is centred on its mean first, so that no common level enters the cell means
    whose differences form the between-cell sums. With the cell means m_jt, group means
    m_j (over the group's levels), level means m_t and grand mean m (weighted by the group
    sizes n_j), and d_it a case's deviation from its cell mean with row mean a_i:
    SS_level = n sum_t (m_t - m)^2, SS_group = k sum_j n_j (m_j - m)^2,
    SS_interaction = sum_j n_j sum_t (m_jt - m_j - m_t + m)^2, SS_error-between =
    k sum_i a_i^2 and SS_error-within = sum_it (d_it - a_i)^2.
    """

    def __init__(self, data, groups, g):
        """``data`` is centred in place (the caller's copy of the measurements)."""
        n, k = data.shape
        self.n, self.groups = n, groups
        self.centre = float(np.mean(data))
        data -= self.centre
        self.cells = [GroupedMoments(data[:, t], groups, g) for t in range(k)]
        counts = np.bincount(groups, minlength=g).astype(np.float64)
        cell = np.column_stack([m.mean for m in self.cells])
        deviations = np.empty((n, k))
        for t, m in enumerate(self.cells):
            deviations[:, t] = m.deviations()
        level = counts @ cell / n
        group = cell.mean(axis=1)
        grand = float(counts @ group) / n
        interaction = cell - group[:, None] - level[None, :] + grand
        self.level, self.cell = level, cell
        self.level_means = self.centre + level
        self.sscp = deviations.T @ deviations
        # Each level's sum of squares about its own mean: within the cells plus between them.
        self.level_ss = np.diag(self.sscp) + counts @ (cell - level[None, :]) ** 2
        # Within-group covariance pooled over the groups, divisor n - g (a single-case group
        # contributes nothing).
        self.covariance = self.sscp / max(1, n - g)
        row = deviations.mean(axis=1)
        # The within-subject residuals, in place of the deviations: differences between levels
        # are the same in both.
        deviations -= row[:, None]
        self.residual = deviations
        self.ss = {
            "level": n * float(np.sum((level - grand) ** 2)),
            "group": k * float(counts @ (group - grand) ** 2),
            "interaction": float(counts @ (interaction * interaction).sum(axis=1)),
            "error_within": float(np.einsum("ij,ij->", deviations, deviations)),
            "error_between": k * float(row @ row),
        }

    def paired_difference(self, i, j):
        """Mean and standard deviation of the case differences level i - level j over every
        case, from d - mean(d) = (residual_i - residual_j) + (the case's group's cell mean
        difference - the level mean difference); the spread is summed in units of its largest
        value, so no square overflows. A sum of squares below 1e-12 of the two levels' own is
        rounding: the difference is the same in every case, and its deviation is 0."""
        difference = self.level[i] - self.level[j]
        shift = (self.cell[:, i] - self.cell[:, j]) - difference
        spread = self.residual[:, i] - self.residual[:, j]
        if np.any(shift != 0.0):
            spread += shift[self.groups]
        unit = max(float(spread.max()), -float(spread.min()))
        if not unit > 0:
            return difference, 0.0
        spread /= unit
        ss = float(spread @ spread)
        if ss * unit * unit <= _ZERO_ERROR * (self.level_ss[i] + self.level_ss[j]):
            return difference, 0.0
        return difference, unit * math.sqrt(ss / (self.n - 1))


def _pairs(names, partition):
    k, n = len(names), partition.n
    comparisons = k * (k - 1) / 2
    rows = []
    for i in range(k):
        for j in range(i + 1, k):
            difference, sd = partition.paired_difference(i, j)
            with quiet_numerics():
                t = difference / (sd / math.sqrt(n)) if sd > 0 else math.nan
            p = t_two_sided_p(t, n - 1)
            adjusted = min(1.0, p * comparisons) if math.isfinite(p) else math.nan
            rows.append([names[i] + " vs " + names[j], fnum(difference, 2), fnum(t, 3),
                         fpp(adjusted)])
    return rows


def _test_row(test, epsilon=None):
    """F, df1, df2, p and partial eta cells; corrected df with 2 decimals."""
    if epsilon is None:
        df1, df2, p = str(test["df1"]), str(test["df2"]), fpp(test["p"])
    else:
        df1, df2 = fnum(test["df1"] * epsilon, 2), fnum(test["df2"] * epsilon, 2)
        p = fpp(_corrected_p(test, epsilon))
    return [fnum(test["F"], 3), df1, df2, p, fnum(test["partialEtaSquared"], 3)]


def _summary_test(test):
    return {"F": num(test["F"]), "df1": test["df1"], "df2": test["df2"], "p": num(test["p"]),
            "partialEtaSquared": num(test["partialEtaSquared"])}


@register("anova_rm")
def anova_rm(params):
    """Repeated-measures ANOVA of ``variables`` (the levels, in order), split by ``between``
    when given; sphericity from the covariance of the measurements (pooled within groups)."""
    names = param_names(params, "variables", required=False)
    if len(names) < 2:
        raise ValueError(tr("err.rm2vars"))
    if len(names) > MAX_MEASURES:
        raise ValueError(tr("err.tooManyMeasures", max=MAX_MEASURES))
    between = param_name(params, "between", required=False)
    post_hoc = param_flag(params, "postHoc", False)
    total_rows = len(get_series(names[0]))
    data, groups, group_levels = _read(names, between)
    n, k = data.shape
    dropped = total_rows - n
    if between is None:
        if n < 2:
            raise ValueError(tr("err.fewValid"))
        groups, g = np.zeros(n, dtype=np.int64), 1
    else:
        if n < 4:
            raise ValueError(tr("err.fewValid"))
        g = len(group_levels)
        if g < 2:
            raise ValueError(tr("err.group2"))
        if g > MAX_LEVELS:
            raise ValueError(tr("err.tooManyLevels", name=between, max=MAX_LEVELS))
        if n - g <= 0:
            raise ValueError(tr("err.fewValid"))

    with quiet_numerics():
        partition = SplitPlot(data, groups, g)
    ss = partition.ss
    df_error_within = (n - g) * (k - 1)
    within = ss["level"] + ss["interaction"] + ss["error_within"]
    level_test = _f_test(ss["level"], k - 1, ss["error_within"], df_error_within, within)
    interaction_test = group_test = None
    if between is not None:
        interaction_test = _f_test(ss["interaction"], (g - 1) * (k - 1), ss["error_within"],
                                   df_error_within, within)
        group_test = _f_test(ss["group"], g - 1, ss["error_between"], n - g,
                             ss["group"] + ss["error_between"])

    mauchly, gg, hf = None, 1.0, 1.0
    if k >= 3:
        mauchly, gg, hf = sphericity(partition.covariance, n - g)
    gg_p = _corrected_p(level_test, gg) if k >= 3 else level_test["p"]
    hf_p = _corrected_p(level_test, hf) if k >= 3 else level_test["p"]

    means = partition.level_means
    descriptive_rows = []
    if between is None:
        for t, name in enumerate(names):
            sd = float(partition.cells[t].sd[0])
            descriptive_rows.append([name, str(n), fnum(means[t], 2), fnum(sd, 3),
                                     fnum(sd / math.sqrt(n), 3)])
        descriptive_columns = ["level", "n", "mean", "sd", "se"]
    else:
        for j, value in enumerate(group_levels):
            for t, name in enumerate(names):
                cell = partition.cells[t]
                descriptive_rows.append([level_text(value) + " × " + name, str(int(cell.n[j])),
                                         fnum(partition.centre + cell.mean[j], 2),
                                         fnum(cell.sd[j], 3)])
        descriptive_columns = ["level", "n", "mean", "sd"]
    column_labels = {"level": "rm.level", "n": "rm.n", "mean": "rm.mean", "sd": "rm.sd",
                     "se": "rm.se", "source": "rm.source", "correction": "rm.correction",
                     "ss": "rm.ss", "f": "rm.f", "df1": "rm.df1", "df2": "rm.df2", "p": "rm.sig",
                     "eta": "rm.partialEta"}

    def columns(keys, left=("level", "source", "correction")):
        return [col(key, tr(column_labels[key]), "left" if key in left else "right")
                for key in keys]

    tables = [table("rm_descriptives", tr("rm.descTitle"), columns(descriptive_columns),
                    descriptive_rows)]
    if between is not None:
        tables.append(table(
            "rm_between", tr("rm.betweenTitle", factor=between),
            columns(["source", "ss", "df1", "df2", "f", "p", "eta"]),
            [[tr("rm.betweenGroup"), fnum(group_test["ss"], 3), str(g - 1), str(n - g),
              fnum(group_test["F"], 3), fpp(group_test["p"]),
              fnum(group_test["partialEtaSquared"], 3)],
             [tr("rm.errorBetween"), fnum(ss["error_between"], 3), "", "", "", "", ""]]))

    corrections = [(tr("rm.sphericityAssumed"), None)]
    if k >= 3:
        corrections += [(tr("rm.greenhouseGeisser"), gg), (tr("rm.huynhFeldt"), hf)]
    within_rows = []
    for label, epsilon in corrections:
        if epsilon is not None and not math.isfinite(epsilon):
            epsilon = math.nan
        if between is None:
            within_rows.append([label] + _test_row(level_test, epsilon))
        else:
            within_rows.append([tr("rm.time"), label] + _test_row(level_test, epsilon))
            within_rows.append([tr("rm.timeGroup"), label] + _test_row(interaction_test, epsilon))
    within_keys = ["source", "f", "df1", "df2", "p", "eta"] if between is None \
        else ["source", "correction", "f", "df1", "df2", "p", "eta"]
    tables.append(table("rm_within", tr("rm.withinTitle"), columns(within_keys), within_rows,
                        [tr("rm.note", dropped=dropped)] if dropped > 0 else None))
    if mauchly is not None:
        tables.append(table(
            "rm_mauchly", tr("rm.mauchlyTitle"),
            [col("stat", tr("rm.metric"), "left"), col("value", tr("rm.value"))],
            [[tr("rm.mauchlyW"), fnum(mauchly["w"], 3)], [tr("rm.chi2"), fnum(mauchly["chi2"], 3)],
             [tr("rm.df"), str(mauchly["df"])], [tr("rm.sig"), fpp(mauchly["p"])],
             [tr("rm.ggEpsilon"), fnum(gg, 3)], [tr("rm.hfEpsilon"), fnum(hf, 3)]],
            [tr("rm.mauchlyNote")]))
    if post_hoc:
        tables.append(table(
            "rm_posthoc", tr("rm.posthocTitle"),
            [col("pair", tr("rm.pair"), "left"), col("diff", tr("rm.meanDiff")),
             col("t", tr("rm.t")), col("p", tr("rm.adjSig"))],
            _pairs(names, partition), [tr("rm.bonferroni")]))

    summary = {"variables": list(names)}
    if between is not None:
        summary["betweenVariable"] = between
    summary.update({"n": n, "dropped": dropped})
    summary.update(_summary_test(level_test))
    if between is not None:
        summary["between"] = _summary_test(group_test)
        summary["interaction"] = _summary_test(interaction_test)
    summary.update({
        "mauchly": None if mauchly is None else {
            "w": num(mauchly["w"]), "chi2": num(mauchly["chi2"]), "df": mauchly["df"],
            "p": num(mauchly["p"])},
        "greenhouseGeisser": num(gg),
        "huynhFeldt": num(hf),
        "ggP": num(gg_p),
        "hfP": num(hf_p),
        "levels": [{"name": name, "mean": num(means[j])} for j, name in enumerate(names)],
    })
    return {"title": tr("rm.resultTitle"), "tables": tables, "summary": summary, "n": n}
