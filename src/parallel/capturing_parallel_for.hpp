#pragma once
// The one parallel loop of the module: every element loop and the spline's
// knot loop run through it.

#include <atomic>
#include <cstdint>
#include <exception>

namespace qel {

// Runs body(i) for i = 0 .. n-1 on the OpenMP team, one contiguous block of
// indices per thread.  No exception leaves a worker thread: the error of the
// smallest failing index is kept and rethrown on the calling thread after the
// loop, so the outcome never depends on thread timing.  Indices above a
// recorded failure are skipped, since they cannot change which error wins.
template <class Body>
void capturing_parallel_for(std::int64_t n, Body&& body) {
    std::exception_ptr error;
    std::int64_t error_index = n;
    std::atomic<std::int64_t> first_failure{n};

#pragma omp parallel
    {
        // Each thread works on its own copy of the body, so that what it
        // holds by value stays in registers however the results are written.
        auto local_body = body;
#pragma omp for schedule(static)
        for (std::int64_t i = 0; i < n; ++i) {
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

    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace qel
