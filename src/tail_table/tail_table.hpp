#pragma once
// A table of each tail of one shape that gives a tail probability for about
// the cost of one density and a quantile for a few: on each side of the
// median, pieces on which the log of the tail's ratio to the density,
//
//   h(y) = log(P(Y <= y) / f(y))  below the median,
//   h(y) = log(P(Y > y) / f(y))   above it,
//
// is a Chebyshev series of degree 16.  h is smooth and of moderate size
// (the log of a decay length, far out), so an absolute error in it is the
// same relative error in the tail however small the tail is; the tail is
// then f(y) exp(h(y)) and its log log f(y) + h(y).
//
// Piece ends run outward from the median: a standard deviation apart in
// the bulk (no more than half the distance to the density's singularities
// at y = +-i), then as far as their distance from the median (one per
// binade), no further than the distance to the singularities,
// until the tail is about 1e-300 or the density about 1e-291 (or 64 pieces,
// or |y| of 1e150).  The ends are laid out outward as far as calls need
// them, each from the one inside it; each piece
// is built on the first call that needs it, from the grid alone, so that a
// value costs one piece and not the table, and a piece is the same whichever
// call built it: h at each end is the grid's (grid_ratio), and exp(h) at the
// nodes between is worked out inward from the outer end's, the part beyond
// the next node out moved by the ratio of the densities plus the integral of
// the density's ratio in between, on intervals checked by the 21-point
// Kronrod rule as the grid's own are (ratios of densities carry none of the
// rounding of a density's large exponent, which h fitted to log(tail) -
// log f would carry and a series magnify).  The series is then moved by a
// line so that it takes the ends' own h at both ends: two pieces meet at
// the value of their common end.  A piece is kept if its series matches h
// at 15 points it was not fitted to within 2e-14, the line's move is as
// small and the integral reaches the inner end's h within 1e-14; one that
// is not is halved, up to four times, each half again from the grid's h at
// its ends, and where that fails too the grid method answers inside it.
// Shapes whose bulk the doubles cannot resolve finely (the normal limit)
// get no table.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "../density/density_blocks.hpp"
#include "../parameters/standard_shape.hpp"
#include "../tails/tail_grid.hpp"
#include "../special/force_inline.hpp"
#include "chebyshev.hpp"

namespace qel {

struct TablePiece {
    double middle;
    double inv_half;  // 1 / half its width, signed: t = -1 inner, +1 outer
    chebyshev::Coefficients ratio;    // h(middle + t / inv_half)
    // y as a series in the log tail, fitted with the run's `inverted`.
    mutable chebyshev::Coefficients inverse;
    double inner;
    double outer;
    double log_tail_inner;
    double log_tail_outer;
};

// What a lane of the table's evaluators reads for a point no piece holds,
// harmlessly (the point is the grid method's).
inline const TablePiece no_piece{};

// The pieces between two ends of a side, inner to outer; none where the
// grid method answers there.  Their inverse series are fitted by the first
// quantile that needs them (a tail probability never does).
struct PieceRun {
    std::vector<TablePiece> pieces;
    mutable std::atomic<bool> inverted{false};
};

class TailTable;

// At most this many pieces on a side before any halving.
constexpr std::size_t most_table_pieces = 64;

// The run of `count` ends that holds a y they cover: the last j whose end
// ends[j] (inward of ends[j + 1]) is not beyond y, by a search of a fixed
// number of steps without a branch on y, which a tail method's points,
// scattered over the pieces, would mispredict.  With the ends laid out
// past y, the same j as with all of them.
inline std::size_t run_of(const double* ends, std::size_t count, bool upper, double y) {
    const std::size_t n = count - 1;
    std::size_t j = 0;
    std::size_t step = 1;
    while (2 * step < n) {
        step *= 2;
    }
    for (; step > 0; step /= 2) {
        const std::size_t next = j + step;
        const double end = ends[next < n ? next : n - 1];
        const bool inside = next < n && (upper ? end <= y : end >= y);
        j = inside ? next : j;
    }
    return j;
}

class TableSide {
public:
    TableSide(const TailTable& table, bool upper, double median);

    const bool upper;

    // The piece that holds y, built now if no call has needed it yet; null
    // where the grid method answers at y or the side does not reach it.
    // Safe to call from any number of threads at once.  Inline where the
    // ends are laid out past y and its run is built (every call on a
    // record that has answered there before), the same piece as the full
    // path's.
    QEL_FORCE_INLINE const TablePiece* piece_at(double y) const {
        const std::size_t n = laid_.load(std::memory_order_acquire);
        if (n >= 2 && !beyond(ends_[0], y) && beyond(ends_[n - 1], y)) {
            if (const PieceRun* r = runs_[run_of(ends_.data(), n, upper, y)].load(std::memory_order_acquire)) {
                return piece_in(*r, y);
            }
        }
        return building_piece_at(y);
    }

    // Outward from the median, run j spans end j .. end j + 1.  The ends
    // are laid out outward as calls first need them, each from the one
    // inside it, so they are the same whichever call laid them out: a
    // point in the bulk pays for the ends out to it, not for the far tail.
    // end_count lays out the rest; end(j) is for a j below a count seen.
    std::size_t end_count() const;
    // Whether the side has an end j, laid out now if no call has needed it.
    bool has_end(std::size_t j) const;
    double end(std::size_t j) const { return ends_[j]; }
    std::vector<double> ends() const;

    // The run between ends j and j + 1, built now if needed; with
    // `inverted`, its pieces' inverse series fitted too.
    const PieceRun& run(std::size_t j, bool inverted = false) const;

    // h at end j, and the log of the tail there, from the grid (each worked
    // out once, by whichever call first needs it: the same double for all).
    double end_log_ratio(std::size_t j) const;
    double end_log_tail(std::size_t j) const;

private:
    static constexpr std::size_t most_ends = most_table_pieces + 1;

    bool beyond(double end, double y) const { return upper ? end > y : end < y; }
    // Inner to outer: the last piece of the run whose inner end is not
    // beyond y; null for a run the grid answers.
    QEL_FORCE_INLINE const TablePiece* piece_in(const PieceRun& r, double y) const {
        const std::size_t n = r.pieces.size();
        if (n == 0) {
            return nullptr;
        }
        std::size_t i = 0;
        while (i + 1 < n && (upper ? r.pieces[i + 1].inner <= y : r.pieces[i + 1].inner >= y)) {
            ++i;
        }
        return &r.pieces[i];
    }
    // piece_at's full path: the ends laid out and the run built as needed.
    const TablePiece* building_piece_at(double y) const;
    // The ends laid out once one lies beyond y or the side is complete.
    std::size_t ends_past(double y) const;
    // One more end, or the side complete; under the layout's lock.
    void lay_out_next() const;

    const TailTable* table_;
    mutable std::array<double, most_ends> ends_{};
    mutable std::atomic<std::size_t> laid_{1};
    mutable std::atomic<bool> complete_{false};
    mutable std::mutex layout_mutex_;
    std::unique_ptr<std::atomic<const PieceRun*>[]> runs_;
    std::unique_ptr<std::atomic<double>[]> end_log_ratio_;
    std::unique_ptr<std::atomic<double>[]> end_log_tail_;
    mutable std::vector<std::unique_ptr<const PieceRun>> built_;
    mutable std::mutex mutex_;
};

class TailTable {
public:
    // The table of a grid's shape, split at its median; null where the shape
    // gets none.  The grid must outlive the table.
    static std::unique_ptr<const TailTable> lay_out(const TailGrid& grid, double median);

    TailTable(const TailGrid& grid, double median);

    const TailGrid& grid;
    const StandardShape shape;
    const double median;
    const ShapeLanesAtEveryWidth lanes;
    const TableSide lower;
    const TableSide upper;
};

// The tail at a y a piece holds, and its log, from the scalar density: for
// the quantile's steps (the tail methods take the lanes' density,
// distribution/tail_blocks.hpp).
double piece_log_ratio(const TablePiece& piece, double y);

// The piece whose range of log tails holds log_target, its run's inverse
// series fitted; null where the side does not reach the target or its
// piece there is the grid's.
const TablePiece* quantile_piece(const TableSide& side, double log_target);

// The coordinate, in [-1, 1], of log_target on the piece's inverse series.
double inverse_coordinate(const TablePiece& piece, double log_target);

// The y in that piece whose tail on the side is exp(log_target): from the
// piece's inverse series, one Newton step on log f + h where the series is
// already within 1e-8 of the target in the log tail, else Newton steps to
// 1e-14 of max(|y|, 1); NaN where the steps do not settle (the caller
// takes the grid method then).  The quantiles' evaluator
// (distribution/quantile_blocks.hpp) takes the first step in lanes and
// this for the points its lanes do not settle.
double quantile_in_piece(const TailTable& t, const TableSide& side, const TablePiece& piece, double log_target);

}  // namespace qel
