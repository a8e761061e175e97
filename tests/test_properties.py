"""Properties over valid parameters and inputs, searched by hypothesis."""

import faulthandler
import math

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import qel

from conftest import digests_with_one_and_two_threads

# A hang inside native code holds the GIL, so no Python-level timeout could
# fire; faulthandler's watchdog is a native thread and ends the run instead,
# with every thread's stack, so a hang fails CI rather than stalling it.
WATCHDOG_SECONDS = 300


@pytest.fixture(autouse=True)
def watchdog():
    faulthandler.dump_traceback_later(WATCHDOG_SECONDS, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


SETTINGS = settings(max_examples=60, deadline=10_000, suppress_health_check=[HealthCheck.too_slow])

# a from 1e-3 to 1e3 on a log scale, and |b| up to 0.999 a.
log_shapes = st.floats(-3.0, 3.0)
skews = st.floats(-0.999, 0.999)
locations = st.floats(-1000.0, 1000.0)
scales = st.floats(0.01, 100.0)


@st.composite
def parameters(draw):
    a = 10.0 ** draw(log_shapes)
    return (a, a * draw(skews), draw(locations), draw(scales))


def at(params, t):
    """A point t scales from loc."""
    return params[2] + params[3] * t


@SETTINGS
@given(parameters(), st.lists(st.floats(-1e4, 1e4), min_size=1, max_size=20))
def test_density_finite_and_non_negative(params, ts):
    x = np.array([at(params, t) for t in ts] + [-np.inf, -1e300, 1e300, np.inf])
    d = qel.QEL(*params).pdf(x)
    assert np.all(np.isfinite(d)) and np.all(d >= 0), (params, x[~(np.isfinite(d) & (d >= 0))])


@SETTINGS
@given(parameters(), st.floats(-2000.0, 2000.0), st.floats(0.0, 300.0))
def test_cdf_in_unit_interval_and_non_decreasing(params, t, gap):
    q = qel.QEL(*params)
    x1, x2 = at(params, t), at(params, t + gap)
    f1, f2 = q.cdf([x1, x2])
    s1, s2 = q.sf([x1, x2])
    for f in (f1, f2, s1, s2):
        assert 0.0 <= f <= 1.0, (params, f)
    if x1 <= x2:
        # Each tail to 5e-13 of itself.
        assert f1 <= f2 * (1 + 1e-12), (params, x1, x2, f1, f2)
        assert s2 <= s1 * (1 + 1e-12), (params, x1, x2, s1, s2)


@SETTINGS
@given(parameters(), st.one_of(st.floats(1e-300, 0.5), st.floats(0.5, 1.0, exclude_max=True)))
def test_ppf_inverts_the_tail_on_its_side(params, p):
    q = qel.QEL(*params)
    x = q.ppf([p])[0]
    assert math.isfinite(x)
    # The tail on p's side, as far as x resolves it: one unit in the last
    # place of x moves the tail by about the density times that unit.
    tail, target = (q.cdf([x])[0], p) if p <= 0.5 else (q.sf([x])[0], 1.0 - p)
    resolution = q.pdf([x])[0] * max(math.ulp(x), 1e-12 * max(abs(x - params[2]), params[3]))
    assert abs(tail - target) <= 1e-12 * target + resolution, (params, p, x, tail, target)


@SETTINGS
@given(parameters(), st.floats(-8.0, 8.0), st.integers(0, 199), st.integers(0, 2**32 - 1))
def test_element_alone_or_inside_an_array(params, t, position, seed):
    q = qel.QEL(*params)
    rng = np.random.default_rng(seed)
    inputs = {
        "pdf": (at(params, t), at(params, rng.uniform(-8, 8, 200))),
        "cdf": (at(params, t), at(params, rng.uniform(-8, 8, 200))),
        "ppf": (0.5 + t / 16.5, rng.uniform(0.01, 0.99, 200)),
        "qel_values_from_normal_values": (t, rng.normal(size=200)),
    }
    for method, (value, filler) in inputs.items():
        filler = filler.copy()
        filler[position] = value
        alone = getattr(q, method)(np.array([value]))[0]
        inside = getattr(q, method)(filler)[position]
        assert alone == inside or (math.isnan(alone) and math.isnan(inside)), (method, value)


THREADS_SCRIPT = """
import hashlib, numpy as np, qel
from hypothesis import given, settings, strategies as st
digest = hashlib.sha256()

@settings(max_examples=25, derandomize=True, database=None, deadline=None)
@given(st.floats(0.2, 60.0), st.floats(-0.95, 0.95), st.floats(-1000.0, 1000.0), st.floats(0.01, 100.0),
       st.lists(st.floats(-8.0, 8.0), min_size=1, max_size=64))
def record(a, rho, loc, scale, ts):
    q = qel.QEL(a, a * rho, loc, scale, 40)
    t = np.array(ts)
    for values in (q.pdf(loc + scale * t), q.cdf(loc + scale * t), q.ppf(0.5 + t / 16.5),
                   q.qel_values_from_normal_values(t)):
        digest.update(values.tobytes())

record()
print("DIGEST", digest.hexdigest())
"""


def test_same_results_with_one_and_two_threads():
    one, two = digests_with_one_and_two_threads(THREADS_SCRIPT)
    assert one and one == two


# Arrays large enough for a team (loops below about 100 microseconds of work
# stay on the calling thread) and for the tail table.
LARGE_THREADS_SCRIPT = """
import hashlib, numpy as np, qel
digest = hashlib.sha256()
rng = np.random.default_rng(8)
for a, b, loc, scale in [(1.5, 0.5, 0.0, 1.0), (0.1, 0.09, 3.0, 2.0), (20.0, -5.0, -1.0, 0.5)]:
    q = qel.QEL(a, b, loc, scale, 2000)
    x = loc + scale * rng.standard_normal(200000) * 3
    p = rng.uniform(0.0, 1.0, 20000)
    for values in (q.pdf(x), q.logpdf(x), q.cdf(x[:20000]), q.sf(x[:20000]), q.ppf(p), q.isf(p),
                   q.qel_values_from_normal_values(x)):
        digest.update(values.tobytes())
print("DIGEST", digest.hexdigest())
"""


def test_same_results_with_one_and_two_threads_on_large_arrays():
    one, two = digests_with_one_and_two_threads(LARGE_THREADS_SCRIPT)
    assert one and one == two
