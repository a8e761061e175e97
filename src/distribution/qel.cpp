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

QEL::QEL(double a_, double b_, double loc_, double scale_, std::size_t spline_points_)
    : a(a_),
      b(b_),
      loc(loc_),
      scale(scale_),
      spline_points(spline_points_),
      exp_gamma(exp_gamma_of(a_, b_)),
      inv_scale(1.0 / scale_),
      integrator(fully_refined_engine()),
      tails(make_tail_layout(*this)) {
    const int processors = omp_get_num_procs();
    const int threads = omp_get_max_threads();
    // Straight to the process's stdout, flushed, not through Python's streams.
    std::cout << "QEL is using: " << processors << " Processors and " << threads << " Threads."
              << std::endl;
}

// Defined here, where the spline is a complete type.
QEL::~QEL() = default;

}  // namespace qel
