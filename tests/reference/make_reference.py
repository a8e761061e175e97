"""Computes the stored reference values with mpmath and writes them to
reference_values.json beside this file.  mpmath's K1 costs milliseconds a
call, so each tail integral takes a second or more: the values are made
once, by

    .venv/bin/python tests/reference/make_reference.py

and kept.  Nothing here uses qel.

Every probability is the integral of the density over the tail on x's own
side (the smaller one), out to infinity, with the range split within a few
decay lengths of x and around the bulk: a tail's mass sits near x, and an
integral that does not split there can look converged and be wrong in the
fourth digit.  Each value is checked against a second method: SciPy's
`quad` over the same pieces with SciPy's own density where that is a
normal double, otherwise mpmath's Gauss-Legendre rule over a different
split.  Quantiles are Newton iterations on the log of the tail, each step
adding the short integral between two iterates.
"""

import json
import math
import multiprocessing
import os
import sys
import warnings

import mpmath
from mpmath import mpf
from scipy import integrate, special, stats

from nig_mpmath import density

HERE = os.path.dirname(os.path.abspath(__file__))
DPS = 18
DBL_MIN = 2.2250738585072014e-308

# (a, b, loc, scale), points as offsets from loc in scales.  Points beyond
# the cut-offs of the cumulative distribution are left out of "cdf" (it is
# exactly 0 or 1 there by definition) but kept for the tail probabilities.
CDF_CASES = [
    ((1.5, 0.5, 0.0, 1.0), [-59.5, -30, -5, -1, -0.25, 0, 0.5, 1, 2, 10, 45]),
    ((1.5, 0.5, 100.0, 1.0), [-1, 0, 10]),
    ((1.5, 0.5, 20000.0, 1.0), [-2, 0, 0.7]),
    ((1.5, 0.5, 0.0, 100.0), [-40, -1e-6, 0, 5]),
    ((1.5, 0.5, -3.0, 0.01), [-8, 0, 1]),
    ((50.0, 49.0, 0.0, 1.0), [-2, 0.001, 2, 4, 4.9, 6, 8, 12, 20]),
    ((0.8, -0.3, 2.0, 3.0), [-50, -1, 0, 4, 30]),
    # heavy tails and strong skew
    ((0.1, 0.09, 0.0, 1.0), [-200, -59.9, -5, 0, 1, 10, 61, 500, 3000]),
    ((0.2, 0.0, 0.0, 1.0), [-59.9, -1, 0, 150]),
    ((1.0, 0.9, 0.0, 1.0), [-3, 0, 5, 60, 90]),
    ((1.0, 0.99, 0.0, 1.0), [-2, 0, 1.72, 20, 200]),
    ((0.05, 0.0, 0.0, 1.0), [-300, -10, 0, 40]),
    ((0.002, 0.001, 0.0, 1.0), [-2000, -10, 0, 3, 100, 4000]),
    ((1.0, -0.999, 5.0, 2.0), [-3000, -100, -3, 0, 2, 30]),
    # large a
    ((1000.0, 999.0, 0.0, 1.0), [0.748, 10, 20, 22.36, 30, 60]),
    ((200.0, 0.0, 0.0, 1.0), [-4.5, -0.3, 0, 0.1, 1]),
    ((1000.0, 0.0, 10000.0, 1.0), [-0.1, -0.03, 0, 0.02, 0.12]),
]

PPF_CASES = [
    ((1.5, 0.5, 0.0, 1.0), [1e-9, 1e-4, 0.1, 0.5, 0.9, 0.9999]),
    ((1.5, 0.5, 20000.0, 1.0), [0.001, 0.5, 0.95]),
    ((1.5, 0.5, 0.0, 100.0), [0.01, 0.5, 0.99]),
    ((50.0, 49.0, 0.0, 1.0), [1e-12, 0.2, 0.5, 0.999]),
    ((0.8, -0.3, 2.0, 3.0), [0.05, 0.6, 0.97]),
    ((0.1, 0.09, 0.0, 1.0), [1e-12, 0.3, 0.9, 1 - 1e-12]),
    ((1.0, 0.99, 0.0, 1.0), [1e-12, 0.5, 0.99, 1 - 1e-12]),
    ((0.05, 0.0, 0.0, 1.0), [1e-12, 0.25, 0.75]),
    ((0.5, 0.0, 0.0, 1.0), [1e-12, 0.1]),
    ((0.002, 0.001, 0.0, 1.0), [1e-12, 0.5, 1 - 1e-12]),
    ((1000.0, 999.0, 0.0, 1.0), [1e-12, 0.5, 1 - 1e-12]),
    ((1.0, -0.999, 5.0, 2.0), [1e-12, 0.5, 0.9]),
]

# Far tails for the tail methods (sf, logcdf, logsf): beyond the cut-offs,
# where the density underflows, and where the tail is barely a normal double.
FAR_CASES = [
    ((1.5, 0.5, 0.0, 1.0), [-1e4, -300, -100, 100, 300, 700, 1e4]),
    ((5.0, -1.5, 0.0, 1.0), [10, -150]),
    ((1.0, 0.0, 0.0, 1.0), [25, -700]),
    ((0.002, 0.001, 0.0, 1.0), [-1e5, 3e5]),
    ((1000.0, 999.0, 0.0, 1.0), [-0.5, 100, 500]),
    ((50.0, 49.0, 0.0, 1.0), [-8, -20]),
    ((0.8, -0.3, 2.0, 3.0), [-2000, 500]),
]

# Normal scores of knots of the default 200-knot grid (i * 10/199 - 5), whose
# quantiles the map passes through, for heavy-tailed and skewed sets.
KNOT_INDICES = [0, 20, 99, 150, 199]
KNOT_CASES = [(1.0, 0.9, 0.0, 1.0), (0.1, 0.09, 0.0, 1.0), (1000.0, 999.0, 0.0, 1.0)]

# Normal scores between the knots of the default grid, for the default map.
MAP_SCORES = [-4.99, -4.7, -3.3, -2.1, -1.234, -0.5, -0.02, 0.013, 0.4, 1.1, 1.9, 2.6, 3.05, 4.2, 4.97]


def log_density_double(a, b, loc, scale, x):
    """The log of the density in double precision through SciPy's
    exponentially scaled K1: the second method's integrand."""
    y = (x - loc) / scale
    s = math.sqrt(1 + y * y)
    z = a * s
    g = math.sqrt((a - b) * (a + b))
    return math.log(a) + math.log(special.kve(1, z)) - z - math.log(math.pi * s) + g + b * y - math.log(scale)


class Distribution:
    def __init__(self, a, b, loc, scale):
        self.params = (a, b, loc, scale)
        a, b, loc, scale = (mpf(v) for v in self.params)
        self.loc, self.scale = loc, scale
        gamma = mpmath.sqrt(a * a - b * b)
        self.mean = loc + scale * b / gamma
        self.sd = scale * a / gamma**1.5
        self.decay = {True: (a - b) / scale, False: (a + b) / scale}
        self.peer = stats.norminvgauss(*self.params[:2], loc=self.params[2], scale=self.params[3])

    def pdf(self, t):
        return density(*self.params, t)

    def splits(self, x, upper):
        """Distances from x at which to split the tail on x's `upper` (or
        lower) side: decay lengths and bulk widths near x, and the bulk."""
        sign = 1 if upper else -1
        d = 1 / self.decay[upper]
        u = [k * d for k in (0.25, 1, 4, 16, 64, 256)] + [k * self.sd for k in (0.25, 1, 4)]
        bulk = [self.loc + self.scale * k for k in (-20, -5, -2, -1, -0.5, 0, 0.5, 1, 2, 5, 20)]
        bulk += [self.mean + self.sd * k for k in (-8, -4, -2, -1, 0, 1, 2, 4, 8)]
        u += [sign * (m - x) for m in bulk]
        return [mpf(0)] + sorted(v for v in u if v > 0) + [mpmath.inf]

    def tail(self, x, upper):
        """The tail as f(x) times the integral of f(x +- u) / f(x) over u:
        the ratio is an ordinary number however deep x lies."""
        x = mpf(x)
        sign = 1 if upper else -1
        log_fx = mpmath.log(self.pdf(x))
        ratio = lambda u: mpmath.exp(mpmath.log(self.pdf(x + sign * u)) - log_fx)
        return mpmath.exp(log_fx) * mpmath.quad(ratio, self.splits(x, upper))

    def second_tail(self, x, upper):
        """The same integral in double precision with SciPy: another Bessel
        function, another quadrature."""
        sign = 1 if upper else -1
        pts = [float(v) for v in self.splits(mpf(x), upper)]
        # Relative to the largest density at the split points, so that a
        # tail that runs through the bulk cannot overflow.
        log_ref = max(log_density_double(*self.params, x + sign * u) for u in pts[:-1])
        ratio = lambda u: math.exp(log_density_double(*self.params, x + sign * u) - log_ref)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            total = sum(integrate.quad(ratio, lo, hi, epsabs=0, epsrel=1e-13, limit=500)[0]
                        for lo, hi in zip(pts[:-1], pts[1:]))
        return log_ref + math.log(total)

    def between(self, x0, x1):
        if x0 == x1:
            return mpf(0)
        """The density integrated from x0 to x1, relative to f(x0)."""
        lo, hi = (x0, x1) if x0 < x1 else (x1, x0)
        u = [v for v in self.splits(lo, True)[1:-1] if v < hi - lo]
        log_f = mpmath.log(self.pdf(lo))
        ratio = lambda v: mpmath.exp(mpmath.log(self.pdf(lo + v)) - log_f)
        value = mpmath.exp(log_f) * mpmath.quad(ratio, [mpf(0)] + u + [hi - lo])
        return value if x0 < x1 else -value

    def quantile(self, p, upper):
        """x with P(X > x) = p (upper) or P(X <= x) = p."""
        p = mpf(p)
        try:
            start = float((self.peer.isf if upper else self.peer.ppf)(float(p)))
        except Exception:
            start = math.nan
        if not math.isfinite(start):
            start = float(self.mean)
        x = mpf(start)
        t = self.tail(x, upper)
        for _ in range(200):
            f = self.pdf(x)
            step = (mpmath.log(t) - mpmath.log(p)) * t / f
            step = step if upper else -step
            limit = 8 * abs(float(self.sd)) + 8 / float(self.decay[upper])
            if abs(step) > limit:
                step = math.copysign(limit, float(step))
            x_new = x + step
            t = t - self.between(x, x_new) if upper else t + self.between(x, x_new)
            x = x_new
            if abs(step) < mpf(10) ** (-(DPS - 4)) * max(abs(x - self.loc), self.scale):
                break
        else:
            raise RuntimeError(f"no convergence for {self.params}, p={p}")
        # A fresh tail at the result guards against drift in the sums.
        final = self.tail(x, upper)
        if abs(final / p - 1) > mpf(10) ** (-(DPS - 6)):
            raise AssertionError(f"quantile drifted for {self.params}, p={p}: {final}")
        return x


def tail_job(case):
    """Both tails at every point of one parameter set: the outermost tails
    in full, the others by adding the integral over each gap between
    neighbouring points, so the real line is integrated about once per side;
    every value is then checked against the second method."""
    mpmath.mp.dps = DPS
    params, offsets = case
    dist = Distribution(*params)
    xs = sorted(params[2] + params[3] * offset for offset in offsets)
    gaps = [dist.between(mpf(lo), mpf(hi)) for lo, hi in zip(xs[:-1], xs[1:])]
    below = [dist.tail(xs[0], False)]
    for gap in gaps:
        below.append(below[-1] + gap)
    above = [dist.tail(xs[-1], True)]
    for gap in reversed(gaps):
        above.append(above[-1] + gap)
    above.reverse()
    out = []
    for x, lower, upper in zip(xs, below, above):
        for value, side in ((lower, False), (upper, True)):
            second = dist.second_tail(x, side)
            if abs(second - float(mpmath.log(value))) > 1e-10 * max(1.0, abs(second)):
                raise AssertionError(f"methods disagree for {params} at {x}: {value} against exp({second})")
        out.append({"params": list(params), "x": x, "lower": mpmath.nstr(lower, 22), "upper": mpmath.nstr(upper, 22)})
    print(f"tails {params} done", file=sys.stderr, flush=True)
    return out


def ppf_job(case):
    mpmath.mp.dps = DPS
    params, probabilities = case
    dist = Distribution(*params)
    out = []
    for p in probabilities:
        upper = p > 0.5
        # The exact double p; above 1/2 its complement, which is exact too.
        target = (mpf(1) - mpf(p)) if upper else mpf(p)
        x = dist.quantile(target, upper)
        out.append({"params": list(params), "p": p, "ppf": mpmath.nstr(x, 22)})
    print(f"ppf {params} done", file=sys.stderr, flush=True)
    return out


def knot_job(params):
    mpmath.mp.dps = DPS
    dist = Distribution(*params)
    out = []
    for i in KNOT_INDICES:
        z = i * (10.0 / 199) + -5.0
        p = 0.5 * math.erfc(-z / math.sqrt(2.0))  # the knot's probability, as a double
        upper = p > 0.5
        x = dist.quantile((mpf(1) - mpf(p)) if upper else mpf(p), upper)
        out.append({"params": list(params), "knot": i, "ppf": mpmath.nstr(x, 22)})
    return out


def map_job(_):
    mpmath.mp.dps = DPS
    dist = Distribution(1.5, 0.5, 0.0, 1.0)
    out = []
    for v in MAP_SCORES:
        p = mpmath.ncdf(mpf(v))
        upper = p > 0.5
        x = dist.quantile(1 - p if upper else p, upper)
        out.append({"params": [1.5, 0.5, 0.0, 1.0], "v": v, "ppf": mpmath.nstr(x, 22)})
    return out


def far_job(case):
    rows = tail_job(case)
    for row in rows:
        row["log_lower"] = mpmath.nstr(mpmath.log(mpf(row["lower"])), 22)
        row["log_upper"] = mpmath.nstr(mpmath.log(mpf(row["upper"])), 22)
    return rows


def run(job):
    fn, arg = job
    return fn.__name__, fn(arg)


KEYS = {"tail_job": "tails", "ppf_job": "ppf", "knot_job": "knots", "map_job": "map", "far_job": "far"}


def main():
    """With key names as arguments (tails, ppf, knots, map, far), only those
    tables are computed afresh; the others are kept from the stored file."""
    jobs = ([(tail_job, c) for c in CDF_CASES] + [(ppf_job, c) for c in PPF_CASES] +
            [(knot_job, c) for c in KNOT_CASES] + [(map_job, None)] + [(far_job, c) for c in FAR_CASES])
    only = set(sys.argv[1:])
    if only:
        jobs = [job for job in jobs if KEYS[job[0].__name__] in only]
    # Finished jobs are kept in a cache beside the output, so that a run that
    # fails part-way can be resumed; it is removed once the table is written.
    cache_path = os.path.join(HERE, "reference_values.partial.jsonl")
    done = {}
    if os.path.exists(cache_path):
        with open(cache_path) as f:
            for line in f:
                entry = json.loads(line)
                done[entry["job"]] = (entry["name"], entry["rows"])
    key = lambda job: f"{job[0].__name__}:{job[1]!r}"
    pending = [job for job in jobs if key(job) not in done]
    with multiprocessing.Pool(os.cpu_count()) as pool, open(cache_path, "a") as cache:
        for job, (name, rows) in zip(pending, pool.imap(run, pending, chunksize=1)):
            done[key(job)] = (name, rows)
            cache.write(json.dumps({"job": key(job), "name": name, "rows": rows}) + "\n")
            cache.flush()
    results = [done[key(job)] for job in jobs]
    path = os.path.join(HERE, "reference_values.json")
    table = {}
    if only and os.path.exists(path):
        with open(path) as f:
            table = {k: v for k, v in json.load(f).items() if k != "dps" and k not in only}
    for name, rows in results:
        table.setdefault(KEYS[name], []).extend(rows)
    with open(path, "w") as f:
        json.dump({"dps": DPS, **table}, f, indent=1)
        f.write("\n")
    os.remove(cache_path)
    print(f"wrote {path}", file=sys.stderr)


if __name__ == "__main__":
    main()
