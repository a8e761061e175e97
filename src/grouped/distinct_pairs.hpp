#pragma once
// Elements grouped by their distinct (a, b) pair, so that each pair's
// record is built, or found, once per call however many elements share it.

#include <cstdint>
#include <vector>

#include "../arrays/strided_values.hpp"

namespace qel {

struct PairGroups {
    std::vector<double> a;  // each group's pair, in order of first appearance
    std::vector<double> b;
    std::vector<std::int32_t> group;  // each element's group
    // The elements of group g, in increasing order, are
    // order[start[g]] .. order[start[g + 1] - 1].
    std::vector<std::int64_t> order;
    std::vector<std::int64_t> start;
};

// Pairs are told apart by their bits, as the record cache tells them apart.
// Linear in n: one hash probe per element (none where an element repeats
// its predecessor's pair) and a counting sort.
PairGroups group_distinct_pairs(std::int64_t n, const StridedValues& a, const StridedValues& b);

}  // namespace qel
