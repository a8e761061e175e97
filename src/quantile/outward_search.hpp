#pragma once
// The outward bracket search that every quantile starts with, and its two
// failure messages.

#include <stdexcept>

namespace qel {

constexpr const char* lower_bound_failure = "Failed to find a suitable lower bound for PPF computation.";
constexpr const char* upper_bound_failure = "Failed to find a suitable upper bound for PPF computation.";

// Initial half-width of the bracket in scales, and the moves each end may make.
constexpr double bracket_scales = 100.0;
constexpr int max_bracket_moves = 100;

struct Bracket {
    double lo;
    double hi;
    double residual_lo;  // the residual at the final ends
    double residual_hi;
};

// Moves lo down by step_down while the residual there is above 0, then hi up
// by step_up while it is below 0, each at most 100 times, and throws the
// lower- or upper-bound failure when an end is still on the wrong side after
// its 100th move.  Comparisons are strict and false on NaN: a NaN residual
// accepts the end.  The lower search runs first, so a probability below 0
// never reports the upper-bound message.
template <class Residual>
Bracket search_outward(Residual&& residual, double lo, double hi, double step_down, double step_up) {
    int moves = 0;
    double r_lo = residual(lo);
    for (; r_lo > 0; r_lo = residual(lo)) {
        if (moves == max_bracket_moves) {
            throw std::runtime_error(lower_bound_failure);
        }
        lo -= step_down;
        ++moves;
    }
    moves = 0;
    double r_hi = residual(hi);
    for (; r_hi < 0; r_hi = residual(hi)) {
        if (moves == max_bracket_moves) {
            throw std::runtime_error(upper_bound_failure);
        }
        hi += step_up;
        ++moves;
    }
    return {lo, hi, r_lo, r_hi};
}

}  // namespace qel
