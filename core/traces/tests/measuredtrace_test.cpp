// A trace of the simulated analyzer's ratio measurement, from the sweep to the chart trace.
#include <dud/core/channels/ratiomeasurement.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/charttrace.h>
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

    void sweep(int points)
    {
        sdk::LinearStimulus::Params params;
        params.points = points;
        params.start = 1e6;
        params.stop = 6e9;
        params.power = 0;
        params.ifbw = 10000;
        RatioMeasurementTest::measurePlan(*measurement)
            ->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
        const QFuture<void> updated =
            measurement->requestUpdateAbscissa(test::linearAbscissa(points, params.start, params.stop));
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
