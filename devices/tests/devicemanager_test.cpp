/*
 * Checks how the device manager offers, creates and forgets devices, and the rules for model names
 * and serial numbers. A new manager lists one demo for each analyzer model; an info from that list
 * goes into createVna, and the analyzer that comes back is followed through its signals and
 * connection state. Other tests visit, clone and compare infos, pin the default constraints, and
 * drive the builder that turns an active model row and a typed serial into a USB info.
 */
#include <dud/devices/controls.h>
#include <dud/devices/deviceidspecification.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/usbvnainfobuilder.h>
#include <dud/devices/vnabase.h>

#include <sdk/models.h>

#include <gtest/gtest.h>

#include "test_helpers.h"

#include <set>

namespace {

using namespace dud::devices;

TEST(DeviceIdSpecification, ModelsAndSerials)
{
    struct Case
    {
        QString text;
        bool model;
        bool serial;
    };
    // A serial is one to eight digits with a value above zero: 99999999 passes, 100000000 has nine
    // digits, and 00000000 is zero. Model names are matched with their case, so HB6382 fails where
    // hb6382 passes. No text here is both a model and a serial.
    const Case cases[] = {
        {"hb6382", true, false},     {"hb3725", true, false},   {"lof3146_16", true, false},
        {"Demo_Scpi", true, false},  {"acm4815", false, false}, {"HB6382", false, false},
        {"", false, false},          {"00000001", false, true}, {"1", false, true},
        {"99999999", false, true},   {"0", false, false},       {"00000000", false, false},
        {"100000000", false, false}, {"12a4", false, false},    {"-5", false, false},
        {" 12", false, false},       {"Any", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(DeviceIdSpecification::isValidModel(c.text), c.model);
        EXPECT_EQ(DeviceIdSpecification::isValidSerial(c.text), c.serial);
    }
}

TEST(DeviceManager, ListsADemoForEveryAnalyzerModel)
{
    DeviceManager manager;
    DeviceList* list = manager.foundVnaDevices();
    ASSERT_EQ(list->size(), static_cast<int>(sdk::models::analyzerModels().size()));
    // Sets drop duplicates, so a size of 53 below proves that the names, and likewise the serials,
    // are all distinct.
    std::set<QString> models;
    std::set<QString> serials;
    for (const IDeviceInfo* info : *list) {
        models.insert(info->modelName());
        serials.insert(info->serialNumber());
        EXPECT_EQ(info->interfaceType(), InterfaceType::Demo);
        EXPECT_TRUE(DeviceIdSpecification::isValidModel(info->modelName()));
    }
    EXPECT_EQ(models.size(), 53u);
    EXPECT_EQ(serials.size(), 53u);
    ASSERT_NE(manager.anyDemoInfo(), nullptr);
    EXPECT_EQ(manager.anyDemoInfo()->modelName(), "hb6382");
    EXPECT_EQ(list->rowCount(), 53);
    EXPECT_EQ(list->roleNames().value(Qt::DisplayRole), "display");
    // Rows run from 0 to 52, so 53 is the first index past the end and must give null.
    EXPECT_EQ(list->infoAt(53), nullptr);

    // A lambda called on the spot, so that the search can return from inside the loop. A missing
    // model gives null and is caught by the assert before the pointer is used.
    const auto* hb3725 = [&]() -> const DemoVnaDeviceInfo* {
        for (const IDeviceInfo* info : *list) {
            if (info->modelName() == "hb3725") {
                return dynamic_cast<const DemoVnaDeviceInfo*>(info);
            }
        }
        return nullptr;
    }();
    ASSERT_NE(hb3725, nullptr);
    EXPECT_EQ(hb3725->constraints().portsCount(), 4);
    EXPECT_EQ(hb3725->constraints().frequencyRange().max, 9e9);
    EXPECT_EQ(hb3725->constraints().pointsRange().max, 500001);
    EXPECT_EQ(hb3725->hardwareRevision(), 4);
}

TEST(DeviceManager, EveryDemoConnectsWithItsConstraints)
{
    DeviceManager manager;
    manager.simBench().setSpeedFactor(0.0);
    for (const IDeviceInfo* info : *manager.foundVnaDevices()) {
        SCOPED_TRACE(info->modelName().toStdString());
        auto vna = manager.createVna(*info);
        ASSERT_NE(vna, nullptr);
        int constraintsUpdated = 0;
        int controlsAvailable = 0;
        // The counters are connected before connectDevice, so that no signal of the connection is
        // missed. Both signals must have come exactly once by the time the state is Connected.
        QObject::connect(vna.get(), &VnaBase::constraintsUpdated, [&] { ++constraintsUpdated; });
        QObject::connect(vna.get(), &VnaBase::controlsAvailable, [&] { ++controlsAvailable; });
        EXPECT_EQ(vna->connectionState(), VnaBase::Available);
        vna->connectDevice();
        // Connecting does not finish inside the call: the state is Connecting right after it, and
        // Connected has to be waited for.
        EXPECT_EQ(vna->connectionState(), VnaBase::Connecting);
        ASSERT_TRUE(test::waitFor([&] { return vna->connectionState() == VnaBase::Connected; }));
        EXPECT_EQ(constraintsUpdated, 1);
        EXPECT_EQ(controlsAvailable, 1);
        // The cast to a reference throws for an info that is not a demo, so a wrong kind cannot
        // pass unnoticed.
        EXPECT_EQ(vna->constraints(), dynamic_cast<const DemoVnaDeviceInfo&>(*info).constraints());
        EXPECT_EQ(vna->modelName(), info->modelName());
        EXPECT_EQ(vna->interfaceType(), InterfaceType::Demo);
        EXPECT_NE(vna->triggerControl(), nullptr);
        // Both sides are bool, so this checks two things: analyzers with four or more ports have
        // an encoder, and smaller ones have none.
        EXPECT_EQ(vna->control<IEncoder>() != nullptr, vna->constraints().portsCount() >= 4);
    }
}

TEST(DeviceManager, DemoInfoHooksAndVisitor)
{
    DeviceManager manager;
    std::vector<const IDeviceInfo*> added;
    std::vector<const IDeviceInfo*> removed;
    QObject::connect(&manager, &DeviceManager::deviceInfoAdded,
                     [&](const IDeviceInfo* i) { added.push_back(i); });
    QObject::connect(&manager, &DeviceManager::deviceInfoAboutToBeRemoved,
                     [&](const IDeviceInfo* i) { removed.push_back(i); });
    // The manager takes over the info and gives back a plain pointer, which is the handle for
    // removing it. After the removal the pointer is no longer used; only the number of signals is
    // checked.
    const IDeviceInfo* info = manager.addDemoInfo(
        std::make_unique<DemoVnaDeviceInfo>("Demo_Scpi", "12345678", DeviceConstraints(), false, false));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added.front(), info);
    EXPECT_TRUE(manager.removeDemoInfo(info));
    EXPECT_EQ(removed.size(), 1u);
    // A demo that the manager listed by itself cannot be removed this way.
    EXPECT_FALSE(manager.removeDemoInfo(manager.anyDemoInfo()));

    DemoInfoFindVisitor exact("hb6382");
    manager.anyDemoInfo()->accept(exact);
    EXPECT_TRUE(exact.found());
    // A name that is only the beginning of the model must not match; the visitor compares whole
    // names. Without a name, as in the next visitor, a demo of whatever model matches.
    DemoInfoFindVisitor other("hb638");
    manager.anyDemoInfo()->accept(other);
    EXPECT_FALSE(other.found());
    DemoInfoFindVisitor any;
    manager.anyDemoInfo()->accept(any);
    EXPECT_TRUE(any.found());
    const UsbVnaDeviceInfo usb("hb6382", 5);
    usb.accept(any);
    EXPECT_FALSE(any.found()); // any other kind clears it

    const auto clone = manager.anyDemoInfo()->clone();
    EXPECT_TRUE(clone->isSame(*manager.anyDemoInfo()));
    EXPECT_EQ(clone->uuid(), manager.anyDemoInfo()->uuid());
    // Sharing the model name hb6382 is not enough to be the same instrument.
    EXPECT_FALSE(isSamePhysicalDevice(usb, *manager.anyDemoInfo()));
    // Zero stands for a serial that is not known; other numbers are padded with zeros to eight
    // digits.
    EXPECT_EQ(prettySerialNumber(0), "Unknown");
    EXPECT_EQ(prettySerialNumber(42), "00000042");
}

TEST(DeviceManager, DefaultConstraintsAreThePlainDemoRecord)
{
    // Code that sets only some limits keeps these values for the rest, as the settings tests do
    // when they set just the port count. A change of a default therefore reaches further than this
    // test.
    const DeviceConstraints c;
    EXPECT_EQ(c.portsCount(), 1);
    EXPECT_EQ(c.pointsRange().min, 2);
    EXPECT_EQ(c.pointsRange().max, 100001);
    EXPECT_EQ(c.ifbwValues().size(), 35);
    EXPECT_EQ(c.ifbwValues().back(), 30000000000.0);
    EXPECT_EQ(c.defaultIfbw(), 100000.0);
    EXPECT_EQ(c.delayResolution(), 1e-6);
    EXPECT_FALSE(c.isPowerPredefined());
    EXPECT_EQ(c.sourcePorts(), std::vector<int>{0});
    EXPECT_EQ(c.availableSweepModes().size(), 3);
}

TEST(UsbVnaInfoBuilder, BuildsFromModelAndSerial)
{
    DeviceManager manager;
    UsbVnaInfoBuilder builder;
    builder.setDeviceManager(&manager);
    auto* models = builder.supportedDevices();
    ASSERT_EQ(models->rowCount(), 53);
    EXPECT_EQ(models->activeIndex(), 0);
    EXPECT_EQ(models->data(models->index(0), Qt::DisplayRole).toString(), "hb6382");

    struct Case
    {
        QString serial;
        bool built;
    };
    // Any builds here although the serial check refuses it, so the builder accepts that word on
    // its own. 123456789 fails for its nine digits.
    const Case cases[] = {
        {"00001234", true}, {"Any", true}, {"0", false}, {"abc", false}, {"123456789", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial.toStdString());
        builder.setSerial(c.serial);
        EXPECT_EQ(builder.build(), c.built);
    }
    builder.setSerial("17");
    // Row 1 is hb3725, so the info built next must follow the active row and not the first one.
    // The serial 17 comes out padded as 00000017.
    models->setActiveIndex(1);
    ASSERT_TRUE(builder.build());
    ASSERT_NE(builder.lastBuilded(), nullptr);
    EXPECT_EQ(builder.lastBuilded()->modelName(), "hb3725");
    EXPECT_EQ(builder.lastBuilded()->serialNumber(), "00000017");
    EXPECT_EQ(builder.lastBuilded()->interfaceType(), InterfaceType::Usb);
    // Reached on the machine's USB bus: an analyzer object that waits for its instrument.
    const std::unique_ptr<VnaBase> usb = manager.createVna(*builder.lastBuilded());
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->interfaceType(), InterfaceType::Usb);
    EXPECT_EQ(usb->connectionState(), VnaBase::Unavailable);
    // An analyzer's info describes neither of these device kinds, so both calls give null instead
    // of a device.
    EXPECT_EQ(manager.createAcm(*manager.anyDemoInfo()), nullptr);
    EXPECT_EQ(manager.createPowerSensor(*manager.anyDemoInfo()), nullptr);

    models->setActiveIndex(99); // out of range: ignored
    EXPECT_EQ(models->activeIndex(), 1);
    // Unlike 99, an index of -1 is taken and leaves no model to build. Had it been ignored, row 1
    // and the serial 17 would still build.
    models->setActiveIndex(-1);
    EXPECT_FALSE(builder.build());
}

} // namespace
