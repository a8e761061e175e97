#pragma once
// The indices of a run of values split by their distance from a centre: for
// a kernel with two forms on either side of a bound, which runs fastest
// with each block of lanes on one side.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../parallel/hardware_fma.hpp"
#include "../special/force_inline.hpp"
#include "strided_values.hpp"

namespace qel {

// The longest run partition_by_distance takes.
constexpr std::int32_t partition_most = 512;

namespace partition_detail {

// NaN is near: its comparison is false.
QEL_FORCE_INLINE bool beyond(double value, double centre, double bound) { return std::fabs(value - centre) > bound; }

// How many of the n values from begin are near.
QEL_FORCE_INLINE std::int32_t near_count(const StridedValues& x, std::int64_t begin, std::int32_t n, double centre,
                                         double bound) {
    std::int32_t far = 0;
    if (x.stride == sizeof(double)) {
        // Contiguous: a loop the compiler takes in vector registers.
        const char* const data = x.data + begin * x.stride;
        for (std::int32_t j = 0; j < n; ++j) {
            double value;
            std::memcpy(&value, data + j * sizeof(double), sizeof value);
            far += beyond(value, centre, bound) ? 1 : 0;
        }
    } else {
        for (std::int32_t j = 0; j < n; ++j) {
            far += beyond(x[begin + j], centre, bound) ? 1 : 0;
        }
    }
    return n - far;
}

// By AVX-512's compress (partition_by_distance.cpp), for n contiguous
// values.
std::int32_t partition_contiguous_avx512(const char* data, std::int32_t n, double centre, double bound,
                                         std::int32_t* order);

}  // namespace partition_detail

// The number `near` of the n values x[begin + j] (j < n, n at most
// partition_most) with |x[begin + j] - centre| <= bound or NaN; where some
// are near and some not, order[0, near) holds their indices j and
// order[near, n) the others', each side in increasing order.  Where all are
// on one side order may hold anything.
template <LoopBuild build>
QEL_FORCE_INLINE std::int32_t partition_by_distance(const StridedValues& x, std::int64_t begin, std::int32_t n,
                                                    double centre, double bound, std::int32_t* order) {
#if QEL_FMA_CLONE
    if constexpr (build == LoopBuild::avx512) {
        if (x.stride == sizeof(double)) {
            return partition_detail::partition_contiguous_avx512(x.data + begin * x.stride, n, centre, bound, order);
        }
    }
#endif
    if (const std::int32_t near = partition_detail::near_count(x, begin, n, centre, bound); near == 0 || near == n) {
        return near;
    }
    // Filled from both ends, both slots written and one kept: no branch on
    // the value, and a permutation of [0, n) whatever the comparisons give.
    std::int32_t front = 0;
    std::int32_t back = n;
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t far = partition_detail::beyond(x[begin + j], centre, bound) ? 1 : 0;
        order[front] = j;
        order[back - 1] = j;
        front += 1 - far;
        back -= far;
    }
    std::reverse(order + front, order + n);
    return front;
}

}  // namespace qel
