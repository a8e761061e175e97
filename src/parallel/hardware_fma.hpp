#pragma once
// Whether the element loops run their clone compiled for hardware fused
// multiply-adds and AVX2.  The default build targets the baseline x86-64,
// where std::fma is a call into libm that spills every register of the
// caller and the density's batch path (lanes/lanes.hpp) runs its four lanes
// as pairs of SSE2 instructions; each loop is therefore compiled twice, as
// written and with the fma instruction and the 256-bit registers enabled
// (capturing_parallel_for.hpp), and the clone is taken where the processor
// and the operating system support both.  std::fma is exact either way,
// every lane operation is the same IEEE operation, and nothing is contracted
// (-ffp-contract=off), so the two give the same results bit for bit: the
// clone changes only the speed.

#if defined(__GNUC__) && defined(__x86_64__)
#define QEL_FMA_CLONE 1
#define QEL_TARGET_FMA __attribute__((target("avx2,fma")))
#else
#define QEL_FMA_CLONE 0
#define QEL_TARGET_FMA
#endif

namespace qel {

// Decided once when the module loads, from the processor's features.
bool hardware_fma_enabled();

// Takes the portable loops (false) or, where the processor has it, the
// clone (true): for tests that compare the two in one process.
void set_hardware_fma(bool enabled);

}  // namespace qel
