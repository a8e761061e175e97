#include "qel.hpp"

#include "../spline/cubic_spline.hpp"

namespace qel {

QEL::QEL(double a, double b, double loc, double scale, std::size_t spline_points_)
    : params(make_parameters(a, b, loc, scale)), spline_points(spline_points_) {}

// Defined here, where the spline is a complete type.
QEL::~QEL() = default;

const Tails& QEL::tails() const {
    if (const Tails* built = tails_ready_.load(std::memory_order_acquire)) {
        return *built;
    }
    // A failed build leaves nothing behind, and the next caller tries again.
    const std::lock_guard<std::mutex> lock(tails_mutex_);
    if (!tails_) {
        tails_ = std::make_unique<const Tails>(make_tails(params.shape));
        tails_ready_.store(tails_.get(), std::memory_order_release);
    }
    return *tails_;
}

void QEL::expect_values(std::size_t count, bool quantiles) const {
    if (!params.valid || table_ready_.load(std::memory_order_acquire) != nullptr ||
        table_refused_.load(std::memory_order_relaxed)) {
        return;
    }
    const std::size_t work = quantiles ? count * quantile_work : count;
    const std::size_t total = values_expected_.fetch_add(work, std::memory_order_relaxed) + work;
    if (work < table_pays_from_call && total < table_pays_in_total) {
        return;
    }
    const Tails& t = tails();
    const std::lock_guard<std::mutex> lock(table_mutex_);
    if (table_ || table_refused_.load(std::memory_order_relaxed)) {
        return;
    }
    try {
        table_ = build_tail_table(t.grid, t.median);
    } catch (...) {
        // The grid method answers on: a table is a speed-up, never needed.
        table_.reset();
    }
    if (table_) {
        table_ready_.store(table_.get(), std::memory_order_release);
    } else {
        table_refused_.store(true, std::memory_order_relaxed);
    }
}

}  // namespace qel
