#include "hardware_fma.hpp"

#include <atomic>

namespace qel {
namespace {

LoopBuild processor_build() {
#if QEL_FMA_CLONE
    // GCC reports AVX, AVX2 and the AVX-512 extensions only where the
    // operating system saves the YMM and ZMM state.  The extensions asked
    // for here are those QEL_TARGET_AVX512 compiles for: the two lists go
    // together.
    __builtin_cpu_init();
    if (!(__builtin_cpu_supports("fma") && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2"))) {
        return LoopBuild::portable;
    }
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl")) {
        return LoopBuild::avx512;
    }
    return LoopBuild::avx2_fma;
#else
    return LoopBuild::portable;
#endif
}

const LoopBuild widest = processor_build();
// Read by every loop, on any thread; written only by tests between loops.
std::atomic<LoopBuild> current{widest};

}  // namespace

LoopBuild widest_loop_build() { return widest; }

LoopBuild loop_build() { return current.load(std::memory_order_relaxed); }

void set_loop_build(LoopBuild build) {
    current.store(static_cast<int>(build) < static_cast<int>(widest) ? build : widest, std::memory_order_relaxed);
}

}  // namespace qel
