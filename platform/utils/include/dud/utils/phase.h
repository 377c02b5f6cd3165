// Phase wrapping into one turn centred on zero: [-period/2, +period/2).
#pragma once

#include <numbers>

namespace dud::utils {

double normalizePhase(double value, double period);
inline double normalizeDegreePhase(double value)
{
    return normalizePhase(value, 360.0);
}
inline double normalizeRadianPhase(double value)
{
    return normalizePhase(value, 2.0 * std::numbers::pi);
}

} // namespace dud::utils
