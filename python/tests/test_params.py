"""The readers of a request's parameters: each kind it accepts, and one catalogue sentence for
anything else."""

import pytest

from params import param_choice, param_flag, param_name, param_names, param_number


@pytest.mark.parametrize("accessor, params, message", [
    (lambda p: param_number(p, "testValue"), {"testValue": "abc"}, "参数 testValue 必须是数值"),
    (lambda p: param_number(p, "testValue"), {}, "缺少参数：testValue"),
    (lambda p: param_name(p, "variable"), {"variable": ["a"]}, "参数 variable 必须是一个变量名"),
    (lambda p: param_names(p, "variables"), {"variables": [1, 2]}, "参数 variables 必须是变量名列表"),
    (lambda p: param_flag(p, "welch"), {"welch": "yes"}, "参数 welch 必须是“是”或“否”"),
    (lambda p: param_choice(p, "method", ("a", "b")), {"method": "c"}, "参数 method 的取值无效：c"),
])
def test_wrong_kind_of_parameter_is_one_catalogue_sentence(engine_state, accessor, params, message):
    with pytest.raises(ValueError) as caught:
        accessor(params)
    assert str(caught.value) == message


def test_parameter_accessors_accept_their_kinds():
    p = {"x": "2.5", "n": 3, "on": True, "v": "a", "vs": ["a", "b"], "m": "b"}
    assert param_number(p, "x") == 2.5 and param_number(p, "n") == 3
    assert param_flag(p, "on") and not param_flag(p, "off")
    assert param_name(p, "v") == "a" and param_name(p, "none", required=False) is None
    assert param_names(p, "vs") == ["a", "b"] and param_names(p, "v") == ["a"]
    assert param_choice(p, "m", ("a", "b")) == "b"
    assert param_number(p, "absent", 0.0) == 0.0
