"""The multivariate normal-inverse Gaussian distribution over qel's native
core: density, exact simulation, a maximum-likelihood fit by EM, and the
projections of a portfolio to the univariate ``qel.QEL``.

``MultivariateNIG(mu, sigma, gamma, chi, psi)`` is the law of
X = mu + W gamma + sqrt(W) A Z with Sigma = A A^T, Z standard normal and
W ~ GIG(-1/2, chi, psi), the inverse Gaussian (McNeil, Frey and Embrechts'
parametrisation with lambda = -1/2, as R's ``ghyp``). A fit returns the law
with E[W] = 1 (chi = psi).

``fit_dask``, ``logpdf_dask``, ``pdf_dask`` and ``rvs_dask`` do the same
over a Dask array's row chunks on a cluster's workers (Dask is imported
only when they are called).
"""

from ._dask import fit_dask, logpdf_dask, pdf_dask, rvs_dask
from ._fit import MultivariateFitResult
from ._law import CONVENTIONS, MultivariateNIG

__all__ = ["CONVENTIONS", "MultivariateFitResult", "MultivariateNIG", "fit_dask", "logpdf_dask", "pdf_dask",
           "rvs_dask"]
