#include "per_element.hpp"

#include <cstddef>
#include <memory>
#include <vector>

#include "../parallel/capturing_parallel_for.hpp"
#include "distinct_pairs.hpp"
#include "located.hpp"
#include "record_cache.hpp"

namespace qel {
namespace {

template <Method m>
void evaluate_as(std::int64_t n, const StridedValues& x, const StridedValues& a, const StridedValues& b,
                 const StridedValues& loc, const StridedValues& scale, double* out) {
    if (n == 0) {
        return;
    }
    if (a.uniform() && b.uniform()) {
        const std::shared_ptr<const QEL> record = standard_record(a[0], b[0]);
        const QEL* const q = record.get();
        if constexpr (uses_tails(m)) {
            q->expect_values(static_cast<std::size_t>(n), m == Method::ppf || m == Method::isf);
        }
        if (loc.uniform() && scale.uniform()) {
            const Located d = locate<m>(*q, loc[0], scale[0]);
            capturing_parallel_for(n, [x, out, d](std::int64_t i) QEL_INLINE_BODY { out[i] = located::evaluate<m>(d, x[i]); });
        } else {
            capturing_parallel_for(n, [x, loc, scale, out, q](std::int64_t i) QEL_INLINE_BODY {
                out[i] = located::evaluate<m>(locate<m>(*q, loc[i], scale[i]), x[i]);
            });
        }
        return;
    }
    const PairGroups groups = group_distinct_pairs(n, a, b);
    // The records stay alive for the call, whatever the cache evicts.
    std::vector<std::shared_ptr<const QEL>> records;
    std::vector<const QEL*> by_group;
    records.reserve(groups.a.size());
    by_group.reserve(groups.a.size());
    for (std::size_t g = 0; g < groups.a.size(); ++g) {
        records.push_back(standard_record(groups.a[g], groups.b[g]));
        by_group.push_back(records.back().get());
        if constexpr (uses_tails(m)) {
            by_group.back()->expect_values(static_cast<std::size_t>(groups.start[g + 1] - groups.start[g]),
                                           m == Method::ppf || m == Method::isf);
        }
    }
    // In group order: each record's tails are laid out by the thread that
    // first needs them, and a thread's run of elements mostly stays on one
    // record.
    const std::int64_t* const order = groups.order.data();
    const std::int32_t* const group = groups.group.data();
    const QEL* const* const record_of = by_group.data();
    capturing_parallel_for(n, [x, loc, scale, out, order, group, record_of](std::int64_t k) QEL_INLINE_BODY {
        const std::int64_t i = order[k];
        out[i] = located::evaluate<m>(locate<m>(*record_of[group[i]], loc[i], scale[i]), x[i]);
    });
}

}  // namespace

void evaluate_per_element(Method m, std::int64_t n, const StridedValues& x, const StridedValues& a,
                          const StridedValues& b, const StridedValues& loc, const StridedValues& scale,
                          double* out) {
    switch (m) {
        case Method::pdf: return evaluate_as<Method::pdf>(n, x, a, b, loc, scale, out);
        case Method::logpdf: return evaluate_as<Method::logpdf>(n, x, a, b, loc, scale, out);
        case Method::cdf: return evaluate_as<Method::cdf>(n, x, a, b, loc, scale, out);
        case Method::logcdf: return evaluate_as<Method::logcdf>(n, x, a, b, loc, scale, out);
        case Method::sf: return evaluate_as<Method::sf>(n, x, a, b, loc, scale, out);
        case Method::logsf: return evaluate_as<Method::logsf>(n, x, a, b, loc, scale, out);
        case Method::ppf: return evaluate_as<Method::ppf>(n, x, a, b, loc, scale, out);
        case Method::isf: return evaluate_as<Method::isf>(n, x, a, b, loc, scale, out);
        case Method::mean: return evaluate_as<Method::mean>(n, x, a, b, loc, scale, out);
        case Method::var: return evaluate_as<Method::var>(n, x, a, b, loc, scale, out);
        case Method::std: return evaluate_as<Method::std>(n, x, a, b, loc, scale, out);
        case Method::skew: return evaluate_as<Method::skew>(n, x, a, b, loc, scale, out);
        case Method::kurtosis: return evaluate_as<Method::kurtosis>(n, x, a, b, loc, scale, out);
        case Method::median: return evaluate_as<Method::median>(n, x, a, b, loc, scale, out);
        case Method::entropy: return evaluate_as<Method::entropy>(n, x, a, b, loc, scale, out);
        case Method::support_lower: return evaluate_as<Method::support_lower>(n, x, a, b, loc, scale, out);
        case Method::support_upper: return evaluate_as<Method::support_upper>(n, x, a, b, loc, scale, out);
    }
}

}  // namespace qel
