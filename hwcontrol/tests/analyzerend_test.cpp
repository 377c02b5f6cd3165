// The analyzer object's end on every emulated family: the instrument's control reset (the source's RF output
// off, or the family's own idle state) reaches the instrument before the object lets the instrument go, when
// it is destroyed connected or in the middle of a sweep; an instrument that has left the bus does not hold
// the end up.
#include "vnaroad_fixture.h"

#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/devices/simusb/simfamilyanalyzer.h>

#include <sdk/vnausb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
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

namespace {

// A vendor control request as it reaches the instrument.
struct Control
{
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
};

// What an instrument of the family must have got last from the analyzer object's end, typed from the family's
// wire table. With neither a record nor a control request, the family's reset leaves the instrument's control
// as it is: nothing reaches the request stream.
struct Family
{
    const char* name;
    const char* model;
    // The mode record with value 0 (the RF output off), as its first bytes: the last record of the stream.
    std::vector<std::uint8_t> modeOff;
    // The last control request.
    std::optional<Control> lastControl = std::nullopt;
    // The instrument's switch is on at the end (the reflectometers' idle state).
    bool switchOn = false;
};

void PrintTo(const Family& family, std::ostream* out)
{
    *out << family.model;
}

// Mode records with value 0: 16-bit heads "F2 FF v", 32-bit heads "F2 FF FF FF v", and the VU371's
// "F2 00 FF FF" with its value byte at 4.
const std::vector<std::uint8_t> kModeOff16 = {0xF2, 0xFF, 0x00};
const std::vector<std::uint8_t> kModeOff32 = {0xF2, 0xFF, 0xFF, 0xFF, 0x00};
const std::vector<std::uint8_t> kModeOffVu371 = {0xF2, 0x00, 0xFF, 0xFF, 0x00};
// The reflectometers' switch on: request 0x12 with wValue 1; the zek625's command 1 in wIndex.
constexpr Control kSwitchOn{0x12, 1, 0};
constexpr Control kH625SwitchOn{0x12, 0, 1};
// The FY-type attach state with index 1: detach.
constexpr Control kDetach{0x12, 0, 1};

bool startsWith(std::span<const std::uint8_t> bytes, const std::vector<std::uint8_t>& head)
{
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

// Tells once the connection's RF-output request has been written.
class RfOutWatch : public IVna::IObserver
{
public:
    void rfOutApplied(bool on, std::error_code error) override
    {
        if (on && !error)
            applied = true;
    }
    std::atomic<bool> applied{false};
};

// Keeps what had reached the instrument at the moment the analyzer object let it go.
class LetGoWatch : public DeviceManager::Observer
{
public:
    explicit LetGoWatch(std::shared_ptr<SimUsbFunction> instrument) : m_instrument(std::move(instrument)) {}
    void deviceArrived(const DeviceInfoPtr&) override {}
    void deviceChanged(const DeviceInfoPtr& previous, const DeviceInfoPtr& current) override
    {
        if (!previous || !current || !previous->busy || current->busy)
            return;
        std::lock_guard lock(m_mutex);
        m_atLetGo = m_instrument->log();
        m_letGo = true;
    }
    void deviceLeft(const DeviceInfoPtr&) override {}
    bool letGo() const
    {
        std::lock_guard lock(m_mutex);
        return m_letGo;
    }
    std::vector<SimUsbLogEntry> atLetGo() const
    {
        std::lock_guard lock(m_mutex);
        return m_atLetGo;
    }

private:
    std::shared_ptr<SimUsbFunction> m_instrument;
    mutable std::mutex m_mutex;
    bool m_letGo = false;
    std::vector<SimUsbLogEntry> m_atLetGo;
};

std::vector<SimUsbLogEntry> only(const std::vector<SimUsbLogEntry>& log, SimUsbLogEntry::Kind kind)
{
    std::vector<SimUsbLogEntry> kept;
    std::ranges::copy_if(log, std::back_inserter(kept), [kind](const auto& e) { return e.kind == kind; });
    return kept;
}

class AnalyzerEnd : public ManagerTest
{
protected:
    void TearDown() override
    {
        if (vna)
            vna->removeObserver(&rfOut);
        vna.reset();
        if (manager && letGo)
            manager->removeObserver(letGo.get());
        manager.reset();
        ManagerTest::TearDown();
    }

    // Plugs the family's instrument in, connects the analyzer object and waits until the connection's RF
    // output setting has reached the instrument; then clears the instrument's log.
    void connect(const Family& family)
    {
        instrument = createEmulatedAnalyzer(family.model, 4242);
        manager = startManager();
        letGo = std::make_unique<LetGoWatch>(instrument);
        manager->addObserver(letGo.get());
        vna = manager->createVna(DeviceId{Model(family.model), 0, 0});
        ASSERT_TRUE(vna);
        vna->addObserver(&rfOut);
        bus.plug(instrument);
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
        ASSERT_TRUE(connectQuietly(*vna)); // the families' binding notes kept off the output
        ASSERT_TRUE(eventually([&] { return rfOut.applied.load(); }));
        instrument->clearLog();
    }
    void destroy()
    {
        vna->removeObserver(&rfOut);
        vna.reset();
    }

    // The end's reset, as the family's wire table gives it, is what the instrument got last in `log`.
    static void expectReset(const Family& family, const std::vector<SimUsbLogEntry>& log)
    {
        const auto records = only(log, SimUsbLogEntry::Kind::Record);
        const auto controls = only(log, SimUsbLogEntry::Kind::Control);
        if (!family.modeOff.empty()) {
            ASSERT_FALSE(records.empty()) << "no request record reached the instrument";
            EXPECT_TRUE(startsWith(records.back().data, family.modeOff))
                << "the last record is not the mode record with the output off";
        }
        if (family.lastControl) {
            ASSERT_FALSE(controls.empty()) << "no control request reached the instrument";
            EXPECT_EQ(controls.back().request, family.lastControl->request);
            EXPECT_EQ(controls.back().value, family.lastControl->value);
            EXPECT_EQ(controls.back().index, family.lastControl->index);
        }
        if (family.modeOff.empty() && !family.lastControl) {
            EXPECT_TRUE(records.empty());
        }
    }

    std::shared_ptr<SimUsbFunction> instrument;
    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<LetGoWatch> letGo;
    std::unique_ptr<IVna> vna;
    RfOutWatch rfOut;
};

class EveryFamily : public AnalyzerEnd, public ::testing::WithParamInterface<Family>
{
};

// Destroyed connected, as the program does when it ends or the analyzer is closed: the instrument's control
// reset reaches it, and it has reached it when the object lets the instrument go (another object may take the
// instrument from then on).
TEST_P(EveryFamily, DestroyingTheConnectedAnalyzerResetsTheInstrumentBeforeLettingItGo)
{
    const Family& family = GetParam();
    connect(family);
    destroy();
    ASSERT_TRUE(letGo->letGo()) << "the instrument was never let go";
    {
        SCOPED_TRACE("when it was let go");
        expectReset(family, letGo->atLetGo());
    }
    {
        SCOPED_TRACE("after the end");
        expectReset(family, instrument->log());
    }
    if (family.switchOn) {
        auto* reflectometer = dynamic_cast<SimFamilyAnalyzer*>(instrument.get());
        ASSERT_TRUE(reflectometer);
        EXPECT_EQ(reflectometer->switchState()[0], 1);
    }
}

// Destroyed attached but never connected (as the program's device list may): the end tells nothing, and on
// the families whose reset is the mode record that record still comes last.
TEST_P(EveryFamily, DestroyingTheAnalyzerThatNeverConnectedEndsQuietly)
{
    const Family& family = GetParam();
    instrument = createEmulatedAnalyzer(family.model, 4242);
    manager = startManager();
    vna = manager->createVna(DeviceId{Model(family.model), 0, 0});
    ASSERT_TRUE(vna);
    bus.plug(instrument);
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    instrument->clearLog();
    ::testing::internal::CaptureStderr();
    vna.reset();
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "");
    if (!family.modeOff.empty()) {
        const auto records = only(instrument->log(), SimUsbLogEntry::Kind::Record);
        ASSERT_FALSE(records.empty());
        EXPECT_TRUE(startsWith(records.back().data, family.modeOff));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, EveryFamily,
    ::testing::Values(Family{"RavuviS2", "hb6382", kModeOff16}, Family{"RavuviS4", "hb3725", kModeOff32},
                      Family{"Pelvar", "hb9382", kModeOff16}, Family{"Ze3146", "lof3146_4", kModeOff32},
                      Family{"Ux", "lof3804", kModeOff32}, Family{"H29", "zek29", {}, kSwitchOn, true},
                      Family{"H625", "zek625", {}, kH625SwitchOn, true},
                      Family{"H703", "zek703", {}, kSwitchOn, true},
                      Family{"Wd73", "zuvi2", {}, kSwitchOn, true}, Family{"Vu371", "zuvi371", kModeOffVu371},
                      Family{"Qa2857", "qa2857", kModeOff16}, Family{"Gok", "gok3168", kModeOff16, kDetach},
                      Family{"Fy", "tav8623", kModeOff16, kDetach},
                      Family{"Olp", "olp7364", kModeOff16, kDetach},
                      // The family's reset writes nothing: the output stays as the connection left it.
                      Family{"Vi4817", "vi4817", {}}),
    [](const auto& info) { return std::string(info.param.name); });

class MidSweep : public AnalyzerEnd, public ::testing::WithParamInterface<Family>
{
};

// Destroyed while a long sweep runs: the sweep hears its end, and the reset still comes last, before the
// instrument is let go.
TEST_P(MidSweep, DestroyingTheSweepingAnalyzerResetsTheInstrumentBeforeLettingItGo)
{
    const Family& family = GetParam();
    connect(family);
    auto* measure = makePort1SourceMeasure(*vna, 20001, 100e6, 6e9);
    ASSERT_TRUE(measure);
    SweepEnd end;
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(
        eventually([&] { return only(instrument->log(), SimUsbLogEntry::Kind::Record).size() > 100; }));
    ::testing::internal::CaptureStderr();
    destroy();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(end.ended(std::chrono::seconds(0))) << "the sweep never heard its end";
    ASSERT_TRUE(letGo->letGo());
    {
        SCOPED_TRACE("when it was let go");
        expectReset(family, letGo->atLetGo());
    }
}

INSTANTIATE_TEST_SUITE_P(Families, MidSweep,
                         ::testing::Values(Family{"RavuviS2", "hb6382", kModeOff16},
                                           Family{"RavuviS4", "hb3725", kModeOff32}),
                         [](const auto& info) { return std::string(info.param.name); });

class Unplugged : public AnalyzerEnd, public ::testing::WithParamInterface<Family>
{
};

// The instrument leaves the bus and the analyzer object is destroyed at once, before the manager has told of
// the removal: the end's transfers fail as a device gone, and the end takes far less than its bound (3 s at
// this time scale, what the end waits at most for its transfers before it cancels them).
TEST_P(Unplugged, TheEndDoesNotWaitForTheGoneInstrument)
{
    connect(GetParam());
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    bus.unplug(instrument, SimUsbBus::UnplugOrder::ServicesLate);
    ::testing::internal::CaptureStderr();
    destroy();
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(told.find("did not end"), std::string::npos) << told;
}

INSTANTIATE_TEST_SUITE_P(Families, Unplugged,
                         ::testing::Values(Family{"RavuviS2", "hb6382", kModeOff16},
                                           Family{"Vu371", "zuvi371", kModeOffVu371},
                                           Family{"H29", "zek29", {}, kSwitchOn, true},
                                           Family{"Gok", "gok3168", kModeOff16, kDetach}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// How an instrument that has stopped answering meets the analyzer object's end.
struct Silence
{
    const char* name;
    Family family;
    // A long sweep runs when the instrument stops answering.
    bool sweeping = false;
    // The instrument keeps a host link: its keep-alive goes unanswered, and the object hears of it first.
    bool hostLink = false;
};

void PrintTo(const Silence& silence, std::ostream* out)
{
    *out << silence.name;
}

class SilentInstrument : public AnalyzerEnd, public ::testing::WithParamInterface<Silence>
{
};

bool isHostLinkClose(const SimUsbLogEntry& entry)
{
    return entry.kind == SimUsbLogEntry::Kind::Control && entry.request == 0xF1 && entry.index == 0;
}

// An instrument that stops answering (every transfer waits for its time-out) while the object is connected, idle
// or in a sweep that the program then stops (as its exit does first): the end asks it once at most for each of
// its transfers (the host link's close, the control reset), and nothing more once the instrument has let a
// request of the connection's end run into its time-out; the destructor returns and the sweep hears its end.
TEST_P(SilentInstrument, TheEndAsksItOnceAtMostForEachOfItsRequests)
{
    const Silence& c = GetParam();
    connect(c.family);
    VnaRecorder recorder;
    vna->addObserver(&recorder);
    SweepEnd end;
    if (c.sweeping) {
        auto* measure = makePort1SourceMeasure(*vna, 20001, 100e6, 6e9);
        ASSERT_TRUE(measure);
        vna->startMeasure(measure, end.callback());
        ASSERT_TRUE(
            eventually([&] { return only(instrument->log(), SimUsbLogEntry::Kind::Record).size() > 100; }));
    }
    instrument->clearLog();
    const int writesBefore = instrument->writesTimedOut();
    instrument->silence();
    if (c.hostLink) {
        // The keep-alive's time-out: the connection is lost ("vna" 2).
        ASSERT_TRUE(eventually([&] {
            const auto errors = recorder.errors();
            return std::ranges::find(errors, std::error_code(2, get_vna_category())) != errors.end();
        }));
    }
    ::testing::internal::CaptureStderr();
    if (c.sweeping) {
        vna->stopMeasure();
        EXPECT_TRUE(end.ended()) << "the stopped sweep never ended";
        // The connection's end, when the loss or a stream that cannot be cleaned ends it, has run.
        EXPECT_TRUE(eventually([&] {
            const IVna::State state = vna->state();
            return state != IVna::State::Measuring && state != IVna::State::Disconnecting;
        }));
    }
    const int closedBefore = static_cast<int>(std::ranges::count_if(instrument->log(), isHostLinkClose));
    const int writtenBefore = instrument->writesTimedOut();
    vna->removeObserver(&recorder);
    destroy();
    ::testing::internal::GetCapturedStderr();
    const auto log = instrument->log();
    const int closes = static_cast<int>(std::ranges::count_if(log, isHostLinkClose));
    EXPECT_LE(closes, 1) << "the host link's close went out again";
    if (c.hostLink) {
        EXPECT_EQ(closes, 1) << "the host link is closed once";
    }
    // What the connection's end asked and the instrument let run into its time-out, the object's end does not
    // ask again.
    if (c.sweeping && closedBefore > 0) {
        EXPECT_EQ(closes, closedBefore) << "closed again at the object's end";
    }
    if (c.sweeping && writtenBefore > writesBefore) {
        EXPECT_EQ(instrument->writesTimedOut(), writtenBefore) << "written again at the object's end";
    }
    // (Idle, the temperature requests of the connection may still be under way when the end begins.)
    if (c.sweeping) {
        EXPECT_LE(instrument->writesTimedOut() - writtenBefore, 1) << "the control reset went out more than once";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, SilentInstrument,
    ::testing::Values(Silence{"Vu371Idle", Family{"Vu371", "zuvi371", kModeOffVu371}, false, true},
                      Silence{"Vu371Sweeping", Family{"Vu371", "zuvi371", kModeOffVu371}, true, true},
                      Silence{"RavuviS2Idle", Family{"RavuviS2", "hb6382", kModeOff16}},
                      Silence{"RavuviS2Sweeping", Family{"RavuviS2", "hb6382", kModeOff16}, true},
                      Silence{"H29Sweeping", Family{"H29", "zek29", {}, kSwitchOn, true}, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
