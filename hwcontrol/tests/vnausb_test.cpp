// The analyzer object's states and events on the whole road: wrong-state calls, paced ports, stop, RF
// output, temperatures, controls, disconnect and unplug in the middle of things, bad replies, and its end
// while the instrument holds its transfers back.
#include "vnaroad_fixture.h"

#include <sdk/connectors.h>
#include <sdk/errorcategories.h>
#include <sdk/externaltriggercontrol.h>
#include <sdk/ivnadevice.h>
#include <sdk/servicecontrols.h>
#include <sdk/standardvnameasure.h>
#include <sdk/vnausbdevice.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace sdk;
using namespace sdk::testing;

namespace {

std::error_code vnaCode(int v)
{
    return {v, get_vna_category()};
}

class Analyzer : public VnaRoadTest
{
protected:
    void SetUp() override
    {
        VnaRoadTest::SetUp();
        start("hb6382");
        connect();
        measure = makeMeasure(11);
        ASSERT_TRUE(measure);
    }
    // Starts a sweep whose second source port is paced; returns once its first point was measured.
    SweepEnd holdOnPacedPoint()
    {
        measure->setPacedPorts({1});
        SweepEnd end;
        const std::uint64_t before = instrument->dataRecords();
        vna->startMeasure(measure, end.callback());
        EXPECT_TRUE(eventually([&] { return instrument->dataRecords() == before + 12; }));
        return end;
    }
    // The sweep's S-parameters equal the direct simulation at every point.
    void expectBench()
    {
        const IStandardVnaMeasureResult* result = measure->result();
        ASSERT_TRUE(result);
        const auto stimulus = measure->stimulus();
        for (int s = 0; s < ports; ++s) {
            for (int r = 0; r < ports; ++r) {
                const auto want = directRatios(*stimulus, r, s);
                for (int i = 0; i < result->pointCount(); ++i)
                    ASSERT_LE(std::abs(result->sParameter(r, s, i) - want[static_cast<std::size_t>(i)]),
                              2e-6 * std::abs(want[static_cast<std::size_t>(i)]))
                        << r << s << " " << i;
            }
        }
    }
    bool lastRecordIs(std::uint8_t low, int value = -1) const
    {
        const auto all = records();
        if (all.empty())
            return false;
        const auto& r = all.back();
        return r[0] == low && r[1] == 0xFF && (value < 0 || r[2] == value);
    }
};

// A linear stimulus whose range and points fit the analyzer (its check takes it) but whose point `bad` cannot
// be planned: it asks for a frequency that no synthesizer setting gives (not a number), or it has no IF
// bandwidth there (asking for it throws).
class UnplannableStimulus : public LinearStimulus
{
public:
    enum class Fault
    {
        NotANumber,
        Throws
    };
    UnplannableStimulus(Params params, int bad, Fault fault)
        : LinearStimulus(std::move(params)), m_bad(bad), m_fault(fault)
    {}
    double frequency(int index) const override
    {
        return index == m_bad && m_fault == Fault::NotANumber ? std::numeric_limits<double>::quiet_NaN()
                                                              : LinearStimulus::frequency(index);
    }
    double ifbw(int index) const override
    {
        if (index == m_bad && m_fault == Fault::Throws)
            throw std::out_of_range("no IF bandwidth for point " + std::to_string(index));
        return LinearStimulus::ifbw(index);
    }
    std::unique_ptr<IStimulus> clone() const override { return std::make_unique<UnplannableStimulus>(*this); }
    bool equals(const IStimulus& other) const override
    {
        const auto* same = dynamic_cast<const UnplannableStimulus*>(&other);
        return same && same->m_bad == m_bad && same->m_fault == m_fault && LinearStimulus::equals(other);
    }

private:
    int m_bad;
    Fault m_fault;
};

// A sweep whose plan cannot be built (the synthesizer finds no setting for a point, or the stimulus gives no
// IF bandwidth for one) ends with the code of a refused stimulus and a reason that names what could not be
// planned; nothing reaches the instrument, no loss is reported and the analyzer stays connected. Asked again,
// the same settings are refused again (the failed plan is not kept as built); a stimulus that fits then
// measures the bench.
TEST_F(Analyzer, ASweepNoPlanCanBeBuiltForIsRefusedAndTheConnectionStands)
{
    struct Case
    {
        UnplannableStimulus::Fault fault;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases{
        {UnplannableStimulus::Fault::NotANumber,
         {"the synthesizer has no settings for the frequencies of port 1", "not finite"}},
        {UnplannableStimulus::Fault::Throws, {"no IF bandwidth for point 7"}},
    };
    ASSERT_EQ(sweep(measure), std::error_code());
    const auto fits = measure->stimulus();
    LinearStimulus::Params params;
    params.points = 21;
    params.start = 100e6;
    params.stop = 6e9;
    params.power = -10;
    params.ifbw = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told.front());
        measure->setStimulus(std::make_unique<UnplannableStimulus>(params, 7, c.fault));
        ASSERT_NE(dynamic_cast<UnplannableStimulus*>(measure->stimulus().get()), nullptr)
            << "the analyzer's check takes it";
        recorder.clear();
        const std::uint64_t measured = instrument->dataRecords();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(attempt);
            EXPECT_EQ(sweepQuietly(*vna, measure), std::make_error_code(std::errc::invalid_argument));
            const std::string reason = measure->refusalReason();
            for (const std::string& part : c.told)
                EXPECT_NE(reason.find(part), std::string::npos) << reason;
            EXPECT_EQ(vna->state(), IVna::State::Connected);
        }
        EXPECT_EQ(instrument->dataRecords(), measured);
        for (const std::error_code& error : recorder.errors())
            EXPECT_EQ(error, std::make_error_code(std::errc::invalid_argument)) << error.message();
        for (const IVna::State state : recorder.states())
            EXPECT_TRUE(state == IVna::State::Measuring || state == IVna::State::Connected) << int(state);

        measure->setStimulus(fits->clone());
        ASSERT_EQ(sweep(measure), std::error_code());
        EXPECT_TRUE(measure->refusalReason().empty());
        expectBench();
    }
}

TEST_F(Analyzer, CallsInTheWrongStateReportUnknownErrorAndChangeNothing)
{
    recorder.clear();
    vna->connect(); // Connected
    SweepEnd end;
    vna->disconnect();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    vna->disconnect(); // Disconnected
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(end.ended());
    EXPECT_EQ(end.code(), makeGeneralErrorCode(6));
    int unknown = 0;
    for (const auto& e : recorder.errors())
        unknown += e == makeGeneralErrorCode(6);
    EXPECT_EQ(unknown, 3);
    EXPECT_EQ(vna->state(), IVna::State::Disconnected);

    // An analyzer whose instrument is not on the bus stays Detached and refuses to connect.
    auto other = manager->createVna(DeviceId{Model("hb3725"), 0, 0});
    VnaRecorder heard;
    other->addObserver(&heard);
    other->connect();
    EXPECT_EQ(other->state(), IVna::State::Detached);
    EXPECT_EQ(heard.errors(), std::vector<std::error_code>{makeGeneralErrorCode(6)});
    other->removeObserver(&heard);
}

TEST_F(Analyzer, OnlyTheStandardMeasureOfASupportedPortCountIsMade)
{
    EXPECT_EQ(vna->measureFactory()->create("VNA.Other"), nullptr);
    EXPECT_EQ(vna->measureFactory()->create("vna.standardmeasure"), nullptr);
    EXPECT_EQ(std::string(measure->type()), "VNA.StandardMeasure");
    for (int n : {0, 3, 5, 17})
        EXPECT_EQ(createStandardVnaMeasure(n, nullptr, nullptr, {}), nullptr) << n;
}

TEST_F(Analyzer, PacedPortSendsOnePointPerRelease)
{
    SweepEnd end = holdOnPacedPoint();
    const std::uint64_t held = instrument->dataRecords();
    for (int i = 1; i < 11; ++i) {
        // Time itself under test: no point goes out before its release.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(instrument->dataRecords(),
                  held + static_cast<std::uint64_t>(i - 1)); // waits for the release
        measure->continuePoint();
        ASSERT_TRUE(
            eventually([&] { return instrument->dataRecords() == held + static_cast<std::uint64_t>(i); }));
    }
    measure->continuePoint();
    ASSERT_TRUE(end.ended());
    EXPECT_EQ(end.code(), std::error_code());
    expectBench();
}

TEST_F(Analyzer, PacedPointWithoutReleaseEndsTheSweepAsCancelled)
{
    const auto begin = std::chrono::steady_clock::now();
    SweepEnd end = holdOnPacedPoint();
    ASSERT_TRUE(end.ended());
    EXPECT_EQ(end.code(), vnaCode(1));
    // 30 s of scaled time.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(250));
}

TEST_F(Analyzer, StopEndsTheSweepAndTheNextSweepMeasuresEveryPoint)
{
    SweepEnd end = holdOnPacedPoint();
    const auto begin = std::chrono::steady_clock::now();
    vna->stopMeasure();
    ASSERT_TRUE(end.ended());
    EXPECT_EQ(end.code(), vnaCode(1));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(250));
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    EXPECT_TRUE(lastRecordIs(0xFB)); // the cleaner's marker
    measure->setPacedPorts({});
    ASSERT_EQ(sweep(measure), std::error_code());
    expectBench();
}

// A stop that comes once the sweep was started but before the measurement's sweep began (here from the
// report of Measuring, on the analyzer's thread, before the measuring state's work runs) is kept: the
// sweep ends cancelled without a single data record, the analyzer is Connected again, and the next sweep
// measures every point.
TEST_F(Analyzer, StopBeforeTheSweepBeganEndsItCancelledWithoutMeasuring)
{
    struct Stopper : IVna::IObserver
    {
        IVna* vna = nullptr;
        std::atomic<int> stops{0};
        void stateChanged(IVna::State state) override
        {
            if (state == IVna::State::Measuring) {
                ++stops;
                vna->stopMeasure();
            }
        }
    };
    Stopper stopper;
    stopper.vna = vna.get();
    vna->addObserver(&stopper);
    const std::uint64_t before = instrument->dataRecords();
    SweepEnd end;
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(end.ended());
    EXPECT_EQ(end.code(), vnaCode(1));
    EXPECT_EQ(stopper.stops.load(), 1);
    EXPECT_EQ(instrument->dataRecords(), before);
    vna->removeObserver(&stopper);
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    // The kept stop belonged to that sweep only.
    ASSERT_EQ(sweep(measure), std::error_code());
    EXPECT_EQ(instrument->dataRecords(), before + 22);
    expectBench();
}

// The arming of the trigger input (its trigger request) stays in the instrument until a sweep's stop ends
// it. An arming whose sweep was stopped while it waited for the edge, or stopped before it began, or never
// came, is ended before the next sweep once the input is off: that sweep measures every point. While the
// input stays on, a new arming holds the sweep for the edge as before.
TEST_F(Analyzer, AnArmingLeftBehindIsEndedOnceTheTriggerInputIsOff)
{
    ITriggerInFunction* input = nullptr;
    for (IConnector* connector : vna->connectors())
        for (IConnectorFunction* function : connector->functions())
            if (auto* in = dynamic_cast<ITriggerInFunction*>(function))
                input = in;
    ASSERT_NE(input, nullptr);
    auto trigger =
        std::dynamic_pointer_cast<IExternalTriggerControl>(vna->control(kExternalTriggerControlKey));
    ASSERT_TRUE(trigger);
    const std::vector<std::uint8_t> arming = {0xF3, 0xFF}; // the trigger request
    auto armings = [&] {
        return std::ranges::count_if(records(),
                                     [&](const auto& r) { return r[0] == arming[0] && r[1] == arming[1]; });
    };
    auto pointsReceived = [&] {
        const auto stream = instrument->receivedStream();
        std::size_t points = 0;
        for (std::size_t at = 0; at + 32 <= stream.size(); at += 32)
            if ((stream[at] | stream[at + 1] << 8) < 0xFF00)
                ++points;
        return points;
    };
    auto arm = [&] {
        const auto before = armings();
        input->setEnabled(true);
        trigger->applyTriggerSettings();
        ASSERT_TRUE(eventually([&] { return armings() == before + 1; }));
    };
    // Starts a sweep of the armed instrument: its points reach it and wait there for the edge, measuring
    // nothing yet.
    auto startWaiting = [&](SweepEnd& end) {
        const std::size_t received = pointsReceived();
        const std::uint64_t measured = instrument->dataRecords();
        vna->startMeasure(measure, end.callback());
        ASSERT_TRUE(eventually([&] { return pointsReceived() > received; }));
        EXPECT_EQ(instrument->dataRecords(), measured);
    };
    enum class Left
    {
        StoppedWhileWaiting,
        StoppedBeforeItBegan,
        NoSweep,
    };
    for (const Left left : {Left::StoppedWhileWaiting, Left::StoppedBeforeItBegan, Left::NoSweep}) {
        SCOPED_TRACE(static_cast<int>(left));
        ASSERT_NO_FATAL_FAILURE(arm());
        if (left == Left::StoppedWhileWaiting) {
            SweepEnd end;
            ASSERT_NO_FATAL_FAILURE(startWaiting(end));
            vna->stopMeasure();
            ASSERT_TRUE(end.ended());
            EXPECT_EQ(end.code(), vnaCode(1));
        } else if (left == Left::StoppedBeforeItBegan) {
            struct Stopper : IVna::IObserver
            {
                IVna* vna = nullptr;
                void stateChanged(IVna::State state) override
                {
                    if (state == IVna::State::Measuring)
                        vna->stopMeasure();
                }
            };
            Stopper stopper;
            stopper.vna = vna.get();
            vna->addObserver(&stopper);
            SweepEnd end;
            vna->startMeasure(measure, end.callback());
            ASSERT_TRUE(end.ended());
            vna->removeObserver(&stopper);
            EXPECT_EQ(end.code(), vnaCode(1));
        }
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
        input->setEnabled(false);
        const std::uint64_t measured = instrument->dataRecords();
        ASSERT_EQ(sweep(measure), std::error_code());
        EXPECT_EQ(instrument->dataRecords(), measured + 22);
        expectBench();
    }
    // Armed again with the input on: the sweep waits for the edge and measures once it comes.
    ASSERT_NO_FATAL_FAILURE(arm());
    const std::uint64_t measured = instrument->dataRecords();
    SweepEnd end;
    ASSERT_NO_FATAL_FAILURE(startWaiting(end));
    instrument->trigger();
    ASSERT_TRUE(end.ended());
    EXPECT_EQ(end.code(), std::error_code());
    EXPECT_EQ(instrument->dataRecords(), measured + 22);
    expectBench();
    input->setEnabled(false);
}

TEST_F(Analyzer, RfOutputOffEndsTheSweepAndLeavesTheReceiversNoiseOnly)
{
    SweepEnd end = holdOnPacedPoint();
    vna->setRfOut(false);
    ASSERT_TRUE(end.ended());
    EXPECT_EQ(end.code(), vnaCode(1));
    ASSERT_TRUE(eventually([&] { return !instrument->rfOn(); }));
    EXPECT_FALSE(vna->rfOut());
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    measure->setPacedPorts({});
    ASSERT_EQ(sweep(measure), std::error_code());
    // A reference reading of zero has no phase to turn the readings by: they are stored as NaN.
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(std::isnan(measure->result()->referenceReading(0, 0, i).real())) << i;
    vna->setRfOut(true);
    ASSERT_TRUE(eventually([&] { return instrument->rfOn(); }));
    ASSERT_EQ(sweep(measure), std::error_code());
    expectBench();
}

// The output's state is told applied once the analyzer has switched it, never before, whether a sweep
// ran or not; asked for the state in force, at once.
TEST_F(Analyzer, TheOutputIsToldSwitchedOnceTheAnalyzerHasIt)
{
    struct Applied
    {
        bool on;
        std::error_code error;
        bool instrumentOn;
    };
    struct Observer : IVna::IObserver
    {
        std::shared_ptr<SimAnalyzer> instrument;
        std::mutex mutex;
        std::vector<Applied> applied;
        void rfOutApplied(bool on, std::error_code error) override
        {
            const std::lock_guard lock(mutex);
            applied.push_back({on, error, instrument->rfOn()});
        }
        std::size_t count()
        {
            const std::lock_guard lock(mutex);
            return applied.size();
        }
    } observer;
    observer.instrument = instrument;
    vna->addObserver(&observer);
    vna->setRfOut(false);
    ASSERT_TRUE(eventually([&] { return observer.count() == 1; }));
    vna->setRfOut(false);
    ASSERT_TRUE(eventually([&] { return observer.count() == 2; }));
    SweepEnd end = holdOnPacedPoint();
    vna->setRfOut(true);
    ASSERT_TRUE(end.ended());
    ASSERT_TRUE(eventually([&] { return observer.count() == 3; }));
    vna->removeObserver(&observer);
    const std::lock_guard lock(observer.mutex);
    ASSERT_EQ(observer.applied.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const bool want = i == 2;
        EXPECT_EQ(observer.applied[i].on, want);
        EXPECT_EQ(observer.applied[i].error, std::error_code());
        EXPECT_EQ(observer.applied[i].instrumentOn, want);
    }
    EXPECT_TRUE(instrument->rfOn());
}

TEST_F(Analyzer, DestroyOfTheRunningMeasureKeepsItUntilItsCallback)
{
    SweepEnd end = holdOnPacedPoint();
    vna->measureFactory()->destroy(measure);
    measure = nullptr;
    ASSERT_TRUE(end.ended());
    EXPECT_EQ(end.code(), vnaCode(1));
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    vna->measureFactory()->destroy(nullptr); // not in the list: ignored
}

TEST_F(Analyzer, TemperatureRecordsReachTheObserversAsTheAverageOfTheTwoSensors)
{
    instrument->sendTemperatures(30.0, 40.0);
    ASSERT_TRUE(eventually([&] { return !recorder.temperatures().empty(); }));
    EXPECT_FLOAT_EQ(recorder.temperatures().back(), 35.0f);
    EXPECT_FLOAT_EQ(vna->temperature(), 35.0f);
    auto control = std::dynamic_pointer_cast<ITemperatureControl>(vna->control(kTemperatureControlKey));
    ASSERT_TRUE(control);
    EXPECT_EQ(control->temperatures().size(), 2u);
    EXPECT_TRUE(control->temperatures().contains("RF"));
    EXPECT_TRUE(control->temperatures().contains("LO"));
}

TEST_F(Analyzer, ControlKeysGiveTheSameControlTwice)
{
    for (const Key key : {service::kSystemTermsControlKey, service::kMemoryOperationsControlKey,
                          kTemperatureControlKey, kFactoryCorrectionControlKey}) {
        SCOPED_TRACE(key);
        const auto first = vna->control(key);
        ASSERT_TRUE(first);
        EXPECT_EQ(vna->control(key), first);
    }
    EXPECT_FALSE(vna->control(0x1234));
    auto terms = std::dynamic_pointer_cast<service::R2I4SystemTermsControl>(
        vna->control(service::kSystemTermsControlKey));
    ASSERT_TRUE(terms);
    EXPECT_FALSE(terms->supportsCustomFrequencyPlan()); // the binary-memory terms follow the model's plan
}

TEST_F(Analyzer, ObserversMayAddAndRemoveObserversInsideANotification)
{
    struct Swapper : IVna::IObserver
    {
        IVna* vna = nullptr;
        VnaRecorder* next = nullptr;
        void stateChanged(IVna::State) override
        {
            vna->removeObserver(this);
            vna->addObserver(next);
        }
    };
    VnaRecorder next;
    Swapper swapper;
    swapper.vna = vna.get();
    swapper.next = &next;
    vna->addObserver(&swapper);
    ASSERT_EQ(sweep(measure), std::error_code());
    EXPECT_EQ(next.states(), std::vector<IVna::State>{IVna::State::Connected});
    vna->removeObserver(&next);
}

// Disconnect while the binder waits for its 5000 ms mark: the machine closes the I/O and switches the RF
// output off.
TEST_F(Analyzer, DisconnectWhileBindingEndsDisconnectedWithTheRfOutputOff)
{
    vna->disconnect();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    instrument->clearLog();
    recorder.clear();
    vna->connect();
    ASSERT_TRUE(eventually([&] { return lastRecordIs(0xF2, 0); })); // the binder's RF-output-off
    vna->disconnect();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    const auto states = recorder.states();
    EXPECT_EQ(states, (std::vector<IVna::State>{IVna::State::Connecting, IVna::State::Disconnecting,
                                                IVna::State::Disconnected}));
    EXPECT_TRUE(lastRecordIs(0xF2, 0));
    for (const auto& r : records())
        EXPECT_FALSE(r[0] == 0xFE && r[1] == 0xFF); // never started
}

struct Ending
{
    const char* name;
    int how; // 0 stop, 1 disconnect, 2 unplug
};

class SilentInstrument : public Analyzer, public ::testing::WithParamInterface<Ending>
{
};

// An instrument that stops answering keeps the sweep waiting until stop, disconnect or unplug ends it.
TEST_P(SilentInstrument, EndsTheWaitingSweepAtOnce)
{
    instrument->faults().add({.target = FaultRule::Target::DataRecord,
                              .when = FaultRule::When::Every,
                              .action = FaultRule::Action::Drop});
    instrument->faults().add({.target = FaultRule::Target::RequestRecord,
                              .code = 0xFF,
                              .when = FaultRule::When::Every,
                              .action = FaultRule::Action::Drop});
    SweepEnd end;
    vna->startMeasure(measure, end.callback());
    EXPECT_FALSE(end.ended(std::chrono::milliseconds(100)));
    instrument->faults().clear();
    switch (GetParam().how) {
    case 0:
        vna->stopMeasure();
        break;
    case 1:
        vna->disconnect();
        break;
    default:
        bus.unplug(instrument);
        break;
    }
    ASSERT_TRUE(end.ended(std::chrono::seconds(2)));
    const IVna::State expected[] = {IVna::State::Connected, IVna::State::Disconnected, IVna::State::Detached};
    ASSERT_TRUE(eventually([&] { return vna->state() == expected[GetParam().how]; }));
    if (GetParam().how == 2)
        EXPECT_TRUE(isDeviceGoneError(end.code())) << end.code().message();
    else
        EXPECT_EQ(end.code(), vnaCode(1));
}

INSTANTIATE_TEST_SUITE_P(Endings, SilentInstrument,
                         ::testing::Values(Ending{"stop", 0}, Ending{"disconnect", 1}, Ending{"unplug", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

class Unplug : public Analyzer, public ::testing::WithParamInterface<bool>
{
};

// An unplug after some data records ends the sweep with the device-gone code and the machine in Detached,
// whichever route comes first; plugged in again, the same analyzer and measurement sweep again.
TEST_P(Unplug, MidSweepEndsDetachedAndReplugSweepsAgain)
{
    instrument->faults().add({.target = FaultRule::Target::DataRecord,
                              .when = FaultRule::When::Nth,
                              .n = 5,
                              .action = FaultRule::Action::Unplug,
                              .servicesFirst = GetParam()});
    SweepEnd end;
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(end.ended(std::chrono::seconds(5)));
    EXPECT_TRUE(isDeviceGoneError(end.code())) << end.code().message();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Detached; }));

    auto again = SimAnalyzer::create("hb6382", 4242);
    again->setSignalModel(instrument->signalModel());
    instrument = again;
    bus.plug(again);
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    connect();
    ASSERT_EQ(sweep(measure), std::error_code());
    expectBench();
}

INSTANTIATE_TEST_SUITE_P(Routes, Unplug, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "ManagerFirst" : "TransferFirst");
});

struct BadRecord
{
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    bool stored; // the record's readings are stored (as they come)
};

class BadReply : public Analyzer, public ::testing::WithParamInterface<BadRecord>
{
};

// A reply past the plan or from a source port the analyzer lacks is dropped and the sweep goes on; NaN
// samples are stored as they come.
TEST_P(BadReply, IsHandledAndTheSweepGoesOn)
{
    const BadRecord& bad = GetParam();
    instrument->faults().add({.target = FaultRule::Target::DataRecord,
                              .when = FaultRule::When::Nth,
                              .n = 5,
                              .action = FaultRule::Action::Garble,
                              .bytes = bad.offset,
                              .data = bad.bytes});
    ASSERT_EQ(sweep(measure), std::error_code());
    const IStandardVnaMeasureResult* result = measure->result();
    ASSERT_TRUE(result);
    // Record 5 is point 4 of source port 0.
    if (bad.stored)
        EXPECT_TRUE(std::isnan(result->testReading(0, 0, 4).real()));
    else
        EXPECT_EQ(result->referenceReading(0, 0, 4), std::complex<double>());
    const auto want = directRatios(*measure->stimulus(), 1, 1);
    for (int i = 0; i < 11; ++i)
        EXPECT_LE(std::abs(result->sParameter(1, 1, i) - want[static_cast<std::size_t>(i)]), 1e-5);
    // The next sweep is whole again.
    ASSERT_EQ(sweep(measure), std::error_code());
    expectBench();
}

INSTANTIATE_TEST_SUITE_P(Records, BadReply,
                         ::testing::Values(BadRecord{"PointPastThePlan", 2, {0xFF, 0xFF}, false},
                                           BadRecord{"SourcePortBeyondTheAnalyzer", 1, {0x0F}, false},
                                           BadRecord{"NaNSamples", 4, {0x00, 0x00, 0xC0, 0x7F}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailedRead
{
    const char* name;
    std::optional<FaultRule> fault;
    int memoryError; // the binder's report of the failed read; 0 none
};

void PrintTo(const FailedRead& read, std::ostream* out)
{
    *out << read.name;
}

class FactoryCorrections : public VnaRoadTest, public ::testing::WithParamInterface<FailedRead>
{
};

// A module whose configuration read fails is not reported as loaded: the valid (loaded) corrections are
// exactly those whose reads succeeded, and only those are active for the measurement.
TEST_P(FactoryCorrections, OnlyTheCorrectionsOfModulesReadAreLoaded)
{
    start("hb6382");
    // Valid power-module blocks: header and frequency adjustment.
    const std::uint8_t header[8] = {1, 2, 3, 4, 0, 1, 0, 0};
    const std::uint8_t adjust[2] = {0xFB, 0};
    instrument->memory().writeCrcBlock(0, header);
    instrument->memory().writeCrcBlock(14, adjust);
    if (GetParam().fault)
        instrument->faults().add(*GetParam().fault);
    connect();

    std::uint16_t unread = 0;
    for (const auto& error : recorder.errors()) {
        ASSERT_EQ(error.category(), get_vna_memory_category()) << error.message();
        if (error.value() == 1)
            unread |= std::uint16_t(VnaUsbDevice::kPowerModuleCorrections);
        else if (error.value() == 2)
            unread |= std::uint16_t(VnaUsbDevice::kSynthesizerCorrections);
        else if (error.value() == 3)
            unread |= std::uint16_t(VnaUsbDevice::kAdcLinearizatorCorrections);
    }
    if (GetParam().memoryError != 0) {
        const auto errors = recorder.errors();
        EXPECT_NE(std::ranges::find(errors, std::error_code(GetParam().memoryError, get_vna_memory_category())),
                  errors.end());
    }
    const std::uint16_t supported = vna->supportedFactoryCorrections();
    EXPECT_EQ(vna->validFactoryCorrections(), supported & ~unread);
    auto control = std::dynamic_pointer_cast<IFactoryCorrectionControl>(vna->control(kFactoryCorrectionControlKey));
    ASSERT_TRUE(control);
    EXPECT_EQ(std::uint16_t(control->activeCorrections()) & unread, 0);
    // Switching on a correction that was not loaded changes nothing.
    if (unread & std::uint16_t(CorrectionFlag::PowerModule)) {
        control->setCorrectionEnabled(CorrectionFlag::PowerModule, true);
        EXPECT_FALSE(any(control->activeCorrections() & CorrectionFlag::PowerModule));
    } else {
        EXPECT_TRUE(any(control->activeCorrections() & CorrectionFlag::PowerModule));
    }
    // The analyzer still measures.
    measure = makeMeasure(11);
    ASSERT_TRUE(measure);
    EXPECT_EQ(sweep(measure), std::error_code());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, FactoryCorrections,
    ::testing::Values(FailedRead{"NoneFailsOnPurpose", std::nullopt, 0},
                      FailedRead{"PowerModule",
                                 FaultRule{.target = FaultRule::Target::Control,
                                           .code = 0x03,
                                           .direction = 0,
                                           .when = FaultRule::When::Every,
                                           .action = FaultRule::Action::Stall},
                                 1},
                      FailedRead{"PowerModuleTimesOut",
                                 FaultRule{.target = FaultRule::Target::Control,
                                           .code = 0x03,
                                           .direction = 0,
                                           .when = FaultRule::When::Nth,
                                           .n = 2,
                                           .action = FaultRule::Action::TimeOut},
                                 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct Deafness
{
    const char* name;
    std::vector<FaultRule> faults; // added once the sweep runs
    // The bound on each step: 2 s where the faults answer at once; where every write waits for its 1 s
    // time-out, a guard against a hang only (the count below bounds the time).
    std::chrono::milliseconds limit = std::chrono::seconds(2);
    // Where every write waits for its whole time-out: the most such writes from the stop until the analyzer
    // is gone (a stop of such an instrument ends within 3 s at the I/O's 1 s write time-out); -1: not counted.
    int writeTimeOuts = -1;
};

class DeafInstrument : public Analyzer, public ::testing::WithParamInterface<Deafness>
{
};

// An instrument whose marker echo never comes, or which stops taking requests: a cancelled long sweep
// still ends, the analyzer then disconnects and goes, each in bounded time (the stream cleaner gives up
// after its silent reads or, after a stop, its first refused write).
TEST_P(DeafInstrument, CancelEndsDisconnectsAndDestroysInBoundedTime)
{
    measure = makeMeasure(20001);
    ASSERT_TRUE(measure);
    // Unscaled waits: the time-outs are the instrument's own.
    setTimeScale(1.0);
    SweepEnd end;
    const std::uint64_t before = instrument->dataRecords();
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(eventually([&] { return instrument->dataRecords() > before + 100; }));
    for (const FaultRule& fault : GetParam().faults)
        instrument->faults().add(fault);
    const auto limit = GetParam().limit;
    using Clock = std::chrono::steady_clock;

    const int timedOutBefore = instrument->writesTimedOut();
    auto t0 = Clock::now();
    vna->stopMeasure();
    const bool cancelled = end.ended(limit);
    if (!cancelled)
        bus.unplug(instrument); // lets the analyzer go at the end of the test
    ASSERT_TRUE(cancelled) << "the cancelled sweep never ended";
    EXPECT_EQ(end.code(), vnaCode(1));
    EXPECT_LT(Clock::now() - t0, limit);

    t0 = Clock::now();
    if (vna->state() != IVna::State::Disconnected)
        vna->disconnect();
    EXPECT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }, limit));
    EXPECT_LT(Clock::now() - t0, limit);

    t0 = Clock::now();
    measure = nullptr;
    vna->removeObserver(&recorder);
    vna.reset();
    EXPECT_LT(Clock::now() - t0, limit);
    if (GetParam().writeTimeOuts >= 0) {
        EXPECT_LE(instrument->writesTimedOut() - timedOutBefore, GetParam().writeTimeOuts);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeafInstrument,
    ::testing::Values(Deafness{"NoMarkerEcho",
                               {{.target = FaultRule::Target::RequestRecord,
                                 .code = 0xFB,
                                 .when = FaultRule::When::Every,
                                 .action = FaultRule::Action::Drop},
                                {.target = FaultRule::Target::RequestRecord,
                                 .code = 0xFF, // nor the end of the stream
                                 .when = FaultRule::When::Every,
                                 .action = FaultRule::Action::Drop}}},
                      Deafness{"EveryWriteTimesOut",
                               {{.target = FaultRule::Target::BulkOut,
                                 .when = FaultRule::When::Every,
                                 .action = FaultRule::Action::TimeOut}}},
                      // The instrument refuses every request: each write waits for the whole 1 s
                      // time-out of the I/O, as on a real bus.
                      Deafness{"EveryWriteWaitsForItsTimeOut",
                               {{.target = FaultRule::Target::BulkOut,
                                 .when = FaultRule::When::Every,
                                 .action = FaultRule::Action::Mute}},
                               std::chrono::seconds(6),
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

// How the instrument meets the transfers of the analyzer object's end.
struct ShutdownFault
{
    const char* name;
    std::vector<FaultRule> faults;
    // Destroyed once the instrument holds one of its transfers.
    bool heldFirst = false;
    // The instrument leaves the bus once it holds a write of the object's end.
    bool leaves = false;
    // What the analyzer then tells on its error output once the instrument held a transfer; empty when every
    // transfer ended (at its time-out or as a device gone) and nothing was left behind. (The end writes to
    // the instrument before the object lets it go.)
    const char* told = "";
    // A sweep runs when the faults begin (its callback then hears an end).
    bool sweeping = false;
};

class ShutdownTransfers : public Analyzer, public ::testing::WithParamInterface<ShutdownFault>
{
};

// The connected analyzer object is destroyed, on a thread of its own as the program does, while the
// instrument holds its transfers back: their time-outs end them, or its leaving the bus does, or (a bus
// that has stopped handling its events) nothing does, not even their cancellation. The destructor returns in
// each case; a transfer that never ended is told and what it reaches stays in memory, so that its completion,
// when the instrument leaves the bus at last, reaches nothing that has gone.
TEST_P(ShutdownTransfers, TheDestructorReturns)
{
    const ShutdownFault& fault = GetParam();
    const int heldBefore = instrument->heldTransfers();
    SweepEnd end;
    if (fault.sweeping) {
        measure = makeMeasure(2001);
        ASSERT_TRUE(measure);
        vna->startMeasure(measure, end.callback());
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Measuring; }));
    }
    for (const FaultRule& rule : fault.faults)
        instrument->faults().add(rule);
    if (fault.heldFirst) {
        ASSERT_TRUE(eventually([&] { return instrument->heldTransfers() > heldBefore; }));
    }
    measure = nullptr;
    vna->removeObserver(&recorder);
    ::testing::internal::CaptureStderr();
    auto destroyed = std::make_shared<std::promise<void>>();
    std::future<void> returned = destroyed->get_future();
    // A destructor that never returns is left to itself, so that the failure is told instead of holding the
    // suite.
    std::thread([object = vna.release(), destroyed] {
        delete object;
        destroyed->set_value();
    }).detach();
    bool endWrote = false;
    if (fault.leaves) {
        endWrote = eventually([&] { return instrument->heldTransfers() > heldBefore; });
        bus.unplug(instrument);
    }
    const bool ended = returned.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    const std::string told = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "the destructor never returned";
    EXPECT_TRUE(endWrote || !fault.leaves) << "the end never wrote to the instrument";
    if (fault.sweeping) {
        EXPECT_TRUE(end.ended(std::chrono::seconds(0))) << "the sweep never heard its end";
    }
    if (*fault.told != 0 && instrument->heldTransfers() > heldBefore) {
        EXPECT_NE(told.find(fault.told), std::string::npos) << told;
    } else {
        EXPECT_EQ(told.find("did not end"), std::string::npos) << told;
    }

    // The transfers still held end as a device gone, their completions posted to the analyzer's context.
    bus.unplug(instrument);
    instrument->sync();
    bus.sync();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ShutdownTransfers,
    ::testing::Values(
        ShutdownFault{"EveryWriteTimesOut",
                      {{.target = FaultRule::Target::BulkOut,
                        .when = FaultRule::When::Every,
                        .action = FaultRule::Action::Mute}}},
        // The instrument leaves while it holds the end's write: the write ends as a device gone.
        ShutdownFault{"TheInstrumentLeavesDuringTheEnd",
                      {{.target = FaultRule::Target::BulkOut,
                        .when = FaultRule::When::Every,
                        .action = FaultRule::Action::Lose}},
                      false,
                      true},
        ShutdownFault{"EveryWriteIsLost",
                      {{.target = FaultRule::Target::BulkOut,
                        .when = FaultRule::When::Every,
                        .action = FaultRule::Action::Lose}},
                      false,
                      false,
                      "the USB transfers of the disconnection did not end"},
        // The connected state's read of the instrument's reports is lost: its cancellation never ends it,
        // and the end goes on without it.
        ShutdownFault{"AReadIsLost",
                      {{.target = FaultRule::Target::BulkIn,
                        .when = FaultRule::When::Every,
                        .action = FaultRule::Action::Lose}},
                      true,
                      false,
                      "State handler did not end at stop"},
        // A sweep waits for a write that is lost: its stop and its cancellation never end it.
        ShutdownFault{"AWriteOfTheSweepIsLost",
                      {{.target = FaultRule::Target::BulkOut,
                        .when = FaultRule::When::Every,
                        .action = FaultRule::Action::Lose}},
                      true,
                      false,
                      "State handler did not end at stop",
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
