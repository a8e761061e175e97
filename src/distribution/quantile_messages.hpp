/*
 * Constant texts for a bracket search that finds no lower or upper end.
 */
#pragma once

namespace qel {

constexpr const char* lower_bound_failure = "Failed to find a suitable lower bound for PPF computation.";
constexpr const char* upper_bound_failure = "Failed to find a suitable upper bound for PPF computation.";

}  // namespace qel
