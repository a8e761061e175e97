#include "per_element.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "../density/density_blocks.hpp"
#include "../density/density_lanes.hpp"
#include "../distribution/tail_blocks.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "distinct_pairs.hpp"
#include "located.hpp"
#include "record_cache.hpp"

namespace qel {
namespace {

// Records alive at once: a block's worth, a few megabytes for most pairs.
constexpr std::size_t groups_per_block = 1024;

using Kernel = double (*)(const Located&, double);

// A kernel at one element, with the family's rule for invalid parameters.
template <Kernel kernel>
QEL_FORCE_INLINE double at(const Located& d, double x) {
    return d.valid ? kernel(d, x) : located::nan();
}

// pdf and logpdf take the density's batch path (density/density_blocks.hpp):
// a block of lane_count elements at a time, the k-th to (end - 1)-th in
// the loop's order, element i of x located by locate_at(i); the shape's
// lanes are `shape` where the call has one pair, else each lane's own.
template <Method m, class Index, class Locate>
QEL_FORCE_INLINE void density_block(const ShapeLanes* shape, std::int64_t begin, std::int64_t end,
                                    const StridedValues& x, double* out, const Index& index, const Locate& locate_at) {
    constexpr bool log = m == Method::logpdf;
    const int count = static_cast<int>(end - begin);
    std::int64_t element[lane_count];
    Located d[lane_count];
    for (int l = 0; l < lane_count; ++l) {
        element[l] = index(begin + (l < count ? l : 0));
        d[l] = locate_at(element[l]);
    }
    const auto point = [&](int l) QEL_INLINE_BODY {
        return PlacedPoint{x[element[l]], d[l].loc, d[l].scale, d[l].inv_scale, d[l].log_scale, d[l].valid};
    };
    const auto scalar = [&](int l) QEL_INLINE_BODY {
        return at<log ? &located::logpdf : &located::pdf>(d[l], x[element[l]]);
    };
    double result[lane_count];
    if (shape != nullptr) {
        placed_density_block<log>(*shape, count, point, scalar, result);
    } else {
        const StandardShape* shapes[lane_count];
        for (int l = 0; l < lane_count; ++l) {
            shapes[l] = &d[l].standard->params.shape;
        }
        placed_density_block<log>(shape_lanes(shapes), count, point, scalar, result);
    }
    for (int l = 0; l < count; ++l) {
        out[element[l]] = result[l];
    }
}

// The methods of a point that the tail methods' evaluator takes in blocks
// (distribution/tail_blocks.hpp).
template <Method m>
constexpr bool tail_probability = m == Method::cdf || m == Method::sf || m == Method::logcdf || m == Method::logsf;

template <Method m, Kernel kernel>
void evaluate_as(std::int64_t n, const StridedValues& x, const StridedValues& a, const StridedValues& b,
                 const StridedValues& loc, const StridedValues& scale, double* out) {
    if (n == 0) {
        return;
    }
    constexpr bool density = m == Method::pdf || m == Method::logpdf;
    if (a.uniform() && b.uniform()) {
        const std::shared_ptr<const QEL> record = standard_record(a[0], b[0]);
        const QEL* const q = record.get();
        if constexpr (density) {
            if (loc.uniform() && scale.uniform()) {
                const Located d = locate<m>(*q, loc[0], scale[0]);
                if (d.valid) {
                    // One valid set for every element, the commonest call: QEL's
                    // own loop, which reads each point straight from x rather
                    // than gathering a Located per lane.
                    const Parameters placed = make_parameters(q->params.a, q->params.b, d.loc, d.scale);
                    run_blocks(n, x, out, DensityBlocks<m == Method::logpdf>(placed));
                } else {
                    std::fill(out, out + n, located::nan());
                }
            } else {
                const ShapeLanes k = shape_lanes(q->params.shape);
                const auto same = [](std::int64_t i) QEL_INLINE_BODY { return i; };
                capturing_parallel_for_blocks(n, lane_count, [x, loc, scale, out, q, k, same](std::int64_t begin,
                                                                                              std::int64_t end)
                                                                 QEL_INLINE_BODY {
                    density_block<m>(&k, begin, end, x, out, same, [&](std::int64_t i) QEL_INLINE_BODY {
                        return locate<m>(*q, loc[i], scale[i]);
                    });
                });
            }
        } else if (loc.uniform() && scale.uniform()) {
            const Located d = locate<m>(*q, loc[0], scale[0]);
            if constexpr (tail_probability<m>) {
                if (d.valid && q->params.valid) {
                    // The tail methods' evaluator over blocks, each value the
                    // double its element's own kernel gives.
                    using Blocks = TailBlocks<m == Method::cdf || m == Method::logcdf,
                                              m == Method::logcdf || m == Method::logsf>;
                    const Blocks blocks = Blocks::placed(*q, d.loc, d.scale, d.inv_scale, true);
                    if (blocks.has_table()) {
                        run_blocks(n, x, out, blocks);
                        return;
                    }
                }
            }
            capturing_parallel_for(n, [x, out, d](std::int64_t i) QEL_INLINE_BODY { out[i] = at<kernel>(d, x[i]); });
        } else {
            capturing_parallel_for(n, [x, loc, scale, out, q](std::int64_t i) QEL_INLINE_BODY {
                out[i] = at<kernel>(locate<m>(*q, loc[i], scale[i]), x[i]);
            });
        }
        return;
    }
    const PairGroups groups = group_distinct_pairs(n, a, b);
    // In group order, a block of groups at a time: each record's tails are
    // laid out by the thread that first needs them, a thread's run of
    // elements mostly stays on one record, and a block's records are let go
    // (the cache keeps the most recent) once its elements are done, so that
    // memory stays bounded however many pairs there are.  Every element is
    // computed as it would be alone, so results do not depend on the
    // blocking.
    const std::int64_t* const order = groups.order.data();
    const std::int32_t* const group = groups.group.data();
    std::vector<std::shared_ptr<const QEL>> records;
    std::vector<const QEL*> by_group;
    for (std::size_t g0 = 0; g0 < groups.count();) {
        const std::size_t g1 = std::min(groups.count(), g0 + groups_per_block);
        records.clear();
        by_group.clear();
        for (std::size_t g = g0; g < g1; ++g) {
            const std::int64_t f = groups.first(g);
            records.push_back(standard_record(a[f], b[f]));
            by_group.push_back(records.back().get());
        }
        const std::int64_t begin = groups.start[g0];
        const auto first_group = static_cast<std::int32_t>(g0);
        const QEL* const* const record_of = by_group.data();
        const auto locate_at = [loc, scale, group, record_of, first_group](std::int64_t i) QEL_INLINE_BODY {
            return locate<m>(*record_of[group[i] - first_group], loc[i], scale[i]);
        };
        if constexpr (density) {
            capturing_parallel_for_blocks(groups.start[g1] - begin, lane_count, [x, out, order, begin, locate_at](
                                                                                    std::int64_t first, std::int64_t last)
                                                                                    QEL_INLINE_BODY {
                density_block<m>(
                    nullptr, first, last, x, out,
                    [order, begin](std::int64_t k) QEL_INLINE_BODY { return order[begin + k]; }, locate_at);
            });
        } else {
            capturing_parallel_for(groups.start[g1] - begin, [x, out, order, begin, locate_at](std::int64_t k)
                                                                 QEL_INLINE_BODY {
                const std::int64_t i = order[begin + k];
                out[i] = at<kernel>(locate_at(i), x[i]);
            });
        }
        g0 = g1;
    }
}

}  // namespace

void evaluate_per_element(Method m, std::int64_t n, const StridedValues& x, const StridedValues& a,
                          const StridedValues& b, const StridedValues& loc, const StridedValues& scale,
                          double* out) {
    switch (m) {
#define QEL_DISPATCH(name, argument, summary) \
    case Method::name: return evaluate_as<Method::name, &located::name>(n, x, a, b, loc, scale, out);
        QEL_PER_ELEMENT_METHODS(QEL_DISPATCH)
#undef QEL_DISPATCH
    }
}

}  // namespace qel
