#pragma once
// A table of each tail of one shape, built from its tail grid, that gives a
// tail probability for about the cost of one density and a quantile for a
// few: on each side of the median, pieces on which the log of the tail's
// ratio to the density,
//
//   h(y) = log(P(Y <= y) / f(y))  below the median,
//   h(y) = log(P(Y > y) / f(y))   above it,
//
// is a Chebyshev series of degree 16.  h is smooth and of moderate size
// (the log of a decay length, far out), so an absolute error in it is the
// same relative error in the tail however small the tail is; the tail is
// then f(y) exp(h(y)) and its log log f(y) + h(y).
//
// Pieces run outward from the median: a standard deviation wide in the
// bulk, then as wide as their distance from the median (one per binade),
// no wider than the distance to the density's singularities at y = +-i,
// until the tail is about 1e-300 or the density about 1e-291 (or 64 pieces,
// or |y| of 1e150).  exp(h) at every node is worked out inward from the
// grid's value at the outermost end: the part beyond the next node out,
// moved by the ratio of the densities, plus the integral of the density's
// ratio in between, on intervals checked by the 21-point Kronrod rule as
// the grid's own are; ratios of densities, formed directly, carry none of
// the rounding of a density's large exponent, which h fitted to log(tail)
// - log f would carry and a series magnify.  A piece is kept only if
// its series matches h at 15 points it was not fitted to within 2e-14, and
// the tail at its inner end matches the grid's own within 1e-14 of itself;
// one that does not is halved, up to four times, and where that fails too,
// the side ends inside it: beyond, the grid method answers.  Shapes whose
// bulk the doubles cannot resolve finely (the normal limit) get no table.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "../parameters/standard_shape.hpp"
#include "../tails/tail_grid.hpp"
#include "chebyshev.hpp"

namespace qel {

struct TablePiece {
    double middle;
    double inv_half;  // 1 / half its width
    chebyshev::Coefficients ratio;  // h(middle + t / inv_half), t in [-1, 1]
};

struct TableSide {
    bool upper;
    // Outward from the median: piece j spans ends[j] .. ends[j + 1].
    std::vector<double> ends;
    std::vector<double> log_tail;   // log of the tail at each end
    std::vector<double> log_ratio;  // h at each end
    std::vector<TablePiece> pieces;
    // Each piece's inverse: y as a series in the log tail over the range of
    // log tails between its ends, where the quantile's Newton steps start.
    std::vector<chebyshev::Coefficients> inverse;

    // Whether y lies between the median and the outermost end (inclusive).
    bool covers(double y) const {
        return !pieces.empty() && (upper ? y >= ends.front() && y <= ends.back() : y <= ends.front() && y >= ends.back());
    }
    // Whether a tail of exp(log_target) lies in its range.
    bool covers_log(double log_target) const {
        return !pieces.empty() && log_target >= log_tail.back() && log_target <= log_tail.front();
    }
};

// The piece of a side that holds a y it covers: the last j whose end
// ends[j] (inward of ends[j + 1]) is not beyond y, by a search of a fixed
// number of steps without a branch on y, which a tail method's points,
// scattered over the pieces, would mispredict.
inline std::size_t piece_of(const TableSide& side, double y) {
    const std::size_t n = side.pieces.size();
    std::size_t j = 0;
    std::size_t step = 1;
    while (2 * step < n) {
        step *= 2;
    }
    for (; step > 0; step /= 2) {
        const std::size_t next = j + step;
        const double end = side.ends[std::min(next, n - 1)];
        const bool inside = next < n && (side.upper ? end <= y : end >= y);
        j = inside ? next : j;
    }
    return j;
}

struct TailTable {
    StandardShape shape;
    TableSide lower;
    TableSide upper;
};

// The table of a grid's shape, split at its median; null where the shape
// gets none (see above).
std::unique_ptr<const TailTable> build_tail_table(const TailGrid& grid, double median);

// The tail on a side at a y it covers, and its log.
double table_tail(const TailTable& t, const TableSide& side, double y);
double table_log_tail(const TailTable& t, const TableSide& side, double y);

// The y whose tail on the side is exp(log_target), for a log_target it
// covers: from the piece's inverse series, one Newton step on log f + h
// where the series is already within 1e-8 of the target in the log tail,
// else Newton steps to 1e-14 of max(|y|, 1).  NaN where they do not settle:
// the caller takes the grid method then.
double table_quantile(const TailTable& t, const TableSide& side, double log_target);

}  // namespace qel
