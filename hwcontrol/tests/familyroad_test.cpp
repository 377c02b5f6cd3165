// Reflectometers on the whole road: the device manager recognises the emulated instrument, the analyzer
// object binds it through the family's device object, and a sweep runs through its point records.
#include "familyroad_fixture.h"

#include <sdk/ivnameasure.h>
#include <sdk/reflectometerbinders.h>
#include <sdk/stimulus.h>
#include <sdk/vnausbdevicereflectometer.h>

using namespace sdk;
using namespace sdk::testing;

namespace {

TEST_F(FamilyRoad, ReflectometerConnectsAndSweepsItsPoints)
{
    start("zek29", 3, 0x12345678);
    EXPECT_EQ(vna->deviceId().serialNumber, 0x12345678u);
    instrument->setSwitchState({1, 0, 0});
    vna->connect();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    // The factory data the instrument ships with are read; the synthesizer has no tables to read.
    EXPECT_FALSE(reported({1, get_vna_memory_category()}));
    EXPECT_FALSE(reported({2, get_vna_memory_category()}));
    EXPECT_EQ(instrument->switchState()[0], 0);
    EXPECT_EQ(instrument->controlCommands(), 1);
    EXPECT_TRUE(instrument->started());
    // The factory's one-port gains off: the readings are stored as the instrument measured them.
    rawReadings(*vna);

    auto* measure = makePort1ReflectionMeasure(*vna, 11, 100e6, 1e9);
    ASSERT_TRUE(measure);
    SweepEnd end;
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(end.ended());
    EXPECT_FALSE(end.code()) << end.code().message();
    // The 11 points of the sweep (the RF-output request re-sends one point of its own).
    EXPECT_GE(instrument->pointRecords(), 11);
    ASSERT_TRUE(measure->result());
    ASSERT_EQ(measure->result()->pointCount(), 11);
    // Each point is the one-port at the port seen through the instrument's error box.
    for (int i = 0; i < 11; ++i) {
        const double f = 100e6 + (1e9 - 100e6) * i / 10;
        const auto box = instrument->bench().errorBox(f);
        const std::complex<double> gamma = instrument->bench().deviceUnderTest(f);
        const std::complex<double> raw =
            box.directivity + box.reflectionTracking * gamma / (1.0 - box.sourceMatch * gamma);
        EXPECT_NEAR(std::abs(measure->result()->sParameter(0, 0, i) - raw), 0, 1e-6)
            << i << " " << measure->result()->sParameter(0, 0, i);
    }

    vna->disconnect();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    EXPECT_TRUE(eventually([&] { return instrument->switchState()[0] == 1; })); // switched back on
}

// The other reflectometer request streams on the whole road: every point measured, the emulated one-port's
// reflection returned.
TEST_F(FamilyRoad, ReflectometerModelsSweepTheirPoints)
{
    const struct
    {
        const char* model;
        int revision;
        double power; // inside the model's power range, one of its levels where it has fixed ones
    } models[] = {{"zek29", 3, -10}, {"zek29", 1, -35}, {"zek625", 2, -10}, {"zuvi73", 1, 0}, {"zuvi2", 1, 0}};
    for (const auto& m : models) {
        SCOPED_TRACE(::testing::Message() << m.model << " " << m.revision);
        start(m.model, m.revision, 0x1234);
        instrument->setPointReadings({2.0f, 0.0f}, {0.5f, -0.5f});
        vna->connect();
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
        rawReadings(*vna);
        auto* measure = makePort1ReflectionMeasure(*vna, 11, 100e6, 400e6, m.power);
        ASSERT_TRUE(measure);
        SweepEnd end;
        vna->startMeasure(measure, end.callback());
        ASSERT_TRUE(end.ended());
        EXPECT_FALSE(end.code()) << end.code().message();
        ASSERT_TRUE(measure->result());
        ASSERT_EQ(measure->result()->pointCount(), 11);
        for (int i = 0; i < 11; ++i)
            EXPECT_NEAR(std::abs(measure->result()->sParameter(0, 0, i) - std::complex<double>(0.25, -0.25)), 0,
                        1e-6)
                << i;
        vna->disconnect();
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
        if (vna)
            vna->removeObserver(&recorder);
        vna.reset();
        manager.reset();
        bus.unplug(instrument);
    }
}

// A reflectometer whose binder throws.
class ThrowingBinder : public IDeviceBinder
{
public:
    asio::awaitable<std::vector<std::error_code>> bind() override
    {
        throw std::runtime_error("binder failure");
        co_return std::vector<std::error_code>{};
    }
    asio::awaitable<std::error_code> resetControl() override { co_return std::error_code{}; }
};
class ThrowingBinderDevice : public VnaUsbDeviceReflectometer
{
public:
    using VnaUsbDeviceReflectometer::VnaUsbDeviceReflectometer;
    std::unique_ptr<IDeviceBinder> createBinder(IVnaIO*) override
    {
        return std::make_unique<ThrowingBinder>();
    }
};

TEST_F(FamilyRoad, ABinderExceptionEndsTheConnectionInsteadOfTheProgram)
{
    const auto restore = [] {
        vnaDeviceFactory().registerCreator(
            Model("zuvi2"), [](const DeviceSpec* spec, asio::any_io_executor e) {
                return std::make_unique<VnaUsbDeviceReflectometer>(spec, std::move(e));
            });
    };
    vnaDeviceFactory().registerCreator(Model("zuvi2"), [](const DeviceSpec* spec, asio::any_io_executor e) {
        return std::make_unique<ThrowingBinderDevice>(spec, std::move(e));
    });
    start("zuvi2", 1, 2);
    vna->connect();
    const bool ended = eventually([&] { return reported({5, get_vna_category()}); });
    const bool disconnected = eventually([&] { return vna->state() == IVna::State::Disconnected; });
    restore();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(disconnected);
}

} // namespace

namespace {

TEST_F(FamilyRoad, Vi4817IsRecognisedByItsIdentityRequest)
{
    start("vi4817", 0, 48171);
    EXPECT_EQ(vna->deviceId().serialNumber, 48171u);
    EXPECT_GE(controls(0xE1), 1u);
    EXPECT_EQ(controls(0x03), 0u); // not from the memory
}

} // namespace
