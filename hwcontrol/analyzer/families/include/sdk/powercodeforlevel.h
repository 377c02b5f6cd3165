// The DAC code of a level from three (code, level) calibration points of the reflectometer power modules.
#pragma once

#include <cstdint>

namespace sdk {

struct LevelPoint
{
    std::int32_t code = 0;
    double level = 0.0; // dB
};

// Inverts the quadratic through the three points in linear power (10^(L/10)); the points come in
// descending order of level. Two equal codes give the first code; a negative discriminant takes the secant
// through the highest and lowest point; points whose second difference vanishes against the first (three
// points on a straight line) take that straight line. A result that is not finite gives the first code,
// one beyond the 32-bit range the nearest end of it.
std::int32_t powerCodeForLevel(double level, const LevelPoint& first, const LevelPoint& second,
                               const LevelPoint& third);

} // namespace sdk
