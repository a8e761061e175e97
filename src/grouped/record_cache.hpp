#pragma once
// The standardised records (loc 0, scale 1) of recently used (a, b) pairs,
// kept across calls: a record's tail grid costs some tens of microseconds
// to lay out, many times a cumulative probability, so a caller who asks
// again about the same pair, element by element or call by call, pays for
// it once.  Records are built quietly.

#include <cstddef>
#include <memory>

#include "../distribution/qel.hpp"

namespace qel {

// The record of (a, b), from the cache or built (its tails are laid out
// on their first use, not here).  Pairs are told apart by their bits.
// Safe to call from any number of threads at once.
std::shared_ptr<const QEL> standard_record(double a, double b);

// The number of pairs the cache keeps: the least recently used goes first.
constexpr std::size_t record_cache_capacity = 256;

}  // namespace qel
