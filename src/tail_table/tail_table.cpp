#include "tail_table.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "../density/standard_density.hpp"
#include "../special/exact_sum.hpp"
#include "../special/gauss_rules.hpp"
#include "../special/unit_hypot.hpp"
#include "../tails/scaled_tail.hpp"
#include "../tails/tail_probability.hpp"

namespace qel {
namespace {

constexpr int most_pieces = 64;
constexpr int most_halvings = 4;
// h's series against h at the check points, absolutely (so the tail
// relatively), and the integrated tail against the grid's at a piece's
// inner end, relatively: together far inside the tails' bar of 5e-13.
constexpr double series_tolerance = 2e-14;
constexpr double anchor_tolerance = 1e-14;
// Where the sides end: the tail about 1e-300 (its estimate f times the
// decay length is within a factor of a few of it there), the density about
// 1e-291, so that every tail and density the table meets is a normal double.
constexpr double lowest_log_tail = -690.0;
constexpr double lowest_log_density = -670.0;
constexpr double farthest_end = 1e150;
// Integration intervals as the grid's: the 10-point rule within the
// 21-point one to this fraction of the mass, lengths limited by the
// singularities, four decay lengths and two standard deviations in the
// bulk.
constexpr double interval_tolerance = 1e-15;
constexpr double bulk_reach = 4.0;
// Where the doubles resolve the bulk's width more coarsely than this, a
// series in y cannot hold h to the tolerance: no table.
constexpr double coarsest_resolution = 0x1p-36;

struct Builder {
    const TailGrid& grid;
    const StandardShape& k;
    double median;
    bool upper;
    double direction;  // outward: -1 below the median, +1 above

    // The tail's ratio to the density at y, R = exp(h), by the grid method:
    // beyond the grid's end its scaled integral, formed from ratios of
    // densities without the rounding of the density's large exponent (1e-13
    // of the density out where it is 1e-200, which a series fitted to it
    // would carry and magnify).
    double grid_ratio(double y) const {
        const bool beyond = upper ? y > grid.knots.back() : y < grid.knots.front();
        if (!beyond) {
            return (upper ? upper_tail(grid, y) : lower_tail(grid, y)) / standard_density(k, y);
        }
        return integral_beyond(k, y, upper, [](double, double r) { return r; }) * grid.inv_total;
    }

    // The integral of f / f(at) from `at` outward to `to`, normalised as
    // the grid's, on intervals as the grid's.
    double ratio_mass(const DensityRatio& ratio, double at, double to) const {
        const double total_length = std::fabs(to - at);
        double v = 0.0;
        Sum total{0.0, 0.0};
        while (v < total_length) {
            const double y = at + direction * v;
            const double slope = std::fabs(log_density_slope(k, y));
            double length = 0.5 * unit_hypot(y);
            if (std::fabs(y - k.centre) < bulk_reach * k.deviation) {
                length = std::min(length, 2.0 * k.deviation);
            }
            if (slope > 0) {
                length = std::min(length, 4.0 / slope);
            }
            double piece;
            double end;
            for (;;) {
                end = length >= total_length - v ? total_length : v + length;
                const GaussKronrod rules = gauss_kronrod21(
                    [this, &ratio, v](double offset) { return ratio(direction * (v + offset)); }, end - v);
                piece = rules.kronrod;
                if (std::fabs(rules.kronrod - rules.gauss) <= interval_tolerance * std::fabs(rules.kronrod) ||
                    length <= 1e-13 * std::max(1.0, std::fabs(y))) {
                    break;
                }
                length *= 0.5;
            }
            const Sum sum = exact_sum(total.hi, piece);
            total = {sum.hi, total.lo + sum.lo};
            v = end;
        }
        return (total.hi + total.lo) * grid.inv_total;
    }

    // The ratio R at `at` from R at `outside` (outward of it): the part
    // beyond `outside` moved to the density at `at`, plus the mass between.
    double ratio_inward(double at, double outside, double outside_ratio) const {
        const DensityRatio ratio(k, at);
        return outside_ratio * ratio(outside - at) + ratio_mass(ratio, at, outside);
    }

    double log_estimate(double y) const {
        return log_standard_density(k, y) + std::log(tail_decay_length(k, y, upper));
    }

    bool beyond_floor(double y) const {
        const double log_f = log_standard_density(k, y);
        return !(log_f > lowest_log_density) || !(log_estimate(y) > lowest_log_tail);
    }

    // The ends of the pieces, outward from the median.
    std::vector<double> piece_ends() const {
        std::vector<double> ends{median};
        const double deviation = k.deviation;
        double x = median;
        while (static_cast<int>(ends.size()) <= most_pieces) {
            const double distance = std::fabs(x - median);
            double width = distance < bulk_reach * deviation ? deviation : distance;
            width = std::min(width, unit_hypot(x));
            const double next = x + direction * width;
            if (!(std::fabs(next) < farthest_end)) {
                break;
            }
            if (beyond_floor(next)) {
                // The last piece ends where the floor is met.
                double inside = x;
                double outside = next;
                for (int i = 0; i < 60; ++i) {
                    const double middle = inside + 0.5 * (outside - inside);
                    (beyond_floor(middle) ? outside : inside) = middle;
                }
                if (inside != x) {
                    ends.push_back(inside);
                }
                break;
            }
            ends.push_back(next);
            x = next;
        }
        return ends;
    }

    // One piece between `inner` and `outer`, with R at `outer`; appends
    // the pieces it becomes (outer first) and returns R at `inner`, or
    // clears `pieces` where it fails.
    double build_piece(double inner, double outer, double outer_ratio, int halvings, std::vector<TablePiece>& pieces,
                       std::vector<double>& inner_ends, std::vector<double>& outer_ends) const {
        const double middle = inner + 0.5 * (outer - inner);
        const double half = 0.5 * (outer - inner);
        // Every point, with R there, ordered from outer inward: each from
        // the one outside it (ratio_inward).
        struct Point {
            double y;
            int fit;    // node index, or -1
            int check;  // check index, or -1
            double ratio;  // R
        };
        std::vector<Point> points;
        for (std::size_t i = 0; i < chebyshev::terms; ++i) {
            points.push_back({middle + half * chebyshev::node(i), static_cast<int>(i), -1, 0.0});
        }
        for (std::size_t i = 1; i < chebyshev::degree; ++i) {
            points.push_back({middle + half * chebyshev::check_point(i), -1, static_cast<int>(i), 0.0});
        }
        // Outward is increasing distance from inner; sort from outer in.
        std::sort(points.begin(), points.end(),
                  [this](const Point& p, const Point& q) { return direction * p.y > direction * q.y; });
        double previous = outer;
        double ratio = outer_ratio;
        for (Point& p : points) {
            ratio = ratio_inward(p.y, previous, ratio);
            p.ratio = ratio;
            previous = p.y;
        }
        const double inner_ratio = ratio_inward(inner, previous, ratio);

        std::array<double, chebyshev::terms> values{};
        for (const Point& p : points) {
            if (p.fit >= 0) {
                values[static_cast<std::size_t>(p.fit)] = std::log(p.ratio);
            }
        }
        TablePiece piece{middle, 1.0 / half, chebyshev::interpolate(values)};
        bool good = std::isfinite(piece.inv_half) && std::isfinite(inner_ratio) && inner_ratio > 0.0;
        for (const Point& p : points) {
            if (!good) {
                break;
            }
            if (p.check >= 0) {
                const double h = std::log(p.ratio);
                const double series = chebyshev::evaluate(piece.ratio, (p.y - piece.middle) * piece.inv_half);
                good = std::fabs(series - h) <= series_tolerance;
            }
        }
        if (good) {
            for (double c : piece.ratio) {
                good = good && std::isfinite(c);
            }
        }
        const double anchor = grid_ratio(inner);
        const bool anchored = std::fabs(inner_ratio - anchor) <= anchor_tolerance * anchor;
        if (good && anchored) {
            pieces.push_back(piece);
            inner_ends.push_back(inner);
            outer_ends.push_back(outer);
            return inner_ratio;
        }
        if (halvings < most_halvings && anchored) {
            const double split = middle;
            const double split_ratio = build_piece(split, outer, outer_ratio, halvings + 1, pieces, inner_ends, outer_ends);
            return build_piece(inner, split, split_ratio, halvings + 1, pieces, inner_ends, outer_ends);
        }
        // The side ends inside this piece: what lies outside is dropped,
        // and R further in starts again from the grid's.
        pieces.clear();
        inner_ends.clear();
        outer_ends.clear();
        return anchor;
    }

    TableSide build() const {
        TableSide side;
        side.upper = upper;
        const std::vector<double> ends = piece_ends();
        if (ends.size() < 2) {
            return side;
        }
        std::vector<TablePiece> pieces;  // outer first
        std::vector<double> inner_ends;  // each piece's ends
        std::vector<double> outer_ends;
        double ratio = grid_ratio(ends.back());
        for (std::size_t j = ends.size() - 1; j >= 1; --j) {
            ratio = build_piece(ends[j - 1], ends[j], ratio, 0, pieces, inner_ends, outer_ends);
        }
        if (pieces.empty()) {
            return side;
        }
        // The kept pieces join from the median outward.
        side.ends.assign(inner_ends.rbegin(), inner_ends.rend());
        side.ends.push_back(outer_ends.front());
        side.pieces.assign(pieces.rbegin(), pieces.rend());
        side.log_ratio.assign(side.ends.size(), 0.0);
        side.log_tail.assign(side.ends.size(), 0.0);
        return side;
    }
};

// h(y), from the series of the piece that holds y.
double log_ratio(const TableSide& side, double y) {
    const TablePiece& p = side.pieces[piece_of(side, y)];
    return chebyshev::evaluate(p.ratio, (y - p.middle) * p.inv_half);
}

void fit_inverse(const TailTable& t, TableSide& side);

}  // namespace

std::unique_ptr<const TailTable> build_tail_table(const TailGrid& grid, double median) {
    const StandardShape& k = grid.shape;
    if (grid.normal.applies || !(k.deviation > coarsest_resolution * std::max(1.0, std::fabs(median)))) {
        return nullptr;
    }
    auto table = std::make_unique<TailTable>();
    table->shape = k;
    table->lower = Builder{grid, k, median, false, -1.0}.build();
    table->upper = Builder{grid, k, median, true, 1.0}.build();
    for (TableSide* side : {&table->lower, &table->upper}) {
        for (std::size_t j = 0; j < side->ends.size(); ++j) {
            const double y = side->ends[j];
            side->log_ratio[j] = log_ratio(*side, y);
            side->log_tail[j] = log_standard_density(k, y) + side->log_ratio[j];
        }
    }
    if (table->lower.pieces.empty() && table->upper.pieces.empty()) {
        return nullptr;
    }
    fit_inverse(*table, table->lower);
    fit_inverse(*table, table->upper);
    return table;
}

double table_tail(const TailTable& t, const TableSide& side, double y) {
    return standard_density(t.shape, y) * std::exp(log_ratio(side, y));
}

double table_log_tail(const TailTable& t, const TableSide& side, double y) {
    return log_standard_density(t.shape, y) + log_ratio(side, y);
}

namespace {

// The piece whose ends' tails bracket exp(log_target) (decreasing outward).
std::size_t piece_holding_log(const TableSide& side, double log_target) {
    std::size_t lo = 0;
    std::size_t hi = side.pieces.size() - 1;
    while (lo < hi) {
        const std::size_t middle = (lo + hi + 1) / 2;
        const bool inside = side.log_tail[middle] >= log_target;
        (inside ? lo : hi) = inside ? middle : middle - 1;
    }
    return lo;
}

// Newton steps on log f + h - log_target from y, kept inside piece j by
// bisection, to 1e-14 of max(|y|, 1); NaN where they do not settle.  With
// `one_step`, a start whose log tail is within 1e-8 of the target is taken
// one step further and returned: the step's error is then of the order of
// the square of that, 1e-16 of a decay length.
double newton_in_piece(const TailTable& t, const TableSide& side, std::size_t j, double log_target, double y,
                       bool one_step) {
    const double sign = side.upper ? -1.0 : 1.0;  // the sign of d log tail / dy
    double inward = side.ends[j];
    double outward = side.ends[j + 1];
    const auto inside = [&](double v) { return side.upper ? v >= inward && v <= outward : v <= inward && v >= outward; };
    if (!inside(y)) {
        y = inward + 0.5 * (outward - inward);
    }
    const StandardShape& k = t.shape;
    for (int iteration = 0; iteration < 24; ++iteration) {
        const double log_f = log_standard_density(k, y);
        const double h = log_ratio(side, y);
        const double g = (log_f + h) - log_target;  // decreases outward
        const double step = -sign * g * std::exp(h);
        if (one_step && iteration == 0 && std::fabs(g) <= 1e-8) {
            return y + step;
        }
        if (g > 0) {
            inward = y;  // the tail here is above the target: the root is outward
        } else {
            outward = y;
        }
        double next = y + step;
        const double tolerance = 1e-14 * std::max(std::fabs(y), 1.0);
        if (std::fabs(step) <= tolerance || std::fabs(g) <= 8 * DBL_EPSILON * std::max(1.0, std::fabs(log_f))) {
            return std::fabs(step) <= tolerance ? next : y;
        }
        if (!inside(next)) {
            next = inward + 0.5 * (outward - inward);
        }
        if (next == y) {
            return y;
        }
        y = next;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// The start of piece j's Newton steps: its inverse series, y as a series in
// the log tail.
double inverse_start(const TableSide& side, std::size_t j, double log_target) {
    const double g0 = side.log_tail[j];
    const double g1 = side.log_tail[j + 1];
    const double middle = 0.5 * (g0 + g1);
    const double half = 0.5 * (g1 - g0);
    const double u = half == 0.0 ? 0.0 : (log_target - middle) / half;
    return chebyshev::evaluate(side.inverse[j], std::clamp(u, -1.0, 1.0));
}

// Fits each piece's inverse series: y at the Chebyshev nodes of its range of
// log tails, each found by Newton steps from the interpolation between the
// piece's ends.
void fit_inverse(const TailTable& t, TableSide& side) {
    side.inverse.clear();
    for (std::size_t j = 0; j < side.pieces.size(); ++j) {
        const double g0 = side.log_tail[j];
        const double g1 = side.log_tail[j + 1];
        std::array<double, chebyshev::terms> values{};
        for (std::size_t n = 0; n < chebyshev::terms; ++n) {
            const double u = chebyshev::node(n);
            const double g = 0.5 * (g0 + g1) + 0.5 * (g1 - g0) * u;
            const double start = side.ends[j] + (0.5 + 0.5 * u) * (side.ends[j + 1] - side.ends[j]);
            const double y = newton_in_piece(t, side, j, g, start, false);
            values[n] = std::isnan(y) ? start : y;
        }
        side.inverse.push_back(chebyshev::interpolate(values));
    }
}

}  // namespace

double table_quantile(const TailTable& t, const TableSide& side, double log_target) {
    const std::size_t j = piece_holding_log(side, log_target);
    return newton_in_piece(t, side, j, log_target, inverse_start(side, j, log_target), true);
}

}  // namespace qel
