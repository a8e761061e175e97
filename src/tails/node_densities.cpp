/*
 * Evaluates the density at a run of nodes, each a base plus an offset, with one base for the run
 * or one per node. Both call operators wrap their bases in a function and pass it to a switch on
 * the processor's build, which picks the lane width and the constants stored for it. One shared
 * loop then does the work in groups of that width.
 */
#include "node_densities.hpp"

#include <algorithm>

#include "../density/density_lanes.hpp"
#include "../density/standard_density.hpp"
#include "../parallel/hardware_fma.hpp"
#include "../special/exact_sum.hpp"

namespace qel {
namespace {

// base(i) the base of node i.
template <class V, class Base>
QEL_FORCE_INLINE void densities(const ShapeLanesOf<V>& lanes, const StandardShape& k, const Base& base,
                                const double* offsets, std::size_t n, double* out) {
    constexpr std::size_t width = width_of<V>;
    for (std::size_t first = 0; first < n; first += width) {
        const std::size_t count = std::min(n - first, width);
        double from[width];
        double offset[width];
        for (std::size_t l = 0; l < width; ++l) {
            // A short last group fills its spare lanes with its own first node, so nothing is read
            // past n. With n = 21 and sixteen lanes, the second group has count 5 and lanes 5 to
            // 15 repeat node 16.
            const std::size_t i = first + (l < count ? l : 0);
            from[l] = base(i);
            offset[l] = offsets[i];
        }
        const SumOf<V> y = exact_sum(load_lanes<V>(from), load_lanes<V>(offset));
        const DensityLanesOf<V> d = standard_density_lanes<false>(lanes, y);
        double value[width];
        store_lanes(value, d.value);
        for (std::size_t l = 0; l < count; ++l) {
            // The scalar call gets the base and offset unsummed, so it loses nothing to a rounded
            // sum.
            out[first + l] = d.ordinary[l] ? value[l] : standard_density(k, from[l], offset[l]);
        }
    }
}

template <class Base>
void run_in_build(const ShapeLanesOf<LanesOf<8>>& narrow, const ShapeLanesOf<LanesOf<16>>& wide,
                  const StandardShape& k, const Base& base, const double* offsets, std::size_t n, double* out) {
    // The tag carries the build as a type, so the width is settled at compile time.
    const auto run = [&](auto tag) QEL_INLINE_BODY {
        if constexpr (decltype(tag)::build == LoopBuild::avx2_fma) {
            densities(wide, k, base, offsets, n, out);
        } else {
            densities(narrow, k, base, offsets, n, out);
        }
    };
    switch (loop_build()) {
        case LoopBuild::avx512: out_of_line(LoopBuildTag<LoopBuild::avx512>{}, run); return;
        case LoopBuild::avx2_fma: out_of_line(LoopBuildTag<LoopBuild::avx2_fma>{}, run); return;
        case LoopBuild::portable: run(LoopBuildTag<LoopBuild::portable>{}); return;
    }
}

}  // namespace

NodeDensities::NodeDensities(const StandardShape& k)
    : narrow_(shape_lanes<LanesOf<8>>(k)), wide_(shape_lanes<LanesOf<16>>(k)) {}

// k must be the shape given to the constructor: the lanes use the stored constants, the scalar
// fallback uses k.
void NodeDensities::operator()(const StandardShape& k, double base, const double* offsets, std::size_t n,
                               double* out) const {
    run_in_build(narrow_, wide_, k, [base](std::size_t) QEL_INLINE_BODY { return base; }, offsets, n, out);
}

void NodeDensities::operator()(const StandardShape& k, const double* bases, const double* offsets, std::size_t n,
                               double* out) const {
    run_in_build(narrow_, wide_, k, [bases](std::size_t i) QEL_INLINE_BODY { return bases[i]; }, offsets, n, out);
}

}  // namespace qel
