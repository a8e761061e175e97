#pragma once
// Chebyshev series on [-1, 1]: interpolation at the first-kind points and
// evaluation by Clenshaw's recurrence.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "../lanes/lanes.hpp"
#include "../special/force_inline.hpp"

namespace qel {
namespace chebyshev {

// The degree of every series; 17 coefficients.
constexpr std::size_t degree = 16;
constexpr std::size_t terms = degree + 1;
using Coefficients = std::array<double, terms>;

namespace detail {

// cos(pi j (k + 1/2) / terms) for j, k = 0 .. degree, worked out once: the
// interpolation's only transcendental part, which a table built piece by
// piece would otherwise repeat for every piece.
struct CosineTable {
    std::array<std::array<double, terms>, terms> value;
    CosineTable() {
        for (std::size_t j = 0; j < terms; ++j) {
            for (std::size_t k = 0; k < terms; ++k) {
                value[j][k] = std::cos(M_PI * static_cast<double>(j) * (static_cast<double>(k) + 0.5) /
                                       static_cast<double>(terms));
            }
        }
    }
};

inline const CosineTable& cosines() {
    static const CosineTable table;
    return table;
}

}  // namespace detail

// The k-th interpolation point, cos(pi (k + 1/2) / terms), k = 0 .. degree.
inline double node(std::size_t k) { return detail::cosines().value[1][k]; }

// The k-th point between them, cos(pi k / degree) for k = 1 .. degree - 1:
// where a series is checked, at no point it was fitted to.
inline double check_point(std::size_t k) {
    return std::cos(M_PI * static_cast<double>(k) / static_cast<double>(degree));
}

// The interpolating series through values[k] at node(k).
inline Coefficients interpolate(const std::array<double, terms>& values) {
    const detail::CosineTable& cosine = detail::cosines();
    Coefficients c{};
    for (std::size_t j = 0; j < terms; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k < terms; ++k) {
            sum += values[k] * cosine.value[j][k];
        }
        c[j] = (j == 0 ? 1.0 : 2.0) * sum / static_cast<double>(terms);
    }
    return c;
}

// At t, with coefficient(j) the j-th coefficient: for a double, or for
// lanes of points each on its own series (tail_blocks.hpp), in the same
// operations.
template <class T, class Coefficient>
QEL_FORCE_INLINE T evaluate_with(const Coefficient& coefficient, T t) {
    const T two_t = 2.0 * t;
    T b1 = T();
    T b2 = T();
    for (std::size_t j = degree; j >= 1; --j) {
        const T b0 = coefficient(j) + two_t * b1 - b2;
        b2 = b1;
        b1 = b0;
    }
    return coefficient(0) + t * b1 - b2;
}

// Lanes each at t on its own series, series[l] its coefficients: the
// operations of evaluate_with lane by lane, so each lane's value is the
// double's, four lanes at a time (a register of the AVX2 build), each
// four's coefficients read four at a time along their series and turned
// into lanes by transpose_four, in place of a load for every coefficient
// of every lane; four at a time also keeps the recurrence's terms in
// registers between its steps, where GCC held wider lanes on the stack.
template <class V>
QEL_FORCE_INLINE V evaluate_lanes(const double* const (&series)[width_of<V>], V t) {
    using Quad = LanesOf<4>;
    constexpr int quads = width_of<V> / 4;
    static_assert(quads * 4 == width_of<V>, "lanes in fours");
    static_assert(terms == 17, "the coefficients above the first in blocks of four");
    Quad tq[quads];
    Quad two_t[quads];
    Quad b1[quads];
    Quad b2[quads];
    std::memcpy(tq, &t, sizeof t);
    for (int q = 0; q < quads; ++q) {
        two_t[q] = 2.0 * tq[q];
        b1[q] = Quad{};
        b2[q] = Quad{};
    }
    for (int from = 13; from >= 1; from -= 4) {
        Quad c[quads][4];
        for (int q = 0; q < quads; ++q) {
            const Quad rows[4] = {load_lanes<Quad>(series[4 * q] + from), load_lanes<Quad>(series[4 * q + 1] + from),
                                  load_lanes<Quad>(series[4 * q + 2] + from),
                                  load_lanes<Quad>(series[4 * q + 3] + from)};
            transpose_four(rows, c[q]);
        }
        for (int i = 3; i >= 0; --i) {
            for (int q = 0; q < quads; ++q) {
                const Quad b0 = c[q][i] + two_t[q] * b1[q] - b2[q];
                b2[q] = b1[q];
                b1[q] = b0;
            }
        }
    }
    Quad result[quads];
    for (int q = 0; q < quads; ++q) {
        const Quad c0{series[4 * q][0], series[4 * q + 1][0], series[4 * q + 2][0], series[4 * q + 3][0]};
        result[q] = c0 + tq[q] * b1[q] - b2[q];
    }
    V out;
    std::memcpy(&out, result, sizeof out);
    return out;
}

QEL_FORCE_INLINE double evaluate(const Coefficients& c, double t) {
    return evaluate_with([&c](std::size_t j) QEL_INLINE_BODY { return c[j]; }, t);
}

}  // namespace chebyshev
}  // namespace qel
