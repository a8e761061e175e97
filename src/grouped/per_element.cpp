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

using Kernel = double (*)(const Located&, double);

// A kernel at one element, with the family's rule for invalid parameters.
template <Kernel kernel>
inline double at(const Located& d, double x) {
    return d.valid ? kernel(d, x) : located::nan();
}

template <Method m, Kernel kernel>
void evaluate_as(std::int64_t n, const StridedValues& x, const StridedValues& a, const StridedValues& b,
                 const StridedValues& loc, const StridedValues& scale, double* out) {
    if (n == 0) {
        return;
    }
    if (a.uniform() && b.uniform()) {
        const std::shared_ptr<const QEL> record = standard_record(a[0], b[0]);
        const QEL* const q = record.get();
        if (loc.uniform() && scale.uniform()) {
            const Located d = locate<m>(*q, loc[0], scale[0]);
            capturing_parallel_for(n, [x, out, d](std::int64_t i) { out[i] = at<kernel>(d, x[i]); });
        } else {
            capturing_parallel_for(n, [x, loc, scale, out, q](std::int64_t i) {
                out[i] = at<kernel>(locate<m>(*q, loc[i], scale[i]), x[i]);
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
    }
    // In group order: each record's tails are laid out by the thread that
    // first needs them, and a thread's run of elements mostly stays on one
    // record.
    const std::int64_t* const order = groups.order.data();
    const std::int32_t* const group = groups.group.data();
    const QEL* const* const record_of = by_group.data();
    capturing_parallel_for(n, [x, loc, scale, out, order, group, record_of](std::int64_t k) {
        const std::int64_t i = order[k];
        out[i] = at<kernel>(locate<m>(*record_of[group[i]], loc[i], scale[i]), x[i]);
    });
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
