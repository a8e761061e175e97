#include "quadrature_engine.hpp"

namespace qel {
namespace {

boost::math::quadrature::tanh_sinh<double> make_fully_refined_engine() {
    boost::math::quadrature::tanh_sinh<double> engine;
    // A step never meets a tolerance of zero, so the engine refines down to
    // its last level, extending its tables on the way.
    const auto step = [](double t) { return t < 0.3 ? 1.0 : 0.0; };
    engine.integrate(step, 0.0, 1.0, 0.0);
    return engine;
}

}  // namespace

const boost::math::quadrature::tanh_sinh<double>& fully_refined_engine() {
    static const boost::math::quadrature::tanh_sinh<double> engine = make_fully_refined_engine();
    return engine;
}

}  // namespace qel
