#pragma once
// Which build of the element loops runs.  The default build targets the
// baseline x86-64, where std::fma is a call into libm that spills every
// register of the caller and the density's batch path (lanes/lanes.hpp) runs
// its lanes as SSE2 pairs; each loop is therefore compiled three times
// (capturing_parallel_for.hpp): as written, with the fma instruction and
// AVX2's 256-bit registers, and with AVX-512's 512-bit registers (eight
// lanes to a register, comparisons into mask registers, where the AVX2
// build moves masks through memory).  The widest build the processor and the
// operating system support is taken.  std::fma is exact in each, every lane
// operation is the same IEEE operation, and nothing is contracted
// (-ffp-contract=off), so the three give the same results bit for bit: the
// choice changes only the speed.

#if defined(__GNUC__) && defined(__x86_64__)
#define QEL_FMA_CLONE 1
#define QEL_TARGET_FMA __attribute__((target("avx2,fma")))
// The x86-64-v4 set of AVX-512 extensions, as compilers and processors pair
// them; hardware_fma.cpp asks the processor for the same list.
#define QEL_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512cd,avx512dq,avx512vl,avx2,fma")))
#else
#define QEL_FMA_CLONE 0
#define QEL_TARGET_FMA
#define QEL_TARGET_AVX512
#endif

#include "../special/force_inline.hpp"

namespace qel {

enum class LoopBuild { portable = 0, avx2_fma = 1, avx512 = 2 };

// The build a loop body runs in, as a type: a body that takes it as a
// further argument (capturing_parallel_for.hpp) can choose its own code for
// each build at compile time, as the density's lanes choose their width.
template <LoopBuild b>
struct LoopBuildTag {
    static constexpr LoopBuild build = b;
};

namespace detail {

template <class F>
QEL_NOINLINE void out_of_line_portable(const F& f) {
    f(LoopBuildTag<LoopBuild::portable>{});
}

#if QEL_FMA_CLONE
template <class F>
QEL_NOINLINE QEL_TARGET_FMA void out_of_line_fma(const F& f) {
    f(LoopBuildTag<LoopBuild::avx2_fma>{});
}

template <class F>
QEL_NOINLINE QEL_TARGET_AVX512 void out_of_line_avx512(const F& f) {
    f(LoopBuildTag<LoopBuild::avx512>{});
}
#endif

}  // namespace detail

// f(tag) in a function of its own, compiled for the same build: a rare path
// of a loop body, which inlined would take registers and stack from the
// common one, or each variant of a loop chosen at run time, which in one
// function would share its registers and its layout.
template <LoopBuild build, class F>
QEL_FORCE_INLINE void out_of_line(LoopBuildTag<build>, const F& f) {
#if QEL_FMA_CLONE
    if constexpr (build == LoopBuild::avx512) {
        detail::out_of_line_avx512(f);
    } else if constexpr (build == LoopBuild::avx2_fma) {
        detail::out_of_line_fma(f);
    } else {
        detail::out_of_line_portable(f);
    }
#else
    detail::out_of_line_portable(f);
#endif
}

// The widest build this processor runs, decided once when the module loads.
LoopBuild widest_loop_build();

// The build the loops take now: the widest, or the one QEL_FORCE_BUILD
// named at load (portable, avx2 or avx512).
LoopBuild loop_build();

// Why QEL_FORCE_BUILD was not taken (a name it does not know, or a build
// wider than the processor runs), or null: the module refuses to load then.
const char* forced_loop_build_refusal();

// Takes `build`, or the widest the processor runs where it runs no wider:
// for tests that compare the builds in one process.
void set_loop_build(LoopBuild build);

}  // namespace qel
