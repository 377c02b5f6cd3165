// The standard measurement's settings, results, traces, sweep plan and request steps, seen through the
// analyzer's measurement factory on the whole road and through the plan builders themselves.
#include "vnaroad_fixture.h"

#include <sdk/devicespecregistry.h>
#include <sdk/synthesizer6382.h>
#include <sdk/codetable.h>
#include <sdk/standardtraces.h>
#include <sdk/standardvnameasure.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/sweepplan.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace sdk;
using namespace sdk::testing;

namespace {

// A four-port analyzer attached (not connected) with one standard measurement.
class MeasureSettings : public VnaRoadTest
{
protected:
    // The base fixture must be up before start() plugs in the model, and the measurement exists
    // only after both. A fatal failure here, such as a measurement of another type, makes
    // GoogleTest skip the test body, so the tests use `measure` without checking it again.
    void SetUp() override
    {
        VnaRoadTest::SetUp();
        start("hb3725");
        measure = dynamic_cast<IStandardVnaMeasure*>(vna->measureFactory()->create("VNA.StandardMeasure"));
        ASSERT_TRUE(measure);
        measure->addObserver(&heard);
        measure->measures(); // the observer is registered from here on
    }
    // Sets the points and leaves the other fields at their defaults, so two corrections made from
    // the same points compare equal. The tests on unchanged maps rely on that.
    static PowerCorrectionForPort correction(std::vector<PowerCorrectionPoint> points)
    {
        PowerCorrectionForPort c;
        c.points = std::move(points);
        return c;
    }
    // Counts notifications per kind. The tests compare exact counts, so a repeated or superfluous
    // notification fails them as surely as a lost one.
    MeasureRecorder heard;
};

TEST_F(MeasureSettings, AFreshMeasurementSweepsTheWholeRangeAtTheModelsDefaults)
{
    const VnaProperties properties = vna->properties();
    const auto stimulus = measure->stimulus();
    // The cast pointer borrows from `stimulus`, which therefore has to stay in scope for the
    // checks below.
    auto* linear = dynamic_cast<LinearStimulus*>(stimulus.get());
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear->points(), 201);
    EXPECT_EQ(linear->startFrequency(), properties.minFrequency);
    EXPECT_EQ(linear->stopFrequency(), properties.maxFrequency);
    EXPECT_EQ(linear->power(), properties.defaultPower);
    EXPECT_EQ(linear->ifbw(), properties.defaultIfbw);
    EXPECT_TRUE(measure->measures().empty());
    EXPECT_EQ(measure->result(), nullptr);
    EXPECT_TRUE(measure->pacedPorts().empty());
    // Ports run from 0 to 3 here, so 4 and -1 lie just outside at either end. Asking about them
    // answers false instead of throwing, unlike a trace for such a port.
    EXPECT_FALSE(measure->isPowerCorrectionEnabled(4));
    EXPECT_FALSE(measure->isPowerCorrectionEnabled(-1));
    EXPECT_EQ(measure->powerCorrectionRangeStatus(0), PowerCorrectionRangeStatus::Empty);
    EXPECT_FALSE(measure->adaptedPowerCorrection(0));
    EXPECT_EQ(measure->measurementControl(0x1234), nullptr);
    EXPECT_TRUE(measure->factoryCorrections().empty());
}

// The cases build on each other and their order matters: the third repeats the stimulus a fresh
// measurement already has (201 points over the whole range), and the last repeats what the fourth
// has just set.
TEST_F(MeasureSettings, StimulusIsReplacedOnlyByAValidDifferentOne)
{
    const VnaProperties properties = vna->properties();
    struct Case
    {
        const char* name;
        double start, stop;
        int points;
        int notified;
    };
    const Case cases[] = {
        {"beyond the range", properties.minFrequency, properties.maxFrequency * 2, 11, 0},
        {"no points", properties.minFrequency, properties.maxFrequency, 0, 0},
        {"the current one", properties.minFrequency, properties.maxFrequency, 201, 0},
        {"a valid new one", 1e9, 2e9, 11, 1},
        {"the same again", 1e9, 2e9, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so that `notified` is the count for this one call and not a running
        // total.
        heard.stimuli = 0;
        LinearStimulus::Params params;
        params.points = c.points;
        params.start = c.start;
        params.stop = c.stop;
        params.power = properties.defaultPower;
        params.ifbw = properties.defaultIfbw;
        measure->setStimulus(std::make_unique<LinearStimulus>(params));
        EXPECT_EQ(heard.stimuli.load(), c.notified);
    }
    // The refused first case has 11 points as well, so the count alone would not show which
    // stimulus was kept. The start frequency settles it: 1e9 comes from the fourth case, while the
    // first starts at the model's minimum.
    EXPECT_EQ(measure->stimulus()->pointCount(), 11);
    EXPECT_EQ(measure->stimulus()->frequency(0), 1e9);
    measure->setStimulus(nullptr); // returns at once
}

TEST_F(MeasureSettings, InvalidPowerCorrectionMapsAreIgnoredWhole)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A valid map goes in first, so that a refused map leaving things alone can be told from one
    // that empties them. It uses port 1, which no bad map touches, so a partial merge would also
    // show up as a difference.
    const std::map<int, PowerCorrectionForPort> good{{1, correction({{1e9, 1}, {2e9, 2}})}};
    measure->setPowerCorrections(good);
    struct Case
    {
        const char* name;
        std::map<int, PowerCorrectionForPort> map;
    };
    // Each map breaks one rule: the port must be 0 to 3, frequencies and values must be finite,
    // and frequencies must rise strictly, so that two points at 1e9 are already refused.
    const Case cases[] = {
        {"port N", {{4, correction({{1e9, 1}})}}},
        {"negative port", {{-1, correction({{1e9, 1}})}}},
        {"NaN frequency", {{0, correction({{nan, 1}})}}},
        {"infinite value", {{0, correction({{1e9, std::numeric_limits<double>::infinity()}})}}},
        {"equal frequencies", {{0, correction({{1e9, 1}, {1e9, 2}})}}},
        {"falling frequencies", {{0, correction({{2e9, 1}, {1e9, 2}})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        measure->setPowerCorrections(c.map);
        EXPECT_EQ(measure->powerCorrections(), good);
    }
}

TEST_F(MeasureSettings, PowerCorrectionFlagsSurviveOnlyForPortsKeptByTheNewMap)
{
    measure->setPowerCorrections({{1, correction({{1e9, 1}})}, {2, correction({{1e9, 2}})}});
    for (int p : {0, 1, 2})
        measure->setPowerCorrectionEnabled(p, true); // port 0 has no correction: only its flag changes
    EXPECT_TRUE(measure->isPowerCorrectionEnabled(0));
    measure->setPowerCorrections({{1, correction({{1e9, 1}})}, {2, correction({{1e9, 2}})}}); // the same
    EXPECT_TRUE(measure->isPowerCorrectionEnabled(2));
    // Port 0 is in the new map and its flag was on, yet the flag goes: it had no correction in the
    // old map, so there was nothing to keep. Port 1 is in both maps and keeps its flag; port 2 is
    // missing from the new one and loses it.
    measure->setPowerCorrections({{0, correction({{1e9, 3}})}, {1, correction({{1e9, 1}})}});
    EXPECT_FALSE(measure->isPowerCorrectionEnabled(0));
    EXPECT_TRUE(measure->isPowerCorrectionEnabled(1));
    EXPECT_FALSE(measure->isPowerCorrectionEnabled(2));
    // Ports 0 and 1 both have an adapted correction although port 0 is switched off, so adapting
    // does not depend on the flag.
    EXPECT_EQ(measure->adaptedPowerCorrections().size(), 2u);
    ASSERT_TRUE(measure->adaptedPowerCorrection(1));
    // The correction has a single point, at 1e9; the adapted one has a value for each of the
    // default stimulus's 201 points.
    EXPECT_EQ(measure->adaptedPowerCorrection(1)->size(), 201u);
    EXPECT_NE(measure->powerCorrectionRangeStatus(1), PowerCorrectionRangeStatus::Empty);

    // Removing a correction takes the port's flag and its adapted values along. Clearing does the
    // same for the flag of port 0, which is switched on first so that there is something to lose.
    measure->removePowerCorrection(1);
    EXPECT_FALSE(measure->isPowerCorrectionEnabled(1));
    EXPECT_FALSE(measure->adaptedPowerCorrection(1));
    measure->setPowerCorrectionEnabled(0, true);
    measure->clearPowerCorrections();
    EXPECT_TRUE(measure->powerCorrections().empty());
    EXPECT_FALSE(measure->isPowerCorrectionEnabled(0));
    EXPECT_TRUE(measure->powerCorrectionRangeStatuses().empty());
}

TEST_F(MeasureSettings, MeasuresAreClampedToTheAnalyzersPorts)
{
    // ScanPorts takes the receiver first and the source second. Each number above 3 is brought
    // down to 3 by itself, so (5, 0) becomes (3, 0) and (1, 200) becomes (1, 3).
    measure->setMeasures({{ScanPorts(5, 0), MeasTest}, {ScanPorts(1, 200), MeasReference}});
    EXPECT_EQ(measure->measures(),
              (PortsMeasMap{{ScanPorts(3, 0), MeasTest}, {ScanPorts(1, 3), MeasReference}}));
    EXPECT_EQ(heard.measureChanges.load(), 1);
    // The stored map is the clamped one: the same call differs from it again.
    measure->setMeasures({{ScanPorts(5, 0), MeasTest}, {ScanPorts(1, 200), MeasReference}});
    measure->measures();
    EXPECT_EQ(heard.measureChanges.load(), 2);
    // Writing back what was read is already clamped and equals the stored map, so the count stays
    // at 2.
    measure->setMeasures(measure->measures());
    measure->measures();
    EXPECT_EQ(heard.measureChanges.load(), 2);
}

// The measurement's map is the union of what the traces need, keyed by receiver and source port.
// Trace parameters are quantity, format, source port, receiver port, so {0, 1, 0, 1} lands under
// ScanPorts(1, 0).
TEST_F(MeasureSettings, TracesTellTheMeasurementWhatToMeasure)
{
    ITraces* traces = measure->traces();
    ITrace* s21 = traces->createTrace({0, 1, 0, 1});
    traces->createTrace({2, 0, 0, 1});
    ITrace* none = traces->createTrace({3, 0, 0, 0});
    // Two traces share receiver 1 and source 0: quantity 0 adds 1 and quantity 2 adds 4, which
    // makes 5. Quantity 3 needs no reading, but its trace still holds an entry, with the value 0.
    EXPECT_EQ(measure->measures(), (PortsMeasMap{{ScanPorts(0, 0), 0}, {ScanPorts(1, 0), 5}}));
    s21->setParameters({0, 1, 2, 3});
    measure->measures();
    EXPECT_EQ(s21->parameters(), (TraceParameters{0, 1, 2, 3}));
    traces->removeTrace(none);
    traces->removeTrace(none); // not in the set: removes nothing
    // Moving the first trace to source 2 and receiver 3 takes its 1 along and leaves the 4 of the
    // other trace behind. The entry for (0, 0) went with the trace that held it.
    EXPECT_EQ(measure->measures(), (PortsMeasMap{{ScanPorts(1, 0), 4}, {ScanPorts(3, 2), 1}}));
}

// A trace for a port the four-port analyzer lacks is refused, never moved to another port: neither
// made nor changed, and the measurement is not told of it.
TEST_F(MeasureSettings, TracesForPortsTheAnalyzerLacksAreRefused)
{
    // One valid trace exists beforehand, so that refusing a change can be checked as well as
    // refusing a new trace. The bad values cover either port, a negative one, 4 as the first port
    // too many, and both ports at once.
    ITraces* traces = measure->traces();
    ITrace* s21 = traces->createTrace({0, 1, 0, 1});
    const PortsMeasMap before = measure->measures();
    const TraceParameters refused[] = {{0, 1, 0, 9}, {0, 1, 9, 0}, {0, 1, -1, 0}, {0, 1, 0, 4}, {2, 0, 4, 4}};
    for (const TraceParameters& p : refused) {
        SCOPED_TRACE(::testing::Message() << p.sourcePort << "/" << p.receiverPort);
        EXPECT_THROW(traces->createTrace(p), std::out_of_range);
        EXPECT_THROW(s21->setParameters(p), std::out_of_range);
        EXPECT_EQ(measure->measures(), before);
        EXPECT_EQ(s21->parameters(), (TraceParameters{0, 1, 0, 1}));
    }
}

// A result of two ports with the readings of a table.
struct FormatCase
{
    std::uint8_t quantity;
    std::uint8_t format;
    // The reading of receiver port 0 with port 0 as the source. The reference is 1, so a ratio of
    // the two has the same value.
    std::complex<double> test;
    double expected;
};

// Format 1 is in decibels with a floor: 0.1 gives 20 * log10(0.1) = -20, while 1e-13 would give
// -260 and is held at -200, as is zero. Format 0 depends on the quantity: 3+4i gives the magnitude
// 5 for quantity 0 and its square 25 for quantity 2. Format 7 and quantity 3 yield 0 instead of an
// error.
TEST(TraceFormats, FormatTable)
{
    const FormatCase cases[] = {
        {2, 1, {0, 0}, -200}, {2, 1, {1e-13, 0}, -200}, {2, 1, {0.1, 0}, -20}, {0, 0, {3, 4}, 5},
        {2, 0, {3, 4}, 25},   {2, 2, {0, -1}, -90},     {2, 3, {3, 4}, 3},     {2, 4, {3, 4}, 4},
        {2, 7, {3, 4}, 0},    {3, 3, {3, 4}, 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.quantity) << "/" << int(c.format));
        StandardVnaMeasureResult<2> result(1, 1);
        // The inner braces hold one value per receiver port, not a real and an imaginary part:
        // port 0 reads c.test and port 1 reads zero.
        result.storeSourceColumn(0, 0, {{1.0, 0.0}}, {{c.test, 0.0}});
        StandardTraceResult trace({c.quantity, c.format, 0, 0}, &result);
        EXPECT_NEAR(trace.value(0), c.expected, 1e-12);
        EXPECT_EQ(trace.calculatedCount(), 1);
        EXPECT_EQ(trace.measuredCount(), 1);
    }
}

// The count of measured points of a source port that has no progress entry is no number: it is refused
// with the map's error, never read as another port's count.
TEST(TraceFormats, MeasuredCountOfASourcePortWithoutProgressIsRefused)
{
    // The mask 0x3 announces sources 0 and 1, but a source gets its progress entry only when its
    // first column is stored. Making a trace without one is allowed; asking for its count throws.
    StandardVnaMeasureResult<2> result(11, 0x3);
    StandardTraceResult before({0, 1, 1, 0}, &result);
    EXPECT_THROW(before.measuredCount(), std::out_of_range);
    // The count is the last stored index plus one, so a column at index 4 gives 5, even though
    // indices 0 to 3 were not stored here.
    result.storeSourceColumn(4, 0, {{1.0, 0.0}}, {{1.0, 0.0}});
    StandardTraceResult port0({0, 1, 0, 1}, &result);
    EXPECT_EQ(port0.measuredCount(), 5);
    StandardTraceResult port1({0, 1, 1, 0}, &result);
    // Port 0's progress does not help port 1: although it is in the mask, it still has no entry.
    EXPECT_THROW(port1.measuredCount(), std::out_of_range);
}

TEST(TraceFormats, ANewPassRestartsTheCalculatedPointsAndKeepsTheRest)
{
    StandardVnaMeasureResult<2> result(201, 1);
    // Every point gets its own index as the real part, so that a leftover value can be recognised
    // by its position later on.
    for (int i = 0; i < 201; ++i)
        result.storeSourceColumn(i, 0, {{1.0, 1.0}}, {{double(i), 0.0}});
    StandardTraceResult trace({2, 3, 0, 0}, &result);
    EXPECT_EQ(trace.calculatedCount(), 201);
    // Clearing drops the progress of the pass and leaves the readings. After one new column only
    // point 0 is computed again and becomes -5, while point 200 still shows 200 from the pass
    // before, so a display does not go blank between passes.
    result.clearSweepLastPoints();
    result.storeSourceColumn(0, 0, {{1.0, 1.0}}, {{-5.0, 0.0}});
    trace.refresh();
    EXPECT_EQ(trace.calculatedCount(), 1);
    EXPECT_EQ(trace.value(0), -5.0);
    EXPECT_EQ(trace.value(200), 200.0);
    result.clearSweepLastPoints();
    trace.refresh(); // the source port has no entry: nothing computed
    EXPECT_EQ(trace.calculatedCount(), 0);
}

TEST(MeasureResult, LayoutAndLastPoints)
{
    StandardVnaMeasureResult<4> result(201, 0x000F);
    EXPECT_EQ(result.pointCount(), 201);
    EXPECT_EQ(result.portCount(), 4);
    EXPECT_EQ(result.sourcePortMask(), 0x000F);
    EXPECT_TRUE(result.lastPoints().empty());
    // With no reference stored the ratio divides by zero, and the outcome is a non-finite number,
    // not an exception.
    EXPECT_FALSE(std::isfinite(std::abs(result.sParameter(1, 0, 0)))); // no reference yet
    std::array<std::complex<double>, 4> reference{{{1, 0}, {2, 0}, {3, 0}, {4, 0}}};
    std::array<std::complex<double>, 4> test{{{5, 0}, {6, 0}, {7, 0}, {8, 0}}};
    // The columns belong to source port 1 and cover indices 0 to 9, so the last point is 9 and the
    // entry is found under key 1.
    for (int i = 0; i < 10; ++i)
        result.storeSourceColumn(i, 1, reference, test);
    EXPECT_EQ(result.lastPoints().at(1), 9);
    EXPECT_EQ(result.sweepLastPoints().at(1), 9);
    EXPECT_EQ(result.testReading(2, 1, 3), std::complex<double>(7, 0));
    EXPECT_EQ(result.referenceReading(1, 1, 3), std::complex<double>(2, 0));
    // Receiver 3 reads 8 and the reference of source 1 reads 2, hence 4. The divisor is the
    // reference at the source port, not the one at the receiver, which would give 2.
    EXPECT_EQ(result.sParameter(3, 1, 3), std::complex<double>(4, 0)); // test[3][1] / reference[1][1]
    // Storing readings does not fill in the powers; they keep their zero default.
    EXPECT_EQ(result.sourcePower(3, 1), std::complex<double>());
    EXPECT_EQ(result.receiverPower(3, 1), std::complex<double>());
    // Two records of progress exist: the one of the running pass is emptied here, while the other
    // still tells that points up to 9 hold readings.
    result.clearSweepLastPoints();
    EXPECT_TRUE(result.sweepLastPoints().empty());
    EXPECT_EQ(result.lastPoints().at(1), 9);
}

// A builder whose configuration block is two bytes (the same for every point) and whose point request is
// the point's index.
class MarkingBuilder : public BaseStreamRequestBuilder<S2RavuviRequest>
{
public:
    // The bytes live in a member because the returned span refers to them after the call. The next
    // call overwrites them, so whoever builds steps has to copy them first.
    RequestSpan configurationRequest(const PointDescriptor& p, const std::optional<PointDescriptor>&) override
    {
        m_config = {0xC0, static_cast<std::uint8_t>(p.sourcePort)};
        return m_config;
    }
    RequestSpan pointRequest(const PointDescriptor& p) override
    {
        // The index is cut to eight bits, so it repeats from 256 points on. The large plan below
        // counts bytes and does not look at their values.
        m_point = {static_cast<std::uint8_t>(p.pointIndex)};
        return m_point;
    }

private:
    std::array<std::uint8_t, 2> m_config{};
    std::array<std::uint8_t, 1> m_point{};
};

struct StepCase
{
    // Becomes part of the GoogleTest name, so it has to be unique and made of letters and digits.
    const char* name;
    // The ports whose paths are sent point by point instead of in one write.
    std::set<int> paced;
    int points;
    // Per step: 'W' and its bytes, or 'P' and its blocks concatenated.
    std::vector<std::pair<char, std::vector<std::uint8_t>>> steps;
};

class SweepSteps : public ::testing::TestWithParam<StepCase>
{
};

// Expands a case's table into real bytes and compares it with the built steps. Neighbouring
// unpaced paths share one write, a paced path ends that write and forms a step of its own, and the
// stop request closes the list in a write.
TEST_P(SweepSteps, ShapeOfTheStepList)
{
    const StepCase& c = GetParam();
    MarkingBuilder builder;
    const auto end = builder.stopRequest();
    // Copied out at once, since the builder is used again before the bytes are compared.
    std::vector<std::uint8_t> stop(end.begin(), end.end());
    SweepPlan plan;
    plan.portCount = 2;
    plan.frequency.assign(static_cast<std::size_t>(c.points), 1e9);
    const auto steps = buildSweepSteps(plan, {{0, 0, 0}, {1, 1, 1}}, builder, c.paced);
    // Fatal on a mismatch, because the loop indexes the case's table with the position in the
    // built list.
    ASSERT_EQ(steps.size(), c.steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<std::uint8_t> expected = c.steps[i].second;
        // A marker standing alone is replaced by the stop request; a marker at the end of other
        // bytes is taken off and the stop request appended. Either way the table does not depend
        // on that request's real length.
        if (expected.size() == 1 && expected[0] == 0xEE)
            expected = stop;
        else if (!expected.empty() && expected.back() == 0xEE) {
            expected.pop_back();
            expected.insert(expected.end(), stop.begin(), stop.end());
        }
        if (c.steps[i].first == 'W') {
            ASSERT_TRUE(std::holds_alternative<WriteStep>(steps[i]));
            EXPECT_EQ(std::get<WriteStep>(steps[i]).bytes, expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<PacedStep>(steps[i]));
            std::vector<std::uint8_t> joined;
            for (const auto& block : std::get<PacedStep>(steps[i]).points)
                joined.insert(joined.end(), block.begin(), block.end());
            EXPECT_EQ(joined, expected);
            // Joining the blocks hides where one ends, so their number is checked separately. In
            // the paced cases four bytes come in two blocks: there is one per point, and the
            // configuration bytes get no block of their own.
            EXPECT_EQ(std::get<PacedStep>(steps[i]).points.size(), static_cast<std::size_t>(c.points));
        }
    }
}

// 0xEE stands for the stop request.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SweepSteps,
    ::testing::Values(
        StepCase{"NotPaced", {}, 2, {{'W', {0xC0, 0, 0, 1, 0xC0, 1, 0, 1, 0xEE}}}},
        StepCase{"SecondPaced", {1}, 2, {{'W', {0xC0, 0, 0, 1}}, {'P', {0xC0, 1, 0, 1}}, {'W', {0xEE}}}},
        StepCase{"FirstPaced", {0}, 2, {{'P', {0xC0, 0, 0, 1}}, {'W', {0xC0, 1, 0, 1, 0xEE}}}},
        StepCase{"NoPoints", {}, 0, {{'W', {0xEE}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SweepStepsWithoutPaths, AreEmpty)
{
    MarkingBuilder builder;
    SweepPlan plan;
    plan.portCount = 2;
    plan.frequency.assign(3, 1e9);
    // Without a path not even the stop request is written, whereas paths with zero points still
    // produce it (the NoPoints case).
    EXPECT_TRUE(buildSweepSteps(plan, {}, builder, {}).empty());
}

// A large plan holds the bytes it writes and no room sized beforehand for every path and point:
// sixteen paths of 200,001 points, one of them paced.
TEST(SweepStepsOfALargePlan, HoldWhatTheyWrite)
{
    MarkingBuilder builder;
    SweepPlan plan;
    plan.portCount = 16;
    constexpr std::size_t points = 200001;
    plan.frequency.assign(points, 1e9);
    std::set<MeasurePath> paths;
    for (std::int32_t p = 0; p < 16; ++p)
        paths.insert({p, p, p});
    const auto steps = buildSweepSteps(plan, paths, builder, {7});
    // Path 7 is paced and splits the rest: one write for paths 0 to 6, the paced step, and one
    // write for paths 8 to 15 with the stop request.
    ASSERT_EQ(steps.size(), 3u);
    std::size_t written = 0;
    for (const SweepStep& step : steps) {
        if (const auto* write = std::get_if<WriteStep>(&step)) {
            // Equal capacity and size show that the buffer was not reserved for all sixteen paths,
            // most of which would stay allocated and unused.
            EXPECT_EQ(write->bytes.capacity(), write->bytes.size());
            written += write->bytes.size();
        } else {
            const auto& paced = std::get<PacedStep>(step);
            // Here the number of points is known beforehand, so the list of blocks has room for
            // exactly that many.
            EXPECT_EQ(paced.points.capacity(), points);
            for (const auto& block : paced.points)
                ASSERT_EQ(block.capacity(), block.size());
        }
    }
    // Fifteen paths: a configuration block (two bytes) and one byte per point, and the closing request.
    EXPECT_EQ(written, 15 * (2 + points) + builder.stopRequest().size());
}

TEST(SweepPlanOfAStimulus, SharesPortZerosSettingsAndFitsThePower)
{
    LinearStimulus::Params params;
    params.points = 5;
    params.start = 1e9;
    params.stop = 2e9;
    params.power = 50; // above every model's range
    params.ifbw = 1000;
    const LinearStimulus stimulus(params);
    VnaProperties properties;
    properties.minPower = -30;
    properties.maxPower = 10;
    const Synthesizer6382 synthesizer(deviceSpecRegistry().findByModelAndRevision(Model("hb3725"), 2));
    const Fom fom(4, 1e6, 9e9);
    const std::vector<std::vector<double>> offsets{{}, {-45.0}};
    // Passing no power module is what leaves all the power codes at their default. The offsets
    // hold an empty list for port 0, one value for port 1 and nothing for ports 2 and 3, so lists
    // that are short or absent count as no offset.
    const SweepPlan plan = buildSweepPlan(4, stimulus, fom, &synthesizer, nullptr, properties, offsets);
    ASSERT_EQ(plan.pointCount(), 5);
    for (int i = 0; i < 5; ++i) {
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(plan.portFrequency[plan.at(i, p)], plan.frequency[static_cast<std::size_t>(i)]);
            EXPECT_EQ(plan.powerCodes[plan.at(i, p)], PowerCodes{}); // no power module
        }
    }
    EXPECT_EQ(plan.portPower[plan.at(0, 0)], 10.0);
    // The offset is applied before the power is limited. Limiting first would give 10 - 45 = -35,
    // raised to -30. Point 1 of the same port has no offset and ends at the upper limit of 10.
    EXPECT_EQ(plan.portPower[plan.at(0, 1)], 5.0); // 50 - 45
    EXPECT_EQ(plan.portPower[plan.at(1, 1)], 10.0);
    ASSERT_TRUE(plan.portDividers[0]);
    // The ports run at the same frequencies, so they refer to port 0's settings instead of each
    // having a list computed.
    for (int p = 1; p < 4; ++p)
        EXPECT_EQ(plan.portDividers[static_cast<std::size_t>(p)], plan.portDividers[0]);
}

// A frequency list the synthesizer cannot synthesize leaves its port without settings and with the
// synthesizer's reason; the ports that share port 0's list share its reason too. A list it can synthesize
// leaves none.
TEST(SweepPlanOfAStimulus, APortTheSynthesizerCannotServeKeepsItsReason)
{
    struct Case
    {
        const char* name;
        std::vector<double> frequencies;
        // Empty means that the synthesizer can serve the list, and then the settings must exist.
        std::string reason;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {"synthesizable", {1e9, 1.5e9, 2e9}, ""},
        {"a frequency that is no number", {1e9, nan, 2e9}, "Invalid input: a frequency that is not finite"},
    };
    VnaProperties properties;
    properties.minPower = -30;
    properties.maxPower = 10;
    const Synthesizer6382 synthesizer(deviceSpecRegistry().findByModelAndRevision(Model("hb3725"), 2));
    const Fom fom(4, 1e6, 9e9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArbitraryStimulus stimulus(c.frequencies, -10, 1000, Seconds{0.0});
        ::testing::internal::CaptureStderr();
        // What the builder prints to stderr meanwhile is captured and dropped; the reason is
        // checked through the plan, not through that text.
        const SweepPlan plan = buildSweepPlan(4, stimulus, fom, &synthesizer, nullptr, properties, {});
        ::testing::internal::GetCapturedStderr();
        // There is an entry for each port even when nothing went wrong, so it can be indexed by
        // port without a check.
        ASSERT_EQ(plan.unsynthesized.size(), 4u);
        for (std::size_t p = 0; p < 4; ++p) {
            EXPECT_EQ(plan.unsynthesized[p], c.reason) << p;
            // Settings are missing exactly when there is a reason. One bad frequency among three
            // costs the port its whole list.
            EXPECT_EQ(plan.portDividers[p] == nullptr, !c.reason.empty()) << p;
        }
    }
}

// Encodes a frequency and decodes the word again, from 300 kHz to 9 GHz, and allows a difference
// of a thousandth of a hertz.
TEST(RavuviDividers, TheFrequencyComesBackFromTheWord)
{
    const Synthesizer6382 synthesizer(deviceSpecRegistry().findByModelAndRevision(Model("hb6382"), 2));
    for (double f : {300e3, 5e6, 100e6, 599e6, 700e6, 1.5e9, 3e9, 4.9e9, 6.6e9, 9e9}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(Synthesizer6382::outputFrequency(synthesizer.word(0, f, f)), f, 1e-3);
    }
    const RavuviDivider low = synthesizer.word(0, 5e6, 5e6);
    // The mask covers three separate bits, and comparing with the mask itself demands all of them;
    // a test for non-zero would pass with one.
    EXPECT_EQ(low.bytes[9] & 0x34, 0x34); // mixing band, below 50 MHz and 6.8 MHz
    const RavuviDivider mid = synthesizer.word(0, 3e9, 3e9);
    EXPECT_EQ(mid.bytes[9] & 0x03, 2); // filter band 2
    // The OR is zero only if both bytes are.
    EXPECT_EQ(mid.bytes[10] | mid.bytes[11], 0);
}

// The high byte is interpolated and the low byte comes from the upper neighbour: halfway between
// 0x10 and 0x30 is 0x20, and 0x07 belongs to the point at 3.0. Outside the table the nearest end's
// code is used unchanged.
TEST(CodeTable, InterpolatesTheHighByte)
{
    const CodeTable table({{1.0, 0x1005}, {3.0, 0x3007}});
    EXPECT_EQ(table.interpolateCode(2.0), 0x2007);
    EXPECT_EQ(table.interpolateCode(0.5), 0x1005);
    EXPECT_EQ(table.interpolateCode(3.0), 0x3007);
    EXPECT_EQ(table.interpolateCode(10.0), 0x3007);
    // An empty table has no neighbour to take a code from and answers with a fixed one.
    EXPECT_EQ(CodeTable().interpolateCode(5.0), 0x0001);
    // Halfway between the high bytes 1 and 2 is 1.5, which is rounded to 2 and not cut to 1.
    EXPECT_EQ(CodeTable({{1.0, 0x0102}, {2.0, 0x0204}}).interpolateCode(1.5), 0x0204);
}

} // namespace
