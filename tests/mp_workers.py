"""Work for child processes started by multiprocessing (importable by name,
as the spawn start method requires)."""

import numpy as np

PARAMS = (1.3, -0.4, 0.5, 2.0)
X = np.linspace(-6.0, 8.0, 41)
P = np.linspace(0.02, 0.98, 17)
V = np.linspace(-5.5, 5.5, 23)


def all_methods(q):
    return [q.pdf(X), q.cdf(X), q.ppf(P), q.qel_values_from_normal_values(V)]


def compute_all(_):
    import qel

    return all_methods(qel.QEL(*PARAMS))


def map_bound_method(method, chunks, start_method):
    """Maps a bound method of a QEL object over chunks in a pool of the given
    start method: the object travels to the workers by pickling."""
    import multiprocessing

    with multiprocessing.get_context(start_method).Pool(2) as pool:
        return pool.map(method, chunks)
