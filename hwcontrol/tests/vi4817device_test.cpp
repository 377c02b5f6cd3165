// The Vi4817 device object: its Qa builder and reply parser, and the availability of the VCO-table
// correction once its synthesizer holds tables.
#include <sdk/devicespecregistry.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/familypowermodules.h>
#include <sdk/ivnadevice.h>
#include <sdk/loleakagecontrol.h>
#include <sdk/potentiometerscontrol.h>
#include <sdk/temperature.h>
#include <sdk/vi4817device.h>
#include <sdk/vi4817replyparser.h>
#include <sdk/vi4817requestbuilder.h>
#include <sdk/vi4817synthesiscontrol.h>
#include <sdk/vi4817synthesizer.h>
#include <sdk/vnadevicefactory.h>

#include <asio/system_executor.hpp>

#include <gtest/gtest.h>

using namespace sdk;

namespace {

// Makes a fresh device from the newest registered "vi4817" spec through the device factory, with
// no instrument behind it. The tests ask that device for its request builder, reply parsers,
// synthesizer, correction control and service controls, and cast some of them to their concrete
// types to see what was built. State passes between modules through the device: tables put in the
// synthesizer show up in the correction control once the availability is updated. A control
// requested twice by its key is the same object both times.
std::unique_ptr<IVnaDevice> makeVi4817()
{
    const DeviceSpec* spec = deviceSpecRegistry().findLatestByModel(Model("vi4817"));
    EXPECT_TRUE(spec);
    return vnaDeviceFactory().createDevice(spec, asio::system_executor());
}

TEST(Vi4817DeviceModules, QaBuilderAndParser)
{
    auto device = makeVi4817();
    ASSERT_TRUE(device);
    EXPECT_TRUE(dynamic_cast<Vi4817RequestBuilder*>(device->requestBuilder()));
    // This builder answers a fractions request with an empty result, so callers must cope with
    // having nothing to send.
    EXPECT_TRUE(device->requestBuilder()->fractionsRequest(1, 0.1, 0.2, 0.3, 0.4).empty());
    const auto first = device->createReplyParser();
    const auto second = device->createReplyParser();
    EXPECT_TRUE(dynamic_cast<Vi4817ReplyParser*>(first.get()));
    // Both parsers are still alive here, so different addresses prove that each call made its own
    // parser.
    EXPECT_NE(first.get(), second.get());
    auto* synthesizer = dynamic_cast<Vi4817Synthesizer*>(device->synthesizer());
    ASSERT_TRUE(synthesizer);
    EXPECT_EQ(synthesizer->ddsDetector().switchFrequency(), 200e6);
}

TEST(Vi4817DeviceModules, VcoTableBitOnlyWithTables)
{
    auto device = makeVi4817();
    ASSERT_TRUE(device);
    FactoryCorrectionControlImpl* control = device->factoryCorrectionControl();
    ASSERT_TRUE(control);
    // Support is there before any table exists; without it the availability checks below would
    // prove nothing.
    ASSERT_TRUE(any(control->supportedCorrections() & CorrectionFlag::TraitJ));
    device->updateAvailableCorrections();
    EXPECT_FALSE(any(control->availableCorrections() & CorrectionFlag::TraitJ));

    auto* synthesizer = dynamic_cast<Vi4817Synthesizer*>(device->synthesizer());
    ASSERT_TRUE(synthesizer);
    Vi4817VcoTables tables;
    // One entry under one key is enough for the correction to count as available.
    tables.tables[1] = {{4e9, 1, 2, 3}};
    synthesizer->applyVcoTables(tables);
    device->updateAvailableCorrections();
    // Equality, not a bit test: the tables must not make another correction available as well.
    EXPECT_EQ(control->availableCorrections(), CorrectionFlag::TraitJ);

    // Applying an empty set replaces the earlier tables, so the bit goes away again.
    synthesizer->applyVcoTables(Vi4817VcoTables{});
    device->updateAvailableCorrections();
    EXPECT_EQ(control->availableCorrections(), CorrectionFlag::None);
}

} // namespace

namespace {

TEST(Vi4817DeviceModules, TwoNamedSensorsAndSevenPotentiometers)
{
    auto device = makeVi4817();
    ASSERT_TRUE(device);
    auto control = std::dynamic_pointer_cast<TemperatureControl>(device->requestControl(kTemperatureControlKey, nullptr));
    ASSERT_TRUE(control);
    EXPECT_EQ(device->requestControl(kTemperatureControlKey, nullptr), control);
    // Readings are fed in by sensor key and come back under display names; the single temperature
    // is the higher of the two, 35.5.
    control->update({{Vi4817VnaUsbDevice::kSensorKeys[0], 31.0f}, {Vi4817VnaUsbDevice::kSensorKeys[1], 35.5f}});
    EXPECT_EQ(control->temperatures(),
              (std::unordered_map<std::string, float>{{"Sensor 1", 31.0f}, {"Sensor 2", 35.5f}}));
    EXPECT_FLOAT_EQ(control->temperature(), 35.5f);

    auto potentiometers = std::dynamic_pointer_cast<service::IPotentiometersControl>(
        device->requestControl(service::kPotentiometersControlKey, nullptr));
    ASSERT_TRUE(potentiometers);
    EXPECT_EQ(device->requestControl(service::kPotentiometersControlKey, nullptr), potentiometers);
    const auto table = potentiometers->potentiometers();
    // The size is asserted first because table[6] is read below.
    ASSERT_EQ(std::size(table), 7u);
    EXPECT_EQ(table[0].chip, 0);
    EXPECT_EQ(table[0].wiper, 1);
    EXPECT_STREQ(table[0].name, "Reference oscillator (U4)");
    EXPECT_STREQ(table[6].name, "Mixer DC offset, ch T2 (U3.1)");
    for (const auto& entry : table) {
        SCOPED_TRACE(entry.name);
        // Each wiper takes a code from 0 to 255.
        EXPECT_EQ(entry.minValue, 0);
        EXPECT_EQ(entry.maxValue, 255);
    }
}

} // namespace

namespace {

// An I/O handed over before any control only stays with the device; the LO-leakage control, asked first, makes
// the synthesis control (which installs the service parameters in the synthesizer) and both are kept.
TEST(Vi4817DeviceModules, LoLeakageFirstMakesAndKeepsTheSynthesisControl)
{
    auto device = makeVi4817();
    ASSERT_TRUE(device);
    auto* synthesizer = dynamic_cast<Vi4817Synthesizer*>(device->synthesizer());
    ASSERT_TRUE(synthesizer);
    // The address tells which parameters object is in force, so a swap shows even if the values
    // are equal.
    const IVi4817SynthesisParameters* defaults = &synthesizer->parameters();
    device->setIo(nullptr);
    EXPECT_EQ(&synthesizer->parameters(), defaults);

    const auto leakage = device->requestControl(service::kLoLeakageControlKey, nullptr);
    ASSERT_TRUE(leakage);
    const IVi4817SynthesisParameters* installed = &synthesizer->parameters();
    EXPECT_NE(installed, defaults);
    const auto synthesis = device->requestControl(service::kVi4817SynthesisControlKey, nullptr);
    ASSERT_TRUE(synthesis);
    // Asking for the synthesis control by its own key must not install the parameters a second
    // time.
    EXPECT_EQ(&synthesizer->parameters(), installed);
    EXPECT_EQ(device->requestControl(service::kVi4817SynthesisControlKey, nullptr), synthesis);
    EXPECT_EQ(device->requestControl(service::kLoLeakageControlKey, nullptr), leakage);
}

} // namespace
