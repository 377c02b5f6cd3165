#include <sdk/triangularstepper.h>

#include <cmath>

namespace sdk {

double TriangularStepper::next(double x)
{
    if (!(step > 0))
        return 0;
    // A range below its start, or too long for the counter, has one position.
    const double steps = (stop - start) / step;
    const std::uint64_t n = steps >= 0 && steps < 9.2e18 ? static_cast<std::uint64_t>(steps) : 0;
    const std::uint64_t m = n + 1;
    if (!(std::abs(x - lastArgument) < 1e-13)) {
        ++index;
        if (index >= 2 * m - 1)
            index = 0;
        lastArgument = x;
    }
    if (index < m)
        return static_cast<double>(index) * step;
    return stop - static_cast<double>(index - m + 1) * step;
}

void TriangularStepper::reset()
{
    lastArgument = 0;
    index = 0;
}

} // namespace sdk
