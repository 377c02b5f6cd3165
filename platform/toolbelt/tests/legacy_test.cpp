// The interpolation over an evenly spread table.
#include <sdk/utils/legacy.h>

#include <gtest/gtest.h>

#include <vector>

TEST(InterpolateY, EvenlySpreadTable)
{
    const std::vector<double> table{0.0, 10.0, 40.0}; // at 1, 2 and 3
    struct Case
    {
        double x;
        double expected;
    };
    // 2.25 lies a quarter of the way from 10 to 40, hence 10 + 0.25 * 30 = 17.5. The last two
    // cases lie outside 1 to 3 and take the nearest end value instead of extrapolating.
    for (const Case& c : std::vector<Case>{{1.0, 0.0}, {1.5, 5.0}, {2.0, 10.0}, {2.25, 17.5}, {3.0, 40.0},
                                           {0.0, 0.0}, {5.0, 40.0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(sdk::utils::legacy::interpolateY(table, 1.0, 3.0, c.x), c.expected);
    }
    EXPECT_EQ(sdk::utils::legacy::interpolateY({}, 1.0, 3.0, 2.0), 0.0);
    // A single entry is returned whatever x is.
    EXPECT_EQ(sdk::utils::legacy::interpolateY({7.0}, 1.0, 3.0, 2.0), 7.0);
    EXPECT_EQ(sdk::utils::legacy::interpolateY(table, 3.0, 3.0, 2.0), 0.0); // no range: the first value
}
