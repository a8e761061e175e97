#pragma once
// An integral of a function that may change sign, beside the integral of
// its absolute value from the same nodes: the second is the scale on which
// the first's rounding is judged, and which of two ways to form a value
// loses fewer digits is decided on it.

#include <cmath>

namespace qel {

struct SignedMass {
    double value = 0.0;
    double magnitude = 0.0;

    // The integrand's value v at a node.
    static SignedMass of(double v) { return {v, std::fabs(v)}; }

    SignedMass& operator+=(const SignedMass& other) {
        value += other.value;
        magnitude += other.magnitude;
        return *this;
    }
};

inline SignedMass operator+(SignedMass left, const SignedMass& right) { return left += right; }

// Scaling by a weight, or by a length that may be negative (an integral
// taken leftward): the magnitude stays the size of the integral.
inline SignedMass operator*(double factor, const SignedMass& m) {
    return {factor * m.value, std::fabs(factor) * m.magnitude};
}

inline SignedMass operator*(const SignedMass& m, double factor) { return factor * m; }

}  // namespace qel
