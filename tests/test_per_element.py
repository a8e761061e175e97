"""Per-element parameters: grouping by distinct (a, b), the standardised
records, loc and scale per element, and the records kept across calls."""

import numpy as np
import pytest
from scipy import stats

import qel
import qel_scipy

from conftest import digests_with_one_and_two_threads, load_reference, run_python, tail_probability

OURS = qel_scipy.norminvgauss


def test_stored_tails_in_one_call_with_every_parameter_per_element():
    """Every stored tail row (30 parameter sets, deep tails included) in one
    call, each element with its own a, b, loc and scale, against the
    stored mpmath values; SciPy, where it is further off than 1e-12, is
    further off than qel."""
    rows = load_reference("tails") + load_reference("far")
    params = np.array([row["params"] for row in rows])
    x = np.array([row["x"] for row in rows])
    a, b, loc, scale = params.T
    order = np.random.default_rng(3).permutation(len(rows))  # interleave the pairs
    x, a, b, loc, scale = x[order], a[order], b[order], loc[order], scale[order]
    rows = [rows[i] for i in order]
    upper = np.array([float(row["upper"]) for row in rows])
    lower = np.array([float(row["lower"]) for row in rows])
    sf = OURS.sf(x, a, b, loc, scale)
    cdf = OURS.cdf(x, a, b, loc, scale)
    normal = upper > 2.3e-308
    np.testing.assert_allclose(sf[normal], upper[normal], rtol=1e-12)
    on_lower_side = (lower < upper) & (lower > 2.3e-308)
    np.testing.assert_allclose(cdf[on_lower_side], lower[on_lower_side], rtol=1e-12)
    logsf = OURS.logsf(x, a, b, loc, scale)
    log_upper = np.array([float(np.log(u)) if u > 0 else np.nan for u in upper])
    finite = np.isfinite(log_upper)
    np.testing.assert_allclose(logsf[finite], log_upper[finite], rtol=1e-13, atol=1e-13)
    with np.errstate(all="ignore"):
        import warnings

        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            peer = stats.norminvgauss.sf(x, a, b, loc, scale)
    apart = normal & ~np.isclose(sf, peer, rtol=1e-12, atol=0)
    assert np.all(np.abs(sf[apart] - upper[apart]) <= np.abs(peer[apart] - upper[apart]))


def test_stored_quantiles_in_one_call():
    rows = load_reference("ppf")
    params = np.array([row["params"] for row in rows])
    p = np.array([row["p"] for row in rows])
    expected = np.array([float(row["ppf"]) for row in rows])
    got = OURS.ppf(p, *params.T)
    scale = np.maximum(np.abs(expected - params[:, 2]), params[:, 3])
    assert np.all(np.abs(got - expected) <= 1e-12 * scale)


def test_entropy_against_stored_mpmath_values():
    import json
    import os

    path = os.path.join(os.path.dirname(__file__), "reference", "entropy_reference.json")
    with open(path) as f:
        rows = json.load(f)["entropy"]
    params = np.array([row["params"] for row in rows])
    expected = np.array([float(row["entropy"]) for row in rows])
    got = OURS.entropy(*params.T)
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-13)


# (a, b) pairs interleaved among many points, loc and scale per element.
PAIRS = [(1.5, 0.5), (0.3, -0.25), (7.0, 6.5), (1.0, 0.0), (40.0, -10.0)]


def grouped_inputs(n=4000, seed=7):
    rng = np.random.default_rng(seed)
    which = rng.integers(0, len(PAIRS), n)
    a = np.array([PAIRS[k][0] for k in which])
    b = np.array([PAIRS[k][1] for k in which])
    loc = rng.uniform(-5, 5, n)
    scale = rng.uniform(0.1, 10, n)
    u = rng.uniform(0.001, 0.999, n)
    return which, a, b, loc, scale, u


@pytest.mark.parametrize("method", ["pdf", "logpdf", "cdf", "logcdf", "sf", "logsf", "ppf", "isf"])
def test_grouped_elements_as_separate_records(method):
    """Each element, grouped among others, gives what a record of its own
    parameters gives: bit for bit for valid arguments, loc and scale
    applied as the record applies them."""
    which, a, b, loc, scale, u = grouped_inputs(n=60)
    first = u if method in ("ppf", "isf") else loc + scale * (u - 0.5) * 6
    got = getattr(OURS, method)(first, a, b, loc, scale)
    for i in range(first.size):
        record = qel.QEL(a[i], b[i], loc[i], scale[i])
        assert got[i] == getattr(record, method)(first[i : i + 1])[0]


def test_grouped_draws_follow_each_pairs_distribution():
    which, a, b, loc, scale, _ = grouped_inputs(n=200_000, seed=11)
    draws = OURS.rvs(a, b, loc, scale, random_state=np.random.default_rng(5))
    assert draws.shape == a.shape
    for k, (pa, pb) in enumerate(PAIRS):
        mine = which == k
        standardised = (draws[mine] - loc[mine]) / scale[mine]
        # SciPy's cdf is a quadrature per point (up to milliseconds in the
        # heavy tails): 2,000 draws a pair still tell pairs apart.
        assert stats.kstest(standardised[:2000], stats.norminvgauss(pa, pb).cdf).pvalue > 1e-3


def test_records_inside_calls_print_nothing():
    child = run_python(
        """
        import numpy as np, qel_scipy
        a = np.linspace(1.0, 3.0, 33)
        qel_scipy.norminvgauss.cdf(np.zeros(33), a, 0.5)
        qel_scipy.norminvgauss(1.5, 0.5).ppf([0.1, 0.9])
        qel_scipy.norminvgauss.rvs(a, 0.5, random_state=1)
        import qel
        qel.QEL()
        """
    )
    assert len(child.stdout.splitlines()) == 1 and child.stdout.startswith("QEL is using:")


def test_results_survive_the_record_cache():
    """A pair evicted by 300 others is rebuilt to the same values."""
    x = np.linspace(-3, 3, 7)
    first = OURS.cdf(x, 1.25, -0.5)
    others = np.linspace(2.0, 3.0, 300)
    OURS.cdf(np.zeros(300), others, 0.5)
    np.testing.assert_array_equal(OURS.cdf(x, 1.25, -0.5), first)


def test_grouped_results_do_not_depend_on_threads():
    script = """
    import hashlib, numpy as np, qel_scipy
    rng = np.random.default_rng(1)
    pairs = rng.uniform(0.5, 5.0, (500, 1)) * np.array([1.0, 0.5])
    idx = rng.integers(0, 500, 20_000)
    a, b = pairs[idx, 0], pairs[idx, 1]
    out = [qel_scipy.norminvgauss.cdf(rng.normal(size=20_000), a, b),
           qel_scipy.norminvgauss.ppf(rng.uniform(size=20_000), a, b, 1.0, 2.0),
           qel_scipy.norminvgauss.rvs(a, b, size=20_000, random_state=3)]
    print("DIGEST", hashlib.sha256(b"".join(o.tobytes() for o in out)).hexdigest())
    """
    one, two = digests_with_one_and_two_threads(script)
    assert one == two and len(one) == 1
