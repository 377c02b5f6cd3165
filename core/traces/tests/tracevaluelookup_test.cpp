// Trace value lookup and crossing search.
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/traces/tracevaluelookup.h>

#include <gtest/gtest.h>

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;

// Builds trace values with zero imaginary parts, so the searches on the real part see just the
// listed numbers.
Values reals(std::initializer_list<double> parts)
{
    Values values;
    for (const double part : parts)
        values.append(Complex(part, 0));
    return values;
}

TEST(TraceValueLookup, CrossingSearches)
{
    // Level 2 lies halfway between the values 1 and 3, so the peak passes it at 15 on the left
    // flank and at 25 on the right.
    const ValueAbscissa axis({10, 20, 30});
    const Values peak = reals({1, 3, 1});
    EXPECT_EQ(findLeftCrossingBelow(2, 1, peak, axis), 15.0);
    EXPECT_EQ(findRightCrossingBelow(2, 1, peak, axis), 25.0);
    // From the top at index 1 the values only fall on both sides, so no passage upward is found.
    // The same searches started at the ends, index 0 to the right and index 2 to the left, climb
    // the flanks and meet 15 and 25.
    EXPECT_EQ(findLeftCrossingAbove(2, 1, peak, axis), std::nullopt);
    EXPECT_EQ(findRightCrossingAbove(2, 1, peak, axis), std::nullopt);
    EXPECT_EQ(findRightCrossingAbove(2, 0, peak, axis), 15.0);
    EXPECT_EQ(findLeftCrossingAbove(2, 2, peak, axis), 25.0);

    const Values ramp = reals({1, 2, 3});
    // The starts -1 and 3 lie outside the three points and must give no result either.
    for (int start = -1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(findLeftCrossingBelow(2, start, ramp, axis), std::nullopt)
            << "the middle point equals the level";
        EXPECT_EQ(findRightCrossingAbove(2, start, ramp, axis), std::nullopt);
    }
    // A search that starts at the end it runs towards has no neighbour left to compare with.
    EXPECT_EQ(findLeftCrossingBelow(2, 0, peak, axis), std::nullopt);
    EXPECT_EQ(findRightCrossingBelow(2, 2, peak, axis), std::nullopt);
    EXPECT_EQ(findRightCrossingBelow(2, 3, peak, axis), std::nullopt);

    // A passage beyond the abscissa (more values than points) is no passage.
    const ValueAbscissa shortAxis({10, 20});
    EXPECT_EQ(findRightCrossingBelow(2, 1, peak, shortAxis), std::nullopt);
    // Index 3 is past the last point, and the answer is then a plain 0.0, not an empty optional.
    EXPECT_EQ(abscissaAtLevel(peak, axis, 2, 1, 3), 0.0);
}

TEST(TraceValueLookup, ValuesAndExtremes)
{
    // Of equal extremes the first index wins. Index -1 marks an empty list, since the value 0.0
    // alone could be a real result.
    EXPECT_EQ(maxRealValue(reals({5, 7, 7})), std::make_pair(7.0, 1));
    EXPECT_EQ(minRealValue(reals({2, 1, 1})), std::make_pair(1.0, 1));
    EXPECT_EQ(maxRealValue({}), std::make_pair(0.0, -1));
    EXPECT_EQ(minRealValue({}), std::make_pair(0.0, -1));

    const ValueAbscissa axis({10, 20});
    const Values values{{0, 0}, {10, -10}};
    // 15 is halfway between 10 and 20, and real and imaginary parts are interpolated alike: (0, 0)
    // and (10, -10) give (5, -5). With a single index the abscissa value plays no part, as 99
    // shows.
    EXPECT_EQ(valueAtPosition(std::make_pair(0, 1), 15, values, axis), Complex(5, -5));
    EXPECT_EQ(valueAtPosition(1, 99, values, axis), Complex(10, -10));
    EXPECT_EQ(valueAtPosition(-1, 15, values, axis), Complex());
    // Three values on two points do not match, so even the valid index 0 gives zero.
    EXPECT_EQ(valueAtPosition(0, 15, Values{{1, 0}, {2, 0}, {3, 0}}, axis), Complex());
    // Outside the abscissa the nearest end value holds; nothing is extrapolated.
    EXPECT_EQ(valueAtAbscissa(5, values, axis), values[0]);
    EXPECT_EQ(valueAtAbscissa(25, values, axis), values[1]);
    EXPECT_EQ(valueAtAbscissa(15, values, ValueAbscissa({})), Complex());
}

TEST(TraceValueLookup, AdjacentIndices)
{
    const ValueAbscissa axis({10, 20, 30, 40});
    struct Row
    {
        double x;
        int right, left;
    };
    // A value on a point skips that point: 20 has index 1, and its neighbours are 2 and 0. At or
    // beyond an end the pair stays the outermost one, so 5 gives 1 and 0, and 45 gives 3 and 2.
    for (const Row& row :
         {Row{15, 1, 0}, Row{20, 2, 0}, Row{40, 3, 2}, Row{10, 1, 0}, Row{5, 1, 0}, Row{45, 3, 2}}) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(rightAdjacentAbscissaIndex(axis, row.x), row.right);
        EXPECT_EQ(leftAdjacentAbscissaIndex(axis, row.x), row.left);
    }
    EXPECT_EQ(rightAdjacentAbscissaIndex(ValueAbscissa({10}), 3), 0);
    EXPECT_EQ(leftAdjacentAbscissaIndex(ValueAbscissa({10}), 3), 0);
    // Without points only the right search answers -1; the left one answers 0, which is no valid
    // index there.
    EXPECT_EQ(rightAdjacentAbscissaIndex(ValueAbscissa({}), 3), -1);
    EXPECT_EQ(leftAdjacentAbscissaIndex(ValueAbscissa({}), 3), 0);
}

} // namespace
