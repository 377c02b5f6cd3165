/*
 * Checks how the power calculation stage swaps the analyzer's power value for a sensor reading. A
 * chunk with one point from a sensor port starts a reading at that point's frequency and is held
 * back until the fake sensor's promise is answered; then the stage signals proceed and after it
 * the data. Other chunks pass without a reading. The fixture connects stage, sensor and a log of
 * signals, so a test calls processChunk, answers the reading by its index, lets the event loop run
 * through settle and then looks at the log.
 */
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/stages/powercalculationstage.h>
#include <dud/pipe/pipeline.h>
#include <dud/utils/futures.h>

#include <QCoreApplication>
#include <QPromise>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace dud;
using namespace dud::core;

// A sensor whose readings stay open until the test answers them. Request i has its frequency in
// frequencies[i] and its promise in promises[i], so both lists grow together and the index follows
// the order of the calls.
class FakeSensor : public PowerSensorReader
{
public:
    QFuture<std::expected<double, int>> readPower(double frequency) override
    {
        frequencies.push_back(frequency);
        promises.emplace_back(std::make_unique<QPromise<std::expected<double, int>>>());
        // The promise is started but not finished, so the stage gets a future that is still
        // running and has to wait for it.
        promises.back()->start();
        return promises.back()->future();
    }
    void answer(std::size_t i, std::expected<double, int> value)
    {
        // The result must be added before finish, because a finished promise takes no more
        // results.
        promises[i]->addResult(value);
        promises[i]->finish();
    }
    std::vector<double> frequencies;
    std::vector<std::unique_ptr<QPromise<std::expected<double, int>>>> promises;
};

// One list records both signals, so that their order can be checked and not just their number.
struct Events
{
    std::vector<std::string> order;
    devices::DeviceResponse last;
};

// Builds a response in which each of the three ports carries -5 at each point. No reading used
// below has that value, so an analyzer value left in place is easy to tell from the sensor's.
devices::DeviceResponse chunk(int points)
{
    devices::DeviceResponse r;
    r.resetPortsCount(3);
    r.resize(points);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < points; ++i)
            r.P(p)[i] = std::complex<double>(-5.0, 0.0);
    return r;
}

class PowerCalculation : public ::testing::Test
{
protected:
    // The stage joins a running pipeline and gets ten points from 1.0 to 1.9 GHz in 100 MHz steps.
    // Port 2 is the only sensor port, so chunks from other source ports need no reading.
    void SetUp() override
    {
        pipeline.add(stage);
        pipeline.requestSetState(pipe::State::Running);
        std::vector<double> f;
        for (int i = 0; i < 10; ++i)
            f.push_back(1e9 + i * 1e8);
        stage->handleEvent(std::make_shared<AbscissaChangedEvent>(std::make_shared<ValueAbscissa>(f)));
        QObject::connect(stage.get(), &PowerCalculationStage::requestProceedNextPoint,
                         [this] { events.order.push_back("proceed"); });
        QObject::connect(stage.get(), &PowerCalculationStage::dataReady,
                         [this](int, int, const devices::DeviceResponse& r) {
                             events.order.push_back("data");
                             events.last = r;
                         });
        stage->requestSetPowerSensor(sensorHandle);
        stage->requestSetPowerSensorPorts({2});
    }
    // Processes events in several rounds, since handling one event may post another. It does not
    // wait for a reading that was never answered.
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    pipe::Pipeline pipeline;
    std::shared_ptr<PowerCalculationStage> stage = std::make_shared<PowerCalculationStage>();
    std::shared_ptr<FakeSensor> sensorHandle = std::make_shared<FakeSensor>();
    // Declared after the handle, because members are initialised in the order of their declaration
    // and this reference is taken from the handle.
    FakeSensor& sensor = *sensorHandle;
    Events events;
};

TEST_F(PowerCalculation, OnePointChunksOfSensorPortsTakeTheReading)
{
    // Port 2 drives, and the single point has index 5: 1 GHz + 5 · 100 MHz = 1.5 GHz. Nothing may
    // be signalled before the answer, or the sweep would move on during the reading.
    stage->processChunk(2, 5, chunk(1));
    ASSERT_EQ(sensor.frequencies.size(), 1u);
    EXPECT_DOUBLE_EQ(sensor.frequencies[0], 1.5e9);
    EXPECT_TRUE(events.order.empty());
    sensor.answer(0, 3.25);
    settle();
    EXPECT_EQ(events.order, (std::vector<std::string>{"proceed", "data"}));
    EXPECT_EQ(events.last.P(2)[0], std::complex<double>(3.25, 0.0));

    // Clearing the log lets the next comparison cover the second chunk alone.
    events.order.clear();
    stage->processChunk(2, 6, chunk(1));
    // A failed reading is no reading: the analyzer's own value never stands in for the sensor's, so
    // a calibration fed by it fails instead of using the analyzer's numbers.
    sensor.answer(1, std::unexpected(4));
    settle();
    EXPECT_EQ(events.order, (std::vector<std::string>{"proceed", "data"}));
    EXPECT_TRUE(std::isnan(events.last.P(2)[0].real()));
}

// On a power sweep the abscissa is the level of each point (dBm), not a frequency: the sensor is read at the
// frequency the source holds there, as the sweep gives it. Over a frequency sweep that frequency is the
// abscissa's own, and without the sweep's frequencies the abscissa is read as before.
TEST_F(PowerCalculation, TheSensorIsReadAtTheFrequencyTheSourceHolds)
{
    // Eleven levels from -20 to 0 in steps of 2. Reading the abscissa as a frequency would ask the
    // sensor for -10 Hz at point 5 instead of 1 GHz.
    std::vector<double> levels;
    for (int i = 0; i < 11; ++i)
        levels.push_back(-20.0 + 2.0 * i);
    stage->handleEvent(std::make_shared<AbscissaChangedEvent>(std::make_shared<ValueAbscissa>(levels)));
    stage->requestSetPointFrequencies(QList<double>(11, 1e9));
    struct Case
    {
        int point;
        double frequency;
    };
    const Case cases[] = {{0, 1e9}, {5, 1e9}, {10, 1e9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        stage->processChunk(2, c.point, chunk(1));
        ASSERT_FALSE(sensor.frequencies.empty());
        EXPECT_DOUBLE_EQ(sensor.frequencies.back(), c.frequency);
        // The newest request is the last promise; the earlier ones have been finished and must not
        // be answered twice.
        sensor.answer(sensor.promises.size() - 1, 1e-3);
        settle();
    }
    // A frequency sweep's frequencies are its abscissa.
    std::vector<double> f;
    QList<double> held;
    for (int i = 0; i < 10; ++i) {
        f.push_back(1e9 + i * 1e8);
        held.append(f.back());
    }
    stage->handleEvent(std::make_shared<AbscissaChangedEvent>(std::make_shared<ValueAbscissa>(f)));
    stage->requestSetPointFrequencies(held);
    // Point 7 lies at 1 GHz + 7 · 100 MHz = 1.7 GHz, in the held list and in the abscissa alike.
    stage->processChunk(2, 7, chunk(1));
    EXPECT_DOUBLE_EQ(sensor.frequencies.back(), 1.7e9);
    sensor.answer(sensor.promises.size() - 1, 1e-3);
    settle();
    // Without them, the abscissa.
    stage->requestSetPointFrequencies({});
    stage->processChunk(2, 3, chunk(1));
    EXPECT_DOUBLE_EQ(sensor.frequencies.back(), 1.3e9);
    sensor.answer(sensor.promises.size() - 1, 1e-3);
    settle();
}

TEST_F(PowerCalculation, OtherChunksPassAndStateChangesDropReadings)
{
    // Two points in one chunk cannot share one reading, so the chunk goes straight through, with
    // proceed before the data even on a sensor port.
    stage->processChunk(2, 0, chunk(2));
    EXPECT_EQ(events.order, (std::vector<std::string>{"proceed", "data"}));
    events.order.clear();
    // Port 1 is not a sensor port: the data passes at once and no proceed is signalled.
    stage->processChunk(1, 0, chunk(1));
    EXPECT_EQ(events.order, (std::vector<std::string>{"data"}));
    EXPECT_TRUE(sensor.frequencies.empty());

    events.order.clear();
    // The reading is still open when the pipeline is told to stop. The answer that comes
    // afterwards must produce neither signal, and the stop must still finish.
    stage->processChunk(2, 3, chunk(1));
    const QFuture<void> stop = pipeline.requestSetState(pipe::State::Stopped);
    sensor.answer(0, 1.0);
    settle();
    EXPECT_TRUE(stop.isFinished());
    EXPECT_TRUE(events.order.empty());

    // Without a sensor the request for its ports is answered at once with an empty list, so a
    // caller does not wait for a device that is not there.
    stage->requestSetPowerSensor(nullptr);
    const auto ports = stage->requestPowerSensorPorts();
    ASSERT_TRUE(ports.isFinished());
    EXPECT_TRUE(ports.result().isEmpty());
}

} // namespace
