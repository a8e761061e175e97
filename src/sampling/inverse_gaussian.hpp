#pragma once
// The inverse Gaussian draw of every sampler: the univariate mixture's V and
// the multivariate mixture's W both come from here.

#include <cmath>

#include "random_stream.hpp"

namespace qel {

// Below this shape y / (4 shape) overflows for ordinary y and W or its
// reciprocal leaves the doubles: the samplers then draw sqrt(W) by
// unit_mean_inverse_gaussian_root.
constexpr double root_draw_below_shape = 0x1p-900;

// A draw of the inverse Gaussian law with mean 1 and shape `shape`, given
// sqrt(shape), by transformation with multiple roots (Michael, Schucany and
// Haas): two normals and a uniform from the stream, in that order.  With
// y = n1^2 and s = sqrt(y^2 + 4 shape y), the smaller root
// 1 + (y - s) / (2 shape), written as (2 sqrt(shape y) / (s + y))^2
// without cancellation, or its reciprocal.  The second normal is the
// caller's: it returns through `normal`.
inline double unit_mean_inverse_gaussian(RandomStream& stream, double shape, double root_shape, double& normal) {
    const double n1 = stream.normal();
    normal = stream.normal();
    const double y = n1 * n1;
    const double root_y = std::sqrt(y);
    const double s = 2.0 * root_shape * root_y * std::sqrt(1.0 + y / (4.0 * shape));
    const double ratio = 2.0 * root_shape * root_y / (s + y);
    const double root = ratio * ratio;
    return stream.uniform() * (1.0 + root) <= 1.0 ? root : 1.0 / root;
}

// The root of the same draw, sqrt(W) = 2 sqrt(shape) / (sqrt(y + 4 shape) + sqrt(y))
// or its reciprocal, for shapes so small that y / (4 shape) overflows and W
// itself leaves the doubles: nothing here overflows.  The same three
// variates in the same order as unit_mean_inverse_gaussian.
inline double unit_mean_inverse_gaussian_root(RandomStream& stream, double shape, double root_shape,
                                              double& normal) {
    const double n1 = stream.normal();
    normal = stream.normal();
    const double y = n1 * n1;
    const double ratio = 2.0 * root_shape / (std::sqrt(y + 4.0 * shape) + std::sqrt(y));
    return stream.uniform() * (1.0 + ratio * ratio) <= 1.0 ? ratio : 1.0 / ratio;
}

}  // namespace qel
