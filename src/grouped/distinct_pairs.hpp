#pragma once
// Elements grouped by their distinct (a, b) pair, so that each pair's
// record is built, or found, once per call however many elements share it.
// What it keeps is a few integers per element and one per group, so that
// ten million distinct pairs cost some hundreds of megabytes, not a record
// each.

#include <cstdint>
#include <vector>

#include "../arrays/strided_values.hpp"

namespace qel {

struct PairGroups {
    // The elements of group g, in increasing order, are
    // order[start[g]] .. order[start[g + 1] - 1]; groups are numbered in
    // order of first appearance.
    std::vector<std::int64_t> order;
    std::vector<std::int64_t> start;
    std::vector<std::int32_t> group;  // each element's group

    std::size_t count() const { return start.size() - 1; }
    // The element whose (a, b) is group g's pair: its first.
    std::int64_t first(std::size_t g) const { return order[static_cast<std::size_t>(start[g])]; }
};

// Pairs are told apart by their bits, as the record cache tells them apart.
// Linear in n: one hash probe per element (none where an element repeats
// its predecessor's pair) and a counting sort.  Throws std::length_error
// beyond 2^31 - 1 distinct pairs.
PairGroups group_distinct_pairs(std::int64_t n, const StridedValues& a, const StridedValues& b);

}  // namespace qel
