/*
 * Runs sweeps on simulated analyzers and checks what the scanner delivers. The fixture connects an
 * analyzer on a bench without noise, creates a plan and hands it to the scanner; a test sets
 * stimulus and source ports on that plan, attaches a ScanRecorder and starts. The recorder
 * collects chunks, refusals and the counts of finished and canceled scans, which the tests wait
 * for. It has to be attached before the start, because a scan can be canceled inside start()
 * itself. Other tests drive triggers, encoder, attenuators and RF output, or load the measured
 * device from a Touchstone file.
 */
#include <dud/devices/controls.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/sweepmisfit.h>

#include <sdk/connectors.h>
#include <sdk/errorcategories.h>
#include <sdk/stimulus.h>

#include <gtest/gtest.h>

#include <functional>

#include "test_helpers.h"

#include <message_log.h>

#include <QFile>
#include <QStringList>
#include <QFutureWatcher>
#include <QTemporaryDir>

namespace {

using namespace dud::devices;
using dud::devices::test::ScanRecorder;
using dud::devices::test::waitFor;

// Searches the manager's list by exact model name. Null means that there is no such model, so
// callers assert before they use the result.
const IDeviceInfo* findInfo(DeviceManager& manager, const QString& model)
{
    for (const IDeviceInfo* info : *manager.foundVnaDevices()) {
        if (info->modelName() == model) {
            return info;
        }
    }
    return nullptr;
}

class ScannerTest : public ::testing::Test
{
protected:
    // Leaves a connected analyzer with an empty plan that the scanner already knows. The function
    // returns void because gtest's ASSERT macros need that; a failure leaves only this function,
    // not the calling test. A second call replaces analyzer and plan.
    void open(const QString& model)
    {
        // With speed 0 the sweeps cost no simulated time, and without noise the results can be
        // compared to within 1e-9. A test that needs real sweep time sets the factor again after
        // open().
        manager.simBench().setSpeedFactor(0.0);
        manager.simBench().setNoiseEnabled(false);
        const IDeviceInfo* info = findInfo(manager, model);
        ASSERT_NE(info, nullptr);
        vna = manager.createVna(*info);
        vna->connectDevice();
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Connected; }));
        plan = vna->measurePlanFactory()->create();
        // The scanner gets a plain pointer while the fixture keeps the plan. Later changes to the
        // plan therefore apply to the next start without setting it again.
        vna->scanner()->setMeasurePlan(plan.get());
    }

    // Changes the current plan in place, so open() must have run first. Ports count from 0, and
    // the set hands them over in ascending order whatever order they are written in.
    void sweep(int points, double start, double stop, std::set<int> sources, double ifbw = 10000)
    {
        sdk::LinearStimulus::Params params;
        params.points = points;
        params.start = start;
        params.stop = stop;
        params.power = 0;
        params.ifbw = ifbw;
        plan->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
        plan->setSourcePorts(std::move(sources));
    }

    // The static cast holds because open() takes its info from the manager's list, which contains
    // only demos, as the manager tests check.
    sim::DemoVna& demo() { return static_cast<sim::DemoVna&>(*vna); }

    // Members are destroyed in reverse order: first the plan, then the analyzer, and last the
    // manager whose bench the analyzer was created with.
    DeviceManager manager;
    std::unique_ptr<VnaBase> vna;
    std::unique_ptr<IMeasurePlan> plan;
};

TEST_F(ScannerTest, ChunksPerSourcePortGiveTheDutThroughTheErrorBoxes)
{
    open("hb6382");
    sweep(601, 1e6, 6e9, {1, 0});
    ScanRecorder recorder(*vna->scanner());
    // Whether it is still scanning right after the start depends on the machine's load: the scan
    // may be over already. What counts is that it ran once to its end.
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.done(); }));
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(recorder.canceled, 0);
    EXPECT_FALSE(vna->scanner()->isScanning());

    // Source ports ascending, points in order, every receiver port in every chunk.
    DeviceResponse forward, reverse;
    int expectedPort = 0;
    int expectedBegin = 0;
    for (const auto& chunk : recorder.chunks) {
        // A change of port is allowed only once the previous port has delivered all 601 points, so
        // chunks of two ports cannot be mixed. With at most 256 points in a chunk, each port needs
        // at least three.
        if (chunk.activePort != expectedPort) {
            EXPECT_EQ(expectedBegin, 601);
            ++expectedPort;
            expectedBegin = 0;
        }
        EXPECT_EQ(chunk.activePort, expectedPort);
        EXPECT_EQ(chunk.begin, expectedBegin);
        EXPECT_EQ(chunk.response.receiverCount(), 2);
        EXPECT_LE(chunk.response.pointsCount(), 256);
        expectedBegin += chunk.response.pointsCount();
        // The chunks are put together by their start point into one response per source port:
        // forward for port 0, reverse for port 1.
        assign(chunk.activePort == 0 ? forward : reverse, chunk.begin, chunk.response);
    }
    // The counter ends at 1 only if the second port came, and 601 shows that it was complete as
    // well; the check inside the loop covers just the first port.
    EXPECT_EQ(expectedPort, 1);
    EXPECT_EQ(expectedBegin, 601);

    // S-parameters formed from the raw receivers equal the DUT seen through the error boxes.
    const sim::SignalModel model = manager.simBench().signalModel(2);
    // Every 37th point, from 0 to 592, gives 17 samples across the band. The 601 points have 600
    // intervals between them, hence the division by 600 in the frequency.
    for (int i = 0; i < 601; i += 37) {
        SCOPED_TRACE(i);
        const double f = 1e6 + (6e9 - 1e6) * i / 600.0;
        // Takes the gain of each receiver out of its reading and then forms test over reference.
        // What remains is the response of the device together with the port mismatches, not the
        // bare device.
        const auto raw = [&](const DeviceResponse& r, int receiver, int source) {
            return (r.T(receiver)[i] / model.errorBox(receiver, f).testGain) /
                   (r.R(source)[i] / model.errorBox(source, f).referenceGain);
        };
        // The model gives the waves for one driven port at a time. For source 1 the expected ratio
        // is b0 over a0 at index 1, while for source 0 b0 is compared as it stands.
        const auto forwardWaves = model.solve(0, f);
        const auto reverseWaves = model.solve(1, f);
        EXPECT_NEAR(std::abs(raw(forward, 0, 0) - forwardWaves.b0[0]), 0.0, 1e-9);
        EXPECT_NEAR(std::abs(raw(forward, 1, 0) - forwardWaves.b0[1]), 0.0, 1e-9);
        EXPECT_NEAR(std::abs(raw(reverse, 0, 1) - reverseWaves.b0[0] / reverseWaves.a0[1]), 0.0, 1e-9);
        EXPECT_NEAR(std::abs(raw(reverse, 1, 1) - reverseWaves.b0[1] / reverseWaves.a0[1]), 0.0, 1e-9);
        // Twelve-term check of the transmission: S21m = Et S21 / (1 - Es S11 - El S22 + Es El det).
        const sim::SMatrix s = model.connectedNetwork(f);
        const auto t = model.twelveTerms(1, 0, f);
        // The indices are receiver first and source second, from zero, so s(1, 0) is S21. This is
        // the determinant S11 S22 - S21 S12 that the formula above calls det.
        const sim::Complex det = s(0, 0) * s(1, 1) - s(1, 0) * s(0, 1);
        const sim::Complex expected =
            t.transmissionTracking * s(1, 0) /
            (1.0 - t.sourceMatch * s(0, 0) - t.loadMatch * s(1, 1) + t.sourceMatch * t.loadMatch * det);
        EXPECT_NEAR(std::abs(raw(forward, 1, 0) - expected), 0.0, 1e-9);
    }
}

TEST_F(ScannerTest, CancelEndsTheScanOnce)
{
    open("hb6382");
    manager.simBench().setSpeedFactor(1.0);
    sweep(2001, 1e6, 6e9, {0, 1}, 10); // about 200 s of real sweep time
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->start();
    // Waiting for the first chunk makes sure that the cancel meets a scan that is really running.
    ASSERT_TRUE(waitFor([&] { return !recorder.chunks.empty(); }));
    QFuture<void> done = vna->scanner()->cancel();
    // A second cancel of the same scan must give a future that finishes too, but must not lead to
    // a second canceled signal.
    QFuture<void> again = vna->scanner()->cancel();
    ASSERT_TRUE(waitFor([&] { return done.isFinished() && again.isFinished(); }));
    // The signal is waited for separately from the futures, so the test does not depend on which
    // of them comes first.
    ASSERT_TRUE(waitFor([&] { return recorder.canceled == 1; }));
    // The count is taken before the pause below. A waitFor whose condition never becomes true is
    // simply a pause of the given milliseconds, during which the recorder goes on recording; a
    // late chunk or a second signal would show in the checks after it.
    const auto chunksAtCancel = recorder.chunks.size();
    // Time itself under test: nothing more comes of the cancelled scan.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(recorder.canceled, 1);
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_EQ(recorder.chunks.size(), chunksAtCancel);
    EXPECT_FALSE(vna->scanner()->isScanning());
    EXPECT_TRUE(vna->scanner()->cancel().isFinished()); // nothing to cancel
}

TEST_F(ScannerTest, StepByStepPortDeliversOnePointPerProceed)
{
    open("hb6382");
    sweep(5, 1e9, 2e9, {0, 1});
    // Only port 1 goes step by step. Port 0 comes first and needs no proceed, which shows that the
    // setting applies per source port.
    plan->setStepByStepPorts({1});
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->start();
    // Port 0 runs through; port 1 waits for each proceed.
    ASSERT_TRUE(waitFor([&] { return !recorder.chunks.empty() && recorder.chunks.back().activePort == 1; }));
    // The first point of port 1 arrives without a proceed, and each proceed then releases the next
    // one. For five points the first four proceeds bring points 1 to 4, and the fifth ends the
    // scan.
    for (int point = 0; point < 5; ++point) {
        SCOPED_TRACE(point);
        const auto before = recorder.chunks.size();
        // Time itself under test: no point comes without a proceed.
        waitFor([] { return false; }, 30);
        EXPECT_EQ(recorder.chunks.size(), before); // nothing without a proceed
        // This refers to an element of the recorder's own list, so it is read before the proceed
        // lets another chunk be added.
        const auto& chunk = recorder.chunks.back();
        EXPECT_EQ(chunk.activePort, 1);
        EXPECT_EQ(chunk.begin, point);
        EXPECT_EQ(chunk.response.pointsCount(), 1);
        vna->scanner()->proceedToNextPoint();
        // The last proceed brings no further chunk; the finished signal is awaited after the loop
        // instead.
        if (point < 4) {
            ASSERT_TRUE(waitFor([&] { return recorder.chunks.size() == before + 1; }));
        }
    }
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
}

TEST_F(ScannerTest, StepByStepPointLeftWaitingIsCanceled)
{
    open("hb6382");
    // A point may now wait only 50 ms for its proceed. None is given here, so the scan is canceled
    // by itself after delivering its first point.
    manager.simBench().setProceedTimeoutMs(50);
    sweep(3, 1e9, 2e9, {0});
    plan->setStepByStepPorts({0});
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.canceled == 1; }));
    EXPECT_EQ(recorder.chunks.size(), 1u);
}

TEST_F(ScannerTest, ArmedScanWaitsForTheExternalTrigger)
{
    open("hb6382");
    sweep(11, 1e9, 2e9, {0});
    ScanRecorder recorder(*vna->scanner());
    ASSERT_NE(vna->triggerControl(), nullptr);
    // Arming comes before the start: the scan takes the arming when it starts and then holds back
    // its first point until the trigger.
    vna->triggerControl()->arm();
    vna->scanner()->start();
    // Time itself under test: the armed scan waits.
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(recorder.chunks.empty());
    demo().fireExternalTrigger();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    // The arming was consumed: the next scan runs at once.
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 2; }));

    // A cancel while waiting for the trigger ends at once.
    vna->triggerControl()->arm();
    vna->scanner()->start();
    QFuture<void> done = vna->scanner()->cancel();
    // The finished count stays at 2 through this canceled scan, which is why the last wait of the
    // test expects 3.
    ASSERT_TRUE(waitFor([&] { return done.isFinished() && recorder.canceled == 1; }));

    // An arming dropped before a scan took it: the next scan runs at once.
    vna->triggerControl()->arm();
    vna->triggerControl()->disarm();
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 3; }));
}

TEST_F(ScannerTest, EncoderTriggersAnArmedScan)
{
    // The encoder needs an analyzer with at least four ports, and this model has exactly four.
    // That also gives the four receivers checked below.
    open("hb3725");
    auto* encoder = vna->control<IEncoder>();
    ASSERT_NE(encoder, nullptr);
    // Asking again must return the same object, as the settings and connections made on it would
    // otherwise be lost.
    EXPECT_EQ(encoder, vna->control<IEncoder>());
    std::vector<int> counters;
    QObject::connect(encoder, &IEncoder::counterChanged, [&](int c) { counters.push_back(c); });
    encoder->setEnabled(true);
    encoder->setStart(10);
    encoder->setStep(5);
    sweep(11, 1e9, 2e9, {2});
    ScanRecorder recorder(*vna->scanner());
    vna->triggerControl()->arm();
    vna->scanner()->start();
    // The count jumps from 0 to 12 and so passes the start position 10 without triggering. What
    // matters is the count at the end of the call, not the positions in between.
    demo().encoderPulses(12); // 12: not start + k * step
    // Time itself under test: the armed scan waits.
    waitFor([] { return false; }, 30);
    EXPECT_TRUE(recorder.chunks.empty());
    demo().encoderPulses(3); // 15 = 10 + 5
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    EXPECT_EQ(recorder.chunks.front().activePort, 2);
    EXPECT_EQ(recorder.chunks.front().response.receiverCount(), 4);
    // The signal comes once per call of encoderPulses, with the new total: 12, then 12 + 3 = 15.
    EXPECT_EQ(counters, (std::vector<int>{12, 15}));
    encoder->reset();
    EXPECT_EQ(encoder->counter(), 0);
}

TEST_F(ScannerTest, TriggerOnPointWaitsForAnEventPerPoint)
{
    open("hb6382");
    sdk::ITriggerInFunction* in = nullptr;
    for (auto* connector : vna->connectors()->connectors()) {
        for (auto* function : connector->functions()) {
            // Keeps the first trigger input found among the functions of all connectors; later
            // ones are skipped.
            if (!in) {
                in = dynamic_cast<sdk::ITriggerInFunction*>(function);
            }
        }
    }
    ASSERT_NE(in, nullptr);
    in->setEnabled(true);
    // With this event setting one arming covers the whole scan, but each of the three points needs
    // a trigger of its own and arrives as a chunk of one point.
    in->setEvent(sdk::ITriggerInFunction::Event::OnPoint);
    sweep(3, 1e9, 2e9, {0});
    ScanRecorder recorder(*vna->scanner());
    vna->triggerControl()->arm();
    vna->scanner()->start();
    for (int point = 0; point < 3; ++point) {
        SCOPED_TRACE(point);
        // Time itself under test: no point comes without its event.
        waitFor([] { return false; }, 20);
        // Before its event, point n has exactly n chunks ahead of it: none at point 0, two at
        // point 2. A point that came early would break this.
        EXPECT_EQ(recorder.chunks.size(), static_cast<std::size_t>(point));
        demo().fireExternalTrigger();
        ASSERT_TRUE(waitFor([&] { return recorder.chunks.size() == static_cast<std::size_t>(point + 1); }));
        EXPECT_EQ(recorder.chunks.back().response.pointsCount(), 1);
    }
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
}

TEST_F(ScannerTest, OnePortCalibrationThroughTheScannerRecoversTheDut)
{
    open("zek29");
    const double f = 2.5e9;
    sdk::ContinousWaveStimulus::Initializer init;
    init.frequency = f;
    init.power = 0;
    init.ifbw = 1000;
    init.points = 2;
    plan->setSourcePorts({0});
    plan->setStimulus(std::make_unique<sdk::ContinousWaveStimulus>(init));
    // Each measurement has its own recorder, so its finished count starts from zero and its first
    // chunk belongs to this scan. EXPECT stands here because ASSERT cannot be used in a lambda
    // that returns a value.
    const auto measure = [&] {
        ScanRecorder recorder(*vna->scanner());
        vna->scanner()->start();
        EXPECT_TRUE(waitFor([&] { return recorder.finished == 1; }));
        const auto& r = recorder.chunks.front().response;
        return r.T(0)[0] / r.R(0)[0]; // receiver gains cancel in the calibration
    };
    auto& bench = manager.simBench();
    bench.connectLoad(0);
    // The load is measured first because an ideal load reflects nothing: its reading is the
    // constant error term, which is subtracted from each later one.
    const sim::Complex load = measure();
    bench.connectOpen(0);
    const sim::Complex a = measure() - load;
    bench.connectShort(0);
    const sim::Complex b = measure() - load;
    bench.connectDut(0);
    const sim::Complex m = measure() - load;
    // With tracking t and source match e11, the open reads a = t / (1 - e11) and the short b = -t
    // / (1 + e11), so the quotient leaves e11. For t = 1 and e11 = 0.2, a is 1.25 and b is -0.833,
    // which gives 0.417 / 2.083 = 0.2.
    const sim::Complex e11 = (a + b) / (a - b);
    // Here a * (1 - e11) is the tracking t. Solving m = t G / (1 - e11 G) for the reflection G
    // gives m / (t + e11 m).
    const sim::Complex corrected = m / (a * (1.0 - e11) + e11 * m);
    EXPECT_NEAR(std::abs(corrected - bench.signalModel(1).deviceUnderTest(f)(0, 0)), 0.0, 1e-9);

    // A standard of a given model: an offset open with 20 ps of delay.
    bench.connectOpen(
        0, [](double freq) { return std::polar(1.0, -2.0 * 2.0 * 3.141592653589793 * freq * 20e-12); });
    // The wave passes the 20 ps twice, which at 2.5 GHz turns the reflection by 36 degrees. The
    // result therefore differs clearly from the ideal open used in the calibration.
    const sim::Complex offsetOpen = measure() - load;
    // The expected value is read while the offset open is still connected to the port.
    const sim::Complex expected = bench.signalModel(1).connectedNetwork(f)(0, 0);
    EXPECT_NEAR(std::abs(offsetOpen / (a * (1.0 - e11) + e11 * offsetOpen) - expected), 0.0, 1e-9);
}

TEST_F(ScannerTest, ScanningWhileNotConnectedIsCanceledAtOnce)
{
    open("hb6382");
    sweep(11, 1e9, 2e9, {0});
    vna->disconnectDevice();
    EXPECT_EQ(vna->connectionState(), VnaBase::Available);
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->start();
    // Checked without waiting: the cancel has to come inside start() itself, not later.
    EXPECT_EQ(recorder.canceled, 1);
    EXPECT_FALSE(vna->scanner()->isScanning());
}

TEST_F(ScannerTest, SweepTheModelCannotRunIsRefusedWithTheAnalyzersError)
{
    open("hb6382"); // 100 kHz to 9 GHz, -60 to 15 dBm, 2 to 500001 points, delay below 100 s
    // Builds a sweep that fits the model and lets the caller change one setting, so each refusal
    // has a single cause. The explicit pointer type lets linear and segment sweeps share one list.
    const auto linear = [](auto change) {
        sdk::LinearStimulus::Params p;
        p.points = 11;
        p.start = 1e9;
        p.stop = 2e9;
        p.ifbw = 10000;
        change(p);
        return std::unique_ptr<sdk::IStimulus>(std::make_unique<sdk::LinearStimulus>(p));
    };
    using P = sdk::LinearStimulus::Params;
    // Each segment alone stays below the limit of 500001 points. Together they have 600000, so the
    // limit has to be applied to the sum.
    const sdk::Segment half{300000, 1e9, 2e9, 0, 10000, sdk::Seconds(0)};
    const sdk::Segment otherHalf{300000, 3e9, 4e9, 0, 10000, sdk::Seconds(0)};
    struct Case
    {
        const char* name;
        std::unique_ptr<sdk::IStimulus> stimulus;
        // What the refusal names.
        const char* named;
    };
    std::vector<Case> cases;
    // Eleven points up to 10 GHz lie 0.9 GHz apart. Point 9 is at 8.2 GHz and still fits; point 10
    // at 9.1 GHz is the first one outside. Points in these messages count from 1.
    cases.push_back({"stop above the model", linear([](P& p) { p.stop = 10e9; }),
                     "the frequency 9100000000 Hz (point 10) is outside the analyzer's 100000 Hz to 9000000000 Hz"});
    cases.push_back({"one point too many", linear([](P& p) { p.points = 500002; }),
                     "500002 points are more than the analyzer sweeps, 500001"});
    cases.push_back({"absurd point count", linear([](P& p) { p.points = 2'000'000'000; }), "2000000000 points"});
    cases.push_back({"IF bandwidth not offered", linear([](P& p) { p.ifbw = 12345; }),
                     "the IF bandwidth 12345 Hz (point 1) is not one the analyzer takes"});
    cases.push_back({"power too high", linear([](P& p) { p.power = 20; }),
                     "the power 20 dBm (point 1) is outside the analyzer's -60 dBm to 15 dBm"});
    cases.push_back({"delay too long", linear([](P& p) { p.delay = sdk::Seconds(200); }),
                     "the point delay 200 s (point 1) is longer than the longest the analyzer takes"});
    cases.push_back({"segments above the point limit together",
                     std::make_unique<sdk::SegmentStimulus>(std::vector<sdk::Segment>{half, otherHalf}),
                     "600000 points are more than the analyzer sweeps"});

    // One recorder serves all cases, so its counts add up and are compared with the running number
    // of refusals.
    ScanRecorder recorder(*vna->scanner());
    plan->setSourcePorts({0});
    // The log is created before the first refusal so that it sees the warnings of all of them.
    const dud::test::MessageLog log;
    const QString told = QStringLiteral("does not fit the model");
    int refusals = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        plan->setStimulus(std::move(c.stimulus));
        vna->scanner()->start();
        ++refusals;
        EXPECT_EQ(recorder.canceled, refusals); // refused at once, nothing measured
        EXPECT_FALSE(vna->scanner()->isScanning());
        EXPECT_TRUE(recorder.chunks.empty());
        EXPECT_EQ(demo().lastScanError(), sdk::makeGeneralErrorCode(6));
        EXPECT_EQ(demo().lastScanError().message(), "Unknown error.");
        // Told as refused, naming what does not fit, right before its canceled().
        ASSERT_EQ(static_cast<int>(recorder.refusals.size()), refusals);
        EXPECT_TRUE(recorder.refusals.back().contains(QLatin1String(c.named))) << recorder.refusals.back().toStdString();
        // This holds how many canceled signals had come before the refusal. For the third refusal
        // it must be 2: the refusal is told before its own cancel.
        EXPECT_EQ(recorder.cancelsBeforeRefusal.back(), refusals - 1);
    }

    // The refusals one after another are told once (a continuous sweep asks again at once).
    EXPECT_EQ(log.count(QtWarningMsg, told), 1);

    // A sweep that fits runs, and the error is gone.
    plan->setStimulus(linear([](P&) {}));
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    EXPECT_FALSE(demo().lastScanError());
    EXPECT_EQ(recorder.canceled, refusals);
    EXPECT_EQ(static_cast<int>(recorder.refusals.size()), refusals);

    // A refusal after it is told again.
    plan->setStimulus(linear([](P& p) { p.stop = 10e9; }));
    vna->scanner()->start();
    EXPECT_EQ(recorder.canceled, refusals + 1);
    EXPECT_EQ(log.count(QtWarningMsg, told), 2);
}

// A sweep within the model's limits with a point the source cannot tune to (the bench's source gap) is
// accepted and then refused by the analyzer once it set the sweep up: nothing is measured, the refusal names
// the first such point and comes right before its canceled(), with the SDK's code for a measurement the
// analyzer does not take; refusals one after another are told once, and one after a sweep that ran again.
TEST_F(ScannerTest, SweepTheSourceCannotTuneIsRefusedOnceStarted)
{
    open("hb6382");
    // Both edges belong to the gap, as the first two cases show: points at exactly 2.5 GHz and 2.6
    // GHz are refused.
    manager.simBench().setSourceGap(2.5e9, 2.6e9);
    using P = sdk::LinearStimulus::Params;
    const auto linear = [](auto change) {
        P p;
        p.points = 11;
        p.start = 1e9;
        p.stop = 6e9;
        p.ifbw = 10000;
        change(p);
        return std::unique_ptr<sdk::IStimulus>(std::make_unique<sdk::LinearStimulus>(p));
    };
    struct Case
    {
        const char* name;
        std::unique_ptr<sdk::IStimulus> stimulus;
        const char* named;
    };
    std::vector<Case> cases;
    // From 1 to 6 GHz the points lie 0.5 GHz apart, so point 4 is the first at 2.5 GHz.
    cases.push_back({"a point in the gap", linear([](P&) {}),
                     "its source finds no setting for the frequency 2500000000 Hz (point 4)"});
    // The points lie 0.16 GHz apart here: point 10 at 2.44 GHz is still below the gap, and only
    // the last one reaches its edge.
    cases.push_back({"the last point at the gap's edge", linear([](P& p) { p.stop = 2.6e9; }),
                     "its source finds no setting for the frequency 2600000000 Hz (point 11)"});
    sdk::PowerStimulus::Initializer cw;
    cw.frequency = 2.55e9;
    cw.startPower = -10;
    cw.stopPower = 0;
    cw.points = 5;
    cw.ifbw = 10000;
    // A power sweep stays at one frequency, so its very first point is already the one to name.
    cases.push_back({"a power sweep in the gap", std::make_unique<sdk::PowerStimulus>(cw),
                     "its source finds no setting for the frequency 2550000000 Hz (point 1)"});
    const sdk::Segment below{5, 1e9, 2e9, 0, 10000, sdk::Seconds(0)};
    const sdk::Segment across{5, 2.4e9, 2.8e9, 0, 10000, sdk::Seconds(0)};
    // Points are numbered across segments. The first has points 1 to 5; in the second, point 6 is
    // at 2.4 GHz and point 7 at 2.5 GHz.
    cases.push_back({"the second segment across the gap",
                     std::make_unique<sdk::SegmentStimulus>(std::vector<sdk::Segment>{below, across}),
                     "its source finds no setting for the frequency 2500000000 Hz (point 7)"});

    ScanRecorder recorder(*vna->scanner());
    plan->setSourcePorts({0, 1});
    const dud::test::MessageLog log;
    const QString told = QStringLiteral("the sweep it set up cannot run");
    int refusals = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check of the limits must find nothing, or the case would only repeat the test before
        // this one. It comes before the move, which leaves the case without its stimulus.
        ASSERT_TRUE(sweepMisfit(*c.stimulus, vna->constraints()).isEmpty()) << "within the model's limits";
        plan->setStimulus(std::move(c.stimulus));
        vna->scanner()->start();
        ++refusals;
        // This refusal comes after the sweep was set up, so it has to be waited for, unlike a
        // sweep beyond the limits, which is canceled inside start().
        ASSERT_TRUE(waitFor([&] { return recorder.canceled == refusals; }));
        EXPECT_FALSE(vna->scanner()->isScanning());
        EXPECT_EQ(recorder.finished, 0);
        EXPECT_TRUE(recorder.chunks.empty());
        EXPECT_EQ(demo().lastScanError(), std::make_error_code(std::errc::invalid_argument));
        ASSERT_EQ(static_cast<int>(recorder.refusals.size()), refusals);
        EXPECT_EQ(recorder.refusals.back(), QLatin1String(c.named));
        EXPECT_EQ(recorder.cancelsBeforeRefusal.back(), refusals - 1);
    }
    EXPECT_EQ(log.count(QtWarningMsg, told), 1);
    // A refused sweep must not cost the connection; the scans below go on with the same analyzer.
    EXPECT_EQ(vna->connectionState(), VnaBase::Connected);

    // Beside the gap: the sweep runs whole.
    plan->setStimulus(linear([](P& p) { p.stop = 2.4e9; }));
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    EXPECT_EQ(recorder.canceled, refusals);
    EXPECT_EQ(static_cast<int>(recorder.refusals.size()), refusals);
    EXPECT_FALSE(recorder.chunks.empty());

    // Refused after that sweep: told again. Without the gap the same sweep runs.
    plan->setStimulus(linear([](P&) {}));
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.canceled == refusals + 1; }));
    EXPECT_EQ(log.count(QtWarningMsg, told), 2);
    // The plan is left untouched here, so the gap alone decides between the refusal above and the
    // full sweep that follows.
    manager.simBench().clearSourceGap();
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 2; }));
    EXPECT_EQ(static_cast<int>(recorder.refusals.size()), refusals + 1);
}

// What a refusal names, for the settings the point count and the first point leave unnamed: a port's own
// power, a shorter delay than the model takes, frequencies that go back, a logarithmic sweep without span;
// nothing for a sweep that fits.
TEST_F(ScannerTest, ARefusalNamesTheFirstSettingBeyondTheModel)
{
    open("hb6382");
    const DeviceConstraints limits = vna->constraints();
    using P = sdk::LinearStimulus::Params;
    // Returns the parameters rather than a stimulus, because both the linear and the logarithmic
    // sweep are built from them.
    const auto linear = [](auto change) {
        P p;
        p.points = 11;
        p.start = 1e9;
        p.stop = 2e9;
        p.ifbw = 10000;
        change(p);
        return p;
    };
    const sdk::Segment first{5, 1e9, 2e9, 0, 10000, sdk::Seconds(0)};
    // Starts at 1.5 GHz, below the 2 GHz where the first segment ends. The first point of this
    // segment, number 6 of the sweep, is the one that goes back.
    const sdk::Segment back{5, 1.5e9, 3e9, 0, 10000, sdk::Seconds(0)};
    struct Case
    {
        const char* name;
        std::unique_ptr<sdk::IStimulus> stimulus;
        QString named;
    };
    std::vector<Case> cases;
    cases.push_back({"fits", std::make_unique<sdk::LinearStimulus>(linear([](P&) {})), QString()});
    cases.push_back({"port 2 too strong", std::make_unique<sdk::LinearStimulus>(linear([](P& p) {
                         // The port powers are set together with the coupling switched off. The
                         // second entry belongs to port 2, since the messages count ports from 1.
                         p.portCoupled = false;
                         p.portPowers = {0, 20};
                     })),
                     QStringLiteral("the power 20 dBm of port 2 (point 1) is outside the analyzer's -60 dBm to 15 dBm")});
    cases.push_back({"negative delay", std::make_unique<sdk::LinearStimulus>(linear([](P& p) {
                         p.delay = sdk::Seconds(-1);
                     })),
                     QStringLiteral("the point delay -1 s (point 1) is shorter than the shortest the analyzer takes, 0 s")});
    cases.push_back({"segments going back",
                     std::make_unique<sdk::SegmentStimulus>(std::vector<sdk::Segment>{first, back}),
                     QStringLiteral("the frequencies do not ascend (point 6)")});
    cases.push_back({"logarithmic without span", std::make_unique<sdk::LogStimulus>(linear([](P& p) {
                         p.stop = p.start;
                     })),
                     QStringLiteral("its settings do not fit the analyzer")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString misfit = sweepMisfit(*c.stimulus, limits);
        // A sweep that fits needs a branch of its own, because every text starts with an empty one
        // and startsWith would accept whatever misfit came back.
        if (c.named.isEmpty())
            EXPECT_TRUE(misfit.isEmpty()) << misfit.toStdString();
        else
            EXPECT_TRUE(misfit.startsWith(c.named)) << misfit.toStdString();
    }
}

// The longest point delay each demo analyzer's limits offer the sweeps is one that analyzer runs,
// in a plain sweep and in a segment sweep; the limit of its model record itself is refused.
TEST_F(ScannerTest, LongestDelayTheLimitsOfferIsSweptByEveryModel)
{
    QStringList models;
    for (const IDeviceInfo* info : *manager.foundVnaDevices()) {
        if (dynamic_cast<const DemoVnaDeviceInfo*>(info))
            models << info->modelName();
    }
    ASSERT_FALSE(models.isEmpty());
    for (const QString& model : models) {
        SCOPED_TRACE(model.toStdString());
        // Opens a new analyzer for each model, which replaces the fixture's analyzer and plan.
        open(model);
        const DeviceConstraints limits = vna->constraints();
        const auto delays = limits.delayRange();
        ASSERT_LT(delays.min, delays.max);
        const double start = limits.frequencyRange().min;
        // At most ten times the lowest frequency, capped at the model's highest. An analyzer from
        // 100 kHz is swept up to 1 MHz, so the band is inside the limits of each model.
        const double stop = std::min(limits.frequencyRange().max, start * 10);
        const auto linear = [&](double delay) {
            sdk::LinearStimulus::Params p;
            p.points = 3;
            p.start = start;
            p.stop = stop;
            // IF bandwidth and power are the model's own defaults, so that the delay is the only
            // setting at its limit.
            p.ifbw = limits.defaultIfbw();
            p.power = limits.defaultPower();
            p.delay = sdk::Seconds(delay);
            return std::unique_ptr<sdk::IStimulus>(std::make_unique<sdk::LinearStimulus>(p));
        };
        const auto segments = [&](double delay) {
            // The values go by position: points, start, stop, power, IF bandwidth, delay. Power
            // and bandwidth are easily swapped here without an error from the compiler.
            const sdk::Segment row{3, start, stop, limits.defaultPower(), limits.defaultIfbw(), sdk::Seconds(delay)};
            return std::unique_ptr<sdk::IStimulus>(
                std::make_unique<sdk::SegmentStimulus>(std::vector<sdk::Segment>{row}));
        };
        // The source port is taken from the model, as some analyzers can drive only part of their
        // ports.
        plan->setSourcePorts({limits.sourcePorts().front()});
        // The two lambdas have different types; wrapping both in std::function gives the list one
        // element type. Each round has its own recorder, so the counts below start from zero.
        for (const auto& make : {std::function(linear), std::function(segments)}) {
            ScanRecorder recorder(*vna->scanner());
            plan->setStimulus(make(delays.max));
            vna->scanner()->start();
            ASSERT_TRUE(waitFor([&] { return recorder.done(); }));
            EXPECT_EQ(recorder.finished, 1);
            EXPECT_EQ(recorder.canceled, 0);
            EXPECT_FALSE(demo().lastScanError());
        }
        // One step of the resolution more is the record's limit or beyond: refused.
        ScanRecorder recorder(*vna->scanner());
        plan->setStimulus(linear(delays.max + limits.delayResolution()));
        vna->scanner()->start();
        EXPECT_EQ(recorder.canceled, 1);
        EXPECT_EQ(demo().lastScanError(), sdk::makeGeneralErrorCode(6));
    }
}

TEST_F(ScannerTest, BenchAutoTriggerStartsArmedScans)
{
    open("hb6382");
    sweep(11, 1e9, 2e9, {0});
    manager.simBench().setAutoTriggerEnabled(true);
    ScanRecorder recorder(*vna->scanner());
    for (int scan = 1; scan <= 2; ++scan) {
        // No event is fired in this loop. Each scan is armed anew, because a scan uses up its
        // arming, and the bench's automatic trigger has to start it.
        vna->triggerControl()->arm();
        vna->scanner()->start();
        ASSERT_TRUE(waitFor([&] { return recorder.finished == scan; }, 20000));
    }
    // Switched off, an armed scan waits for an event again.
    manager.simBench().setAutoTriggerEnabled(false);
    // The pause below spans two periods, so that at least one tick would fall into it whatever
    // moment the last one came.
    vna->triggerControl()->arm();
    vna->scanner()->start();
    // Time itself under test: two of the automatic trigger's periods pass without a scan.
    waitFor([] { return false; }, 2 * sim::SimBench::autoTriggerPeriodMs);
    EXPECT_EQ(recorder.finished, 2);
    demo().fireExternalTrigger();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 3; }));
    // Switched on while a scan waits, the next tick starts it.
    vna->triggerControl()->arm();
    vna->scanner()->start();
    // Time itself under test: a period passes without a scan.
    waitFor([] { return false; }, sim::SimBench::autoTriggerPeriodMs + 50);
    EXPECT_EQ(recorder.finished, 3);
    // This scan was armed and waiting before the switch, so the trigger must reach scans that are
    // already waiting and not just new ones.
    manager.simBench().setAutoTriggerEnabled(true);
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 4; }, 20000));
}

TEST_F(ScannerTest, BenchEncoderRateAdvancesTheCounterAndTriggers)
{
    open("hb3725");
    auto* encoder = vna->control<IEncoder>();
    ASSERT_NE(encoder, nullptr);
    // Time itself under test: the bench's pulses would have counted meanwhile.
    waitFor([] { return false; }, 120);
    EXPECT_EQ(encoder->counter(), 0); // off by default
    // With start 0 and step 1 each whole count is a trigger position, so the scan does not depend
    // on how many pulses the bench gives at a time.
    encoder->setEnabled(true);
    encoder->setStart(0);
    encoder->setStep(1);
    sweep(11, 1e9, 2e9, {0});
    ScanRecorder recorder(*vna->scanner());
    vna->triggerControl()->arm();
    vna->scanner()->start();
    // The rate is set last, when the armed scan is already waiting; until then the counter stands
    // still.
    manager.simBench().setEncoderRate(1000);
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }, 2000));
    ASSERT_TRUE(waitFor([&] { return encoder->counter() >= 20; }, 2000));
    manager.simBench().setEncoderRate(0);
}

TEST_F(ScannerTest, RfOutRequestsAnswerAfterTheBenchLatency)
{
    open("hb6382");
    manager.simBench().setRfOutLatencyMs(80);
    int changes = 0;
    QObject::connect(vna.get(), &VnaBase::rfOutChanged, [&] { ++changes; });
    // With a latency, the request returns at once with an open future. The state changes together
    // with the answer, and the change is signaled once.
    QFuture<void> off = vna->requestSetRfOut(false);
    EXPECT_FALSE(off.isFinished());
    EXPECT_TRUE(vna->rfOut()); // not switched before the answer
    ASSERT_TRUE(waitFor([&] { return off.isFinished(); }));
    EXPECT_FALSE(off.isCanceled());
    EXPECT_FALSE(vna->rfOut());
    EXPECT_EQ(changes, 1);
    manager.simBench().setRfOutLatencyMs(0);
    // Without latency the request is answered within the call, so the future is already finished
    // when it is returned.
    EXPECT_TRUE(vna->requestSetRfOut(true).isFinished());
    EXPECT_TRUE(vna->rfOut());
}

TEST(TouchstoneDut, BenchFileSweepsTheDeviceOfATouchstoneFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed when the lambda ends, so its content is on disk before the manager reads
    // it.
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // S11 S21 S12 S22 per line, real and imaginary parts.
    write("amp.s2p", "# Hz S RI R 50\n"
                     "1e9 0.1 0 0.5 0.5 0.6 -0.1 0.2 0\n"
                     "2e9 0.3 0 0.7 0.1 0.6 -0.1 0.4 0\n");
    // The device file is named without a path and lies beside the configuration in the temporary
    // directory.
    write("bench.json", R"({"noise": false, "speed": 0, "dut_file": "amp.s2p"})");
    // The variable is set just for the construction of the manager and removed right after it, so
    // managers of other tests do not pick up this bench.
    qputenv("DUD_SIM_CONFIG", dir.filePath("bench.json").toUtf8());
    DeviceManager manager;
    qunsetenv("DUD_SIM_CONFIG");

    using C = std::complex<double>;
    const sim::SignalModel model = manager.simBench().signalModel(2);
    struct Point
    {
        double f;
        C s11, s21, s12, s22;
    };
    // At 1.5 GHz, halfway between the two lines of the file, real and imaginary parts are
    // interpolated on their own: S21 is (0.5 + 0.7) / 2 = 0.6 and (0.5 + 0.1) / 2 = 0.3. Below and
    // above the file's range, at 0.5 and 8 GHz, the values of the nearest line are kept.
    for (const Point& p :
         {Point{1e9, 0.1, {0.5, 0.5}, {0.6, -0.1}, 0.2}, Point{1.5e9, 0.2, {0.6, 0.3}, {0.6, -0.1}, 0.3},
          Point{5e8, 0.1, {0.5, 0.5}, {0.6, -0.1}, 0.2}, Point{8e9, 0.3, {0.7, 0.1}, {0.6, -0.1}, 0.4}}) {
        SCOPED_TRACE(p.f);
        const sim::SMatrix s = model.deviceUnderTest(p.f);
        EXPECT_NEAR(std::abs(s(0, 0) - p.s11), 0.0, 1e-12);
        EXPECT_NEAR(std::abs(s(1, 0) - p.s21), 0.0, 1e-12);
        EXPECT_NEAR(std::abs(s(0, 1) - p.s12), 0.0, 1e-12);
        EXPECT_NEAR(std::abs(s(1, 1) - p.s22), 0.0, 1e-12);
    }
    // A four-port analyzer sees the file's network at its first two ports, matched loads beyond.
    const sim::SMatrix four = manager.simBench().signalModel(4).deviceUnderTest(1e9);
    EXPECT_EQ(four(1, 0), C(0.5, 0.5));
    EXPECT_EQ(four(2, 2), C(0.0));
    EXPECT_EQ(four(3, 0), C(0.0));

    // The sweep of a simulated analyzer measures that device.
    const IDeviceInfo* info = findInfo(manager, "hb6382");
    ASSERT_NE(info, nullptr);
    auto vna = manager.createVna(*info);
    vna->connectDevice();
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Connected; }));
    auto plan = vna->measurePlanFactory()->create();
    sdk::LinearStimulus::Params params;
    params.points = 3;
    params.start = 1e9;
    params.stop = 2e9;
    params.ifbw = 10000;
    plan->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
    plan->setSourcePorts({0});
    vna->scanner()->setMeasurePlan(plan.get());
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    DeviceResponse forward;
    for (const auto& chunk : recorder.chunks) {
        assign(forward, chunk.begin, chunk.response);
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The three points lie at 1, 1.5 and 2 GHz, so the middle one also takes an interpolated
        // value through the whole scan.
        const double f = 1e9 + 0.5e9 * i;
        const auto waves = model.solve(0, f);
        const C raw = (forward.T(1)[i] / model.errorBox(1, f).testGain) /
                      (forward.R(0)[i] / model.errorBox(0, f).referenceGain);
        EXPECT_NEAR(std::abs(raw - waves.b0[1]), 0.0, 1e-9);
    }
}

TEST(TouchstoneDut, FilesThatCannotBeADeviceAreRefusedAndTheDutStays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* name;
        QByteArray content;
    };
    // The files fail in different ways: not there, not the format, admittances instead of
    // S-parameters, 75 instead of 50 ohms, and a value that is not a number.
    const std::vector<Case> cases{
        {"missing.s2p", {}},
        {"garbage.s2p", "not a touchstone file\n"},
        {"admittance.s1p", "# Hz Y RI R 50\n1e9 0.1 0\n"},
        {"seventy.s1p", "# Hz S RI R 75\n1e9 0.1 0\n"},
        {"not-a-number.s1p", "# Hz S RI R 50\n1e9 nan 0\n2e9 0.1 0\n"},
    };
    DeviceManager manager;
    // Taken before the first attempt, as the reference that each refused file must leave
    // unchanged.
    const auto before = manager.simBench().signalModel(2).deviceUnderTest(1e9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without content gets no file at all, so the loader is given a path that does
        // not exist.
        if (!c.content.isEmpty()) {
            QFile file(dir.filePath(c.name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        // A text that is not empty is the refusal. The same file is then offered through a
        // configuration, which has to refuse it as well.
        EXPECT_FALSE(manager.simBench().loadDutFile(dir.filePath(c.name)).isEmpty());
        const QString json = QStringLiteral(R"({"dut_file": "%1"})").arg(dir.filePath(c.name));
        EXPECT_FALSE(manager.simBench().loadConfiguration(json.toUtf8()).isEmpty());
        EXPECT_EQ(manager.simBench().signalModel(2).deviceUnderTest(1e9)(1, 0), before(1, 0));
    }
}

TEST_F(ScannerTest, AttenuatorsScaleTheReceivers)
{
    open("hb3725");
    auto* attenuators = vna->control<IAttenuatorsControl>();
    ASSERT_NE(attenuators, nullptr);
    using Receiver = IAttenuatorsControl::Receiver;
    EXPECT_EQ(attenuators->attenuation(0, Receiver::Reference), 0.0);
    // No value means that this receiver has no attenuator, which differs from an attenuator set to
    // 0 dB as on port 0.
    EXPECT_FALSE(attenuators->attenuation(1, Receiver::Reference).has_value());
    EXPECT_TRUE(attenuators->setAttenuation(1, Receiver::Test, 20.0).isFinished());
    EXPECT_EQ(attenuators->attenuation(1, Receiver::Test), 20.0);
    // Refused settings fail the future and keep the old value.
    QFuture<void> refused = attenuators->setAttenuation(1, Receiver::Test, 15.0);
    // The error is stored in the future and thrown only when it is waited for; the call that made
    // the request does not throw.
    EXPECT_THROW(refused.waitForFinished(), std::invalid_argument);
    EXPECT_EQ(attenuators->attenuation(1, Receiver::Test), 20.0);
    QFuture<void> noAttenuator = attenuators->setAttenuation(1, Receiver::Reference, 10.0);
    EXPECT_THROW(noAttenuator.waitForFinished(), std::invalid_argument);
    EXPECT_EQ(attenuators->availableAttenuations().at(0).at(Receiver::Reference), (QList<double>{0.0, 10.0}));

    // Start and stop are equal, so all points have the same frequency and the two scans differ
    // only in the attenuation.
    sweep(3, 2e9, 2e9, {0});
    ScanRecorder attenuated(*vna->scanner());
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return attenuated.finished == 1; }));
    attenuators->setAttenuation(1, Receiver::Test, 0.0);
    ScanRecorder plain(*vna->scanner());
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return plain.finished == 1; }));
    const auto& a = attenuated.chunks.front().response; // the first recorder also saw the second scan
    const auto& b = plain.chunks.front().response;
    // 20 dB are a factor of 10 in amplitude, 10 to the power of 20/20. The other port's test
    // receiver must not change, hence the ratio of 1 below.
    EXPECT_NEAR(std::abs(b.T(1)[0]) / std::abs(a.T(1)[0]), 10.0, 1e-9);
    EXPECT_NEAR(std::abs(b.T(0)[0]) / std::abs(a.T(0)[0]), 1.0, 1e-9);
}

TEST_F(ScannerTest, RfOutTemperatureAndConnectionHooks)
{
    open("hb6382");
    int rfChanges = 0;
    QObject::connect(vna.get(), &VnaBase::rfOutChanged, [&] { ++rfChanges; });
    EXPECT_TRUE(vna->rfOut());
    EXPECT_TRUE(vna->requestSetRfOut(false).isFinished());
    EXPECT_FALSE(vna->rfOut());
    EXPECT_EQ(rfChanges, 1);
    // Both kinds of failure, an exception and a canceled future, must leave the output in the
    // state it had before, which is off.
    demo().setRfOutFailure(sim::DemoVna::RfOutFailure::Exception);
    QFuture<void> failed = vna->requestSetRfOut(true);
    EXPECT_THROW(failed.waitForFinished(), std::runtime_error);
    demo().setRfOutFailure(sim::DemoVna::RfOutFailure::Canceled);
    EXPECT_TRUE(vna->requestSetRfOut(true).isCanceled());
    EXPECT_FALSE(vna->rfOut());

    EXPECT_NEAR(vna->temperature(0), 35.0, 0.3); // drifts slowly around 35 degrees
    // A sensor that does not exist reads as NaN. NaN is not equal even to itself, so it needs
    // isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(vna->temperature(1)));
    demo().setTemperature(36.5);
    EXPECT_EQ(vna->property("temperature").toDouble(), 36.5);

    std::vector<VnaBase::ConnectionState> states;
    // Records the state at each signal, so the list below checks the order and also that no extra
    // change came in between.
    QObject::connect(vna.get(), &VnaBase::connectionStateChanged,
                     [&] { states.push_back(vna->connectionState()); });
    demo().simulateUnplug();
    demo().simulatePlug();
    demo().setOccupied(true);
    demo().setOccupied(false);
    // The failing connect passes through Connecting and falls back to Available, which accounts
    // for the last two entries of the expected list.
    demo().failNextConnect();
    vna->connectDevice();
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Available; }));
    EXPECT_EQ(states, (std::vector<VnaBase::ConnectionState>{VnaBase::Unavailable, VnaBase::Available,
                                                             VnaBase::Occupied, VnaBase::Available,
                                                             VnaBase::Connecting, VnaBase::Available}));
}

// Analyzers whose ports do not all have receivers of their own: the plan names, for every (test,
// active) port pair, exactly the receivers the analyzer has for it. A port that shares its test
// receiver with the source is never read with it; a port without a source reads nothing.
TEST_F(ScannerTest, IncompleteReceiversGiveTheirReceiverTableEntryByEntry)
{
    using enum MeasureTypes;
    struct Case
    {
        const char* model;
        ReceiverTable table;
    };
    // Each key is a test port and an active port, both from 0. For tav8623 the pairs (1, 0) and
    // (0, 1) are left out because those two ports share a test receiver, and ports 2 and 3 never
    // appear as the active one because they have no source.
    const Case cases[] = {
        // One source (port 1) with both receivers, port 2 reads its test receiver only.
        {"vi4817", {{{0, 0}, {Reference, Test}}, {{1, 0}, {Test}}}},
        {"qa2857", {{{0, 0}, {Reference, Test}}, {{1, 0}, {Test}}}},
        {"gok3168", {{{0, 0}, {Reference, Test}}, {{1, 0}, {Test}}}},
        // Sources 1 and 2 share a reference receiver and so do their test receivers; ports 3 and
        // 4 only receive.
        {"tav8623",
         {{{0, 0}, {Reference, Test}},
          {{2, 0}, {Test}},
          {{3, 0}, {Test}},
          {{1, 1}, {Reference, Test}},
          {{2, 1}, {Test}},
          {{3, 1}, {Test}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        open(QString::fromLatin1(c.model));
        ASSERT_NE(plan, nullptr);
        const ReceiverTable table = plan->receiverTable();
        // The tables are compared entry by entry in both directions, missing ones here and
        // unexpected ones in the next loop, so that a failure names the port pair.
        for (const auto& [ports, receivers] : c.table) {
            SCOPED_TRACE(testing::Message()
                         << "test port " << ports.testPort << ", active port " << ports.activePort);
            const auto it = table.find(ports);
            ASSERT_NE(it, table.end());
            EXPECT_EQ(it->second, receivers);
        }
        for (const auto& [ports, receivers] : table) {
            EXPECT_TRUE(c.table.contains(ports))
                << "unexpected entry: test port " << ports.testPort << ", active port " << ports.activePort;
        }
        // A second table of the same plan is the same.
        EXPECT_EQ(plan->receiverTable(), table);
        // The scanner holds a plain pointer, so it lets go of the plan before the plan is
        // destroyed. The analyzer goes last, and the next model starts afresh.
        vna->scanner()->setMeasurePlan(nullptr);
        plan.reset();
        vna.reset();
    }
}

TEST(DemoLimits, AnalyzerWithAbsurdLimitsNeverConnects)
{
    DeviceManager manager;
    manager.simBench().setSpeedFactor(0.0);
    struct Case
    {
        const char* label;
        int ports;
        int maxPoints;
        double minF;
        double maxF;
    };
    // Each case breaks one limit. 500002 is one more than the 500001 points of the listed models,
    // and a highest count of 1 lies below the lowest of 2.
    const Case cases[] = {
        {"no ports", 0, 10001, 1e6, 6e9},
        {"17 ports", 17, 10001, 1e6, 6e9},
        {"too many points", 2, 500002, 1e6, 6e9},
        {"one point", 2, 1, 1e6, 6e9},
        {"crossed frequencies", 2, 10001, 6e9, 1e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DeviceConstraints constraints;
        constraints.setPortsCount(c.ports);
        constraints.setPointsRange({2, c.maxPoints});
        constraints.setFrequencyRange({c.minF, c.maxF});
        DemoVnaDeviceInfo info("Demo_Scpi", "12345678", constraints, false, false);
        // Creating the analyzer succeeds even with such limits; they are judged when it connects.
        auto vna = manager.createVna(info);
        vna->connectDevice();
        // Waits until the attempt is over, whichever way it ends, so that a connection made by
        // mistake fails at the next line instead of running into the timeout.
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() != VnaBase::Connecting; }));
        EXPECT_EQ(vna->connectionState(), VnaBase::Available);
        EXPECT_EQ(vna->triggerControl(), nullptr); // an unlisted demo without options has none
    }
}

} // namespace
