#pragma once
// Fixed Gauss rules over [lo, hi]: the 10-point Gauss-Legendre rule, and the
// 21-point Kronrod extension that shares its nodes, so that one pass gives
// both and their difference measures the error of the 10-point rule.

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>

namespace qel {

template <class F>
double gauss10(const F& f, double lo, double hi) {
    using rule = boost::math::quadrature::gauss<double, 10>;
    const auto& x = rule::abscissa();
    const auto& w = rule::weights();
    const double centre = 0.5 * (lo + hi);
    const double half = 0.5 * (hi - lo);
    double sum = 0.0;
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
GaussKronrod gauss_kronrod21(const F& f, double lo, double hi) {
    using kronrod = boost::math::quadrature::gauss_kronrod<double, 21>;
    using gauss = boost::math::quadrature::gauss<double, 10>;
    const auto& x = kronrod::abscissa();  // x[0] = 0; the odd ones are the Gauss nodes
    const auto& wk = kronrod::weights();
    const auto& wg = gauss::weights();
    const double centre = 0.5 * (lo + hi);
    const double half = 0.5 * (hi - lo);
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
