/*
 * Parses OMP_NUM_THREADS as comma-separated counts, each from 1 to a ceiling scaled by the
 * processor count. A value that fails is removed from the environment and reported. Only then is
 * OpenMP asked for its thread count, since a runtime reads its environment when it initialises.
 */
#include "thread_setting.hpp"

#include <cstdlib>
#include <cstring>

#include <omp.h>
#include <sched.h>
#include <unistd.h>

namespace qel {
namespace {

constexpr const char* variable = "OMP_NUM_THREADS";
// Beyond this many threads per processor a setting is taken for a mistake:
// the runtime would create them all, each with its own stack.
constexpr int threads_per_processor = 64;

// Counts the processors the affinity mask allows, so pinning to two gives a ceiling of 128; the
// online count is the fallback.
int processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int thread_ceiling() { return threads_per_processor * processors(); }

bool well_formed_thread_setting(const char* value) {
    const long ceiling = thread_ceiling();
    const char* p = value;
    for (;;) {
        while (blank(*p)) {
            ++p;
        }
        long count = 0;
        const char* digits = p;
        while (*p >= '0' && *p <= '9') {
            count = 10 * count + (*p - '0');
            // Tested after each digit, so a long run of digits cannot overflow count.
            if (count > ceiling) {
                return false;
            }
            ++p;
        }
        // Refuses zero and empty items, as in "4,,2" or "4,".
        if (p == digits || count < 1) {
            return false;
        }
        while (blank(*p)) {
            ++p;
        }
        if (*p == '\0') {
            return true;
        }
        if (*p != ',') {
            return false;
        }
        ++p;
    }
}

std::optional<RemovedThreadSetting> remove_malformed_thread_setting() {
    const char* value = std::getenv(variable);
    if (value == nullptr || well_formed_thread_setting(value)) {
        return std::nullopt;
    }
    RemovedThreadSetting removed{value, 0};
    unsetenv(variable);
    removed.threads = omp_get_max_threads();
    return removed;
}

}  // namespace qel
