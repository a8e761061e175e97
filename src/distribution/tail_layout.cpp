#include "tail_layout.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <utility>

#include "density.hpp"
#include "increasing_root.hpp"
#include "log_density.hpp"
#include "qel.hpp"
#include "tail_cutoffs.hpp"
#include "tail_probability.hpp"

namespace qel {
namespace {

constexpr double pi = 3.141592653589793;

// The historical cut-off, and the most probability a moved one leaves out.
constexpr double plain_cutoff_scales = 60.0;
constexpr double neglected_tail_mass = 1e-23;
// While the probability below loc lies in this range, switching there
// loses at most a factor of 20 of the quadrature's relative accuracy, and
// the switch stays at loc; otherwise it moves to the median.
constexpr double least_mass_at_switch = 0.05;
// The historical integration runs from a cut-off 60 scales out to x on the
// axis of x itself.  It stays accurate to 1e-12 while the bulk is at least
// a tenth of a scale wide (narrower, the tanh-sinh engine can stop on an
// estimate that is wrong in the fourth digit of a tail: 2e-7 absolute for
// a = 400, b = 0) and while loc is within 1000 scales of the origin (further
// out, x itself resolves the bulk too coarsely: 1e-11 at 1e5 scales).
constexpr double least_plain_width = 0.1;
constexpr double most_plain_offset = 1000.0;

// The ladder, in scales from loc: around loc (where a heavy-tailed density
// has its Cauchy-like core) and around the mean (where a strongly skewed one
// has its bulk), points at half a width and then doubling distances, out to
// the cut-offs.  Each rung is a short integral for the tanh-sinh engine: a
// smooth piece, at most a few bulk widths or a factor of two in distance
// long.
std::vector<double> ladder_in_scales(double width, double mean, double lower_scales, double upper_scales) {
    std::vector<double> y{-lower_scales, upper_scales};
    for (const double centre : {0.0, mean}) {
        y.push_back(centre);
        for (double offset = 0.5 * width; offset < lower_scales + upper_scales; offset *= 2.0) {
            for (const double point : {centre - offset, centre + offset}) {
                if (point > -lower_scales && point < upper_scales) {
                    y.push_back(point);
                }
            }
        }
    }
    std::sort(y.begin(), y.end());
    std::vector<double> rungs;
    for (const double point : y) {
        if (rungs.empty() || point - rungs.back() > 1e-3 * width) {
            rungs.push_back(point);
        } else if (point == upper_scales) {
            rungs.back() = point;
        }
    }
    return rungs;
}

// `deviation` and `mean` are the distribution's, in scales from loc.
void fill_ladder(const QEL& q, TailLayout& t, double deviation, double mean) {
    // The bulk's width in scales: the standard deviation for a
    // near-Gaussian (large a), the Cauchy-like core's unit width otherwise.
    const double width = std::min(1.0, deviation);
    const std::vector<double> rungs =
        ladder_in_scales(width, mean, t.lower_cutoff_scales, t.upper_cutoff_scales);

    const std::size_t n = rungs.size();
    t.anchors.resize(n);
    t.anchor_density.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        t.anchors[i] = rungs[i];
        t.anchor_density[i] = standard_pdf_at(q, rungs[i]);
    }
    std::vector<double> piece(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        piece[i] = standard_integral(q, t.anchors[i], t.anchors[i + 1], t.anchor_density[i], t.anchor_density[i + 1]);
    }
    // Summed from each end outwards, so each tail keeps its relative
    // accuracy; the mass beyond each cut-off starts its sum.
    t.below.assign(n, 0.0);
    t.above.assign(n, 0.0);
    t.below[0] = std::exp(log_tail_beyond(q, t.anchors.front(), false));
    for (std::size_t i = 1; i < n; ++i) {
        t.below[i] = t.below[i - 1] + piece[i - 1];
    }
    t.above[n - 1] = std::exp(log_tail_beyond(q, t.anchors.back(), true));
    for (std::size_t i = n - 1; i-- > 0;) {
        t.above[i] = t.above[i + 1] + piece[i];
    }
    t.total = t.below[n - 1] + t.above[n - 1];
}

double find_median(const QEL& q, const TailLayout& t) {
    const std::size_t n = t.anchors.size();
    std::size_t k = 0;
    while (k + 2 < n && t.below[k + 1] <= 0.5) {
        ++k;
    }
    const auto g = [&](double y) { return std::make_pair(lower_tail_in(q, t, y) - 0.5, standard_pdf_at(q, y)); };
    const auto tolerance = [](double) { return 1e-10; };
    const double y =
        increasing_root(g, t.anchors[k], t.anchors[k + 1], 0.5 * (t.anchors[k] + t.anchors[k + 1]), tolerance);
    return q.loc + y * q.scale;
}

// The cut-offs, ladder, median and switch of valid parameters, on top of
// the plain layout `t`.
TailLayout moved_layout(const QEL& q, TailLayout t) {
    t.valid = true;
    const double gamma = std::sqrt((q.a - q.b) * (q.a + q.b));
    t.log_density_constant = 0.5 * std::log(q.a) - std::log(pi) - std::log(q.scale) + gamma;
    t.lower_cutoff_scales = tail_cutoff_scales(q.a, gamma, q.a + q.b, neglected_tail_mass, plain_cutoff_scales);
    t.upper_cutoff_scales = tail_cutoff_scales(q.a, gamma, q.a - q.b, neglected_tail_mass, plain_cutoff_scales);
    if (t.lower_cutoff_scales != plain_cutoff_scales) {
        t.lower = q.loc - t.lower_cutoff_scales * q.scale;
    }
    if (t.upper_cutoff_scales != plain_cutoff_scales) {
        t.upper = q.loc + t.upper_cutoff_scales * q.scale;
    }
    const double deviation = q.a / std::pow(gamma, 1.5);
    fill_ladder(q, t, deviation, q.b / gamma);
    t.median = find_median(q, t);

    const double below_loc = lower_tail_in(q, t, 0.0);
    const bool switch_at_loc = below_loc >= least_mass_at_switch && below_loc <= 1.0 - least_mass_at_switch;
    t.switch_point = switch_at_loc ? q.loc : t.median;
    t.plain = switch_at_loc && t.lower_cutoff_scales == plain_cutoff_scales &&
              t.upper_cutoff_scales == plain_cutoff_scales && deviation >= least_plain_width &&
              std::fabs(q.loc) <= most_plain_offset * q.scale;
    return t;
}

}  // namespace

TailLayout make_tail_layout(const QEL& q) {
    TailLayout plain;
    const double half_width = plain_cutoff_scales * std::fabs(q.scale);
    plain.lower = q.loc - half_width;
    plain.upper = q.loc + half_width;
    plain.switch_point = q.loc;
    if (!has_valid_parameters(q)) {
        return plain;
    }
    // Construction validates nothing, so it must not fail either: parameters
    // at the edge of the double range (a subnormal a, say) whose densities
    // the library cannot evaluate keep the historical layout, and their
    // errors surface in the calls, as for any other parameters.
    try {
        return moved_layout(q, plain);
    } catch (const std::exception&) {
        return plain;
    }
}

}  // namespace qel
