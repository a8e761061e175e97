#include "tail_cutoffs.hpp"

#include <cmath>

namespace qel {
namespace {

constexpr double pi = 3.141592653589793;

// log of the bound on the mass beyond Y scales.
double log_tail_bound(double a, double gamma, double decay, double Y) {
    return 0.5 * std::log(a / (2.0 * pi)) + gamma + std::log1p(3.0 / (8.0 * a * Y)) - 1.5 * std::log(Y) -
           decay * Y - std::log(decay);
}

}  // namespace

double tail_cutoff_scales(double a, double gamma, double decay, double mass, double minimum) {
    const double target = std::log(mass);
    if (log_tail_bound(a, gamma, decay, minimum) <= target) {
        return minimum;
    }
    // The bound falls monotonically in Y: double until it is met, then
    // bisect; the answer need not be sharp, only on the safe side.
    double inside = minimum;
    double outside = 2.0 * minimum;
    while (log_tail_bound(a, gamma, decay, outside) > target) {
        inside = outside;
        outside *= 2.0;
    }
    for (int i = 0; i < 60 && outside - inside > 1e-9 * outside; ++i) {
        const double middle = 0.5 * (inside + outside);
        (log_tail_bound(a, gamma, decay, middle) > target ? inside : outside) = middle;
    }
    return outside;
}

}  // namespace qel
