// Per-port power correction: range test, adaptation onto stimulus points, value rows.
#include <sdk/correctiontable.h>
#include <sdk/nearlyequal.h>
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
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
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

// Locating an abscissa and reading the value there: exact hits within 1e-13, nearly equal abscissae,
// end values held beyond the table, NaN abscissae.
TEST(CorrectionTable, ValueAtAnAbscissa)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<PowerCorrectionPoint> points;
        double x;
        double value;
        bool exact;
    };
    const std::vector<Case> cases = {
        {"Between", {{1.0, 0.5}, {2.0, 1.5}}, 1.5, 1.0, true},
        {"BelowTheFirst", {{1.0, 0.5}, {2.0, 1.5}}, 0.5, 0.5, true},
        {"AboveTheLast", {{1.0, 0.5}, {2.0, 1.5}}, 3.0, 1.5, true},
        {"ExactHitJustBelowAPoint", {{1.0, 0.5}, {2.0, 1.5}}, 2.0 - 5e-14, 1.5, true},
        {"JustBelowAPointInterpolates", {{1.0, 0.5}, {2.0, 1.5}}, 2.0 - 1e-6, 1.5 - 1e-6, false},
        {"OnePoint", {{4.0, 7.0}}, -100.0, 7.0, true},
        {"OnePointAbove", {{4.0, 7.0}}, 100.0, 7.0, true},
        {"NearlyEqualAbscissaeGiveTheLowerPoint", {{1.0, 2.0}, {1.0 + 5e-14, 9.0}, {3.0, 1.0}}, 1.0 + 2e-14, 2.0,
         true},
        {"NaNAbscissaTakesTheFirstPoint", {{1.0, 0.5}, {2.0, 1.5}}, nan, 0.5, true},
        {"FirstOfEqualAbscissae", {{1.0, 0.5}, {2.0, 1.5}, {2.0, 4.0}, {3.0, 5.0}}, 2.0, 1.5, true},
        {"SignChange", {{0.0, -1.0}, {1.0, 3.0}}, 0.25, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PointColumn abscissae(c.points.data(), c.points.size(), PointColumn::Member::Abscissa);
        const PointColumn values(c.points.data(), c.points.size(), PointColumn::Member::Value);
        const double got = interpolateColumn(c.x, abscissae, values);
        if (c.exact)
            EXPECT_EQ(got, c.value);
        else
            EXPECT_NEAR(got, c.value, 1e-12);
    }
}

TEST(CorrectionTable, PositionsAndColumns)
{
    const std::vector<PowerCorrectionPoint> points = {{1.0, 10.0}, {1.0 + 5e-14, 20.0}, {3.0, 30.0}};
    const PointColumn abscissae(points.data(), points.size(), PointColumn::Member::Abscissa);
    const PointColumn values(points.data(), points.size(), PointColumn::Member::Value);
    EXPECT_EQ(abscissae.at(2), &points[2].argument);
    EXPECT_EQ(values.at(1), &points[1].value);
    struct Case
    {
        double x;
        std::uint64_t lower, upper;
        double weight;
    };
    const Case cases[] = {
        {0.0, 0, 0, 0.0}, {1.0, 0, 0, 0.0}, {1.0 + 2e-14, 0, 1, 0.0}, {2.0, 1, 2, 0.5}, {3.0, 2, 2, 0.0},
        {9.0, 2, 2, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const InterpolationPosition position = findInterpolationPosition(abscissae, c.x);
        EXPECT_EQ(position.lower, c.lower);
        EXPECT_EQ(position.upper, c.upper);
        EXPECT_NEAR(position.weight, c.weight, 1e-12);
    }
}

TEST(CorrectionTable, InterpolationIsExactAtBothEndsAndNeverPassesTheUpperValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<PowerCorrectionPoint> points = {{0.0, 0.1}, {1.0, 0.7}};
    const PointColumn values(points.data(), points.size(), PointColumn::Member::Value);
    EXPECT_EQ(columnValueAt(values, {0, 1, 0.0}), 0.1);
    EXPECT_EQ(columnValueAt(values, {0, 1, 1.0}), 0.7);
    for (double t = 0.0; t < 1.0; t += 0.001)
        ASSERT_LE(columnValueAt(values, {0, 1, t}), 0.7) << t;
    EXPECT_TRUE(std::isnan(columnValueAt(values, {0, 1, nan})));
    const std::vector<PowerCorrectionPoint> falling = {{0.0, -0.1}, {1.0, -0.7}};
    const PointColumn down(falling.data(), falling.size(), PointColumn::Member::Value);
    for (double t = 0.0; t < 1.0; t += 0.001)
        ASSERT_GE(columnValueAt(down, {0, 1, t}), -0.7) << t;
}

TEST(CorrectionTable, NearlyEqualIsAbsoluteAndStrict)
{
    EXPECT_TRUE(nearlyEqual1e13(1.0, 1.0 + 5e-14));
    EXPECT_FALSE(nearlyEqual1e13(0.0, 1e-13));
    EXPECT_FALSE(nearlyEqual1e13(1e9, 1e9 + 1e-4));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nearlyEqual1e13(nan, nan));
}

// The adaptation takes its values from the table routines: an abscissa within 1e-13 of a table point
// takes that point's value exactly.
TEST(PowerCorrection, AdaptationTakesExactHitsAndEndValues)
{
    const auto correction = table({{1.0, 0.5}, {2.0, 1.5}});
    const std::vector<double> xs = {0.5, 1.5, 2.0 - 5e-14, 3.0};
    const auto [points, status] =
        adaptPowerCorrectionForPort(0, 4, correction, [&](int, int k) { return xs[std::size_t(k)]; });
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].value, 0.5);
    EXPECT_EQ(points[1].value, 1.0);
    EXPECT_EQ(points[2].value, 1.5);
    EXPECT_EQ(points[3].value, 1.5);
    EXPECT_EQ(status, BelowRange | Interpolated | AboveRange);
}

} // namespace
