"""The density's batch path: eight to thirty-two points side by side (by the
loops' build), each with its own exp and log (within one unit in the last
place), the points it cannot take handed to the scalar kernel.  A value must not depend on its neighbours,
its place in a block, the stride or the path, and must hold the density's
bar against mpmath across the body and the tails."""

import math

import mpmath
import numpy as np
import pytest

import _qel_test_hooks as hooks
import qel

from conftest import DBL_MIN, reference_pdf

LANES = 32  # the widest build's block


def ulps_from(got, exact):
    """|got - exact| in units in the last place of the double nearest exact."""
    nearest = float(exact)
    return float(abs(mpmath.mpf(got) - exact) / np.spacing(abs(nearest)))


def exp_arguments():
    lowest, highest = hooks.lane_exp_range()
    rng = np.random.default_rng(5)
    ln2 = math.log(2.0)
    # The reduction's seams, (k + 1/2) ln 2, where r reaches its ends; whole
    # multiples of ln 2, where r is near 0; tiny and exact arguments.
    seams = np.array([(k + 0.5) * ln2 for k in range(-1021, 1021)])
    seams = seams[(seams >= lowest) & (seams <= highest)]
    near_seams = np.concatenate([np.nextafter(seams, -np.inf), seams, np.nextafter(seams, np.inf)])
    whole = np.array([k * ln2 for k in range(-1021, 1021)])
    whole = whole[(whole >= lowest) & (whole <= highest)]
    small = np.array([0.0, -0.0, 5e-324, 1e-300, -1e-300, 1e-17, -1e-17, 1e-9, -1e-9, 0.5, -0.5, 1.0, -1.0])
    return np.concatenate(
        [rng.uniform(lowest, highest, 6000), rng.uniform(-2.0, 2.0, 3000), near_seams, whole, small,
         [lowest, highest]]
    )


def log_arguments():
    rng = np.random.default_rng(6)
    root_half = math.sqrt(0.5)
    # Log-uniform over the normal doubles; around 1, where log is small and
    # its relative accuracy hardest; around the seams sqrt(1/2) 2^k of the
    # reduction; powers of two, where the result is k ln 2 alone.
    spread = np.exp(rng.uniform(math.log(DBL_MIN), math.log(1.7e308), 6000))
    near_one = 1.0 + rng.choice([-1.0, 1.0], 2000) * 10.0 ** rng.uniform(-16, -0.2, 2000)
    seams = np.array([root_half * 2.0**k for k in range(-1021, 1024)])
    near_seams = np.concatenate([np.nextafter(seams, 0.0), seams, np.nextafter(seams, np.inf)])
    powers = np.array([2.0**k for k in range(-1022, 1024)])
    return np.concatenate([spread, near_one, near_seams, powers, [DBL_MIN, 1.7976931348623157e308, 1.0]])


@pytest.mark.parametrize(
    "name, arguments, exact",
    [("lane_exp", exp_arguments, mpmath.exp), ("lane_log", log_arguments, mpmath.log)],
    ids=["exp", "log"],
)
def test_lane_exp_and_log_within_one_unit_in_the_last_place(name, arguments, exact):
    v = arguments()
    builds = getattr(hooks, name)(list(v))
    portable = np.asarray(builds["portable"])
    for build, values in builds.items():
        assert np.array_equal(np.asarray(values).view(np.int64), portable.view(np.int64)), build
    dispatched = builds[hooks.widest_loop_build()]
    worst = (0.0, None)
    with mpmath.workdps(40):
        for vi, gi in zip(v, dispatched):
            e = ulps_from(gi, exact(mpmath.mpf(float(vi))))
            if e > worst[0]:
                worst = (e, vi)
    assert worst[0] <= 1.0, worst


# Shapes across the batch path's branches: a s below and above 1 in one
# block, b near +-a, large a and gamma (the exponent's linear form), and
# placements with loc 0 and scale 1 and without.
SHAPES = [
    (1.5, 0.5, 0.0, 1.0),
    (0.1, 0.09, 0.0, 1.0),
    (0.7, -0.2, 0.0, 1.0),
    (20.0, 5.0, 0.0, 1.0),
    (2.067, -0.3, 1.5, 0.25),
    (50.0, 49.99, -2.0, 7.0),
    (1e4, 9999.0, 0.0, 1.0),
    (1e-3, 5e-4, 0.0, 1.0),
]


def mixed_points(params, n=2000, seed=11):
    """Points in the body and the far tails, with the values the batch path
    hands to the scalar kernel among them: NaN, infinities, |y| beyond the
    plain root's range and points where the density underflows."""
    a, b, loc, scale = params
    g = math.sqrt((a - b) * (a + b))
    mean, sd = loc + scale * b / g, scale * a / g**1.5
    rng = np.random.default_rng(seed)
    x = mean + sd * rng.choice([0.3, 1.0, 5.0, 60.0, 600.0], n) * rng.standard_normal(n)
    special = np.array([np.nan, np.inf, -np.inf, loc + scale * 1e9, loc - scale * 1e12, loc + scale * 1e200,
                        mean + 1e5 * sd, mean - 1e5 * sd, loc, mean])
    x[rng.choice(n, min(n, special.size), replace=False)] = special[: min(n, special.size)]
    return x


def same_bits(u, v):
    return np.array_equal(np.asarray(u, dtype=float).view(np.int64), np.asarray(v, dtype=float).view(np.int64))


@pytest.mark.parametrize("params", SHAPES, ids=str)
def test_a_value_does_not_depend_on_its_neighbours_or_its_place(params):
    q = qel.QEL._quiet(*params)
    x = mixed_points(params, n=400)
    for method in (q.pdf, q.logpdf):
        whole = method(x)
        alone = np.array([method(np.array([xi]))[0] for xi in x])
        assert same_bits(whole, alone)
        # Every place in a block, and blocks of other neighbours.
        for shift in range(1, LANES):
            padded = np.concatenate([np.full(shift, params[2] + 1e300), x])
            assert same_bits(method(padded)[shift:], whole)
        assert same_bits(method(x[::-1])[::-1], whole)
        # Read through a stride, and a misaligned one.
        buffer = np.zeros(2 * x.size + 1)
        buffer[1::2] = x
        assert same_bits(method(buffer[1::2]), whole)
        raw = np.zeros(x.size * 8 + 1, dtype=np.uint8)
        misaligned = raw[1:].view(np.float64)
        misaligned[:] = x
        assert same_bits(method(misaligned), whole)


def test_per_element_parameters_give_each_element_its_own_value():
    """Per-element shapes and placements share blocks; each value is the one
    its own record gives."""
    rng = np.random.default_rng(12)
    n = 3000
    shape = rng.integers(0, len(SHAPES), n)
    a, b, loc, scale = (np.array([SHAPES[s][i] for s in shape]) for i in range(4))
    scale = scale * rng.choice([1.0, 0.5, 3.0], n)
    x = np.concatenate([mixed_points(SHAPES[s], n=1, seed=int(k)) for k, s in enumerate(shape)])
    for method in ("pdf", "logpdf"):
        got = qel.QEL._evaluate(method, x, a, b, loc, scale)
        expected = np.array([getattr(qel.QEL._quiet(a[i], b[i], loc[i], scale[i]), method)(x[i:i + 1])[0]
                             for i in range(n)])
        assert same_bits(got, expected), method


@pytest.mark.parametrize("params", SHAPES, ids=str)
def test_one_set_for_every_element_gives_what_each_element_gives_alone(params):
    """A call with one pair and one placement takes a loop of its own; its
    values are those of the same set repeated per element, and of QEL's own
    methods, bit for bit; a set outside the family gives NaN throughout."""
    a, b, loc, scale = params
    x = mixed_points(params, n=500)
    q = qel.QEL._quiet(*params)
    repeated = [np.full(x.size, v) for v in params]
    for method in ("pdf", "logpdf"):
        got = qel.QEL._evaluate(method, x, a, b, loc, scale)
        assert same_bits(got, qel.QEL._evaluate(method, x, *repeated)), method
        assert same_bits(got, getattr(q, method)(x)), method
        for invalid in [(a, b, loc, -scale), (a, 1.5 * a, loc, scale), (a, b, np.inf, scale)]:
            assert np.all(np.isnan(qel.QEL._evaluate(method, x, *invalid))), (method, invalid)


@pytest.mark.parametrize("params", SHAPES, ids=str)
def test_the_batch_path_holds_the_density_bar(params):
    a, b, loc, scale = params
    q = qel.QEL._quiet(*params)
    x = mixed_points(params, n=300, seed=13)
    x = x[np.isfinite(x) & (np.abs(x - loc) < 1e8 * scale)]
    pdf, logpdf = q.pdf(x), q.logpdf(x)
    for xi, pi, li in zip(x, pdf, logpdf):
        with mpmath.workdps(40):
            ref = reference_pdf(a, b, loc, scale, xi)
            log_ref = mpmath.log(ref)
            if ref >= DBL_MIN:
                # The exponent's own rounding, a unit in the last place of
                # |log f|, reaches 1e-13 of f near the smallest doubles.
                assert abs(mpmath.mpf(pi) / ref - 1) < 1e-13 + 2.3e-16 * abs(log_ref), (xi, pi, ref)
            else:
                assert 0.0 <= pi < DBL_MIN, (xi, pi, ref)
            assert abs(li - log_ref) < 1e-13 * max(1, abs(log_ref)), (xi, li, log_ref)


# Up to a s = 2^40 the lanes take the exponent as a sum of exact parts,
# beyond it by w.  Shapes whose density is still a normal double where a s
# passes 2^40 (b within 1e-12 of a, so that gamma + b y - a s stays small far
# out), one far beyond it, and large gammas, whose rounding the sum carries
# (gamma_low) near the mode, where gamma cancels against b y - a s.
AS_SUM_BOUND = 2.0**40
AS_SUM_SETS = [(1e6, 1e6 * (1 - 1e-12)), (1e6, -1e6 * (1 - 1e-12)), (3e8, 3e8 * (1 - 1e-16)),
               (1e10, 3e9), (1e11, -9e10)]


@pytest.mark.parametrize("a, b", AS_SUM_SETS, ids=str)
def test_the_exponent_on_both_sides_of_its_change_of_form(a, b):
    """Points on either side of a s = 2^40 and around the mode, mixed in
    blocks: each form holds the density's bar, and a value does not depend on
    which form its neighbours took."""
    q = qel.QEL._quiet(a, b)
    edge = math.sqrt((AS_SUM_BOUND / a) ** 2 - 1)  # |y| where a s = 2^40
    g = math.sqrt((a - b) * (a + b))
    mode, sd = b / g, a / g**1.5
    sign = 1.0 if b > 0 else -1.0
    rng = np.random.default_rng(7)
    x = np.concatenate([sign * edge * rng.uniform(0.2, 5.0, 100), sign * edge * (1 + np.arange(-8, 8) * 1e-12),
                        mode + sd * rng.uniform(-3, 3, 24)])
    rng.shuffle(x)
    pdf, logpdf = q.pdf(x), q.logpdf(x)
    assert same_bits(pdf, [q.pdf(x[i:i + 1])[0] for i in range(x.size)])
    assert same_bits(logpdf, [q.logpdf(x[i:i + 1])[0] for i in range(x.size)])
    for xi, pi, li in zip(x, pdf, logpdf):
        with mpmath.workdps(50):
            ref = reference_pdf(a, b, 0.0, 1.0, xi)
            log_ref = mpmath.log(ref)
            if ref >= DBL_MIN:
                assert abs(mpmath.mpf(pi) / ref - 1) < 1e-13 + 2.3e-16 * abs(log_ref), (xi, pi, ref)
            assert abs(li - log_ref) < 1e-13 * max(1, abs(log_ref)), (xi, li, log_ref)


def _references(task):
    """log f at each point of one parameter set, in mpmath (a child's work)."""
    params, x = task
    with mpmath.workdps(30):
        return [mpmath.log(reference_pdf(*params, xi)) for xi in x]


@pytest.mark.slow
def test_the_batch_path_holds_the_density_bar_on_a_dense_random_scan():
    """40 random sets, a from 1e-3 to 1e3 and |b| up to 0.999 a, placed
    anywhere; 1,000 points each from the bulk to the far tails, so that
    blocks mix every branch of the lanes and the scalar kernel's points."""
    import multiprocessing

    rng = np.random.default_rng(2026)
    tasks = []
    for _ in range(40):
        a = 10.0 ** rng.uniform(-3, 3)
        params = (a, a * rng.uniform(-0.999, 0.999), rng.uniform(-100, 100), 10.0 ** rng.uniform(-3, 3))
        x = mixed_points(params, n=1000, seed=int(rng.integers(1 << 31)))
        x = x[np.isfinite(x) & (np.abs(x - params[2]) < 1e8 * params[3])]
        tasks.append((params, x))
    # Not forked: the parent's OpenMP and test-runner threads stay behind.
    with multiprocessing.get_context("forkserver").Pool(2) as pool:
        references = pool.map(_references, tasks)
    for (params, x), log_refs in zip(tasks, references):
        q = qel.QEL._quiet(*params)
        pdf, logpdf = q.pdf(x), q.logpdf(x)
        for xi, pi, li, log_ref in zip(x, pdf, logpdf, log_refs):
            assert abs(li - log_ref) < 1e-13 * max(1, abs(log_ref)), (params, xi, li, log_ref)
            if log_ref >= math.log(DBL_MIN):
                ref = mpmath.exp(log_ref)
                assert abs(mpmath.mpf(pi) / ref - 1) < 1e-13 + 2.3e-16 * abs(log_ref), (params, xi, pi, ref)
            else:
                assert 0.0 <= pi < DBL_MIN * (1 + 1e-12), (params, xi, pi, log_ref)
