#include "team_size.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <omp.h>

// libomp's extension, declared weak: present in every runtime the module is
// linked to (cmake/openmp.cmake), missing only from one it is not.
extern "C" void kmp_set_blocktime(int) __attribute__((weak));

namespace qel {
namespace {

// Runnable threads of the whole machine, this one among them, from the
// kernel's instantaneous count; -1 where it cannot be read.
int runnable_threads() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr) {
        return -1;
    }
    double averages[3];
    int runnable = -1;
    int total = 0;
    if (std::fscanf(file, "%lf %lf %lf %d/%d", &averages[0], &averages[1], &averages[2], &runnable, &total) != 5) {
        runnable = -1;
    }
    std::fclose(file);
    return runnable;
}

bool environment_sets_waiting() {
    return std::getenv("KMP_BLOCKTIME") != nullptr || std::getenv("OMP_WAIT_POLICY") != nullptr;
}

}  // namespace

int team_size_for(double remaining_seconds) {
    if (!(remaining_seconds >= team_pays_from)) {
        return 1;
    }
    const int threads = omp_get_max_threads();
    if (threads <= 1) {
        return 1;
    }
    int team = threads;
    const double useful = std::floor(remaining_seconds / (0.5 * team_pays_from));
    if (useful < team) {
        team = static_cast<int>(useful);
    }
    const int runnable = runnable_threads();
    if (runnable > 0) {
        team = std::min(team, omp_get_num_procs() - (runnable - 1));
    }
    return std::max(team, 1);
}

void prepare_team() {
    thread_local bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    static const bool leave_as_set = environment_sets_waiting();
    if (!leave_as_set && kmp_set_blocktime != nullptr) {
        kmp_set_blocktime(0);
    }
}

}  // namespace qel
