#include "node_densities.hpp"

#include <algorithm>

#include "../density/density_lanes.hpp"
#include "../density/standard_density.hpp"
#include "../parallel/hardware_fma.hpp"
#include "../special/exact_sum.hpp"

namespace qel {
namespace {

using V = LanesOf<NodeDensities::lanes>;

QEL_FORCE_INLINE void densities(const ShapeLanesOf<V>& lanes, const StandardShape& k, double base,
                                const double* offsets, std::size_t n, double* out) {
    constexpr std::size_t width = NodeDensities::lanes;
    for (std::size_t first = 0; first < n; first += width) {
        const std::size_t count = std::min(n - first, width);
        double offset[width];
        for (std::size_t l = 0; l < width; ++l) {
            offset[l] = offsets[first + (l < count ? l : 0)];
        }
        const SumOf<V> y = exact_sum(broadcast<V>(base), load_lanes<V>(offset));
        const DensityLanesOf<V> d = standard_density_lanes<false>(lanes, y);
        double value[width];
        store_lanes(value, d.value);
        for (std::size_t l = 0; l < count; ++l) {
            out[first + l] = d.ordinary[l] ? value[l] : standard_density(k, base, offset[l]);
        }
    }
}

}  // namespace

NodeDensities::NodeDensities(const StandardShape& k) : lanes_(shape_lanes<V>(k)) {}

void NodeDensities::operator()(const StandardShape& k, double base, const double* offsets, std::size_t n,
                               double* out) const {
    const auto run = [&](auto) QEL_INLINE_BODY { densities(lanes_, k, base, offsets, n, out); };
    switch (loop_build()) {
        case LoopBuild::avx512: out_of_line(LoopBuildTag<LoopBuild::avx512>{}, run); return;
        case LoopBuild::avx2_fma: out_of_line(LoopBuildTag<LoopBuild::avx2_fma>{}, run); return;
        case LoopBuild::portable: run(LoopBuildTag<LoopBuild::portable>{}); return;
    }
}

}  // namespace qel
