#pragma once
// The library's evaluation policy for every special function here: errors
// throw, as by default, but double is evaluated in double.  The default
// promotes it to long double, which runs on the x87 unit here and costs
// several times as much for a difference in the last bits.

#include <boost/math/policies/policy.hpp>

namespace qel {

using double_policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

}  // namespace qel
