"""When a record builds its tail table: by the work a call brings it or the
values it has answered in all, never for a handful of values; and never for
a shape in the normal limit, whose tails are closed forms already."""

import numpy as np
import pytest

import _qel_test_hooks as hooks
import qel

THRESHOLDS = hooks.table_thresholds()
PAYS_FROM_CALL = THRESHOLDS["from_call"]


@pytest.mark.parametrize("method, values", [("cdf", np.linspace(-3, 3, 64)), ("ppf", np.linspace(0.01, 0.99, 64)),
                                             ("logsf", np.linspace(-3, 3, 64)), ("isf", np.linspace(0.01, 0.99, 64))])
def test_built_by_one_large_call_or_many_small_ones(method, values):
    # A quantile is worth several tail probabilities.
    work = THRESHOLDS["quantile_work"] if method in ("ppf", "isf") else 1
    pays_from_call = -(-PAYS_FROM_CALL // work)
    one_call = qel.QEL._quiet(1.5, 0.5)
    getattr(one_call, method)(values[:1])
    getattr(one_call, method)(np.resize(values, pays_from_call - 1))
    assert not hooks.table_ready(one_call)
    getattr(one_call, method)(np.resize(values, pays_from_call))
    assert hooks.table_ready(one_call)

    many_calls = qel.QEL._quiet(1.5, 0.5)
    calls = -(-THRESHOLDS["in_total"] // (work * values.size))
    for _ in range(calls - 1):
        getattr(many_calls, method)(values)
    assert not hooks.table_ready(many_calls)
    getattr(many_calls, method)(values)
    assert hooks.table_ready(many_calls)


def test_density_calls_and_single_values_build_nothing():
    q = qel.QEL._quiet(2.067, -0.3)
    q.pdf(np.linspace(-3, 3, 100000))
    q.logpdf(np.linspace(-3, 3, 100000))
    for _ in range(200):
        q.cdf(np.array([0.5]))
    assert not hooks.table_ready(q)


def test_normal_limit_gets_none():
    q = qel.QEL._quiet(1e30, 5e29)
    q.cdf(np.linspace(0.5, 0.7, PAYS_FROM_CALL))
    assert not hooks.table_ready(q)
    assert hooks.tail_table(q) is None
