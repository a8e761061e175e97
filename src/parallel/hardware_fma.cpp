#include "hardware_fma.hpp"

namespace qel {
namespace {

bool processor_has_fma() {
#if QEL_FMA_CLONE
    // GCC reports AVX and AVX2 (and so FMA's VEX encoding and the 256-bit
    // registers) only where the operating system saves the YMM state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool use_hardware_fma = processor_has_fma();

}  // namespace

bool hardware_fma_enabled() { return use_hardware_fma; }

void set_hardware_fma(bool enabled) { use_hardware_fma = enabled && processor_has_fma(); }

}  // namespace qel
