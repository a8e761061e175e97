// A test-only module, built when QEL_BUILD_TEST_HOOKS is on and never part of
// `qel` itself: it exposes the spline so that its construction and evaluation
// can be checked on data of the tests' own choosing, shows whether and which
// spline a QEL object holds, shows the tail grid of a parameter set, and
// runs the fit's climb on an objective of the tests' making.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../arrays/partition_by_distance.hpp"
#include "../density/density.hpp"
#include "../density/density_blocks.hpp"
#include "../density/element_density_blocks.hpp"
#include "../lanes/lane_exp.hpp"
#include "../lanes/lane_log.hpp"
#include "../lanes/lanes.hpp"
#include "../distribution/cumulative.hpp"
#include "../distribution/qel.hpp"
#include "../quantile/tail_quantile.hpp"
#include "../distribution/tail_blocks.hpp"
#include "../fitting/log_likelihood.hpp"
#include "../fitting/nig_fit.hpp"
#include "../map/normal_map.hpp"
#include "../map/normal_spline.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "../parallel/hardware_fma.hpp"
#include "spline_arrays.hpp"
#include "thread_setting.hpp"

namespace py = pybind11;

namespace {

const char* loop_build_name(qel::LoopBuild build) {
    switch (build) {
        case qel::LoopBuild::avx512:
            return "avx512";
        case qel::LoopBuild::avx2_fma:
            return "avx2_fma";
        case qel::LoopBuild::portable:
            break;
    }
    return "portable";
}

// run() once under each build of the loops the processor runs, from the
// portable one up, as a dict by build name; the widest is taken again after.
template <class Run>
py::dict each_loop_build(const Run& run) {
    // The widest build again however run() ends, an interrupt included.
    struct Restore {
        ~Restore() { qel::set_loop_build(qel::widest_loop_build()); }
    } restore;
    py::dict results;
    const int widest = static_cast<int>(qel::widest_loop_build());
    for (int build = 0; build <= widest; ++build) {
        qel::set_loop_build(static_cast<qel::LoopBuild>(build));
        results[loop_build_name(static_cast<qel::LoopBuild>(build))] = run();
    }
    return results;
}

// A quiet NaN with a payload of its own.
const double unwritten = [] {
    const std::uint64_t bits = 0x7ff80000deadbeefULL;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}();

}  // namespace

PYBIND11_MODULE(_qel_test_hooks, m) {
    // It shares qel's OpenMP runtime and may be imported first.
    qel::bindings::warn_of_malformed_thread_setting();
    py::class_<qel::CubicSpline>(m, "CubicSpline")
        .def(py::init(&qel::bindings::spline_from_arrays), py::arg("x"), py::arg("y"))
        .def("evaluate", &qel::CubicSpline::evaluate, py::arg("u"));
    // QEL is registered globally by `qel`, so its objects convert here.
    m.def("spline_ready", [](const qel::QEL& q) { return q.spline != nullptr; });
    m.def("spline_address", [](const qel::QEL& q) { return reinterpret_cast<std::uintptr_t>(q.spline.get()); });
    // The tail grid of a valid parameter set: knots, the probabilities
    // below and above them, the normalisation and the median.
    m.def("tail_grid", [](const qel::QEL& q) {
        const qel::Tails& t = q.tails();
        py::dict grid;
        grid["knots"] = t.grid.knots;
        grid["below"] = t.grid.probability_below;
        grid["above"] = t.grid.probability_above;
        grid["inv_total"] = t.grid.inv_total;
        grid["median"] = t.median;
        return grid;
    });
    // pdf and logpdf of a record over x, by this module's own copy of the
    // batch loop (density/density_blocks.hpp), once through each build of
    // the loops this processor runs (parallel/hardware_fma.hpp), by name.
    m.def("density_paths", [](const qel::QEL& q, const std::vector<double>& x) {
        const auto n = static_cast<std::int64_t>(x.size());
        const qel::StridedValues in{reinterpret_cast<const char*>(x.data()), sizeof(double)};
        const qel::DensityBlocks<false> pdf_blocks(q.params);
        const qel::DensityBlocks<true> logpdf_blocks(q.params);
        if (pdf_blocks.width != logpdf_blocks.width) {
            throw std::logic_error("pdf and logpdf in blocks of different widths");
        }
        return each_loop_build([&] {
            // Filled with a NaN no kernel makes, so that an element the
            // loop leaves unwritten shows.
            std::vector<double> pdf(x.size(), unwritten);
            std::vector<double> logpdf(x.size(), unwritten);
            double* const pdf_out = pdf.data();
            double* const logpdf_out = logpdf.data();
            qel::capturing_parallel_for_blocks(n, pdf_blocks.width,
                                               [&](std::int64_t begin, std::int64_t end, auto build) QEL_INLINE_BODY {
                                                   pdf_blocks(in, pdf_out, begin, end, build);
                                                   logpdf_blocks(in, logpdf_out, begin, end, build);
                                               });
            return py::make_tuple(pdf, logpdf);
        });
    });
    // pdf and logpdf with parameters per element (density/
    // element_density_blocks.hpp) over equally long x, a, b, loc and scale,
    // once through each build of the loops this processor runs, by name;
    // same_shape takes a[0], b[0] for every element.
    m.def("element_density_paths", [](const std::vector<double>& x, const std::vector<double>& a,
                                      const std::vector<double>& b, const std::vector<double>& loc,
                                      const std::vector<double>& scale, bool same_shape) {
        const std::size_t n = x.size();
        if (a.size() != n || b.size() != n || loc.size() != n || scale.size() != n || n == 0) {
            throw std::invalid_argument("x, a, b, loc and scale of one positive length");
        }
        const auto view = [](const std::vector<double>& v) {
            return qel::StridedValues{reinterpret_cast<const char*>(v.data()), sizeof(double)};
        };
        const qel::ElementInputs in{view(x), view(a), view(b), view(loc), view(scale)};
        return each_loop_build([&] {
            std::vector<double> pdf(n, unwritten);
            std::vector<double> logpdf(n, unwritten);
            const auto count = static_cast<std::int64_t>(n);
            if (same_shape) {
                qel::run_element_density<false, true>(count, in, pdf.data());
                qel::run_element_density<true, true>(count, in, logpdf.data());
            } else {
                qel::run_element_density<false, false>(count, in, pdf.data());
                qel::run_element_density<true, false>(count, in, logpdf.data());
            }
            return py::make_tuple(pdf, logpdf);
        });
    });
    // partition_by_distance over every step-th value of x, once through each
    // build of the loops, by name: near and the order.
    m.def("partition_paths", [](const std::vector<double>& x, std::int64_t step, double centre, double bound) {
        const auto n = static_cast<std::int32_t>(step > 0 ? (static_cast<std::int64_t>(x.size()) + step - 1) / step : 0);
        if (step <= 0 || n > qel::partition_most) {
            throw std::invalid_argument("a positive step and at most partition_most values");
        }
        const qel::StridedValues in{reinterpret_cast<const char*>(x.data()),
                                    static_cast<std::ptrdiff_t>(step * sizeof(double))};
        return each_loop_build([&] {
            std::vector<std::int32_t> order(static_cast<std::size_t>(n), -1);
            std::int32_t near = -1;
            qel::capturing_parallel_for_blocks(1, 1, [&](std::int64_t, std::int64_t, auto build) QEL_INLINE_BODY {
                near = qel::partition_by_distance<decltype(build)::build>(in, 0, n, centre, bound, order.data());
            });
            return py::make_tuple(near, order);
        });
    });
    m.def("partition_most", [] { return qel::partition_most; });
    // cdf, sf, logcdf and logsf of a record over x by the tails' batch path
    // (distribution/tail_blocks.hpp), once through each build of the loops,
    // by name.
    m.def("tail_paths", [](const qel::QEL& q, const std::vector<double>& x) {
        const auto n = static_cast<std::int64_t>(x.size());
        const qel::StridedValues in{reinterpret_cast<const char*>(x.data()), sizeof(double)};
        const qel::TailBlocks<true, false> cdf(q);
        const qel::TailBlocks<false, false> sf(q);
        const qel::TailBlocks<true, true> logcdf(q);
        const qel::TailBlocks<false, true> logsf(q);
        if (!cdf.has_table()) {
            throw std::invalid_argument("tail_paths: the record's shape gets no table");
        }
        return each_loop_build([&] {
            std::vector<std::vector<double>> out(4, std::vector<double>(x.size()));
            double* const outs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
            qel::capturing_parallel_for_blocks(n, cdf.width,
                                               [&](std::int64_t begin, std::int64_t end, auto build) QEL_INLINE_BODY {
                                                   cdf(in, outs[0], begin, end, build);
                                                   sf(in, outs[1], begin, end, build);
                                                   logcdf(in, outs[2], begin, end, build);
                                                   logsf(in, outs[3], begin, end, build);
                                               });
            return py::make_tuple(out[0], out[1], out[2], out[3]);
        });
    });
    // The normal-score map of a record over x (its spline built first):
    // "scalar", one value at a time by the map's scalar kernel, and its
    // blocks of lanes once through each build of the loops, by name.
    m.def("map_paths", [](qel::QEL& q, const std::vector<double>& x) {
        if (!q.spline) {
            qel::build_normal_spline(q);
        }
        const qel::NormalMap map(q);
        const auto n = static_cast<std::int64_t>(x.size());
        const qel::StridedValues in{reinterpret_cast<const char*>(x.data()), sizeof(double)};
        py::dict results = each_loop_build([&] {
            std::vector<double> out(x.size(), unwritten);
            double* const to = out.data();
            qel::capturing_parallel_for_blocks(n, qel::NormalMap::width,
                                               [&](std::int64_t begin, std::int64_t end, auto build) QEL_INLINE_BODY {
                                                   map(in, to, begin, end, build);
                                               });
            return out;
        });
        std::vector<double> scalar(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            scalar[i] = map(x[i]);
        }
        results["scalar"] = scalar;
        return results;
    });
    // The log-likelihood sum of a record over x, each point scaled by the
    // square root of its variance (none: unscaled), once through each
    // build of the loops, by name.
    m.def("log_likelihood_paths", [](const qel::QEL& q, const std::vector<double>& x,
                                     const std::optional<std::vector<double>>& variance) {
        if (variance && variance->size() != x.size()) {
            throw std::invalid_argument("log_likelihood_paths: x and variance differ in length");
        }
        return each_loop_build([&] {
            return qel::log_likelihood_sum(q.params, x.data(), variance ? variance->data() : nullptr,
                                           static_cast<std::int64_t>(x.size()));
        });
    });
    // pdf and logpdf of a record over x by the scalar kernel alone (pdf_at,
    // logpdf_at), which the batch path hands the points it does not take.
    m.def("scalar_density", [](const qel::QEL& q, const std::vector<double>& x) {
        std::vector<double> pdf(x.size());
        std::vector<double> logpdf(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            pdf[i] = qel::pdf_at(q.params, x[i]);
            logpdf[i] = qel::logpdf_at(q.params, x[i]);
        }
        return py::make_tuple(pdf, logpdf);
    });
    // The lanes' exp and log over v (lanes/lane_exp.hpp, lane_log.hpp),
    // through each build of the loops, the last block padded.
    const auto lane_function = [](auto function) {
        return [function](const std::vector<double>& v) {
            const auto n = static_cast<std::int64_t>(v.size());
            return each_loop_build([&] {
                std::vector<double> out(v.size());
                qel::capturing_parallel_for_blocks(n, qel::lane_count,
                                                   [&](std::int64_t begin, std::int64_t end) QEL_INLINE_BODY {
                                                       double lanes[qel::lane_count];
                                                       for (int l = 0; l < qel::lane_count; ++l) {
                                                           lanes[l] = v[begin + (begin + l < end ? l : 0)];
                                                       }
                                                       double result[qel::lane_count];
                                                       qel::store_lanes(result, function(qel::load_lanes<qel::Lanes>(lanes)));
                                                       for (std::int64_t i = begin; i < end; ++i) {
                                                           out[i] = result[i - begin];
                                                       }
                                                   });
                return py::cast(out);
            });
        };
    };
    m.def("lane_exp", lane_function([](qel::Lanes v) QEL_INLINE_BODY { return qel::lane_exp(v); }));
    m.def("lane_log", lane_function([](qel::Lanes v) QEL_INLINE_BODY { return qel::lane_log(v); }));
    m.def("lane_exp_range", [] { return py::make_tuple(qel::lane_exp_lowest, qel::lane_exp_highest); });
    // The widest build of the loops the processor runs, as each_loop_build
    // names it.
    m.def("widest_loop_build", [] { return loop_build_name(qel::widest_loop_build()); });
    // cdf, sf, logcdf and logsf of a record over x by the grid method alone,
    // which answers where the tail table does not.
    m.def("grid_method", [](const qel::QEL& q, const std::vector<double>& x) {
        std::vector<std::vector<double>> out(4, std::vector<double>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i) {
            out[0][i] = qel::grid_cdf_at(q, x[i]);
            out[1][i] = qel::grid_sf_at(q, x[i]);
            out[2][i] = qel::grid_logcdf_at(q, x[i]);
            out[3][i] = qel::grid_logsf_at(q, x[i]);
        }
        return py::make_tuple(out[0], out[1], out[2], out[3]);
    });
    // ppf (isf false) or isf of a valid record over p in (0, 1) by the grid's
    // quantiles alone, each on the tail on its own side, as ppf and isf take
    // them where the table does not reach.
    m.def("grid_quantiles", [](const qel::QEL& q, const std::vector<double>& p, bool isf) {
        const qel::Tails& t = q.tails();
        std::vector<double> out(p.size());
        for (std::size_t i = 0; i < p.size(); ++i) {
            const bool small = p[i] <= 0.5;
            const double y = qel::standard_quantile(t.grid, small ? p[i] : 1.0 - p[i], small == isf);
            out[i] = q.params.loc + q.params.scale * y;
        }
        return out;
    });
    // The record's tail table with every piece built: each side's piece
    // ends (outward from the median), the log of the tail at them, and
    // each run's pieces' ends (empty where the grid method answers); None
    // where the shape gets no table.
    m.def("tail_table", [](const qel::QEL& q) -> py::object {
        const qel::TailTable* table = q.params.valid ? q.tails().table.get() : nullptr;
        if (table == nullptr) {
            return py::none();
        }
        py::dict out;
        for (const auto& [name, side] : {std::pair<const char*, const qel::TableSide*>{"lower", &table->lower},
                                         std::pair<const char*, const qel::TableSide*>{"upper", &table->upper}}) {
            py::dict d;
            std::vector<double> log_tail;
            std::vector<std::vector<double>> runs;
            const std::vector<double> ends = side->ends();
            for (std::size_t j = 0; j < ends.size(); ++j) {
                log_tail.push_back(side->end_log_tail(j));
                if (j + 1 < ends.size()) {
                    std::vector<double> inner_ends;
                    for (const qel::TablePiece& piece : side->run(j).pieces) {
                        inner_ends.push_back(piece.inner);
                    }
                    runs.push_back(inner_ends);
                }
            }
            d["ends"] = ends;
            d["log_tail"] = log_tail;
            d["piece_inner_ends"] = runs;
            out[name] = d;
        }
        return out;
    });
    // The fit's climb on an objective of the test's making: a callable
    // from the point (a list) to (value, gradient, row-major Hessian);
    // returns the point where the climb stopped.
    m.def("maximise", [](py::function objective, std::vector<double> start) {
        const qel::detail::ObjectiveFunction function = [&objective](const std::vector<double>& v,
                                                                     std::vector<double>& g, std::vector<double>& h) {
            const auto result = objective(v).cast<py::tuple>();
            const auto gradient = result[1].cast<std::vector<double>>();
            const auto hessian = result[2].cast<std::vector<double>>();
            if (gradient.size() != g.size() || hessian.size() != h.size()) {
                throw std::invalid_argument("maximise: the gradient or Hessian has the wrong size");
            }
            std::copy(gradient.begin(), gradient.end(), g.begin());
            std::copy(hessian.begin(), hessian.end(), h.begin());
            return result[0].cast<double>();
        };
        return qel::detail::maximise(function, start).v;
    });
}
