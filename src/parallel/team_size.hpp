#pragma once
// How many threads a loop's remaining work is worth.  Waking a team costs
// some microseconds on an idle machine (libomp's workers asleep: about 7 us
// on this two-core machine) and up to a scheduler's time slice, milliseconds,
// where every processor is taken and the team's workers must wait for one.
// So a loop runs on the calling thread unless its remaining work, as
// measured on its first elements, is well above the cost of a team, and a
// team never counts processors that other runnable threads occupy.

namespace qel {

// Below this much work on one thread (in seconds) a loop stays on the
// calling thread; each further thread must bring at least half of it.
constexpr double team_pays_from = 100e-6;

// Threads for `remaining_seconds` of work on one thread: 1 below
// team_pays_from; otherwise at most OpenMP's thread count, the processors
// left idle by other runnable threads, and one per half team_pays_from.
int team_size_for(double remaining_seconds);

// Lets the team's workers sleep as soon as a region ends (libomp's block
// time 0), unless the environment sets KMP_BLOCKTIME or OMP_WAIT_POLICY:
// spinning workers would take a processor from whatever runs between two
// calls, and would count as busy processors to team_size_for.  Once per
// calling thread.
void prepare_team();

}  // namespace qel
