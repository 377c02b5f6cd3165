// Per-port power correction: range test, adaptation onto stimulus points, value rows.
#include <sdk/powercorrection.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace sdk;

PowerCorrectionForPort table(std::vector<PowerCorrectionPoint> points, int policy = 0)
{
    PowerCorrectionForPort t;
    t.policy = policy;
    t.points = std::move(points);
    return t;
}

TEST(PowerCorrection, RangeStatus)
{
    const std::vector<PowerCorrectionPoint> points = {{1.0, 0.0}, {2.0, 0.0}, {4.0, 0.0}};
    struct Case
    {
        std::vector<double> arguments;
        int status;
    };
    const std::vector<Case> cases = {
        {{1.0, 2.0, 4.0}, Exact},
        {{1.0, 2.0 + 1e-13, 4.0}, Exact},
        {{1.0, 3.0}, Interpolated},
        {{0.5, 1.0}, BelowRange},
        {{4.0, 5.0}, AboveRange},
        {{0.5, 3.0, 5.0}, BelowRange | Interpolated | AboveRange},
        {{}, Empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(powerCorrectionRangeStatus(points, c.arguments), c.status);
    }
    EXPECT_EQ(powerCorrectionRangeStatus({}, std::vector<double>{1.0}), Empty);
}

TEST(PowerCorrection, AdaptationInterpolatesHoldsAndRejects)
{
    const std::map<int, PowerCorrectionForPort> corrections = {
        {-1, table({{1.0, 5.0}})},
        {0, table({{2.0, 1.0}, {4.0, 3.0}})},
        {1, table({{2.0, 1.0}, {4.0, 3.0}}, 1)},
        {2, table({})},
        {3, table({{0.0, 9.0}})},
    };
    int calls = 0;
    const auto [points, statuses] = adaptPowerCorrectionsByPort(4, corrections, 3, [&](int, int k) {
        ++calls;
        return 1.0 + k; // 1, 2, 3, 4
    });
    EXPECT_EQ(calls, 8); // ports 0 and 1 only: port 2 is empty, -1 and 3 are outside
    ASSERT_EQ(points.size(), 3u);
    ASSERT_EQ(statuses.size(), 3u);
    ASSERT_EQ(points.at(0).size(), 4u);
    EXPECT_EQ(points.at(0)[0].value, 1.0); // held below the table
    EXPECT_EQ(points.at(0)[2].value, 2.0); // interpolated
    EXPECT_EQ(points.at(0)[3].argument, 4.0);
    EXPECT_EQ(statuses.at(0), BelowRange | Interpolated);
    EXPECT_TRUE(points.at(1).empty());
    EXPECT_EQ(statuses.at(1), BelowRange | Interpolated | Rejected);
    EXPECT_EQ(statuses.at(2), Empty);

    const auto rows = adaptPowerCorrectionPoints(
        4, corrections, [](int port) { return port == 0; }, points, 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<double>{1.0, 1.0, 2.0, 3.0}));
    EXPECT_EQ(rows[1], std::vector<double>(4, 0.0)); // switched off
    EXPECT_EQ(rows[2], std::vector<double>(4, 0.0));
    EXPECT_TRUE(adaptPowerCorrectionPoints(
                    0, corrections, [](int) { return true; }, points, 3)[0]
                    .empty());
}

TEST(PowerCorrection, ValueSemantics)
{
    PowerCorrectionForPort a = table({{1.0, 2.0}}, 1);
    a.axis = 1;
    PowerCorrectionForPort b = a;
    EXPECT_TRUE(a == b);
    PowerCorrectionForPort c = std::move(b);
    EXPECT_TRUE(b.points.empty());
    EXPECT_EQ(b.axis, 1);
    EXPECT_TRUE(c == a);
    c.points[0].value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(c == c);
    EXPECT_TRUE(nearlyEqualRelative(1e9, 1e9 + 1e-4, 1e-12));
    EXPECT_FALSE(nearlyEqualRelative(1.0, 1.0 + 1e-9, 1e-12));
    EXPECT_TRUE(isZeroComplex({1e-13, -1e-12}));
    EXPECT_FALSE(isZero1e12(2e-12));
}

} // namespace
