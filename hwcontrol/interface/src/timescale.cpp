/*
 * Scales waits and timeouts by one process-wide atomic factor, which becomes 1.0 when set to zero,
 * a negative number or NaN.
 */
#include <sdk/timescale.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace sdk {

namespace {
std::atomic<double> g_scale{1.0};
}

double timeScale()
{
    return g_scale.load();
}

void setTimeScale(double scale)
{
    g_scale = scale > 0 ? scale : 1.0;
}

std::chrono::milliseconds scaledWait(std::int64_t ms)
{
    return std::chrono::milliseconds(std::max<std::int64_t>(0, std::llround(double(ms) * timeScale())));
}

// Never returns 0: 3 ms at scale 0.1 rounds to 0 and becomes 1.
std::uint32_t scaledTimeout(std::uint32_t ms)
{
    return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(double(ms) * timeScale())));
}

} // namespace sdk
