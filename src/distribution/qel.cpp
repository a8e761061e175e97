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
        tails_ = make_tails(params.shape);
        tails_ready_.store(tails_.get(), std::memory_order_release);
    }
    return *tails_;
}

}  // namespace qel
