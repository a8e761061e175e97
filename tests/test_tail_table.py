"""The tail table's layout: piece ends outward from the median on each
side down to tails near 1e-300, the runs between them each covered by its
pieces where the table answers, the same layout whichever calls came first;
and no table for a shape in the normal limit, whose tails are closed forms
already."""

import numpy as np
import pytest

import _qel_test_hooks as hooks
import qel

SHAPES = [(1.5, 0.5), (0.4, 0.1), (2.0, 1.95), (0.05, 0.01), (100.0, 10.0), (3.0, -2.5)]


@pytest.mark.parametrize("a, b", SHAPES)
def test_ends_run_outward_and_their_pieces_cover_them(a, b):
    table = hooks.tail_table(qel.QEL._quiet(a, b))
    assert table is not None
    for name, direction in (("lower", -1.0), ("upper", 1.0)):
        side = table[name]
        ends = np.asarray(side["ends"])
        log_tail = np.asarray(side["log_tail"])
        assert np.all(direction * np.diff(ends) > 0)
        assert np.all(np.diff(log_tail) < 0)
        assert log_tail[0] == pytest.approx(np.log(0.5), abs=1e-12)
        # Out to a tail of about 1e-300 (64 pieces at most, or |y| of 1e150).
        assert log_tail[-1] < -600.0 or len(ends) == 65 or abs(ends[-1]) > 1e149
        answered = 0
        for j, inner_ends in enumerate(side["piece_inner_ends"]):
            if inner_ends:
                answered += 1
                assert inner_ends[0] == ends[j]
                assert np.all(direction * np.diff(inner_ends) > 0)
                assert all(direction * (e - ends[j + 1]) < 0 for e in inner_ends)
        # The grid answers in a run only where its pieces cannot hold h.
        assert answered >= len(side["piece_inner_ends"]) - 2


@pytest.mark.parametrize("a, b", SHAPES[:3])
def test_the_same_table_whichever_calls_came_first(a, b):
    fresh = hooks.tail_table(qel.QEL._quiet(a, b))
    q = qel.QEL._quiet(a, b)
    q.ppf(np.array([1e-200, 0.3]))
    q.logsf(np.linspace(-50, 50, 1001))
    assert hooks.tail_table(q) == fresh


@pytest.mark.parametrize("a, b", SHAPES[:4])
@pytest.mark.parametrize("method", ["cdf", "logsf"])
def test_a_point_at_or_beside_an_end_whether_the_ends_beyond_were_laid_out_or_not(method, a, b):
    # The ends are laid out outward as far as calls reach: a point next to
    # an end must find the same piece on a record whose layout stops just
    # past it as on one whose layout is complete.
    table = hooks.tail_table(qel.QEL._quiet(a, b))
    ends = np.concatenate([table["lower"]["ends"][1:8], table["upper"]["ends"][1:8]])
    x = np.concatenate([ends, np.nextafter(ends, -np.inf), np.nextafter(ends, np.inf)])
    x = x[np.argsort(np.abs(x - table["lower"]["ends"][0]))]
    outward = qel.QEL._quiet(a, b)
    alone = np.array([getattr(outward, method)(x[i : i + 1])[0] for i in range(len(x))])
    laid_out = qel.QEL._quiet(a, b)
    hooks.tail_table(laid_out)
    inward = np.array([getattr(laid_out, method)(x[i : i + 1])[0] for i in reversed(range(len(x)))])[::-1]
    assert alone.tobytes() == inward.tobytes()
    assert getattr(qel.QEL._quiet(a, b), method)(x).tobytes() == alone.tobytes()


def test_normal_limit_gets_none():
    q = qel.QEL._quiet(1e30, 5e29)
    q.cdf(np.linspace(0.5, 0.7, 5000))
    assert hooks.tail_table(q) is None
