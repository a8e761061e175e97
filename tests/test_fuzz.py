"""A fuzz property over the whole surface: parameters and inputs drawn over
the whole double range (log-uniform magnitudes of both signs, zero,
subnormals, the largest doubles, infinities and NaN), every method of QEL
called on short arrays.

- Nothing crashes, hangs or grows memory without bound: a per-example
  watchdog ends the run with every thread's stack if native code (which
  holds the GIL) does not return; an example whose peak resident memory
  rises by more than 512 MiB fails; and outside the sanitized build the
  address space is capped, so that unbounded growth ends in MemoryError
  rather than taking the machine down.
- Valid parameters (a > 0, |b| < a, 0 < scale, all finite; a and scale
  normal doubles): every method answers; pdf >= 0, cdf and sf within
  [0, 1] and monotone, ppf and isf monotone over (0, 1) and finite wherever
  Cantelli's inequality puts the quantile inside the double range; logpdf
  and pdf against an independent reference at two points, cdf against the
  Edgeworth expansion where the shape is nearly Gaussian; the moments
  against their closed forms; partial moments (order 0 the cdf) and
  expected shortfall (at most the quantile, growing with q); rvs without
  NaN; the fit of a drawn sample valid and at least as likely as the
  parameters that drew it, the same from fit_summary, and the same up to
  the factor when the sample is scaled by a power of two;
  the map with few knots; read-only properties that name themselves;
  pickling with every protocol gives the same object.
- At the ends of the tail grid, where quantiles leave the knots for the
  scaled tail beyond: cdf then ppf (sf then isf) gives back x one unit
  either side of each end and on it, and ppf (isf) is finite and monotone
  over the probabilities some units either side of each end's.
- Valid parameters with a subnormal scale are valid parameters: everything
  above holds (the standardised point is a quotient by the scale, whose
  reciprocal overflows there), give or take a few units of the smallest
  subnormal that results in units of x are rounded to.
- Valid parameters with a subnormal a: no crash or hang, a clear exception
  or a value that breaks none of the basic bounds.
- Parameters outside the family: every method gives NaN (rvs: a
  ValueError naming the parameter), the four original methods but for the
  errors named for them (tests/test_outside_family.py).
- Unpickling a state that qel did not write (bool or out-of-range numbers,
  knots that are not finite, not increasing, of the wrong count or of other
  parameters) raises TypeError or ValueError; a written state round-trips.

Deterministic (derandomize, no example database): CI runs the same examples
every time.
"""

import faulthandler
import math
import pickle
import re
import resource
import sys
from contextlib import contextmanager

import mpmath
import numpy as np
import pytest
import scipy.special
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import _qel_test_hooks as hooks
import qel

# The whole-range fuzz: CI runs it, the README's test command leaves it out.
pytestmark = pytest.mark.slow

DBL_MAX = sys.float_info.max
DBL_MIN = sys.float_info.min
TINY = 5e-324
LOG_DBL_MAX = math.log(DBL_MAX)
MAP = "qel_values_from_normal_values"

# Native code holds the GIL, so nothing at the Python level can time out a
# hang; faulthandler's watchdog is a native thread that ends the run with
# every thread's stack.  An example does some milliseconds of work (some
# tens under the sanitizers), so a minute is a hang.
EXAMPLE_SECONDS = 60

# Address space allowed beyond what the process holds when the fuzz starts,
# and the most an example may add to the peak resident memory (an example
# works on arrays of some elements).
MEMORY_HEADROOM = 4 << 30
MEMORY_GROWTH = 512 << 20

FUZZ = settings(
    max_examples=250,
    derandomize=True,
    database=None,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much],
)

# The exceptions that count as clear; anything else (or a crash) fails.
CLEAR = (ValueError, TypeError, RuntimeError, OverflowError)

# What the four original methods may raise for parameters outside the family
# (tests/test_outside_family.py).
BESSEL = re.compile(r"bessel", re.IGNORECASE)
INTEGRATION_BOUNDS = "The domain of integration is not sensible"
PPF_BOUNDS = re.compile(r"Failed to find a suitable (lower|upper) bound for PPF computation\.")
TOO_FEW_KNOTS = "At least two data points are required for spline interpolation"


def status_bytes(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak_resident():
    """Resets the peak resident memory (VmHWM) to the current one, so that
    each example's peak is its own (Linux 4.0 and later); False where that
    is not allowed."""
    try:
        with open("/proc/self/clear_refs", "w") as clear_refs:
            clear_refs.write("5")
        return True
    except OSError:
        return False


def peak_resident():
    return status_bytes("VmHWM")


@contextmanager
def watchdog():
    """Ends the run if the example does not return; fails it if its peak
    resident memory rose more than MEMORY_GROWTH above where it started."""
    # Without the reset, growth beyond the peak so far.
    before = status_bytes("VmRSS") if reset_peak_resident() else peak_resident()
    faulthandler.dump_traceback_later(EXAMPLE_SECONDS, exit=True)
    try:
        yield
    finally:
        faulthandler.cancel_dump_traceback_later()
        # Checked whatever the example raised: the growth is the fault.
        growth = peak_resident() - before
        assert growth < MEMORY_GROWTH, f"one example took {growth / 2**20:.0f} MiB"


def asan_loaded():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


def address_space_in_use():
    return status_bytes("VmSize") or None


@pytest.fixture(scope="module", autouse=True)
def bounded_memory():
    """Caps the address space for this module's tests, so that a method
    that grows memory without bound raises MemoryError (a failure) instead
    of taking the machine down.  Not under AddressSanitizer, which reserves
    terabytes of address space for its shadow memory."""
    in_use = address_space_in_use()
    if asan_loaded() or in_use is None:
        yield
        return
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    limit = in_use + MEMORY_HEADROOM
    if hard != resource.RLIM_INFINITY:
        limit = min(limit, hard)
    if soft != resource.RLIM_INFINITY and soft <= limit:
        yield
        return
    resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


# --- what is drawn ------------------------------------------------------------

SPECIALS = [0.0, -0.0, math.inf, -math.inf, math.nan, TINY, -TINY, DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, 1.0, -1.0]


def magnitudes(low, high):
    """10^e, e uniform on [low, high]: log-uniform magnitudes.  The exponent
    is drawn as an integer and a fraction: hypothesis draws integers evenly
    over a range, where its floats crowd near 0."""
    return st.tuples(st.integers(math.floor(low), math.ceil(high)), st.floats(0.0, 1.0, exclude_max=True)).map(
        lambda t: 10.0 ** min(max(t[0] + t[1], low), high))


def signed(strategy):
    return st.tuples(strategy, st.booleans()).map(lambda t: -t[0] if t[1] else t[0])


# Every double: the special values, log-uniform magnitudes from the
# smallest subnormal to the largest double, and hypothesis's own floats.
doubles = st.one_of(st.sampled_from(SPECIALS), signed(magnitudes(-323.3, 308.25)), st.floats())

# Valid parameters: a and scale log-uniform over the normal range, or over
# 1e-10..1e20 where the accuracy bars apply; b/a anywhere in (-1, 1),
# ending at 1 - 1e-16; loc any finite double.
normal_magnitudes = magnitudes(-307.6, 308.25)
shapes = st.one_of(normal_magnitudes, magnitudes(-10.0, 20.0))
skews = st.one_of(
    st.floats(-1.0, 1.0, exclude_min=True, exclude_max=True),
    st.just(0.0),
    signed(st.integers(1, 16).map(lambda k: 1.0 - 10.0**-k)),
)
locations = st.one_of(st.just(0.0), st.floats(-1e3, 1e3), signed(magnitudes(-323.3, 308.25)))
scales = st.one_of(st.just(1.0), st.floats(0.01, 100.0), normal_magnitudes, magnitudes(-323.3, -307.66))
valid_parameters = st.builds(lambda a, rho, loc, scale: (a, a * rho, loc, scale), shapes, skews, locations, scales)
any_parameters = st.tuples(doubles, doubles, doubles, doubles)
# Two draws in three valid.
parameters = st.one_of(valid_parameters, valid_parameters, any_parameters)

probabilities = st.one_of(
    st.sampled_from([0.0, 1.0, 0.5, TINY, DBL_MIN, 1e-300, 1.0 - 2.0**-53, 2.0**-53]),
    magnitudes(-323.3, 0.0).map(lambda p: min(p, 1.0)),
    magnitudes(-16.0, 0.0).map(lambda q: 1.0 - q),
    st.floats(0.0, 1.0),
)
out_of_range_probabilities = st.sampled_from([math.nan, -0.5, 1.5, -math.inf, math.inf])


def in_family(a, b, loc, scale):
    return all(math.isfinite(v) for v in (a, b, loc, scale)) and a > 0 and abs(b) < a and scale > 0


def kind_of(params):
    """'valid', 'edge' (valid, but a subnormal, outside the promised range)
    or 'invalid'."""
    a, b, loc, scale = params
    if not in_family(a, b, loc, scale):
        return "invalid"
    return "valid" if a >= DBL_MIN else "edge"


# --- references -----------------------------------------------------------------


def shape_moments(a, b):
    """Mean, standard deviation, skewness and excess kurtosis of the
    standardised variable (x - loc)/scale, in mpmath (no overflow)."""
    with mpmath.workdps(40):
        A, B = mpmath.mpf(a), mpmath.mpf(b)
        gamma = mpmath.sqrt((A - B) * (A + B))
        return B / gamma, A / gamma**1.5, 3 * B / (A * mpmath.sqrt(gamma)), 3 * (1 + 4 * (B / A) ** 2) / gamma


def log_scaled_k1(z):
    """log(K1(z) e^z) for an mpmath z > 0: scipy's kve (double) in between,
    the asymptotic series for large z (12 terms: below 1e-30 of the value
    from z = 1000 on), 1/z for tiny z."""
    if z > 1000:
        term = total = mpmath.mpf(1)
        for k in range(1, 13):
            term *= (4 - (2 * k - 1) ** 2) / (k * 8 * z)
            total += term
        return mpmath.log(mpmath.pi / (2 * z)) / 2 + mpmath.log(total)
    if z < 1e-290:
        return -mpmath.log(z) + z  # K1(z) = 1/z + O(z log z)
    return mpmath.log(float(scipy.special.kve(1, float(z))))


def reference_logpdf(a, b, loc, scale, x, y_change=0):
    """log f(x) in mpmath, from the exact binary values of the arguments,
    with y = (x - loc)/scale moved by y_change units of 2^-53 of itself.
    The exponent gamma + b y - a s is formed as -gamma w^2/(1 + sqrt(1 + w^2))
    with w = (a y - b s)/gamma (exact: 1 + w^2 = ((a s - b y)/gamma)^2), at
    a precision that covers the cancellation in a y - b s."""
    with mpmath.workdps(30):
        y0 = (mpmath.mpf(x) - loc) / scale
        size = mpmath.log10(mpmath.mpf(a) * (abs(y0) + 1) + 1)
    with mpmath.workdps(int(40 + size)):
        A, B = mpmath.mpf(a), mpmath.mpf(b)
        y = (mpmath.mpf(x) - mpmath.mpf(loc)) / mpmath.mpf(scale) * (1 + y_change * mpmath.mpf(2) ** -53)
        s = mpmath.sqrt(1 + y * y)
        gamma = mpmath.sqrt((A - B) * (A + B))
        w = (A * y - B * s) / gamma
        exponent = -gamma * w * w / (1 + mpmath.sqrt(1 + w * w))
        z = A * s
        return mpmath.log(A) - mpmath.log(mpmath.pi) - mpmath.log(scale) - mpmath.log(s) + log_scaled_k1(z) + exponent


def edgeworth_cdf(t, skewness, kurtosis):
    """P(T <= t) of a standardised variable by the Edgeworth expansion to the
    terms of order 1/gamma."""
    phi = mpmath.npdf(t)
    he2, he3, he5 = t * t - 1, t**3 - 3 * t, t**5 - 10 * t**3 + 15 * t
    return mpmath.ncdf(t) - phi * (skewness / 6 * he2 + kurtosis / 24 * he3 + skewness**2 / 72 * he5)


def quantile_bound(params, q):
    """By Cantelli's inequality, |x| of the quantile of tail q (either side)
    is at most |loc| + scale (|mean| + sd sqrt(1/q)); in mpmath."""
    a, b, loc, scale = params
    mean, sd, _, _ = shape_moments(a, b)
    with mpmath.workdps(30):
        return abs(mpmath.mpf(loc)) + mpmath.mpf(scale) * (abs(mean) + sd * mpmath.sqrt(1 / mpmath.mpf(q)))


def representable(value):
    return abs(value) < DBL_MAX / 16


# --- calling ------------------------------------------------------------------------


def outcome(function, *args, **kwargs):
    """The result, or the exception, which must be a clear one."""
    try:
        return function(*args, **kwargs)
    except CLEAR as error:
        return error


def failed(result):
    return isinstance(result, BaseException)


def same(x, y):
    """Bit for bit, NaN included; or the same exception."""
    if failed(x) or failed(y):
        return type(x) is type(y) and str(x) == str(y)
    return np.array_equal(np.asarray(x), np.asarray(y), equal_nan=True)


def non_decreasing(values, relative, absolute=0.0):
    values = np.asarray(values)
    return all(values[i] <= values[i + 1] + relative * abs(values[i + 1]) + absolute for i in range(len(values) - 1))


def bulk_points(draw, params, count):
    """Points around the bulk: loc + scale (mean + t sd), t in [-8, 8]."""
    a, b, loc, scale = params
    mean, sd, _, _ = shape_moments(a, b)
    points = []
    for _ in range(count):
        t = draw(st.floats(-8.0, 8.0))
        with mpmath.workdps(30):
            points.append(float(mpmath.mpf(loc) + mpmath.mpf(scale) * (mean + sd * t)))
    return points


# --- the four original methods for parameters outside the family -------------------


def check_original_methods_invalid(q, params, xs, ps):
    """The one rule for sets outside the family: NaN, or one of the errors
    named for the four original methods (tests/test_outside_family.py): the
    input's own (cdf and ppf of NaN, ppf outside [0, 1]) and, where a <= 0,
    the Bessel function's domain error."""
    a = params[0]
    a_at_most_0 = a <= 0

    def bessel_error(result):
        return a_at_most_0 and isinstance(result, ValueError) and bool(BESSEL.search(str(result)))

    def nan_or_bessel(result, what):
        if failed(result):
            assert bessel_error(result), (params, what, result)
        else:
            assert np.all(np.isnan(result)), (params, what, result)

    nan_or_bessel(outcome(q.pdf, xs), "pdf")
    nan_or_bessel(outcome(q.cdf, [x for x in xs if not math.isnan(x)]), "cdf")
    nan_or_bessel(outcome(q.ppf, [p for p in ps if 0 <= p <= 1]), "ppf")
    for method, argument, error, text in (("cdf", math.nan, ValueError, INTEGRATION_BOUNDS),
                                          ("ppf", math.nan, ValueError, INTEGRATION_BOUNDS),
                                          ("ppf", -0.5, RuntimeError, "lower bound"),
                                          ("ppf", 1.5, RuntimeError, "upper bound")):
        result = outcome(getattr(q, method), [argument])
        assert isinstance(result, error) and text in str(result), (params, method, argument, result)
    mapped = outcome(getattr(q, MAP), np.array([-40.0, -6.0, -1.0, 0.0, 2.5, 6.0, 40.0]))
    if failed(mapped) and str(mapped) == TOO_FEW_KNOTS:
        return
    nan_or_bessel(mapped, MAP)


# --- the added methods for parameters outside the family ----------------------------


def check_added_methods_invalid(q, params, xs, ps):
    for method, argument in (("logpdf", xs), ("sf", xs), ("logcdf", xs), ("logsf", xs), ("isf", ps)):
        result = outcome(getattr(q, method), argument)
        assert not failed(result) and np.all(np.isnan(result)), (params, method, result)
    for n in (0, 1, 2):
        result = outcome(q.partial_moment, n, xs)
        assert not failed(result) and np.all(np.isnan(result)), (params, "partial_moment", n, result)
    shortfall = outcome(q.expected_shortfall, ps)
    assert not failed(shortfall) and np.all(np.isnan(shortfall)), (params, "expected_shortfall", shortfall)
    for method in ("mean", "var", "std", "median"):
        value = outcome(getattr(q, method))
        assert not failed(value) and math.isnan(value), (params, method, value)
    moments = q.stats("mvsk")
    assert all(math.isnan(v) for v in moments), (params, moments)
    draws = outcome(q.rvs, 3, random_state=1)
    assert isinstance(draws, ValueError) and re.search(r"\b(a|b|loc|scale)\b", str(draws)), (params, draws)


# --- valid parameters -----------------------------------------------------------------


def tails_pass_the_doubles(a, b):
    """Where 48 decay lengths of the slower tail, 1/(a - |b|) each, pass
    1e300: the partial moments and expected shortfall are then NaN."""
    return min(a - b, a + b) * 1e300 < 48


def in_bar_range(a, b):
    """Where the issue's accuracy bars apply: a from 1e-8 to 1e15, |b|/a up
    to 1 - 1e-9."""
    return 1e-8 <= a <= 1e15 and abs(b) <= (1 - 1e-9) * a


# Relative accuracy (of max(1, |logpdf|), and of pdf) asserted against the
# reference: the bar inside its range, a looser one beyond it.
LOG_DENSITY_BAR = 1e-13
LOG_DENSITY_BEYOND = 1e-9


def check_density_against_reference(q, params, points):
    """logpdf and pdf against the reference at the double x: inside the
    range of the bars to the bar; beyond it to a looser one plus what
    rounding y = (x - loc)/scale to a double moves the truth by (README:
    beyond that range x itself is the limit, "as good as x is")."""
    a, b, loc, scale = params
    inside = in_bar_range(a, b)
    bar = LOG_DENSITY_BAR if inside else LOG_DENSITY_BEYOND
    log_densities = q.logpdf(points)
    densities = q.pdf(points)
    for x, log_density, density in zip(points, log_densities, densities):
        # Where (x - loc) / scale overflows, the density is taken at an
        # infinite y: logpdf -inf (README).
        with np.errstate(all="ignore"):
            y = (np.float64(x) - loc) / scale
        if not math.isfinite(x) or not math.isfinite(y):
            continue
        expected = reference_logpdf(a, b, loc, scale, x)
        if not abs(expected) < DBL_MAX / 2:
            assert log_density == -math.inf or abs(log_density) > DBL_MAX / 4, (params, x, log_density, expected)
            continue
        rounding = 0.0
        if not inside:
            rounding = max(float(abs(reference_logpdf(a, b, loc, scale, x, change) - expected)) for change in (-2, 2))
        tolerance = bar * max(1.0, abs(float(expected))) + rounding
        assert abs(log_density - float(expected)) <= tolerance, ("logpdf", params, x, log_density, float(expected))
        if expected < LOG_DBL_MAX - 1e-9:
            # The density within the band that logpdf's tolerance allows
            # (where the truth underflows, 0 is inside it), give or take a
            # few units of the smallest subnormal.
            assert math.isfinite(density), ("pdf", params, x, density, float(expected))
            with mpmath.workdps(30):
                lowest = mpmath.exp(expected - tolerance) - 4 * TINY
                highest = mpmath.exp(expected + tolerance) + 4 * TINY
            assert lowest <= density <= highest, ("pdf", params, x, density, float(expected), tolerance)


def check_near_gaussian_cdf(q, params, ts):
    """cdf against the Edgeworth expansion, for nearly Gaussian shapes."""
    a, b, loc, scale = params
    mean, sd, skewness, kurtosis = shape_moments(a, b)
    if not (a >= 1e6 and abs(b) <= 0.5 * a):
        return
    for t in ts:
        with mpmath.workdps(40):
            x = float(mpmath.mpf(loc) + mpmath.mpf(scale) * (mean + sd * t))
            if not math.isfinite(x):
                continue
            # The point as the double x has it, and as far as rounding y =
            # (x - loc)/scale to a double moves it:
            # for a beyond 1e20 or so that is a good part of a standard
            # deviation (README: "as good as x is").
            y = (mpmath.mpf(x) - loc) / scale
            actual = (y - mean) / sd
            if abs(actual) > 6:
                continue
            # y is formed as (x - loc) / scale, rounded twice: up to two
            # units of its last place, 2^-51 of itself.
            moved = abs(y) * mpmath.mpf(2) ** -51 / sd
            low = float(edgeworth_cdf(actual - moved, skewness, kurtosis))
            high = float(edgeworth_cdf(actual + moved, skewness, kurtosis))
        got = q.cdf([x])[0]
        assert low - 1e-7 <= got <= high + 1e-7, ("cdf", params, x, float(actual), got, low, high)


def check_even_moments_rise(q, params):
    """Partial moments of even order never fall as x rises, checked on
    ladders of steps of 1e-7 of max(|x - loc|, scale) around the median and
    the quartiles, where their increments are far below what cancellation
    against a whole moment loses: a heavy tail's whole second moment (1e13
    at a = 1, b = 1 - 1e-9) less the part above x once fell by 1.5% from
    x = 2.30 to 2.31.  Orders up to 6 are numbers (inf only past the
    largest double) wherever order 1 is."""
    a, b, loc, scale = params
    anchors = q.ppf([0.25, 0.5, 0.75])
    for anchor in anchors[np.isfinite(anchors)]:
        step = 1e-7 * max(abs(anchor - loc), scale)
        ladder = anchor + step * np.arange(-6, 7)
        if not np.all(np.diff(ladder) > 0):
            continue
        for n in (2, 4, 6):
            values = q.partial_moment(n, ladder)
            assert not np.any(np.isnan(values)), (params, n, ladder, values)
            finite = values[np.isfinite(values)]
            assert non_decreasing(finite, 1e-12, 1e-300), (params, n, ladder, values)


def check_grid_ends(params):
    """The round trips and the quantiles' windows at the tail grid's ends,
    on the standardised record: to 1e-12 of max(|y|, 1) inside the bars'
    range, 1e-9 beyond it; where the grid is the normal limit's, whose ends
    lie 40 standard deviations out with tails far below the doubles, there
    is nothing to round-trip."""
    a, b = params[:2]
    standard = qel.QEL._quiet(a, b)
    grid = hooks.tail_grid(standard)
    if grid["below"][0] < DBL_MIN or grid["above"][-1] < DBL_MIN:
        return
    bar = 1e-12 if in_bar_range(a, b) else 1e-9
    for end, there, back, p0 in ((grid["knots"][0], standard.cdf, standard.ppf, grid["below"][0]),
                                 (grid["knots"][-1], standard.sf, standard.isf, grid["above"][-1])):
        ys = np.array([np.nextafter(end, -math.inf), end, np.nextafter(end, math.inf)])
        again = back(there(ys))
        assert np.all(np.abs(again - ys) <= bar * np.maximum(np.abs(ys), 1.0)), (params, end, ys, again)
        window = [p0]
        for _ in range(12):
            window = [np.nextafter(window[0], -math.inf)] + window + [np.nextafter(window[-1], math.inf)]
        x = back(np.array(window))
        steps = np.diff(x) if back == standard.ppf else -np.diff(x)
        # Monotone to the quantiles' accuracy, as for any probabilities.
        assert np.all(np.isfinite(x)) and np.all(steps >= -1e-11 * np.maximum(np.abs(x[:-1]), 1.0)), (
            params, end, window, x)


def check_valid(q, params, xs, bulk, ps, strict):
    """strict: a a normal double (everything asserted); otherwise a
    subnormal a, where only the basic bounds are."""
    a, b, loc, scale = params
    points = xs + bulk
    real = [x for x in points if not math.isnan(x)]

    def answer(method, *args):
        result = outcome(getattr(q, method), *args)
        if strict:
            assert not failed(result), (params, method, args, result)
        return result

    density = answer("pdf", points)
    if not failed(density):
        values = density[~np.isnan(np.asarray(points))]
        if strict:
            assert np.all(values >= 0) and not np.any(np.isnan(values)), (params, points, density)
            assert np.all(np.isnan(density[np.isnan(np.asarray(points))]))
        else:
            assert not np.any(values < 0), (params, points, density)

    order = np.sort(np.array(real + [-math.inf, math.inf]))
    cumulative = answer("cdf", order)
    survival = answer("sf", order)
    if not failed(cumulative):
        finite = cumulative[~np.isnan(cumulative)]
        assert np.all((finite >= 0) & (finite <= 1)), (params, order, cumulative)
    if strict:
        assert cumulative[0] == 0 and cumulative[-1] == 1 and survival[0] == 1 and survival[-1] == 0, (
            params, cumulative, survival)
        assert np.all((survival >= 0) & (survival <= 1)), (params, order, survival)
        # Each tail to 5e-13 of itself.
        assert non_decreasing(cumulative, 1e-12, 1e-300), (params, order, cumulative)
        assert non_decreasing(survival[::-1], 1e-12, 1e-300), (params, order, survival)
        assert np.all(np.abs(cumulative + survival - 1) <= 1e-15), (params, order, cumulative + survival)
        with np.errstate(divide="ignore"):
            for name, values, logs in (("logcdf", cumulative, q.logcdf(order)), ("logsf", survival, q.logsf(order))):
                assert np.all(logs <= 0) and not np.any(np.isnan(logs)), (params, name, logs)
                normal = values >= DBL_MIN
                assert np.all(np.abs(logs[normal] - np.log(values[normal])) <= 1e-12 * np.maximum(1, np.abs(logs[normal]))), (
                    params, name, order, logs, values)
        log_densities = q.logpdf(points)
        assert not np.any(np.isnan(log_densities[~np.isnan(np.asarray(points))])), (params, points, log_densities)
        # pdf and logpdf agree wherever the density is a normal double, and
        # the density is finite wherever its logarithm is below log DBL_MAX.
        with np.errstate(divide="ignore", invalid="ignore"):
            normal = (density >= DBL_MIN) & np.isfinite(density)
            assert np.all(np.abs(np.log(density[normal]) - log_densities[normal])
                          <= 1e-12 * np.maximum(1, np.abs(log_densities[normal]))), (params, points, density, log_densities)
            assert np.all(np.isfinite(density[log_densities < LOG_DBL_MAX - 1e-9])), (params, points, density, log_densities)
        nan_results = [getattr(q, m)([math.nan])[0] for m in ("logpdf", "sf", "logcdf", "logsf", "isf")]
        assert all(math.isnan(v) for v in nan_results), (params, nan_results)
        # Partial moments: order 0 is the cumulative distribution; order 2
        # grows with z; none is NaN for a number.
        # Orders 1 and 2 are NaN, as documented, where a - |b| is so small
        # that a tail reaches past the largest double.
        lower = [q.partial_moment(n, order) for n in (0, 1, 2)]
        assert not np.any(np.isnan(lower[0])), (params, order, lower[0])
        assert np.all(np.abs(lower[0] - cumulative) <= 1e-12 * cumulative + 1e-300), (params, order, lower[0], cumulative)
        # Beyond the bars' range they are asserted to be numbers, not to
        # be monotone (the README states the limit).
        if tails_pass_the_doubles(a, b):
            assert np.all(np.isnan(lower[1])) and np.all(np.isnan(lower[2])), (params, order, lower)
        else:
            assert not np.any(np.isnan(lower[1])) and not np.any(np.isnan(lower[2])), (params, order, lower)
            if in_bar_range(a, b):
                assert non_decreasing(lower[2], 1e-12, 1e-300), (params, order, lower[2])
            check_even_moments_rise(q, params)
        for n in (-1, 1001):
            with pytest.raises(ValueError):
                q.partial_moment(n, order)

    inner = sorted(p for p in ps if 0 < p < 1)
    quantiles = answer("ppf", inner)
    upper = answer("isf", inner)
    if strict:
        for name, values in (("ppf", quantiles), ("isf", upper[::-1])):
            assert not np.any(np.isnan(values)), (params, name, inner, values)
            finite = np.isfinite(values)
            tolerance = 1e-11 * np.maximum(np.abs(values[finite] - loc), scale) + 4 * np.spacing(np.abs(values[finite]))
            steps = np.diff(values[finite])
            assert np.all(steps >= -(tolerance[1:] + tolerance[:-1])), (params, name, inner, values)
        for p, x, x_upper in zip(inner, quantiles, upper):
            if representable(quantile_bound(params, min(p, 1 - p))):
                assert math.isfinite(x) and math.isfinite(x_upper), (params, p, x, x_upper)
        ends = q.ppf([0.0, 1.0])
        assert not np.any(np.isnan(ends)) and ends[0] <= ends[1], (params, ends)
        assert list(q.isf([0.0, 1.0])) == [math.inf, -math.inf]
        for p in (-0.5, 1.5):
            outside = outcome(q.ppf, [p])
            assert isinstance(outside, RuntimeError) and PPF_BOUNDS.search(str(outside)), (params, p, outside)
            assert math.isnan(q.isf([p])[0])
        nan_quantile = outcome(q.ppf, [math.nan])
        assert isinstance(nan_quantile, ValueError), (params, nan_quantile)
        # Expected shortfall: the mean below the quantile, so at most the
        # quantile, and growing with q; NaN for 0 and outside [0, 1].
        deep_enough = [p for p in inner if p >= 1e-290 and representable(quantile_bound(params, min(p, 1 - p)))]
        shortfall = q.expected_shortfall(deep_enough)
        below = q.ppf(deep_enough)
        if tails_pass_the_doubles(a, b):
            assert np.all(np.isnan(shortfall)), (params, deep_enough, shortfall)
        elif in_bar_range(a, b):
            assert np.all(np.isfinite(shortfall)), (params, deep_enough, shortfall)
            # Each rounded to the subnormals' spacing where the scale is one.
            assert np.all(shortfall <= below + 1e-9 * np.maximum(np.abs(below - loc), scale) + 4 * TINY), (
                params, deep_enough, shortfall, below)
            tolerance = 1e-9 * np.maximum(np.abs(shortfall - loc), scale) + 2 * TINY
            assert np.all(np.diff(shortfall) >= -(tolerance[1:] + tolerance[:-1])), (params, deep_enough, shortfall)
        assert np.all(np.isnan(q.expected_shortfall([0.0, -0.5, 1.5, math.nan]))), params

        check_density_against_reference(q, params, bulk[:1] + [x for x in xs if math.isfinite(x)][:1])

    # The moments: closed forms, finite wherever they are in range.
    mean, sd, skewness, kurtosis = shape_moments(a, b)
    with mpmath.workdps(40):
        expected = {
            "mean": mpmath.mpf(loc) + mpmath.mpf(scale) * mean,
            "var": (mpmath.mpf(scale) * sd) ** 2,
            "std": mpmath.mpf(scale) * sd,
        }
        spread = max(abs(mpmath.mpf(loc)), abs(mpmath.mpf(scale) * mean))
    moments = {name: answer(name) for name in ("mean", "var", "std", "median")}
    if strict:
        for name, value in expected.items():
            if representable(value) and (name == "mean" or value > DBL_MIN):
                tolerance = 1e-12 * (spread if name == "mean" else abs(value)) + (4 * TINY if name == "mean" else 0)
                assert abs(moments[name] - value) <= tolerance, (params, name, moments[name], float(value))
        for name, value in zip("sk", (skewness, kurtosis)):
            got = q.stats(name)
            if representable(value) and abs(value) > DBL_MIN:
                assert abs(got - value) <= 1e-12 * abs(value), (params, name, got, float(value))
        if representable(quantile_bound(params, 0.25)):
            quartiles = q.ppf([0.25, 0.75])
            median = moments["median"]
            tolerance = 1e-11 * max(abs(median - loc), scale)
            assert quartiles[0] - tolerance <= median <= quartiles[1] + tolerance, (params, quartiles, median)

    draws = answer("rvs", 8, 7)
    if not failed(draws):
        assert draws.shape == (8,) and draws.dtype == np.float64
        if strict:
            assert not np.any(np.isnan(draws)), (params, draws)


# --- the fit ---------------------------------------------------------------------------


def check_fit(params, sample, power):
    """The fit of a sample: valid parameters or a clear refusal; scaled by
    2^power it gives the same shape and loc and scale scaled."""
    fitted = outcome(qel.QEL.fit, sample)
    # The summary's estimates and errors are the fit's.
    summary = outcome(qel.QEL.fit_summary, sample)
    assert same(fitted, summary) if failed(fitted) or failed(summary) else tuple(summary.params) == fitted, (
        params, sample, fitted, summary)
    finite = np.all(np.isfinite(sample))
    distinct = len(np.unique(sample)) > 1
    if failed(fitted):
        # Non-finite or all-equal data are refused; a climb that finds no
        # direction says so, and so does a maximum beyond the doubles.
        assert ((isinstance(fitted, ValueError) and not (finite and distinct))
                or isinstance(fitted, (RuntimeError, OverflowError))), (params, sample, fitted)
    else:
        a, b, loc, scale = fitted
        assert all(math.isfinite(v) for v in fitted) and a > 0 and abs(b) < a and scale > 0, (params, sample, fitted)
        spread = np.max(sample) - np.min(sample)
        if params is not None and spread > 1e-10 * np.max(np.abs(sample)):
            # A maximum of the likelihood: at least as likely as the
            # parameters that drew the sample (a fit that stopped early, at
            # its start, is not).  Not for samples spread over a few units
            # in the last place of their values, whose fitted loc cannot be
            # written finely enough against the fitted scale.
            with np.errstate(all="ignore"):
                at_fit = float(np.sum(qel.QEL(*fitted).logpdf(sample)))
                at_truth = float(np.sum(qel.QEL(*params).logpdf(sample)))
            assert at_fit >= at_truth - 1e-9 * max(1.0, abs(at_truth)), ("likelihood", params, sample, fitted,
                                                                          at_fit, at_truth)
    if not (finite and distinct):
        return
    # The factor keeps every non-zero value a normal double.
    exponents = np.frexp(sample[sample != 0])[1]
    lowest, highest = -1021 - int(exponents.min()), 1023 - int(exponents.max())
    if lowest > highest:
        return
    power = min(max(power, lowest), highest)
    scaled = outcome(qel.QEL.fit, np.ldexp(sample, power))
    if failed(fitted) or failed(scaled):
        # The same refusal, or one of them outside the doubles (the fitted
        # loc or scale can be larger or smaller than the data, and the
        # factor takes it past the largest or below the smallest normal
        # double: the fit refuses a subnormal scale).
        def outside(loc_scale, factor):
            with np.errstate(over="ignore", under="ignore"):
                loc, scale = np.ldexp(loc_scale, factor)
            return not (np.isfinite(loc) and np.isfinite(scale) and scale >= DBL_MIN)

        beyond = isinstance(scaled, OverflowError) and not failed(fitted) and outside(fitted[2:], power)
        beyond |= isinstance(fitted, OverflowError) and not failed(scaled) and outside(scaled[2:], -power)
        # Both outside (their messages give their own values).
        beyond |= isinstance(fitted, OverflowError) and isinstance(scaled, OverflowError)
        assert same(fitted, scaled) or beyond, (params, power, fitted, scaled)
        return
    assert scaled[:2] == fitted[:2], (params, power, fitted, scaled)
    # loc and scale are 2^e times the same number for both: exactly the
    # factor apart, unless one of them had to be rounded to a subnormal.
    for got, unscaled in zip(scaled[2:], fitted[2:]):
        if abs(unscaled) >= DBL_MIN:
            assert got == np.ldexp(unscaled, power), (params, power, fitted, scaled)
        elif abs(got) >= DBL_MIN:
            assert unscaled == np.ldexp(got, -power), (params, power, fitted, scaled)


# --- the property ------------------------------------------------------------------------


@FUZZ
@given(parameters, st.data())
def test_every_method_over_the_whole_double_range(params, data):
    draw = data.draw
    kind = kind_of(params)
    points = draw(st.sampled_from([0, 1, 2, 3, 5, 8]))
    xs = draw(st.lists(doubles, min_size=1, max_size=4))
    ps = draw(st.lists(probabilities, min_size=1, max_size=4)) + [0.5]
    protocol = draw(st.integers(0, pickle.HIGHEST_PROTOCOL))
    power = draw(st.integers(-1100, 1100))
    size = draw(st.integers(4, 40))
    bulk = bulk_points(draw, params, 3) if kind != "invalid" else []
    ts = [draw(st.floats(-4.0, 4.0)) for _ in range(2)]

    with watchdog(), np.errstate(all="ignore"):
        q = qel.QEL(*params, spline_points=points)
        assert (q.a, q.b, q.loc, q.scale, q.spline_points) == (*params, points) or any(math.isnan(v) for v in params)

        if kind == "invalid":
            check_original_methods_invalid(q, params, xs, ps)
            check_added_methods_invalid(q, params, xs, ps + draw(st.lists(out_of_range_probabilities, max_size=2)))
        else:
            check_valid(q, params, xs, bulk, ps, strict=kind == "valid")
            if kind == "valid":
                check_near_gaussian_cdf(q, params, ts)
                check_grid_ends(params)
            sample = outcome(q.rvs, size, random_state=size)
            if not failed(sample):
                check_fit(params if kind == "valid" else None, sample, power)

        # The map with few knots: fewer than two are named as such, before
        # any quantile search, whatever the parameters.
        mapped = outcome(getattr(q, MAP), np.array([-6.0, -1.0, 0.0, 2.5, 6.0, math.nan]))
        if points < 2:
            assert isinstance(mapped, RuntimeError) and str(mapped) == TOO_FEW_KNOTS, (params, points, mapped)
        elif kind == "valid":
            # Finite where the outer knots' quantiles (tails of 2.9e-7) are
            # inside the double range; beyond it the spline runs through
            # infinite knots.
            assert not failed(mapped) and math.isnan(mapped[-1]), (params, points, mapped)
            if representable(quantile_bound(params, 2.8e-7)):
                assert np.all(np.isfinite(mapped[:-1])), (params, mapped)

        # Read-only properties name themselves.
        name = draw(st.sampled_from(["a", "b", "loc", "scale", "spline_points"]))
        with pytest.raises(AttributeError, match=f"'{name}'"):
            setattr(q, name, 2)

        # Every protocol gives the same object back, with its spline.
        copy = pickle.loads(pickle.dumps(q, protocol=protocol))
        assert repr(copy) == repr(q)
        probe = xs + bulk
        for method, argument in (("pdf", probe), ("logpdf", probe), (MAP, np.array([-6.0, -1.0, 0.0, 2.5, 6.0]))):
            assert same(outcome(getattr(copy, method), argument), outcome(getattr(q, method), argument)), (
                params, method, protocol)


@FUZZ
@given(st.lists(doubles, min_size=0, max_size=12), st.integers(-1100, 1100))
def test_fit_of_any_data(sample, power):
    """Any data: a valid fit or a clear refusal, and the same up to the
    factor when scaled by a power of two."""
    sample = np.array(sample, dtype=float)
    with watchdog():
        if len(sample) < 4:
            with pytest.raises(ValueError, match="needs at least 4 data points"):
                qel.QEL.fit(sample)
            return
        check_fit(None, sample, power)


# --- unpickling what qel did not write ----------------------------------------------


def replace(state, index, value):
    return state[:index] + (value,) + state[index + 1:]


def with_knots(state, knots, points=None):
    return state[:4] + (state[4] if points is None else points, knots)


# (name, change of a written state with knots, expected error).
MUTATIONS = [
    ("a bool", lambda s, d: replace(s, 0, d(st.booleans())), TypeError),
    ("b bool", lambda s, d: replace(s, 1, d(st.booleans())), TypeError),
    ("loc numpy bool", lambda s, d: replace(s, 2, np.bool_(d(st.booleans()))), TypeError),
    ("scale bool", lambda s, d: replace(s, 3, True), TypeError),
    ("float beyond double", lambda s, d: replace(s, d(st.integers(0, 3)), d(st.sampled_from([10**400, -(10**400), 2**1024]))),
     TypeError),
    ("float as text", lambda s, d: replace(s, d(st.integers(0, 3)), "1.5"), TypeError),
    ("points bool", lambda s, d: replace(s, 4, True), TypeError),
    ("points beyond 64 bits", lambda s, d: replace(s, 4, d(st.sampled_from([2**64, 2**64 + 3, 10**400]))), TypeError),
    ("points float", lambda s, d: replace(s, 4, float(s[4])), TypeError),
    ("points negative", lambda s, d: replace(s, 4, -d(st.integers(1, 2**70))), ValueError),
    ("knots as list", lambda s, d: with_knots(s, list(s[5])), TypeError),
    ("knots float32", lambda s, d: with_knots(s, s[5].astype(np.float32)), TypeError),
    ("knot not finite", lambda s, d: with_knots(s, np.where(np.arange(s[4]) == d(st.integers(0, s[4] - 1)),
                                                             d(st.sampled_from([math.nan, math.inf, -math.inf])), s[5])),
     ValueError),
    ("knots reversed", lambda s, d: with_knots(s, s[5][::-1].copy()), ValueError),
    ("knot moved", lambda s, d: with_knots(s, s[5] + np.where(np.arange(s[4]) == (s[4] - 1) // 2,
                                                              1e-6 * max(abs(s[5][(s[4] - 1) // 2] - s[2]), s[3]), 0.0)),
     ValueError),
    ("knots of loc + scale/2", lambda s, d: replace(s, 2, s[2] + s[3] / 2), ValueError),
    ("one knot more", lambda s, d: with_knots(s, np.append(s[5], s[5][-1])), ValueError),
    ("one knot fewer", lambda s, d: with_knots(s, s[5][:-1].copy())
     if s[4] > 2 else with_knots(s, s[5][:1].copy(), points=1), ValueError),
    ("knots for fewer than 2 points", lambda s, d: (lambda n: with_knots(s, s[5][:n].copy(), points=n))(d(st.integers(0, 1))),
     ValueError),
]


def unchanged(changed, state):
    return (all(type(x) is type(y) and (x == y or (x != x and y != y)) for x, y in zip(changed[:5], state[:5]))
            and isinstance(changed[5], np.ndarray) and changed[5].dtype == state[5].dtype
            and np.array_equal(changed[5], state[5]))


# Valid shapes of moderate size (the whole range is the first property's),
# and sets outside the family, whose state has no knots (they get no spline).
moderate_parameters = st.one_of(
    st.builds(lambda a, rho, loc, scale: (a, a * rho, loc, scale), magnitudes(-3.0, 3.0), skews,
              st.floats(-1e3, 1e3), magnitudes(-2.0, 2.0)),
    st.tuples(st.floats(0.1, 10.0), st.floats(-20.0, 20.0), st.just(0.0), st.just(1.0)),
)


@FUZZ
@given(moderate_parameters,
       st.integers(2, 9), st.sampled_from(MUTATIONS), st.integers(0, pickle.HIGHEST_PROTOCOL), st.data())
def test_unpickling_refuses_what_qel_did_not_write(params, points, mutation, protocol, data):
    name, change, error = mutation
    with watchdog():
        q = qel.QEL(*params, spline_points=points)
        if failed(outcome(getattr(q, MAP), np.zeros(0))):
            return
        state = q.__getstate__()
        # What qel wrote, it reads, through every protocol.
        copy = pickle.loads(pickle.dumps(q, protocol=protocol))
        assert copy.__getstate__()[:5] == state[:5] and np.array_equal(copy.__getstate__()[5], state[5])
        if state[5] is None and "knot" in name:
            return  # a set outside the family has no spline, so no knots to change
        changed = change(state, data.draw)
        if unchanged(changed, state) or (name == "knots of loc + scale/2" and not math.isfinite(changed[2])):
            return  # rounding left the state as it was (or no state)
        blank = qel.QEL.__new__(qel.QEL)
        refused = outcome(blank.__setstate__, changed)
        assert isinstance(refused, error), (name, params, points, refused)
        # Nothing half-built: the same blank object takes the written state.
        blank.__setstate__(state)
        assert repr(blank) == repr(q)
