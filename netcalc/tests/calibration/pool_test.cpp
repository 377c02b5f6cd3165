// Calibration data pool: stores, overlap resolution, coverage, views and records.

#include <gtest/gtest.h>

#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/standards/loadmodels.h>
#include <netcalc/standards/thrumodels.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::calibration;
using dud::test::Complex;
using dud::test::ComplexList;
using utils::Segment;

// Fixture giving each test a fresh pool with a linear sweep of 101 points from 1 to 2 GHz, indexed
// 0 to 100, and an impedance provider. Advanced mode is left at its default, so overlapping
// one-port records are resolved against each other unless a test switches it on.
class Pool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pool.setFrequencies(std::make_shared<test::Frequencies>(test::linearFrequencies(1e9, 2e9, 101)));
        pool.setImpedanceProvider(std::make_unique<test::FixedImpedance>());
    }

    static ComplexList values(int count, Complex value) { return ComplexList(count, value); }

    // Stores a constant reading at port 1. The number of values is taken from the span, so it
    // always matches, and the result of the store is dropped: a refused store shows up only in the
    // expectations that follow.
    void store(const vna::cstd::IOnePortDefinition& definition, int first, int last, Complex value,
               ClassType type = ClassType::Load)
    {
        // Both ends are inclusive here, so 0 to 100 gives 101 values. The two-argument Segment
        // constructor takes a start and a length instead, which is why the full sweep is written
        // Segment(0, 101) elsewhere.
        const Segment span = Segment::fromFirstLast(first, last);
        pool.setOnePortStandard(1, type, &definition, span, values(span.length(), value));
    }

    // Reads the load class of port 1 through the same views a solver would use. Nothing is checked
    // before dereferencing, so call it only for a point that some stored load covers.
    Complex measuredAt(int point)
    {
        const auto loads = pool.byPort(1)->loadClass();
        return *loads->measured(point);
    }

    // Builds readings with one list per cell, each of the given length. Rows stand for the
    // receiving port and columns for the driven one, so a grid of two rows and one column is a
    // thru measured in one direction.
    static ReadingGrid grid(int rows, int cols, int length, Complex value)
    {
        ReadingGrid g(rows, cols);
        for (auto& cell : g)
            cell = ComplexList(length, value);
        return g;
    }

    CalibrationDataPool pool;
    // All three are default-built objects of one model and differ only by address, which is what
    // the pool is given and asked for. That makes them three separate standards.
    vna::cstd::LoadMatchedModel a, b, c;
    vna::cstd::FlushThruDefinition thru, otherThru;
};

TEST_F(Pool, RejectedOnePortStores)
{
    CalibrationDataPool noProvider;
    // Five points, a five-point span and five values agree with each other, so the absent
    // impedance provider is what causes the refusal.
    noProvider.setFrequencies(std::make_shared<test::Frequencies>(test::linearFrequencies(1e9, 2e9, 5)));
    EXPECT_FALSE(noProvider.setOnePortStandard(1, ClassType::Load, &a, Segment(0, 5), values(5, 0.0)));
    EXPECT_TRUE(noProvider.isEmpty());

    // Each refusal is told to the caller, which must not report the standard as measured.
    EXPECT_FALSE(pool.setOnePortStandard(1, ClassType::Load, &a, Segment(0, 10), values(9, 0.0)));
    // The span runs from 95 to 104, past the last point 100, although its length agrees with the
    // ten values.
    EXPECT_FALSE(pool.setOnePortStandard(1, ClassType::Load, &a, Segment(95, 10), values(10, 0.0)));
    EXPECT_FALSE(pool.setOnePortStandard(1, ClassType::Load, &a, Segment(), values(0, 0.0)));
    EXPECT_FALSE(pool.setOnePortStandard(1, ClassType::Load, &a, Segment(0, 10), values(0, 0.0)));
    // A refused store must leave no trace, not even an empty port entry. The same span with ten
    // values is then accepted, which ties the earlier refusals to the arguments.
    EXPECT_TRUE(pool.isEmpty());
    EXPECT_TRUE(pool.setOnePortStandard(1, ClassType::Load, &a, Segment(0, 10), values(10, 0.0)));
    EXPECT_TRUE(pool.contains(1, ClassType::Load, &a));
}

TEST_F(Pool, OverlapResolution)
{
    store(a, 0, 100, 1.0);
    store(b, 20, 30, 2.0); // inside: new record first, old still serves the rest
    // Point 25 lies in both records and the newer one answers. Points 10 and 50 lie on either side
    // of the newer span, and the older record still counts as one there, not as two pieces.
    EXPECT_EQ(measuredAt(25), Complex(2.0));
    EXPECT_EQ(measuredAt(10), Complex(1.0));
    EXPECT_EQ(measuredAt(50), Complex(1.0));
    EXPECT_EQ(pool.byPort(1)->loadClass()->standardsCount(), 2);

    CalibrationDataPool nested;
    nested.setFrequencies(std::make_shared<test::Frequencies>(test::linearFrequencies(1e9, 2e9, 101)));
    nested.setImpedanceProvider(std::make_unique<test::FixedImpedance>());
    nested.setOnePortStandard(1, ClassType::Load, &b, Segment(0, 101), values(101, 1.0));
    nested.setOnePortStandard(1, ClassType::Load, &a, Segment::fromFirstLast(40, 60), values(21, 2.0));
    // The third span, 30 to 70, covers a's 40 to 60 and lies inside b's 0 to 100. One store
    // therefore has to remove a and keep b whole, and point 71, just past the new span, falls back
    // to b.
    nested.setOnePortStandard(1, ClassType::Load, &c, Segment::fromFirstLast(30, 70), values(41, 3.0));
    const auto loads = *nested.byPort(1)->loadClass();
    EXPECT_EQ(loads.standardsCount(), 2);
    EXPECT_EQ(*loads.measured(50), Complex(3.0));
    EXPECT_EQ(*loads.measured(30), Complex(3.0));
    EXPECT_EQ(*loads.measured(71), Complex(1.0));
    EXPECT_FALSE(nested.contains(1, ClassType::Load, &a));
}

TEST_F(Pool, CoveringAndPartialOverlap)
{
    store(a, 10, 20, 1.0);
    store(b, 0, 50, 2.0); // covers a: a is removed
    EXPECT_FALSE(pool.contains(1, ClassType::Load, &a));
    EXPECT_EQ(pool.byPort(1)->loadClass()->standardsCount(), 1);

    store(c, 40, 100, 3.0); // partial: b keeps 0..39
    const auto loads = *pool.byPort(1)->loadClass();
    EXPECT_EQ(*loads.measured(39), Complex(2.0));
    EXPECT_EQ(*loads.measured(40), Complex(3.0));
    EXPECT_TRUE(pool.filled(1, ClassType::Load));
    // Unlike a span lying inside an older one, a partial overlap trims the older record. Point 45
    // was in b's 0 to 50 but now belongs to c alone, and 0 to 39 plus 40 to 100 still fill the
    // sweep.
    EXPECT_EQ(loads.standardsCountAtPoint(45), 1);
}

TEST_F(Pool, SameDefinitionReplacesAndGapsAreNotFilled)
{
    store(a, 0, 49, 1.0);
    store(b, 51, 100, 2.0);
    // Only point 50 is uncovered, and one missing point is enough for the class not to be filled.
    EXPECT_FALSE(pool.filled(1, ClassType::Load));
    store(a, 0, 50, 4.0);
    EXPECT_TRUE(pool.filled(1, ClassType::Load));
    EXPECT_EQ(measuredAt(50), Complex(4.0));
    // Asking about a class or a port that has no records answers false; it is not an error.
    EXPECT_FALSE(pool.filled(1, ClassType::Open));
    EXPECT_FALSE(pool.filled(2, ClassType::Load));
}

TEST_F(Pool, AdvancedModeKeepsEveryRecord)
{
    pool.setAdvancedMode(true);
    store(a, 0, 100, 1.0);
    // Outside advanced mode this equal span would cover the first record and remove it.
    store(b, 0, 100, 2.0);
    const auto loads = *pool.byPort(1)->loadClass();
    EXPECT_EQ(loads.standardsCount(), 2);
    EXPECT_EQ(loads.standardsCountAtPoint(5), 2);
    // The second argument is a zero-based position among the records covering the point, in the
    // order they were stored: 1 is b, and 2 is past the end.
    EXPECT_EQ(*loads.measuredWithStandard(5, 1), Complex(2.0));
    EXPECT_EQ(loads.measuredWithStandard(5, 2).error(), StandardDataNotMeasured);
}

TEST_F(Pool, SettingFrequenciesClears)
{
    store(a, 0, 100, 1.0);
    // Stored records are indexed by sweep point, so they cannot outlive a change of sweep. An
    // empty list also counts as having no frequencies, even though the pointer itself is not null.
    pool.setFrequencies(std::make_shared<test::Frequencies>(std::vector<double>{}));
    EXPECT_TRUE(pool.isEmpty());
    EXPECT_FALSE(pool.hasFrequencies());
    EXPECT_EQ(pool.pointCount(), 0);
    CalibrationDataPool fresh;
    EXPECT_EQ(fresh.pointCount(), 0);
}

TEST_F(Pool, OneDirectionThruAndQueries)
{
    pool.setTwoPortStandard(1, 2, &thru, Segment(0, 101), grid(2, 1, 101, 0.5));
    // The receiving port comes first in contains, filled and twoPortMeasures. Port 1 was driven,
    // so the direction present is (2, 1).
    EXPECT_TRUE(pool.contains(2, 1, &thru));
    EXPECT_FALSE(pool.contains(1, 2, &thru));
    EXPECT_TRUE(pool.filled(2, 1));
    EXPECT_FALSE(pool.filled(1, 2));
    const auto measures = pool.twoPortMeasures();
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_EQ(measures.front(), std::make_pair(2, 1));
    const auto pair = *pool.byPorts(1, 2);
    EXPECT_TRUE(pair.hasForward());
    EXPECT_FALSE(pair.isBothDirections());
    const auto s = *pair.measuredS(3);
    // The direction that was not driven reads as zero instead of failing. Code that needs both
    // directions must ask isBothDirections, since a zero here is not a reading.
    EXPECT_EQ(s.s12, Complex{});
    EXPECT_EQ(s.s22, Complex{});
    EXPECT_EQ(s.s11, Complex(0.5));
    EXPECT_EQ(pool.byPorts(3, 4).error(), ThruNotMeasured);
    EXPECT_EQ(pool.byPort(7).error(), OnePortNotMeasured);
}

TEST_F(Pool, RepeatedDefinedThruKeepsBothNewerFirst)
{
    pool.setTwoPortStandard(1, 2, &thru, Segment(0, 101), grid(2, 2, 101, 0.5));
    pool.setTwoPortStandard(1, 2, &thru, Segment(0, 101), grid(2, 2, 101, 0.7));
    const auto pair = *pool.byPorts(1, 2);
    // The later reading answers, 0.7 and not 0.5, even though the definition, ports and span are
    // the same.
    EXPECT_EQ(pair.measuredS(0)->s11, Complex(0.7));
    EXPECT_FALSE(pair.isUnknownThru());
}

TEST_F(Pool, UnknownThruReplacesAndIsReplaced)
{
    pool.setTwoPortStandard(1, 2, &thru, Segment(0, 101), grid(2, 2, 101, 0.5));
    EXPECT_FALSE(pool.unknownThruMedium(1, 2).isKnown());
    pool.setUnknownThruStandard(1, 2, grid(2, 2, 101, 1.0), grid(2, 2, 101, 1.0), grid(2, 2, 101, 0.9),
                                ThruMedium::waveguide(6.557e9));
    // The thru's medium stays with it, whichever way its ports are named.
    EXPECT_EQ(pool.unknownThruMedium(2, 1), ThruMedium::waveguide(6.557e9));
    EXPECT_EQ(pool.unknownThruMedium(1, 2), ThruMedium::waveguide(6.557e9));
    auto pair = *pool.byPorts(2, 1);
    EXPECT_TRUE(pair.isUnknownThru());
    // An unknown thru has no definition to compute actual values from, while its measured values
    // stay readable.
    EXPECT_EQ(pair.actual(0).error(), ActualOnUnknownThru);
    EXPECT_EQ(pair.measuredS(0)->s21, Complex(0.9));
    EXPECT_FALSE(pool.contains(2, 1, &thru));

    // A one-column unknown thru is refused (both directions are needed).
    pool.setUnknownThruStandard(3, 4, grid(2, 1, 101, 1.0), grid(2, 1, 101, 1.0), grid(2, 1, 101, 1.0));
    EXPECT_EQ(pool.byPorts(3, 4).error(), ThruNotMeasured);

    // Naming the ports in the opposite order still addresses the same pair, so this defined thru
    // displaces the unknown one together with its medium. Its two columns make it present in both
    // directions.
    pool.setTwoPortStandard(2, 1, &otherThru, Segment(0, 101), grid(2, 2, 101, 0.3));
    pair = *pool.byPorts(1, 2);
    EXPECT_FALSE(pair.isUnknownThru());
    EXPECT_FALSE(pool.unknownThruMedium(1, 2).isKnown());
    EXPECT_TRUE(pool.contains(1, 2, &otherThru));
    EXPECT_TRUE(pool.contains(2, 1, &otherThru));
}

TEST_F(Pool, TwoPortGridChecks)
{
    // The first grid has a row too many, the second is one value short of its 101-point span.
    EXPECT_FALSE(pool.setTwoPortStandard(1, 2, &thru, Segment(0, 101), grid(3, 2, 101, 0.5)));
    EXPECT_FALSE(pool.setTwoPortStandard(1, 2, &thru, Segment(0, 101), grid(2, 2, 100, 0.5)));
    // A sweep that delivered nothing: every reading empty.
    EXPECT_FALSE(pool.setTwoPortStandard(1, 2, &thru, Segment(0, 101), grid(2, 2, 0, 0.5), grid(2, 2, 0, 0.5),
                                         grid(2, 2, 0, 0.5)));
    // Receiver grids covering fewer directions than the ratio grid are refused.
    EXPECT_FALSE(pool.setTwoPortStandard(1, 2, &thru, Segment(0, 101), grid(2, 1, 101, 1.0),
                                         grid(2, 1, 101, 1.0), grid(2, 2, 101, 0.5)));
    EXPECT_FALSE(pool.setLineStandard(1, 2, &thru, Segment(0, 101), grid(2, 2, 0, 0.5), grid(2, 2, 0, 0.5),
                                      grid(2, 2, 0, 0.5)));
    EXPECT_FALSE(
        pool.setUnknownThruStandard(1, 2, grid(2, 2, 0, 0.5), grid(2, 2, 0, 0.5), grid(2, 2, 0, 0.5)));
    EXPECT_TRUE(pool.isEmpty());
    // Without receiver data the thru serves ratio reads but not switch correction.
    EXPECT_TRUE(pool.setTwoPortStandard(1, 2, &thru, Segment(0, 101), grid(2, 2, 101, 0.5)));
    const auto pair = *pool.byPorts(1, 2);
    EXPECT_EQ(pair.switchCorrection(0).error(), ThruDataNotMeasured);
    EXPECT_EQ(pair.measuredT(0).error(), ThruDataNotMeasured);
}

TEST_F(Pool, RecordsAndViews)
{
    store(a, 10, 19, 1.0);
    const auto loads = *pool.byPort(1)->loadClass();
    EXPECT_EQ(*loads.measured(10), Complex(1.0));
    EXPECT_EQ(loads.measured(9).error(), StandardDataNotMeasured);
    // The actual value is bound to the record's span as well, although a definition could be
    // evaluated at other frequencies.
    EXPECT_EQ(loads.actual(9).error(), StandardDataNotMeasured);
    EXPECT_EQ(*loads.actual(10), Complex{});

    // The class comes from the ClassType passed to the store, not from the definition's model, so
    // matched-load models can stand in as Short and Open here.
    vna::cstd::LoadMatchedModel shortDef;
    pool.setOnePortStandard(1, ClassType::Short, &shortDef, Segment(0, 101), values(101, -1.0));
    pool.setOnePortStandard(1, ClassType::Open, &b, Segment(0, 101), values(101, 1.0));
    const auto port = *pool.byPort(1);
    EXPECT_EQ(port.onePortStandardsCount(), 3);
    // The views hand out the stored records, not copies: a second view of the port finds the
    // same objects, one per standard.
    const auto again = *pool.byPort(1);
    EXPECT_EQ(&again.onePortStandardAt(0)->get(), &port.onePortStandardAt(0)->get());
    EXPECT_NE(&port.onePortStandardAt(1)->get(), &port.onePortStandardAt(0)->get());
    // Positions follow the class order and not the order of storing: the load was stored first but
    // is listed last.
    EXPECT_EQ(port.onePortStandardAt(0)->get().standard(), &b); // Open sorts before Short
    EXPECT_EQ(port.onePortStandardAt(1)->get().standard(), &shortDef);
    EXPECT_EQ(port.onePortStandardAt(2)->get().standard(), &a);
    EXPECT_EQ(port.onePortStandardAt(3).error(), StandardDataNotMeasured);
    EXPECT_EQ(port.onePortStandardAt(-1).error(), StandardDataNotMeasured);
    EXPECT_TRUE(port.containsLoad());
    const std::vector<int> ports = pool.onePortMeasures();
    // The port is listed once although it holds three standards.
    EXPECT_EQ(ports, std::vector<int>{1});
}

// Cropping a record: a test subclass exposes the stored values.
class Probe : public OnePortStandardData
{
public:
    using OnePortStandardData::OnePortStandardData;
};

TEST_F(Pool, CropDataToSpan)
{
    ComplexList data;
    // Each value equals its point index, so a read shows exactly which sample survived the crop.
    for (int i = 0; i < 10; ++i)
        data.append(Complex(i));
    const test::FixedImpedance z;
    const auto points = test::Frequencies(test::linearFrequencies(1, 20, 20));
    OnePortStandardData front(&a, Segment(0, 10), data, &points, 1, &z);
    front.cropDataToSpan(Segment::fromFirstLast(2, 9));
    // Cropping the front has to drop the leading values along with moving the start. If only the
    // span moved, point 2 would return 0, the first stored value.
    EXPECT_EQ(*front.measured(2), Complex(2.0));
    EXPECT_EQ(*front.measured(9), Complex(9.0));
    EXPECT_EQ(front.measured(1).error(), StandardDataNotMeasured);

    OnePortStandardData back(&a, Segment(0, 10), data, &points, 1, &z);
    back.cropDataToSpan(Segment::fromFirstLast(0, 7));
    // Cropping the back keeps the start, so the remaining points read as before and point 8,
    // stored a moment ago, is now reported as not measured.
    EXPECT_EQ(*back.measured(7), Complex(7.0));
    EXPECT_EQ(back.measured(8).error(), StandardDataNotMeasured);
}

} // namespace
