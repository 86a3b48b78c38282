"""Message catalogue: locale choice, lookup and filling, and the catalogue's own rules."""

import re

import pytest

import i18n
from i18n import MESSAGES, set_locale, tr


@pytest.mark.parametrize(
    "locale, chosen",
    [
        ("en", "en"),
        ("en-US", "en"),
        ("zh-CN", "zh"),
        ("zh", "zh"),
        ("EN", "zh"),
        ("en-us", "zh"),
        ("en-GB", "zh"),
        (" en", "zh"),
        ("", "zh"),
        (None, "zh"),
        (["en"], "zh"),
    ],
)
def test_set_locale(locale, chosen):
    set_locale("en" if chosen == "zh" else "zh")
    set_locale(locale)
    assert i18n.get_locale() == chosen
    assert tr("err.noData") == MESSAGES[chosen]["err.noData"]


@pytest.mark.parametrize(
    "locale, key, values, expected",
    [
        ("en", "err.unknownVar", {"name": "x"}, "Variable not found: x"),
        ("zh", "err.unknownVar", {"name": "x"}, "变量不存在：x"),
        ("zh", "err.unknownVar", {}, "变量不存在：{name}"),
        ("zh", "err.unknownVar", {"name": 3, "unused": "y"}, "变量不存在：3"),
        ("en", "err.group2Levels", {"k": 3}, "The grouping variable must have exactly two levels (found 3)"),
        # A value the template lacks leaves the whole template unfilled.
        ("zh", "warn.collinear", {"name": "x"}, "变量「{name}」的 VIF = {vif} > 10，可能存在严重共线性。"),
        ("en", "warn.collinear", {"name": "x"}, 'VIF for "{name}" = {vif} > 10; serious collinearity may exist.'),
        ("en", "warn.collinear", {"name": "x", "vif": "12.30"},
         'VIF for "x" = 12.30 > 10; serious collinearity may exist.'),
        ("en", "no.suchKey", {}, "no.suchKey"),
        ("zh", "no.suchKey", {"name": "x"}, "no.suchKey"),
        ("en", "err.noData", {"name": "x"}, "No dataset loaded"),
    ],
)
def test_tr(locale, key, values, expected):
    set_locale(locale)
    assert tr(key, **values) == expected


def test_tr_falls_back_to_chinese_and_leaves_odd_placeholders(monkeypatch):
    monkeypatch.setitem(MESSAGES["zh"], "test.onlyZh", "仅中文 {v}")
    monkeypatch.setitem(MESSAGES["en"], "test.emptyEn", "")
    monkeypatch.setitem(MESSAGES["zh"], "test.emptyEn", "中文 {v}")
    monkeypatch.setitem(MESSAGES["en"], "test.positional", "value {0} and {v}")
    monkeypatch.setitem(MESSAGES["en"], "test.bare", "value {} and {v}")
    set_locale("en")
    assert tr("test.onlyZh", v=1) == "仅中文 1"
    assert tr("test.emptyEn", v=1) == "中文 1"
    assert tr("test.positional", v=1) == "value {0} and {v}"
    assert tr("test.bare", v=1) == "value {} and {v}"


PLACEHOLDER = re.compile(r"\{([A-Za-z0-9_]+)\}")
KEY = re.compile(r"^[a-z][A-Za-z0-9]*\.[a-z][A-Za-z0-9]*(\.[A-Za-z0-9_]+)?$")


def test_catalogue_languages_agree():
    # Every family added by a procedure module must keep these rules.
    assert set(MESSAGES) == {"zh", "en"}
    assert set(MESSAGES["zh"]) == set(MESSAGES["en"])
    for key, zh in MESSAGES["zh"].items():
        en = MESSAGES["en"][key]
        assert KEY.match(key), key
        assert zh and en, key
        assert set(PLACEHOLDER.findall(zh)) == set(PLACEHOLDER.findall(en)), key
        for template in (zh, en):
            # No brace outside a named placeholder.
            assert "{" not in PLACEHOLDER.sub("", template) and "}" not in PLACEHOLDER.sub("", template), key
