// The device manager on the simulated bus: recognition with firmware and serial numbers, offers and
// releases to device objects, and the facade.
#include "devicemanager_fixture.h"
#include "modelrecords.h"

#include <sdk/models.h>

#include <sdk/accessoryspecs.h>
#include <sdk/devicespecregistry.h>
#include <sdk/errorcategories.h>
#include <sdk/ivna.h>
#include <sdk/usb/usbtypes.h>

#include <stderr_log.h>
#include <without_device_object.h>

#include <atomic>
#include <cstring>
#include <random>

using namespace sdk;
using namespace sdk::testing;
using dud::test::StderrLog;

namespace {

std::vector<std::uint8_t> imageBytes(const ImageData& image)
{
    return {image.data, image.data + image.size};
}

// --- Recognition -------------------------------------------------------------------------------------

TEST_F(ManagerTest, LoaderPluggedBeforeStartGetsFirmwareAndComesBackAsOneDevice)
{
    auto loader = SimAnalyzer::create("hb6382", 4321, SimAnalyzer::Personality::Loader);
    bus.setSpeedFactor(0.2); // back 200 ms after its firmware: the observers are in place by then
    // Plugged before the manager exists, so the manager has to find it among the devices already
    // present.
    bus.plug(loader);
    std::vector<std::string> heard;
    RecordingObserver first("A", &heard);
    RecordingObserver second("B", &heard);
    auto manager = startManager();
    manager->addObserver(&first);
    manager->addObserver(&second);

    ASSERT_TRUE(listed(*manager, 1));
    const DeviceSpec& spec = latestModelRecord("hb6382");
    EXPECT_EQ(loader->receivedImage(2), imageBytes(spec.firmwareImage));
    // The loader leaves the bus after its upload, and the successor is the same instrument coming
    // back with firmware. The manager must list that one device.
    EXPECT_FALSE(loader->isAttached());
    ASSERT_TRUE(loader->successor());
    const auto info = manager->devices().front();
    EXPECT_EQ(info->kind, DeviceInfo::Vna);
    EXPECT_EQ(info->version, 1);
    EXPECT_EQ(info->model, Model("hb6382"));
    EXPECT_EQ(info->serialNumber, 4321u);
    EXPECT_EQ(info->hardwareRevision, spec.hardwareRevision);
    EXPECT_FALSE(info->busy);
    // The serial number was read from the memory of the instrument that came back.
    bool serialRead = false;
    // The address is split over two request fields: value holds the upper 16 bits, index the
    // lower. Value 1 with index 0x0010 means 0x10010. One read that starts at memoryTop - 56 is
    // enough.
    for (const auto& entry : loader->successor()->log(SimUsbLogEntry::Kind::Control))
        serialRead |=
            entry.request == 0x03 && (std::uint32_t(entry.value) << 16 | entry.index) == spec.memoryTop - 56;
    EXPECT_TRUE(serialRead);
    // Being listed does not mean the observers were told yet, so the two notifications are waited
    // for before the shared list is read.
    ASSERT_TRUE(eventually([&] { return first.count() + second.count() == 2; }));
    // B was added last and is told first: the manager goes through its observers newest first.
    EXPECT_EQ(heard, (std::vector<std::string>{"B arrived 4321 busy 0", "A arrived 4321 busy 0"}));
}

TEST_F(ManagerTest, RecordWithEqualIdentitiesIsNeverSentFirmware)
{
    // zuvi371's record has equal identities: it goes straight to its serial number (the identity request).
    const DeviceSpec* equal = &latestModelRecord("zuvi371");
    // Preconditions of the test: the record's two identities are the same, and the registry finds
    // this very record under them. If a change to the table broke either, the rest would prove
    // nothing.
    ASSERT_EQ(equal->usbIdsBeforeFirmware, equal->usbIdsAfterFirmware);
    ASSERT_EQ(deviceSpecRegistry().findByUsbIds(equal->usbIdsAfterFirmware), equal);
    // A loader under that identity: it refuses the identity request, so it would only answer an upload.
    auto loader = std::make_shared<SimAnalyzer>(*equal, 77, SimAnalyzer::Personality::Loader);
    bus.plug(loader);
    StderrLog err;
    auto manager = startManager();
    // Seeing 0xE1 in the log proves that the manager went for the identity request; the loader
    // refuses it and the read error follows.
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : loader->log(SimUsbLogEntry::Kind::Control))
            if (e.request == 0xE1)
                return true;
        return false;
    }));
    EXPECT_TRUE(eventually([&] { return err.contains("Failed to read serial number: "); })) << err.text();
    // With the manager gone, no upload can still be on its way when the images are checked.
    manager.reset();
    for (int image = 0; image < 3; ++image)
        EXPECT_TRUE(loader->receivedImage(image).empty());
}

TEST_F(ManagerTest, UnrelatedDeviceAndHubProduceNothing)
{
    RecordingObserver observer("A");
    auto manager = startManager();
    manager->addObserver(&observer);
    SimUsbIdentity other{.vendorId = 0x1234, .productId = 0x5678, .bcdDevice = 1};
    SimUsbIdentity hub = other;
    // Class 9 is the USB hub class. The vendor is that of a known analyzer, so an unfamiliar
    // vendor cannot be why the hub is ignored.
    hub.deviceClass = 9;
    hub.vendorId = latestModelRecord("hb6382").usbIdsAfterFirmware.vendorId;
    auto unrelated = std::make_shared<OtherFunction>(other);
    auto hubFunction = std::make_shared<OtherFunction>(hub);
    bus.plug(unrelated);
    bus.plug(hubFunction);
    bus.sync();
    // Time itself under test: nothing comes of the unrelated functions meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(manager->devices().empty());
    EXPECT_EQ(observer.count(), 0u);
    EXPECT_TRUE(unrelated->log(SimUsbLogEntry::Kind::Control).empty());
    EXPECT_TRUE(hubFunction->log().empty());
}

// The serial number text at memoryTop - 56.
TEST_F(ManagerTest, SerialNumberText)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> text;
        std::uint32_t serial;
    };
    // The number ends at the first byte that is no digit: "1234a5" gives 1234, not 12345. Without
    // a leading digit the result is 0, and the instrument is still listed.
    const std::vector<Case> cases = {
        {"digits then other bytes", {'1', '2', '3', '4', 'a', '5', 0, 0xFF}, 1234},
        {"leading zeros", {'0', '0', '0', '0', '1', '2', '3', '4'}, 1234},
        {"no digit", {'x', 'y', 'z', 'w', 'v', 'u', 't', 's'}, 0},
        {"erased", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"eight digits, ninth ignored", {'8', '7', '6', '5', '4', '3', '2', '1'}, 87654321},
    };
    auto manager = startManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created with serial number 1, which no case expects, so a text that was not taken over
        // would show.
        auto analyzer = SimAnalyzer::create("hb6382", 1);
        const DeviceSpec& spec = analyzer->spec();
        analyzer->memory().write(spec.memoryTop - 56, c.text);
        // This is the ninth byte, as 56 - 8 = 48. Were it read too, the last case would give
        // 876543219 in place of 87654321.
        analyzer->memory().write(spec.memoryTop - 48, std::vector<std::uint8_t>{'9'});
        bus.plug(analyzer);
        ASSERT_TRUE(listed(*manager, 1));
        EXPECT_EQ(manager->devices().front()->serialNumber, c.serial);
        bus.unplug(analyzer);
        // The list has to be empty before the next round, or the wait for one device could be met
        // by the old instrument.
        ASSERT_TRUE(listed(*manager, 0));
    }
}

TEST_F(ManagerTest, IdentityWithoutSerialGivesSerialZeroWithItsLine)
{
    auto analyzer = SimAnalyzer::create("vi4817", 55);
    // Every answer to 0xE1 is replaced by these four bytes, so asking again would not help. The
    // instrument is still listed, with serial number 0, whereas the failed reads in the next test
    // list nothing.
    analyzer->faults().add({.target = FaultRule::Target::Control,
                            .code = 0xE1,
                            .when = FaultRule::When::Every,
                            .action = FaultRule::Action::Garble,
                            .data = {3, 0, 0, 0}});
    ::testing::internal::CaptureStderr();
    auto manager = startManager();
    bus.plug(analyzer);
    // The result is kept and the capture closed before the first ASSERT, which would otherwise
    // leave the test with stderr still captured.
    const bool found = listed(*manager, 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(found);
    EXPECT_EQ(manager->devices().front()->serialNumber, 0u);
    EXPECT_NE(err.find("Failed to read serial number: Requested data not available."), std::string::npos)
        << err;
}

TEST_F(ManagerTest, ReadAndUploadErrorsLeaveTheInstrumentUnrecognisedWithTheirLines)
{
    struct Case
    {
        const char* name;
        SimAnalyzer::Personality personality;
        int request;
        int n;
        FaultRule::Action action;
        const char* line;
    };
    // Two ways to fail, a stall and an unplug, for each of two steps: the serial read (0x03) on a
    // running instrument and the upload (0x08) on a loader. Each fault hits the first such
    // request.
    const std::vector<Case> cases = {
        {"serial read stalls", SimAnalyzer::Personality::Running, 0x03, 1, FaultRule::Action::Stall,
         "Failed to read serial number: "},
        {"serial read unplugged", SimAnalyzer::Personality::Running, 0x03, 1, FaultRule::Action::Unplug,
         "Failed to read serial number: "},
        {"upload stalls", SimAnalyzer::Personality::Loader, 0x08, 1, FaultRule::Action::Stall,
         "Failed to load firmware:  "},
        {"upload unplugged", SimAnalyzer::Personality::Loader, 0x08, 1, FaultRule::Action::Unplug,
         "Failed to load firmware:  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimUsbBus caseBus;
        auto analyzer = SimAnalyzer::create("hb6382", 99, c.personality);
        analyzer->faults().add({.target = FaultRule::Target::Control,
                                .code = c.request,
                                .when = FaultRule::When::Nth,
                                .n = c.n,
                                .action = c.action});
        RecordingObserver observer("A");
        StderrLog err;
        {
            // The inner scope ends the manager while the observer and the bus still exist, and the
            // last checks run when no further notification can come.
            DeviceManager manager(simulatedUsb(caseBus));
            manager.addObserver(&observer);
            caseBus.plug(analyzer);
            // The failed answer is handled and logged; no device comes of it.
            EXPECT_TRUE(eventually([&] { return err.contains(c.line); })) << err.text();
            EXPECT_TRUE(manager.devices().empty());
        }
        EXPECT_EQ(observer.count(), 0u);
        EXPECT_FALSE(analyzer->successor());
    }
}

TEST_F(ManagerTest, CreatorExceptionIsLoggedAndNothingRecorded)
{
    struct Throwing : IDeviceCreator
    {
        // The co_return after the throw is never reached, but it makes this function a coroutine.
        // The exception therefore surfaces where the result is awaited, not at the call.
        asio::awaitable<std::unique_ptr<Device>> create(std::shared_ptr<usb::UsbDevice>) override
        {
            called = true;
            throw std::runtime_error("broken creator");
            co_return nullptr;
        }
        std::atomic<bool> called{false};
    } throwing;
    auto manager = startManager();
    internal::deviceCreators().add(&throwing);
    ::testing::internal::CaptureStderr();
    bus.plug(std::make_shared<OtherFunction>(SimUsbIdentity{.vendorId = 0x1111, .productId = 1}));
    bus.sync();
    // Kept in a variable so that a failure is reported after the creator has been removed and the
    // capture closed.
    const bool called = eventually([&] { return throwing.called.load(); });
    EXPECT_TRUE(manager->devices().empty());
    // The manager's I/O thread has logged the failure once it is stopped.
    manager.reset();
    // The list of creators was given a pointer to a local object, so the entry has to go before
    // the function ends, and after the manager that could still call it is gone.
    internal::deviceCreators().remove(&throwing);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(called);
    EXPECT_NE(err.find("Device creator failed: broken creator"), std::string::npos) << err;
}

// --- Offers and releases -----------------------------------------------------------------------------

TEST_F(ManagerTest, OffersReleasesAndDepartures)
{
    std::vector<std::string> heard;
    RecordingObserver observer("O", &heard);
    auto manager = startManager();
    manager->addObserver(&observer);
    auto first = SimAnalyzer::create("hb6382", 11);
    auto second = SimAnalyzer::create("hb6382", 22);
    // Plugged one after the other, each waited for, so 22 is surely the newer one.
    bus.plug(first);
    ASSERT_TRUE(listed(*manager, 1));
    bus.plug(second);
    ASSERT_TRUE(listed(*manager, 2));

    // Zero as serial number and revision leaves both open: any hb6382 will do.
    const DeviceId any{Model("hb6382"), 0, 0};
    auto a = std::make_unique<Holder>(manager->managerPrivate(), any);
    // Newest first: the second instrument is offered first.
    ASSERT_EQ(a->heldSerial(), 22u);
    // The open fields now hold the values of the instrument that was taken, which ties the object
    // to it from here on.
    EXPECT_EQ(a->deviceId().serialNumber, 22u);
    EXPECT_EQ(a->deviceId().hardwareRevision, latestModelRecord("hb6382").hardwareRevision);
    // The device is held at once, but the state follows through a posted event and has to be
    // waited for.
    EXPECT_TRUE(eventually([&] { return a->currentState() == HolderState::Holding; }));
    auto b = std::make_unique<Holder>(manager->managerPrivate(), any);
    ASSERT_EQ(b->heldSerial(), 11u);
    auto c = std::make_unique<Holder>(manager->managerPrivate(), any);
    EXPECT_FALSE(c->heldSerial());
    auto other = std::make_unique<Holder>(manager->managerPrivate(), DeviceId{Model("hb3725"), 0, 0});
    EXPECT_FALSE(other->heldSerial());

    // The holder goes: busy false is announced and the newest waiting object takes the instrument.
    a.reset();
    // Checked without waiting: release, announcement and the new offer are done when the
    // destructor returns. The object for hb3725 is newer than c, but its model does not fit, so c
    // gets 22.
    EXPECT_TRUE(observer.has("changed 22 busy 0"));
    EXPECT_EQ(c->heldSerial(), 22u);
    EXPECT_FALSE(other->heldSerial());

    // Unplugging a held instrument: left, and its holder lets go.
    bus.unplug(first);
    ASSERT_TRUE(listed(*manager, 1));
    EXPECT_TRUE(eventually([&] { return observer.has("left 11 busy 1"); }));
    EXPECT_TRUE(eventually([&] { return !b->heldSerial(); }));
    EXPECT_TRUE(eventually([&] { return b->currentState() == HolderState::Idle; }));
    // The holder keeps that instrument's serial number: a new arrival of another one is not taken.
    EXPECT_EQ(b->deviceId().serialNumber, 11u);
    // At this point c holds 22, b is tied to 11 and the last object wants another model, so 33
    // stays free.
    auto third = SimAnalyzer::create("hb6382", 33);
    bus.plug(third);
    ASSERT_TRUE(listed(*manager, 2));
    EXPECT_FALSE(b->heldSerial());
    // The same instrument plugged again goes back to it.
    bus.plug(first->successor() ? first->successor() : SimAnalyzer::create("hb6382", 11));
    ASSERT_TRUE(listed(*manager, 3));
    EXPECT_TRUE(eventually([&] { return b->heldSerial() == 11u; }));
}

TEST_F(ManagerTest, ObjectsMadeAndDestroyedOnSeveralThreadsWhileInstrumentsComeAndGo)
{
    auto manager = startManager();
    std::atomic<bool> done{false};
    std::vector<std::shared_ptr<SimAnalyzer>> analyzers;
    for (std::uint32_t serial = 1; serial <= 3; ++serial)
        analyzers.push_back(SimAnalyzer::create("hb6382", serial));
    std::thread plugger([&] {
        std::mt19937 random(7);
        for (int i = 0; i < 60; ++i) {
            auto& analyzer = analyzers[random() % analyzers.size()];
            // Until the join this thread alone plugs and unplugs, so the answer of isAttached()
            // still holds on the next line.
            if (analyzer->isAttached())
                bus.unplug(analyzer);
            else
                bus.plug(analyzer);
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // time itself: plugs come spread out
        }
        done = true;
    });
    std::vector<std::thread> makers;
    for (int t = 0; t < 3; ++t) {
        makers.emplace_back([&, t] {
            std::mt19937 random(t);
            while (!done) {
                std::vector<std::unique_ptr<Holder>> holders;
                for (int i = 0; i < 2; ++i)
                    holders.push_back(
                        std::make_unique<Holder>(manager->managerPrivate(), DeviceId{Model("hb6382"), 0, 0}));
                if (random() % 2)
                    holders.front()->heldSerial();
            }
        });
    }
    // The plugger is joined first, since it sets the flag on which the makers end.
    plugger.join();
    for (auto& maker : makers)
        maker.join();
    for (auto& analyzer : analyzers)
        if (analyzer->isAttached())
            bus.unplug(analyzer);
    EXPECT_TRUE(listed(*manager, 0));
    // Every instrument is free again and goes to a new object.
    auto analyzer = SimAnalyzer::create("hb6382", 500);
    bus.plug(analyzer);
    ASSERT_TRUE(listed(*manager, 1));
    Holder holder(manager->managerPrivate(), DeviceId{Model("hb6382"), 0, 0});
    EXPECT_EQ(holder.heldSerial(), 500u);
}

// --- Facade ------------------------------------------------------------------------------------------

TEST_F(ManagerTest, FacadeModelsAndProperties)
{
    auto manager = startManager();
    EXPECT_FALSE(manager->createVna({Model("no such model"), 0, 0}));
    EXPECT_FALSE(manager->createAcm({Model("no such model"), 0, 0}));
    EXPECT_FALSE(manager->createLna({Model("no such model"), 0, 0}));
    EXPECT_FALSE(manager->vnaDeviceProperties(Model("no such model")));
    // A known model with a revision the registry does not list gives nothing, not the latest
    // record.
    EXPECT_FALSE(manager->vnaDeviceProperties(Model("hb6382"), 3));

    const auto latestProperties = manager->vnaDeviceProperties(Model("hb6382"));
    ASSERT_TRUE(latestProperties);
    const auto* first = deviceSpecRegistry().findByModelAndRevision(Model("hb6382"), 1);
    const auto revisionOne = manager->vnaDeviceProperties(Model("hb6382"), 1);
    ASSERT_TRUE(revisionOne);
    EXPECT_EQ(latestProperties->defaultPoints, 201u);
    EXPECT_EQ(revisionOne->defaultPoints, 201u);
    EXPECT_EQ(revisionOne->minDelay, 0.0);
    EXPECT_EQ(latestProperties->maxFrequency, latestModelRecord("hb6382").maxFrequency);
    EXPECT_EQ(revisionOne->defaultIfbw, first->defaultIfbw);
    // Revision 0 has a record of its own here; it is not another way to ask for the latest.
    EXPECT_EQ(manager->vnaDeviceProperties(Model("hb6382"), 0)->defaultIfbw,
              deviceSpecRegistry().findByModelAndRevision(Model("hb6382"), 0)->defaultIfbw);

    const auto models = manager->supportedModels();
    EXPECT_EQ(models, manager->supportedModels());
    EXPECT_TRUE(models.contains(Model("hb6382")));
    for (const auto& entry : acmSpecTable())
        EXPECT_TRUE(models.contains(entry.code->model));
    for (const auto& lna : lnaSpecTable())
        EXPECT_FALSE(models.contains(lna.model));
}

TEST_F(ManagerTest, ObserverRemovalTakesEveryEntry)
{
    auto manager = startManager();
    RecordingObserver twice("T");
    RecordingObserver once("O");
    manager->addObserver(&twice);
    manager->addObserver(&twice);
    manager->addObserver(&once);
    // One removal has to undo both registrations of the same observer.
    manager->removeObserver(&twice);
    manager->removeObserver(&once);
    bus.plug(SimAnalyzer::create("hb6382", 8));
    ASSERT_TRUE(listed(*manager, 1));
    EXPECT_EQ(twice.count(), 0u);
    EXPECT_EQ(once.count(), 0u);
}

TEST_F(ManagerTest, SynchronousCallFromANotificationRunsAtOnce)
{
    auto manager = startManager();
    RecordingObserver observer("O");
    std::atomic<std::size_t> seen{0};
    // devices() is called from inside the notification. If it queued its work and waited for the
    // thread that is delivering this very notification, it would never return. The 1 also shows
    // that the instrument is listed before its arrival is announced.
    observer.onArrival = [&](const DeviceInfoPtr&) { seen = manager->devices().size(); };
    manager->addObserver(&observer);
    bus.plug(SimAnalyzer::create("hb6382", 8));
    ASSERT_TRUE(eventually([&] { return seen.load() == 1; }));
}

// Analyzer models whose family has no device object (two FY-type models whose device objects are taken out
// of the factory): no analyzer object and no exception; every other analyzer model of the registry still
// gets one, the other FY-type models included.
TEST_F(ManagerTest, ModelsWithoutADeviceObjectGiveNoAnalyzerAndNoException)
{
    const dud::test::WithoutFyDeviceObject olp("olp7364");
    const dud::test::WithoutFyDeviceObject jom("jom4817");
    auto manager = startManager();
    const std::vector<Model> unsupported{Model("olp7364"), Model("jom4817")};
    for (const Model& model : models::analyzerModels()) {
        SCOPED_TRACE(std::string(model));
        if (!deviceSpecRegistry().findLatestByModel(model))
            continue;
        std::unique_ptr<IVna> vna;
        EXPECT_NO_THROW(vna = manager->createVna({model, 77, 0}));
        // Three outcomes: the two models taken out give no object, other FY-type models give one,
        // and for the rest only the absence of an exception is checked.
        if (std::ranges::find(unsupported, model) != unsupported.end()) {
            EXPECT_FALSE(vna);
        } else if (std::ranges::find(models::fyModels, model) != models::fyModels.end()) {
            EXPECT_TRUE(vna);
        }
    }
    // Repeated because the loop above passes over a model that is not listed or has no record;
    // here the two are checked in any case.
    for (const Model& model : unsupported) {
        SCOPED_TRACE(std::string(model));
        std::unique_ptr<IVna> vna;
        EXPECT_NO_THROW(vna = manager->createVna({model, 77, 0}));
        EXPECT_FALSE(vna);
    }
}

// A plain TEST, outside the fixture: the default constructor is used, with no simulated bus and no
// changed time scale.
TEST(DeviceManagerLibUsb, StartsListsNothingAndStops)
{
    DeviceManager manager;
    EXPECT_TRUE(manager.devices().empty());
}

} // namespace
