#pragma once
// Where the cumulative distribution integrates, worked out once per
// parameter set: the cut-offs beyond which it is exactly 0 or 1, the point
// at which it switches from integrating the lower tail to one minus the
// upper tail, and a ladder of anchor points with the probability below and
// above each, so that any tail probability is one short integral from the
// nearest anchor.

#include <vector>

namespace qel {

struct QEL;

struct TailLayout {
    // Parameters that make a proper distribution (see has_valid_parameters);
    // everything below the cut-offs and switch is empty without them.
    bool valid = false;
    // Cut-offs at 60 scales, the switch at loc, a bulk at least a tenth of a
    // scale wide and loc within 1000 scales of 0: the cumulative
    // distribution and the quantile run their historical algorithms
    // unchanged, bit for bit.  Invalid parameters are always plain.
    bool plain = true;
    double lower = 0.0;         // below it the cumulative distribution is 0
    double upper = 0.0;         // above it 1
    double switch_point = 0.0;  // below it the lower tail is integrated
    double median = 0.0;
    double lower_cutoff_scales = 60.0;
    double upper_cutoff_scales = 60.0;
    // In scales from loc, increasing: front() is the lower cut-off, back()
    // the upper one.  The density is that of (X - loc) / scale.
    std::vector<double> anchors;
    std::vector<double> anchor_density;
    std::vector<double> below;  // P(X <= anchor)
    std::vector<double> above;  // P(X > anchor)
    // below.back() + above.back(): 1 up to the quadrature's error.  Tail
    // probabilities are divided by it, so that the lower and the upper tail
    // at any point add up to 1 to within the error of one short integral.
    double total = 1.0;
    // log(a) / 2 - log(pi) - log(scale) + sqrt(a^2 - b^2): the part of the
    // log-density that depends on the parameters alone.
    double log_density_constant = 0.0;
};

// Needs every other field of the record and its engine ready.
TailLayout make_tail_layout(const QEL& q);

}  // namespace qel
