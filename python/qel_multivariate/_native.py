"""The native entry points of the extension module that qel_multivariate wraps.

``estep(x, mu, sigma, gamma, chi, psi, second_moments=True)`` returns the
sufficient statistics of one EM step over the rows of ``x`` (an (n, d)
array), as a dict:

``n``
    the number of rows (an int);
``sum_delta``, ``sum_eta``
    the sums over rows of delta_i = E[1/W | x_i] and eta_i = E[W | x_i],
    the mixing variable's posterior moments;
``sum_x``, ``sum_delta_x``
    the sums of x_i and of delta_i x_i, arrays of shape (d,);
``sum_delta_xx``
    the sum of delta_i x_i x_i^T, shape (d, d), or None where
    ``second_moments`` is false;
``log_likelihood``
    the sum of log f(x_i) under the parameters given.

The rows are summed in fixed blocks from the first, so the sums are a
function of the rows alone: the same on any number of threads. Rows holding
NaN or an infinity raise ValueError. With ``blocks=True`` it returns each
block's sums instead, one row of an array per block of ``block_rows`` rows;
``estep_total`` adds such rows in their order into the dict: the blocks of
chunks that start on block boundaries, put one after another, give the very
doubles of the whole array.

``moments(x, centre, second_moments=True, blocks=False)`` sums the rows
themselves in the same blocks (keys ``n``, ``sum`` of x - centre, ``scatter``
of (x - centre)(x - centre)^T or None), and ``moments_total`` adds its
blocks likewise.
"""

from typing import Any

import qel

factor = qel.QEL._mv_factor
density = qel.QEL._mv_density
draws = qel.QEL._mv_rvs
estep = qel.QEL._mv_estep
estep_total = qel.QEL._mv_estep_total
moments = qel.QEL._mv_moments
moments_total = qel.QEL._mv_moments_total
block_rows: int = qel.QEL._mv_block_rows
quiet = qel.QEL._quiet


def refuse_non_real(value: Any) -> None:
    """Raises the library's TypeError where value is not made of real
    numbers (its rule and its words, as qel's added methods say them)."""
    qel.QEL._evaluate("support_lower", 0.0, value, 1.0, 0.0, 1.0)
