// The libusb service on a machine without USB devices: real libusb, no device to list.
#include <sdk/usb/usbservicelibusb.h>

#include <gtest/gtest.h>

#include <usb_bus.h>

#include <chrono>
#include <future>

using namespace sdk::usb;

namespace {

struct CountingObserver : UsbService::Observer
{
    int added = 0;
    int removed = 0;
    int destroyed = 0;
    void deviceAdded(std::shared_ptr<UsbDevice>) override { ++added; }
    void deviceRemoved(std::shared_ptr<UsbDevice>) override { ++removed; }
    void willDestroyUsbService() override { ++destroyed; }
};

} // namespace

TEST(UsbServiceLibUsb, StartsListsNothingAndStopsWithoutHanging)
{
    asio::io_context io;
    CountingObserver a, b;
    {
        UsbServiceLibUsb service(io);
        ASSERT_TRUE(service.isInitialised());
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) > 0) {
            EXPECT_TRUE(service.hotplugRegistered());
        }
        EXPECT_TRUE(service.getDevices().empty());
        service.addObserver(&a);
        service.addObserver(&b);
        io.run_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
    EXPECT_EQ(a.added + a.removed + b.added + b.removed, 0);
}

TEST(UsbServiceLibUsb, InitialisationFailureLeavesAnEmptyLoggedService)
{
    asio::io_context io;
    CountingObserver observer;
    testing::internal::CaptureStderr();
    {
        UsbServiceLibUsb service(io, [](libusb_context**) { return int(LIBUSB_ERROR_NO_MEM); });
        EXPECT_FALSE(service.isInitialised());
        EXPECT_FALSE(service.hotplugRegistered());
        EXPECT_FALSE(service.hasUsbBus());
        EXPECT_FALSE(service.rescanning()) << "nothing to rescan without libusb";
        EXPECT_TRUE(service.getDevices().empty());
        service.addObserver(&observer);
        io.run_for(std::chrono::milliseconds(10));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("USB initialisation failed (LIBUSB_ERROR_NO_MEM)"), std::string::npos) << log;
    EXPECT_EQ(observer.destroyed, 1);
    EXPECT_EQ(observer.added, 0);
}


// Hot plug where libusb has it and takes the callback, else a rescan: one of the two, never both,
// never neither; and the service tells whether libusb shows a USB bus at all.
TEST(UsbServiceLibUsb, WatchesByHotPlugOrElseByRescanAndTellsWhetherThereIsABus)
{
    asio::io_context io;
    UsbServiceLibUsb service(io);
    ASSERT_TRUE(service.isInitialised());
    EXPECT_NE(service.hotplugRegistered(), service.rescanning());
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) <= 0) {
        EXPECT_TRUE(service.rescanning());
    }
    EXPECT_EQ(service.hasUsbBus(), dud::test::machineShowsAUsbBus());
}

// Without hot plug the service lists the devices again on a timer of its bound context: each rescan
// waits its period (no loop), announces nothing when nothing changed, and the wait ends with the
// service, leaving the context no work.
TEST(UsbServiceLibUsb, RescansOnATimerOfTheBoundContextAndStopsWithTheService)
{
    using namespace std::chrono;
    asio::io_context io;
    CountingObserver observer;
    constexpr milliseconds period(30);
    {
        // The first wait is armed when the service is made, so the three periods count from before it.
        const auto started = steady_clock::now();
        UsbServiceLibUsb service(io, [](libusb_context** context) { return libusb_init(context); },
                                 UsbServiceLibUsb::Watch::Rescan, period);
        ASSERT_TRUE(service.isInitialised());
        EXPECT_FALSE(service.hotplugRegistered());
        EXPECT_TRUE(service.rescanning());
        service.addObserver(&observer);
        const std::size_t listed = service.getDevices().size();
        for (int round = 1; round <= 3; ++round) {
            ASSERT_EQ(io.run_one(), 1u);
            EXPECT_EQ(service.rescanCount(), static_cast<std::uint64_t>(round));
        }
        EXPECT_GE(steady_clock::now() - started, 3 * period);
        EXPECT_EQ(service.getDevices().size(), listed);
        EXPECT_EQ(service.hasUsbBus(), dud::test::machineShowsAUsbBus());
    }
    // The aborted wait runs and the context is out of work.
    io.restart();
    io.run_for(seconds(5));
    EXPECT_TRUE(io.stopped());
    EXPECT_EQ(observer.destroyed, 1);
    EXPECT_EQ(observer.added + observer.removed, 0);
}

TEST(UsbContext, LastReferenceDroppedOnTheEventThreadDoesNotJoinItself)
{
    libusb_context* raw = nullptr;
    ASSERT_EQ(libusb_init(&raw), 0);
    auto context = UsbContext::create(raw);
    std::weak_ptr<UsbContext> weak = context;
    std::promise<bool> ranOnEventThread;
    auto* shared = new std::shared_ptr<UsbContext>(std::move(context));
    (*shared)->runOnEventThread([shared, &ranOnEventThread] {
        const bool onEventThread = (*shared)->isEventThread();
        delete shared; // the last reference goes here, on the event thread
        ranOnEventThread.set_value(onEventThread);
    });
    auto result = ranOnEventThread.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(weak.expired());
}
