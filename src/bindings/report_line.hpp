#pragma once
// The line a user's own QEL(...) prints: "QEL is using: <processors>
// Processors and <threads> Threads.", on the process's standard output
// itself (not Python's sys.stdout), flushed at once.  QEL_QUIET=1 in the
// environment, read at each construction, leaves it out; any other value,
// or none, prints it.

namespace qel::bindings {

void report_construction();

}  // namespace qel::bindings
