// The numeric helpers.
#include <sdk/utils/numeric.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

TEST(RoundBy, NearestMultipleHalvesAwayFromZero)
{
    struct Case
    {
        double value;
        double step;
        double expected;
    };
    // Halves move away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. A step of zero
    // or below leaves the value as it is.
    for (const Case& c : std::vector<Case>{{1.2344, 0.001, 1.234},
                                           {1.2346, 0.001, 1.235},
                                           {2.5, 1.0, 3.0},
                                           {-2.5, 1.0, -3.0},
                                           {7.0, 0.0, 7.0},
                                           {7.3, -1.0, 7.3},
                                           {1e9 + 0.0004, 0.001, 1e9}}) {
        SCOPED_TRACE(c.value);
        // The tolerance is 1e-9 for results up to 1 and grows in proportion to larger ones.
        EXPECT_NEAR(sdk::utils::roundBy(c.value, c.step), c.expected, 1e-9 * std::max(1.0, std::abs(c.expected)));
    }
}
