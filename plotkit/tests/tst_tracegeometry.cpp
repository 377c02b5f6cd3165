// Decimation, its incremental update, clipping to the viewport and hit-test distances.
#include <dud/charts/tracegeometry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Charts;

namespace {

// Checks the steps that turn a buffer of trace points into what is drawn and hit-tested: thinning
// to pixel spacing, clipping to bounds, mapping to item pixels and measuring distances. Points are
// given in viewport coordinates, and ranges as a start index and a count. The incremental tests
// first need a full decimation, because the update patches that result and its index list in
// place. A decimation from scratch then serves as the reference. Random inputs come from fixed
// seeds, so a failing run can be repeated.
constexpr ViewPort unit{0.f, 0.f, 1.f, 1.f};
const QSizeF itemSize(400, 300);

// Each point gets weight 1, which keeps it above the 0.1 threshold the tests pass to
// traceItemPoints.
std::vector<TracePoint> strip(std::initializer_list<std::pair<float, float>> xy)
{
    std::vector<TracePoint> points;
    for (const auto& [x, y] : xy)
        points.push_back({x, y, 1.f});
    return points;
}

// Needs n of at least 2, since x is divided by n - 1 to run from 0 to 1. The sine alone stays
// within 0.2..0.8, so only the jitter can take a point out of the unit viewport. The generator is
// passed by reference, so the caller's later draws continue its sequence.
std::vector<TracePoint> noisyTrace(int n, std::mt19937& rng, float noise)
{
    std::normal_distribution<float> jitter(0.f, noise);
    std::vector<TracePoint> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float x = float(i) / float(n - 1);
        points[std::size_t(i)] = {x, 0.5f + 0.3f * std::sin(12.f * x) + jitter(rng), 1.f};
    }
    return points;
}

TEST(Decimation, SmallRangesAndInvalidScales)
{
    const auto points = strip({{0.f, 0.f}, {0.0001f, 0.0001f}, {0.5f, 0.5f}});
    std::vector<TracePoint> out;
    std::vector<int> indices;

    // A range is a start and a count, so {1, 1} is the second point alone. The reported index
    // refers to the whole buffer, not to the range.
    decimatePathByPixelInto(points, {1, 1}, unit, false, itemSize, out, indices);
    EXPECT_EQ(indices, (std::vector<int>{1}));
    decimatePathByPixelInto(points, {0, 2}, unit, false, itemSize, out, indices);
    // The two lie only 0.04 px apart across and 0.03 px down, but the first and last point of a
    // range stay whatever their distance.
    EXPECT_EQ(indices, (std::vector<int>{0, 1})) << "two points are kept however close";

    // Unusable ranges give nothing.
    for (const Range<int> bad : {Range<int>{0, 0}, Range<int>{-1, 2}, Range<int>{2, 2}}) {
        // The outputs still hold the two entries of the call before, so this also checks that a
        // refused range clears them. {2, 2} is refused because it would end at 4 in a buffer of
        // three.
        decimatePathByPixelInto(points, bad, unit, false, itemSize, out, indices);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(indices.empty());
    }

    // An invalid scale copies the range unchanged.
    for (const auto& [vp, size] : std::vector<std::pair<ViewPort, QSizeF>>{
             {{0, 0, 0, 1}, itemSize}, {unit, QSizeF(0, 10)}, {{0, 0, 1, -1}, itemSize}}) {
        decimatePathByPixel(points, {0, 3}, vp, false, size, out);
        EXPECT_EQ(out, points);
        QList<QPointF> polyline;
        // The functions that produce item pixels return nothing for the same scales, as there is
        // no usable mapping to pixels.
        traceItemPolyline(points, {0, 3}, vp, false, false, false, size, polyline);
        EXPECT_TRUE(polyline.isEmpty());
        EXPECT_TRUE(traceItemPoints(points, {0, 3}, vp, false, size, 0.1f).isEmpty());
    }
}

TEST(Decimation, KeepsPointsAtLeastOnePixelApart)
{
    // 1000 points over 400 pixels on a flat line: about one point per pixel.
    std::vector<TracePoint> points;
    for (int i = 0; i < 1000; ++i)
        points.push_back({float(i) / 999.f, 0.5f, 1.f});
    std::vector<TracePoint> out;
    std::vector<int> indices;
    decimatePathByPixelInto(points, {0, 1000}, unit, false, itemSize, out, indices);
    ASSERT_EQ(out.size(), indices.size());
    EXPECT_EQ(indices.front(), 0);
    EXPECT_EQ(indices.back(), 999);
    EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
    // 0.4 px per point: every third point (1.2 px on) survives.
    EXPECT_EQ(out.size(), 334u);
    // The loop stops before the last point, which is kept even when it is closer than a pixel. The
    // limit is slightly below 1 to allow for float rounding.
    for (std::size_t i = 1; i + 1 < out.size(); ++i)
        EXPECT_GE((out[i].x - out[i - 1].x) * 400.f, 0.999f);

    // Squared: the scale is the smaller side, so fewer points survive.
    decimatePathByPixel(points, {0, 1000}, unit, true, itemSize, out);
    // With 300 px a point advances 0.3 px, so three points make 0.9 px and only the fourth reaches
    // a pixel: the indices 0, 4, ..., 996 are 250 points, and the last one, 999, is added.
    EXPECT_EQ(out.size(), 251u);
}

TEST(IncrementalDecimation, DirtyRangeEnvelope)
{
    std::mt19937 rng(1);
    auto points = noisyTrace(500, rng, 0.f);
    std::vector<TracePoint> decimated;
    std::vector<int> indices;
    decimatePathByPixelInto(points, {0, 500}, unit, false, itemSize, decimated, indices);

    // {10, 5} and the empty {200, 0}: only indices 10..14 are dirty, so the result stays as is.
    int changedEnd = -1;
    const auto before = decimated;
    const int first = updateDecimationForDirty(points, {{10, 5}, {200, 0}}, unit, false, itemSize, decimated,
                                               indices, changedEnd);
    // A first position of 1 or more shows that the kept points were patched; 0 would mean a full
    // rebuild.
    EXPECT_GE(first, 1);
    EXPECT_EQ(decimated, before);
    EXPECT_LE(changedEnd, 20) << "the update stops soon after index 14, not at 200";
}

TEST(IncrementalDecimation, FallsBackToFullDecimation)
{
    std::mt19937 rng(2);
    auto points = noisyTrace(300, rng, 0.01f);
    std::vector<TracePoint> decimated;
    std::vector<int> indices;
    decimatePathByPixelInto(points, {0, 300}, unit, false, itemSize, decimated, indices);
    int changedEnd = -1;

    // The first dirty index is at the first kept point: k = 0.
    EXPECT_EQ(
        updateDecimationForDirty(points, {{0, 3}}, unit, false, itemSize, decimated, indices, changedEnd), 0);
    // After a rebuild each position may have changed, so the reported end is the whole size.
    EXPECT_EQ(changedEnd, int(decimated.size()));

    // No dirty range, or an invalid scale.
    EXPECT_EQ(updateDecimationForDirty(points, {}, unit, false, itemSize, decimated, indices, changedEnd), 0);
    // The scale is invalid here, so the fallback copies all 300 points instead of thinning them.
    EXPECT_EQ(updateDecimationForDirty(points, {{50, 3}}, {0, 0, 0, 0}, false, itemSize, decimated, indices,
                                       changedEnd),
              0);
    EXPECT_EQ(decimated.size(), 300u);

    // A decimation of a longer buffer (another layout) is not patched but rebuilt.
    decimatePathByPixelInto(points, {0, 300}, unit, false, itemSize, decimated, indices);
    // The kept indices now reach up to 299 while the buffer ends at 199. The dirty range itself is
    // valid, so the mismatch has to be found from the old indices.
    points.resize(200);
    EXPECT_EQ(
        updateDecimationForDirty(points, {{150, 10}}, unit, false, itemSize, decimated, indices, changedEnd),
        0);
    EXPECT_EQ(indices.back(), 199);
}

struct RandomCase
{
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char* name;
    int points;
    // Standard deviation of the jitter in viewport units: 0.02 is 6 px on the 300 px high item.
    float noise;
    // This and maxLength are inclusive upper limits of distributions that start at 1, so neither
    // may be below 1.
    int maxRanges;
    int maxLength;
    bool squared;
};

class IncrementalEqualsFull : public ::testing::TestWithParam<RandomCase>
{
};

// After any series of random edits inside random dirty ranges, the patched decimation equals a
// decimation from scratch, and nothing before the reported first position changed.
TEST_P(IncrementalEqualsFull, AfterRandomDirtyRanges)
{
    const RandomCase& c = GetParam();
    std::mt19937 rng(1234);
    auto points = noisyTrace(c.points, rng, c.noise);
    std::vector<TracePoint> decimated;
    std::vector<int> indices;
    decimatePathByPixelInto(points, {0, c.points}, unit, c.squared, itemSize, decimated, indices);

    std::uniform_int_distribution<int> rangeCount(1, c.maxRanges);
    std::uniform_int_distribution<int> start(0, c.points - 1);
    std::uniform_int_distribution<int> length(1, c.maxLength);
    // Reaches beyond the viewport's 0..1 on both sides, so points outside the visible area are
    // decimated too.
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    std::uniform_int_distribution<int> style(0, 2);
    int incrementalRuns = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<Range<int>> dirty;
        const int ranges = rangeCount(rng);
        for (int r = 0; r < ranges; ++r) {
            const int s = start(rng);
            // Cuts the range at the end of the buffer: with 1000 points, a start of 998 and a
            // length of 5 leave 2.
            const int n = std::min(length(rng), c.points - s);
            // The ranges are neither sorted nor kept apart, so the update has to cope with any
            // order and with overlaps.
            dirty.push_back({s, n});
            const int how = style(rng);
            // In the second style i % 3 - 1 runs through -1, 0 and 1, so one edit moves a point by
            // at most 0.001, which is 0.3 px of 300.
            for (int i = s; i < s + n; ++i) {
                auto& p = points[std::size_t(i)];
                if (how == 0)
                    p.y = value(rng); // wild jumps
                else if (how == 1)
                    p.y += 0.001f * float(i % 3 - 1); // below a pixel: selection may stay
                // how == 2: listed as dirty but unchanged
            }
        }
        // The update overwrites its input, so the old state is copied first to check which
        // positions were left alone.
        const auto oldDecimated = decimated;
        int changedEnd = -1;
        // The decimation and its indices carry over from round to round, so a wrong entry left by
        // one update would also spoil the later ones.
        const int first = updateDecimationForDirty(points, dirty, unit, c.squared, itemSize, decimated,
                                                   indices, changedEnd);
        std::vector<TracePoint> fullPoints;
        std::vector<int> fullIndices;
        decimatePathByPixelInto(points, {0, c.points}, unit, c.squared, itemSize, fullPoints, fullIndices);
        ASSERT_EQ(indices, fullIndices);
        ASSERT_EQ(decimated, fullPoints);
        ASSERT_GE(first, 0);
        // A first position of 0 may be a full rebuild, so only larger values count as incremental.
        incrementalRuns += first > 0;
        for (int i = 0; i < first; ++i)
            ASSERT_EQ(decimated[std::size_t(i)], oldDecimated[std::size_t(i)]);
        // With an equal size, positions from changedEnd on must hold the same points as before.
        // One point more or less shifts the tail, so the changed part then has to reach the end.
        if (decimated.size() == oldDecimated.size()) {
            ASSERT_LE(changedEnd, int(decimated.size()));
            for (std::size_t i = std::size_t(changedEnd); i < decimated.size(); ++i)
                ASSERT_EQ(decimated[i], oldDecimated[i]) << "changed past changedEnd at " << i;
        } else {
            ASSERT_EQ(changedEnd, int(decimated.size()));
        }
    }
    // Full rebuilds would pass each comparison above trivially; this makes more than 100 of the
    // 300 rounds take the incremental path.
    EXPECT_GT(incrementalRuns, 100) << "the incremental path was hardly exercised";
}

// The values are points, noise, maxRanges, maxLength and squared. The cases differ in density:
// 20000 points put about 50 on each of the 400 pixels across, while 1000 put 2.5 there. One case
// uses the squared scale, where the smaller side counts.
INSTANTIATE_TEST_SUITE_P(Cases, IncrementalEqualsFull,
                         ::testing::Values(RandomCase{"SmoothLongTrace", 5000, 0.f, 1, 50, false},
                                           RandomCase{"NoisyTrace", 2000, 0.02f, 3, 30, false},
                                           RandomCase{"ManySmallRanges", 1000, 0.005f, 8, 5, false},
                                           RandomCase{"SquaredNoisy", 1500, 0.05f, 2, 100, true},
                                           RandomCase{"DensePoints", 20000, 0.0005f, 2, 200, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Clipping, RunAlongTheBoundKeepsFirstAndLatest)
{
    const auto points = strip({{0.f, 0.5f}, {1.f, 1.5f}, {2.f, 0.5f}});
    // Bounds this wide keep x out of play, so only the y limits 0 and 1 clip.
    const float big = std::numeric_limits<float>::max();
    const auto clipped = clipLineStripToBounds(points, {0, 3}, -big, big, 0.f, 1.f);
    // The strip leaves through y = 1 at x = 0.5 and returns at x = 1.5. The middle point, clamped
    // to (1, 1), lies between these two on the bound and is dropped, which leaves the outline the
    // same.
    EXPECT_EQ(clipped, strip({{0.f, 0.5f}, {0.5f, 1.f}, {1.5f, 1.f}, {2.f, 0.5f}}));
}

TEST(Clipping, CrossingBothBoundsInOrder)
{
    // From below the bottom to above the top: two crossings, in ascending t.
    const auto points = strip({{0.f, -1.f}, {1.f, 3.f}});
    const auto clipped = clipLineStripToBounds(points, {0, 2}, -10.f, 10.f, 0.f, 1.f);
    // With y = -1 + 4t the bottom is crossed at t = 0.25 and the top at t = 0.5. The end points
    // are not dropped but moved onto the nearest bound, giving (0, 0) and (1, 1).
    EXPECT_EQ(clipped, strip({{0.f, 0.f}, {0.25f, 0.f}, {0.5f, 1.f}, {1.f, 1.f}}));

    // Weight is interpolated like x and y.
    std::vector<TracePoint> weighted = {{0.f, 0.f, 0.f}, {2.f, 2.f, 1.f}};
    // The segment meets y = 1 halfway, so the inserted point has half the weight; the end point is
    // clamped to (2, 1).
    const auto w = clipLineStripToBounds(weighted, {0, 2}, -10.f, 10.f, 0.f, 1.f);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_FLOAT_EQ(w[1].weight, 0.5f);
}

TEST(Clipping, NonFinitePoints)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto allNan = strip({{nan, nan}, {nan, 1.f}});
    EXPECT_TRUE(clipLineStripToBounds(allNan, {0, 2}, 0.f, 1.f, 0.f, 1.f).empty());

    const auto mixed = strip({{0.f, 0.2f}, {0.5f, nan}, {1.f, 0.4f}});
    // The NaN point is skipped and its neighbours are joined directly, so the line has no gap
    // there.
    EXPECT_EQ(clipLineStripToBounds(mixed, {0, 3}, 0.f, 1.f, 0.f, 1.f), strip({{0.f, 0.2f}, {1.f, 0.4f}}));

    QList<QPointF> polyline;
    traceItemPolyline(mixed, {0, 3}, unit, false, false, false, itemSize, polyline);
    EXPECT_EQ(polyline.size(), 3) << "without clipping NaN points reach the polyline";
    // The last flag before the size turns clipping on, and clipping is what removes the NaN point.
    traceItemPolyline(mixed, {0, 3}, unit, false, false, true, itemSize, polyline);
    EXPECT_EQ(polyline.size(), 2);
    // Five points from index 1 would run past the buffer of three, so the range is refused rather
    // than shortened.
    EXPECT_TRUE(clipLineStripToBounds(mixed, {1, 5}, 0.f, 1.f, 0.f, 1.f).empty());
}

TEST(ItemMapping, RectangularAndSquared)
{
    const auto points = strip({{0.f, 0.f}, {1.f, 1.f}, {0.5f, 0.5f}});
    QList<QPointF> polyline;
    traceItemPolyline(points, {0, 3}, unit, false, false, false, itemSize, polyline);
    // Item pixels run downwards, so y = 0 lands on pixel 300 and y = 1 on pixel 0.
    EXPECT_EQ(polyline, (QList<QPointF>{{0, 300}, {400, 0}, {200, 150}}));

    // Squared: a 300 x 300 square centred in the 400 x 300 item.
    const ViewPort round{-1.f, -1.f, 2.f, 2.f};
    const auto roundPoints = strip({{-1.f, -1.f}, {1.f, 1.f}, {0.f, 0.f}});
    traceItemPolyline(roundPoints, {0, 3}, round, true, true, true, itemSize, polyline);
    // The square is inset by (400 - 300) / 2 = 50 pixels, so x = -1 lands on 50 and x = 1 on 350.
    EXPECT_EQ(polyline, (QList<QPointF>{{50, 300}, {350, 0}, {200, 150}}));
    // The inset is added to the rectangle's own left edge, 10 + 50 = 60, while the top stays at 20
    // because the height is the smaller side.
    EXPECT_EQ(traceClipRect(QRectF(10, 20, 400, 300), true), QRectF(60, 20, 300, 300));
    EXPECT_EQ(traceClipRect(QRectF(10, 20, 400, 300), false), QRectF(10, 20, 400, 300));

    // Points below the weight threshold or not finite are left out.
    std::vector<TracePoint> weighted = {{0.f, 0.f, 0.05f},
                                        {0.5f, 0.5f, 0.1f},
                                        {std::numeric_limits<float>::infinity(), 0.5f, 1.f},
                                        {1.f, 1.f, 1.f}};
    // The threshold is inclusive: weight 0.1 stays and 0.05 goes. The infinite point is dropped
    // despite its full weight.
    EXPECT_EQ(traceItemPoints(weighted, {0, 4}, unit, false, itemSize, 0.1f),
              (QList<QPointF>{{200, 150}, {400, 0}}));
}

TEST(HitTest, Distances)
{
    // Without points the distance is the largest double, so an empty trace loses against any
    // nearer one.
    EXPECT_EQ(distancePointToPolyline({1, 1}, {}), std::numeric_limits<double>::max());
    EXPECT_DOUBLE_EQ(distancePointToPolyline({3, 4}, {{0, 0}}), 5.0);
    // The first segment is 3 away and the second 5; the smallest distance counts.
    EXPECT_DOUBLE_EQ(distancePointToPolyline({5, 3}, {{0, 0}, {10, 0}, {10, 10}}), 3.0);
    // The foot of the perpendicular falls before the segment's start, so the distance is taken to
    // that end point: 5, not the 4 to the infinite line. The next line does the same past the
    // other end.
    EXPECT_DOUBLE_EQ(distancePointToSegment({-3, 4}, {0, 0}, {10, 0}), 5.0);
    EXPECT_DOUBLE_EQ(distancePointToSegment({13, 4}, {0, 0}, {10, 0}), 5.0);
    // A segment of zero length has no direction to project on and is measured as a single point.
    EXPECT_DOUBLE_EQ(distancePointToSegment({3, 4}, {0, 0}, {0, 0}), 5.0);
}

} // namespace
