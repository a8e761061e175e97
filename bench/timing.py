"""What every benchmark here times with: wall-clock medians, and a way to
keep the construction report off the table (it goes straight to fd 1)."""

import contextlib
import os
import statistics
import sys
import time


@contextlib.contextmanager
def quiet_stdout():
    """Silences the construction report, which goes straight to fd 1."""
    sys.stdout.flush()
    saved = os.dup(1)
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(devnull, 1)
        yield
    finally:
        os.dup2(saved, 1)
        os.close(devnull)
        os.close(saved)


def median_time(fn, repeats, setup=None):
    """Median wall time of fn() over `repeats` runs (setup() before each,
    untimed; its result is passed to fn)."""
    times = []
    for _ in range(repeats):
        arg = setup() if setup else None
        start = time.perf_counter()
        fn(arg) if setup else fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)
