// The remainder the synthesizers take of a frequency by a grid period equals std::fmod bit for bit: over
// the frequencies and periods the synthesizers use, on and next to exact multiples, for negative values,
// zeros, and arguments outside its own range.
#include <sdk/periodremainder.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace sdk;

namespace {

void expectSameBits(double x, double period)
{
    const double expected = std::fmod(x, period);
    const double actual = periodRemainder(x, period);
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << x << " " << period;
        return;
    }
    ASSERT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected))
        << std::hexfloat << x << " mod " << period << ": " << actual << " instead of " << expected;
}

TEST(PeriodRemainder, EqualsFmodOverTheSynthesizersGrids)
{
    // Periods in MHz and Hz: the zek29 20 MHz grid, the zek625 grids of 20, 60 and 120 MHz, half references,
    // the references themselves.
    const double periods[] = {20.0,
                              2e7,
                              6e7,
                              1.2e8,
                              17.5e6,
                              20e6,
                              20.014778162752e6,
                              40.0,
                              35.0,
                              40.029556325504,
                              40e6,
                              35e6,
                              40.029556325504e6,
                              0.342979635584};
    std::mt19937_64 random(65);
    std::uniform_real_distribution<double> megahertz(0.0, 15000.0);
    std::uniform_real_distribution<double> hertz(0.0, 15e9);
    std::uniform_int_distribution<int> nudge(-4, 4);
    for (const double period : periods) {
        SCOPED_TRACE(period);
        for (int i = 0; i < 200000; ++i) {
            const double x = period < 1000 ? megahertz(random) : hertz(random);
            expectSameBits(x, period);
            expectSameBits(-x, period);
            // Exact multiples and their neighbours a few units in the last place away.
            const double multiple = std::round(x / period) * period;
            double near = multiple;
            const int steps = nudge(random);
            for (int s = 0; s < std::abs(steps); ++s)
                near = std::nextafter(near, steps > 0 ? 1e300 : -1e300);
            expectSameBits(multiple, period);
            expectSameBits(near, period);
        }
    }
}

TEST(PeriodRemainder, EqualsFmodAtTheEdges)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[][2] = {
        {0.0, 20.0},
        {-0.0, 20.0},
        {40.0, 20.0},
        {-40.0, 20.0},
        {19.999999999999996, 20.0},
        {1e300, 20.0},
        {-1e300, 3.0},
        {inf, 20.0},
        {nan, 20.0},
        {5.0, 0.0},
        {5.0, -3.0},
        {5.0, inf},
        {5.0, nan},
        {1e-300, 1e-310},
        {9.007199254740991e15, 1.0},
        {4.5035996273704955e15, 1.0},
        {6e9, 2e7},
        {3.0, 1e-320},
    };
    for (const auto& [x, period] : cases)
        expectSameBits(x, period);
}

} // namespace
