"""The multivariate NIG over a Dask array whose row chunks live on workers:
the fit (each E-step's sums per chunk on the workers, added on the driver
in chunk order, the MCECM loop and its M-step on the driver: the in-memory
fit's own loop), and logpdf, pdf and rvs by chunk.

The native code sums rows, and draws them, in fixed blocks of
``_native.block_rows`` rows counted from the first row. Here every chunk
starts on a block boundary (the rows are rechunked where they do not), so a
chunk's blocks are blocks of the whole array: the workers return each
block's sums, the driver adds all blocks in their order as the in-memory
call does, and a chunk of draws starts its streams at its first block. The
fit and the draws are then the in-memory doubles whatever the chunking.

Dask is imported on first use, so that qel never needs it.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy

from . import _native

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


def _aligned_counts(counts: tuple[int, ...]) -> tuple[int, ...]:
    """Row counts with the same total whose chunks start on block
    boundaries: each boundary moved down to a multiple of the block."""
    rows = _native.block_rows
    n = sum(counts)
    edges = [0]
    boundary = 0
    for count in counts[:-1]:
        boundary += count
        cut = boundary // rows * rows
        if cut > edges[-1]:
            edges.append(cut)
    if n > edges[-1] or n == 0:
        edges.append(n)
    return tuple(b - a for a, b in zip(edges, edges[1:]))


def _block_aligned(x: Any) -> Any:
    """x with every row chunk starting on a block boundary."""
    counts = _aligned_counts(tuple(int(c) for c in x.chunks[0]))
    return x if counts == x.chunks[0] else x.rechunk({0: counts})


def _each_chunk(x: Any, function: Any, *args: Any) -> tuple[Any, ...]:
    """function(chunk, *args) for every row chunk of x, computed where the
    chunks are, returned in chunk order."""
    dask, _ = _dask()
    task = dask.delayed(function, pure=True)
    return tuple(dask.compute(*[task(chunk, *args) for chunk in x.to_delayed()[:, 0]]))


def _chunk_sums(chunk: Any, centre: Any, p: Parameters, second_moments: bool) -> Any:
    """The chunk's E-step sums, block by block."""
    return _native.estep(chunk - centre, p.mu, p.sigma, p.gamma, p.chi, p.psi, second_moments, True)


def _chunk_scan(chunk: Any) -> tuple[int, Any, int]:
    """The chunk's row count, the block sums of its columns and its first
    row holding NaN or an infinity (-1 where none does)."""
    bad = numpy.flatnonzero(~numpy.all(numpy.isfinite(chunk), axis=1))
    blocks = _native.moments(chunk, numpy.zeros(chunk.shape[1]), False, True)
    return chunk.shape[0], blocks, int(bad[0]) if bad.size else -1


def _chunk_scatter(chunk: Any, centre: Any) -> Any:
    return _native.moments(chunk, centre, True, True)


def _chunk_log_likelihood(chunk: Any, law: MultivariateNIG) -> Any:
    from . import _fit

    return _native.moments(_fit.column(law.logpdf(chunk)), numpy.zeros(1), False, True)


def estep_sums(x: Any, p: Parameters, second_moments: bool = True, centre: Any = None) -> dict[str, Any]:
    """The E-step's sums at p over the rows of the Dask array x less centre
    (zero where None), the very doubles of the native E-step over the same
    rows in memory: each chunk's blocks on its worker, all blocks added in
    their order on the driver."""
    x = _block_aligned(_rows(x, p.mu.shape[0]))
    shift = numpy.zeros(x.shape[1]) if centre is None else centre
    return _estep_sums(x, p, second_moments, shift)


def _estep_sums(x: Any, p: Parameters, second_moments: bool, centre: Any) -> dict[str, Any]:
    blocks = numpy.concatenate(_each_chunk(x, _chunk_sums, centre, p, second_moments))
    result: dict[str, Any] = _native.estep_total(blocks, x.shape[1], second_moments)
    return result


def fit_dask(x: Any, symmetric: bool = False, tol: float = 1e-10, max_iter: int = 5000) -> MultivariateNIG:
    """``MultivariateNIG.fit`` over the rows of a Dask array of shape (n, d).

    The same checks, start, MCECM iterations, stopping rule and convention
    (E[W] = 1) as the in-memory fit, by the same loop: each E-step's sums
    per row chunk on the workers, added on the driver, and the M-step on
    the driver. The rows are rechunked so that every chunk starts on a
    multiple of ``_native.block_rows`` rows, persisted on the workers once
    and never gathered. Every sum (the mean, the start's covariance, the
    E-steps, the final log-likelihood) is the in-memory fit's, block for
    block, so the result equals ``MultivariateNIG.fit`` of the same rows
    bit for bit, at any chunking and on any scheduler.

    ``fit_result`` holds the log-likelihood, AIC, BIC, iterations and
    convergence; its standard errors need the sample in memory (fit it with
    ``MultivariateNIG.fit`` for them) and raise RuntimeError here.
    """
    from . import _fit
    from ._law import MultivariateNIG

    dask, _ = _dask()
    _fit.check_options(tol, max_iter)
    (x,) = dask.persist(_block_aligned(_rows(x)))
    scans = _each_chunk(x, _chunk_scan)
    n = 0
    for rows, _, bad in scans:
        if bad >= 0:
            raise ValueError(_fit.non_finite_row_message(n + bad))
        n += rows
    d = x.shape[1]
    _fit.check_size(n, d)
    centre = _fit.centre_of(_native.moments_total(numpy.concatenate([blocks for _, blocks, _ in scans]), d, False))
    covariance = _fit.covariance_of(_native.moments_total(numpy.concatenate(_each_chunk(x, _chunk_scatter, centre)),
                                                          d, True))

    def sums(p: Parameters, second_moments: bool) -> dict[str, Any]:
        return _estep_sums(x, p, second_moments, centre)

    p, iterations, converged = _fit.run_mcecm(sums, _fit.start_from_covariance(covariance), symmetric, tol,
                                              max_iter)
    law = MultivariateNIG(p.mu + centre, p.sigma, p.gamma, p.chi, p.psi)
    log_likelihood = _fit.total_of_column(
        _native.moments_total(numpy.concatenate(_each_chunk(x, _chunk_log_likelihood, _bare(law))), 1, False))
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


def _chunk_draws(law: MultivariateNIG, rows: int, random_state: Any, first_block: int) -> Any:
    return law._draw_rows(rows, random_state, first_block)


def rvs_dask(law: MultivariateNIG, size: int, chunks: Any, random_state: Any = None) -> Any:
    """``size`` exact draws of law as a Dask array of shape (size, d), in
    row chunks of about ``chunks`` rows (an int, or a tuple of row counts):
    each chunk boundary is moved down to a multiple of
    ``_native.block_rows`` rows, so that every chunk starts on one of the
    sampler's blocks.

    ``random_state`` is None, an int or a numpy.random.SeedSequence (None
    draws fresh entropy once, on the driver). Each chunk draws its blocks
    from the streams that ``law.rvs(size, random_state)`` gives them, so
    the result is the in-memory draw's doubles, whatever the chunking, the
    cluster and the thread count."""
    dask, da = _dask()
    if random_state is None:
        random_state = numpy.random.SeedSequence()
    elif not (isinstance(random_state, numpy.random.SeedSequence)
              or (isinstance(random_state, (int, numpy.integer)) and not isinstance(random_state, bool))):
        raise TypeError("rvs_dask: random_state must be None, an int or a numpy.random.SeedSequence, got "
                        f"{type(random_state).__name__}")
    counts = _aligned_counts(tuple(int(c) for c in da.core.normalize_chunks((chunks,), (int(size),))[0]))
    d = law.dim
    bare = _bare(law)
    task = dask.delayed(_chunk_draws, pure=True)
    blocks = []
    first_row = 0
    for rows in counts:
        blocks.append(da.from_delayed(task(bare, rows, random_state, first_row // _native.block_rows),
                                      shape=(rows, d), dtype=numpy.float64))
        first_row += rows
    if not blocks or int(size) == 0:
        return da.zeros((0, d), chunks=((0,), (d,)))
    return da.concatenate(blocks, axis=0)
