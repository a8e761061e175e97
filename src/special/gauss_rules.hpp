#pragma once
// Fixed Gauss rules over the offsets [0, length] from a base point (length
// may be negative): the 10-point Gauss-Legendre rule, and the 21-point
// Kronrod extension that shares its nodes, so that one pass gives both and
// their difference measures the error of the 10-point rule.  f is called
// with offsets, which the caller adds to its base exactly, so that no node
// is rounded to the spacing of doubles near the base.

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>

#include <array>
#include <cstddef>
#include <type_traits>

namespace qel {

constexpr std::size_t gauss10_nodes = 10;
constexpr std::size_t kronrod21_nodes = 21;
// Boost keeps the nodes at and above the middle.
static_assert(std::tuple_size_v<std::decay_t<decltype(boost::math::quadrature::gauss<double, 10>::abscissa())>> ==
              gauss10_nodes / 2);
static_assert(std::tuple_size_v<std::decay_t<
                  decltype(boost::math::quadrature::gauss_kronrod<double, 21>::abscissa())>> ==
              (kronrod21_nodes + 1) / 2);

// The 10-point rule's nodes over [0, length], as offsets, in pairs placed
// symmetrically about the middle: the order gauss10_of takes their values.
inline std::array<double, gauss10_nodes> gauss10_offsets(double length) {
    using rule = boost::math::quadrature::gauss<double, 10>;
    const auto& x = rule::abscissa();
    const double half = 0.5 * length;
    const double centre = half;
    std::array<double, gauss10_nodes> offsets{};
    for (std::size_t i = 0; i < x.size(); ++i) {
        offsets[2 * i] = centre - half * x[i];
        offsets[2 * i + 1] = centre + half * x[i];
    }
    return offsets;
}

// The 10-point rule from the integrand's values at gauss10_offsets(length).
// The values may be anything that adds and scales by a double.
template <class T>
T gauss10_of(const T* values, double length) {
    using rule = boost::math::quadrature::gauss<double, 10>;
    const auto& w = rule::weights();
    const double half = 0.5 * length;
    T sum{};
    for (std::size_t i = 0; i < w.size(); ++i) {
        sum += w[i] * (values[2 * i] + values[2 * i + 1]);
    }
    return sum * half;
}

// The integral of f over the offsets from 0 to length (negative for a
// length below 0).  f may return any value that adds and scales by a
// double, so that integrals sharing their nodes share the evaluations.
template <class F>
auto gauss10(const F& f, double length) {
    const std::array<double, gauss10_nodes> offsets = gauss10_offsets(length);
    std::array<decltype(f(offsets[0])), gauss10_nodes> values;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        values[i] = f(offsets[i]);
    }
    return gauss10_of(values.data(), length);
}

struct GaussKronrod {
    double gauss;
    double kronrod;
};

// The 21-point rule's nodes over [0, length]: the middle first, then pairs
// placed symmetrically about it (the odd pairs the 10-point rule's), the
// order gauss_kronrod21_of takes their values.
inline std::array<double, kronrod21_nodes> kronrod21_offsets(double length) {
    using kronrod = boost::math::quadrature::gauss_kronrod<double, 21>;
    const auto& x = kronrod::abscissa();  // x[0] = 0; the odd ones are the Gauss nodes
    const double half = 0.5 * length;
    const double centre = half;
    std::array<double, kronrod21_nodes> offsets{};
    offsets[0] = centre;
    for (std::size_t i = 1; i < x.size(); ++i) {
        offsets[2 * i - 1] = centre - half * x[i];
        offsets[2 * i] = centre + half * x[i];
    }
    return offsets;
}

// Both rules from the integrand's values at kronrod21_offsets(length).
inline GaussKronrod gauss_kronrod21_of(const double* values, double length) {
    using kronrod = boost::math::quadrature::gauss_kronrod<double, 21>;
    using gauss = boost::math::quadrature::gauss<double, 10>;
    const auto& wk = kronrod::weights();
    const auto& wg = gauss::weights();
    const double half = 0.5 * length;
    double k = wk[0] * values[0];
    double g = 0.0;
    for (std::size_t i = 1; i < wk.size(); ++i) {
        const double pair = values[2 * i - 1] + values[2 * i];
        k += wk[i] * pair;
        if (i % 2 == 1) {
            g += wg[i / 2] * pair;
        }
    }
    return {g * half, k * half};
}

template <class F>
GaussKronrod gauss_kronrod21(const F& f, double length) {
    const std::array<double, kronrod21_nodes> offsets = kronrod21_offsets(length);
    std::array<double, kronrod21_nodes> values;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        values[i] = f(offsets[i]);
    }
    return gauss_kronrod21_of(values.data(), length);
}

}  // namespace qel
