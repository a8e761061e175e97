#pragma once
// A number as the unevaluated sum hi + lo, to about twice the working
// precision, and the sum of two doubles in that form, exactly (Knuth's
// two-sum: no condition on the order of the magnitudes).

namespace qel {

struct Sum {
    double hi;
    double lo;
};

inline Sum exact_sum(double x, double y) {
    const double hi = x + y;
    const double y_part = hi - x;
    return {hi, (x - (hi - y_part)) + (y - y_part)};
}

}  // namespace qel
