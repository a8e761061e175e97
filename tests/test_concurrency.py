"""Python threads sharing one object, and child processes started after the
parent has used the module."""

import os
import threading

import numpy as np
import pytest

import qel
import _qel_test_hooks as hooks

import mp_workers
from conftest import run_python


def test_python_threads_on_one_object():
    expected = mp_workers.all_methods(qel.QEL(*mp_workers.PARAMS))
    q = qel.QEL(*mp_workers.PARAMS)
    start = threading.Barrier(6)
    results, spline_addresses, errors = [], [], []

    def work():
        try:
            start.wait()
            for _ in range(3):
                got = mp_workers.all_methods(q)
                spline_addresses.append(hooks.spline_address(q))
                results.append(got)
        except Exception as error:  # reported below
            errors.append(error)

    threads = [threading.Thread(target=work) for _ in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=300)
    assert not errors and not any(t.is_alive() for t in threads)
    assert len(results) == 18
    for got in results:
        for g, e in zip(got, expected):
            np.testing.assert_array_equal(g, e)
    # A second build would have installed a new spline while the first was
    # still alive, at another address.
    assert len(set(spline_addresses)) == 1 and spline_addresses[0] != 0


POOL_AFTER_USE = """
    import multiprocessing, sys
    sys.path.insert(0, {tests!r})
    import numpy as np, qel
    import mp_workers
    parent = mp_workers.all_methods(qel.QEL(*mp_workers.PARAMS))  # runs parallel loops here first
    with multiprocessing.get_context({method!r}).Pool(2) as pool:
        children = pool.map_async(mp_workers.compute_all, range(4)).get(timeout=120)
    same = all(np.array_equal(g, e) for got in children for g, e in zip(got, parent))
    print("CHILDREN", len(children), "SAME", same)
"""


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver"])
def test_child_processes_after_the_parent_used_the_module(method):
    # In a fresh interpreter of its own: forking copies the OpenMP runtime's
    # threads' state into the child (which the runtime must survive), and a
    # test runner's worker process has threads of its own that a fork would
    # copy too.
    tests = os.path.dirname(os.path.abspath(__file__))
    child = run_python(POOL_AFTER_USE.format(tests=tests, method=method))
    assert child.stdout.splitlines()[-1] == "CHILDREN 4 SAME True", child.stdout + child.stderr


FRESH_PROCESS = """
import itertools, numpy as np, qel
rng = np.random.default_rng({seed})
# The corners of the parameter range need the deepest quadrature levels.
corners = itertools.product([0.2, 3.0, 60.0], [-0.95, 0.0, 0.95], [-1e3, 0.0], [0.01, 1.0, 100.0])
for a, rho, loc, scale in corners:
    q = qel.QEL(a, a * rho, loc, scale, 40)
    t = rng.uniform(-8.0, 8.0, 64)
    q.cdf(q.ppf(0.5 + t / 16.5))
    q.qel_values_from_normal_values(t)
print("done")
"""


@pytest.mark.parametrize("seed", range(4))
def test_first_integrations_on_two_threads_in_a_fresh_process(seed):
    # Both threads start integrating at once, on quadrature tables that a
    # lazily refining engine would still be extending.
    child = run_python(FRESH_PROCESS.format(seed=seed), threads=2)
    assert child.stdout.splitlines()[-1] == "done"
