"""Long loops of construction, spline builds and failing calls must not
grow the process: the module runs inside long-lived processes."""

import os

import numpy as np
import pytest

import qel

from conftest import run_python

# AddressSanitizer holds freed memory in quarantine, so resident size says
# nothing about leaks under it; its own leak checker is the tool there.
pytestmark = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""), reason="resident size is meaningless under AddressSanitizer"
)

PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def growth(step, iterations, warmup):
    """Resident growth over `iterations` calls of step(), after `warmup`
    calls have filled the allocators' pools."""
    for _ in range(warmup):
        step()
    before = resident_bytes()
    for _ in range(iterations):
        step()
    return resident_bytes() - before


def construct_and_drop():
    q = qel.QEL(1.2, 0.3, 0.0, 1.0)
    q.pdf(np.array([0.0, 1.0]))


def build_and_drop():
    q = qel.QEL(1.2, 0.3, 0.0, 1.0, 12)
    q.qel_values_from_normal_values(np.array([0.0, 1.0]))


BAD_A = qel.QEL(-1.0, 0.0)
DEFAULT = qel.QEL()


def failing_calls():
    for call, arg in [
        (DEFAULT.ppf, np.array([-1.0])),  # bracket failure
        (DEFAULT.cdf, np.array([np.nan])),  # quadrature domain error
        (DEFAULT.pdf, np.zeros((2, 2))),  # not 1-D
        (DEFAULT.pdf, ["text"]),  # not convertible
        (BAD_A.pdf, np.array([0.5])),  # Bessel domain error
        (BAD_A.qel_values_from_normal_values, np.array([0.5])),  # failed spline build
    ]:
        try:
            call(arg)
        except (RuntimeError, ValueError, TypeError):
            pass
        else:
            raise AssertionError("expected a failure")


# A leak of one record, spline or exception per iteration (a hundred bytes
# or more) would add megabytes over these counts.
@pytest.mark.parametrize(
    "step, iterations",
    [(construct_and_drop, 20000), (build_and_drop, 3000), (failing_calls, 4000)],
    ids=["construct", "build spline", "failing calls"],
)
def test_no_growth(step, iterations):
    grown = growth(step, iterations, warmup=iterations // 5)
    assert grown < 1 << 20, f"resident size grew by {grown / 2**20:.1f} MiB"


# Per-element parameters with every (a, b) distinct: the call used to keep
# one record per pair alive to its end (1 kB each once cdf has laid out its
# tails, 300 bytes for pdf), 10 GB for ten million pairs.  The grouping
# needs a few integers per element; records are let go a block at a time.
@pytest.mark.parametrize("method, pairs", [("cdf", 100_000), ("pdf", 1_000_000)])
def test_distinct_pairs_cost_a_few_integers_each_not_a_record(method, pairs):
    child = run_python(
        f"""
        import resource
        import numpy as np
        from qel_scipy import norminvgauss

        rng = np.random.default_rng(1)
        a = 1.0 + rng.random({pairs})
        b = 0.5 * a * rng.uniform(-1.0, 1.0, {pairs})
        x = rng.standard_normal({pairs})
        norminvgauss.{method}(x[:1000], a[:1000], b[:1000])  # allocators and cache warmed
        peak = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        before = peak()
        out = norminvgauss.{method}(x, a, b)
        print("EXTRA", peak() - before - out.nbytes)
        """
    )
    extra = int(child.stdout.split("EXTRA")[1])
    # 10 million pairs: some hundreds of MB.
    assert extra <= 64 * pairs + (16 << 20), f"{extra / pairs:.0f} bytes per pair"
