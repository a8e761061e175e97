#pragma once

#include <boost/math/quadrature/tanh_sinh.hpp>

namespace qel {

// A default tanh-sinh engine whose abscissa and weight tables are already
// extended to its deepest refinement level.  Copies share those tables.
//
// The library extends the tables of an engine lazily, on the first
// integration that needs a deeper level, and publishes the new level's
// count before it has filled the level's rows: another thread integrating
// on the same engine at that moment reads rows still being written, and the
// process crashes.  With every level built before any object exists, the
// tables are never written again and concurrent integrations only read
// them.  Built once per process, on first use; the values are the ones the
// engine would compute lazily, so results do not change.
const boost::math::quadrature::tanh_sinh<double>& fully_refined_engine();

}  // namespace qel
