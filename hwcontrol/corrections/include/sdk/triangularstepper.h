// A value that climbs in equal steps from 0 and comes back down, one step each time the argument changes
// (arguments closer than 1e-13 count as the same).
#pragma once

#include <cstdint>

namespace sdk {

class TriangularStepper
{
public:
    double next(double argument);
    void reset();

    double lastArgument = 0;
    std::uint64_t index = 0;
    double start = 0;
    double stop = 0;
    double step = 0;
};

} // namespace sdk
