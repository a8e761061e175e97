/*
 * Python arguments become checked float64 arrays, pass to the multivariate core as bare pointers,
 * and the core's results come back as arrays, dicts or a tuple. Shapes are settled here, because
 * the core receives only pointers and counts. A law is built afresh in each call that needs one,
 * from a lower factor for densities and draws or from sigma itself for the EM sums. Sums and
 * moments can also be returned block by block; the matching total functions then add those rows
 * and build the same dict as the direct call.
 */
#include "multivariate.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include <pybind11/numpy.h>

#include "../multivariate/multivariate_density.hpp"
#include "../multivariate/multivariate_nig.hpp"
#include "../multivariate/block_sums.hpp"
#include "../multivariate/multivariate_sampler.hpp"
#include "../multivariate/row_moments.hpp"
#include "../multivariate/scatter_factor.hpp"
#include "draw_request.hpp"

namespace py = pybind11;

namespace qel::bindings {
namespace {

using Doubles = py::array_t<double>;

// C-contiguous, aligned float64 (a chunk out of a pickle's buffer may be
// misaligned), copied only where it is not already.
Doubles readable(const py::handle& v) {
    // A Fortran-ordered or sliced matrix is copied here into row-major order, since the callers
    // pass on data() without strides. The result may be a new array that owns its storage, so a
    // caller must hold it for as long as it uses the pointer.
    return Doubles::ensure(py::module_::import("numpy").attr("require")(v, "float64", py::make_tuple("C", "A")));
}

// Written as Python writes a shape: (3,) with its trailing comma for one dimension, (2, 3) for
// two, and () for a scalar.
std::string shape_text(const Doubles& a) {
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) {
        s += (i ? ", " : "") + std::to_string(a.shape(i));
    }
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// Nothing is broadcast: with d = 3, a scalar and a (3, 1) column are both refused. The length must
// be exact because the core reads d values from the pointer.
Doubles vector_of(const py::handle& v, py::ssize_t d, const char* name) {
    Doubles a = readable(v);
    if (a.ndim() != 1 || a.shape(0) != d) {
        throw py::value_error(std::string(name) + " must have shape (" + std::to_string(d) + ",), got " +
                              shape_text(a));
    }
    return a;
}

Doubles square_of(const py::handle& v, const char* name) {
    Doubles a = readable(v);
    // The number of dimensions is tested first, since asking a one-dimensional array for shape(1)
    // raises pybind11's own index error instead of this message. A 0 by 0 matrix is refused too.
    // Only the shape is judged here, not symmetry or definiteness.
    if (a.ndim() != 2 || a.shape(0) != a.shape(1) || a.shape(0) < 1) {
        throw py::value_error(std::string(name) + " must be a square matrix, got shape " + shape_text(a));
    }
    return a;
}

// A single point must come as (1, d); a plain vector of length d is refused. An array of shape (0,
// d) passes, so the callers can meet n = 0.
Doubles rows_of(const py::handle& v, py::ssize_t d) {
    Doubles a = readable(v);
    if (a.ndim() != 2 || a.shape(1) != d) {
        throw py::value_error("X must have shape (n, " + std::to_string(d) + "), got " + shape_text(a));
    }
    return a;
}

MultivariateNig law_of(ScatterFactor factor, const py::handle& mu, const py::handle& gamma, double chi, double psi) {
    // Read before the factor is moved from below. The factor fixes the dimension that mu and gamma
    // must match.
    const py::ssize_t d = factor.d;
    const Doubles m = vector_of(mu, d, "mu");
    const Doubles g = vector_of(gamma, d, "gamma");
    return make_multivariate_nig(std::move(factor), m.data(), g.data(), chi, psi);
}

// Takes a lower factor computed earlier, so that density and draws do not factor sigma again on
// each call.
ScatterFactor given_factor(const py::handle& factor) {
    const Doubles f = square_of(factor, "factor");
    return factor_from_lower(f.data(), f.shape(0));
}

py::tuple factor(const py::handle& sigma) {
    const Doubles s = square_of(sigma, "sigma");
    const ScatterFactor f = factor_scatter(s.data(), s.shape(0));
    Doubles lower({f.d, f.d});
    // Copies to the end of f.lower, which must therefore hold no more than the d * d values
    // allocated above.
    std::copy(f.lower.begin(), f.lower.end(), lower.mutable_data());
    return py::make_tuple(lower, f.log_determinant);
}

Doubles density(const py::handle& x, const py::handle& mu, const py::handle& lower, const py::handle& gamma,
                double chi, double psi, bool log) {
    const MultivariateNig m = law_of(given_factor(lower), mu, gamma, chi, psi);
    // The factor decides d, so x is checked against the law and not the other way round. The
    // result has one value per row, and is empty for no rows.
    const Doubles rows = rows_of(x, m.factor.d);
    Doubles out(rows.shape(0));
    multivariate_density(m, rows.data(), rows.shape(0), out.mutable_data(), log);
    return out;
}

// size as the caller gave it (an int or a tuple of ints), read by the rule
// of QEL.rvs with the d values of each draw counted; the draws come as
// (number of draws, d) rows, which the caller shapes.
Doubles draws(const py::handle& size, const py::handle& mu, const py::handle& lower, const py::handle& gamma,
              double chi, double psi, const py::handle& random_state, py::ssize_t first_block) {
    if (first_block < 0) {
        throw py::value_error("first_block must not be negative, got " + std::to_string(first_block));
    }
    const MultivariateNig m = law_of(given_factor(lower), mu, gamma, chi, psi);
    const auto d = static_cast<py::ssize_t>(m.factor.d);
    // The product of the lengths: (2, 3) gives 6 rows, an empty shape leaves one draw, and a zero
    // length gives none.
    py::ssize_t n = 1;
    for (const py::ssize_t length : shape_of_size(size, "rvs", d)) {
        n *= length;
    }
    // Taken only after the law and the size have been accepted, so a call refused for those never
    // reaches random_state.
    const std::array<std::uint64_t, 2> key = key_from(random_state, "rvs");
    Doubles out({n, d});
    // The offset counts blocks, not rows. A long draw shared among several calls must be cut at
    // multiples of the block size, with the same key in each: if the first call takes 3 whole
    // blocks, the next passes first_block = 3.
    draw_multivariate_nig(m, key[0], key[1], out.mutable_data(), n, first_block);
    return out;
}

// Zero columns asks for a one-dimensional array of length rows. The array is not zeroed on
// allocation, so v must hold exactly as many values as the shape: fewer would leave garbage at the
// end, more would write past it.
Doubles as_array(const std::vector<double>& v, py::ssize_t rows, py::ssize_t columns) {
    Doubles a = columns ? Doubles({rows, columns}) : Doubles(rows);
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

py::dict sums_dict(const MultivariateSums& t, py::ssize_t d, bool second_moments) {
    py::dict out;
    out["n"] = t.n;
    out["sum_delta"] = t.sum_delta;
    out["sum_eta"] = t.sum_eta;
    out["sum_x"] = as_array(t.sum_x, d, 0);
    out["sum_delta_x"] = as_array(t.sum_delta_x, d, 0);
    // None, not a matrix of zeros, where second moments were not asked for, so that a caller
    // cannot mistake them for computed sums. Both branches are cast to py::object because the
    // conditional needs one common type.
    out["sum_delta_xx"] = second_moments ? py::object(as_array(t.sum_delta_xx, d, d)) : py::object(py::none());
    out["log_likelihood"] = t.log_likelihood;
    return out;
}

// The direct and the totalled moments both end here, which keeps their keys and shapes alike.
py::dict moments_dict(const RowMoments& t, py::ssize_t d, bool second_moments) {
    py::dict out;
    out["n"] = t.n;
    out["sum"] = as_array(t.sum, d, 0);
    out["scatter"] = second_moments ? py::object(as_array(t.scatter, d, d)) : py::object(py::none());
    return out;
}

py::object sums(const py::handle& x, const py::handle& mu, const py::handle& sigma, const py::handle& gamma,
                double chi, double psi, bool second_moments, bool blocks) {
    const Doubles s = square_of(sigma, "sigma");
    // Sigma is factored before x is looked at, so a bad sigma is reported ahead of a bad x.
    const MultivariateNig m = law_of(factor_scatter(s.data(), s.shape(0)), mu, gamma, chi, psi);
    const py::ssize_t d = m.factor.d;
    const Doubles rows = rows_of(x, d);
    if (blocks) {
        // One row per block, unsummed. The width depends on second_moments, so the same flag must
        // be given again when the rows are totalled.
        Doubles out({static_cast<py::ssize_t>(multivariate_blocks(rows.shape(0))),
                     static_cast<py::ssize_t>(multivariate_sums_width(d, second_moments))});
        multivariate_sum_blocks(m, rows.data(), rows.shape(0), second_moments, out.mutable_data());
        return out;
    }
    return sums_dict(multivariate_sums(m, rows.data(), rows.shape(0), second_moments), d, second_moments);
}

// The blocks' total, in their order, as block_sums.hpp adds them.
std::vector<double> total_of(const py::handle& partials, py::ssize_t width) {
    const Doubles p = readable(partials);
    // The width check catches partials made with another d or another second_moments flag, whose
    // columns would otherwise be read as the wrong sums.
    if (p.ndim() != 2 || p.shape(1) != width) {
        throw py::value_error("partials must have shape (blocks, " + std::to_string(width) + "), got " +
                              shape_text(p));
    }
    std::vector<double> total(static_cast<std::size_t>(width), 0.0);
    // Floating-point addition depends on order, so the rows must be stacked as their blocks lie in
    // the data: 3 blocks from one call and 2 from the next make a (5, width) array, the first
    // call's rows on top.
    add_blocks(p.data(), p.shape(0), width, total.data());
    return total;
}

// The partials are flat rows, so d and the flag must be passed in to tell where each sum lies. For
// the blocks to match those of a single call over all the data, each piece of x but the last must
// be a whole number of blocks long.
py::dict sums_total(const py::handle& partials, py::ssize_t d, bool second_moments) {
    const std::vector<double> t = total_of(partials, multivariate_sums_width(d, second_moments));
    return sums_dict(multivariate_sums_of_total(t.data(), d, second_moments), d, second_moments);
}

py::object moments(const py::handle& x, const py::handle& centre, bool second_moments, bool blocks) {
    const Doubles rows = readable(x);
    if (rows.ndim() != 2) {
        throw py::value_error("X must have shape (n, d), got " + shape_text(rows));
    }
    // No law is involved here, so x itself sets the dimension and centre must follow it.
    const py::ssize_t d = rows.shape(1);
    const Doubles c = vector_of(centre, d, "centre");
    if (blocks) {
        Doubles out({static_cast<py::ssize_t>(multivariate_blocks(rows.shape(0))),
                     static_cast<py::ssize_t>(row_moments_width(d, second_moments))});
        row_moment_blocks(rows.data(), rows.shape(0), d, c.data(), second_moments, out.mutable_data());
        return out;
    }
    return moments_dict(row_moments(rows.data(), rows.shape(0), d, c.data(), second_moments), d, second_moments);
}

// The counterpart of sums_total for moments; the partials must come from moments with blocks on
// and the same second_moments.
py::dict moments_total(const py::handle& partials, py::ssize_t d, bool second_moments) {
    const std::vector<double> t = total_of(partials, row_moments_width(d, second_moments));
    return moments_dict(row_moments_of_total(t.data(), d, second_moments), d, second_moments);
}

// The signatures in these strings are plain text, to be kept in step by hand with the argument
// names and defaults registered below.
constexpr const char* factor_doc =
    "_mv_factor(sigma) -> (lower, log_determinant)\n\n"
    "The lower Cholesky factor of a symmetric positive definite sigma and log|sigma|; ValueError otherwise. "
    "Private: the entry point of qel_multivariate.";
constexpr const char* density_doc =
    "_mv_density(x, mu, lower, gamma, chi, psi, log) -> ndarray\n\n"
    "The multivariate NIG's log-density (log=True) or density at each row of x (n, d), for Sigma = lower "
    "lower^T. Private: the entry point of qel_multivariate.";
constexpr const char* draws_doc =
    "_mv_rvs(size, mu, lower, gamma, chi, psi, random_state, first_block=0) -> ndarray\n\n"
    "prod(size) exact draws, (prod(size), d), of the multivariate NIG, size read as QEL.rvs reads it; "
    "with first_block = k, rows k * _mv_block_rows on of the same key's longer draw. Private: the entry "
    "point of qel_multivariate.";
constexpr const char* sums_doc =
    "_mv_estep(x, mu, sigma, gamma, chi, psi, second_moments=True, blocks=False) -> dict or ndarray\n\n"
    "The EM step's sums over the rows of x (keys: n, sum_delta, sum_eta, sum_x, sum_delta_x, sum_delta_xx, "
    "log_likelihood), or with blocks=True each block of _mv_block_rows rows' sums as a row of an array, "
    "for _mv_estep_total. Private: the entry point of qel_multivariate.";
constexpr const char* sums_total_doc =
    "_mv_estep_total(partials, d, second_moments) -> dict\n\n"
    "_mv_estep's dict from the rows of blocks of _mv_estep(..., blocks=True), added in their order. "
    "Private: the entry point of qel_multivariate.";
constexpr const char* moments_doc =
    "_mv_moments(x, centre, second_moments=True, blocks=False) -> dict or ndarray\n\n"
    "The rows' count, sum of x - centre and scatter sum of (x - centre)(x - centre)^T (keys: n, sum, "
    "scatter), summed in blocks of _mv_block_rows rows as _mv_estep; with blocks=True each block's as a "
    "row of an array. Private: the entry point of qel_multivariate.";
constexpr const char* moments_total_doc =
    "_mv_moments_total(partials, d, second_moments) -> dict\n\n"
    "_mv_moments's dict from the rows of blocks of _mv_moments(..., blocks=True), added in their order. "
    "Private: the entry point of qel_multivariate.";

}  // namespace

// All are static methods, callable without constructing a QEL. The two total functions give
// second_moments no default, so the caller has to state the flag the partials were made with.
void register_multivariate(py::class_<QEL>& cls) {
    cls.def_static("_mv_factor", &factor, py::arg("sigma"), factor_doc)
        .def_static("_mv_density", &density, py::arg("x"), py::arg("mu"), py::arg("lower"), py::arg("gamma"),
                    py::arg("chi"), py::arg("psi"), py::arg("log"), density_doc)
        .def_static("_mv_rvs", &draws, py::arg("size"), py::arg("mu"), py::arg("lower"), py::arg("gamma"),
                    py::arg("chi"), py::arg("psi"), py::arg("random_state"), py::arg("first_block") = 0, draws_doc)
        .def_static("_mv_estep", &sums, py::arg("x"), py::arg("mu"), py::arg("sigma"), py::arg("gamma"),
                    py::arg("chi"), py::arg("psi"), py::arg("second_moments") = true, py::arg("blocks") = false,
                    sums_doc)
        .def_static("_mv_estep_total", &sums_total, py::arg("partials"), py::arg("d"), py::arg("second_moments"),
                    sums_total_doc)
        .def_static("_mv_moments", &moments, py::arg("x"), py::arg("centre"), py::arg("second_moments") = true,
                    py::arg("blocks") = false, moments_doc)
        .def_static("_mv_moments_total", &moments_total, py::arg("partials"), py::arg("d"),
                    py::arg("second_moments"), moments_total_doc);
    // Lets Python code cut its rows and choose first_block on block boundaries without repeating
    // the number.
    cls.attr("_mv_block_rows") = py::int_(multivariate_block_rows);
}

}  // namespace qel::bindings
