#include "tail_table.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

#include "../density/standard_density.hpp"
#include "../special/exact_sum.hpp"
#include "../special/gauss_rules.hpp"
#include "../special/unit_hypot.hpp"
#include "../tails/scaled_tail.hpp"
#include "../tails/tail_probability.hpp"

namespace qel {
namespace {

constexpr int most_halvings = 4;
// h's series against h at the check points, absolutely (so the tail
// relatively), the line that moves it onto the ends' h, and the integrated
// tail against the grid's at a piece's inner end, relatively: together far
// inside the tails' bar of 5e-13.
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
// The integration rules a run of pieces may take, its halvings included: where its points lie many decay lengths apart (a bulk far
// narrower than the distance between them), the grid answers instead.
constexpr int most_intervals = 4096;

double not_yet() { return std::numeric_limits<double>::quiet_NaN(); }

// The tail's ratio to the density at y, R = exp(h), by the grid method:
// beyond the grid's end its scaled integral, formed from ratios of
// densities without the rounding of the density's large exponent (1e-13
// of the density out where it is 1e-200, which a series fitted to it would
// carry and magnify).
double grid_ratio(const TailGrid& grid, double y, bool upper) {
    const StandardShape& k = grid.shape;
    const bool beyond = upper ? y > grid.knots.back() : y < grid.knots.front();
    if (!beyond) {
        return (upper ? upper_tail(grid, y) : lower_tail(grid, y)) / standard_density(k, y);
    }
    return integral_beyond(k, y, upper, [](double, double r) { return r; }) * grid.inv_total;
}

// Whether the density, or the tail's estimate f times the decay length,
// is below the floor at y.
bool beyond_floor(const StandardShape& k, double y, bool upper) {
    const double log_f = log_standard_density(k, y);
    return !(log_f > lowest_log_density) || !(log_f + std::log(tail_decay_length(k, y, upper)) > lowest_log_tail);
}

struct Builder {
    const TailGrid& grid;
    const StandardShape& k;
    bool upper;
    double direction;  // outward: -1 below the median, +1 above
    mutable int intervals_left = most_intervals;

    bool within_grid(double y) const { return y >= grid.knots.front() && y <= grid.knots.back(); }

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
                if (--intervals_left < 0) {
                    return std::numeric_limits<double>::quiet_NaN();
                }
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

    // One piece between `inner` and `outer`, with h there; appends the
    // pieces it becomes (inner first) and says whether they hold.
    bool build_piece(double inner, double outer, double h_inner, double h_outer, int halvings,
                     std::vector<TablePiece>& pieces) const {
        const double middle = inner + 0.5 * (outer - inner);
        const double half = 0.5 * (outer - inner);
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
        double inner_ratio;
        if (within_grid(inner) && within_grid(outer)) {
            // Where the density is within some 1e-10 of its top, its log
            // carries too little rounding to matter: R from the grid's tail
            // at each point, at the cost of one 10-point integral.
            // (grid_ratio's, all the points' integrals in one run of lanes.)
            std::vector<double> ys(points.size());
            std::vector<double> tails(points.size());
            for (std::size_t i = 0; i < points.size(); ++i) {
                ys[i] = points[i].y;
            }
            tails_at(grid, ys.data(), ys.size(), upper, tails.data());
            for (std::size_t i = 0; i < points.size(); ++i) {
                points[i].ratio = tails[i] / standard_density(k, points[i].y);
            }
            inner_ratio = std::exp(h_inner);
        } else {
            // Each point's R from the one outside it: sorted from outer in.
            std::sort(points.begin(), points.end(),
                      [this](const Point& p, const Point& q) { return direction * p.y > direction * q.y; });
            double previous = outer;
            double ratio = std::exp(h_outer);
            for (Point& p : points) {
                ratio = ratio_inward(p.y, previous, ratio);
                p.ratio = ratio;
                previous = p.y;
            }
            inner_ratio = ratio_inward(inner, previous, ratio);
        }
        const double anchor = std::exp(h_inner);
        bool good = std::isfinite(1.0 / half) && std::isfinite(inner_ratio) && inner_ratio > 0.0 &&
                    std::isfinite(h_inner) && std::isfinite(h_outer) &&
                    std::fabs(inner_ratio - anchor) <= anchor_tolerance * anchor;

        std::array<double, chebyshev::terms> values{};
        for (const Point& p : points) {
            if (p.fit >= 0) {
                values[static_cast<std::size_t>(p.fit)] = std::log(p.ratio);
            }
        }
        TablePiece piece{};
        piece.middle = middle;
        piece.inv_half = 1.0 / half;
        piece.ratio = chebyshev::interpolate(values);
        piece.inner = inner;
        piece.outer = outer;
        // The line that takes the series onto the ends' h.
        if (good) {
            const double move_inner = h_inner - chebyshev::evaluate(piece.ratio, -1.0);
            const double move_outer = h_outer - chebyshev::evaluate(piece.ratio, 1.0);
            good = std::fabs(move_inner) <= series_tolerance && std::fabs(move_outer) <= series_tolerance;
            piece.ratio[0] += 0.5 * (move_inner + move_outer);
            piece.ratio[1] += 0.5 * (move_outer - move_inner);
        }
        for (const Point& p : points) {
            if (good && p.check >= 0) {
                const double series = chebyshev::evaluate(piece.ratio, (p.y - piece.middle) * piece.inv_half);
                good = std::fabs(series - std::log(p.ratio)) <= series_tolerance;
            }
        }
        for (double c : piece.ratio) {
            good = good && std::isfinite(c);
        }
        if (good) {
            piece.log_tail_inner = log_standard_density(k, inner) + h_inner;
            piece.log_tail_outer = log_standard_density(k, outer) + h_outer;
            pieces.push_back(piece);
            return true;
        }
        if (halvings < most_halvings && intervals_left > 0) {
            const double h_middle = std::log(grid_ratio(grid, middle, upper));
            return build_piece(inner, middle, h_inner, h_middle, halvings + 1, pieces) &&
                   build_piece(middle, outer, h_middle, h_outer, halvings + 1, pieces);
        }
        return false;
    }
};

// Newton steps on log f + h - log_target from y, kept inside the piece by
// bisection, to 1e-14 of max(|y|, 1); NaN where they do not settle.  With
// `one_step`, a start whose log tail is within 1e-8 of the target is taken
// one step further and returned: the step's error is then of the order of
// the square of that, 1e-16 of a decay length.
double newton_in_piece(const StandardShape& k, const TablePiece& piece, bool upper, double log_target, double y,
                       bool one_step) {
    const double sign = upper ? -1.0 : 1.0;  // the sign of d log tail / dy
    double inward = piece.inner;
    double outward = piece.outer;
    const auto inside = [&](double v) { return upper ? v >= inward && v <= outward : v <= inward && v >= outward; };
    if (!inside(y)) {
        y = inward + 0.5 * (outward - inward);
    }
    for (int iteration = 0; iteration < 24; ++iteration) {
        const double log_f = log_standard_density(k, y);
        const double h = piece_log_ratio(piece, y);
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

// The piece's inverse: y at the Chebyshev nodes of its range of log
// tails, each found by Newton steps from the interpolation between its
// ends.
void fit_inverse(const StandardShape& k, const TablePiece& piece, bool upper) {
    const double g0 = piece.log_tail_inner;
    const double g1 = piece.log_tail_outer;
    std::array<double, chebyshev::terms> values{};
    for (std::size_t n = 0; n < chebyshev::terms; ++n) {
        const double u = chebyshev::node(n);
        const double g = 0.5 * (g0 + g1) + 0.5 * (g1 - g0) * u;
        const double start = piece.inner + (0.5 + 0.5 * u) * (piece.outer - piece.inner);
        const double y = newton_in_piece(k, piece, upper, g, start, false);
        values[n] = std::isnan(y) ? start : y;
    }
    piece.inverse = chebyshev::interpolate(values);
}

double inverse_start(const TablePiece& piece, double log_target) {
    return chebyshev::evaluate(piece.inverse, inverse_coordinate(piece, log_target));
}

std::unique_ptr<std::atomic<double>[]> unknown(std::size_t n) {
    auto values = std::make_unique<std::atomic<double>[]>(n);
    for (std::size_t i = 0; i < n; ++i) {
        values[i].store(not_yet(), std::memory_order_relaxed);
    }
    return values;
}

}  // namespace

TableSide::TableSide(const TailTable& table, bool upper_, double median)
    : upper(upper_), table_(&table), runs_(std::make_unique<std::atomic<const PieceRun*>[]>(most_ends)),
      end_log_ratio_(unknown(most_ends)), end_log_tail_(unknown(most_ends)) {
    ends_[0] = median;
    for (std::size_t j = 0; j < most_ends; ++j) {
        runs_[j].store(nullptr, std::memory_order_relaxed);
    }
}

void TableSide::lay_out_next() const {
    const StandardShape& k = table_->shape;
    const std::size_t n = laid_.load(std::memory_order_relaxed);
    const auto finish = [this] { complete_.store(true, std::memory_order_release); };
    const auto add = [this, n](double end) {
        ends_[n] = end;
        laid_.store(n + 1, std::memory_order_release);
    };
    if (n >= most_ends) {
        finish();
        return;
    }
    const double direction = upper ? 1.0 : -1.0;
    const double median = ends_[0];
    const double x = ends_[n - 1];
    const double distance = std::fabs(x - median);
    // In the bulk, h changes its course within the distance to the
    // singularities, and a series of degree 16 holds it to the
    // tolerance on half that; further out it is smooth over all of it.
    const bool bulk = distance < bulk_reach * k.deviation;
    const double width = bulk ? std::min(k.deviation, 0.5 * unit_hypot(x)) : std::min(distance, unit_hypot(x));
    const double next = x + direction * width;
    if (!(std::fabs(next) < farthest_end)) {
        finish();
        return;
    }
    if (beyond_floor(k, next, upper)) {
        // The last piece ends where the floor is met.
        double inside = x;
        double outside = next;
        for (int i = 0; i < 12; ++i) {
            const double middle = inside + 0.5 * (outside - inside);
            (beyond_floor(k, middle, upper) ? outside : inside) = middle;
        }
        if (inside != x) {
            add(inside);
        }
        finish();
        return;
    }
    add(next);
}

std::size_t TableSide::ends_past(double y) const {
    // complete_ first: once it is seen set, laid_ is final.
    if (complete_.load(std::memory_order_acquire)) {
        return laid_.load(std::memory_order_acquire);
    }
    std::size_t n = laid_.load(std::memory_order_acquire);
    if (beyond(ends_[n - 1], y)) {
        return n;
    }
    const std::lock_guard<std::mutex> lock(layout_mutex_);
    while (!complete_.load(std::memory_order_relaxed) && !beyond(ends_[laid_.load(std::memory_order_relaxed) - 1], y)) {
        lay_out_next();
    }
    return laid_.load(std::memory_order_relaxed);
}

bool TableSide::has_end(std::size_t j) const {
    if (j < laid_.load(std::memory_order_acquire)) {
        return true;
    }
    if (complete_.load(std::memory_order_acquire)) {
        return j < laid_.load(std::memory_order_acquire);
    }
    const std::lock_guard<std::mutex> lock(layout_mutex_);
    while (!complete_.load(std::memory_order_relaxed) && j >= laid_.load(std::memory_order_relaxed)) {
        lay_out_next();
    }
    return j < laid_.load(std::memory_order_relaxed);
}

std::size_t TableSide::end_count() const {
    return ends_past(upper ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity());
}

std::vector<double> TableSide::ends() const {
    const std::size_t n = end_count();
    return std::vector<double>(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(n));
}

double TableSide::end_log_ratio(std::size_t j) const {
    double h = end_log_ratio_[j].load(std::memory_order_relaxed);
    if (std::isnan(h)) {
        // Worked out by whichever thread comes first, or by several at
        // once: the same double from each.
        h = std::log(grid_ratio(table_->grid, ends_[j], upper));
        end_log_ratio_[j].store(h, std::memory_order_relaxed);
    }
    return h;
}

double TableSide::end_log_tail(std::size_t j) const {
    double g = end_log_tail_[j].load(std::memory_order_relaxed);
    if (std::isnan(g)) {
        g = log_standard_density(table_->shape, ends_[j]) + end_log_ratio(j);
        end_log_tail_[j].store(g, std::memory_order_relaxed);
    }
    return g;
}

const PieceRun& TableSide::run(std::size_t j, bool inverted) const {
    const PieceRun* built = runs_[j].load(std::memory_order_acquire);
    if (built != nullptr && (!inverted || built->inverted.load(std::memory_order_acquire))) {
        return *built;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    const StandardShape& k = table_->shape;
    built = runs_[j].load(std::memory_order_acquire);
    if (built == nullptr) {
        const Builder builder{table_->grid, k, upper, upper ? 1.0 : -1.0};
        auto made = std::make_unique<PieceRun>();
        if (!builder.build_piece(ends_[j], ends_[j + 1], end_log_ratio(j), end_log_ratio(j + 1), 0, made->pieces)) {
            made->pieces.clear();
        }
        built = made.get();
        built_.push_back(std::move(made));
        runs_[j].store(built, std::memory_order_release);
    }
    if (inverted && !built->inverted.load(std::memory_order_acquire)) {
        // Under the lock, before any reader is told: the series are
        // written once, and read only after `inverted` is seen set.
        for (const TablePiece& piece : built->pieces) {
            fit_inverse(k, piece, upper);
        }
        built->inverted.store(true, std::memory_order_release);
    }
    return *built;
}

const TablePiece* TableSide::building_piece_at(double y) const {
    if (std::isnan(y) || (upper ? y < ends_[0] : y > ends_[0])) {
        return nullptr;
    }
    const std::size_t n_ends = ends_past(y);
    if (n_ends < 2 || beyond(y, ends_[n_ends - 1])) {
        return nullptr;
    }
    return piece_in(run(run_of(ends_.data(), n_ends, upper, y)), y);
}

TailTable::TailTable(const TailGrid& grid_, double median_)
    : grid(grid_), shape(grid_.shape), median(median_), lanes(grid_.shape), lower(*this, false, median_),
      upper(*this, true, median_) {}

std::unique_ptr<const TailTable> TailTable::lay_out(const TailGrid& grid, double median) {
    const StandardShape& k = grid.shape;
    if (grid.normal.applies || !(k.deviation > coarsest_resolution * std::max(1.0, std::fabs(median)))) {
        return nullptr;
    }
    return std::make_unique<const TailTable>(grid, median);
}

double piece_log_ratio(const TablePiece& piece, double y) {
    return chebyshev::evaluate(piece.ratio, (y - piece.middle) * piece.inv_half);
}

double inverse_coordinate(const TablePiece& piece, double log_target) {
    const double middle = 0.5 * (piece.log_tail_inner + piece.log_tail_outer);
    const double half = 0.5 * (piece.log_tail_outer - piece.log_tail_inner);
    const double u = half == 0.0 ? 0.0 : (log_target - middle) / half;
    return std::clamp(u, -1.0, 1.0);
}

const TablePiece* quantile_piece(const TableSide& side, double log_target) {
    // The run whose ends' tails bracket the target (decreasing outward): the
    // last end j with a tail at or above it, found outward from the median,
    // so that a target in the bulk lays out and works out the ends out to
    // it and not the far tail's.
    if (!side.has_end(1) || !(log_target <= side.end_log_tail(0))) {
        return nullptr;
    }
    std::size_t j = 0;
    for (;;) {
        if (!side.has_end(j + 2)) {
            // End j + 1 is the side's last: the target must be at or above
            // its tail.
            if (!(log_target >= side.end_log_tail(j + 1))) {
                return nullptr;
            }
            break;
        }
        if (!(side.end_log_tail(j + 1) >= log_target)) {
            break;
        }
        ++j;
    }
    const PieceRun& r = side.run(j, true);
    const std::size_t n = r.pieces.size();
    if (n == 0) {
        return nullptr;
    }
    std::size_t i = 0;
    while (i + 1 < n && r.pieces[i + 1].log_tail_inner >= log_target) {
        ++i;
    }
    return &r.pieces[i];
}

double quantile_in_piece(const TailTable& t, const TableSide& side, const TablePiece& piece, double log_target) {
    return newton_in_piece(t.shape, piece, side.upper, log_target, inverse_start(piece, log_target), true);
}

}  // namespace qel
