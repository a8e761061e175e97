/*
 * Turns a run-time Method into a compile-time evaluation over a run of values. The switch in
 * evaluate_on_record picks one on_record instantiation, whose path in the method table selects
 * block evaluation or a per-element parallel loop. Density methods read the parameters alone,
 * while the map may first store a spline in the record.
 */
#include "on_record.hpp"

#include <stdexcept>

#include "../density/density.hpp"
#include "../density/density_blocks.hpp"
#include "../distribution/cumulative.hpp"
#include "../distribution/quantile_blocks.hpp"
#include "../distribution/quantiles.hpp"
#include "../distribution/tail_blocks.hpp"
#include "../map/normal_map.hpp"
#include "../map/normal_spline.hpp"
#include "../parallel/capturing_parallel_for.hpp"

namespace qel {
namespace {

// A table's evaluator: its blocks where the record's shape has a table,
// else its own per-element method.
template <class Blocks>
void on_table(const Blocks& blocks, std::int64_t n, const StridedValues& in, double* out) {
    if (blocks.has_table()) {
        run_blocks(n, in, out, blocks);
    } else {
        capturing_parallel_for(n, [in, out, &blocks](std::int64_t i) QEL_INLINE_BODY {
            out[i] = blocks.per_element(in[i]);
        });
    }
}

// Branches of other paths are discarded at compile time: logsf becomes TailBlocks<false, true>,
// and its kernel argument goes unread because only the each path calls it.
template <Method m, auto kernel>
void on_record(QEL& q, std::int64_t n, const StridedValues& in, double* out) {
    constexpr Path path = path_of(m);
    if constexpr (path == Path::density) {
        evaluate_density(asks_log(m), q.params, n, in, out);
    } else if constexpr (path == Path::tail) {
        on_table(TailBlocks<asks_lower_tail(m), asks_log(m)>(q), n, in, out);
    } else if constexpr (path == Path::quantile) {
        on_table(QuantileBlocks<m == Method::isf>(q), n, in, out);
    } else if constexpr (path == Path::each) {
        const QEL& record = q;
        capturing_parallel_for(n, [in, out, &record](std::int64_t i) QEL_INLINE_BODY {
            out[i] = kernel(record, in[i]);
        });
    } else if constexpr (path == Path::map) {
        // Built before the parallel run starts, and kept for later calls. Invalid parameters can
        // leave the spline null even after the build, so NormalMap must accept a record without
        // one.
        if (!q.spline) {
            build_normal_spline(q);
        }
        run_blocks(n, in, out, NormalMap(q));
    } else {
        static_assert(path != Path::none, "a statistic is not a method of QEL's frame");
    }
}

// The kernel column where the path reads it (each), a placeholder where it
// does not.
double none(const QEL&, double) { return 0.0; }

}  // namespace

void evaluate_density(bool log, const Parameters& p, std::int64_t n, const StridedValues& in, double* out) {
    if (log) {
        run_blocks(n, in, out, DensityBlocks<true>(p));
    } else {
        run_blocks(n, in, out, DensityBlocks<false>(p));
    }
}

void evaluate_on_record(Method m, QEL& q, std::int64_t n, const StridedValues& in, double* out) {
    switch (m) {
// Rows absent from QEL expand to nothing, so mean never instantiates on_record and its
// static_assert. The filters are variadic because the case text contains commas.
#define QEL_RECORD_CASE(name, argument, on_qel, drop_in, path, kernel, summary) \
    QEL_IF_ON_QEL_##on_qel(case Method::name: return on_record<Method::name, &kernel>(q, n, in, out);)
        QEL_METHODS(QEL_RECORD_CASE)
#undef QEL_RECORD_CASE
        default:
            break;
    }
    // Reached through default by drop-in-only methods such as Method::mean, before out is written.
    throw std::logic_error("not a method of QEL");
}

}  // namespace qel
