#pragma once
// A hook through which long loops let the embedding program stop them: the
// Python bindings install one that runs pending signal handlers and throws
// what they raised (KeyboardInterrupt on Ctrl-C).  The core never calls
// into Python itself.

namespace qel {

using InterruptCheck = void (*)();

// Installs the check (nullptr removes it).  Not thread-safe: set it once,
// before any loop runs.
void set_interrupt_check(InterruptCheck check);

// Runs the installed check, if any, on the calling thread; it may throw.
// Called between blocks of a loop, never inside a parallel region.
void check_interrupt();

}  // namespace qel
