"""Long loops of construction, spline builds and failing calls must not
grow the process: the module runs inside long-lived processes."""

import os

import numpy as np
import pytest

import qel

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
