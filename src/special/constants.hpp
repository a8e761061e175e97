#pragma once
// Mathematical constants, each the double nearest to its value.

namespace qel {

constexpr double pi = 3.141592653589793;
constexpr double log_pi = 1.1447298858494002;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrt_two_pi = 2.5066282746310002;

}  // namespace qel
