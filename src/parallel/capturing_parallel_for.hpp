#pragma once
// The one parallel loop of the module: every element loop and the spline's
// knot loop run through it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>

#include "interruption.hpp"

namespace qel {

namespace detail {

// Runs body(i) for i in [begin, end) on the OpenMP team, one contiguous
// block of indices per thread, and records the error of the smallest
// failing index in `error` / `error_index`.
template <class Body>
void parallel_block(std::int64_t begin, std::int64_t end, Body& body, std::exception_ptr& error,
                    std::int64_t& error_index) {
    std::atomic<std::int64_t> first_failure{error_index};

    // One element runs on the calling thread: waking the team costs more
    // than a call on a scalar is worth, and far more on a busy machine.
#pragma omp parallel if (end - begin > 1)
    {
        // Each thread works on its own copy of the body, so that what it
        // holds by value stays in registers however the results are written.
        auto local_body = body;
#pragma omp for schedule(static)
        for (std::int64_t i = begin; i < end; ++i) {
            if (i > first_failure.load(std::memory_order_relaxed)) {
                continue;
            }
            try {
                local_body(i);
            } catch (...) {
#pragma omp critical(qel_capturing_parallel_for)
                {
                    if (i < error_index) {
                        error_index = i;
                        error = std::current_exception();
                        first_failure.store(i, std::memory_order_relaxed);
                    }
                }
            }
        }
    }
}

}  // namespace detail

// Runs body(i) for i = 0 .. n-1 on the OpenMP team.  No exception leaves a
// worker thread: the error of the smallest failing index is kept and
// rethrown on the calling thread after the loop, so the outcome never
// depends on thread timing.  Indices above a recorded failure are skipped,
// since they cannot change which error wins.
//
// The indices are taken in consecutive blocks, each spread over the team
// in contiguous pieces, sized so that a block takes some tens of
// milliseconds; between blocks the calling thread runs check_interrupt(),
// so a long loop can be stopped within a fraction of a second.  Each index
// is computed exactly once whatever the blocking, so results do not depend
// on it.
template <class Body>
void capturing_parallel_for(std::int64_t n, Body&& body) {
    using clock = std::chrono::steady_clock;
    constexpr auto block_time = std::chrono::milliseconds(40);

    std::exception_ptr error;
    std::int64_t error_index = n;
    std::int64_t block = 256;
    for (std::int64_t begin = 0; begin < n;) {
        const std::int64_t end = begin + std::min(block, n - begin);
        const clock::time_point start = clock::now();
        detail::parallel_block(begin, end, body, error, error_index);
        if (error) {
            std::rethrow_exception(error);
        }
        begin = end;
        if (begin < n) {
            check_interrupt();
        }
        const auto elapsed = clock::now() - start;
        if (elapsed < block_time / 2) {
            block = block > n / 2 ? n : block * 2;
        } else if (elapsed > block_time * 2 && block > 1) {
            block /= 2;
        }
    }
}

}  // namespace qel
