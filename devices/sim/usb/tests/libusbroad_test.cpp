// The libusb service, device and handle on a USB bus that the real libusb sees: each test makes its own
// umockdev testbed (the program runs under umockdev-wrapper) with a root hub and emulated functions behind
// an ioctl handler, and drives buslink's classes as the SDK does: enumeration, hot plug and the rescan
// without it, open and claim, control and bulk transfers, time-outs, cancellation in flight, a device pulled
// during a transfer and a transfer whose completion never comes, with what the SDK reads from them.
#include <umockdevusbbus.h>

#include <dud/devices/simusb/simusbfunction.h>

#include <sdk/deviceerrors.h>
#include <sdk/errorcategories.h>
#include <sdk/usb/usbservicelibusb.h>
#include <sdk/vnausb.h>
#include <sdk/vnausbio.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include "asio_worker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

using namespace dud::devices::simusb;
using sdk::usb::ControlRequest;
using sdk::usb::TransferResult;
using sdk::usb::TransferStatus;
using sdk::usb::UsbDevice;
using sdk::usb::UsbDeviceHandle;
using sdk::usb::UsbService;
using sdk::usb::UsbServiceLibUsb;

namespace {

using dud::test::Worker;

constexpr auto kLimit = std::chrono::seconds(20); // a guard only: every wait ends on what it waits for

SimUsbIdentity analyzerIdentity()
{
    return SimUsbIdentity{.vendorId = 0xF1E0, .productId = 0x0024, .bcdDevice = 0x0101};
}

// A device side that answers control requests from their setup (an in request gets bytes request + i, an
// out request is kept with its type and recipient) and sends back every byte written to it, inverted, in
// records of four bytes.
struct EchoFunction : SimUsbFunction
{
    explicit EchoFunction(SimUsbIdentity identity = analyzerIdentity()) : SimUsbFunction(identity, 4) {}
    ControlAnswer control(const ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override
    {
        std::lock_guard lock(mutex);
        types.push_back({setup.type, setup.recipient});
        outData.assign(data.begin(), data.end());
        for (std::size_t i = 0; i < reply.size(); ++i)
            reply[i] = static_cast<std::uint8_t>(setup.request + i);
        return {TransferStatus::Completed, reply.size()};
    }
    void receive(std::span<const std::uint8_t> bytes) override
    {
        std::vector<std::uint8_t> inverted(bytes.begin(), bytes.end());
        for (auto& b : inverted)
            b = static_cast<std::uint8_t>(~b);
        sendReplies(inverted);
    }
    std::mutex mutex;
    std::vector<std::pair<int, int>> types; // (type, recipient) of each control request
    std::vector<std::uint8_t> outData;
};

// What the service and a device told, in order, with the thread that told it.
struct Journal : UsbService::Observer, UsbDevice::Observer
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<std::shared_ptr<UsbDevice>> added;
    std::thread::id thread;

    void note(std::string line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
        thread = std::this_thread::get_id();
        changed.notify_all();
    }
    void deviceAdded(std::shared_ptr<UsbDevice> device) override
    {
        {
            std::lock_guard lock(mutex);
            added.push_back(device);
        }
        note("added " + device->guid());
    }
    void deviceRemoved(std::shared_ptr<UsbDevice> device) override { note("removed " + device->guid()); }
    void willDestroyUsbService() override { note("destroy"); }
    // Waits until `count` lines were told.
    bool waitForLines(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kLimit, [&] { return lines.size() >= count; });
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

class LibusbRoad : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(UmockdevUsbBus::preloaded()) << "run under umockdev-wrapper"; }
    void TearDown() override
    {
        handle.reset();
        stopService();
    }

    // An echoing function plugged before the service starts, opened, its interface claimed.
    void openEchoFunction()
    {
        analyzer = std::make_shared<EchoFunction>();
        usb.plug(analyzer);
        startService();
        handle = openClaimed(onlyDevice());
        ASSERT_TRUE(handle);
    }

    void startService(UsbServiceLibUsb::Watch watch = UsbServiceLibUsb::Watch::HotPlugOrRescan,
                      std::chrono::milliseconds period = UsbServiceLibUsb::kRescanPeriod)
    {
        serviceThread.call([&] {
            service = std::make_unique<UsbServiceLibUsb>(
                serviceThread.context, [](libusb_context** context) { return libusb_init(context); }, watch,
                period);
            service->addObserver(&journal);
            return 0;
        });
    }
    void stopService()
    {
        serviceThread.call([&] {
            service.reset();
            return 0;
        });
    }
    // Waits until the service told `count` lines and the job that told the last one has run to its end (a
    // removal closes the device's handles after it tells the observers).
    bool toldLines(std::size_t count)
    {
        if (!journal.waitForLines(count))
            return false;
        serviceThread.call([] { return 0; });
        return true;
    }
    std::vector<std::shared_ptr<UsbDevice>> devices()
    {
        return serviceThread.call([&] { return service->getDevices(); });
    }
    std::shared_ptr<UsbDevice> onlyDevice()
    {
        const auto listed = devices();
        return listed.size() == 1 ? listed.front() : nullptr;
    }
    std::shared_ptr<UsbDeviceHandle> openClaimed(const std::shared_ptr<UsbDevice>& device)
    {
        auto handle = userThread.run(device->open());
        if (handle && !userThread.run(handle->claimInterface(0)))
            return nullptr;
        return handle;
    }
    TransferResult read(const std::shared_ptr<UsbDeviceHandle>& handle, std::span<std::uint8_t> buffer,
                        std::uint32_t timeoutMs)
    {
        return userThread.run(handle->transfer(0, 0x05, buffer, timeoutMs, 0));
    }
    TransferResult write(const std::shared_ptr<UsbDeviceHandle>& handle, std::span<std::uint8_t> buffer,
                         std::uint32_t timeoutMs, int zeroLengthPacket = 0)
    {
        return userThread.run(handle->transfer(1, 0x06, buffer, timeoutMs, zeroLengthPacket));
    }
    // Starts a read on the user's thread, cancellable through `signal`; with `yieldFirst` the coroutine lets
    // the thread run what waits before it starts the transfer.
    std::future<TransferResult> startRead(const std::shared_ptr<UsbDeviceHandle>& handle,
                                          std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                                          asio::cancellation_signal* signal = nullptr,
                                          bool yieldFirst = false)
    {
        if (signal)
            return asio::co_spawn(userThread.context, readOn(handle, buffer, timeoutMs, yieldFirst),
                                  asio::bind_cancellation_slot(signal->slot(), asio::use_future));
        return asio::co_spawn(userThread.context, readOn(handle, buffer, timeoutMs, yieldFirst),
                              asio::use_future);
    }
    // The coroutine holds its arguments itself.
    static asio::awaitable<TransferResult> readOn(std::shared_ptr<UsbDeviceHandle> handle,
                                                  std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                                                  bool yieldFirst)
    {
        if (yieldFirst)
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        co_return co_await handle->transfer(0, 0x05, buffer, timeoutMs, 0);
    }

    UmockdevUsbBus usb; // first made, last gone
    Journal journal;
    Worker serviceThread;
    Worker userThread;
    std::unique_ptr<UsbServiceLibUsb> service;
    std::shared_ptr<EchoFunction> analyzer;
    std::shared_ptr<UsbDeviceHandle> handle;
};

TEST_F(LibusbRoad, ListsThePresentDevicesWithoutTheHubAndWithoutAnnouncingThem)
{
    analyzer = std::make_shared<EchoFunction>();
    auto second = std::make_shared<EchoFunction>(SimUsbIdentity{.vendorId = 0x0547, .productId = 0x1002});
    usb.plug(analyzer);
    usb.plug(second);
    startService();
    ASSERT_TRUE(service->isInitialised());
    EXPECT_TRUE(service->hasUsbBus()) << "the root hub is listed by libusb";
    EXPECT_TRUE(service->hotplugRegistered());
    EXPECT_FALSE(service->rescanning());
    auto listed = devices();
    ASSERT_EQ(listed.size(), 2u) << "the hub is never listed";
    std::ranges::sort(listed, {}, [](const auto& d) { return d->info().portNumber; });
    const sdk::usb::UsbDeviceInfo& info = listed[0]->info();
    EXPECT_EQ(info.vendorId, 0xF1E0);
    EXPECT_EQ(info.productId, 0x0024);
    EXPECT_EQ(info.bcdDevice, 0x0101);
    EXPECT_EQ(info.busNumber, 1);
    EXPECT_EQ(info.portNumber, 1);
    EXPECT_EQ(info.guid.size(), 36u);
    EXPECT_EQ(listed[1]->info().vendorId, 0x0547);
    EXPECT_EQ(listed[1]->info().portNumber, 2);
    EXPECT_NE(listed[0]->guid(), listed[1]->guid());
    EXPECT_TRUE(journal.snapshot().empty()) << "present devices are listed, not announced";
}

// Arrivals and removals come through libusb's hot plug on the service's context, or through the rescan
// of the device list where hot plug is not used: each is told once, removals before the handles close,
// and a device plugged again is a new device.
TEST_F(LibusbRoad, ArrivalAndRemovalAreToldThroughHotPlugAndThroughTheRescan)
{
    for (const bool hotPlug : {true, false}) {
        SCOPED_TRACE(hotPlug ? "hot plug" : "rescan");
        journal.lines.clear();
        journal.added.clear();
        if (hotPlug)
            startService();
        else
            startService(UsbServiceLibUsb::Watch::Rescan, std::chrono::milliseconds(20));
        EXPECT_EQ(service->hotplugRegistered(), hotPlug);
        EXPECT_EQ(service->rescanning(), !hotPlug);
        // A hub arriving first is never announced.
        usb.plug(std::make_shared<EchoFunction>(
            SimUsbIdentity{.vendorId = 0x1D6B, .productId = 0x0002, .deviceClass = 9}));
        analyzer = std::make_shared<EchoFunction>();
        usb.plug(analyzer);
        ASSERT_TRUE(toldLines(1));
        const std::shared_ptr<UsbDevice> device = journal.added.at(0);
        EXPECT_EQ(journal.snapshot(), std::vector<std::string>{"added " + device->guid()});
        EXPECT_EQ(journal.thread, serviceThread.thread.get_id());
        EXPECT_EQ(device->info().vendorId, 0xF1E0);
        EXPECT_EQ(onlyDevice(), device);

        handle = openClaimed(device);
        ASSERT_TRUE(handle);
        bool openWhenTold = false;
        struct DeviceWatch : UsbDevice::Observer
        {
            std::function<void()> told;
            void deviceRemoved(std::shared_ptr<UsbDevice>) override { told(); }
        } watch;
        watch.told = [&] { openWhenTold = handle->device() != nullptr; };
        device->addObserver(&watch);
        usb.unplug(analyzer);
        ASSERT_TRUE(toldLines(2));
        EXPECT_EQ(journal.snapshot()[1], "removed " + device->guid());
        EXPECT_TRUE(openWhenTold) << "the device's observers hear of the removal before its handles close";
        EXPECT_EQ(handle->device(), nullptr) << "then every handle is closed";
        EXPECT_TRUE(devices().empty());
        EXPECT_EQ(read(handle, std::span<std::uint8_t>(), 100),
                  (TransferResult{0, TransferStatus::NoDevice}));
        device->removeObserver(&watch);

        usb.plug(analyzer);
        ASSERT_TRUE(toldLines(3));
        ASSERT_EQ(journal.added.size(), 2u);
        EXPECT_NE(journal.added[1]->guid(), device->guid()) << "plugged again: a new device";
        handle.reset();
        usb.unplug(analyzer);
        ASSERT_TRUE(toldLines(4));
        stopService();
        EXPECT_EQ(journal.snapshot().back(), "destroy");
    }
}

// Open, claim (once, however often asked; interface 0 only; refused when the device refuses), release,
// the configuration's bulk endpoints read from its descriptor, and a reset; a closed handle releases its
// interface only when it is destroyed.
TEST_F(LibusbRoad, OpenClaimReleaseAndTheConfigurationsEndpoints)
{
    analyzer = std::make_shared<EchoFunction>();
    usb.plug(analyzer);
    startService();
    auto device = onlyDevice();
    ASSERT_TRUE(device);
    handle = userThread.run(device->open());
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->device(), device);
    EXPECT_EQ(userThread.run(handle->activeConfigDescriptor()),
              (std::optional<std::pair<std::uint8_t, std::uint8_t>>{{0x06, 0x85}}));
    EXPECT_TRUE(userThread.run(handle->claimInterface(0)));
    EXPECT_TRUE(userThread.run(handle->claimInterface(0)));
    EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::Claim).size(), 1u) << "claimed once";
    EXPECT_FALSE(userThread.run(handle->claimInterface(1))) << "no such interface";
    EXPECT_TRUE(userThread.run(handle->releaseInterface(0)));
    EXPECT_TRUE(userThread.run(handle->releaseInterface(0))) << "released already";
    analyzer->setRefuseClaim(true);
    EXPECT_FALSE(userThread.run(handle->claimInterface(0)));
    analyzer->setRefuseClaim(false);
    EXPECT_TRUE(userThread.run(handle->claimInterface(0)));
    EXPECT_TRUE(userThread.run(handle->resetDevice()));
    // Closed, the handle keeps its claim until it is destroyed.
    handle->close();
    const int released = usb.counts(analyzer).released;
    EXPECT_FALSE(userThread.run(handle->releaseInterface(0)));
    EXPECT_EQ(usb.counts(analyzer).released, released);
    handle.reset();
    EXPECT_EQ(usb.counts(analyzer).released, released + 1);
    // A second handle on the same device, closed by itself.
    auto second = userThread.run(device->open());
    ASSERT_TRUE(second);
    second->close();
    EXPECT_EQ(second->device(), nullptr);
    EXPECT_FALSE(userThread.run(second->claimInterface(0)));
    EXPECT_EQ(userThread.run(second->activeConfigDescriptor()), std::nullopt);
}

// Control transfers both ways: the setup packet's fields reach the device as the request gave them, an in
// transfer brings the device's bytes back, an out transfer carries its data; a stalled request says so;
// more than 65,535 bytes are refused before the bus.
TEST_F(LibusbRoad, ControlTransfersInAndOut)
{
    ASSERT_NO_FATAL_FAILURE(openEchoFunction());
    struct Case
    {
        const char* name;
        int direction, type, recipient;
        std::uint8_t request;
        std::uint16_t index, value;
        std::size_t length;
    };
    const Case cases[] = {
        {"vendor in to the device", 0, 2, 0, 0x03, 0x0001, 0x2345, 64},
        {"vendor out to the device", 1, 2, 0, 0xF2, 5000, 0, 0},
        {"vendor out with data", 1, 2, 0, 0x10, 0x0001, 0x0000, 16},
        {"class in to the interface", 0, 1, 1, 0xE1, 2, 0, 32},
        {"standard in to an endpoint", 0, 0, 2, 0x00, 0x85, 0, 2},
        {"vendor in of 4096 bytes", 0, 2, 0, 0x03, 0x0000, 0x1000, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analyzer->clearLog();
        std::vector<std::uint8_t> data(c.direction == 1 ? c.length : 0);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(3 * i + 1);
        std::vector<std::uint8_t> reply(c.direction == 0 ? c.length : 0, 0xEE);
        const ControlRequest request{.direction = c.direction,
                                     .type = c.type,
                                     .recipient = c.recipient,
                                     .request = c.request,
                                     .index = c.index,
                                     .value = c.value,
                                     .data = data,
                                     .buffer = reply};
        const TransferResult result = userThread.run(handle->controlTransfer(request, 1000));
        EXPECT_EQ(result, (TransferResult{static_cast<std::int64_t>(c.length), TransferStatus::Completed}));
        const auto entries = analyzer->log(SimUsbLogEntry::Kind::Control);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].request, c.request);
        EXPECT_EQ(entries[0].direction, c.direction);
        EXPECT_EQ(entries[0].index, c.index);
        EXPECT_EQ(entries[0].value, c.value);
        EXPECT_EQ(entries[0].length, c.length);
        {
            std::lock_guard lock(analyzer->mutex);
            EXPECT_EQ(analyzer->types.back(), std::make_pair(c.type, c.recipient));
            if (c.direction == 1) {
                EXPECT_EQ(analyzer->outData, data);
            }
        }
        for (std::size_t i = 0; i < reply.size(); ++i)
            ASSERT_EQ(reply[i], static_cast<std::uint8_t>(c.request + i)) << "byte " << i;
    }
    analyzer->faults().add(
        FaultRule{.target = FaultRule::Target::Control, .code = 0x03, .action = FaultRule::Action::Stall});
    std::vector<std::uint8_t> reply(8);
    EXPECT_EQ(
        userThread
            .run(handle->controlTransfer({.direction = 0, .type = 2, .request = 0x03, .buffer = reply}, 1000))
            .status,
        TransferStatus::Stall);
    std::vector<std::uint8_t> tooLong(65536);
    EXPECT_EQ(userThread.run(handle->controlTransfer(
                  {.direction = 1, .type = 2, .request = 0x10, .data = tooLong}, 1000)),
              (TransferResult{0, TransferStatus::Error}));
    EXPECT_EQ(usb.counts(analyzer).submitted, static_cast<int>(std::size(cases)) + 1)
        << "nothing else reached the bus";
}

// Bulk transfers both ways: what is written reaches the device whole, what it sends back is read; a read
// takes whole records only; the zero-length-packet flag is taken for writes only; 65,535 bytes go, 65,536
// are refused before the bus; an endpoint the configuration lacks is refused.
TEST_F(LibusbRoad, BulkTransfersCarryDataBothWays)
{
    ASSERT_NO_FATAL_FAILURE(openEchoFunction());
    std::vector<std::uint8_t> sent(12);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(0x10 + i);
    EXPECT_EQ(write(handle, sent, 1000), (TransferResult{12, TransferStatus::Completed}));
    EXPECT_EQ(analyzer->receivedStream(), sent);
    std::vector<std::uint8_t> received(64, 0);
    EXPECT_EQ(read(handle, received, 1000), (TransferResult{12, TransferStatus::Completed}));
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(received[i], static_cast<std::uint8_t>(~sent[i])) << "byte " << i;

    // The largest transfer, in one piece each way (records of four bytes: 65,532 come back).
    std::vector<std::uint8_t> large(65535);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7);
    analyzer->clearLog();
    EXPECT_EQ(write(handle, large, 2000), (TransferResult{65535, TransferStatus::Completed}));
    std::vector<std::uint8_t> back(65535);
    EXPECT_EQ(read(handle, back, 2000), (TransferResult{65532, TransferStatus::Completed}));
    EXPECT_EQ(back[65531], static_cast<std::uint8_t>(~large[65531]));

    std::vector<std::uint8_t> tooLarge(65536);
    EXPECT_EQ(write(handle, tooLarge, 1000), (TransferResult{0, TransferStatus::Error}));
    EXPECT_EQ(read(handle, tooLarge, 1000), (TransferResult{0, TransferStatus::Error}));

    analyzer->clearLog();
    std::vector<std::uint8_t> four{1, 2, 3, 4};
    EXPECT_EQ(write(handle, four, 1000, 1).status, TransferStatus::Completed);
    EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::ZeroPacketWrite).size(), 1u);
    std::vector<std::uint8_t> reply(4);
    EXPECT_EQ(userThread.run(handle->transfer(0, 0x05, reply, 1000, 1)).status, TransferStatus::Completed);
    EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::ZeroPacketWrite).size(), 1u) << "not for a read";

    EXPECT_EQ(userThread.run(handle->transfer(0, 0x02, reply, 1000, 0)).status, TransferStatus::Error)
        << "no such endpoint";
}

// Time-outs: a read that nothing answers ends timed out with nothing moved; a write the device takes only in
// part ends timed out with the bytes it took; the transfers after them run as before.
TEST_F(LibusbRoad, TransfersTimeOutWithTheBytesMovedSoFar)
{
    ASSERT_NO_FATAL_FAILURE(openEchoFunction());
    std::vector<std::uint8_t> buffer(16);
    const auto started = std::chrono::steady_clock::now();
    const int emptyReaps = usb.counts(analyzer).emptyReaps;
    EXPECT_EQ(read(handle, buffer, 50), (TransferResult{0, TransferStatus::TimedOut}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    EXPECT_LE(usb.counts(analyzer).emptyReaps - emptyReaps, 3)
        << "libusb's event thread slept while the read waited";
    EXPECT_EQ(usb.counts(analyzer).discarded, 1) << "libusb discarded the URB at its time-out";

    analyzer->holdInput(true);
    analyzer->setInputCapacity(8);
    EXPECT_EQ(write(handle, buffer, 50), (TransferResult{8, TransferStatus::TimedOut}));
    analyzer->holdInput(false);
    analyzer->setInputCapacity(65536);
    EXPECT_EQ(write(handle, std::span(buffer).first(4), 1000),
              (TransferResult{4, TransferStatus::Completed}));
    EXPECT_EQ(read(handle, buffer, 1000).status, TransferStatus::Completed);
    EXPECT_EQ(usb.counts(analyzer).inFlight, 0);
}

// A transfer in flight is cancelled through its awaiting operation's cancellation slot: it ends cancelled
// at once (not at its time-out), and the handle keeps working; one cancelled before it starts never starts.
TEST_F(LibusbRoad, ATransferInFlightIsCancelled)
{
    ASSERT_NO_FATAL_FAILURE(openEchoFunction());
    std::vector<std::uint8_t> buffer(16);
    asio::cancellation_signal signal;
    const auto started = std::chrono::steady_clock::now();
    auto pending = startRead(handle, buffer, 60000, &signal);
    ASSERT_TRUE(usb.waitForCounts(analyzer, [](const auto& c) { return c.inFlight == 1; }))
        << "submitted " << usb.counts(analyzer).submitted << ", in flight " << usb.counts(analyzer).inFlight;
    asio::post(userThread.context, [&] { signal.emit(asio::cancellation_type::all); });
    ASSERT_EQ(pending.wait_for(kLimit), std::future_status::ready);
    EXPECT_EQ(pending.get(), (TransferResult{0, TransferStatus::Cancelled}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(usb.counts(analyzer).discarded, 1);
    std::vector<std::uint8_t> four{9, 8, 7, 6};
    EXPECT_EQ(write(handle, four, 1000).status, TransferStatus::Completed);
    EXPECT_EQ(read(handle, buffer, 1000), (TransferResult{4, TransferStatus::Completed}));

    // Cancelled before it starts: the operation throws asio's operation-aborted and nothing reaches the bus.
    const int submitted = usb.counts(analyzer).submitted;
    asio::cancellation_signal early;
    std::promise<std::future<TransferResult>> spawned;
    asio::post(userThread.context, [&] {
        spawned.set_value(startRead(handle, buffer, 60000, &early, true));
        early.emit(asio::cancellation_type::all);
    });
    auto refused = spawned.get_future().get();
    ASSERT_EQ(refused.wait_for(kLimit), std::future_status::ready);
    try {
        refused.get();
        ADD_FAILURE() << "the read ran";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::operation_aborted) << error.what();
    }
    EXPECT_EQ(usb.counts(analyzer).submitted, submitted);
}

// A device pulled while a read waits: the read ends as a device gone, the observers hear of the removal,
// the handle is closed, and what the SDK's I/O reads from it is "usb" 2 (the transfer) and then "usb" 9 (no
// device), both a device gone; a device that leaves by itself during a request ends it alike.
TEST_F(LibusbRoad, ADeviceRemovedDuringATransfer)
{
    ASSERT_NO_FATAL_FAILURE(openEchoFunction());
    const auto device = handle->device();
    std::vector<std::uint8_t> buffer(16);
    auto pending = startRead(handle, buffer, 60000);
    ASSERT_TRUE(usb.waitForCounts(analyzer, [](const auto& c) { return c.inFlight == 1; }))
        << "submitted " << usb.counts(analyzer).submitted << ", in flight " << usb.counts(analyzer).inFlight;
    usb.unplug(analyzer);
    ASSERT_EQ(pending.wait_for(kLimit), std::future_status::ready);
    EXPECT_EQ(pending.get(), (TransferResult{0, TransferStatus::NoDevice}));
    ASSERT_TRUE(toldLines(1));
    EXPECT_EQ(journal.snapshot(), std::vector<std::string>{"removed " + device->guid()});
    EXPECT_EQ(handle->device(), nullptr);
    EXPECT_EQ(read(handle, buffer, 1000), (TransferResult{0, TransferStatus::NoDevice}));

    // The SDK's analyzer I/O over the same road.
    usb.plug(analyzer);
    ASSERT_TRUE(toldLines(2));
    auto again = journal.added.at(0);
    auto io = std::make_shared<sdk::VnaUsbIo>(again, std::nullopt, std::nullopt, 0,
                                              userThread.context.get_executor());
    EXPECT_EQ(userThread.run(io->open()), std::error_code{});
    std::vector<std::uint8_t> record(4, 0x5A);
    EXPECT_EQ(userThread.run(io->write(record)).error, std::error_code{});
    EXPECT_EQ(userThread.run(io->read(buffer)).transferred, 4u);
    auto reading = asio::co_spawn(
        userThread.context, [io, &buffer]() { return io->read(buffer); }, asio::use_future);
    ASSERT_TRUE(usb.waitForCounts(analyzer, [](const auto& c) { return c.inFlight == 1; }))
        << "submitted " << usb.counts(analyzer).submitted << ", in flight " << usb.counts(analyzer).inFlight;
    usb.unplug(analyzer);
    ASSERT_EQ(reading.wait_for(kLimit), std::future_status::ready);
    const std::error_code gone = reading.get().error;
    EXPECT_EQ(gone, sdk::makeUsbErrorCode(2)) << gone.message();
    EXPECT_TRUE(sdk::isDeviceGoneError(gone));
    ASSERT_TRUE(toldLines(3));
    const std::error_code after = userThread.run(io->read(buffer)).error;
    EXPECT_EQ(after, sdk::makeUsbErrorCode(9)) << after.message();
    EXPECT_TRUE(sdk::isDeviceGoneError(after));
    userThread.run(io->close());

    // A device that leaves the bus by itself in the middle of a request (its firmware drops off): the request
    // ends as a device gone and the service tells the removal.
    usb.plug(analyzer);
    ASSERT_TRUE(toldLines(4));
    handle = openClaimed(journal.added.at(1));
    ASSERT_TRUE(handle);
    analyzer->faults().add(
        FaultRule{.target = FaultRule::Target::Control, .code = 0x10, .action = FaultRule::Action::Unplug});
    std::vector<std::uint8_t> chunk(16, 0x33);
    EXPECT_EQ(userThread.run(
                  handle->controlTransfer({.direction = 1, .type = 2, .request = 0x10, .data = chunk}, 1000)),
              (TransferResult{0, TransferStatus::NoDevice}));
    ASSERT_TRUE(toldLines(5));
    EXPECT_EQ(journal.snapshot()[4], "removed " + journal.added.at(1)->guid());
    EXPECT_EQ(handle->device(), nullptr);
    EXPECT_TRUE(usb.sysfsPath(analyzer).empty()) << "gone from the testbed too";
}

// A transfer that the device takes and never hands back, neither at its time-out nor once it is discarded (a
// bus whose event handling has stopped): libusb never completes it, and the SDK's I/O counts it in flight past
// its time-out and its cancellation, so that the analyzer's end can tell it from one about to end instead of
// waiting for it; when the device leaves the bus at last, its completion comes and the I/O is idle again.
TEST_F(LibusbRoad, ATransferWhoseCompletionNeverComesStaysInFlightUntilTheDeviceLeaves)
{
    ASSERT_NO_FATAL_FAILURE(openEchoFunction());
    handle.reset();
    auto io = std::make_shared<sdk::VnaUsbIo>(onlyDevice(), std::nullopt, std::nullopt, 0,
                                              userThread.context.get_executor());
    EXPECT_EQ(userThread.run(io->open()), std::error_code{});
    analyzer->faults().add(FaultRule{
        .target = FaultRule::Target::BulkIn, .when = FaultRule::When::Every, .action = FaultRule::Action::Lose});
    std::vector<std::uint8_t> buffer(16);
    asio::cancellation_signal signal;
    auto reading = asio::co_spawn(
        userThread.context, [io, &buffer]() { return io->read(buffer); },
        asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    // libusb discards it at its time-out; then the reader cancels it too.
    ASSERT_TRUE(usb.waitForCounts(analyzer, [](const auto& c) { return c.discarded == 1; }))
        << "submitted " << usb.counts(analyzer).submitted << ", in flight " << usb.counts(analyzer).inFlight;
    asio::post(userThread.context, [&] { signal.emit(asio::cancellation_type::all); });
    EXPECT_FALSE(userThread.run(io->waitUntilIdle(std::chrono::milliseconds(500))));
    EXPECT_EQ(reading.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(userThread.call([&] { return io->transfersInFlight(); }), 1u);

    usb.unplug(analyzer);
    ASSERT_EQ(reading.wait_for(kLimit), std::future_status::ready);
    EXPECT_TRUE(reading.get().error) << "the read ended without an error";
    EXPECT_TRUE(userThread.run(io->waitUntilIdle(kLimit)));
    EXPECT_EQ(usb.counts(analyzer).inFlight, 0);
}

} // namespace
