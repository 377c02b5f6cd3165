// A trace of the simulated analyzer's ratio measurement, from the sweep to the chart trace.
#include <dud/core/channels/ratiomeasurement.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traces/tracekinds.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <netcalc/formats/measurementformats.h>

#include <sdk/stimulus.h>

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "trace_support.h"

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;
using dud::test::waitFor;
using dud::testing::RatioMeasurementTest;

class MeasuredTraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerMeasurementFormats();
        registerTraceCreators();
        manager.simBench().setSpeedFactor(0.0);
        manager.simBench().setNoiseEnabled(false);
        const devices::DemoVnaDeviceInfo* info = nullptr;
        for (const devices::IDeviceInfo* found : *manager.foundVnaDevices()) {
            const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(found);
            if (demo && demo->modelName() == "hb6382")
                info = demo;
        }
        ASSERT_NE(info, nullptr);
        vna = manager.createVna(*info);
        vna->connectDevice();
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        measurement = std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                         QThread::currentThread(), nullptr);
    }

    void sweep(int points, double start = 1e6, double stop = 6e9, bool linear = false)
    {
        sdk::LinearStimulus::Params params;
        params.points = points;
        params.start = start;
        params.stop = stop;
        params.power = 0;
        params.ifbw = 10000;
        RatioMeasurementTest::measurePlan(*measurement)
            ->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
        std::shared_ptr<vna::IAbscissa> axis = test::linearAbscissa(points, params.start, params.stop);
        if (linear)
            axis = std::make_shared<Abscissa>(test::linearPoints(points, start, stop),
                                              utils::Range<double>{start, stop},
                                              vna::DistributionType::Linear, units::UnitType::Hertz);
        const QFuture<void> updated = measurement->requestUpdateAbscissa(axis);
        ASSERT_TRUE(waitFor([&] { return updated.isFinished(); }));
    }

    bool runOnce()
    {
        QSignalSpy finished(measurement.get(), &Measurement::finished);
        measurement->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
        return waitFor([&] { return finished.count() > 0; }, 20000);
    }

    QList<Complex> measured(const MeasureParameter& parameter)
    {
        const auto guard = measurement->data(parameter);
        return *guard;
    }

    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<RatioMeasurement> measurement;
};

TEST_F(MeasuredTraceTest, SweepReachesTheChartWithItsDirtyRanges)
{
    const int points = 401;
    sweep(points);
    auto trace = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(trace);
    auto* measuring = dynamic_cast<MeasuringTraceBase*>(trace.get());
    ASSERT_TRUE(measuring);
    EXPECT_TRUE(measuring->supportedPorts().contains(vna::ScanPorts{1, 0}));
    EXPECT_EQ(trace->traceConfigurationDisplayingName(), "S21");
    trace->requestSetFormat(trace::DataFormat::LogMag);

    ChartTrace chart(nullptr, nullptr);
    chart.setInput(trace->output());
    ASSERT_EQ(chart.tracePoints().size(), std::size_t(points));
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
    for (int i = 0; i < points; i += 50)
        EXPECT_NEAR(output[i].real(), vna::logMag(s21[i]), 1e-9) << i;
    EXPECT_EQ(trace->output()->unitType(), units::UnitType::Decibel);
    const Charts::Span y = chart.domain()->yRange();
    EXPECT_NEAR(chart.tracePoints()[200].y, (output[200].real() - y.min) / (y.max - y.min), 1e-5);

    // A format change reprocesses the sweep at hand from the format stage.
    chart.data()->dirtyRange()->pop(true);
    trace->requestSetFormat(trace::DataFormat::Phase);
    for (int i = 0; i < points; i += 50)
        EXPECT_NEAR(trace->output()->data()[i].real(), vna::phase(s21[i]), 1e-9) << i;
    EXPECT_EQ(chart.data()->dirtyRange()->ranges(), (std::vector<Charts::Range<int>>{{0, points}}));
}

TEST_F(MeasuredTraceTest, EveryKindSubscribesOnTheSimulatedAnalyzer)
{
    sweep(51);
    struct Row
    {
        const TraceType& type;
        vna::ScanPorts ports;
        const char* name;
    };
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
        EXPECT_TRUE(
            std::any_of(values.begin(), values.end(), [](const Complex& v) { return v != Complex(); }));
    }
    // Removing a trace ends its subscription.
    EXPECT_EQ(RatioMeasurementTest::totalSubscriptions(*measurement), 4);
    traces.clear();
    EXPECT_EQ(RatioMeasurementTest::totalSubscriptions(*measurement), 0);
}

// A line of 5 ns between ports 1 and 2 against a flush thru: the analyzer's own paths delay both
// alike, so the transmission's impulse (band-pass and low-pass) and its low-pass step stand 5 ns
// later with the line.
TEST_F(MeasuredTraceTest, DelayLineShowsItsDelayInTheTimeDomain)
{
    const int points = 401;
    sweep(points, 10e6, 4.01e9, true); // the harmonic grid f = n · 10 MHz
    auto trace = TraceFactory::create(measurement.get(), {constants::scatteringTrace(), {1, 0}}, nullptr);
    ASSERT_TRUE(trace);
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
        manager.simBench().connectThru(0, 1, [delay](double f) {
            const Complex s21 = std::polar(1.0, -2 * std::numbers::pi * f * delay);
            return std::array<Complex, 4>{Complex(), s21, s21, Complex()};
        });
        stage->requestSetType(type);
        EXPECT_TRUE(runOnce());
        const auto axis = trace->output()->abscissa();
        EXPECT_EQ(axis->unitType(), units::UnitType::Second);
        const auto& values = trace->output()->data();
        int peak = 0;
        for (int i = 1; i < values.size(); ++i)
            if (std::abs(values[i].real()) > std::abs(values[peak].real()))
                peak = i;
        if (type != trace::TimeDomainWindowType::LowpassStep)
            return axis->at(peak);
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
        EXPECT_NEAR(eventTime(5e-9, type) - flush, 5e-9, 0.1e-9);
    }
}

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
    EXPECT_EQ(portsChanged.count(), 1);
    EXPECT_EQ(measuring->ports(), (vna::ScanPorts{0, 0}));
    EXPECT_EQ(std::as_const(*static_cast<TraceBase*>(measuring)).pipeline().size(), 0);
}

} // namespace
