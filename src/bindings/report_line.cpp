#include "report_line.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include <omp.h>

namespace qel::bindings {
namespace {

constexpr const char* quiet_variable = "QEL_QUIET";

bool asked_to_be_quiet() {
    const char* value = std::getenv(quiet_variable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

void report_construction() {
    if (asked_to_be_quiet()) {
        return;
    }
    const int processors = omp_get_num_procs();
    const int threads = omp_get_max_threads();
    // std::endl: the line and its flush, so that it keeps its place among
    // what Python writes to the same descriptor once that is flushed.
    std::cout << "QEL is using: " << processors << " Processors and " << threads << " Threads." << std::endl;
}

}  // namespace qel::bindings
