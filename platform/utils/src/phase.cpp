#include <dud/utils/phase.h>

#include <cmath>

namespace dud::utils {

double normalizePhase(double value, double period)
{
    if (!std::isfinite(value) || !std::isfinite(period) || period <= 0.0)
        return value;
    const double half = period / 2.0;
    double r = std::fmod(value + half, period);
    if (r < 0.0)
        r += period;
    // fmod may round up to exactly one period for tiny negative inputs.
    if (r >= period)
        r -= period;
    return r - half;
}

} // namespace dud::utils
