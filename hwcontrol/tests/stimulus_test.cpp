/*
 * Checks how each kind of sweep turns a point index into frequency, power and delay, and which
 * sweeps a device accepts. The helpers build a device description and a sweep that suits it; a
 * test then changes a value or two and looks at the result, so a refusal can be traced to that
 * change. The linear and log sweeps take the same parameters and are often judged side by side.
 * Expected numbers are worked out from the parameters, and out-of-range indexes, empty sweeps and
 * NaN are tried as well.
 */
#include <sdk/stimulus.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr std::array<double, 4> kIfbw{10, 100, 1000, 10000};
// These include -10, the power linear() sets, so an unchanged linear sweep stays valid on a device
// with fixed levels.
constexpr std::array<double, 3> kLevels{-10, -5, 0};

// The power levels are left at their default here; a test that needs fixed levels sets them on its
// own copy.
sdk::VnaProperties properties()
{
    sdk::VnaProperties p;
    p.portCount = 2;
    p.minFrequency = 100e3;
    p.maxFrequency = 9e9;
    p.maxPoints = 100001;
    p.ifbwValues = kIfbw;
    p.minPower = -50;
    p.maxPower = 10;
    p.defaultIfbw = 1000;
    p.delayResolution = 1e-7;
    p.maxDelay = 1.0;
    return p;
}

sdk::LinearStimulus::Params linear(int points, double start, double stop)
{
    sdk::LinearStimulus::Params params;
    params.points = points;
    params.start = start;
    params.stop = stop;
    params.power = -10;
    params.ifbw = 1000;
    return params;
}

TEST(LinearStimulus, FrequencyClampingAndDegenerateCounts)
{
    const sdk::LinearStimulus s(linear(201, 1e6, 2e6));
    // Indexes are clamped to the sweep: -5 gives point 0 and 1000000 gives point 200. The step is
    // 1e6 / 200 = 5000, so point 100 lies at 1.5e6.
    EXPECT_EQ(s.frequency(-5), 1e6);
    EXPECT_EQ(s.frequency(1000000), 2e6);
    EXPECT_DOUBLE_EQ(s.frequency(100), 1.5e6);
    // With one point the divisor points - 1 would be zero, so the start frequency is expected for
    // every index.
    for (int points : {0, 1}) {
        SCOPED_TRACE(points);
        const sdk::LinearStimulus degenerate(linear(points, 1e6, 2e6));
        EXPECT_EQ(degenerate.frequency(0), 1e6);
        EXPECT_EQ(degenerate.frequency(7), 1e6);
    }
}

TEST(LinearStimulus, SlopeAndPortPowers)
{
    auto params = linear(2, 1e9, 2e9);
    params.slopeEnabled = true;
    // The slope is added per 1e9 of frequency: at 1e9 the power is -10 + 1 = -9, at 2e9 it is -8.
    params.slope = 1.0;
    sdk::LinearStimulus s(params);
    EXPECT_DOUBLE_EQ(s.power(0), -9.0);
    s.setPortCoupled(false);
    // Only port 0 gets its own power, giving -5 + 1 = -4. Port 1 has no entry and port -1 is no
    // port, so both use the common -10. The empty slope list leaves the common slope in force.
    s.setPortPowers({-5});
    s.setPortSlopes({});
    EXPECT_DOUBLE_EQ(s.power(0, 0), -4.0);
    EXPECT_DOUBLE_EQ(s.power(0, 1), -9.0);
    EXPECT_DOUBLE_EQ(s.power(0, -1), -9.0);
    const auto point = s.point(1);
    EXPECT_EQ(point.frequency, 2e9);
    EXPECT_DOUBLE_EQ(point.power, -8.0);
    EXPECT_EQ(point.ifbw, 1000);
}

TEST(LogStimulus, StepsAndDegenerateSweeps)
{
    // The range covers a ratio of 1000 in three steps, so each step multiplies by 10.
    sdk::LogStimulus s(linear(4, 1e6, 1e9));
    const double expected[] = {1e6, 1e7, 1e8, 1e9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(s.frequency(i) / expected[i], 1.0, 1e-12);
    }
    s.setPoints(2);
    EXPECT_NEAR(s.frequency(0), 1e6, 1e-6);
    EXPECT_NEAR(s.frequency(1), 1e9, 1e-3);
    s.setPoints(1);
    EXPECT_NEAR(s.frequency(0), 1e6, 1e-6);
    EXPECT_NEAR(s.frequency(5), 1e6, 1e-6);
}

TEST(Stimulus, ValidityEdgeCases)
{
    const auto p = properties();
    struct Case
    {
        const char* label;
        bool linearValid;
        bool logValid;
        sdk::LinearStimulus::Params params;
    };
    auto equalEnds = linear(11, 1e6, 1e6);
    auto delayAtMax = linear(11, 1e6, 2e6);
    // Equal to maxDelay and still refused: the upper limit is exclusive.
    delayAtMax.delay = sdk::Seconds(1.0);
    auto zeroDelay = linear(11, 1e6, 2e6);
    auto badIfbw = linear(11, 1e6, 2e6);
    // The bandwidth has to match a listed value; being close to 1000 is not enough.
    badIfbw.ifbw = 999.9;
    auto onePoint = linear(1, 1e6, 2e6);
    auto tooHigh = linear(11, 1e6, 10e9);
    auto reversed = linear(11, 2e6, 1e6);
    auto badPortPower = linear(11, 1e6, 2e6);
    badPortPower.portPowers = {0, 20};
    // Comparisons with NaN are false, so a check that only looks for values outside the limits
    // would let it pass.
    auto nanStart = linear(11, std::numeric_limits<double>::quiet_NaN(), 2e6);
    const Case cases[] = {
        {"start equals stop", true, false, equalEnds},
        {"delay at the maximum", false, false, delayAtMax},
        {"zero delay", true, true, zeroDelay},
        {"IF bandwidth not listed", false, false, badIfbw},
        {"one point", false, false, onePoint},
        {"stop above the maximum", false, false, tooHigh},
        {"start after stop", false, false, reversed},
        {"port power out of range", false, false, badPortPower},
        {"NaN start", false, false, nanStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sdk::LinearStimulus(c.params).valid(p), c.linearValid);
        EXPECT_EQ(sdk::LogStimulus(c.params).valid(p), c.logValid);
    }

    // An empty list means that no bandwidth is allowed, not that any is.
    auto noIfbw = p;
    noIfbw.ifbwValues = {};
    EXPECT_FALSE(sdk::LinearStimulus(zeroDelay).valid(noIfbw));

    auto levels = p;
    levels.powerLevels = kLevels;
    auto sloped = zeroDelay;
    // Enabling the slope is enough for a refusal on a device with fixed levels.
    sloped.slopeEnabled = true;
    EXPECT_TRUE(sdk::LinearStimulus(zeroDelay).valid(levels));
    EXPECT_FALSE(sdk::LinearStimulus(sloped).valid(levels));
}

TEST(PowerStimulus, PointsAndValidity)
{
    // Eleven points from -10 to 0 make steps of 1. Such steps also hit values like -9, so the
    // sweep is refused below once the device has only fixed levels.
    sdk::PowerStimulus s({1e9, -10, 0, 11, 1000, sdk::Seconds(0)});
    for (int i = 0; i < 11; ++i) {
        EXPECT_DOUBLE_EQ(s.power(i), -10.0 + i);
        EXPECT_DOUBLE_EQ(s.power(i, 3), -10.0 + i);
    }
    EXPECT_EQ(s.frequency(5), 1e9);
    auto p = properties();
    EXPECT_TRUE(s.valid(p));
    p.powerLevels = kLevels;
    EXPECT_FALSE(s.valid(p));
    s.setPoints(1);
    EXPECT_EQ(s.power(0), -10.0);
    EXPECT_EQ(s.power(4), -10.0);
}

TEST(ContinousWaveStimulus, SweepTime)
{
    sdk::ContinousWaveStimulus s({1e9, 0, 1000, sdk::Seconds(0), 201});
    // Each of the 201 points gets 2.0 / 201, about 0.00995 s. The point itself takes 0.00118 s of
    // that, and the remaining 0.00877 s becomes the delay.
    s.setApproximateSweepTime(sdk::Seconds(2.0));
    EXPECT_NEAR(s.delay(0).count(), 2.0 / 201 - 0.00118, 1e-15);
    EXPECT_NEAR(s.approximateSweepTime().count(), 2.0, 1e-12);

    // A bandwidth of zero allows no time per point to be computed, so the sweep time is 0 and
    // setting one resets the delay of 0.5 to 0.
    sdk::ContinousWaveStimulus zero({1e9, 0, 0, sdk::Seconds(0.5), 201});
    EXPECT_EQ(zero.approximateSweepTime().count(), 0.0);
    zero.setApproximateSweepTime(sdk::Seconds(2.0));
    EXPECT_EQ(zero.delay(0).count(), 0.0);

    // A sweep time shorter than the points need gives a negative delay, which is invalid.
    s.setApproximateSweepTime(sdk::Seconds(0.01));
    EXPECT_LT(s.delay(0).count(), 0.0);
    EXPECT_FALSE(s.valid(properties()));
}

sdk::Segment segment(int points, double start, double stop, double power = 0)
{
    return sdk::Segment{points, start, stop, power, 1000, sdk::Seconds(0)};
}

TEST(SegmentStimulus, PointsAcrossSegments)
{
    // 11 + 0 + 1 points: the empty segment takes no index, so index 10 ends the first segment and
    // 11 is already the third.
    sdk::SegmentStimulus s({segment(11, 1e9, 2e9), segment(0, 2.5e9, 2.6e9), segment(1, 3e9, 3e9)});
    EXPECT_EQ(s.pointCount(), 12);
    EXPECT_DOUBLE_EQ(s.frequency(0), 1e9);
    EXPECT_DOUBLE_EQ(s.frequency(10), 2e9);
    EXPECT_DOUBLE_EQ(s.frequency(11), 3e9);
    EXPECT_DOUBLE_EQ(s.frequency(99), 3e9);

    EXPECT_THROW(s.removeSegment(3), std::out_of_range);
    try {
        s.removeSegment(3);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Segment index out of range");
    }
    EXPECT_EQ(s.segments().size(), 3u);
    // Unlike removeSegment, an update past the end is ignored without an exception.
    s.updateSegment(3, segment(5, 1, 2));
    EXPECT_EQ(s.pointCount(), 12);
    s.removeSegment(1);
    EXPECT_EQ(s.segments().size(), 2u);
    EXPECT_EQ(s.pointCount(), 12);

    const sdk::SegmentStimulus empty(std::vector<sdk::Segment>{});
    EXPECT_EQ(empty.pointCount(), 0);
    EXPECT_EQ(empty.frequency(0), 0.0);
    EXPECT_EQ(empty.power(0), 0.0);
}

TEST(SegmentStimulus, Validity)
{
    const auto p = properties();
    EXPECT_FALSE(sdk::SegmentStimulus({segment(1, 1e9, 1e9)}).valid(p));
    EXPECT_TRUE(sdk::SegmentStimulus({segment(1, 1e9, 1e9), segment(1, 2e9, 2e9)}).valid(p));
    // The second segment starts before the first ends at 2e9. Starting exactly there, as in the
    // next check, is allowed.
    EXPECT_FALSE(sdk::SegmentStimulus({segment(11, 1e9, 2e9), segment(11, 1.9e9, 3e9)}).valid(p));
    EXPECT_TRUE(sdk::SegmentStimulus({segment(11, 1e9, 2e9), segment(11, 2e9, 3e9)}).valid(p));
    EXPECT_FALSE(sdk::SegmentStimulus(std::vector<sdk::Segment>{}).valid(p));
}

TEST(SegmentStimulus, SharedPowerWithSlope)
{
    sdk::SegmentStimulus::Params params;
    // With power sharing on, the segment's own -30 is not used. Point 0 gives -10 + 1 = -9; at
    // point 1, port 0 gives -5 + 2 = -3 and port 1, without an entry, -10 + 2 = -8.
    params.segments = {segment(2, 1e9, 2e9, -30)};
    params.powerSharing = true;
    params.sharedPower = -10;
    params.slope = 1;
    params.slopeEnabled = true;
    params.portCoupled = false;
    params.portPowers = {-5};
    const sdk::SegmentStimulus s(params);
    EXPECT_DOUBLE_EQ(s.power(0), -9);
    EXPECT_DOUBLE_EQ(s.power(1, 0), -3);
    EXPECT_DOUBLE_EQ(s.power(1, 1), -8);
}

TEST(ArbitraryStimulus, OrderAndIndexing)
{
    const auto p = properties();
    const sdk::ArbitraryStimulus ok({1e9, 1e9, 2e9}, 0, 1000, sdk::Seconds(5));
    EXPECT_TRUE(ok.valid(p)); // the delay is not checked
    // Indexes outside the list give 0 here and are not clamped to the ends.
    EXPECT_EQ(ok.frequency(3), 0.0);
    EXPECT_EQ(ok.frequency(-1), 0.0);
    EXPECT_FALSE(sdk::ArbitraryStimulus({2e9, 1e9}, 0, 1000, sdk::Seconds(0)).valid(p));
    EXPECT_FALSE(sdk::ArbitraryStimulus({}, 0, 1000, sdk::Seconds(0)).valid(p));
}

TEST(Stimulus, EqualityAndClone)
{
    const sdk::LinearStimulus lin(linear(11, 1e6, 2e6));
    const sdk::LogStimulus log(linear(11, 1e6, 2e6));
    EXPECT_FALSE(lin.equals(log));
    EXPECT_FALSE(log.equals(lin));
    EXPECT_TRUE(lin.equals(*lin.clone()));
    EXPECT_TRUE(log.equals(*log.clone()));
    auto nan = linear(11, 1e6, 2e6);
    // NaN is unequal to itself, so even an exact clone does not compare equal.
    nan.power = std::numeric_limits<double>::quiet_NaN();
    const sdk::LinearStimulus withNan(nan);
    EXPECT_FALSE(withNan.equals(*withNan.clone()));
    const sdk::ArbitraryStimulus arb({1e9}, 0, 1000, sdk::Seconds(0));
    EXPECT_TRUE(arb.equals(*arb.clone()));
}

TEST(Stimulus, FitPowerToDevice)
{
    auto p = properties();
    EXPECT_EQ(sdk::fitPowerToDevice(15, p), 10);
    EXPECT_EQ(sdk::fitPowerToDevice(-60, p), -50);
    EXPECT_EQ(sdk::fitPowerToDevice(-7, p), -7);
    p.powerLevels = kLevels;
    // -7 is 2 away from -5 and 3 away from -10, so the nearer level is chosen; -7.5 below is a
    // tie, which goes to the lower level.
    EXPECT_EQ(sdk::fitPowerToDevice(-7, p), -5);
    constexpr std::array<double, 2> two{-10, -5};
    p.powerLevels = two;
    EXPECT_EQ(sdk::fitPowerToDevice(-7.5, p), -10);
}

} // namespace
