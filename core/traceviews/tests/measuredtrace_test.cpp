// A trace of the simulated analyzer's ratio measurement, from the sweep to the chart trace.
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/stages/conversionstage.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traces/colorprovider.h>
#include <dud/core/traces/datasourcerecord.h>
#include <dud/core/traces/gatingview.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/memorytraceview.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traces/tracekinds.h>
#include <dud/core/traces/tracevaluelookup.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>
#include <netcalc/formats/delayphase.h>
#include <netcalc/formats/measurementformats.h>

#include <sdk/stimulus.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "trace_support.h"

#include <channel_support.h>

namespace traceviews_test {
namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;
using dud::test::waitFor;
using dud::testing::RatioMeasurementTest;

// Fixture with a simulated analyzer and a ratio measurement on it, built anew for each test. A
// test sets the sweep, makes its traces with TraceFactory on the measurement, and where it needs
// measured data calls runOnce and compares the trace output with values it works out itself.
class MeasuredTraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerMeasurementFormats();
        registerTraceCreators();
        // With the noise off, the measured values follow from the connected network and the sweep,
        // so the tests can compare them with fixed limits and relate one sweep to another.
        manager.simBench().setSpeedFactor(0.0);
        manager.simBench().setNoiseEnabled(false);
        const devices::DemoVnaDeviceInfo* info = nullptr;
        // The loop has no break, so the last device with the matching model name is taken. Devices
        // that are not demo analyzers fail the dynamic_cast and are passed over; with no match at
        // all info stays null.
        for (const devices::IDeviceInfo* found : *manager.foundVnaDevices()) {
            const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(found);
            if (demo && demo->modelName() == "hb6382")
                info = demo;
        }
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests use
        // vna and measurement without checking them for null.
        ASSERT_NE(info, nullptr);
        vna = manager.createVna(*info);
        vna->connectDevice();
        // The connection state is polled because connectDevice gives no result here. The
        // measurement is built from the analyzer's plan factory and constraints only after
        // Connected has been reached.
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        measurement = std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                         QThread::currentThread(), nullptr);
    }

    // Through the measurement's stimulus keeper, whose linear sweep has a linear abscissa.
    void sweep(int points, double start = 1e6, double stop = 6e9)
    {
        // ASSERT_TRUE leaves this helper only: if the sweep cannot be set, the failure is recorded
        // but the calling test runs on.
        ASSERT_TRUE(test::setLinearSweep(*measurement, points, start, stop));
    }

    // Runs one measurement and returns false when it does not finish within the limit, so callers
    // wrap it in ASSERT_TRUE. It waits for the measurement's own signal; tests whose result may
    // come later wait for the trace output as well.
    bool runOnce()
    {
        // The spy must exist before start, or a finished signal sent during start would be missed
        // and the wait would run into its limit.
        QSignalSpy finished(measurement.get(), &Measurement::finished);
        measurement->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
        return waitFor([&] { return finished.count() > 0; }, 20000);
    }

    QList<Complex> measured(const MeasureParameter& parameter)
    {
        // The list is returned by value and copied while the guard is still alive, so the caller
        // may keep it after the guard has gone.
        const auto guard = measurement->data(parameter);
        return *guard;
    }

    // Members are destroyed in reverse order: first the measurement, which was built from the
    // analyzer's factory and constraints, then the analyzer, then the manager that made it. Keep
    // this order when adding members.
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<RatioMeasurement> measurement;
};

// Follows one S21 sweep from the measurement through the trace's format stage into a chart trace,
// and checks both the values and the bookkeeping of changed ranges that goes with them.
TEST_F(MeasuredTraceTest, SweepReachesTheChartWithItsDirtyRanges)
{
    const int points = 401;
    sweep(points);
    // Port indices count from zero, with the test port first: {1, 0} is test port 2 with active
    // port 1, shown as S21.
    auto trace = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(trace);
    auto* measuring = dynamic_cast<MeasuringTraceBase*>(trace.get());
    ASSERT_TRUE(measuring);
    EXPECT_TRUE(measuring->supportedPorts().contains(vna::ScanPorts{1, 0}));
    EXPECT_EQ(trace->traceConfigurationDisplayingName(), "S21");
    trace->requestSetFormat(trace::DataFormat::LogMag);

    ChartTrace chart(nullptr, nullptr);
    chart.setInput(trace->output());
    // The chart has its full number of points as soon as the input is set, before anything has
    // been measured. A size check alone therefore does not show that data arrived.
    ASSERT_EQ(chart.tracePoints().size(), std::size_t(points));
    // Ranges left from attaching the input are taken out first, so that what is found after the
    // sweep was put there by the sweep.
    chart.data()->dirtyRange()->pop(true);
    chart.data()->filledRange()->pop(true);
    std::vector<std::pair<int, int>> received;
    QObject::connect(&chart, &BaseChartTrace::dataReceived,
                     [&received](int begin, int end) { received.emplace_back(begin, end); });

    ASSERT_TRUE(runOnce());
    ASSERT_FALSE(received.empty());
    // Chunks arrive in order and cover the sweep once.
    int next = 0;
    // The ranges are half open, with end one past the last point. Chunks (0, 100) and (100, 401)
    // would pass; a gap or an overlap fails because begin then differs from the end before it.
    for (const auto& [begin, end] : received) {
        EXPECT_EQ(begin, next);
        EXPECT_GT(end, begin);
        next = end;
    }
    EXPECT_EQ(next, points);
    // Every written range is marked for the renderer and merged into one.
    EXPECT_EQ(chart.data()->dirtyRange()->ranges(), (std::vector<Charts::Range<int>>{{0, points}}));
    EXPECT_EQ(chart.data()->filledRange()->ranges(), (std::vector<Charts::Range<int>>{{0, points}}));

    const QList<Complex> s21 = measured(MeasureParameter(constants::scattering(), {1, 0}));
    ASSERT_EQ(s21.size(), points);
    const auto& output = trace->output()->data();
    // Steps of 50 over 401 points check the indices 0, 50 and so on up to 400, so both the first
    // and the last point are covered.
    for (int i = 0; i < points; i += 50)
        EXPECT_NEAR(output[i].real(), vna::logMag(s21[i]), 1e-9) << i;
    EXPECT_EQ(trace->output()->unitType(), units::UnitType::Decibel);
    // The chart stores y as a fraction of the domain's y range. With a range from -100 to 0, for
    // example, a value of -25 would be stored as (-25 + 100) / 100 = 0.75.
    const Charts::Span y = chart.domain()->yRange();
    EXPECT_NEAR(chart.tracePoints()[200].y, (output[200].real() - y.min) / (y.max - y.min), 1e-5);

    // A format change reprocesses the sweep at hand from the format stage.
    chart.data()->dirtyRange()->pop(true);
    // No new sweep is started, so s21 is still the right reference. The output is read without a
    // wait, which relies on the request having reprocessed the data by the time it returns.
    trace->requestSetFormat(trace::DataFormat::Phase);
    for (int i = 0; i < points; i += 50)
        EXPECT_NEAR(trace->output()->data()[i].real(), vna::phase(s21[i]), 1e-9) << i;
    EXPECT_EQ(chart.data()->dirtyRange()->ranges(), (std::vector<Charts::Range<int>>{{0, points}}));
}

// Makes one trace of four kinds on the same measurement, and checks their names, that a single
// sweep feeds them together and that they give up their subscriptions.
TEST_F(MeasuredTraceTest, EveryKindSubscribesOnTheSimulatedAnalyzer)
{
    sweep(51);
    struct Row
    {
        const TraceType& type;
        vna::ScanPorts ports;
        const char* name;
    };
    // The names add one to the port indices: {1, 0} on the test receiver becomes T2(1), receiver 2
    // with port 1 active. The power trace shows a single number, so {0, 0} becomes P1.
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
    // The traces have to exist before the start, since their subscriptions tell the measurement
    // what data is wanted.
    ASSERT_TRUE(runOnce());
    for (std::size_t i = 0; i < traces.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        // The right size does not prove that data arrived, so at least one value other than zero
        // is asked for as well. The exact values do not matter here.
        const auto& values = traces[i]->output()->data();
        ASSERT_EQ(values.size(), 51);
        EXPECT_TRUE(
            std::any_of(values.begin(), values.end(), [](const Complex& v) { return v != Complex(); }));
    }
    // Removing a trace ends its subscription.
    EXPECT_EQ(RatioMeasurementTest::totalSubscriptions(*measurement), 4);
    // The vector owns the traces, so clearing it destroys them. The count of four before and zero
    // after shows one subscription for each trace and none left behind.
    traces.clear();
    EXPECT_EQ(RatioMeasurementTest::totalSubscriptions(*measurement), 0);
}

// The factory makes a trace on the port pair asked for when the measurement offers it for the
// trace's data, else on the first pair it offers; the trace may move only within what is offered.
TEST_F(MeasuredTraceTest, FactoryChoosesAnOfferedPortPair)
{
    sweep(11);
    struct Row
    {
        const TraceType& type;
        vna::ScanPorts asked;
        bool kept;
    };
    // Kept tells whether the new trace stands on the pair asked for. Scattering on {7, 3} is not
    // offered, so the trace is still made but on another pair. The edTrace rows keep {1, 1} and
    // replace {0, 1}, so what is offered depends on the kind of trace.
    const Row rows[] = {
        {constants::scatteringTrace(), {1, 0}, true},  {constants::scatteringTrace(), {7, 3}, false},
        {constants::testReceiverTrace(), {1, 0}, true}, {constants::testReceiverTrace(), {9, 9}, false},
        {constants::powerTrace(), {5, 5}, false},       {constants::edTrace(), {1, 1}, true},
        {constants::edTrace(), {0, 1}, false},          {constants::edErDivisionTrace(), {0, 0}, true},
        {constants::edErDivisionTrace(), {6, 0}, false},
    };
    for (const Row& row : rows) {
        // The loop runs on after a failed EXPECT, so the kind and the ports are added to the
        // message to tell the rows apart.
        SCOPED_TRACE(row.type.traceName().toStdString() + " " + std::to_string(row.asked.testPort) + "," +
                     std::to_string(row.asked.activePort));
        auto trace = TraceFactory::create(measurement.get(), {row.type, row.asked}, nullptr);
        ASSERT_TRUE(trace);
        const auto* measured = dynamic_cast<const MeasuringTraceBase*>(trace.get());
        ASSERT_NE(measured, nullptr);
        EXPECT_FALSE(measured->supportedPorts().isEmpty());
        EXPECT_TRUE(measured->supportedPorts().contains(measured->ports()));
        // Comparing two truth values checks both directions: an offered pair must be kept, and a
        // pair that is not offered must be replaced rather than carried along.
        EXPECT_EQ(measured->ports() == row.asked, row.kept);
    }
}

// A line of 5 ns between ports 1 and 2 against a flush thru: the analyzer's own paths delay both
// alike, so the transmission's impulse (band-pass and low-pass) and its low-pass step stand 5 ns
// later with the line.
TEST_F(MeasuredTraceTest, DelayLineShowsItsDelayInTheTimeDomain)
{
    const int points = 401;
    // The step is (4.01 GHz - 10 MHz) / 400 = 10 MHz, equal to the start frequency, which puts the
    // points on multiples of the step as the low-pass transforms need. Changing the number of
    // points or one end alone breaks this. A 10 MHz step also repeats only after 100 ns, far
    // beyond the 20 ns shown.
    sweep(points, 10e6, 4.01e9); // the harmonic grid f = n · 10 MHz
    auto trace = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(trace);
    // The peak and the half value below are searched in the real part, so the format has to
    // deliver it.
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
        // The two zeros mean no reflection, and the transmission is the same both ways. A delay
        // turns the phase by -2 pi f delay: at 100 MHz, 5 ns is half a turn, so s21 is -1.
        manager.simBench().connectThru(0, 1, [delay](double f) {
            const Complex s21 = std::polar(1.0, -2 * std::numbers::pi * f * delay);
            return std::array<Complex, 4>{Complex(), s21, s21, Complex()};
        });
        stage->requestSetType(type);
        // EXPECT is used because the lambda returns a double, and a fatal assertion can only
        // return from a function without a value.
        EXPECT_TRUE(runOnce());
        const auto axis = trace->output()->abscissa();
        EXPECT_EQ(axis->unitType(), units::UnitType::Second);
        const auto& values = trace->output()->data();
        // The comparison goes by magnitude, so a negative impulse is found as well, and being
        // strict it keeps the first of several equal peaks.
        int peak = 0;
        for (int i = 1; i < values.size(); ++i)
            if (std::abs(values[i].real()) > std::abs(values[peak].real()))
                peak = i;
        if (type != trace::TimeDomainWindowType::LowpassStep)
            return axis->at(peak);
        // The search ends at the peak at the latest, as that value is not below half of itself, so
        // the index stays within the list. With 0, 0.1, 0.6, 1.0 it stops at index 2.
        int half = 0;
        while (std::abs(values[half].real()) < 0.5 * std::abs(values[peak].real()))
            ++half;
        return axis->at(half);
    };
    for (const auto type :
         {trace::TimeDomainWindowType::Bandpass, trace::TimeDomainWindowType::LowpassImpulse,
          trace::TimeDomainWindowType::LowpassStep}) {
        SCOPED_TRACE(static_cast<int>(type));
        // The flush thru is measured anew for each type, because what counts is the difference
        // between two results of the same transform. If the flush thru stood at 1 ns, the line
        // would have to stand at 6 ns, give or take 0.1 ns.
        const double flush = eventTime(0, type);
        EXPECT_NEAR(eventTime(5e-9, type) - flush, 5e-9, 0.1e-9);
    }
}

// Destroys the measurement while two of its traces are alive. They must let go of it by
// themselves, answer calls afterwards and be destroyed later without reaching it.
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
    // The signal comes although the value stays the same, so whoever showed the requested ports
    // reads the old ones back.
    EXPECT_EQ(portsChanged.count(), 1);
    EXPECT_EQ(measuring->ports(), (vna::ScanPorts{0, 0}));
    // A detached trace has no stages left. The cast and as_const select the read access of the
    // base class.
    EXPECT_EQ(std::as_const(*static_cast<TraceBase*>(measuring)).pipeline().size(), 0);
}

// Traces of stored data on the simulated analyzer: a static trace on the channel's abscissa and
// the memory traces of a measured trace.

// A thru whose transmission rotates with frequency, so that every point differs.
void connectRotatingThru(devices::sim::SimBench& bench, double delay, double gain = 1.0)
{
    // Delay and gain are copied into the function, which is called during later sweeps, long after
    // this helper has returned. The gain sets the magnitude only: a delay of 1 ns at 250 MHz is a
    // quarter turn, so s21 is -j times the gain.
    bench.connectThru(0, 1, [delay, gain](double f) {
        const Complex s21 = std::polar(gain, -2 * std::numbers::pi * f * delay);
        return std::array<Complex, 4>{Complex(), s21, s21, Complex()};
    });
}

// Puts stored values on the channel's abscissa, both equal to it and different from it, then moves
// the channel, detaches and attaches the trace and replaces its data.
TEST_F(MeasuredTraceTest, StaticTraceKeepsItsValuesOnTheChannelAbscissaAndResamplesOtherwise)
{
    const int points = 5;
    sweep(points, 1e9, 5e9);
    const QList<Complex> stored{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
    // Recorded on the sweep at hand: bit for bit.
    StaticTraceData data{stored, units::UnitType::Plain, measurement->abscissa(), dud::id()};
    data.formatterType = MeasurementFormatFactory::create(constants::scatteringTrace())->type();
    auto same = TraceFactory::create(measurement.get(), data, constants::staticTrace(), nullptr);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->traceType(), constants::staticTrace());
    EXPECT_EQ(same->traceConfigurationDisplayingName(), "Static");
    EXPECT_EQ(same->impedances(), nullptr);
    // The comparison is exact, which holds only if equal abscissas skip the resampling;
    // interpolated values could differ in their last bits.
    ASSERT_TRUE(waitFor([&] { return same->dataStageOutput()->data() == stored; }));

    // Recorded on 2 to 4 GHz: the ends clamp, the points between interpolate.
    data.abscissa = test::linearAbscissa(3, 2e9, 4e9);
    data.values = {{10, 0}, {20, 2}, {40, 4}};
    auto narrow = TraceFactory::create(measurement.get(), data, constants::staticTrace(), nullptr);
    // The channel stands at 1, 2, 3, 4 and 5 GHz. The points 2, 3 and 4 GHz meet stored ones, 1
    // GHz takes the value stored at 2 GHz and 5 GHz takes the one stored at 4 GHz.
    const QList<Complex> expected{{10, 0}, {10, 0}, {20, 2}, {40, 4}, {40, 4}};
    ASSERT_TRUE(waitFor([&] { return narrow->dataStageOutput()->data() == expected; }));

    // A stored abscissa with NaN is always resampled, never taken as equal.
    std::vector<double> withNan = test::linearPoints(points, 1e9, 5e9);
    // NaN compares unequal even to itself, so an abscissa holding one cannot match the channel's.
    // Only the number of resulting points is checked, not their values.
    withNan[2] = std::nan("");
    EXPECT_EQ(resampleValues(ValueAbscissa(withNan), stored, *measurement->abscissa()).size(), points);

    // Every channel change starts again from the stored values: three changes equal one.
    sweep(7, 1.5e9, 3.5e9);
    // These four points lie at 0.5, 2.33, 4.17 and 6 GHz, so the value stored at 3 GHz is not
    // among them. Resampling this result for the next sweep instead of the stored values would
    // lose it, and the comparison below would fail.
    sweep(4, 0.5e9, 6e9);
    sweep(9, 1e9, 4.2e9);
    // The expected list goes in one step from the three stored values to the channel's present
    // nine points.
    const QList<Complex> once =
        resampleValues(*test::linearAbscissa(3, 2e9, 4e9), data.values, *measurement->abscissa());
    ASSERT_TRUE(waitFor([&] { return narrow->dataStageOutput()->data() == once; }));
    EXPECT_EQ(narrow->output()->abscissa()->size(), 9);

    // Detached and attached again, as a view does: one chain of eight stages, the same values.
    auto* narrowStatic = qobject_cast<StaticTrace*>(narrow.get());
    // Taking the storage away must empty the pipeline. If stages stayed behind, attaching again
    // would add a second chain to them and the count would exceed eight.
    narrowStatic->setDataStorage(nullptr);
    EXPECT_EQ(std::as_const(*narrowStatic).pipeline().size(), 0);
    narrowStatic->setDataStorage(measurement.get());
    EXPECT_EQ(std::as_const(*narrowStatic).pipeline().size(), 8);
    ASSERT_TRUE(waitFor([&] { return narrow->dataStageOutput()->data() == once; }));

    // Other data of another size is refused; of the right size it runs through the whole chain.
    EXPECT_FALSE(narrow->setInputData(QList<Complex>(3)));
    // The size to match is that of the channel's abscissa, nine points since the last sweep. The
    // three values refused above equal the number originally stored, which does not count.
    const QList<Complex> replaced(9, Complex(7, 7));
    EXPECT_TRUE(narrow->setInputData(replaced));
    ASSERT_TRUE(waitFor([&] { return narrow->dataStageOutput()->data() == replaced; }));
}

// Captures a measured trace into a memory trace shown by a MemoryTraceView, then changes the
// parent one setting at a time to see which settings follow, which stay, and that the captured
// values themselves do not move.
TEST_F(MeasuredTraceTest, MemoryTraceCapturesItsParentAndFollowsItsProcessing)
{
    const int points = 201;
    sweep(points, 10e6, 2.01e9);
    connectRotatingThru(manager.simBench(), 1e-9);
    auto parent = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(parent);
    parent->requestSetFormat(trace::DataFormat::Real);
    ASSERT_TRUE(runOnce());
    // A copy taken before any processing stage. It serves as the reference to the end of the test,
    // even after the parent has been swept again.
    const QList<Complex> captured = parent->dataStageOutput()->data();
    ASSERT_EQ(captured.size(), points);

    const StaticTraceData snapshot = snapshotOf(*parent);
    EXPECT_EQ(snapshot.values, captured);
    EXPECT_EQ(snapshot.abscissa, parent->dataStageOutput()->abscissa());
    EXPECT_EQ(snapshot.formatterType, defineTraceFormatter(*parent)->type());
    auto memory = TraceFactory::create(measurement.get(), snapshot, constants::memoryTrace(), nullptr);
    ASSERT_TRUE(memory);
    auto* memoryTrace = qobject_cast<MemoryTrace*>(memory.get());
    ASSERT_TRUE(memoryTrace);
    EXPECT_EQ(memoryTrace->supportedStages().indexOf(constants::conversion()), 5);
    EXPECT_EQ(defineTraceFormatter(*memory)->type(), snapshot.formatterType);
    // The view takes ownership, so memory is null from here on. The object itself does not move:
    // memoryTrace and memoryOf stay valid until the view is destroyed.
    auto view = std::make_unique<MemoryTraceView>(parent.get(), nullptr, nullptr, std::move(memory), nullptr);
    ITrace* memoryOf = view->trace();
    EXPECT_EQ(view->dataTrace(), memoryTrace);
    memoryOf->requestSetFormat(trace::DataFormat::Real);
    ASSERT_TRUE(waitFor([&] { return memoryOf->output()->data().size() == points; }));
    for (int i = 0; i < points; i += 20)
        EXPECT_DOUBLE_EQ(memoryOf->output()->data()[i].real(), captured[i].real()) << i;

    // The parent's phase offset reaches the memory trace.
    parent->requestSetPhaseOffset(90);
    // The expected value is computed from the captured data, not read from the parent, so a parent
    // and a memory trace that were wrong in the same way would still be noticed.
    const auto turned = [&](int i) { return (captured[i] * vna::phaseOffsetForPoint(90)).real(); };
    // The memory trace follows with some delay, so one point is awaited before the others are
    // compared.
    ASSERT_TRUE(waitFor([&] { return std::abs(memoryOf->output()->data()[10].real() - turned(10)) < 1e-9; }));
    for (int i = 0; i < points; i += 20)
        EXPECT_NEAR(memoryOf->output()->data()[i].real(), turned(i), 1e-9) << i;

    // The window type and shape stay the memory trace's own; the range follows.
    parent->requestSetTimeDomainWindowType(trace::TimeDomainWindowType::LowpassImpulse);
    parent->requestSetTimeDomainWindowShape(trace::TimeDomainWindowShape::Maximum);
    // The parent's request has to be finished before the two stops are compared. Otherwise both
    // traces could still hold the same old value and the wait below would succeed without anything
    // having followed.
    parent->requestSetTimeDomainStop(5e-9).waitForFinished();
    ASSERT_TRUE(waitFor([&] { return memoryOf->timeDomainStop() == parent->timeDomainStop(); }));
    EXPECT_EQ(memoryOf->timeDomainWindowShape(), trace::TimeDomainWindowShape::Normal);
    // Only the gating stage's lowpass flag reaches the window type, as a step.
    EXPECT_TRUE(memoryOf->isDutLowpass());
    // The parent was set to LowpassImpulse, so a plain copy of its window type would show up here
    // as a different value.
    EXPECT_EQ(memoryOf->timeDomainWindowType(), trace::TimeDomainWindowType::LowpassStep);

    // The S-parameter's conversion reaches the memory trace's own conversion stage.
    auto* scattering = qobject_cast<ScatteringTrace*>(parent.get());
    ASSERT_TRUE(scattering);
    scattering->requestSetConversionType(trace::SParameterConversionTypes::InverseParameter);
    // The stage is looked up again on each poll and may be null in between, in which case the wait
    // simply continues.
    ASSERT_TRUE(waitFor([&] {
        const auto* conversion =
            dynamic_cast<const ConversionStage*>(memoryOf->stageByType(constants::conversion()));
        return conversion && conversion->type() == trace::SParameterConversionTypes::InverseParameter;
    }));

    // A new sweep of another device leaves the memory as captured.
    connectRotatingThru(manager.simBench(), 3e-9, 0.5);
    ASSERT_TRUE(runOnce());
    // This shows that the second sweep really brought other data. Without it, the unchanged memory
    // below would prove nothing.
    EXPECT_NE(parent->dataStageOutput()->data(), captured);
    EXPECT_EQ(memoryOf->dataStageOutput()->data(), captured);

    // Once the view is gone nothing follows any more, and nothing breaks.
    view.reset();
    // The view owned the memory trace, so memoryOf must not be used from here on. Processing the
    // events delivers anything still queued from the parent to the receivers that have gone.
    parent->requestSetPhaseOffset(0);
    QCoreApplication::processEvents();
}

// Saves a memory trace and a static trace, builds both again from their data files and settings,
// and finally uses the memory trace's data as the operand of the static trace's math.
TEST_F(MeasuredTraceTest, StoredTracesSaveAndRecall)
{
    const int points = 51;
    sweep(points, 10e6, 510e6);
    connectRotatingThru(manager.simBench(), 2e-9);
    auto parent = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(runOnce());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after the temporary folder, so it is destroyed first and writes its file while the
    // folder still exists.
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);

    // Memory trace: formatter type, data file and the four impedance keys.
    StaticTraceData snapshot = snapshotOf(*parent);
    auto memory = TraceFactory::create(measurement.get(), snapshot, constants::memoryTrace(), nullptr);
    // The real and the imaginary part go to separate keys, 75 and 1. The active impedance is left
    // alone and saved as 50, so the two cannot be mixed up unnoticed.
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
    // Reads from the group that is still open, as does the recall further down. Closing the group
    // earlier would make both look for their keys in the wrong place.
    formatter.recall(settings);
    EXPECT_EQ(formatter, snapshot.formatterType);
    StaticTraceData restored{record.values, static_cast<units::UnitType>(record.dataUnitType),
                             parent->dataStageOutput()->abscissa(), formatter};
    // Recall gets only the settings, not the data file. The values, abscissa and formatter
    // therefore have to be read beforehand and given to the factory; recall then adds the rest,
    // here the impedances.
    auto recalled = TraceFactory::create(measurement.get(), restored, constants::memoryTrace(), nullptr);
    recalled->recall(settings);
    settings.endGroup();
    EXPECT_EQ(recalled->impedances()->testImpedance(), Complex(75, 1));
    EXPECT_EQ(recalled->impedances()->activeImpedance(), Complex(50, 0));
    ASSERT_TRUE(waitFor([&] { return recalled->dataStageOutput()->data() == snapshot.values; }));

    // Absent keys (an older state) keep the impedances the memory trace has.
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    recalled->recall(empty);
    // The value 75 + 1j differs from the 50 that the untouched impedance shows, so a recall that
    // put a default in place of the absent keys would be noticed.
    EXPECT_EQ(recalled->impedances()->testImpedance(), Complex(75, 1));
    EXPECT_EQ(recalled->impedances()->activeImpedance(), Complex(50, 0));

    // Static trace: formatter type, data file and the stage settings.
    auto stat = TraceFactory::create(measurement.get(), snapshot, constants::staticTrace(), nullptr);
    auto* staticTrace = qobject_cast<StaticTrace*>(stat.get());
    ASSERT_TRUE(staticTrace);
    // The stage lookup returns a const pointer, so the cast is needed to set the delay on the
    // stage itself.
    auto* delay = const_cast<TraceDataElectricalDelayStage*>(
        dynamic_cast<const TraceDataElectricalDelayStage*>(stat->stageByType(constants::electricalDelay())));
    delay->requestSetElectricalDelay(2e-9);
    staticTrace->requestSetMathOperation(trace::MathOperation::Division);
    settings.beginGroup("static");
    stat->save(settings, dir.filePath("static"));
    settings.endGroup();
    const DataSourceRecord staticRecord = readDataSourceRecord(dir.filePath("static"));
    EXPECT_EQ(staticRecord.values, snapshot.values);
    // This time the abscissa is built from the saved record as well, so the static trace comes
    // back without help from the trace it was taken from.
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
    // The recalled 2 ns would spoil the quotient: point 7 lies at 80 MHz, where 2 ns is 0.16 of a
    // turn, so the real part would be about 0.54 instead of 1.
    delay->requestSetElectricalDelay(0);
    // The division was already recalled, so only the operand is missing. The memory trace was made
    // from the same snapshot, which makes the quotient one.
    backStatic->requestSetMathData(qobject_cast<StaticTraceBase*>(memory.get())->sharedSourceData());
    // The size is checked before point 7 is read, because the output may not be complete while it
    // is being polled.
    ASSERT_TRUE(waitFor([&] {
        const auto& values = back->output()->data();
        return values.size() == points && std::abs(values[7].real() - 1.0) < 1e-12;
    }));
    backStatic->requestSetMathData(nullptr);
    ASSERT_TRUE(waitFor(
        [&] { return std::abs(back->output()->data()[7].real() - snapshot.values[7].real()) < 1e-12; }));
}

// Trace-level settings ---------------------------------------------------------------------------

TEST_F(MeasuredTraceTest, TraceSettingsReachTheirStagesAndReprocessWithoutANewSweep)
{
    const int points = 101;
    sweep(points, 10e6, 1.01e9);
    connectRotatingThru(manager.simBench(), 2e-9);
    auto trace = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    trace->requestSetFormat(trace::DataFormat::Real);
    ASSERT_TRUE(runOnce());
    // The data before any processing stage, from which the expected outputs below are computed.
    const QList<Complex> raw = trace->dataStageOutput()->data();
    ASSERT_TRUE(waitFor([&] { return trace->output()->data().size() == points; }));

    // The phase offset is applied to the data already collected.
    QSignalSpy phaseChanged(trace.get(), &ITrace::phaseOffsetChanged);
    ASSERT_TRUE(test::waitFinished(trace->requestSetPhaseOffset(90)));
    EXPECT_EQ(trace->phaseOffset(), 90);
    EXPECT_EQ(phaseChanged.count(), 1);
    for (int i = 0; i < points; i += 10)
        EXPECT_NEAR(trace->output()->data()[i].real(), (raw[i] * vna::phaseOffsetForPoint(90)).real(), 1e-9)
            << i;

    // The same value again announces nothing but still reprocesses; a property write is a request.
    ASSERT_TRUE(test::waitFinished(trace->requestSetPhaseOffset(90)));
    EXPECT_EQ(phaseChanged.count(), 1);
    // setProperty returns true if the property exists and accepts the value, but gives nothing to
    // wait on. The output is therefore polled until it is back at the raw data.
    ASSERT_TRUE(trace->setProperty("phaseOffset", 0.0));
    ASSERT_TRUE(
        waitFor([&] { return std::abs(trace->output()->data()[10].real() - raw[10].real()) < 1e-12; }));
    EXPECT_EQ(phaseChanged.count(), 2);

    // The settings the time domain and the gating share stay alike in both stages.
    const auto* gating = dynamic_cast<const TraceDataGatingStage*>(trace->stageByType(constants::gating()));
    ASSERT_TRUE(gating);
    ASSERT_TRUE(test::waitFinished(
        trace->requestSetTimeDomainWindowType(trace::TimeDomainWindowType::LowpassImpulse)));
    EXPECT_TRUE(trace->isDutLowpass());
    // The flag is already true here, as just checked, yet the request still turns the impulse into
    // a step. Setting the flag chooses the window type and is not skipped for an equal value.
    ASSERT_TRUE(test::waitFinished(trace->requestSetIsDutLowpass(true)));
    EXPECT_EQ(trace->timeDomainWindowType(), trace::TimeDomainWindowType::LowpassStep);
    ASSERT_TRUE(test::waitFinished(trace->requestSetIsDutLowpass(false)));
    EXPECT_EQ(trace->timeDomainWindowType(), trace::TimeDomainWindowType::Bandpass);
    QSignalSpy unitChanged(trace.get(), &ITrace::timeDomainUnitChanged);
    ASSERT_TRUE(test::waitFinished(trace->requestSetTimeDomainUnit(vna::ValueDimension::Distance)));
    EXPECT_EQ(gating->unit(), vna::ValueDimension::Distance);
    EXPECT_EQ(trace->timeDomainUnit(), vna::ValueDimension::Distance);
    EXPECT_GE(unitChanged.count(), 1);
    ASSERT_TRUE(test::waitFinished(trace->requestSetReflectionType(vna::ReflectionType::RoundTrip)));
    EXPECT_EQ(gating->reflectionType(), vna::ReflectionType::RoundTrip);
    ASSERT_TRUE(test::waitFinished(trace->requestSetDCEnabled(false)));
    ASSERT_TRUE(test::waitFinished(trace->requestSetDCManualValue(0.5)));
    EXPECT_FALSE(gating->DCEnabled());
    EXPECT_EQ(gating->DCManualValue(), 0.5);
    // Back to time before the gate limits below are given in seconds.
    ASSERT_TRUE(test::waitFinished(trace->requestSetTimeDomainUnit(vna::ValueDimension::Time)));

    // Gating switched on reprocesses the collected data: a gate around zero removes the thru's
    // delay of 2 ns almost entirely.
    ASSERT_TRUE(test::waitFinished(trace->requestSetGatingStart(-0.5e-9)));
    ASSERT_TRUE(test::waitFinished(trace->requestSetGatingStop(0.5e-9)));
    EXPECT_DOUBLE_EQ(trace->gatingCenter(), 0.0);
    ASSERT_TRUE(trace->isGatingAvailable());
    ASSERT_TRUE(test::waitFinished(trace->requestSetGatingModeEnabled(true)));
    ASSERT_TRUE(test::waitFinished(trace->requestSetFormat(trace::DataFormat::LinMag)));
    // The middle of the band, index 50, is used because gating distorts the values near the ends
    // of a sweep.
    const int middle = points / 2;
    // The thru has magnitude 1 and stands at 2 ns, outside the gate from -0.5 to 0.5 ns, so only a
    // small remainder may be left.
    EXPECT_LT(trace->output()->data()[middle].real(), 0.2);
    ASSERT_TRUE(test::waitFinished(trace->requestSetGatingType(vna::SelectionType::Notch)));
    // The notch takes out what the gate passed before and keeps the rest, so the thru comes back
    // close to its full magnitude.
    EXPECT_GT(trace->output()->data()[middle].real(), 0.8);
}

// A trace holds the storage of its time-domain and gating transforms (their FFT plans, some 2 KiB a
// trace, live or held by the undo history) only once it has transformed: one swept with both off
// holds none; its time domain switched on makes the time domain's with the sweep it then
// transforms, and the gate's waits for the gate.
TEST_F(MeasuredTraceTest, TransformStorageMadeByTheFirstTransform)
{
    const int points = 101;
    sweep(points, 10e6, 1.01e9);
    connectRotatingThru(manager.simBench(), 2e-9);
    auto trace = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(trace);
    const auto* timeDomain = dynamic_cast<const TraceDataTimeDomainTransformationStage*>(
        trace->stageByType(constants::timeDomain()));
    const auto* gating = dynamic_cast<const TraceDataGatingStage*>(trace->stageByType(constants::gating()));
    ASSERT_TRUE(timeDomain && gating);
    ASSERT_TRUE(runOnce());
    // The complete output is awaited first, so that the two checks below do not pass merely
    // because processing has not yet taken place.
    ASSERT_TRUE(waitFor([&] { return trace->output()->data().size() == points; }));
    EXPECT_FALSE(timeDomain->processor().transformsPrepared());
    EXPECT_FALSE(gating->processor().transformPrepared());

    // The range is set while the time domain is still off, and the sweep that follows is the first
    // to be transformed with it.
    ASSERT_TRUE(test::waitFinished(trace->requestSetTimeDomainStart(0)));
    ASSERT_TRUE(test::waitFinished(trace->requestSetTimeDomainStop(10e-9)));
    ASSERT_TRUE(test::waitFinished(trace->requestSetTimeDomainModeEnabled(true)));
    ASSERT_TRUE(runOnce());
    // Both conditions are needed: the axis in seconds shows that the time domain has reached the
    // output, and the flag shows that its storage was made for it.
    ASSERT_TRUE(waitFor([&] {
        return trace->output()->abscissa()->unitType() == units::UnitType::Second &&
               timeDomain->processor().transformsPrepared();
    })) << "the time domain made no transform";
    // The two stages keep separate storage, so a transform in the time domain must not prepare the
    // one of the gate.
    EXPECT_FALSE(gating->processor().transformPrepared());

    ASSERT_TRUE(test::waitFinished(trace->requestSetGatingStart(-0.5e-9)));
    ASSERT_TRUE(test::waitFinished(trace->requestSetGatingStop(0.5e-9)));
    ASSERT_TRUE(trace->isGatingAvailable());
    ASSERT_TRUE(test::waitFinished(trace->requestSetGatingModeEnabled(true)));
    ASSERT_TRUE(runOnce());
    EXPECT_TRUE(waitFor([&] { return gating->processor().transformPrepared(); })) << "the gate made no transform";
}

TEST_F(MeasuredTraceTest, ChannelCableCorrectionReachesTimeDomainAndGating)
{
    // The trace is given a pointer to these settings. Declared before the trace, they are
    // destroyed after it.
    CableCorrectionSettings cable;
    cable.setLoss(0.25);
    auto trace = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, &cable);
    const auto* timeDomain = dynamic_cast<const TraceDataTimeDomainTransformationStage*>(
        trace->stageByType(constants::timeDomain()));
    const auto* gating = dynamic_cast<const TraceDataGatingStage*>(trace->stageByType(constants::gating()));
    ASSERT_TRUE(timeDomain && gating);
    // The loss was set before the trace was made and is read here without a wait, so it must have
    // been taken over on creation. The settings changed below have to follow by notification
    // instead.
    EXPECT_EQ(timeDomain->cableLoss(), 0.25);
    cable.setIsEnabled(true);
    cable.setVelocityFactor(0.66);
    cable.setFrequency(2e9);
    // Only the gating stage's velocity factor is awaited; the values of the time domain are then
    // expected to be there already, including the frequency, which was set last.
    ASSERT_TRUE(waitFor([&] { return gating->cableVelocityFactor() == 0.66; }));
    EXPECT_TRUE(timeDomain->cableCorrectionEnabled());
    EXPECT_TRUE(gating->cableCorrectionEnabled());
    EXPECT_EQ(timeDomain->cableVelocityFactor(), 0.66);
    EXPECT_EQ(timeDomain->cableFrequency(), 2e9);
}

// Memory traces of a trace view ------------------------------------------------------------------

class MemoryTracesTest : public MeasuredTraceTest
{
protected:
    // Builds a view that owns a new trace on the fixture's measurement. It is given pointers to
    // colors and undo, so it must not outlive the fixture; the tests hold the views as local
    // variables.
    std::unique_ptr<TraceView> viewOn(const TraceConfiguration& configuration)
    {
        return std::make_unique<TraceView>(TraceFactory::create(measurement.get(), configuration, nullptr),
                                           &colors, measurement.get(), QThread::currentThread(), nullptr,
                                           nullptr, &undo);
    }

    static QStringList names(const MemoryTraceCollection& list)
    {
        QStringList result;
        for (int row = 0; row < list.size(); ++row)
            result << list.data(list.index(row), MemoryTraceCollection::DisplayingNameRole).toString();
        return result;
    }

    // These two are shared by the views of a test and are destroyed only after the test body and
    // its local views have ended.
    ColorProvider colors;
    objkit::UndoManager undo;
};

// Walks the memory list through its states in order: single capture, buffer, full buffer, removal,
// buffer switched off, and clearing by a new abscissa. Later steps build on the rows left by
// earlier ones.
TEST_F(MemoryTracesTest, CaptureListBufferAndClear)
{
    sweep(21, 10e6, 210e6);
    connectRotatingThru(manager.simBench(), 1e-9);
    const auto view = viewOn({constants::scatteringTrace(), {1, 0}});
    ASSERT_TRUE(runOnce());
    MemoryTraceController& memory = *view->memoryTraceController();
    MemoryTraceCollection& list = *memory.traces();
    // With nothing active the index is -1 and the pointer is null; the two are kept in step.
    EXPECT_EQ(memory.activeTraceIndex(), -1);
    EXPECT_EQ(memory.activeTrace(), nullptr);

    // Without the buffer each capture replaces the one before and becomes active.
    memory.addMemoryTrace();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]->trace()->dataStageOutput()->data(), view->dataTrace()->dataStageOutput()->data());
    // This pointer is kept only to compare addresses. The next capture replaces the view, so it
    // must not be dereferenced afterwards.
    MemoryTraceView* first = list[0];
    memory.addMemoryTrace();
    ASSERT_EQ(list.size(), 1);
    EXPECT_NE(list[0], first);
    EXPECT_EQ(memory.activeTraceIndex(), 0);
    EXPECT_TRUE(list[0]->chartTrace()->isVisible());

    // A capture while the memory is hidden is created hidden; a whole list of traces follows.
    memory.setMemoryVisible(false);
    // From here on captures are appended, so the next one becomes row 1 beside the one already
    // there.
    memory.setIsMemoryBufferEnabled(true);
    memory.addMemoryTrace();
    EXPECT_FALSE(list[1]->chartTrace()->isVisible());
    memory.setVisibleForAllTraces(true);
    EXPECT_TRUE(list[1]->chartTrace()->isVisible());
    memory.setMemoryVisible(true);

    // The buffer holds 100; one more is ignored until one goes.
    QSignalSpy available(&memory, &MemoryTraceController::memoryInsertionAvailableChanged);
    // The loop relies on each capture adding a row, which holds while the buffer is enabled and
    // below its limit of 100. If captures were refused earlier, it would not end.
    while (list.size() < MemoryTraceController::maximumBufferSize)
        memory.addMemoryTrace();
    EXPECT_FALSE(memory.isMemoryInsertionAvailable());
    EXPECT_GT(available.count(), 0);
    memory.addMemoryTrace();
    EXPECT_EQ(list.size(), 100);
    // The newest row, index 99, stays active; the refused capture has not moved it.
    EXPECT_EQ(memory.activeTraceIndex(), 99);
    // Valid rows run from 0 to 99, so 100 and -1 lie just outside at either end and must change
    // nothing.
    memory.removeMemoryTrace(100);
    memory.removeMemoryTrace(-1);
    EXPECT_EQ(list.size(), 100);
    memory.removeActiveMemoryTrace();
    EXPECT_TRUE(memory.isMemoryInsertionAvailable());

    // Rows are named by their number; a removal renames the rows after it.
    memory.removeAllMemoryTraces();
    for (int i = 0; i < 3; ++i)
        memory.addMemoryTrace();
    MemoryTraceView* second = list[1];
    memory.removeMemoryTrace(0);
    // Pending events are run before the names are read, since the renaming need not have happened
    // when the removal returns.
    QCoreApplication::processEvents();
    EXPECT_EQ(names(list), (QStringList{"Memory Trace 1", "Memory Trace 2"}));
    memory.addMemoryTrace();

    // Switching the buffer off keeps the active memory trace only.
    memory.activateMemory(second);
    // The view captured as row 1 moved to row 0 with the removal above, and the index follows the
    // view.
    EXPECT_EQ(memory.activeTraceIndex(), 0);
    // Row 1 is made active on purpose: after the buffer is switched off it becomes row 0, which
    // shows that the active row was kept and not simply the first one.
    memory.activateMemory(list[1]);
    memory.setIsMemoryBufferEnabled(false);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(memory.activeTraceIndex(), 0);
    memory.activateMemory(nullptr);
    EXPECT_EQ(memory.activeTraceIndex(), -1);

    // A new abscissa of the trace clears the memory, even one of the same points.
    memory.addMemoryTrace();
    // The same abscissa is set again, so there is no difference in the points. The memory is
    // cleared by the update itself, not by a comparison.
    ASSERT_TRUE(
        test::waitFinished(measurement->requestUpdateAbscissa(measurement->stimulusKeeper()->abscissa())));
    ASSERT_TRUE(waitFor([&] { return list.isEmpty(); }));
    EXPECT_EQ(memory.activeTrace(), nullptr);
}

// Checks what a captured memory takes over from its trace, such as format, colour, order and
// visibility, and then the other direction, where the memory becomes the operand of the trace's
// math.
TEST_F(MemoryTracesTest, MemoryFollowsTheTraceAndFeedsItsMath)
{
    const int points = 31;
    sweep(points, 10e6, 310e6);
    connectRotatingThru(manager.simBench(), 1e-9, 0.8);
    const auto view = viewOn({constants::scatteringTrace(), {1, 0}});
    view->chartTrace()->setColor(QColor(100, 0, 0));
    ASSERT_TRUE(runOnce());
    ASSERT_TRUE(test::waitFinished(view->requestSetFormat(trace::TraceFormat::LinMag)));
    MemoryTraceController& memory = *view->memoryTraceController();

    // The display format, the colour and the stacking follow the trace.
    memory.addMemoryTrace();
    MemoryTraceView* captured = memory.activeTrace();
    ASSERT_TRUE(captured);
    ASSERT_TRUE(waitFor([&] { return captured->trace()->format() == trace::DataFormat::LinMag; }));
    EXPECT_EQ(captured->chartTrace()->color(), memoryTraceColor(QColor(100, 0, 0), false));
    // The memory lies 0.1 below its trace in the stacking order, so the live trace is drawn over
    // it.
    EXPECT_DOUBLE_EQ(captured->chartTrace()->z(), view->chartTrace()->z() - 0.1);
    ASSERT_TRUE(test::waitFinished(view->requestSetFormat(trace::TraceFormat::Phase)));
    EXPECT_EQ(captured->trace()->format(), trace::DataFormat::Phase);
    EXPECT_EQ(captured->chartTrace()->scale()->step(), view->scale()->step());
    ASSERT_TRUE(test::waitFinished(view->requestSetFormat(trace::TraceFormat::LinMag)));
    view->dataTrace()->requestSetSmoothingAperture(3);
    ASSERT_TRUE(waitFor([&] { return captured->trace()->smoothingAperture() == 3; }));

    // Hiding the trace hides its memory; showing it brings the memory back while it is shown.
    view->setVisible(false);
    EXPECT_FALSE(captured->chartTrace()->isVisible());
    view->setVisible(true);
    EXPECT_TRUE(captured->chartTrace()->isVisible());

    // Normalize: data to memory, memory hidden, data divided by it.
    view->normalize();
    EXPECT_FALSE(memory.memoryVisible());
    // Normalizing captures again, and with the buffer off that replaces the view captured pointed
    // to. The memory is therefore fetched anew below through activeTrace.
    auto* measured = qobject_cast<MeasuringTraceBase*>(view->dataTrace());
    ASSERT_TRUE(waitFor([&] { return measured->mathOperation() == trace::MathOperation::Division; }));
    // The output is |data / memory| (LinMag), or |data| without an operand.
    const QList<Complex> memoryValues = memory.activeTrace()->trace()->dataStageOutput()->data();
    const auto follows = [&](bool withMemory) {
        const auto& values = view->dataTrace()->output()->data();
        const auto& data = view->dataTrace()->dataStageOutput()->data();
        // A wrong size counts as not yet following. This makes waitFor try again and keeps the
        // indices below within both lists.
        if (values.size() != points || data.size() != points)
            return false;
        for (int i = 0; i < points; i += 5) {
            const double expected = std::abs(withMemory ? data[i] / memoryValues[i] : data[i]);
            if (std::abs(values[i].real() - expected) > 1e-9)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor([&] { return follows(true); }));
    // The memory has just been taken from the same data, so the quotient is one.
    EXPECT_NEAR(view->dataTrace()->output()->data()[5].real(), 1.0, 1e-12);
    // The thru drops from gain 0.8 to 0.4 while the memory keeps the older sweep, so the quotient
    // falls to about 0.5. A memory that moved along with the data would still give one and fail
    // the limit of 0.9.
    connectRotatingThru(manager.simBench(), 1e-9, 0.4);
    ASSERT_TRUE(runOnce());
    ASSERT_TRUE(waitFor([&] { return follows(true); }));
    EXPECT_LT(view->dataTrace()->output()->data()[5].real(), 0.9);

    // Without an active memory the math has no operand and the data passes unchanged.
    memory.activateMemory(nullptr);
    ASSERT_TRUE(waitFor([&] { return follows(false); }));

    // Subtract on a static trace does nothing.
    StaticTraceData snapshot = snapshotOf(*view->dataTrace());
    TraceView stored(TraceFactory::create(measurement.get(), snapshot, constants::staticTrace(), nullptr),
                     &colors, measurement.get(), QThread::currentThread(), nullptr, nullptr, &undo);
    // The view would normally capture a memory for the subtraction, so the empty list shows that
    // nothing was begun.
    stored.subtract();
    EXPECT_TRUE(stored.memoryTraceController()->traces()->isEmpty());
}

// The same actions as on a single view, but started on the controller and applied to the two
// traces of the channel at once.
TEST_F(MemoryTracesTest, ChannelWideMemoryActions)
{
    sweep(11, 10e6, 110e6);
    TraceController controller(measurement.get(), {constants::scatteringTrace()}, QThread::currentThread(),
                               nullptr, &undo);
    controller.addTrace({constants::scatteringTrace(), {1, 0}});
    controller.addTrace({constants::scatteringTrace(), {0, 0}});
    ASSERT_TRUE(runOnce());
    // Looks up the row's memory controller on each call; row 0 is S21 and row 1 is S11, in the
    // order they were added.
    const auto memoriesOf = [&](int row) { return (*controller.traces())[row]->memoryTraceController(); };
    controller.addMemoryForAllTraces();
    EXPECT_EQ(memoriesOf(0)->traces()->size(), 1);
    EXPECT_EQ(memoriesOf(1)->traces()->size(), 1);
    controller.subtractAll();
    // Both rows are checked, as an action reaching only the first or the active trace would
    // otherwise go unnoticed. The operation is awaited, after which the memory must already be
    // hidden.
    for (int row = 0; row < 2; ++row) {
        auto* measured = qobject_cast<MeasuringTraceBase*>((*controller.traces())[row]->dataTrace());
        ASSERT_TRUE(waitFor([&] { return measured->mathOperation() == trace::MathOperation::Substraction; }));
        EXPECT_FALSE(memoriesOf(row)->memoryVisible());
    }
    controller.removeAllMemoryTraces();
    EXPECT_TRUE(memoriesOf(0)->traces()->isEmpty());
    EXPECT_TRUE(memoriesOf(1)->traces()->isEmpty());
}

TEST_F(MemoryTracesTest, SaveAndRecallWithTheTrace)
{
    const int points = 11;
    sweep(points, 10e6, 110e6);
    connectRotatingThru(manager.simBench(), 1e-9);
    const auto view = viewOn({constants::scatteringTrace(), {1, 0}});
    ASSERT_TRUE(runOnce());
    MemoryTraceController& memory = *view->memoryTraceController();
    // Without the buffer the second capture would replace the first, and there would be only one
    // file to save.
    memory.setIsMemoryBufferEnabled(true);
    memory.addMemoryTrace();
    connectRotatingThru(manager.simBench(), 2e-9);
    ASSERT_TRUE(runOnce());
    memory.addMemoryTrace();
    // The last capture is the active one by itself. Choosing the first makes the saved index 0
    // differ from what two fresh captures would give.
    memory.activateMemory(memory.traces()->front());
    const QList<Complex> firstValues = memory.traces()->front()->trace()->dataStageOutput()->data();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir traceDir(dir.path());
    // A folder left by an earlier save is used again, without its stale files.
    ASSERT_TRUE(traceDir.mkpath("memory"));
    // Rows are saved under their index, so two memories write the files 0 and 1. A leftover 7
    // belongs to no row and has to be gone after saving.
    QFile stale(traceDir.filePath("memory/7"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.beginGroup("trace");
    view->save(settings, traceDir);
    settings.endGroup();
    EXPECT_TRUE(QFile::exists(traceDir.filePath("memory/0")));
    EXPECT_TRUE(QFile::exists(traceDir.filePath("memory/1")));
    EXPECT_FALSE(QFile::exists(traceDir.filePath("memory/7")));
    // The group has been closed, so the full path is needed: the trace's group, then the memory
    // list's own group, then the key.
    EXPECT_EQ(settings.value("trace/memory_traces/memory_buffer_enabled").toBool(), true);
    EXPECT_EQ(settings.value("trace/memory_traces/memory_active_trace").toInt(), 0);

    const auto recalled = viewOn({constants::scatteringTrace(), {1, 0}});
    settings.beginGroup("trace");
    recalled->recall(settings, traceDir);
    settings.endGroup();
    MemoryTraceController& back = *recalled->memoryTraceController();
    ASSERT_EQ(back.traces()->size(), 2);
    EXPECT_TRUE(back.isMemoryBufferEnabled());
    EXPECT_EQ(back.activeTraceIndex(), 0);
    // The two captures were taken with thrus of 1 ns and 2 ns, so rows recalled in the wrong order
    // would show here.
    EXPECT_EQ(back.traces()->front()->trace()->dataStageOutput()->data(), firstValues);

    // Files of another abscissa are dropped, and the active row goes with its entry.
    QFile::remove(traceDir.filePath("memory/0"));
    const auto shorter = viewOn({constants::scatteringTrace(), {1, 0}});
    settings.beginGroup("trace");
    shorter->recall(settings, traceDir);
    settings.endGroup();
    EXPECT_EQ(shorter->memoryTraceController()->traces()->size(), 1);
    // The memory left was row 1, now at index 0. The saved active row 0 belonged to the file that
    // is gone, so nothing is active, rather than the other memory taking its place.
    EXPECT_EQ(shorter->memoryTraceController()->activeTraceIndex(), -1);
}

// The gating view exists only while the gate is on. It reads its limits from the trace, writes
// dragged limits back to it and takes its y values from the trace's output.
TEST_F(MemoryTracesTest, GatingViewFollowsTheGateOfTheTrace)
{
    const int points = 101;
    sweep(points, 10e6, 1.01e9);
    connectRotatingThru(manager.simBench(), 2e-9);
    const auto view = viewOn({constants::scatteringTrace(), {1, 0}});
    ASSERT_TRUE(runOnce());
    ITrace* trace = view->dataTrace();
    EXPECT_EQ(view->gatingView(), nullptr);
    QSignalSpy changed(view.get(), &TraceView::gatingViewChanged);
    ASSERT_TRUE(test::waitFinished(trace->requestSetGatingModeEnabled(true)));
    ASSERT_EQ(changed.count(), 1);
    GatingView* gate = view->gatingView();
    ASSERT_TRUE(gate);
    EXPECT_TRUE(view->functionFlags().testFlag(TraceView::FunctionFlag::GatingApplied));
    EXPECT_DOUBLE_EQ(gate->startX(), trace->gatingStart());
    // The gate lies outside the frequency axis the trace shows: no value.
    EXPECT_EQ(gate->startY(), -300.0);

    // On the time axis the cursors read the trace there.
    ASSERT_TRUE(test::waitFinished(trace->requestSetTimeDomainModeEnabled(true)));
    // Above, -300 stood for no value. Once it has gone, the cursor has found the trace on the time
    // axis.
    ASSERT_TRUE(waitFor([&] { return gate->centerY() != -300.0; }));
    // The trace is read at 0.0 because the gate has not been moved yet and is centred on zero.
    EXPECT_NEAR(gate->centerY(),
                valueAtAbscissa(0.0, trace->output()->data(), *trace->output()->abscissa()).real(), 1e-12);

    // Dragging a marker reaches the trace; the trace's gate moves the cursors.
    QSignalSpy stopMoved(gate, &GatingView::stopXChanged);
    gate->setStopX(4e-9);
    // The marker passes its position on as a request, so the trace's own value is awaited before
    // the marker is read back.
    ASSERT_TRUE(waitFor([&] { return trace->gatingStop() == 4e-9; }));
    EXPECT_DOUBLE_EQ(gate->stopX(), 4e-9);
    EXPECT_GE(stopMoved.count(), 1);
    ASSERT_TRUE(test::waitFinished(trace->requestSetGatingStart(-3e-9)));
    EXPECT_DOUBLE_EQ(gate->startCursor().abscissaPosition(), -3e-9);

    ASSERT_TRUE(test::waitFinished(trace->requestSetGatingModeEnabled(false)));
    // The trace's gate is off, so the view has dropped its gating view and gate must not be used
    // any more. The count of two is one signal for switching on and one for switching off.
    EXPECT_EQ(view->gatingView(), nullptr);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace traceviews_test
