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
NaN or an infinity raise ValueError. Sums of several chunks add up as the
statistics of their union (within rounding), which is how a fit spreads
over workers.
"""

import qel

factor = qel.QEL._mv_factor
density = qel.QEL._mv_density
draws = qel.QEL._mv_rvs
estep = qel.QEL._mv_estep
quiet = qel.QEL._quiet
