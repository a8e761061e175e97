"""The multivariate NIG over a Dask array whose row chunks live on workers:
the fit (the E-step's sums per chunk on the workers, added on the driver in
chunk order, the M-step on the driver through the in-memory fit's own
code), and logpdf, pdf and rvs by chunk.

Dask is imported here, on first use, so that qel never needs it.
"""

import numpy as np

from qel import QEL

NEEDS_DASK = "this needs dask (pip install 'dask[array]', and distributed for a cluster)"


def _dask():
    try:
        import dask
        import dask.array as da
    except ImportError as missing:
        raise ImportError(f"{NEEDS_DASK}: {missing}") from missing
    return dask, da


def _rows(x, d=None):
    """x as a float64 Dask array of shape (n, d) with each row chunk holding
    whole rows."""
    _, da = _dask()
    if not isinstance(x, da.Array):
        raise TypeError(f"X must be a dask array, got {type(x).__name__}")
    if x.ndim != 2 or (d is not None and x.shape[1] != d):
        want = f"(n, {d})" if d is not None else "(n, d)"
        raise ValueError(f"X must have shape {want}, got {x.shape}")
    if x.dtype != np.float64:
        x = x.astype(np.float64)
    if len(x.chunks[1]) != 1:
        x = x.rechunk({1: -1})
    return x


def _chunk_sums(chunk, centre, mu, sigma, gamma, chi, psi, second_moments):
    return QEL._mv_estep(chunk - centre, mu, sigma, gamma, chi, psi, second_moments)


def _chunk_scan(chunk):
    """The chunk's row count, column sums and first row holding NaN or an
    infinity (-1 where none does)."""
    bad = np.flatnonzero(~np.all(np.isfinite(chunk), axis=1))
    return chunk.shape[0], chunk.sum(axis=0), int(bad[0]) if bad.size else -1


def _chunk_scatter(chunk, centre):
    centred = chunk - centre
    return centred.T @ centred


def _chunk_log_likelihood(chunk, law):
    return float(np.sum(law.logpdf(chunk)))


def _add(parts):
    """The chunks' sums added in chunk order (the same order for the same
    chunking, whichever worker finished first)."""
    total = dict(parts[0])
    for part in parts[1:]:
        for key, value in part.items():
            total[key] = None if value is None else total[key] + value
    return total


def _each_chunk(x, function, *args):
    """function(chunk, *args) for every row chunk of x, computed, in chunk order."""
    dask, _ = _dask()
    task = dask.delayed(function, pure=True)
    return dask.compute(*[task(chunk, *args) for chunk in x.to_delayed()[:, 0]])


def estep(x, mu, sigma, gamma, chi, psi, second_moments=True, centre=None):
    """The E-step's sums over the rows of the Dask array x (less centre, if
    given), as QEL._mv_estep gives them over an in-memory array: each
    chunk's on a worker, their total on the driver."""
    x = _rows(x, len(mu))
    centre = np.zeros(x.shape[1]) if centre is None else centre
    return _add(_each_chunk(x, _chunk_sums, centre, mu, sigma, gamma, chi, psi, second_moments))


def fit(x, symmetric=False, tol=1e-10, max_iter=5000):
    """MultivariateNIG.fit over the rows of a Dask array: the same start,
    MCECM iterations, stopping rule and convention, each E-step's sums by
    chunk on the workers and added on the driver, where the M-step runs.
    The parameters are those of the in-memory fit of the same rows to about
    1e-12 relative (the sums are the same terms added in another grouping);
    the rows stay on the workers (persisted once)."""
    from . import _fit
    from ._law import MultivariateNIG

    dask, _ = _dask()
    _fit.check_options(tol, max_iter)
    x = _rows(x)
    (x,) = dask.persist(x)
    scans = _each_chunk(x, _chunk_scan)
    offset = 0
    for rows, _, bad in scans:
        if bad >= 0:
            raise ValueError(_fit.non_finite_row_message(offset + bad))
        offset += rows
    n, d = offset, x.shape[1]
    _fit.check_size(n, d)
    centre = sum(column_sums for _, column_sums, _ in scans) / n
    covariance = sum(_each_chunk(x, _chunk_scatter, centre)) / n
    start = _fit.start_from_covariance(covariance)

    def sums(p, second_moments=True):
        return estep(x, p.mu, p.sigma, p.gamma, p.chi, p.psi, second_moments, centre)

    p, iterations, converged = _fit.run_mcecm(sums, start, symmetric, tol, max_iter)
    law = MultivariateNIG(p.mu + centre, p.sigma, p.gamma, p.chi, p.psi)
    log_likelihood = sum(_each_chunk(x, _chunk_log_likelihood, law))
    return _fit.fitted(law, log_likelihood, n, d, symmetric, iterations, converged, sample=None)


def _log_density(chunk, model, log):
    return model.logpdf(chunk) if log else model.pdf(chunk)


def _bare(model):
    """The law alone, without a fit's summary, which would work out its
    standard errors on the data to pickle itself to the workers."""
    return type(model)(model.mu, model.sigma, model.gamma, model.chi, model.psi)


def _density(model, x, log):
    x = _rows(x, model.dim)
    return x.map_blocks(_log_density, _bare(model), log, drop_axis=1, dtype=np.float64)


def logpdf(model, x):
    """model.logpdf at the rows of the Dask array x (n, d): a Dask array of
    x's row chunks, each value that of the in-memory call."""
    return _density(model, x, True)


def pdf(model, x):
    """model.pdf at the rows of the Dask array x (n, d), as logpdf."""
    return _density(model, x, False)


def _draw_chunk(model, rows, seed):
    return model.rvs(rows, random_state=seed)


def rvs(model, size, chunks, random_state=None):
    """size exact draws of model as a Dask array of shape (size, d), row
    chunks of `chunks` rows (an int, or a tuple of row counts).

    Chunk k draws from the k-th child of the SeedSequence random_state (an
    int, a SeedSequence, or None for fresh entropy): the
    same random_state and chunking give the same draws on any cluster and at
    any thread count; another chunking gives other draws of the same law."""
    dask, da = _dask()
    if isinstance(random_state, np.random.SeedSequence):
        seed = random_state
    elif random_state is None or isinstance(random_state, (int, np.integer)):
        seed = np.random.SeedSequence(random_state)
    else:
        raise TypeError("random_state must be None, an int or a numpy.random.SeedSequence for draws over "
                        f"Dask chunks, got {type(random_state).__name__}")
    rows = da.core.normalize_chunks((chunks,), (int(size),))[0]
    d = model.dim
    task = dask.delayed(_draw_chunk, pure=True)
    # The children named by their index, not by seed.spawn, which would
    # depend on what the caller spawned from it before.
    children = [np.random.SeedSequence(seed.entropy, spawn_key=seed.spawn_key + (k,), pool_size=seed.pool_size)
                for k in range(len(rows))]
    model = _bare(model)
    blocks = [da.from_delayed(task(model, n, child), shape=(n, d), dtype=np.float64)
              for n, child in zip(rows, children)]
    return da.concatenate(blocks, axis=0) if blocks else da.empty((0, d), chunks=((0,), (d,)))
