// The potentiometers control of the VU371 and Vi4817 against the simulated analyzers: the lists, the bytes
// of request 7 for reads and both writes, clamping, the refusals that send nothing, and where the written
// values land in the instrument.
#include "simfamily_fixture.h"

#include <sdk/potentiometercommands.h>
#include <sdk/potentiometerscontrol.h>

#include <future>
#include <string>

namespace sdk::testing {
namespace {

using service::IPotentiometersControl;
using service::kPotentiometersControlKey;
using service::PotentiometersControlImpl;
using dud::devices::simusb::SimPotentiometers;

struct ReadOutcome
{
    int value = -1;
    std::error_code error;
};

class PotentiometersTest : public SimFamilyTest
{
protected:
    std::shared_ptr<IPotentiometersControl> control()
    {
        return controlOf<IPotentiometersControl>(kPotentiometersControlKey, noting.get());
    }
    static ReadOutcome read(IPotentiometersControl& c, std::size_t index)
    {
        std::promise<ReadOutcome> done;
        c.readFromEeprom(index, [&done](int value, std::error_code error) { done.set_value({value, error}); });
        return done.get_future().get();
    }
    static std::error_code write(IPotentiometersControl& c, std::size_t index, int value, bool stored)
    {
        std::promise<std::error_code> done;
        auto callback = [&done](std::error_code error) { done.set_value(error); };
        if (stored)
            c.writeToEeprom(index, value, callback);
        else
            c.writeToRam(index, value, callback);
        return done.get_future().get();
    }
    // The potentiometer requests that reached the instrument: {direction, wValue, wIndex}.
    std::vector<std::array<int, 3>> potentiometerRequests() const
    {
        std::vector<std::array<int, 3>> requests;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            if (e.request == 7)
                requests.push_back({e.direction, e.value, e.index});
        return requests;
    }
};

TEST_F(PotentiometersTest, ListsOfBothFamilies)
{
    struct Expected
    {
        std::uint16_t chip;
        std::uint8_t wiper;
        const char* name;
    };
    const std::vector<Expected> vu371{{0, 0, "Reference oscillator frequency"}};
    const std::vector<Expected> vi4817{
        {0, 1, "Reference oscillator (U4)"},     {1, 0, "Mixer DC offset, ch T1 (U1.0)"},
        {1, 1, "Mixer DC offset, ch T1 (U1.1)"}, {2, 0, "Mixer DC offset, ch R1 (U2.0)"},
        {2, 1, "Mixer DC offset, ch R1 (U2.1)"}, {3, 0, "Mixer DC offset, ch T2 (U3.0)"},
        {3, 1, "Mixer DC offset, ch T2 (U3.1)"},
    };
    for (const auto& [model, expected] : {std::pair{"zuvi371", vu371}, std::pair{"vi4817", vi4817}}) {
        SCOPED_TRACE(model);
        restart();
        attach(model, 0);
        const auto c = control();
        ASSERT_TRUE(c);
        // One control per device.
        EXPECT_EQ(analyzerThread.call([this] { return device->requestControl(kPotentiometersControlKey, nullptr); }),
                  c);
        EXPECT_TRUE(c->isAvailable());
        const auto list = c->potentiometers();
        ASSERT_EQ(list.size(), expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i].chip, expected[i].chip);
            EXPECT_EQ(list[i].wiper, expected[i].wiper);
            EXPECT_STREQ(list[i].name, expected[i].name);
            EXPECT_EQ(list[i].minValue, 0);
            EXPECT_EQ(list[i].maxValue, 255);
        }
    }
}

// The one command table: read stored 0x03, write working 0x01, write stored 0x00; the second wiper adds 0x10.
TEST(PotentiometerCommands, PinnedCodes)
{
    using namespace service::potentiometer;
    EXPECT_EQ(kRequest, 7);
    const struct
    {
        Command command;
        std::uint8_t wiper;
        std::uint8_t code;
    } cases[] = {
        {Command::ReadStored, 0, 0x03},   {Command::ReadStored, 1, 0x13},  {Command::WriteWorking, 0, 0x01},
        {Command::WriteWorking, 1, 0x11}, {Command::WriteStored, 0, 0x00}, {Command::WriteStored, 1, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_EQ(commandCode(c.command, c.wiper), c.code);
        const auto decoded = decodeCommand(c.code);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->command, c.command);
        EXPECT_EQ(decoded->wiper, c.wiper);
    }
    for (std::uint8_t code : {0x02, 0x04, 0x12, 0x20, 0xFF})
        EXPECT_FALSE(decodeCommand(code)) << int(code);
}

TEST_F(PotentiometersTest, ReadsAndWritesOnTheWireAndInTheInstrument)
{
    attach("vi4817", 0);
    const auto c = control();
    ASSERT_TRUE(c);
    analyzer->potentiometers().setStored(0, 1, 77);
    analyzer->potentiometers().setStored(3, 0, 5);

    // Entry 0 (chip 0, second wiper): command 0x13, index 0; the stored value comes back.
    ReadOutcome r = read(*c, 0);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.value, 77);
    r = read(*c, 5);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.value, 5);
    EXPECT_EQ(potentiometerRequests(), (std::vector<std::array<int, 3>>{{0, 0x0013, 0}, {0, 0x0003, 3}}));

    struct WriteCase
    {
        std::size_t index;
        int value;
        bool stored;
        int wValue;
        int wIndex;
        std::uint8_t landed;
    };
    const WriteCase writes[] = {
        {3, 128, true, 0x8000, 2, 128}, // entry 3: chip 2, first wiper, stored
        {0, 300, false, 0xFF11, 0, 255}, // clamped to 255, working, second wiper
        {0, -5, false, 0x0011, 0, 0},    // clamped to 0
        {1, 64, false, 0x4001, 1, 64},   // chip 1, first wiper, working
        {6, 200, true, 0xC810, 3, 200},  // chip 3, second wiper, stored
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.index);
        const std::size_t before = potentiometerRequests().size();
        EXPECT_FALSE(write(*c, w.index, w.value, w.stored));
        const auto requests = potentiometerRequests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back(), (std::array<int, 3>{1, w.wValue, w.wIndex}));
        const auto& entry = service::kVi4817Potentiometers[w.index];
        const auto landed = w.stored ? analyzer->potentiometers().stored(entry.chip, entry.wiper)
                                     : analyzer->potentiometers().working(entry.chip, entry.wiper);
        EXPECT_EQ(landed, w.landed);
    }
    // A stored write leaves the working value, a working write the stored value.
    EXPECT_EQ(analyzer->potentiometers().working(2, 0), SimPotentiometers::kInitialValue);
    EXPECT_EQ(analyzer->potentiometers().stored(0, 1), 77);
    // What was stored reads back.
    r = read(*c, 3);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.value, 128);
}

TEST_F(PotentiometersTest, IndexOutsideTheListSendsNothing)
{
    for (const auto& [model, index] : {std::pair{"vi4817", std::size_t{7}}, std::pair{"zuvi371", std::size_t{1}}}) {
        SCOPED_TRACE(model);
        restart();
        attach(model, 0);
        const auto c = control();
        ASSERT_TRUE(c);
        const ReadOutcome r = read(*c, index);
        EXPECT_EQ(r.error, std::make_error_code(std::errc::not_connected));
        EXPECT_EQ(r.value, 0);
        EXPECT_EQ(write(*c, index, 10, false), std::make_error_code(std::errc::not_connected));
        EXPECT_EQ(write(*c, index, 10, true), std::make_error_code(std::errc::not_connected));
        EXPECT_TRUE(potentiometerRequests().empty());
    }
}

TEST_F(PotentiometersTest, Vu371WritesTheOneChip)
{
    attach("zuvi371", 0);
    const auto c = control();
    ASSERT_TRUE(c);
    EXPECT_FALSE(write(*c, 0, 99, false));
    EXPECT_FALSE(write(*c, 0, 42, true));
    EXPECT_EQ(potentiometerRequests(), (std::vector<std::array<int, 3>>{{1, 0x6301, 0}, {1, 0x2A00, 0}}));
    EXPECT_EQ(analyzer->potentiometers().working(0, 0), 99);
    EXPECT_EQ(analyzer->potentiometers().stored(0, 0), 42);
    const ReadOutcome r = read(*c, 0);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.value, 42);
}

TEST_F(PotentiometersTest, UnavailableUntilTheDeviceAttachesItsIo)
{
    attach("vi4817", 0);
    // A second device object of the same model, without I/O yet.
    auto bare = analyzerThread.call(
        [this] { return vnaDeviceFactory().createDevice(&analyzer->spec(), analyzerThread.context.get_executor()); });
    auto c = analyzerThread.call([&bare] {
        return std::dynamic_pointer_cast<IPotentiometersControl>(
            bare->requestControl(kPotentiometersControlKey, nullptr));
    });
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->isAvailable());
    EXPECT_EQ(read(*c, 0).error, std::make_error_code(std::errc::not_connected));
    EXPECT_EQ(write(*c, 0, 1, true), std::make_error_code(std::errc::not_connected));
    EXPECT_TRUE(potentiometerRequests().empty());

    analyzerThread.call([this, &bare] {
        bare->setIo(noting.get());
        return 0;
    });
    EXPECT_TRUE(c->isAvailable());
    EXPECT_FALSE(read(*c, 0).error);
    EXPECT_EQ(potentiometerRequests().size(), 1u);
    analyzerThread.call([&bare, &c] {
        c.reset();
        bare.reset();
        return 0;
    });
}

TEST_F(PotentiometersTest, InstrumentStallReachesTheCallback)
{
    attach("vi4817", 0);
    // A list that names a chip the instrument does not have.
    const service::Potentiometer missing[] = {{9, 0, "Missing", 0, 255}};
    auto c = analyzerThread.call([this, &missing] {
        return std::make_shared<PotentiometersControlImpl>(analyzerThread.context.get_executor(), noting.get(),
                                                           missing);
    });
    const ReadOutcome r = read(*c, 0);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.value, 0);
    EXPECT_TRUE(write(*c, 0, 1, false));
    analyzerThread.call([&c] {
        c.reset();
        return 0;
    });
}

// The device side alone: unknown chips and commands stall; a read answers the stored value.
TEST(SimPotentiometers, DeviceSide)
{
    SimPotentiometers pots(2);
    std::uint8_t byte = 0;
    const auto request = [&](int direction, std::uint16_t value, std::uint16_t index) {
        sdk::usb::ControlRequest setup;
        setup.direction = direction;
        setup.type = 2;
        setup.request = 7;
        setup.value = value;
        setup.index = index;
        return pots.control(setup, {}, std::span<std::uint8_t>(&byte, 1));
    };
    using sdk::usb::TransferStatus;
    struct Case
    {
        int direction;
        std::uint16_t value;
        std::uint16_t index;
        TransferStatus status;
    };
    const Case cases[] = {
        {1, 0x2001, 0, TransferStatus::Completed}, {1, 0x3010, 1, TransferStatus::Completed},
        {1, 0x0001, 2, TransferStatus::Stall},     {1, 0x0002, 0, TransferStatus::Stall},
        {1, 0x0003, 0, TransferStatus::Stall},     {0, 0x0001, 0, TransferStatus::Stall},
        {0, 0x0003, 2, TransferStatus::Stall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto answer = request(c.direction, c.value, c.index);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
    }
    EXPECT_EQ(pots.working(0, 0), 0x20);
    EXPECT_EQ(pots.stored(1, 1), 0x30);
    EXPECT_EQ(pots.stored(0, 0), SimPotentiometers::kInitialValue);
    const auto answer = request(0, 0x0013, 1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->length, 1u);
    EXPECT_EQ(byte, 0x30);
    EXPECT_FALSE(pots.working(2, 0));
    // Another request is not the potentiometers'.
    sdk::usb::ControlRequest other;
    other.request = 8;
    EXPECT_FALSE(pots.control(other, {}, {}));
}

} // namespace
} // namespace sdk::testing
