#include "hardware_fma.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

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

// QEL_FORCE_BUILD, read once at load, names the build the loops take, for
// timing one build against another (bench/builds.py): the same doubles in
// each, only the speed changes.
constexpr const char* force_build_variable = "QEL_FORCE_BUILD";

struct InitialBuild {
    LoopBuild build = widest;
    std::string refusal;  // empty where the variable is unset or names a build this processor runs
};

InitialBuild initial_build() {
    const char* forced = std::getenv(force_build_variable);
    if (forced == nullptr || *forced == '\0') {
        return {};
    }
    const std::string name(forced);
    LoopBuild build = LoopBuild::portable;
    if (name == "avx2") {
        build = LoopBuild::avx2_fma;
    } else if (name == "avx512") {
        build = LoopBuild::avx512;
    } else if (name != "portable") {
        return {widest, std::string(force_build_variable) + " must be portable, avx2 or avx512, got '" + name + "'"};
    }
    if (static_cast<int>(build) > static_cast<int>(widest)) {
        return {widest, std::string(force_build_variable) + "=" + name + " names a build this processor cannot run"};
    }
    return {build, std::string()};
}

const InitialBuild initial = initial_build();
// Read by every loop, on any thread; written only by tests between loops.
std::atomic<LoopBuild> current{initial.build};

}  // namespace

const char* forced_loop_build_refusal() { return initial.refusal.empty() ? nullptr : initial.refusal.c_str(); }

LoopBuild widest_loop_build() { return widest; }

LoopBuild loop_build() { return current.load(std::memory_order_relaxed); }

void set_loop_build(LoopBuild build) {
    current.store(static_cast<int>(build) < static_cast<int>(widest) ? build : widest, std::memory_order_relaxed);
}

}  // namespace qel
