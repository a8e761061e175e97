#pragma once
// OMP_NUM_THREADS as the OpenMP runtime will read it.  The runtime reads
// the variable once, at its first use, and the one the package ships
// aborts the process on an empty or non-numeric value ("Out of heap
// memory"), hangs on -1, and takes a count beyond anything the machine can
// run at its word.  A value is checked before that first use, and one the
// runtime cannot take is removed from the environment, so that the
// runtime starts with its default: one thread per processor.

#include <optional>
#include <string>

namespace qel {

// A comma-separated list (one count per nesting level) of whole numbers
// from 1 to thread_ceiling(), each with optional blanks around it.
bool well_formed_thread_setting(const char* value);

// 64 threads per processor the process may run on.
int thread_ceiling();

struct RemovedThreadSetting {
    std::string value;  // as it was
    int threads;        // what the runtime then uses
};

// Removes OMP_NUM_THREADS from the environment where it is set and not
// well formed, and returns what it was and the thread count the runtime
// takes instead (the runtime starts here); nothing where it was well
// formed or not set.  Must run before anything else uses the runtime.
std::optional<RemovedThreadSetting> remove_malformed_thread_setting();

}  // namespace qel
