#pragma once
// The one parallel loop of the module: every element loop and the spline's
// knot loop run through it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <type_traits>

#include <omp.h>

#include "../special/force_inline.hpp"
#include "hardware_fma.hpp"
#include "interruption.hpp"
#include "team_size.hpp"

namespace qel {

namespace detail {

// The error of the smallest failing index of a loop.
struct Failures {
    explicit Failures(std::int64_t n) : first(n) {}

    void record(std::int64_t i) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (i < first.load(std::memory_order_relaxed)) {
            error = std::current_exception();
            first.store(i, std::memory_order_relaxed);
        }
    }

    std::atomic<std::int64_t> first;
    std::exception_ptr error;
    std::mutex mutex;
};

// body(i), or body(i, build) for a body that takes the build it runs in.
template <LoopBuild build, class Body>
QEL_FORCE_INLINE void run_body(Body& body, std::int64_t i) {
    if constexpr (std::is_invocable_v<Body&, std::int64_t, LoopBuildTag<build>>) {
        body(i, LoopBuildTag<build>{});
    } else {
        body(i);
    }
}

// body(i) for i in [begin, end), in order; indices above a recorded
// failure are skipped, since they cannot change which error wins.
template <LoopBuild build, class Body>
QEL_FORCE_INLINE void run_range_as_written(std::int64_t begin, std::int64_t end, Body& body, Failures& failures) {
    for (std::int64_t i = begin; i < end; ++i) {
        if (i > failures.first.load(std::memory_order_relaxed)) {
            return;
        }
        try {
            run_body<build>(body, i);
        } catch (...) {
            failures.record(i);
            return;
        }
    }
}

template <class Body>
QEL_NOINLINE void run_range_portable(std::int64_t begin, std::int64_t end, Body& body, Failures& failures) {
    run_range_as_written<LoopBuild::portable>(begin, end, body, failures);
}

#if QEL_FMA_CLONE
template <class Body>
QEL_NOINLINE QEL_TARGET_FMA void run_range_fma(std::int64_t begin, std::int64_t end, Body& body,
                                               Failures& failures) {
    run_range_as_written<LoopBuild::avx2_fma>(begin, end, body, failures);
}

template <class Body>
QEL_NOINLINE QEL_TARGET_AVX512 void run_range_avx512(std::int64_t begin, std::int64_t end, Body& body,
                                                     Failures& failures) {
    run_range_as_written<LoopBuild::avx512>(begin, end, body, failures);
}
#endif

template <class Body>
void run_range(std::int64_t begin, std::int64_t end, Body& body, Failures& failures) {
#if QEL_FMA_CLONE
    switch (loop_build()) {
        case LoopBuild::avx512:
            run_range_avx512(begin, end, body, failures);
            return;
        case LoopBuild::avx2_fma:
            run_range_fma(begin, end, body, failures);
            return;
        case LoopBuild::portable:
            break;
    }
#endif
    run_range_portable(begin, end, body, failures);
}

// [begin, end) on a team of `team` threads, one contiguous piece each.
template <class Body>
void run_range_on_team(std::int64_t begin, std::int64_t end, int team, Body& body, Failures& failures) {
    prepare_team();
#pragma omp parallel num_threads(team)
    {
        // Each thread works on its own copy of the body, so that what it
        // holds by value stays in registers however the results are written.
        auto local_body = body;
        const std::int64_t count = end - begin;
        const std::int64_t threads = omp_get_num_threads();
        const std::int64_t t = omp_get_thread_num();
        const std::int64_t piece_begin = begin + count * t / threads;
        const std::int64_t piece_end = begin + count * (t + 1) / threads;
        run_range(piece_begin, piece_end, local_body, failures);
    }
}

}  // namespace detail

// Runs body(i) for i = 0 .. n-1, on the calling thread or on an OpenMP
// team.  No exception leaves a worker thread: the error of the smallest
// failing index is kept and rethrown on the calling thread after the loop,
// so the outcome never depends on thread timing.
//
// The indices are taken in consecutive blocks, the first of 16 and each
// next one sized from the time per index so far to take about 40
// milliseconds; between blocks the calling thread runs
// check_interrupt(), so a long loop can be stopped within a fraction of a
// second.  The first blocks are small and run on the calling thread; from
// their time per index, each block decides whether the work left is worth
// a team, and of how many threads (team_size.hpp): small work never wakes
// one.  Each index is computed exactly once whatever the blocking and the
// team, so results depend on neither.
template <class Body>
void capturing_parallel_for(std::int64_t n, Body&& body) {
    using clock = std::chrono::steady_clock;
    constexpr auto block_time = std::chrono::milliseconds(40);

    detail::Failures failures(n);
    std::int64_t block = 16;
    int team = 1;
    for (std::int64_t begin = 0; begin < n;) {
        const std::int64_t end = begin + std::min(block, n - begin);
        if (end == n && team == 1) {
            // The last block on this thread: nothing is left to size.
            detail::run_range(begin, end, body, failures);
            if (failures.error) {
                std::rethrow_exception(failures.error);
            }
            break;
        }
        const clock::time_point start = clock::now();
        if (team > 1) {
            detail::run_range_on_team(begin, end, team, body, failures);
        } else {
            detail::run_range(begin, end, body, failures);
        }
        if (failures.error) {
            std::rethrow_exception(failures.error);
        }
        const auto elapsed = clock::now() - start;
        // At least a tenth of a nanosecond: a block too quick for the clock
        // still leaves the next one a bounded size.
        const double seconds_per_index = std::max(
            std::chrono::duration<double>(elapsed).count() * team / static_cast<double>(end - begin), 1e-10);
        begin = end;
        if (begin >= n) {
            break;
        }
        check_interrupt();
        team = team_size_for(seconds_per_index * static_cast<double>(n - begin));
        // The next block at about block_time on this team, from the time
        // per index just measured.
        const double indices = std::chrono::duration<double>(block_time).count() * team / seconds_per_index;
        block = indices >= static_cast<double>(n - begin) ? n - begin
                                                           : std::max<std::int64_t>(1, static_cast<std::int64_t>(indices));
    }
}

// body(begin, end) over the consecutive blocks [0, width), [width, 2 width),
// ... of [0, n), the last one short where width does not divide n: the
// loop above with each index a block, for kernels that compute several
// elements at once; body(begin, end, build) for a body that takes the build
// it runs in.  The first failing block's error is rethrown.
template <class Body>
void capturing_parallel_for_blocks(std::int64_t n, std::int64_t width, Body&& body) {
    capturing_parallel_for((n + width - 1) / width, [n, width, body](std::int64_t j, auto build) QEL_INLINE_BODY {
        const std::int64_t begin = j * width;
        const std::int64_t end = std::min(n, begin + width);
        if constexpr (std::is_invocable_v<const std::decay_t<Body>&, std::int64_t, std::int64_t, decltype(build)>) {
            body(begin, end, build);
        } else {
            body(begin, end);
        }
    });
}

}  // namespace qel
