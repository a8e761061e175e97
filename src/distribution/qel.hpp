#pragma once
// The record behind every Python QEL object: one parameter set, the tails
// of a valid set (built by the first call that needs them), and the
// normal-score map's spline (built by the map's first call).  Each part is
// complete when it is created: the parameters at construction, the tails
// from the parameters alone, the spline from the parameters and the tails.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "../parameters/parameters.hpp"
#include "../tail_table/tail_table.hpp"
#include "tails.hpp"

namespace qel {

class CubicSpline;

struct QEL {
    // Validates nothing and prints nothing: a set outside the family is
    // kept as it is, and the kernels answer for it (parameters.hpp).
    QEL(double a, double b, double loc, double scale, std::size_t spline_points);
    ~QEL();

    QEL(const QEL&) = delete;
    QEL& operator=(const QEL&) = delete;

    const Parameters params;
    const std::size_t spline_points;  // knots of the normal-score spline
    // Empty until the map's first successful call builds it; never emptied
    // again.
    std::unique_ptr<CubicSpline> spline;

    // The tails of a valid set, built by the first caller; safe to call
    // from any number of threads at once.
    const Tails& tails() const;

    // The tail table (tail_table.hpp), once built; null before, and for a
    // record that never answers enough values to make it pay or whose shape
    // gets none.  Safe to call from any number of threads at once.
    const TailTable* table() const { return table_ready_.load(std::memory_order_acquire); }

    // Says that a call is about to ask `count` tail probabilities (or
    // quantiles, each worth quantile_work of them) of a valid record, on
    // the calling thread before its loop: the table is built (once) when one
    // call brings at least table_pays_from_call of that work, or the record
    // has been asked for table_pays_in_total in all.  Until then every value
    // comes from the grid method; the two agree within the tails' bars, not
    // bit for bit.
    void expect_values(std::size_t count, bool quantiles) const;

private:
    mutable std::mutex tails_mutex_;
    mutable std::unique_ptr<const Tails> tails_;
    mutable std::atomic<const Tails*> tails_ready_{nullptr};

    mutable std::mutex table_mutex_;
    mutable std::unique_ptr<const TailTable> table_;
    mutable std::atomic<const TailTable*> table_ready_{nullptr};
    mutable std::atomic<bool> table_refused_{false};
    mutable std::atomic<std::size_t> values_expected_{0};
};

// A table costs 6 to 19 million instructions for ordinary shapes: what the
// grid method spends on 1,000 to 2,600 tail probabilities (about 7,300
// each) or on 200 to 600 quantiles (about 33,000 each), and a value from
// the table costs a small part of that.  Built where the work is safely
// above that, so a record that answers a handful, as the drop-in's single
// values do, never builds one.
constexpr std::size_t table_pays_from_call = 4096;
constexpr std::size_t table_pays_in_total = 16384;
constexpr std::size_t quantile_work = 4;

}  // namespace qel
