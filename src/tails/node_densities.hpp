#pragma once
// The standardised density at the nodes of one integration rule, base plus
// each offset summed exactly as standard_density takes them, in the
// density's lanes (the widest build the processor runs: sixteen at a time
// in the AVX2 build, whose fmas GCC packs only on that many, eight in the
// others; each lane the same double in every build and at either width),
// the lanes the density's lanes do not take by the scalar density.  Laying out a grid and building a piece
// of the tail table evaluate the density thousands of times for a shape;
// in lanes they cost a fraction of the scalar kernel's time.

#include <cstddef>

#include "../lanes/lanes.hpp"
#include "../parameters/shape_constants.hpp"
#include "../parameters/standard_shape.hpp"

namespace qel {

class NodeDensities {
public:
    NodeDensities() = default;
    explicit NodeDensities(const StandardShape& k);

    // out[i] = f(base + offsets[i]) for i < n.
    void operator()(const StandardShape& k, double base, const double* offsets, std::size_t n, double* out) const;

    // out[i] = f(bases[i] + offsets[i]): the nodes of many integrals in one
    // run of lanes, each the double the call of its own base gives.
    void operator()(const StandardShape& k, const double* bases, const double* offsets, std::size_t n,
                    double* out) const;

private:
    ShapeConstantsOf<LanesOf<8>> narrow_{};
    ShapeConstantsOf<LanesOf<16>> wide_{};
};

}  // namespace qel
