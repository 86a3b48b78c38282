"""Refusals the user reads as one catalogue sentence: a parameter of the wrong kind, as a
hand-edited or replayed script can carry, an ID column picked as a factor or as a table
dimension, and every procedure's refusals of its own families through the worker's error
path; what stays allowed runs in bounded memory, and no other text passes as a refusal."""

import re
import tracemalloc

import numpy as np
import pytest

import engine
from conftest import load, run, refusal

# method, parameters (beside valid ones), locale, the sentence shown
WRONG_KIND = [
    ("ttest_one", {"variable": "x", "testValue": "abc"}, "zh-CN", "参数 testValue 必须是数值"),
    ("ttest_one", {"variable": "x", "testValue": "abc"}, "en-US",
     "Parameter testValue must be a number"),
    ("ttest_one", {"variable": "x", "testValue": [1]}, "zh-CN", "参数 testValue 必须是数值"),
    ("ttest_ind", {"testVariable": ["x"], "groupVariable": "g"}, "zh-CN",
     "参数 testVariable 必须是一个变量名"),
    ("ttest_ind", {"testVariable": "x"}, "en-US", "Missing parameter: groupVariable"),
    ("ttest_paired", {"variable1": "x", "variable2": 3}, "zh-CN", "参数 variable2 必须是一个变量名"),
    ("anova_one", {"dependent": "x"}, "zh-CN", "缺少参数：factor"),
    ("anova_one", {"dependent": "x", "factor": "g", "welch": "yes"}, "zh-CN",
     "参数 welch 必须是“是”或“否”"),
    ("anova_one", {"dependent": "x", "factor": "g", "tukey": 1}, "en-US",
     "Parameter tukey must be true or false"),
    ("descriptives", {"variables": [1, 2]}, "zh-CN", "参数 variables 必须是变量名列表"),
    ("descriptives", {"variables": {"x": True}}, "en-US",
     "Parameter variables must be a list of variable names"),
    ("frequencies", {"variables": ["g"], "showValueLabels": "no"}, "zh-CN",
     "参数 showValueLabels 必须是“是”或“否”"),
    ("chi_independence", {"row": {"name": "g"}, "col": "h"}, "zh-CN", "参数 row 必须是一个变量名"),
    ("chi_independence", {"row": "g", "col": "h", "fisher": "true"}, "en-US",
     "Parameter fisher must be true or false"),
    ("chi_gof", {}, "zh-CN", "缺少参数：variable"),
    ("custom_table", {"row": "g", "summary": ["x"], "statistic": "mean"}, "zh-CN",
     "参数 summary 必须是一个变量名"),
]


@pytest.mark.parametrize("method, params, locale, sentence", WRONG_KIND)
def test_wrong_kind_of_parameter_is_the_sentence_naming_it(method, params, locale, sentence):
    load(["x", "g", "h"], {"x": [1, 2, 3, 4], "g": [1, 1, 2, 2], "h": [1, 2, 1, 2]})
    with pytest.raises(ValueError) as caught:
        run(method, params, locale=locale)
    # What the failed request answers is that sentence, unchanged.
    assert engine.error_text(caught.value) == str(caught.value) == sentence


POSTHOC_ZH = "事后检验最多支持 200 个组（当前 201 个），请检查因子是否选错（如编号变量）"
POSTHOC_EN = ("Post hoc comparisons support at most 200 groups (found 201); check whether the "
              "factor was picked by mistake (e.g. an ID variable)")


def _groups(k, per_group=2, seed=7):
    rng = np.random.default_rng(seed)
    codes = np.repeat(np.arange(1, k + 1), per_group)
    load(["y", "id"], {"y": np.round(rng.normal(50, 10, codes.size), 2).tolist(),
                       "id": codes.tolist()})


@pytest.mark.parametrize("family", ["welch", "lsd", "tukey"])
@pytest.mark.parametrize("locale, message", [("zh-CN", POSTHOC_ZH), ("en-US", POSTHOC_EN)])
def test_post_hoc_family_over_too_many_groups_is_refused(family, locale, message):
    _groups(201)
    params = {"dependent": "y", "factor": "id", family: True}
    assert refusal("anova_one", params, locale=locale) == message


def test_post_hoc_family_at_the_group_limit_is_formed():
    _groups(200)
    s = run("anova_one", {"dependent": "y", "factor": "id", "lsd": True})["summary"]
    assert len(s["postHoc"][0]["pairs"]) == 200 * 199 // 2


def test_many_groups_without_post_hoc_still_give_the_f_test():
    _groups(1000)
    s = run("anova_one", {"dependent": "y", "factor": "id"})["summary"]
    assert (s["df1"], s["df2"]) == (999, 1000)
    assert s["F"] is not None and s["postHoc"] == []


def test_post_hoc_pairs_are_evaluated_in_bounded_memory():
    # 120 groups: 7,140 pairs of Games-Howell, each with its own df. Evaluated all at once the
    # range integrals hold about 95 MB; a bounded block of pairs at a time stays near 30 MB.
    _groups(120)
    tracemalloc.start()
    try:
        s = run("anova_one", {"dependent": "y", "factor": "id", "welch": True})["summary"]
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    (family,) = s["postHoc"]
    assert len(family["pairs"]) == 120 * 119 // 2
    assert all(0 <= pair["p"] <= 1 for pair in family["pairs"])
    assert peak < 60e6, f"peak {peak / 1e6:.0f} MB"


CELLS_ZH = "交叉表最多支持 100,000 个单元格（当前 317 × 316），请检查变量是否选错（如编号变量）"
CELLS_EN = ("A cross-tabulation supports at most 100,000 cells (found 317 × 316); check whether "
            "a variable was picked by mistake (e.g. an ID variable)")


def _id_by_id(rows, cols):
    n = max(rows, cols)
    load(["a", "b"], {"a": [i % rows for i in range(n)], "b": [i % cols for i in range(n)]})


@pytest.mark.parametrize("method", ["chi_independence", "custom_table"])
@pytest.mark.parametrize("locale, message", [("zh-CN", CELLS_ZH), ("en-US", CELLS_EN)])
def test_table_over_the_cell_limit_is_refused(method, locale, message):
    _id_by_id(317, 316)
    assert refusal(method, {"row": "a", "col": "b"}, locale=locale) == message


def test_table_at_the_cell_limit_is_formed():
    # 400 × 250 = 100,000 cells exactly.
    _id_by_id(400, 250)
    result = run("custom_table", {"row": "a", "col": "b"})
    (tab,) = result["tables"]
    assert len(tab["rows"]) == 400 and len(tab["columns"]) == 251


# Refusals raised with a sentence outside the err family, one or more per procedure: method,
# parameters, bounds lowered for the test (module, name, value) and the English sentence.
CATALOGUE_REFUSALS = [
    ("bootstrap", {"variables": ["x"], "seed": -1}, None,
     "The random seed must be a whole number from 1 to 4294967295"),
    ("bootstrap", {"variables": ["x"], "resamples": 150}, ("bootstrap", "MAX_DRAWS", 1000),
     "Cases × resamples is at most 1000; this request has 1800. Use fewer resamples"),
    ("factor_efa", {"variables": ["a", "b", "c"], "extraction": "ml", "nFactors": 1},
     ("factor", "MAX_ML_PARAMETERS", 5),
     "Maximum-likelihood extraction estimates at most 5 parameters (items × (factors + 1)); "
     "this request has 6. Use fewer items or factors, or principal-axis or principal-components "
     "extraction"),
    ("impute", {"variables": ["x", "never"], "method": "mice"}, None,
     "The imputation model could not be built (Multiple imputation (MICE)): too few valid "
     "values or fully collinear variables"),
    ("impute", {"variables": ["m"], "method": "mice"}, None,
     "Multiple imputation (MICE) needs at least 2 variables: a single variable gives nothing to "
     "predict from; add variables or choose another method"),
    ("impute", {"variables": ["x", "m"], "method": "mice"}, ("impute", "MAX_MICE_WORK", 40),
     "The data are too large for multiple imputation (MICE) in reasonable time: cases × "
     "variables² is at most 40, this request has 48; use fewer variables or another method"),
    ("impute", {"variables": ["x", "m"], "method": "mice"}, ("impute", "MAX_MICE_VARIABLES", 1),
     "Multiple imputation (MICE) supports at most 1 variables"),
    ("kmo", {"variables": ["a", "b", "c", "d"]}, ("kmo", "MAX_ITEMS", 3),
     "Too many variables selected (4); at most 3"),
    ("reliability", {"variables": ["a", "b", "c", "d"]}, ("reliability", "MAX_ITEMS", 3),
     "Too many variables selected (4); at most 3"),
    ("power", {"test": "chisq", "bins": 1}, None,
     "The number of goodness-of-fit categories must be a whole number from 2 to 1000"),
    ("power", {"test": "anova", "groups": -2}, None,
     "The number of ANOVA groups must be a whole number from 2 to 1000"),
    ("power", {"test": "corr", "solveFor": "effect", "n": 3}, None,
     "The sample size is too small for a correlation power calculation"),
    ("power", {"test": "corr", "effectSize": 1}, None,
     "The correlation must lie strictly between -1 and 1"),
    ("power", {"effectSize": -11}, None, "The absolute effect size cannot exceed 10"),
    ("power", {"solveFor": "power", "n": 2e6}, None, "The sample size cannot exceed 1000000"),
    ("power", {"test": "anova", "effectSize": 3}, None,
     "No result can be found for these inputs (the effect size may be too large or too small); "
     "adjust the parameters"),
]


def _catalogue_data():
    a = [3, 5, 4, 6, 2, 5, 7, 4, 5, 6, 3, 4]
    load(["x", "m", "never", "a", "b", "c", "d"], {
        "x": [2.5, 3.1, 4.8, 1.9, 3.3, 5.2, 2.2, 4.1, 3.7, 2.9, 4.4, 3.0],
        "m": [1.0, None, 2.0, 3.0, None, 2.5, 1.5, 2.0, 3.5, None, 2.0, 1.0],
        "never": [None] * 12, "a": a,
        "b": [v + (i % 3) - 1 for i, v in enumerate(a)],
        "c": [v + (i % 4) - 1.5 for i, v in enumerate(a)],
        "d": [(i * 5) % 7 for i in range(12)]})


def _reply(method, params, locale):
    """What the engine's worker answers a run request, as the interface receives it."""
    import json
    import worker
    reply = json.loads(worker.handle(engine, {"id": 3, "kind": "run", "method": method,
                                              "params": dict(params, _locale=locale)}))
    assert reply["ok"] is False and reply["id"] == 3
    return reply["error"]


def _is_sentence_of(text, locale):
    """Whether ``text`` is one of the catalogue's refusal sentences in ``locale``."""
    import re
    import i18n
    for key, template in i18n.MESSAGES["en" if locale == "en-US" else "zh"].items():
        if engine.is_refusal(key):
            parts = re.split(r"\{\w+\}", template)
            if re.fullmatch(".*?".join(map(re.escape, parts)), text, re.DOTALL):
                return True
    return False


@pytest.mark.parametrize("method, params, bound, sentence", CATALOGUE_REFUSALS)
def test_refusal_sentences_of_every_family_reach_the_user(monkeypatch, method, params, bound,
                                                          sentence):
    import importlib
    if bound:
        module, name, value = bound
        monkeypatch.setattr(importlib.import_module(module), name, value)
    _catalogue_data()
    for locale in ("zh-CN", "en-US"):
        raised = refusal(method, params, locale)
        shown = _reply(method, params, locale)
        # The worker answers with the refusal's own sentence, in the run's language.
        assert shown == raised and _is_sentence_of(shown, locale)
        assert (re.search(r"[\u4e00-\u9fff]", shown) is not None) == (locale == "zh-CN")
    assert shown == sentence


def test_every_refusal_in_the_sources_is_passed_on():
    # A refusal whose key the error path does not know would reach the user as the generic
    # sentence: every key a procedure raises by name is one it passes on.
    import glob
    import os
    keys = set()
    for path in glob.glob(os.path.join(os.path.dirname(engine.__file__), "*.py")):
        with open(path, encoding="utf-8") as source:
            text = source.read()
        keys |= set(re.findall(r'ValueError\(\s*tr\(\s*"([\w.]+)"', text))
        # Keys handed to a helper that raises them.
        keys |= set(re.findall(r'"((?:power|boot|impute|factor|kmo)\.\w+Range)"', text))
    assert keys and not {key for key in keys if not engine.is_refusal(key)}


@pytest.mark.parametrize("text", [
    "Reference category: x.",          # a note of the catalogue, not a refusal
    "Predicted: 1",                    # a column head
    "n_factor must be smaller or equal to the rank of endog! 4 > 3",
])
def test_other_texts_never_pass(text):
    import i18n
    i18n.set_locale("en")
    assert engine.error_text(ValueError(text)) == i18n.tr("err.internal")
