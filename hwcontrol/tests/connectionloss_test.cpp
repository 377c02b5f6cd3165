// An analyzer whose connection is lost while it is connected: the host link's keep-alive of the zuvi371 goes
// unanswered, idle or in the middle of a sweep, and the analyzer object leaves its connection at once (it is
// never left connected), its sweep ends failed with nothing measured after the loss, and it connects again
// once the instrument answers. Beside an instrument without a host link that stops answering in a sweep, the
// stop asks each request of the stream's cleaning once; unstopped, the analyzer asks it its serial number once
// it has answered nothing for the keep-alive's period, and leaves its connection when that goes unanswered.
#include "vnaroad_fixture.h"

#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/devices/simusb/simfamilyanalyzer.h>

#include <sdk/vnausb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::createEmulatedAnalyzer;
using dud::devices::simusb::SimFamilyAnalyzer;

namespace connectionloss {

// One vendor control request as the wire table gives it: bRequest, direction (1 host to device), wIndex,
// wValue and the length of its data stage.
struct Setup
{
    std::uint8_t request;
    int direction;
    std::uint16_t index;
    std::uint16_t value;
    std::size_t length;
};

bool matches(const SimUsbLogEntry& entry, const Setup& setup)
{
    return entry.kind == SimUsbLogEntry::Kind::Control && entry.request == setup.request &&
           entry.direction == setup.direction && entry.index == setup.index && entry.value == setup.value &&
           entry.length == setup.length;
}

// The host link of the zuvi371, typed from the wire table: 0xF1 IN, wIndex 1 (open) or 0 (close), wValue 0,
// one answer byte; the keep-alive 0xF2 OUT, wIndex 5000, wValue 0, no data.
constexpr Setup kLinkOpen{0xF1, 0, 1, 0, 1};
constexpr Setup kLinkClose{0xF1, 0, 0, 0, 1};
constexpr Setup kKeepAlive{0xF2, 1, 0x1388, 0, 0};
// The VU371's mode record with the RF output off (F2 00 FF FF, the value at byte 4): the control reset.
const std::vector<std::uint8_t> kModeOffVu371 = {0xF2, 0x00, 0xFF, 0xFF, 0x00};

std::size_t count(const std::vector<SimUsbLogEntry>& log, const Setup& setup)
{
    return static_cast<std::size_t>(std::ranges::count_if(log, [&](const auto& e) { return matches(e, setup); }));
}

// The first position of the log from `from` on that matches, or the log's size.
std::size_t find(const std::vector<SimUsbLogEntry>& log, const std::function<bool(const SimUsbLogEntry&)>& is,
                 std::size_t from = 0)
{
    for (std::size_t k = from; k < log.size(); ++k)
        if (is(log[k]))
            return k;
    return log.size();
}

bool isModeOff(const SimUsbLogEntry& entry)
{
    return entry.kind == SimUsbLogEntry::Kind::Record && entry.data.size() >= kModeOffVu371.size() &&
           std::equal(kModeOffVu371.begin(), kModeOffVu371.end(), entry.data.begin());
}

const std::error_code kLost(2, get_vna_category());
// The request records (32 bytes each) an instrument takes before it holds its input in a sweep of 20001 points.
constexpr std::size_t kRecordsBeforeTheHold = 2000;

// Counts what the analyzer tells; the measurement's updates told when the loss was told; the RF-output
// requests written.
class LossRecorder : public VnaRecorder
{
public:
    void errorOccurred(std::error_code error) override
    {
        if (error == kLost && measures)
            updatesAtLoss = measures->updates.load();
        VnaRecorder::errorOccurred(error);
    }
    void rfOutApplied(bool, std::error_code error) override
    {
        if (!error)
            ++rfOutWritten;
    }
    void sweepRepliesTimedOut(std::chrono::duration<double> slowestPoint, std::chrono::milliseconds margin) override
    {
        ++repliesTimedOut;
        slowestPointSeconds.store(slowestPoint.count());
        marginMs.store(margin.count());
    }
    MeasureRecorder* measures = nullptr;
    std::atomic<int> updatesAtLoss{-1};
    std::atomic<int> rfOutWritten{0};
    std::atomic<int> repliesTimedOut{0};
    std::atomic<double> slowestPointSeconds{-1.0};
    std::atomic<std::int64_t> marginMs{-1};
};

// How the keep-alive goes unanswered.
struct Loss
{
    const char* name;
    // The instrument answers nothing from then on, as a hung one.
    bool silent;
    // Otherwise this fault hits the next keep-alive only: the instrument answers everything else.
    FaultRule keepAliveFault = {};
};

void PrintTo(const Loss& loss, std::ostream* out)
{
    *out << loss.name;
}

const Loss kLosses[] = {
    {"Silent", true},
    {"KeepAliveStalls", false,
     FaultRule{.target = FaultRule::Target::Control, .code = 0xF2, .direction = 1, .action = FaultRule::Action::Stall}},
    {"KeepAliveTimesOut", false,
     FaultRule{.target = FaultRule::Target::Control, .code = 0xF2, .direction = 1, .action = FaultRule::Action::TimeOut}},
};

// The emulated instrument of a model plugged in and attached by its analyzer object, which is destroyed with its
// notes kept off the test's output.
class AttachedAnalyzer : public ManagerTest
{
protected:
    void TearDown() override
    {
        if (vna)
            destroy();
        manager.reset();
        ManagerTest::TearDown();
    }

    void attach(const char* model)
    {
        instrument = createEmulatedAnalyzer(model, 4242);
        manager = startManager();
        vna = manager->createVna(DeviceId{Model(model), 0, 0});
        ASSERT_TRUE(vna);
        vna->addObserver(&recorder);
        bus.plug(instrument);
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    }
    void destroy()
    {
        vna->removeObserver(&recorder);
        ::testing::internal::CaptureStderr();
        vna.reset();
        ::testing::internal::GetCapturedStderr();
    }

    std::shared_ptr<SimUsbFunction> instrument;
    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<IVna> vna;
    LossRecorder recorder;
};

class HostLinkLoss : public AttachedAnalyzer, public ::testing::WithParamInterface<Loss>
{
protected:
    void connect()
    {
        ASSERT_NO_FATAL_FAILURE(attach("zuvi371"));
        ASSERT_NO_FATAL_FAILURE(connectAgain());
    }
    // Connects the attached analyzer and waits until it is idle and keeps its host link alive. Idle: the
    // connection's first step, the RF-output request, has been written. (Connected is told before that step,
    // and the keep-alive runs from the link's opening on; an instrument that falls silent while that request
    // is out has its write's time-out told, not a lost link.)
    void connectAgain()
    {
        const std::size_t before = count(instrument->log(), kKeepAlive);
        const int written = recorder.rfOutWritten.load();
        ASSERT_TRUE(connectQuietly(*vna));
        ASSERT_TRUE(eventually([&] { return recorder.rfOutWritten.load() > written; }))
            << "the connection's RF-output request is not written";
        ASSERT_TRUE(eventually([&] { return count(instrument->log(), kKeepAlive) >= before + 2; }))
            << "the keep-alive does not go out";
    }
    void loseKeepAlive(const Loss& loss)
    {
        recorder.clear();
        if (loss.silent)
            instrument->silence();
        else
            instrument->faults().add(loss.keepAliveFault);
    }
    // Waits until the analyzer has left its connection for Disconnected.
    bool disconnected()
    {
        return eventually([&] {
            const auto states = recorder.states();
            return !states.empty() && states.back() == IVna::State::Disconnected &&
                   vna->state() == IVna::State::Disconnected;
        });
    }
    // After the loss, the analyzer went from its connection through Disconnecting to Disconnected and no
    // further: never back to Connected or Measuring on its own.
    void expectLeftItsConnection()
    {
        const auto states = recorder.states();
        ASSERT_GE(states.size(), 2u);
        EXPECT_EQ(states[states.size() - 2], IVna::State::Disconnecting);
        EXPECT_EQ(states.back(), IVna::State::Disconnected);
        EXPECT_EQ(std::ranges::count(states, IVna::State::Connected), 0);
        EXPECT_EQ(std::ranges::count(states, IVna::State::Measuring), 0);
        EXPECT_EQ(recorder.errors(), std::vector<std::error_code>{kLost}) << "the loss is told once, and only it";
    }
    // The connection's end as the instrument saw it after the loss (`from` on): the host link closed once; an
    // instrument that answers and takes requests gets its control reset (the output off) after the close; a
    // silent one is asked each request once at most, also by the object's end.
    void expectConnectionEnd(const Loss& loss, std::size_t from, bool takesRequests = true)
    {
        const auto log = instrument->log();
        const std::vector<SimUsbLogEntry> after(log.begin() + static_cast<std::ptrdiff_t>(from), log.end());
        EXPECT_EQ(count(after, kLinkClose), 1u);
        const std::size_t close = find(after, [](const auto& e) { return matches(e, kLinkClose); });
        const std::size_t reset = find(after, isModeOff, close);
        if (!loss.silent) {
            if (takesRequests) {
                EXPECT_LT(reset, after.size()) << "no control reset after the host link's close";
            }
            return;
        }
        const int writes = instrument->writesTimedOut();
        destroy();
        const auto end = instrument->log();
        EXPECT_EQ(count(end, kLinkClose), count(log, kLinkClose)) << "the object's end closed the link again";
        EXPECT_EQ(instrument->writesTimedOut(), writes) << "the object's end wrote to the silent instrument";
    }
};

// The host link as the wire table gives it: opened with 0xF1 (wIndex 1) at the connect, then the keep-alive
// 0xF2 (wIndex 5000) again and again while the analyzer is connected.
TEST_F(HostLinkLoss, TheKeepAliveGoesOutAsTheWireTableGivesIt)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    const auto log = instrument->log();
    EXPECT_EQ(count(log, kLinkOpen), 1u);
    const std::size_t open = find(log, [](const auto& e) { return matches(e, kLinkOpen); });
    const std::size_t first = find(log, [](const auto& e) { return e.kind == SimUsbLogEntry::Kind::Control && e.request == 0xF2; });
    ASSERT_LT(first, log.size());
    EXPECT_LT(open, first) << "a keep-alive before the link was open";
    EXPECT_TRUE(matches(log[first], kKeepAlive));
    EXPECT_TRUE(log[first].data.empty());
    const auto* family = dynamic_cast<SimFamilyAnalyzer*>(instrument.get());
    ASSERT_TRUE(family);
    EXPECT_GE(family->keepAlives(), 2);
    EXPECT_EQ(vna->state(), IVna::State::Connected);
}

// Idle and connected when the keep-alive goes unanswered: the analyzer says so ("vna" 2, once) and leaves its
// connection at once, without waiting for anything else to happen; an instrument that answers again connects
// anew and measures.
TEST_P(HostLinkLoss, TheIdleAnalyzerLeavesItsConnection)
{
    const Loss& loss = GetParam();
    ASSERT_NO_FATAL_FAILURE(connect());
    const std::size_t from = instrument->log().size();
    loseKeepAlive(loss);
    ::testing::internal::CaptureStderr();
    const bool left = disconnected();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(left) << "the analyzer is still " << int(vna->state());
    expectLeftItsConnection();
    if (loss.silent) {
        // Asked to connect again, the silent instrument does not answer the link's opening: refused, never
        // connected.
        recorder.clear();
        ::testing::internal::CaptureStderr();
        vna->connect();
        const bool refused = eventually([&] {
            const auto states = recorder.states();
            return states.size() >= 2 && states.back() == IVna::State::Disconnected;
        });
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(refused);
        EXPECT_EQ(std::ranges::count(recorder.states(), IVna::State::Connected), 0);
        EXPECT_EQ(recorder.errors().size(), 1u);
        expectConnectionEnd(loss, from);
        return;
    }
    expectConnectionEnd(loss, from);
    ASSERT_NO_FATAL_FAILURE(connectAgain());
    auto* measure = makePort1SourceMeasure(*vna, 51, 100e6, 6e9);
    ASSERT_TRUE(measure);
    EXPECT_EQ(sweepQuietly(*vna, measure), std::error_code());
    EXPECT_EQ(vna->state(), IVna::State::Connected);
}

// In the middle of a long sweep (the instrument takes 2000 of its request records and then holds its input,
// whatever the machine's load, as one busy measuring): the sweep ends at once, failed with the loss's code (not
// as a user's stop, not as complete), nothing more is measured once the loss is told, the stream is not cleaned
// for a next sweep (the connection ends), and the analyzer leaves its connection; an instrument that answers
// again connects anew (its stream reset goes on with its input) and measures.
TEST_P(HostLinkLoss, TheSweepEndsFailedAndTheAnalyzerLeavesItsConnection)
{
    const Loss& loss = GetParam();
    ASSERT_NO_FATAL_FAILURE(connect());
    auto* measure = makePort1SourceMeasure(*vna, 20001, 100e6, 6e9);
    ASSERT_TRUE(measure);
    MeasureRecorder measured;
    measure->addObserver(&measured);
    recorder.measures = &measured;
    auto* family = dynamic_cast<SimFamilyAnalyzer*>(instrument.get());
    ASSERT_TRUE(family);
    SweepEnd end;
    instrument->holdInputAfter(kRecordsBeforeTheHold * 32, 0x06);
    ::testing::internal::CaptureStderr();
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(eventually([&] { return instrument->inputHeld() && measured.updates.load() > 0; }));
    const std::size_t from = instrument->log().size();
    loseKeepAlive(loss);
    const bool ended = end.ended();
    const bool left = ended && disconnected();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "the sweep never ended";
    EXPECT_EQ(end.code(), kLost) << end.code().message();
    ASSERT_TRUE(left) << "the analyzer is still " << int(vna->state());
    expectLeftItsConnection();
    EXPECT_GE(recorder.updatesAtLoss.load(), 0);
    EXPECT_EQ(measured.updates.load(), recorder.updatesAtLoss.load()) << "measured after the loss";
    {
        const auto log = instrument->log();
        const std::vector<SimUsbLogEntry> after(log.begin() + static_cast<std::ptrdiff_t>(from), log.end());
        EXPECT_EQ(std::ranges::count_if(after,
                                        [](const auto& e) {
                                            return e.kind == SimUsbLogEntry::Kind::Control && e.request == 0x06;
                                        }),
                  0)
            << "the stream was cleaned after the loss";
    }
    measure->removeObserver(&measured);
    recorder.measures = nullptr;
    // (The held input takes no control reset.)
    expectConnectionEnd(loss, from, false);
    if (loss.silent)
        return;
    ASSERT_NO_FATAL_FAILURE(connectAgain());
    auto* shortMeasure = makePort1SourceMeasure(*vna, 51, 100e6, 6e9);
    ASSERT_TRUE(shortMeasure);
    EXPECT_EQ(sweepQuietly(*vna, shortMeasure), std::error_code());
}

// The first keep-alive, right after the host link's opening, fails while the binding still runs: the
// connection being made ends without the analyzer ever being connected, the loss told once; asked again, it
// connects.
TEST_F(HostLinkLoss, AConnectionWhoseFirstKeepAliveFailsIsNeverMade)
{
    ASSERT_NO_FATAL_FAILURE(attach("zuvi371"));
    instrument->faults().add(
        {.target = FaultRule::Target::Control, .code = 0xF2, .direction = 1, .action = FaultRule::Action::Stall});
    recorder.clear();
    ::testing::internal::CaptureStderr();
    vna->connect();
    const bool ended = disconnected();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "the analyzer is " << int(vna->state());
    const auto states = recorder.states();
    EXPECT_EQ(std::ranges::count(states, IVna::State::Connected), 0);
    EXPECT_EQ(std::ranges::count(states, IVna::State::Connecting), 1);
    EXPECT_EQ(recorder.errors(), std::vector<std::error_code>{kLost});
    const auto log = instrument->log();
    const std::size_t open = find(log, [](const auto& e) { return matches(e, kLinkOpen); });
    const std::size_t failed = find(log, [](const auto& e) { return matches(e, kKeepAlive); }, open);
    EXPECT_LT(failed, log.size());
    EXPECT_EQ(count(log, kKeepAlive), 1u) << "a keep-alive after the loss";
    EXPECT_LT(find(log, [](const auto& e) { return matches(e, kLinkClose); }, failed), log.size())
        << "the host link was not closed";
    ASSERT_NO_FATAL_FAILURE(connectAgain());
}

INSTANTIATE_TEST_SUITE_P(Losses, HostLinkLoss, ::testing::ValuesIn(kLosses),
                         [](const auto& info) { return std::string(info.param.name); });

// An instrument without a host link (no keep-alive tells of its silence) that stops answering, in a sweep or idle,
// or whose reply stream alone stops in a sweep.
struct Quiet
{
    const char* name;
    const char* model;
};

void PrintTo(const Quiet& quiet, std::ostream* out)
{
    *out << quiet.model;
}

class SilentInSweep : public AttachedAnalyzer, public ::testing::WithParamInterface<Quiet>
{
};

// In the middle of a long sweep (the instrument holds its input after 2000 request records) the instrument falls
// silent, and the user stops the sweep that stands still: the stop's stream cleaning resets the stream once (0x06 OUT,
// wIndex 0, the tag in wValue, no data), and once that runs out asks nothing more: the analyzer leaves its
// connection without another reset, write or control request, and its end asks nothing either. At the
// instrument's own time-outs (1 s for the reset), so that the count is what the user waits for.
TEST_P(SilentInSweep, TheStopAsksEachRequestOnce)
{
    ASSERT_NO_FATAL_FAILURE(attach(GetParam().model));
    ASSERT_TRUE(connectQuietly(*vna));
    auto* measure = makePort1SourceMeasure(*vna, 20001, 100e6, 6e9);
    ASSERT_TRUE(measure);
    SweepEnd end;
    instrument->holdInputAfter(kRecordsBeforeTheHold * 32, 0x06);
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(eventually([&] { return instrument->inputHeld(); }));
    setTimeScale(1.0);
    instrument->silence();
    const std::size_t from = instrument->log().size();
    const int writes = instrument->writesTimedOut();
    ::testing::internal::CaptureStderr();
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    vna->stopMeasure();
    const bool ended = end.ended();
    const bool left = eventually([&] { return vna->state() == IVna::State::Disconnected; });
    const auto took = Clock::now() - t0;
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(end.code(), std::error_code(1, get_vna_category()));
    ASSERT_TRUE(left);
    destroy();
    const auto log = instrument->log();
    std::vector<SimUsbLogEntry> controls;
    for (std::size_t k = from; k < log.size(); ++k)
        if (log[k].kind == SimUsbLogEntry::Kind::Control)
            controls.push_back(log[k]);
    ASSERT_EQ(controls.size(), 1u) << "control requests after the silence";
    EXPECT_EQ(controls[0].request, 0x06);
    EXPECT_EQ(controls[0].direction, 1);
    EXPECT_EQ(controls[0].index, 0);
    EXPECT_EQ(controls[0].length, 0u);
    EXPECT_LE(instrument->writesTimedOut() - writes, 1) << "writes that waited for their time-out";
    // One reset's time-out (1 s) and the writes in flight; three resets took 3 s. A guard only: the counts
    // above are the rule.
    EXPECT_LT(took, std::chrono::milliseconds(2800));
}

// In the middle of a long sweep the instrument falls silent and nobody stops the sweep: once it has answered
// nothing for the keep-alive's period, the analyzer asks it its serial number (the identification's flash read,
// 0x03 IN), and when that runs out its time-out too the analyzer leaves its connection by itself, as at a lost
// keep-alive: the loss told once, the sweep ended with it, Disconnecting then Disconnected; the question asked
// once.
TEST_P(SilentInSweep, TheAnalyzerLeavesItsConnectionByItself)
{
    ASSERT_NO_FATAL_FAILURE(attach(GetParam().model));
    ASSERT_TRUE(connectQuietly(*vna));
    // The period on a tenth of its time (0.4 s): on the fixture's hundredth, a loaded machine's pause in the
    // sweep's replies alone outlasts it, and the question it then asks rightly meets the still answering sweep.
    setTimeScale(0.1);
    auto* measure = makePort1SourceMeasure(*vna, 20001, 100e6, 6e9);
    ASSERT_TRUE(measure);
    SweepEnd end;
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(eventually([&] {
        return std::ranges::count_if(instrument->log(), [](const auto& e) { return e.kind == SimUsbLogEntry::Kind::Record; }) >
               100;
    }));
    recorder.clear();
    const std::size_t from = instrument->log().size();
    ::testing::internal::CaptureStderr();
    instrument->silence();
    const bool ended = end.ended();
    const bool left = ended && eventually([&] {
        const auto states = recorder.states();
        return !states.empty() && states.back() == IVna::State::Disconnected && vna->state() == IVna::State::Disconnected;
    });
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "the sweep never ended";
    EXPECT_EQ(end.code(), kLost) << end.code().message();
    ASSERT_TRUE(left) << "the analyzer is still " << int(vna->state());
    const auto states = recorder.states();
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], IVna::State::Disconnecting);
    EXPECT_EQ(std::ranges::count(states, IVna::State::Connected), 0);
    EXPECT_EQ(recorder.errors(), std::vector<std::error_code>{kLost}) << "the loss is told once, and only it";
    const auto log = instrument->log();
    const auto questions = std::count_if(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), [](const auto& e) {
        return e.kind == SimUsbLogEntry::Kind::Control && e.request == 0x03 && e.direction == 0;
    });
    EXPECT_EQ(questions, 1);
}

// The idle instrument (connected, no sweep) falls silent: it is asked its serial number once it has answered
// nothing for the keep-alive's period, and when that runs out its time-out the analyzer leaves its connection by
// itself, the loss told once, the question asked once.
TEST_P(SilentInSweep, TheIdleAnalyzerLeavesItsConnectionByItself)
{
    ASSERT_NO_FATAL_FAILURE(attach(GetParam().model));
    ASSERT_TRUE(connectQuietly(*vna));
    recorder.clear();
    const std::size_t from = instrument->log().size();
    ::testing::internal::CaptureStderr();
    instrument->silence();
    const bool left = eventually([&] {
        const auto states = recorder.states();
        return !states.empty() && states.back() == IVna::State::Disconnected && vna->state() == IVna::State::Disconnected;
    });
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(left) << "the analyzer is still " << int(vna->state());
    EXPECT_EQ(recorder.states(), (std::vector<IVna::State>{IVna::State::Disconnecting, IVna::State::Disconnected}));
    EXPECT_EQ(recorder.errors(), std::vector<std::error_code>{kLost}) << "the loss is told once, and only it";
    const auto log = instrument->log();
    const auto questions = std::count_if(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), [](const auto& e) {
        return e.kind == SimUsbLogEntry::Kind::Control && e.request == 0x03 && e.direction == 0;
    });
    EXPECT_EQ(questions, 1);
    // It answers again: connected once more, and watched again.
    instrument->answerAgain();
    recorder.clear();
    ASSERT_TRUE(connectQuietly(*vna));
    EXPECT_TRUE(recorder.errors().empty());
}

// The reply stream stops in a sweep while the instrument answers every other transfer (its serial number too):
// the sweep ends with the stream's time-out (its reads timed out, "io" 2) once nothing came for twice its slowest
// point and the margin (30 s on the time scale), told to the observers once; the stream is not cleaned (no reset
// goes out) and the analyzer leaves its connection.
TEST_P(SilentInSweep, AReplyStreamThatStopsEndsTheSweepAtItsTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(attach(GetParam().model));
    ASSERT_TRUE(connectQuietly(*vna));
    auto* measure = makePort1SourceMeasure(*vna, 201, 100e6, 6e9);
    ASSERT_TRUE(measure);
    recorder.clear();
    instrument->faults().add(
        {.target = FaultRule::Target::BulkIn, .when = FaultRule::When::Every, .action = FaultRule::Action::Mute});
    const std::size_t from = instrument->log().size();
    SweepEnd end;
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    ::testing::internal::CaptureStderr();
    vna->startMeasure(measure, end.callback());
    const bool ended = end.ended();
    const auto took = Clock::now() - t0;
    const bool left = ended && eventually([&] { return vna->state() == IVna::State::Disconnected; });
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "the sweep never ended";
    EXPECT_EQ(end.code(), makeIoErrorCode(2)) << end.code().message();
    EXPECT_TRUE(left) << "the analyzer is still " << int(vna->state());
    EXPECT_EQ(recorder.repliesTimedOut.load(), 1);
    EXPECT_EQ(recorder.marginMs.load(), scaledWait(30000).count());
    EXPECT_GT(recorder.slowestPointSeconds.load(), 0.0);
    EXPECT_GE(took, scaledWait(30000));
    EXPECT_TRUE(recorder.errors().empty()) << recorder.errors().front().message();
    const auto log = instrument->log();
    const auto resets = std::count_if(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), [](const auto& e) {
        return e.kind == SimUsbLogEntry::Kind::Control && e.request == 0x06;
    });
    EXPECT_EQ(resets, 0) << "the stream was cleaned";
}

INSTANTIATE_TEST_SUITE_P(Families, SilentInSweep,
                         ::testing::Values(Quiet{"RavuviS2", "hb6382"}, Quiet{"H29", "zek29"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace connectionloss
