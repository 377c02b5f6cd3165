// One frequency segment of a sweep: start, stop and number of points.
#pragma once

#include <cstdint>

namespace dud::vna {

struct FrequencySegment
{
    double start = 0.0;
    double stop = 0.0;
    std::uint64_t points = 0;
};

} // namespace dud::vna
