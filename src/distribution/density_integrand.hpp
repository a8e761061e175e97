#pragma once

#include <cmath>

#include "density.hpp"

namespace qel {

struct QEL;

// The density as the quadrature sees it: non-finite values (0 * inf far in
// a tail, NaN from out-of-range parameters) count as 0, so that they cannot
// stop the integration.  Errors of the density pass through.
struct DensityIntegrand {
    const QEL* q;

    double operator()(double t) const {
        const double density = pdf_at(*q, t);
        return std::isfinite(density) ? density : 0.0;
    }
};

}  // namespace qel
