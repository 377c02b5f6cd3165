// A trace of the simulated analyzer's ratio measurement, from the sweep to the chart trace.
#include <dud/core/channels/ratiomeasurement.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traces/datasourcerecord.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traces/tracekinds.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <netcalc/formats/delayphase.h>
#include <netcalc/formats/measurementformats.h>

#include <sdk/stimulus.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "trace_support.h"

#include <channel_support.h>

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;
using dud::test::waitFor;
using dud::testing::RatioMeasurementTest;

// Gives each test a connected simulated analyzer and a ratio measurement built on it. A test sets
// the sweep, creates its traces through TraceFactory and then calls runOnce(); traces created
// after the run would not see its chunks arrive.
class MeasuredTraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both registrations come before any factory call: the tests create traces and measurement
        // formats by their type alone.
        registerMeasurementFormats();
        registerTraceCreators();
        manager.simBench().setSpeedFactor(0.0);
        // Without noise two sweeps differ only if the device under test does. With it, the check
        // that a second sweep changed the parent's data could pass on noise alone.
        manager.simBench().setNoiseEnabled(false);
        const devices::DemoVnaDeviceInfo* info = nullptr;
        for (const devices::IDeviceInfo* found : *manager.foundVnaDevices()) {
            const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(found);
            if (demo && demo->modelName() == "hb6382")
                info = demo;
        }
        // A fatal failure in SetUp keeps the test body from running, so a missing model is
        // reported here and info is not dereferenced as null.
        ASSERT_NE(info, nullptr);
        vna = manager.createVna(*info);
        vna->connectDevice();
        // The connection is awaited rather than assumed when connectDevice() returns. The
        // measurement is built only afterwards, from the plan factory and constraints of the
        // connected analyzer.
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        measurement = std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                         QThread::currentThread(), nullptr);
    }

    // Through the measurement's stimulus keeper, whose linear sweep has a linear abscissa.
    void sweep(int points, double start = 1e6, double stop = 6e9)
    {
        ASSERT_TRUE(test::setLinearSweep(*measurement, points, start, stop));
    }

    // The spy is attached before the start, so a finish signalled from within start() is counted
    // too. Running out of time gives false instead of a failure, which leaves the caller to assert
    // on the result.
    bool runOnce()
    {
        QSignalSpy finished(measurement.get(), &Measurement::finished);
        measurement->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
        return waitFor([&] { return finished.count() > 0; }, 20000);
    }

    // The list is copied while the guard is alive, so the caller can compare against it after the
    // guard is released.
    QList<Complex> measured(const MeasureParameter& parameter)
    {
        const auto guard = measurement->data(parameter);
        return *guard;
    }

    // Members are destroyed in reverse order: the measurement goes before the analyzer whose plan
    // factory and constraints it was given, and the analyzer before the manager that created it.
    // Keep this order when adding members.
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<RatioMeasurement> measurement;
};

// Follows one sweep from the measurement's storage through the trace's stages to the chart's
// points, checking at each end that ranges and values agree, then changes the format without a new
// sweep.
TEST_F(MeasuredTraceTest, SweepReachesTheChartWithItsDirtyRanges)
{
    const int points = 401;
    sweep(points);
    auto trace = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(trace);
    auto* measuring = dynamic_cast<MeasuringTraceBase*>(trace.get());
    ASSERT_TRUE(measuring);
    EXPECT_TRUE(measuring->supportedPorts().contains(vna::ScanPorts{1, 0}));
    // Port numbers count from zero with the receiving port first, so {1, 0} is shown as S21.
    EXPECT_EQ(trace->traceConfigurationDisplayingName(), "S21");
    trace->requestSetFormat(trace::DataFormat::LogMag);

    ChartTrace chart(nullptr, nullptr);
    chart.setInput(trace->output());
    ASSERT_EQ(chart.tracePoints().size(), std::size_t(points));
    // Setting the input has already marked points. Both ranges are emptied here so that what they
    // hold after the run comes from the sweep alone.
    chart.data()->dirtyRange()->pop(true);
    chart.data()->filledRange()->pop(true);
    std::vector<std::pair<int, int>> received;
    QObject::connect(&chart, &BaseChartTrace::dataReceived,
                     [&received](int begin, int end) { received.emplace_back(begin, end); });

    ASSERT_TRUE(runOnce());
    ASSERT_FALSE(received.empty());
    // Chunks arrive in order and cover the sweep once.
    int next = 0;
    for (const auto& [begin, end] : received) {
        // The end is exclusive, so a chunk must begin exactly where the one before ended: 0 to 100
        // is followed by one from 100. A gap, an overlap or a repeated chunk breaks this equality.
        EXPECT_EQ(begin, next);
        EXPECT_GT(end, begin);
        next = end;
    }
    EXPECT_EQ(next, points);
    // Every written range is marked for the renderer and merged into one.
    EXPECT_EQ(chart.data()->dirtyRange()->ranges(), (std::vector<Charts::Range<int>>{{0, points}}));
    EXPECT_EQ(chart.data()->filledRange()->ranges(), (std::vector<Charts::Range<int>>{{0, points}}));

    // The expected values start from the raw S21 in the storage, not from the trace, so the whole
    // stage chain is under test. A formatted value stands in the real part of the output.
    const QList<Complex> s21 = measured(MeasureParameter(constants::scattering(), {1, 0}));
    ASSERT_EQ(s21.size(), points);
    const auto& output = trace->output()->data();
    for (int i = 0; i < points; i += 50)
        EXPECT_NEAR(output[i].real(), vna::logMag(s21[i]), 1e-9) << i;
    EXPECT_EQ(trace->output()->unitType(), units::UnitType::Decibel);
    // A chart point holds its place as a fraction of the Y range: 0 at the minimum, 1 at the
    // maximum. The tolerance is wide because the points are single precision.
    const Charts::Span y = chart.domain()->yRange();
    EXPECT_NEAR(chart.tracePoints()[200].y, (output[200].real() - y.min) / (y.max - y.min), 1e-5);

    // A format change reprocesses the sweep at hand from the format stage.
    chart.data()->dirtyRange()->pop(true);
    // No sweep runs and nothing is awaited: the new values must be in the output when the request
    // returns, and the whole curve must be marked for drawing although no chunk arrived.
    trace->requestSetFormat(trace::DataFormat::Phase);
    for (int i = 0; i < points; i += 50)
        EXPECT_NEAR(trace->output()->data()[i].real(), vna::phase(s21[i]), 1e-9) << i;
    EXPECT_EQ(chart.data()->dirtyRange()->ranges(), (std::vector<Charts::Range<int>>{{0, points}}));
}

// Creates one trace of each of four kinds on the same measurement, so that a single sweep has to
// feed them all.
TEST_F(MeasuredTraceTest, EveryKindSubscribesOnTheSimulatedAnalyzer)
{
    sweep(51);
    struct Row
    {
        const TraceType& type;
        vna::ScanPorts ports;
        const char* name;
    };
    // In the receiver names the number in brackets is the source port: {1, 0} gives T2(1),
    // receiver 2 with port 1 driving.
    const Row rows[] = {
        {constants::scatteringTrace(), {0, 0}, "S11"},
        {constants::testReceiverTrace(), {1, 0}, "T2(1)"},
        {constants::referenceReceiverTrace(), {0, 0}, "R1(1)"},
        {constants::powerTrace(), {0, 0}, "P1"},
    };
    std::vector<std::unique_ptr<ITrace>> traces;
    for (const Row& row : rows) {
        traces.push_back(TraceFactory::create(measurement.get(), {row.type, row.ports}, nullptr));
        ASSERT_TRUE(traces.back());
        EXPECT_EQ(traces.back()->traceConfigurationDisplayingName(), row.name);
    }
    ASSERT_TRUE(runOnce());
    for (std::size_t i = 0; i < traces.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto& values = traces[i]->output()->data();
        ASSERT_EQ(values.size(), 51);
        // An output starts filled with zeros, so its size alone does not show that data arrived;
        // one value other than zero does.
        EXPECT_TRUE(
            std::any_of(values.begin(), values.end(), [](const Complex& v) { return v != Complex(); }));
    }
    // Removing a trace ends its subscription.
    EXPECT_EQ(RatioMeasurementTest::totalSubscriptions(*measurement), 4);
    // Destroying the traces is all that happens between the two counts, so each trace must give up
    // its own subscription on destruction.
    traces.clear();
    EXPECT_EQ(RatioMeasurementTest::totalSubscriptions(*measurement), 0);
}

// A line of 5 ns between ports 1 and 2 against a flush thru: the analyzer's own paths delay both
// alike, so the transmission's impulse (band-pass and low-pass) and its low-pass step stand 5 ns
// later with the line.
TEST_F(MeasuredTraceTest, DelayLineShowsItsDelayInTheTimeDomain)
{
    // The step is (4.01 GHz - 10 MHz) / 400 = 10 MHz and the start equals the step, so the
    // frequencies are the multiples 1 to 401 of 10 MHz, as a low-pass transform needs. The
    // response repeats after 1 / 10 MHz = 100 ns, well beyond the 20 ns window set below.
    const int points = 401;
    sweep(points, 10e6, 4.01e9); // the harmonic grid f = n · 10 MHz
    auto trace = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(trace);
    // The search below compares the real parts as linear values. In a logarithmic format half of
    // the largest value would not mark the middle of the step's edge.
    trace->requestSetFormat(trace::DataFormat::Real);
    // The trace's own setters of these settings belong to its stage settings; the stage is set directly.
    auto* stage = const_cast<TraceDataTimeDomainTransformationStage*>(
        dynamic_cast<const TraceDataTimeDomainTransformationStage*>(
            trace->stageByType(constants::timeDomain())));
    ASSERT_TRUE(stage);
    ASSERT_TRUE(stage->isStageAvailable());
    stage->requestSetReflectionType(vna::ReflectionType::RoundTrip);
    stage->requestSetStart(0);
    stage->requestSetStop(20e-9);
    stage->requestSetTimeDomainModeEnabled(true);

    // The time of the impulse's peak, or where the step first passes half its largest value.
    const auto eventTime = [&](double delay, trace::TimeDomainWindowType type) {
        // The four values are S11, S12, S21 and S22 of a matched line alike in both directions.
        // The phase falls in proportion to frequency: with 5 ns at 100 MHz it is half a turn.
        manager.simBench().connectThru(0, 1, [delay](double f) {
            const Complex s21 = std::polar(1.0, -2 * std::numbers::pi * f * delay);
            return std::array<Complex, 4>{Complex(), s21, s21, Complex()};
        });
        stage->requestSetType(type);
        // A fatal assertion returns without a value and so cannot stand in a lambda that returns a
        // double; a failed run is recorded here and the search goes on.
        EXPECT_TRUE(runOnce());
        const auto axis = trace->output()->abscissa();
        EXPECT_EQ(axis->unitType(), units::UnitType::Second);
        const auto& values = trace->output()->data();
        // Magnitudes are compared because the response may be negative at its peak. Of equal peaks
        // the first one is kept.
        int peak = 0;
        for (int i = 1; i < values.size(); ++i)
            if (std::abs(values[i].real()) > std::abs(values[peak].real()))
                peak = i;
        if (type != trace::TimeDomainWindowType::LowpassStep)
            return axis->at(peak);
        // After its edge a step stays up, so its largest value may lie anywhere on the plateau and
        // says little about the delay; the half-height crossing does. The loop needs no bound,
        // since it stops at the peak at the latest: the peak is not below half of itself.
        int half = 0;
        while (std::abs(values[half].real()) < 0.5 * std::abs(values[peak].real()))
            ++half;
        return axis->at(half);
    };
    for (const auto type :
         {trace::TimeDomainWindowType::Bandpass, trace::TimeDomainWindowType::LowpassImpulse,
          trace::TimeDomainWindowType::LowpassStep}) {
        SCOPED_TRACE(static_cast<int>(type));
        const double flush = eventTime(0, type);
        // Both times come from the same window type, so the analyzer's own delay and the window's
        // effect on the edge or peak drop out of the difference.
        EXPECT_NEAR(eventTime(5e-9, type) - flush, 5e-9, 0.1e-9);
    }
}

// Destroys the measurement while two traces still use it. The ratio trace is not touched again:
// its part is to be destroyed at the end of the test, with its storage already gone.
TEST_F(MeasuredTraceTest, MeasurementGoneFirstLeavesTracesDetached)
{
    sweep(11);
    auto ratio = TraceFactory::create(measurement.get(), {constants::edErDivisionTrace(), {0, 0}}, nullptr);
    auto s11 = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {0, 0}}, nullptr);
    ASSERT_TRUE(ratio && s11);
    measurement.reset();
    auto* measuring = dynamic_cast<MeasuringTraceBase*>(s11.get());
    // Without a storage a port change is refused and read back; nothing reaches the old storage.
    QSignalSpy portsChanged(measuring, &MeasuringTraceBase::portsChanged);
    measuring->requestSetPorts({1, 0});
    // The change is refused, yet the signal comes once, so that a control showing the requested
    // ports reads the old ones back.
    EXPECT_EQ(portsChanged.count(), 1);
    EXPECT_EQ(measuring->ports(), (vna::ScanPorts{0, 0}));
    EXPECT_EQ(std::as_const(*static_cast<TraceBase*>(measuring)).pipeline().size(), 0);
}

// Traces of stored data on the simulated analyzer: a static trace on the channel's abscissa and
// the memory traces of a measured trace.

// A thru whose transmission rotates with frequency, so that every point differs.
void connectRotatingThru(devices::sim::SimBench& bench, double delay, double gain = 1.0)
{
    // Delay and gain are captured by value because the bench calls the function during later
    // sweeps, after this helper has returned. With a delay of 1 ns and a frequency step of 10 MHz
    // the phase moves by 3.6 degrees from point to point.
    bench.connectThru(0, 1, [delay, gain](double f) {
        const Complex s21 = std::polar(gain, -2 * std::numbers::pi * f * delay);
        return std::array<Complex, 4>{Complex(), s21, s21, Complex()};
    });
}

// Takes stored values through the cases of a static trace: the same abscissa, another one,
// repeated channel changes, detaching and attaching, and replaced input. Checks wait, since the
// values may reach the data stage after the call returns.
TEST_F(MeasuredTraceTest, StaticTraceKeepsItsValuesOnTheChannelAbscissaAndResamplesOtherwise)
{
    const int points = 5;
    sweep(points, 1e9, 5e9);
    const QList<Complex> stored{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
    // Recorded on the sweep at hand: bit for bit.
    StaticTraceData data{stored, units::UnitType::Plain, measurement->abscissa(), dud::id()};
    // The stored data names the format it was recorded in; here it borrows that of a scattering
    // trace.
    data.formatterType = MeasurementFormatFactory::create(constants::scatteringTrace())->type();
    auto same = TraceFactory::create(measurement.get(), data, constants::staticTrace(), nullptr);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->traceType(), constants::staticTrace());
    EXPECT_EQ(same->traceConfigurationDisplayingName(), "Static");
    EXPECT_EQ(same->impedances(), nullptr);
    ASSERT_TRUE(waitFor([&] { return same->dataStageOutput()->data() == stored; }));

    // Recorded on 2 to 4 GHz: the ends clamp, the points between interpolate.
    data.abscissa = test::linearAbscissa(3, 2e9, 4e9);
    data.values = {{10, 0}, {20, 2}, {40, 4}};
    auto narrow = TraceFactory::create(measurement.get(), data, constants::staticTrace(), nullptr);
    // The channel stands at 1, 2, 3, 4 and 5 GHz. The points at 2, 3 and 4 GHz fall on stored ones
    // and take their values; 1 GHz lies below the record and repeats its first value, 5 GHz lies
    // above and repeats its last.
    const QList<Complex> expected{{10, 0}, {10, 0}, {20, 2}, {40, 4}, {40, 4}};
    ASSERT_TRUE(waitFor([&] { return narrow->dataStageOutput()->data() == expected; }));

    // A stored abscissa with NaN is always resampled, never taken as equal.
    std::vector<double> withNan = test::linearPoints(points, 1e9, 5e9);
    // NaN is not equal even to itself, so comparing the points one by one cannot find the two
    // abscissas the same.
    withNan[2] = std::nan("");
    EXPECT_EQ(resampleValues(ValueAbscissa(withNan), stored, *measurement->abscissa()).size(), points);

    // Every channel change starts again from the stored values: three changes equal one.
    sweep(7, 1.5e9, 3.5e9);
    // These four points, at about 0.5, 2.33, 4.17 and 6 GHz, skip the stored one at 3 GHz.
    // Resampling from them for the next sweep would lose its value, so an exact match with a
    // single resampling shows that the original record was used.
    sweep(4, 0.5e9, 6e9);
    sweep(9, 1e9, 4.2e9);
    const QList<Complex> once =
        resampleValues(*test::linearAbscissa(3, 2e9, 4e9), data.values, *measurement->abscissa());
    ASSERT_TRUE(waitFor([&] { return narrow->dataStageOutput()->data() == once; }));
    EXPECT_EQ(narrow->output()->abscissa()->size(), 9);

    // Detached and attached again, as a view does: one chain of eight stages, the same values.
    auto* narrowStatic = qobject_cast<StaticTrace*>(narrow.get());
    narrowStatic->setDataStorage(nullptr);
    EXPECT_EQ(std::as_const(*narrowStatic).pipeline().size(), 0);
    narrowStatic->setDataStorage(measurement.get());
    // Attaching must rebuild the chain from nothing: stages added to a chain left over from before
    // would make more than eight.
    EXPECT_EQ(std::as_const(*narrowStatic).pipeline().size(), 8);
    ASSERT_TRUE(waitFor([&] { return narrow->dataStageOutput()->data() == once; }));

    // Other data of another size is refused; of the right size it runs through the whole chain.
    EXPECT_FALSE(narrow->setInputData(QList<Complex>(3)));
    const QList<Complex> replaced(9, Complex(7, 7));
    EXPECT_TRUE(narrow->setInputData(replaced));
    ASSERT_TRUE(waitFor([&] { return narrow->dataStageOutput()->data() == replaced; }));
}

// Follows a memory trace from the snapshot of its parent through a change of the parent's
// processing and a new sweep to the end of the link. Captured values must never change, while
// processing follows the parent as long as the view lives.
TEST_F(MeasuredTraceTest, MemoryTraceCapturesItsParentAndFollowsItsProcessing)
{
    const int points = 201;
    sweep(points, 10e6, 2.01e9);
    connectRotatingThru(manager.simBench(), 1e-9);
    auto parent = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(parent);
    parent->requestSetFormat(trace::DataFormat::Real);
    ASSERT_TRUE(runOnce());
    // This copy keeps the captured values when the next sweep overwrites the parent's output. It
    // is taken at the data stage, ahead of processing such as the phase offset.
    const QList<Complex> captured = parent->dataStageOutput()->data();
    ASSERT_EQ(captured.size(), points);

    const StaticTraceData snapshot = snapshotOf(*parent);
    EXPECT_EQ(snapshot.values, captured);
    // Shared pointers are compared here: the snapshot refers to the parent's own abscissa object,
    // not to an equal copy.
    EXPECT_EQ(snapshot.abscissa, parent->dataStageOutput()->abscissa());
    EXPECT_EQ(snapshot.formatterType, defineTraceFormatter(*parent)->type());
    auto memory = TraceFactory::create(measurement.get(), snapshot, constants::memoryTrace(), nullptr);
    ASSERT_TRUE(memory);
    auto* memoryTrace = qobject_cast<MemoryTrace*>(memory.get());
    ASSERT_TRUE(memoryTrace);
    EXPECT_EQ(memoryTrace->supportedStages().indexOf(constants::conversion()), 5);
    EXPECT_EQ(defineTraceFormatter(*memory)->type(), snapshot.formatterType);
    // A bare object stands in for the view. Only its lifetime matters: it bounds how long the
    // memory trace follows its parent.
    auto view = std::make_unique<QObject>();
    memoryTrace->followParent(*parent, view.get());
    memory->requestSetFormat(trace::DataFormat::Real);
    ASSERT_TRUE(waitFor([&] { return memory->output()->data().size() == points; }));
    for (int i = 0; i < points; i += 20)
        EXPECT_DOUBLE_EQ(memory->output()->data()[i].real(), captured[i].real()) << i;

    // The parent's phase offset reaches the memory trace.
    auto* offset = const_cast<TraceDataPhaseOffsetStage*>(
        dynamic_cast<const TraceDataPhaseOffsetStage*>(parent->stageByType(constants::phaseOffset())));
    ASSERT_TRUE(offset);
    offset->requestSetPhaseOffset(90);
    // The expectation is worked out from the captured values, since the offset acts after the data
    // stage. A turn by 90 degrees brings the imaginary part, up to its sign, into the real part,
    // which makes a missing offset visible.
    const auto turned = [&](int i) { return (captured[i] * vna::phaseOffsetForPoint(90)).real(); };
    ASSERT_TRUE(waitFor([&] { return std::abs(memory->output()->data()[10].real() - turned(10)) < 1e-9; }));
    for (int i = 0; i < points; i += 20)
        EXPECT_NEAR(memory->output()->data()[i].real(), turned(i), 1e-9) << i;

    // A new sweep of another device leaves the memory as captured.
    connectRotatingThru(manager.simBench(), 3e-9, 0.5);
    ASSERT_TRUE(runOnce());
    // Shows that the sweep really changed the parent; otherwise the next check would hold even for
    // a memory trace that copies each new sweep.
    EXPECT_NE(parent->dataStageOutput()->data(), captured);
    EXPECT_EQ(memory->dataStageOutput()->data(), captured);

    // Once the view is gone the memory trace no longer follows.
    view.reset();
    offset->requestSetPhaseOffset(0);
    // Delivers changes that may still be queued. Were the memory trace still linked, its value
    // would now return to the unturned one instead of staying at 90 degrees.
    QCoreApplication::processEvents();
    EXPECT_NEAR(memory->output()->data()[10].real(), turned(10), 1e-9);
}

// Saves and recalls a memory trace and a static trace. Values go to a data file and settings to
// the QSettings group that is open, so a recall takes two steps: create the trace from the file's
// record, then call recall() in the same group.
TEST_F(MeasuredTraceTest, StoredTracesSaveAndRecall)
{
    const int points = 51;
    sweep(points, 10e6, 510e6);
    connectRotatingThru(manager.simBench(), 2e-9);
    auto parent = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(runOnce());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after the directory and so destroyed before it: QSettings writes pending changes on
    // destruction and needs the directory to exist still.
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);

    // Memory trace: formatter type, data file and the four impedance keys.
    StaticTraceData snapshot = snapshotOf(*parent);
    auto memory = TraceFactory::create(measurement.get(), snapshot, constants::memoryTrace(), nullptr);
    // Only the test impedance is changed. The active one keeps its 50 ohms, so the keys below show
    // both a set value and an untouched one being saved.
    memory->impedances()->setTestImpedance({75, 1});
    settings.beginGroup("memory");
    memory->save(settings, dir.filePath("0"));
    EXPECT_DOUBLE_EQ(settings.value("test_conversion_impedance").toDouble(), 75);
    EXPECT_DOUBLE_EQ(settings.value("test_conversion_impedance_imag").toDouble(), 1);
    EXPECT_DOUBLE_EQ(settings.value("active_conversion_impedance").toDouble(), 50);
    const DataSourceRecord record = readDataSourceRecord(dir.filePath("0"));
    EXPECT_EQ(record.values, snapshot.values);
    EXPECT_EQ(record.count, points);
    dud::id formatter;
    // The formatter type is read before the trace is created, because the factory takes it as part
    // of the stored data. The group must still be open here.
    formatter.recall(settings);
    EXPECT_EQ(formatter, snapshot.formatterType);
    // With the parent's abscissa the record lies on the channel's own points, so the recalled
    // values can be compared exactly, without resampling.
    StaticTraceData restored{record.values, static_cast<units::UnitType>(record.dataUnitType),
                             parent->dataStageOutput()->abscissa(), formatter};
    auto recalled = TraceFactory::create(measurement.get(), restored, constants::memoryTrace(), nullptr);
    recalled->recall(settings);
    settings.endGroup();
    EXPECT_EQ(recalled->impedances()->testImpedance(), Complex(75, 1));
    EXPECT_EQ(recalled->impedances()->activeImpedance(), Complex(50, 0));
    ASSERT_TRUE(waitFor([&] { return recalled->dataStageOutput()->data() == snapshot.values; }));

    // Absent keys read as -1.
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    // The impedance recalled before is replaced, not kept: both parts become -1, giving -1 - 1i
    // instead of 75 + 1i.
    recalled->recall(empty);
    EXPECT_EQ(recalled->impedances()->testImpedance(), Complex(-1, -1));

    // Static trace: formatter type, data file and the stage settings.
    auto stat = TraceFactory::create(measurement.get(), snapshot, constants::staticTrace(), nullptr);
    auto* staticTrace = qobject_cast<StaticTrace*>(stat.get());
    ASSERT_TRUE(staticTrace);
    auto* delay = const_cast<TraceDataElectricalDelayStage*>(
        dynamic_cast<const TraceDataElectricalDelayStage*>(stat->stageByType(constants::electricalDelay())));
    delay->requestSetElectricalDelay(2e-9);
    staticTrace->requestSetMathOperation(trace::MathOperation::Division);
    settings.beginGroup("static");
    stat->save(settings, dir.filePath("static"));
    settings.endGroup();
    const DataSourceRecord staticRecord = readDataSourceRecord(dir.filePath("static"));
    EXPECT_EQ(staticRecord.values, snapshot.values);
    // Here the abscissa is rebuilt from the record instead of being borrowed from the parent, so
    // the file alone supplies values, unit and points.
    auto back =
        TraceFactory::create(measurement.get(),
                             {staticRecord.values, static_cast<units::UnitType>(staticRecord.dataUnitType),
                              makeAbscissa(staticRecord), snapshot.formatterType},
                             constants::staticTrace(), nullptr);
    settings.beginGroup("static");
    back->recall(settings);
    settings.endGroup();
    auto* backStatic = qobject_cast<StaticTrace*>(back.get());
    EXPECT_EQ(backStatic->mathOperation(), trace::MathOperation::Division);
    EXPECT_DOUBLE_EQ(
        dynamic_cast<const TraceDataElectricalDelayStage*>(back->stageByType(constants::electricalDelay()))
            ->electricalDelay(),
        2e-9);

    // Memory math against the memory trace's stored data: data / memory is one everywhere; with
    // no operand the data passes unchanged.
    back->requestSetFormat(trace::DataFormat::Real);
    delay = const_cast<TraceDataElectricalDelayStage*>(
        dynamic_cast<const TraceDataElectricalDelayStage*>(back->stageByType(constants::electricalDelay())));
    // The pointer now refers to the recalled trace's stage. Its delay of 2 ns would turn the data
    // against the memory's, and the quotient would no longer be one.
    delay->requestSetElectricalDelay(0);
    // The recalled operation is already Division, so giving the operand is enough. Both traces
    // hold the values of one snapshot, and each point is divided by itself.
    backStatic->requestSetMathData(qobject_cast<StaticTraceBase*>(memory.get())->sharedSourceData());
    ASSERT_TRUE(waitFor([&] {
        const auto& values = back->output()->data();
        // The size is tested first so that index 7 is not read from a shorter list while the
        // output is still being filled.
        return values.size() == points && std::abs(values[7].real() - 1.0) < 1e-12;
    }));
    // The operation stays at Division; without an operand the captured value must come through
    // instead of the quotient.
    backStatic->requestSetMathData(nullptr);
    ASSERT_TRUE(waitFor(
        [&] { return std::abs(back->output()->data()[7].real() - snapshot.values[7].real()) < 1e-12; }));
}

} // namespace
