#include "per_element.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "../density/element_density_blocks.hpp"
#include "../distribution/quantile_blocks.hpp"
#include "../distribution/tail_blocks.hpp"
#include "../methods/on_record.hpp"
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

// pdf and logpdf: the one set's loop where every element shares it, else
// each element in the density's lanes with its own parameters, no record
// and no grouping (density/element_density_blocks.hpp).
template <bool log>
void evaluate_density_per_element(std::int64_t n, const ElementInputs& in, double* out) {
    if (in.a.uniform() && in.b.uniform()) {
        // A pair outside the family at the standard placement is outside
        // it at every placement.
        if (find_violation(in.a[0], in.b[0], 0.0, 1.0)) {
            std::fill(out, out + n, located::nan());
        } else if (in.loc.uniform() && in.scale.uniform()) {
            const Parameters p = make_parameters(in.a[0], in.b[0], in.loc[0], in.scale[0]);
            if (p.valid) {
                evaluate_density(log, p, n, in.x, out);
            } else {
                std::fill(out, out + n, located::nan());
            }
        } else {
            run_element_density<log, true>(n, in, out);
        }
        return;
    }
    run_element_density<log, false>(n, in, out);
}

template <Method m, Kernel kernel>
void evaluate_as(std::int64_t n, const StridedValues& x, const StridedValues& a, const StridedValues& b,
                 const StridedValues& loc, const StridedValues& scale, double* out) {
    if (n == 0) {
        return;
    }
    if constexpr (path_of(m) == Path::density) {
        evaluate_density_per_element<asks_log(m)>(n, {x, a, b, loc, scale}, out);
        return;
    }
    if (a.uniform() && b.uniform()) {
        const std::shared_ptr<const QEL> record = standard_record(a[0], b[0]);
        const QEL* const q = record.get();
        if (loc.uniform() && scale.uniform()) {
            const Located d = locate<m>(*q, loc[0], scale[0]);
            if constexpr (path_of(m) == Path::tail) {
                if (d.valid && q->params.valid) {
                    // The tail methods' evaluator over blocks, each value the
                    // double its element's own kernel gives.
                    using Blocks = TailBlocks<asks_lower_tail(m), asks_log(m)>;
                    const Blocks blocks = Blocks::placed(*q, d.loc, d.scale, d.inv_scale, true);
                    if (blocks.has_table()) {
                        run_blocks(n, x, out, blocks);
                        return;
                    }
                }
            } else if constexpr (path_of(m) == Path::quantile) {
                if (d.valid && q->params.valid) {
                    // The quantiles' evaluator likewise.
                    const auto blocks = QuantileBlocks<m == Method::isf>::placed(*q, d.loc, d.scale);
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
        capturing_parallel_for(groups.start[g1] - begin, [x, out, order, begin, locate_at](std::int64_t k)
                                                             QEL_INLINE_BODY {
            const std::int64_t i = order[begin + k];
            out[i] = at<kernel>(locate_at(i), x[i]);
        });
        g0 = g1;
    }
}

}  // namespace

void evaluate_per_element(Method m, std::int64_t n, const StridedValues& x, const StridedValues& a,
                          const StridedValues& b, const StridedValues& loc, const StridedValues& scale,
                          double* out) {
    switch (m) {
#define QEL_DISPATCH(name, argument, on_qel, drop_in, path, kernel, summary) \
    QEL_IF_DROP_IN_##drop_in(case Method::name: return evaluate_as<Method::name, &located::name>(n, x, a, b, loc, scale, out);)
        QEL_METHODS(QEL_DISPATCH)
#undef QEL_DISPATCH
        default:
            break;
    }
    throw std::logic_error("not a method of the drop-in");
}

}  // namespace qel
