// Small numeric helpers of the instrument SDK.
#pragma once

#include <cmath>

namespace sdk::utils {

// The nearest multiple of `step`, halves away from zero; a step of zero or below returns the value.
inline double roundBy(double value, double step)
{
    if (!(step > 0))
        return value;
    return std::round(value / step) * step;
}

} // namespace sdk::utils
