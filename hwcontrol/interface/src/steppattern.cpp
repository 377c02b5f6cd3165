#include <sdk/steppattern.h>

#include <cmath>
#include <cstdint>

namespace sdk {

double squarePatternLevel(const vi4817::StepAttenuatorPattern& pattern, double frequency)
{
    if (!(pattern.squarePatternStep > 0.0))
        return 0.0;
    const double quotient = std::trunc(frequency / pattern.squarePatternStep);
    // 2^63 is the first value outside the signed 64-bit range; a NaN fails both tests.
    if (!(quotient >= -9223372036854775808.0 && quotient < 9223372036854775808.0))
        return 0.0;
    const auto n = static_cast<std::int64_t>(quotient);
    return (n % 2 != 0) ? pattern.highLevel : 0.0;
}

} // namespace sdk
