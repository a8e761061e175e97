#pragma once
// Inlining the element kernels' helpers is what lets a loop compiled for
// hardware fused multiply-adds run them with the instruction rather than a
// call into libm (which spills every register): left to the inliner's own
// judgement, the density's helpers stay out of line.  Cold branches go the
// other way, so that the inlined body stays small.

#if defined(__GNUC__)
#define QEL_FORCE_INLINE inline __attribute__((always_inline))
#define QEL_NOINLINE __attribute__((noinline))
#else
#define QEL_FORCE_INLINE inline
#define QEL_NOINLINE
#endif

// A loop body that the element loops inline into their clones
// (parallel/capturing_parallel_for.hpp): a lambda whose kernel should run
// with the clone's instructions carries it after its parameter list.
#if defined(__GNUC__)
#define QEL_INLINE_BODY __attribute__((always_inline))
#else
#define QEL_INLINE_BODY
#endif
