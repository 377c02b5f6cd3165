// The marker math on the displayed values: statistics with interpolated range ends, the band and
// notch search, the flatness figures and the RF filter figures, on the cases of their
// descriptions.
#include "tracetests_support.h"

#include <dud/core/tracetests/markermath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

using namespace dud::core;
using dud::test::abscissaOf;
using dud::test::GHz;
using dud::test::gridPoints;
using dud::test::realValues;

namespace {

// The expected figures are worked out separately in two passes, first the mean and then the
// squared distances from it. The sum of squares is divided by n - 1 = 200 and not by 201, and the
// tolerance of 1e-12 is tight enough to tell the two apart.
TEST(Statistics, WholeTraceUsesSampleStandardDeviation)
{
    std::vector<double> values;
    for (int i = 0; i < 201; ++i)
        values.push_back(std::sin(i * 0.1) * 3.0 - 10.0);
    const auto abscissa = abscissaOf(gridPoints(201, 1e6, 1e6));
    // With nullopt as the range every point is taken as it is and no end is interpolated, hence
    // exactly 201 values.
    const auto sample = statisticsSample(realValues(values), *abscissa, std::nullopt);
    ASSERT_EQ(sample.size(), 201u);
    const StatisticsFigures figures = statisticsOf(sample);
    double sum = 0.0;
    for (double v : values)
        sum += v;
    const double mean = sum / 201.0;
    double squares = 0.0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    EXPECT_NEAR(figures.mean, mean, 1e-12);
    EXPECT_NEAR(figures.standardDeviation, std::sqrt(squares / 200.0), 1e-12);
    EXPECT_NEAR(figures.peakToPeak,
                *std::max_element(values.begin(), values.end()) -
                    *std::min_element(values.begin(), values.end()),
                1e-12);
}

TEST(Statistics, RangeTakesInterpolatedEnds)
{
    // 1, 2, 3, 4 GHz with values 0, 10, 20, 40.
    const auto abscissa = abscissaOf(gridPoints(4, 1 * GHz, 1 * GHz));
    const auto values = realValues({0.0, 10.0, 20.0, 40.0});
    struct Case
    {
        const char* name;
        double start;
        double stop;
        std::vector<double> sample;
    };
    // Ends between points are interpolated linearly: 1.5 GHz lies halfway between 0 and 10 and
    // gives 5, and 3.25 GHz lies a quarter of the way from 20 to 40 and gives 25. A point that
    // coincides with an end must not be added again as an inner point, or it would weigh twice in
    // the mean.
    const Case cases[] = {
        {"between points: 1.5 and 2.5 GHz with the point at 2 GHz", 1.5 * GHz, 2.5 * GHz, {5.0, 10.0, 15.0}},
        {"reversed ends give the same points, start value first", 2.5 * GHz, 1.5 * GHz, {15.0, 10.0, 5.0}},
        {"ends on points: the points are taken once, as end values", 2 * GHz, 4 * GHz, {10.0, 20.0, 40.0}},
        {"both ends between the same two points", 3.25 * GHz, 3.75 * GHz, {25.0, 35.0}},
        {"equal ends take the value there twice", 2.5 * GHz, 2.5 * GHz, {15.0, 15.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sample = statisticsSample(values, *abscissa, dud::utils::Range<double>{c.start, c.stop});
        ASSERT_EQ(sample.size(), c.sample.size());
        for (std::size_t i = 0; i < sample.size(); ++i)
            EXPECT_NEAR(sample[i], c.sample[i], 1e-9) << i;
    }
    // Equal ends give the sample {15, 15}. Because the value is taken twice, n - 1 is 1 and the
    // deviation is 0; a single value would give NaN.
    const auto equal =
        statisticsOf(statisticsSample(values, *abscissa, dud::utils::Range<double>{2.5 * GHz, 2.5 * GHz}));
    EXPECT_DOUBLE_EQ(equal.standardDeviation, 0.0);
    // The mean is 10 and the squared distances are 25, 0 and 25. Their sum of 50 divided by 2 is
    // 25, and the root is 5.
    const auto between = statisticsOf({5.0, 10.0, 15.0});
    EXPECT_DOUBLE_EQ(between.mean, 10.0);
    EXPECT_DOUBLE_EQ(between.standardDeviation, 5.0);
    EXPECT_DOUBLE_EQ(between.peakToPeak, 10.0);
}

// The two small samples differ in which figure is NaN. No values give a NaN mean but a deviation
// of 0, while one value gives a proper mean but a NaN deviation, as n - 1 is 0. Callers have to be
// ready for NaN in either place.
TEST(Statistics, EmptyAndSinglePointSamples)
{
    const auto none = statisticsOf({});
    EXPECT_TRUE(std::isnan(none.mean));
    EXPECT_EQ(none.standardDeviation, 0.0);
    EXPECT_EQ(none.peakToPeak, 0.0);
    const auto one = statisticsOf({-3.0});
    EXPECT_EQ(one.mean, -3.0);
    EXPECT_TRUE(std::isnan(one.standardDeviation));
    EXPECT_EQ(one.peakToPeak, 0.0);
}

// The trace's figures without a sample list: the same bits as the figures of the sample.
TEST(Statistics, TraceFiguresEqualTheSamplesBitForBit)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> wavy;
    for (int i = 0; i < 1001; ++i)
        wavy.push_back(std::sin(i * 0.37) * 20.0 - 35.0 + 1e-9 * i);
    using Range = std::optional<dud::utils::Range<double>>;
    struct Case
    {
        const char* name;
        std::vector<double> values;
        Range range;
    };
    // Points at 1, 2, 3 ... GHz.
    const Case cases[] = {
        {"a long trace", wavy, std::nullopt},
        {"a long trace between two points", wavy, dud::utils::Range<double>{10.5 * GHz, 700.25 * GHz}},
        {"reversed ends", wavy, dud::utils::Range<double>{700.25 * GHz, 10.5 * GHz}},
        {"ends on points", wavy, dud::utils::Range<double>{3 * GHz, 9 * GHz}},
        {"equal ends", wavy, dud::utils::Range<double>{5.5 * GHz, 5.5 * GHz}},
        {"ends between the same two points", wavy, dud::utils::Range<double>{5.25 * GHz, 5.75 * GHz}},
        {"one point", {-7.25}, std::nullopt},
        {"no points", {}, std::nullopt},
        {"highest and lowest more than once", {3, -1, 3, 2, -1, 3, -1}, std::nullopt},
        {"zeros of both signs", {0.0, -0.0, 0.0, -0.0}, std::nullopt},
        {"negative zero last", {0.0, -0.0}, std::nullopt},
        {"negative zero first", {-0.0, 0.0}, std::nullopt},
        {"a NaN inside", {1, 2, nan, 4, -5}, std::nullopt},
        {"a NaN first", {nan, 2, 3}, std::nullopt},
        {"a NaN at a range end", {1, nan, 3, 4, 5}, dud::utils::Range<double>{1.5 * GHz, 4.5 * GHz}},
        {"infinities of both signs", {1, inf, 2, -inf}, std::nullopt},
        {"an infinity", {1, -inf, 2}, std::nullopt},
        {"the -300 dB floor", {-300, -300, -20, -300}, std::nullopt},
    };
    // Comparing bytes tells 0.0 from -0.0, which == treats as equal. Two NaNs count as the same
    // whatever their bits, since their sign and payload carry no meaning here.
    const auto sameBits = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto abscissa = abscissaOf(gridPoints(static_cast<int>(c.values.size()), 1 * GHz, 1 * GHz));
        const auto values = realValues(c.values);
        const StatisticsFigures expected = statisticsOf(statisticsSample(values, *abscissa, c.range));
        // Floating-point addition depends on its order, so equal bits require this function to add
        // the values in the same order as statisticsOf does for the sample, interpolated ends
        // included. A change to the arithmetic of one has to be made in the other as well.
        const StatisticsFigures figures = statisticsOfTrace(values, *abscissa, c.range);
        EXPECT_PRED2(sameBits, figures.mean, expected.mean);
        EXPECT_PRED2(sameBits, figures.standardDeviation, expected.standardDeviation);
        EXPECT_PRED2(sameBits, figures.peakToPeak, expected.peakToPeak);
    }
}

TEST(Statistics, IndexesAndTriggerPoint)
{
    const auto abscissa = abscissaOf(gridPoints(5, 1 * GHz, 1 * GHz));
    // Here last is inclusive: five points give 0 to 4, and without a range the trigger is the last
    // point.
    const auto whole = statisticsIndexes(*abscissa, 5, std::nullopt);
    EXPECT_EQ(whole.first, 0);
    EXPECT_EQ(whole.last, 4);
    EXPECT_EQ(whole.trigger, 4);
    // The points inside 1.5 to 3.5 GHz are those at 2 and 3 GHz, indexes 1 and 2. The trigger at
    // index 3 is the 4 GHz point, whose value is needed to interpolate the upper end.
    const auto range = statisticsIndexes(*abscissa, 5, dud::utils::Range<double>{1.5 * GHz, 3.5 * GHz});
    EXPECT_EQ(range.first, 1);
    EXPECT_EQ(range.last, 2);
    EXPECT_EQ(range.trigger, 3) << "the first point at or beyond the upper end";
    // Equal ends give an empty index range, so a loop from first to last does not run, and a
    // trigger of -1 means there is none. This differs from statisticsSample, which still returns
    // two values for equal ends.
    const auto empty = statisticsIndexes(*abscissa, 5, dud::utils::Range<double>{2 * GHz, 2 * GHz});
    EXPECT_EQ(empty.first, 0);
    EXPECT_EQ(empty.last, -1);
    EXPECT_EQ(empty.trigger, -1);

    // In contrast to last above, end is exclusive: the same band gives 1 and 3 here. The ends are
    // passed in reverse, and the pair still comes out in ascending order.
    const auto pair = rangeIndexPair(*abscissa, 5, 3.5 * GHz, 1.5 * GHz);
    EXPECT_EQ(pair.first, 1);
    EXPECT_EQ(pair.end, 3);
    const auto same = rangeIndexPair(*abscissa, 5, 2 * GHz, 2 * GHz);
    EXPECT_EQ(same.first, 0);
    EXPECT_EQ(same.end, 0);
}

// A pass band on 0..10 GHz peaking at -1 dB at 4 GHz.
const std::vector<double> PassBand{-20, -14, -8, -2, -1, -2, -8, -14, -20, -26, -32};
// A flat -1 dB trace with a dip to -10 dB at 7 GHz and a smaller one at 2 GHz.
const std::vector<double> TwoDips{-1, -1, -6, -1, -1, -1, -1, -10, -1, -1, -1};

TEST(BandwidthSearch, Cases)
{
    const auto abscissa = abscissaOf(gridPoints(11, 0.0, 1 * GHz));
    struct Case
    {
        const char* name;
        std::vector<double> values;
        SelectionType type;
        // The level is relative to the value at the reference: a reference of -1 dB and a level of
        // -3 dB put the crossings at -4 dB.
        double level;
        BandwidthSearchReference reference;
        std::optional<double> marker;
        // The initializers below follow the order low, high, bandwidth, center, quality, loss. An
        // empty list sets all six to zero.
        BandwidthResult expected;
    };
    // On the left the trace rises from -8 dB at 2 GHz to -2 dB at 3 GHz and meets -4 dB after 4/6
    // of the step. On the right it falls from -2 to -8 dB and meets it after 2/6. The band is 8/3
    // GHz wide around 4 GHz, so its quality is 1.5.
    const double low = 2 * GHz + 4.0 / 6.0 * GHz;
    const double high = 5 * GHz + 1.0 / 3.0 * GHz;
    const BandwidthResult band{low, high, high - low, (low + high) / 2, ((low + high) / 2) / (high - low),
                               -1.0};
    // A notch is sought to the left of the reference first and to the right only when the left has
    // none, whatever the distances. From 5 GHz the right dip is entered at about 6.33 GHz and is
    // nearer than the left one, whose edge is at 2.4 GHz, yet the left one is returned. When a
    // reference exists but no band is found, the loss is still given; without a marker it is zero
    // too.
    const Case cases[] = {
        {"band around the maximum: crossings at -4 dB", PassBand, SelectionType::Bandpass, -3.0,
         BandwidthSearchReference::Maximum, std::nullopt, band},
        {"band from a marker on the peak", PassBand, SelectionType::Bandpass, -3.0,
         BandwidthSearchReference::Marker, 4 * GHz, band},
        {"marker reference without a marker: zero",
         PassBand,
         SelectionType::Bandpass,
         -3.0,
         BandwidthSearchReference::Marker,
         std::nullopt,
         {}},
        {"never below the level on one side: zero except the loss",
         {-20, -8, -2, -1, -1.5, -2, -2, -2, -2, -2, -2},
         SelectionType::Bandpass,
         -3.0,
         BandwidthSearchReference::Maximum,
         std::nullopt,
         {0, 0, 0, 0, 0, -1.0}},
        {"a point exactly on the level is no crossing: the search goes further out",
         {-8, -2, -4, -2, -1, -2, -4, -2, -8, -20, -26},
         SelectionType::Bandpass,
         -3.0,
         BandwidthSearchReference::Maximum,
         std::nullopt,
         {4.0 / 6.0 * GHz, 7 * GHz + 1.0 / 3.0 * GHz, 20.0 / 3.0 * GHz, 4 * GHz, 0.6, -1.0}},
        {"first and last pairs count",
         {-5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -5},
         SelectionType::Bandpass,
         -3.0,
         BandwidthSearchReference::Maximum,
         std::nullopt,
         {0.25 * GHz, 9.75 * GHz, 9.5 * GHz, 5 * GHz, 5.0 / 9.5, -1.0}},
        {"notch from a marker left of both dips: the left dip",
         TwoDips,
         SelectionType::Notch,
         -3.0,
         BandwidthSearchReference::Marker,
         0.0,
         {1.6 * GHz, 2.4 * GHz, 0.8 * GHz, 2 * GHz, 2.5, -1.0}},
        {"notch from a marker between the dips: the dip on the left",
         TwoDips,
         SelectionType::Notch,
         -3.0,
         BandwidthSearchReference::Marker,
         5 * GHz,
         {1.6 * GHz, 2.4 * GHz, 0.8 * GHz, 2 * GHz, 2.5, -1.0}},
        {"notch from a marker right of the dips: the right one is found from the left side",
         TwoDips,
         SelectionType::Notch,
         -3.0,
         BandwidthSearchReference::Marker,
         9 * GHz,
         {6 * GHz + 1.0 / 3.0 * GHz, 7 * GHz + 2.0 / 3.0 * GHz, 4.0 / 3.0 * GHz, 7 * GHz, 5.25, -1.0}},
        {"notch at the minimum of a single dip: no dip outside it",
         {-1, -1, -1, -1, -1, -10, -1, -1, -1, -1, -1},
         SelectionType::Notch,
         -3.0,
         BandwidthSearchReference::Minimum,
         std::nullopt,
         {0, 0, 0, 0, 0, -10.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BandwidthResult result =
            bandwidthSearch(realValues(c.values), *abscissa, c.type, c.level, c.reference, c.marker);
        // The frequencies are in hertz, so 1e-3 is a very small part of values in the gigahertz
        // range. The quality is a plain ratio and the loss is read from the trace, hence their
        // tighter tolerances.
        EXPECT_NEAR(result.low, c.expected.low, 1e-3);
        EXPECT_NEAR(result.high, c.expected.high, 1e-3);
        EXPECT_NEAR(result.bandwidth, c.expected.bandwidth, 1e-3);
        EXPECT_NEAR(result.center, c.expected.center, 1e-3);
        EXPECT_NEAR(result.quality, c.expected.quality, 1e-9);
        EXPECT_NEAR(result.loss, c.expected.loss, 1e-12);
    }
}

TEST(BandwidthSearch, RightSideNotchAndLevelAboveReference)
{
    const auto abscissa = abscissaOf(gridPoints(11, 0.0, 1 * GHz));
    // Only a dip to the right of the marker.
    const auto values = realValues({-1, -1, -1, -1, -1, -1, -1, -10, -1, -1, -1});
    // From 2 GHz the search to the left finds no dip, so this reaches the search to the right. The
    // level is -4 dB, and the fall from -1 to -10 dB meets it after 3/9 of the step, at 6.33 GHz.
    const auto notch = bandwidthSearch(values, *abscissa, SelectionType::Notch, -3.0,
                                       BandwidthSearchReference::Marker, 2 * GHz);
    EXPECT_NEAR(notch.low, 6 * GHz + 1.0 / 3.0 * GHz, 1e-3);
    EXPECT_NEAR(notch.high, 7 * GHz + 2.0 / 3.0 * GHz, 1e-3);
    // A positive level looks for the trace rising above the reference plus the level.
    const auto rise = realValues({0, 0, 4, 10, 4, 0, 0, 0, 0, 0, 0});
    const auto band =
        bandwidthSearch(rise, *abscissa, SelectionType::Bandpass, 3.0, BandwidthSearchReference::Minimum);
    // The minimum is the first 0 (point 0): nothing lies left of it, so no band.
    EXPECT_EQ(band.bandwidth, 0.0);
    // The loss is the value at the reference, here the minimum of 0 dB, so this zero is a reading
    // and not a sign of failure. The marker case below gives 10 in the same situation.
    EXPECT_EQ(band.loss, 0.0);
    const auto fromMarker = bandwidthSearch(rise, *abscissa, SelectionType::Bandpass, 3.0,
                                            BandwidthSearchReference::Marker, 3 * GHz);
    // Reference 10 dB, level 13 dB: the trace never reaches it.
    EXPECT_EQ(fromMarker.bandwidth, 0.0);
    EXPECT_EQ(fromMarker.loss, 10.0);
}

TEST(Flatness, GainSlopeAndFlat)
{
    // 0.5 .. 2.25 GHz in quarter steps, on the line through (1 GHz, -1 dB) and (2 GHz, -3 dB).
    const auto points = gridPoints(8, 0.5 * GHz, 0.25 * GHz);
    const auto abscissa = abscissaOf(points);
    // The line gives -1 dB at 1 GHz and -3 dB at 2 GHz, the two marker positions used below.
    const auto line = [](double x) { return -1.0 - 2.0 * (x / GHz - 1.0); };
    std::vector<double> straight;
    for (double x : points)
        straight.push_back(line(x));
    struct Case
    {
        const char* name;
        // Added to the straight line by point index. The markers at 1 and 2 GHz fall on indexes 2
        // and 6, which no case shifts, so gain and slope stay the same throughout.
        std::map<int, double> offsets;
        double flat;
    };
    // The flatness is the distance between the highest and the lowest deviation from the line
    // through the two markers: 0.5 - (-0.3) = 0.8. The points examined are not symmetric about the
    // markers, as index 1 at 0.75 GHz is included and index 7 at 2.25 GHz is not.
    const Case cases[] = {
        {"a straight line is flat", {}, 0.0},
        {"0.5 dB above and 0.3 dB below the line", {{3, 0.5}, {5, -0.3}}, 0.8},
        {"the point just below the first marker counts", {{1, 0.4}}, 0.4},
        {"the point beyond the second marker does not", {{7, 0.4}}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto values = straight;
        for (const auto& [index, offset] : c.offsets)
            values[static_cast<std::size_t>(index)] += offset;
        const FlatnessEvaluation evaluation =
            evaluateFlatness(realValues(values), *abscissa, 1 * GHz, 2 * GHz);
        // The gain is the value at the first marker. The slope is the change from there to the
        // second one, -3 - (-1) = -2 dB, and is not divided by the span in hertz.
        EXPECT_NEAR(evaluation.gain, -1.0, 1e-12);
        EXPECT_NEAR(evaluation.slope, -2.0, 1e-12);
        EXPECT_NEAR(evaluation.span, 1 * GHz, 1e-3);
        EXPECT_NEAR(evaluation.flat, c.flat, 1e-9);
    }
    // With both markers in one place the span is zero and no line can be drawn through them; the
    // figures must then be plain zeros and not the NaN of a division by zero.
    const auto same = evaluateFlatness(realValues(straight), *abscissa, 1.5 * GHz, 1.5 * GHz);
    EXPECT_EQ(same.flat, 0.0);
    EXPECT_EQ(same.slope, 0.0);
}

TEST(RfFilter, LossRippleAndRejection)
{
    // 1..10 GHz: a pass band from 2 to 5 GHz, a stop band from 7 to 9 GHz.
    const auto abscissa = abscissaOf(gridPoints(10, 1 * GHz, 1 * GHz));
    const auto values = realValues({-30, -0.8, -1.1, -1.3, -0.9, -0.8, -48, -50, -45, -60});
    // The band takes in the points at both of its ends: -0.8, -1.1, -1.3 and -0.9 dB. The loss is
    // the lowest of them, and deltaPeak is the highest minus the lowest, -0.8 - (-1.3) = 0.5.
    // Without a stop band the rejection is 0.
    const auto passOnly = rfFilterFigures(values, *abscissa, {2 * GHz, 5 * GHz}, std::nullopt);
    EXPECT_NEAR(passOnly.loss, -1.3, 1e-12);
    EXPECT_NEAR(passOnly.deltaPeak, 0.5, 1e-12);
    EXPECT_EQ(passOnly.reject, 0.0);
    const auto both =
        rfFilterFigures(values, *abscissa, {2 * GHz, 5 * GHz}, dud::utils::Range<double>{7 * GHz, 9 * GHz});
    // The rejection is measured from the highest point of the stop band, -45 dB, to the pass
    // band's loss: -45 - (-1.3) = -43.7. The lower -60 dB at 10 GHz lies outside the stop band and
    // has no effect.
    EXPECT_NEAR(both.reject, -43.7, 1e-12);
    // A band between two points holds just its two interpolated ends.
    const auto narrow = rfFilterFigures(values, *abscissa, {2.25 * GHz, 2.75 * GHz}, std::nullopt);
    // The trace falls by 0.3 dB from 2 to 3 GHz, so the ends are -0.875 dB at 2.25 GHz and -1.025
    // dB at 2.75 GHz. The lower one is the loss and their difference of 0.15 dB is deltaPeak.
    EXPECT_NEAR(narrow.loss, -0.8 - 0.3 * 0.75, 1e-12);
    EXPECT_NEAR(narrow.deltaPeak, 0.3 * 0.5, 1e-12);
}

} // namespace
