// The absolute equality test of two abscissae (frequencies, levels) that the SDK's tables use.
#pragma once

#include <cmath>

namespace sdk {

// |a - b| < 1e-13; false when either is NaN.
inline bool nearlyEqual1e13(const double& a, const double& b)
{
    return std::abs(a - b) < 1e-13;
}

} // namespace sdk
