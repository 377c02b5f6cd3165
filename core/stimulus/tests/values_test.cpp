// Bands, nearest values, abscissas and frequency points.
#include <dud/core/stimulus/abscissa.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/core/stimulus/nearestlistindex.h>
#include <dud/core/stimulus/segmentabscissa.h>
#include <dud/core/stimulus/stimulusband.h>

#include <QBuffer>
#include <QDataStream>

#include <gtest/gtest.h>

using namespace dud::core;
using dud::vna::DistributionType;
using dud::vna::FrequencySegment;

namespace {

using Pair = std::pair<int, int>;

TEST(StimulusBand, SettersKeepTheBandInsideItsLimits)
{
    // Each row starts from a band of 2 to 4 inside limits 0 to 10, so centre 3 and span 2. Moving
    // one end past the other drags that other along; a centre of 9 keeps the span and gives 8 to
    // 10; a span of 20 is cut to the limits, and a span of -1 collapses the band onto its centre,
    // 3.
    struct Case
    {
        const char* name;
        void (StimulusBand::*setter)(double);
        double value;
        double start;
        double stop;
    };
    const Case cases[] = {
        {"start above stop", &StimulusBand::setStart, 6, 6, 6},
        {"stop below start", &StimulusBand::setStop, 1, 1, 1},
        {"centre near the limit", &StimulusBand::setCenter, 9, 8, 10},
        {"span too wide", &StimulusBand::setSpan, 20, 0, 10},
        {"negative span", &StimulusBand::setSpan, -1, 3, 3},
        {"start below the limit", &StimulusBand::setStart, -5, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StimulusBand band(0, 10);
        // The ends are written directly, not through the setters, so a case depends on just the
        // one setter it names.
        band.start = 2;
        band.stop = 4;
        (band.*c.setter)(c.value);
        EXPECT_DOUBLE_EQ(band.start, c.start);
        EXPECT_DOUBLE_EQ(band.stop, c.stop);
    }
}

TEST(StimulusBand, NotANumberLeavesTheBandAlone)
{
    // One band goes through all four setters in turn, so a NaN that got into either end would
    // still show in the final comparison.
    StimulusBand band(0, 10);
    for (auto setter :
         {&StimulusBand::setStart, &StimulusBand::setStop, &StimulusBand::setCenter, &StimulusBand::setSpan})
        (band.*setter)(std::nan(""));
    EXPECT_EQ(band, StimulusBand(0, 10));
}

TEST(StimulusBand, ChangesReportEachDerivedValue)
{
    StimulusBand a(0, 10);
    StimulusBand b = a;
    // Both ends move up by 2, so the centre goes from 5 to 7 while the span stays 10, which is why
    // no span flag is expected.
    b.start = 2;
    b.stop = 12;
    EXPECT_EQ(StimulusBand::changes(a, b),
              StimulusBand::StartChanged | StimulusBand::StopChanged | StimulusBand::CenterChanged);
}

TEST(NearestListIndex, SnapsToTheNearestValueTiesGoingUp)
{
    const QList<double> list{100, 200, 500};
    // 150 lies midway between 100 and 200 and goes up to 200; 20 and 1000 lie outside the list and
    // take its first and last value.
    const std::pair<double, double> cases[] = {{160, 200}, {150, 200}, {20, 100}, {1000, 500}, {200, 200}};
    for (auto [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(nearestListValue(list, in), out);
    }
    // An empty list has no index to give, so callers must check for -1 before using the result.
    EXPECT_EQ(nearestListIndex({}, 3), -1);
}

TEST(Abscissa, PositionAndNearestIndex)
{
    Abscissa a({1, 2, 3}, {0, 10}, DistributionType::Linear, dud::units::UnitType::Hertz);
    using P = dud::vna::IAbscissa::Position;
    // A position is either one index or the pair of neighbours around the value: 1.5 gives the
    // pair 0 and 1, while values beyond the ends give the end index.
    const std::pair<double, P> cases[] = {{0.5, P{0}}, {1, P{0}}, {1.5, P{Pair{0, 1}}}, {3, P{2}}, {4, P{2}}};
    for (const auto& [x, expected] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(a.positionOf(x), expected);
    }
    EXPECT_EQ(a.nearestIndex(1.5), 1);
    EXPECT_EQ(a.nearestIndex(1.4), 0);
    // The minimum and maximum come from the range passed in, 0 to 10, whereas the width is
    // measured between the outer points, 3 - 1 = 2.
    EXPECT_EQ(a.min(), 0);
    EXPECT_EQ(a.max(), 10);
    EXPECT_EQ(a.width(), 2);
    Abscissa empty({}, {0, 1}, DistributionType::Linear, dud::units::UnitType::Hertz);
    EXPECT_EQ(empty.positionOf(1), P{-1});
}

TEST(FrequencyPoints, EqualityFollowsDistributionAndExactValues)
{
    LinearPoints lin(1e6, 2e6, 11);
    LogarithmicPoints log(1e6, 2e6, 11);
    EXPECT_FALSE(lin.equal(log));
    EXPECT_TRUE(lin.equal(LinearPoints(1e6, 2e6, 11)));
    // The stop differs by the smallest step a double can take, so a comparison with a tolerance
    // would fail here.
    EXPECT_FALSE(lin.equal(LinearPoints(1e6, std::nextafter(2e6, 3e6), 11)));
    // An index outside 0 to 10 yields 0.0 rather than failing, so a caller can't tell it from a
    // real value of zero.
    EXPECT_EQ(lin.at(-1), 0.0);
    EXPECT_EQ(lin.at(11), 0.0);
    EXPECT_DOUBLE_EQ(lin.at(10), 2e6);
    EXPECT_EQ(lin.segments().size(), 1u);
    EXPECT_TRUE(lin.clone()->equal(lin));
}

TEST(FrequencyPoints, SegmentsOfZeroAndOnePointContributeTheirStart)
{
    // The row with no points still gives its start, 1, so the result holds five values although
    // the counts add up to 0 + 1 + 3 = 4.
    const std::vector<FrequencySegment> segments{{1, 2, 0}, {3, 4, 1}, {5, 6, 3}};
    const auto points = SegmentFrequencyPoints::segmentsToPoints(segments, 4);
    EXPECT_EQ(points, (std::vector<double>{1, 3, 5, 5.5, 6}));
}

QByteArray written(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    write(out);
    return bytes;
}

TEST(FrequencyPoints, TaggedStreamRoundTrips)
{
    SegmentFrequencyPoints segments({{1e6, 2e6, 11}, {3e6, 4e6, 5}}, 16);
    LogarithmicPoints log(1e6, 1e9, 101);
    // The casts give both addresses the one element type the braced list needs.
    for (const StimulusFrequencyPoints* original : {static_cast<const StimulusFrequencyPoints*>(&segments),
                                                    static_cast<const StimulusFrequencyPoints*>(&log)}) {
        const QByteArray bytes = written([&](QDataStream& s) { writeFrequencyPoints(s, *original); });
        QDataStream in(bytes);
        const auto read = readFrequencyPoints(in);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->equal(*original));
        EXPECT_EQ(read->size(), original->size());
    }
}

TEST(FrequencyPoints, VersionOneStreamSkipsTheSegmentSettings)
{
    const QByteArray bytes = written([](QDataStream& s) {
        // The tag, the version and the segment count come first. Three doubles follow the point
        // count of a segment, and unless they are skipped the second segment would start at 1000
        // instead of 3e6.
        s << qint32(2) << qint32(1) << qint32(2);
        s << 1e6 << 2e6 << qint32(3) << 1000.0 << -10.0 << 0.0;
        s << 3e6 << 4e6 << qint32(2) << 1000.0 << -10.0 << 0.0;
    });
    QDataStream in(bytes);
    const auto read = readFrequencyPoints(in);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->equal(SegmentFrequencyPoints({{1e6, 2e6, 3}, {3e6, 4e6, 2}}, 5)));
}

TEST(FrequencyPoints, BadStreamsYieldNothingAndKeepTheObject)
{
    struct Case
    {
        const char* name;
        std::function<void(QDataStream&)> write;
    };
    const Case cases[] = {
        {"unknown tag", [](QDataStream& s) { s << qint32(5) << qint32(3) << 1.0 << 2.0; }},
        {"undefined tag", [](QDataStream& s) { s << qint32(3); }},
        {"truncated linear", [](QDataStream& s) { s << qint32(0) << qint32(3) << 1.0; }},
        {"negative count", [](QDataStream& s) { s << qint32(0) << qint32(-5) << 1.0 << 2.0; }},
        {"huge count", [](QDataStream& s) { s << qint32(1) << qint32(2'000'000'000) << 1.0 << 2.0; }},
        {"huge segment count", [](QDataStream& s) { s << qint32(2) << qint32(2) << qint32(2'000'000'000); }},
        {"huge segment points",
         [](QDataStream& s) {
             // The oversized number is a segment's own point count here; 2,000,000,000 doubles
             // would take 16 GB.
             s << qint32(2) << qint32(2) << qint32(1) << 1.0 << 2.0 << qint32(2'000'000'000);
         }},
        {"truncated segment", [](QDataStream& s) { s << qint32(2) << qint32(2) << qint32(2) << 1.0 << 2.0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = written(c.write);
        QDataStream in(bytes);
        EXPECT_FALSE(readFrequencyPoints(in));
    }
    // Loading into an existing object that fails partway, here after a single double, must leave
    // its two points in place.
    SegmentFrequencyPoints kept({{1, 2, 2}}, 2);
    const QByteArray bytes = written([](QDataStream& s) { s << qint32(2) << qint32(3) << 1.0; });
    QDataStream in(bytes);
    EXPECT_FALSE(kept.load(in));
    EXPECT_EQ(kept.size(), 2);
}

TEST(SegmentAbscissa, PointsAndPositions)
{
    // The rows take indices 0 to 10 and 11 to 21, in steps of 1e8, with a gap from 2e9 to 3e9 that
    // holds no point.
    const std::vector<SegmentData> rows{{1e9, 2e9, 11, 1000, 0, 0}, {3e9, 4e9, 11, 1000, 0, 0}};
    SegmentAbscissa a(rows, {1e5, 6e9});
    using P = dud::vna::IAbscissa::Position;
    EXPECT_EQ(a.size(), 22);
    EXPECT_EQ(a.at(10), 2e9);
    EXPECT_EQ(a.at(11), 3e9);
    EXPECT_EQ(a.at(22), 0.0);
    EXPECT_EQ(a.positionOf(2.5e9), P(Pair{10, 11}));
    // 2.5e9 is midway across the gap, and the tie goes to the upper point.
    EXPECT_EQ(a.nearestIndex(2.5e9), 11);
    EXPECT_EQ(a.nearestIndex(2.4e9), 10);
    EXPECT_EQ(a.positionOf(0.5e9), P(0));
    EXPECT_EQ(a.positionOf(5e9), P(21));
    EXPECT_EQ(a.positionOf(1e9), P(0));
    // Rounding noise of about 1e-5 on 1.1e9 still counts as hitting point 1, not as lying between
    // two points.
    EXPECT_EQ(a.positionOf(1.1e9 * (1 + 1e-14)), P(1));
    EXPECT_EQ(a.positionOf(1.15e9), P(Pair{1, 2}));
    EXPECT_EQ(a.min(), 1e5);
    EXPECT_EQ(a.max(), 6e9);
    // The width spans the gap as well: 4e9 - 1e9.
    EXPECT_EQ(a.width(), 3e9);
}

TEST(SegmentAbscissa, TouchingRowsAndSinglePointRows)
{
    // The value 2 is both the last point of the first row, index 2, and the first of the second,
    // index 3; the lower index wins.
    const std::vector<SegmentData> touching{{1, 2, 3, 0, 0, 0}, {2, 3, 3, 0, 0, 0}};
    SegmentAbscissa a(touching, {0, 10});
    EXPECT_EQ(a.positionOf(2), dud::vna::IAbscissa::Position(2));

    // A one-point row has its point at the start, 1. Its stop, 2, resolves to that same point,
    // while 1.5 lies between indices 0 and 1.
    const std::vector<SegmentData> single{{1, 2, 1, 0, 0, 0}, {3, 4, 2, 0, 0, 0}};
    SegmentAbscissa b(single, {0, 10});
    EXPECT_EQ(b.at(0), 1);
    EXPECT_EQ(b.positionOf(1.5), dud::vna::IAbscissa::Position(Pair{0, 1}));
    EXPECT_EQ(b.positionOf(2), dud::vna::IAbscissa::Position(0));

    SegmentAbscissa empty({}, {0, 1});
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.at(0), 0.0);
    EXPECT_EQ(empty.width(), 0.0);
    // With no points the nearest index is 0, not -1, so the size has to be checked first.
    EXPECT_EQ(empty.nearestIndex(5), 0);
}

TEST(SegmentPointsOffset, MapsIndicesBothWays)
{
    // The middle row has no points and takes no index: the first row covers 0 to 2 and the last 3
    // and 4, so index 3 belongs to row 2.
    const std::vector<SegmentData> rows{{1, 2, 3, 0, 0, 0}, {2, 3, 0, 0, 0, 0}, {3, 4, 2, 0, 0, 0}};
    SegmentPointsOffset offsets(rows);
    EXPECT_EQ(offsets.pointsCount(), 5);
    EXPECT_EQ(offsets.segmentsCount(), 3);
    EXPECT_EQ(offsets.findSegmentForPointIndex(3), 2);
    EXPECT_EQ(offsets.findSegmentForPointIndex(5), std::nullopt);
    // Row 2 begins at index 3, so index 4 is its point 1, and the reverse mapping gives 3 + 1 = 4.
    // An index outside the named row gives nullopt.
    EXPECT_EQ(offsets.mapIndexToSegment(4, 2), 1);
    EXPECT_EQ(offsets.mapIndexToSegment(1, 2), std::nullopt);
    EXPECT_EQ(offsets.mapIndexToStimulus(1, 2), 4);
    EXPECT_EQ(offsets.mapIndexToStimulus(0, 1), std::nullopt);
    EXPECT_EQ(SegmentPointsOffset().pointsCount(), 0);
}

} // namespace
