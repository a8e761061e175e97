#include "partition_by_distance.hpp"

#if QEL_FMA_CLONE
#include <immintrin.h>
#endif

namespace qel {
namespace partition_detail {

#if QEL_FMA_CLONE
// Eight values at a time: a mask of those beyond, each side's indices
// compressed in a register and stored whole (a compress straight to memory
// is slow on some processors), the store's unused lanes overwritten by the
// next.
QEL_TARGET_AVX512 std::int32_t partition_contiguous_avx512(const char* data, std::int32_t n, double centre,
                                                           double bound, std::int32_t* order) {
    // No store passes index n: each side's count is at most j, and a store
    // of eight starts there.
    alignas(32) std::int32_t far[partition_most];
    const __m512d c = _mm512_set1_pd(centre);
    const __m512d limit = _mm512_set1_pd(bound);
    __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    std::int32_t near = 0;
    std::int32_t far_count = 0;
    std::int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m512d value = _mm512_loadu_pd(data + static_cast<std::int64_t>(j) * sizeof(double));
        const __mmask8 beyond = _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(value, c)), limit, _CMP_GT_OQ);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(order + near),
                            _mm256_maskz_compress_epi32(static_cast<__mmask8>(~beyond), index));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(far + far_count), _mm256_maskz_compress_epi32(beyond, index));
        const int beyond_count = __builtin_popcount(beyond);
        near += 8 - beyond_count;
        far_count += beyond_count;
        index = _mm256_add_epi32(index, eight);
    }
    for (; j < n; ++j) {
        double value;
        std::memcpy(&value, data + static_cast<std::int64_t>(j) * sizeof(double), sizeof value);
        if (partition_detail::beyond(value, centre, bound)) {
            far[far_count++] = j;
        } else {
            order[near++] = j;
        }
    }
    // memcpy is undefined on a null pointer even for no bytes, and an empty
    // run may come with no buffer.
    if (far_count > 0) {
        std::memcpy(order + near, far, static_cast<std::size_t>(far_count) * sizeof(std::int32_t));
    }
    return near;
}
#endif

}  // namespace partition_detail
}  // namespace qel
