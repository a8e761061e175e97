"""What every benchmark here times with: wall-clock medians, and a way to
keep the construction report off the table (it goes straight to fd 1)."""

import contextlib
import json
import os
import statistics
import subprocess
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


def ns(seconds):
    """Seconds as nanoseconds, right-aligned for a table's column."""
    return f"{seconds * 1e9:10.1f}"


def print_goals(goals):
    """Each goal, (what, measured, goal, whether a larger measure is
    better), with its verdict."""
    for text, value, goal, larger in goals:
        met = value >= goal if larger else value <= goal
        print(f"- {text}: {value:.3g} ({'at least' if larger else 'at most'} {goal:g}) {'ok' if met else 'MISSED'}")


def child_result(script, threads, arguments, variables=("OMP_NUM_THREADS",)):
    """The last line of `script --child ARGUMENTS` as JSON, run in a fresh
    process with each of `variables` set to `threads` (or removed, for the
    default threads, where `threads` is None)."""
    env = dict(os.environ)
    for name in variables:
        env.pop(name, None)
        if threads is not None:
            env[name] = str(threads)
    command = [sys.executable, os.path.abspath(script), "--child", *arguments]
    run = subprocess.run(command, capture_output=True, text=True, env=env, check=True)
    return json.loads(run.stdout.strip().splitlines()[-1])
