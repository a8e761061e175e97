#pragma once
// Fixed Gauss rules over the offsets [0, length] from a base point (length
// may be negative): the 10-point Gauss-Legendre rule, and the 21-point
// Kronrod extension that shares its nodes, so that one pass gives both and
// their difference measures the error of the 10-point rule.  f is called
// with offsets, which the caller adds to its base exactly, so that no node
// is rounded to the spacing of doubles near the base.

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>

namespace qel {

// The integral of f over the offsets from 0 to length (negative for a
// length below 0).  f may return any value that adds and scales by a
// double, so that integrals sharing their nodes share the evaluations.
template <class F>
auto gauss10(const F& f, double length) {
    using rule = boost::math::quadrature::gauss<double, 10>;
    const auto& x = rule::abscissa();
    const auto& w = rule::weights();
    const double half = 0.5 * length;
    const double centre = half;
    decltype(f(centre)) sum{};
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += w[i] * (f(centre - half * x[i]) + f(centre + half * x[i]));
    }
    return sum * half;
}

struct GaussKronrod {
    double gauss;
    double kronrod;
};

template <class F>
GaussKronrod gauss_kronrod21(const F& f, double length) {
    using kronrod = boost::math::quadrature::gauss_kronrod<double, 21>;
    using gauss = boost::math::quadrature::gauss<double, 10>;
    const auto& x = kronrod::abscissa();  // x[0] = 0; the odd ones are the Gauss nodes
    const auto& wk = kronrod::weights();
    const auto& wg = gauss::weights();
    const double half = 0.5 * length;
    const double centre = half;
    double k = wk[0] * f(centre);
    double g = 0.0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double pair = f(centre - half * x[i]) + f(centre + half * x[i]);
        k += wk[i] * pair;
        if (i % 2 == 1) {
            g += wg[i / 2] * pair;
        }
    }
    return {g * half, k * half};
}

}  // namespace qel
