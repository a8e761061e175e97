"""The multivariate NIG over a Dask array whose row chunks live on workers:
the fit (each E-step's sums per chunk on the workers, added on the driver
in chunk order, the MCECM loop and its M-step on the driver: the in-memory
fit's own loop), and logpdf, pdf and rvs by chunk.

Dask is imported on first use, so that qel never needs it.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy

if TYPE_CHECKING:
    from ._fit import Parameters
    from ._law import MultivariateNIG

NEEDS_DASK = "this needs dask (pip install 'dask[array]', and distributed for a cluster)"


def _dask() -> tuple[Any, Any]:
    try:
        import dask
        import dask.array
    except ImportError as missing:
        raise ImportError(f"{NEEDS_DASK}: {missing}") from missing
    return dask, dask.array


def _rows(x: Any, d: int | None = None) -> Any:
    """x as a float64 Dask array of shape (n, d), each chunk whole rows."""
    _, da = _dask()
    if not isinstance(x, da.Array):
        raise TypeError(f"x must be a dask array, got {type(x).__name__}")
    if x.ndim != 2 or (d is not None and x.shape[1] != d):
        raise ValueError(f"x must have shape (n, {'d' if d is None else d}), got {x.shape}")
    if x.dtype != numpy.float64:
        x = x.astype(numpy.float64)
    if len(x.chunks[1]) != 1:
        x = x.rechunk({1: -1})
    return x


def _each_chunk(x: Any, function: Any, *args: Any) -> tuple[Any, ...]:
    """function(chunk, *args) for every row chunk of x, computed where the
    chunks are, returned in chunk order."""
    dask, _ = _dask()
    task = dask.delayed(function, pure=True)
    return tuple(dask.compute(*[task(chunk, *args) for chunk in x.to_delayed()[:, 0]]))


def _chunk_sums(chunk: Any, centre: Any, p: Parameters, second_moments: bool) -> dict[str, Any]:
    return p.sums(chunk - centre, second_moments)


def _chunk_scan(chunk: Any) -> tuple[int, Any, int]:
    """The chunk's row count, column sums and first row holding NaN or an
    infinity (-1 where none does)."""
    bad = numpy.flatnonzero(~numpy.all(numpy.isfinite(chunk), axis=1))
    return chunk.shape[0], chunk.sum(axis=0), int(bad[0]) if bad.size else -1


def _chunk_scatter(chunk: Any, centre: Any) -> Any:
    centred = chunk - centre
    return centred.T @ centred


def _chunk_log_likelihood(chunk: Any, law: MultivariateNIG) -> float:
    return float(numpy.sum(law.logpdf(chunk)))


def _add(parts: tuple[dict[str, Any], ...]) -> dict[str, Any]:
    """The chunks' sums added in chunk order: the same total for the same
    chunking, whichever worker finished first."""
    total = dict(parts[0])
    for part in parts[1:]:
        for key, value in part.items():
            total[key] = None if value is None else total[key] + value
    return total


def estep_sums(x: Any, p: Parameters, second_moments: bool = True, centre: Any = None) -> dict[str, Any]:
    """The E-step's sums at p over the rows of the Dask array x less centre
    (zero where None), as the native E-step gives them over an array in
    memory: each chunk's on its worker, their total on the driver."""
    x = _rows(x, p.mu.shape[0])
    shift = numpy.zeros(x.shape[1]) if centre is None else centre
    return _add(_each_chunk(x, _chunk_sums, shift, p, second_moments))


def fit_dask(x: Any, symmetric: bool = False, tol: float = 1e-10, max_iter: int = 5000) -> MultivariateNIG:
    """``MultivariateNIG.fit`` over the rows of a Dask array of shape (n, d).

    The same checks, start, MCECM iterations, stopping rule and convention
    (E[W] = 1) as the in-memory fit, by the same loop: each E-step's sums
    per row chunk on the workers, added on the driver in chunk order, and
    the M-step on the driver. The rows are persisted on the workers once
    and never gathered. The result equals the in-memory fit of the same
    rows to about 1e-12 relative: the sums are the same terms added in
    another grouping, which no chunking avoids.

    ``fit_result`` holds the log-likelihood, AIC, BIC, iterations and
    convergence; its standard errors need the sample in memory (fit it with
    ``MultivariateNIG.fit`` for them) and raise RuntimeError here.
    """
    from . import _fit
    from ._law import MultivariateNIG

    dask, _ = _dask()
    _fit.check_options(tol, max_iter)
    (x,) = dask.persist(_rows(x))
    scans = _each_chunk(x, _chunk_scan)
    n = 0
    for rows, _, bad in scans:
        if bad >= 0:
            raise ValueError(_fit.non_finite_row_message(n + bad))
        n += rows
    d = x.shape[1]
    _fit.check_size(n, d)
    centre = sum(column_sums for _, column_sums, _ in scans) / n
    covariance = sum(_each_chunk(x, _chunk_scatter, centre)) / n

    def sums(p: Parameters, second_moments: bool) -> dict[str, Any]:
        return estep_sums(x, p, second_moments, centre)

    p, iterations, converged = _fit.run_mcecm(sums, _fit.start_from_covariance(covariance), symmetric, tol,
                                              max_iter)
    law = MultivariateNIG(p.mu + centre, p.sigma, p.gamma, p.chi, p.psi)
    log_likelihood = sum(_each_chunk(x, _chunk_log_likelihood, law))
    return _fit.fitted(law, log_likelihood, n, d, symmetric, iterations, converged, sample=None)


def _bare(law: MultivariateNIG) -> MultivariateNIG:
    """The law alone: a fit's summary would work out its standard errors on
    the whole sample to pickle itself to the workers."""
    return type(law)(law.mu, law.sigma, law.gamma, law.chi, law.psi)


def _chunk_density(chunk: Any, law: MultivariateNIG, log: bool) -> Any:
    return law.logpdf(chunk) if log else law.pdf(chunk)


def _density(law: MultivariateNIG, x: Any, log: bool) -> Any:
    rows = _rows(x, law.dim)
    return rows.map_blocks(_chunk_density, _bare(law), log, drop_axis=1, dtype=numpy.float64)


def logpdf_dask(law: MultivariateNIG, x: Any) -> Any:
    """``law.logpdf`` at the rows of the Dask array x (n, d): a Dask array
    of shape (n,) in x's row chunks, each value the in-memory call's."""
    return _density(law, x, True)


def pdf_dask(law: MultivariateNIG, x: Any) -> Any:
    """``law.pdf`` at the rows of the Dask array x (n, d), as logpdf_dask."""
    return _density(law, x, False)


def _chunk_draws(law: MultivariateNIG, rows: int, seed: numpy.random.SeedSequence) -> Any:
    return law.rvs(rows, random_state=seed)


def rvs_dask(law: MultivariateNIG, size: int, chunks: Any, random_state: Any = None) -> Any:
    """``size`` exact draws of law as a Dask array of shape (size, d), in
    row chunks of ``chunks`` rows (an int, or a tuple of row counts).

    Chunk k draws from the k-th child (spawn key + (k,)) of the
    SeedSequence ``random_state`` (an int, a SeedSequence, or None for
    fresh entropy): the same random_state and chunking give the same draws
    on any cluster and at any thread count; another chunking gives other
    draws of the same law."""
    dask, da = _dask()
    if isinstance(random_state, numpy.random.SeedSequence):
        seed = random_state
    elif random_state is None or (isinstance(random_state, (int, numpy.integer))
                                  and not isinstance(random_state, bool)):
        seed = numpy.random.SeedSequence(random_state)
    else:
        raise TypeError("rvs_dask: random_state must be None, an int or a numpy.random.SeedSequence, got "
                        f"{type(random_state).__name__}")
    counts = da.core.normalize_chunks((chunks,), (int(size),))[0]
    d = law.dim
    bare = _bare(law)
    task = dask.delayed(_chunk_draws, pure=True)
    # Children named by their index, not by seed.spawn, whose result depends
    # on what was spawned from seed before.
    children = [numpy.random.SeedSequence(seed.entropy, spawn_key=seed.spawn_key + (k,), pool_size=seed.pool_size)
                for k in range(len(counts))]
    blocks = [da.from_delayed(task(bare, rows, child), shape=(rows, d), dtype=numpy.float64)
              for rows, child in zip(counts, children)]
    if not blocks:
        return da.zeros((0, d), chunks=((0,), (d,)))
    return da.concatenate(blocks, axis=0)
