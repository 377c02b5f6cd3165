// The analyzer's USB I/O against the emulated "hb6382".
#include "devicemanager_fixture.h"
#include "simanalyzer_fixture.h"

#include <sdk/deviceerrors.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>

using namespace sdk;
using namespace sdk::testing;

namespace {

// Adds nothing to the base fixture; a type of its own gives these tests their own suite name. The
// inherited attach() sets the device, its endpoints and the I/O flags, after which a test drives
// io on the analyzer thread and reads the outcome from the analyzer's log.
class VnaUsbIoTest : public SimAnalyzerTest
{
};

// Each test or loop round calls this for its own device, so faults and log entries left by one
// case do not reach the next.
std::shared_ptr<SimAnalyzer> hb6382()
{
    return SimAnalyzer::create("hb6382", 1234);
}

TEST(DeviceErrors, StatusNumbersMapToIoAndUsbCodes)
{
    // Statuses 1 to 3 keep their number as I/O codes, and 4 to 8 become USB codes 1 to 5, that is,
    // the status minus 3. Since 0, 9 and -1 all give an empty code, an empty code alone does not
    // prove success.
    const std::vector<std::pair<int, std::error_code>> table{
        {0, {}},          {1, ioError(1)},  {2, ioError(2)},  {3, ioError(3)},
        {4, usbError(1)}, {5, usbError(2)}, {6, usbError(3)}, {7, usbError(4)},
        {8, usbError(5)}, {9, {}},          {-1, {}},
    };
    for (const auto& [status, expected] : table) {
        EXPECT_EQ(makeDeviceErrorCode(status), expected) << status;
        // A transfer that did not complete always fails: a status outside the table is a non-specific error.
        if (status != 0) {
            // An error_code of value 0 converts to false, so for 9 and -1 the expectation falls
            // back to ioError(1), while 4 still expects usbError(1).
            EXPECT_EQ(makeTransferErrorCode(status), expected ? expected : ioError(1)) << status;
        }
    }
}

TEST_F(VnaUsbIoTest, OpensLazilyAndTakesPresetEndpointsWithoutAskingTheConfiguration)
{
    attach(hb6382());
    EXPECT_TRUE(analyzer->log().empty());
    EXPECT_FALSE(analyzerThread.run(io->resetStream(7)));
    // Attaching logged nothing, so this single open and single claim were both caused by the
    // reset.
    EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::Open).size(), 1u);
    EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::Claim).size(), 1u);
    EXPECT_TRUE(analyzer->log(SimUsbLogEntry::Kind::ConfigAsked).empty());
    const auto reset = analyzer->log(SimUsbLogEntry::Kind::Control).back();
    EXPECT_EQ(reset.request, 0x06);
    EXPECT_EQ(reset.value, 7); // the tag travels as wValue
    EXPECT_EQ(reset.index, 0);
    EXPECT_EQ(reset.direction, 1);
    // A second operation uses the open handle.
    EXPECT_FALSE(analyzerThread.run(io->resetStream(8)));
    EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::Open).size(), 1u);
}

TEST_F(VnaUsbIoTest, OpeningFailuresAndEndpointsFromTheDescriptor)
{
    struct Case
    {
        const char* name;
        // Endpoints handed to VnaUsbIo; nullopt leaves that one to be found in the configuration.
        std::optional<std::uint8_t> out, in;
        bool refuseOpen, refuseClaim, noEndpoints;
        std::error_code expected;
        // Whether the configuration must have been asked for once the first operation has ended.
        bool asked;
    };
    // The two refusal cases preset no endpoint either, yet expect no question about the
    // configuration: opening and claiming come before it, and a refusal ends the attempt with USB
    // code 6 or 7. Code 8 needs both to succeed first.
    const std::vector<Case> cases{
        {"one preset endpoint: the descriptor's pair",
         std::uint8_t(0x01),
         std::nullopt,
         false,
         false,
         false,
         {},
         true},
        {"no preset endpoint: the descriptor's pair",
         std::nullopt,
         std::nullopt,
         false,
         false,
         false,
         {},
         true},
        {"no pair in the configuration", std::nullopt, std::nullopt, false, false, true, usbError(8), true},
        {"open refused", std::nullopt, std::nullopt, true, false, false, usbError(6), false},
        {"claim refused", std::nullopt, std::nullopt, false, true, false, usbError(7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimUsbBus localBus;
        auto a = hb6382();
        if (c.noEndpoints)
            a->setConfiguration(0x06, 0);
        // The refusals must be in place before the first operation, because that is when the
        // device is opened.
        a->setRefuseOpen(c.refuseOpen);
        a->setRefuseClaim(c.refuseClaim);
        localBus.plug(a);
        auto localService = std::make_unique<SimUsbService>(serviceThread.context, localBus);
        auto dev = serviceThread.call([&] { return localService->getDevices().front(); });
        auto localIo = std::make_unique<VnaUsbIo>(dev, c.out, c.in, 0, analyzerThread.context.get_executor());
        EXPECT_EQ(analyzerThread.run(localIo->resetStream(1)), c.expected);
        EXPECT_EQ(!a->log(SimUsbLogEntry::Kind::ConfigAsked).empty(), c.asked);
        if (!c.expected) {
            // In the first case out was preset to 0x01, yet the device's own pair is expected
            // here: half a preset is replaced as a whole, not completed.
            EXPECT_EQ(localIo->endpoints().out, a->identity().outEndpoint);
            EXPECT_EQ(localIo->endpoints().in, a->identity().inEndpoint);
        } else {
            // A failed opening stores nothing: the next operation tries again.
            analyzerThread.run(localIo->resetStream(1));
            // The log counts attempts, so a refused open is an entry too and the retry makes two
            // in each failing case.
            EXPECT_EQ(a->log(SimUsbLogEntry::Kind::Open).size(), 2u);
        }
        // The I/O object goes first, on the thread whose executor it was given; the service
        // follows on its own thread, while the bus it was built on still exists.
        analyzerThread.call([&] {
            localIo.reset();
            return 0;
        });
        serviceThread.call([&] {
            localService.reset();
            return 0;
        });
    }
}

TEST_F(VnaUsbIoTest, TransferStatusesMapAndAnOverlongReplyIsUsb3)
{
    attach(hb6382());
    struct Case
    {
        FaultRule::Action action;
        std::error_code expected;
    };
    for (const Case& c : std::vector<Case>{{FaultRule::Action::Stall, usbError(1)},
                                           {FaultRule::Action::Overflow, usbError(3)},
                                           {FaultRule::Action::Error, ioError(1)},
                                           {FaultRule::Action::TimeOut, ioError(2)}}) {
        // The loop relies on a rule being used up by the transfer it hits. The read after the loop
        // shows it: it expects usbError(3), not the ioError(2) of the last rule added.
        analyzer->faults().add({.target = FaultRule::Target::BulkIn, .action = c.action});
        std::vector<std::uint8_t> buffer(2048);
        const auto result = analyzerThread.run(io->read(buffer));
        EXPECT_EQ(result.error, c.expected);
        EXPECT_EQ(result.transferred, 0u);
        // The same action on the reset request must give the same code, so bulk and control
        // transfers share one mapping.
        analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x06, .action = c.action});
        EXPECT_EQ(analyzerThread.run(io->resetStream(1)), c.expected);
    }
    // A buffer smaller than one record: the device sends more than asked.
    analyzer->sendTemperatures(30, 31);
    std::vector<std::uint8_t> small(10);
    EXPECT_EQ(analyzerThread.run(io->read(small)).error, usbError(3));
}

TEST_F(VnaUsbIoTest, AfterRemovalEveryOperationIsUsb9AndTheDeviceIsLeftAlone)
{
    attach(hb6382());
    // The handle has to be open before the unplugging, or the test would only cover a device that
    // was never opened.
    EXPECT_FALSE(analyzerThread.run(io->resetStream(1)));
    bus.unplug(analyzer);
    settle();
    EXPECT_TRUE(io->isDisconnected());
    // Drops the entries of the opening and the first reset, so the empty log at the end speaks for
    // the time after the removal alone.
    analyzer->clearLog();
    std::vector<std::uint8_t> buffer(64);
    EXPECT_EQ(analyzerThread.run(io->read(buffer)).error, usbError(9));
    EXPECT_EQ(analyzerThread.run(io->write(buffer)).error, usbError(9));
    EXPECT_EQ(analyzerThread.run(io->resetStream(1)), usbError(9));
    EXPECT_EQ(analyzerThread.run(io->controlRequest({.direction = 0, .request = 0x90, .buffer = buffer})),
              usbError(9));
    // An empty write succeeds even now: its length is looked at before the connection state.
    const auto empty = analyzerThread.run(io->write({}));
    EXPECT_FALSE(empty.error);
    EXPECT_EQ(empty.transferred, 0u);
    // Destroying io must leave the count unchanged, which shows that it no longer owned a share of
    // the device after the removal.
    const long before = device.use_count();
    analyzerThread.call([this] {
        io.reset();
        return 0;
    });
    EXPECT_EQ(device.use_count(), before);
    EXPECT_TRUE(analyzer->log().empty());
}

TEST_F(VnaUsbIoTest, AnEmptyWriteTouchesNothing)
{
    attach(hb6382());
    const auto result = analyzerThread.run(io->write({}));
    EXPECT_FALSE(result.error);
    // The log would also hold an open or a claim, so the empty write does not even open the
    // device.
    EXPECT_TRUE(analyzer->log().empty());
}

TEST_F(VnaUsbIoTest, HostLinkAnswersAndKeepAlives)
{
    struct Case
    {
        const char* name;
        std::optional<FaultRule> fault;
        std::error_code expected;
    };
    // Only a received byte 0 opens the link. Byte 1 gives code 4, and both another value and no
    // byte at all give code 5, while a failed transfer keeps its own USB code.
    const std::vector<Case> cases{
        {"answer 0 opens the link", std::nullopt, {}},
        {"answer 1: busy", FaultRule{.code = 0xF1, .action = FaultRule::Action::Garble, .data = {1}},
         vnaError(4)},
        {"answer 2: unknown", FaultRule{.code = 0xF1, .action = FaultRule::Action::Garble, .data = {2}},
         vnaError(5)},
        {"a missing byte: unknown", FaultRule{.code = 0xF1, .action = FaultRule::Action::Short, .bytes = 0},
         vnaError(5)},
        {"a stalled link request", FaultRule{.code = 0xF1, .action = FaultRule::Action::Stall}, usbError(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach(hb6382(), std::uint8_t(0x06), std::uint8_t(0x85), VnaUsbIo::KeepAlive);
        if (c.fault)
            analyzer->faults().add(*c.fault);
        EXPECT_EQ(analyzerThread.run(io->open()), c.expected);
        // The link request is the first control transfer: 0xF1 with wIndex 1 to open, read from
        // the device because the answer is a byte.
        const auto link = analyzer->log(SimUsbLogEntry::Kind::Control).front();
        EXPECT_EQ(link.request, 0xF1);
        EXPECT_EQ(link.index, 1);
        EXPECT_EQ(link.direction, 0);
        if (c.expected) {
            // Time itself under test: 2.5 periods (40 ms scaled) pass without a keep-alive.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(analyzer->keepAlives(), 0);
            continue;
        }
        // The first keep-alive goes out with the link, each next one a period (4 s, 40 ms scaled) after
        // the one before: however late the threads run, never sooner.
        ASSERT_TRUE(eventually([&] { return analyzer->keepAlives() >= 3; }));
        std::vector<SimUsbLogEntry> keepAlives;
        for (const SimUsbLogEntry& e : analyzer->log(SimUsbLogEntry::Kind::Control)) {
            if (e.request == 0xF2)
                keepAlives.push_back(e);
        }
        // Three entries give at least two gaps to measure. Only a lower bound is checked, since a
        // loaded machine can delay a timer.
        ASSERT_GE(keepAlives.size(), 3u);
        for (std::size_t i = 1; i < keepAlives.size(); ++i)
            EXPECT_GE(keepAlives[i].time - keepAlives[i - 1].time, scaledWait(4000)) << "keep-alive " << i;
        const auto keepAlive = analyzer->log(SimUsbLogEntry::Kind::Control).back();
        EXPECT_EQ(keepAlive.request, 0xF2);
        EXPECT_EQ(keepAlive.index, 5000);
        analyzerThread.run(io->close());
        // The closing request being the last entry also shows that no keep-alive slipped in behind
        // it.
        EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::Control).back().index,
                  0); // link closed: 0xF1, wIndex 0
        const int atClose = analyzer->keepAlives();
        // Time itself under test: 2.5 periods pass without a keep-alive once the link is closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(analyzer->keepAlives(), atClose);
    }
}

TEST_F(VnaUsbIoTest, AStalledKeepAliveCallsTheHandlerOnce)
{
    attach(hb6382(), std::uint8_t(0x06), std::uint8_t(0x85), VnaUsbIo::KeepAlive);
    // Letting the first keep-alive pass proves that the failure is noticed while the link is
    // running, not just when it opens.
    analyzer->faults().add(
        {.code = 0xF2, .when = FaultRule::When::Nth, .n = 2, .action = FaultRule::Action::Stall});
    // Atomic because the handler adds to it while the test thread polls it.
    std::atomic<int> lost{0};
    analyzerThread.call([&] {
        io->setEventHandler([&](IVnaIO::Event e) { lost += e == IVnaIO::Event::ConnectionLost; });
        return 0;
    });
    EXPECT_FALSE(analyzerThread.run(io->open()));
    // The second keep-alive, a period after the first, stalls; then no keep-alive follows and the handler
    // hears nothing more over a few periods.
    ASSERT_TRUE(eventually([&] { return lost.load() > 0; }));
    // Time itself under test: 2.5 periods (40 ms scaled) pass without another event.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(lost.load(), 1);
    // The device counts only the keep-alive it accepted, while the log holds both requests, the
    // stalled one included.
    EXPECT_EQ(analyzer->keepAlives(), 1);
    EXPECT_EQ(controls(0xF2), 2u);
}

TEST_F(VnaUsbIoTest, ZeroLengthPacketsAreAskedForOnWritesOnly)
{
    attach(hb6382(), std::uint8_t(0x06), std::uint8_t(0x85), VnaUsbIo::ZeroLengthPackets);
    std::vector<std::uint8_t> data(64, 0);
    EXPECT_FALSE(analyzerThread.run(io->write(data)).error);
    // Gives the read below something to complete with.
    analyzer->sendTemperatures(20, 20);
    EXPECT_FALSE(analyzerThread.run(io->read(data)).error);
    // One entry after a write and a read: the read did not ask for a zero-length packet although
    // the flag was set for the whole object.
    EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::ZeroPacketWrite).size(), 1u);
}

} // namespace
