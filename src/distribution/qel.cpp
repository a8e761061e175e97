#include "qel.hpp"

#include <cmath>
#include <iostream>

#include <omp.h>

#include "../spline/cubic_spline.hpp"
#include "quadrature_engine.hpp"

namespace qel {
namespace {

// a*a and b*b are formed separately: |b| > a makes the root, and so the
// constant, NaN rather than an error.
double exp_gamma_of(double a, double b) {
    return std::exp(std::sqrt(a * a - b * b));
}

}  // namespace

bool valid_parameters(double a, double b, double loc, double scale) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(loc) && std::isfinite(scale) && a > 0 &&
           std::fabs(b) < a && scale > 0;
}

QEL::QEL(double a_, double b_, double loc_, double scale_, std::size_t spline_points_, bool report)
    : a(a_),
      b(b_),
      loc(loc_),
      scale(scale_),
      spline_points(spline_points_),
      exp_gamma(exp_gamma_of(a_, b_)),
      inv_scale(1.0 / scale_),
      integrator(fully_refined_engine()),
      valid(valid_parameters(a_, b_, loc_, scale_)),
      shape(valid ? make_standard_shape(a_, b_) : StandardShape{}),
      log_scale(std::log(scale_)) {
    if (!report) {
        return;
    }
    const int processors = omp_get_num_procs();
    const int threads = omp_get_max_threads();
    // Straight to the process's stdout, flushed, not through Python's streams.
    std::cout << "QEL is using: " << processors << " Processors and " << threads << " Threads."
              << std::endl;
}

// Defined here, where the spline is a complete type.
QEL::~QEL() = default;

const Tails& QEL::tails() const {
    if (const Tails* built = tails_ready_.load(std::memory_order_acquire)) {
        return *built;
    }
    // A failed build leaves nothing behind, and the next caller tries again.
    const std::lock_guard<std::mutex> lock(tails_mutex_);
    if (!tails_) {
        tails_ = std::make_unique<const Tails>(make_tails(shape));
        tails_ready_.store(tails_.get(), std::memory_order_release);
    }
    return *tails_;
}

}  // namespace qel
