// The amplifier unit's wire layer against the simulated unit: the device block and the description built
// from it and the gain and filter tables, the serial text, the settings, both temperatures, inconsistent
// descriptions, and the failures of opening and of each request.
#include <dud/devices/simusb/simlnaunit.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/errorcategories.h>
#include <sdk/lnausbio.h>

#include <gtest/gtest.h>

#include "asio_worker.h"
#include "simusb_teardown.h"

using dud::devices::simusb::SimLnaUnit;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbLogEntry;
using dud::devices::simusb::SimUsbService;

namespace {

// One request as it reached the unit: code, direction, wValue, wIndex and data length.
struct LnaRequestSeen
{
    // The fields follow the order of a USB setup packet, and the braced lists in the tests rely on
    // it. Direction is 0 for IN and 1 for OUT.
    int request = 0;
    int direction = 0;
    int value = 0;
    int index = 0;
    std::size_t length = 0;

    // Compares the five fields, so comparing two vectors checks the requests, their order and
    // their number at once.
    friend bool operator==(const LnaRequestSeen&, const LnaRequestSeen&) = default;
    // Lets GoogleTest print a mismatch readably. Code, value and index are in hex; std::dec comes
    // before the length and also keeps the hex setting from leaking into whatever is printed next.
    friend std::ostream& operator<<(std::ostream& os, const LnaRequestSeen& r)
    {
        return os << std::hex << "{0x" << r.request << (r.direction ? " OUT " : " IN ") << "0x" << r.value
                  << "/0x" << r.index << std::dec << " " << r.length << "}";
    }
};

// A simulated unit on its own bus with the wire layer bound to it.
struct LnaRig
{
    // Puts the service and the wire layer on two different worker threads, as calls into the wire
    // layer run on unitThread while the service lives on serviceThread. The plug must be synced
    // before the devices are listed, or at(0) could throw.
    explicit LnaRig(SimLnaUnit::Config config = SimLnaUnit::defaultConfig())
        : unit(std::make_shared<SimLnaUnit>(std::move(config)))
    {
        bus.plug(unit);
        bus.sync();
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        // Asked for on the service's own thread, since the service works on that thread's context.
        auto devices = serviceThread.call([this] { return service->getDevices(); });
        io = std::make_unique<sdk::LnaUsbIO>(devices.at(0));
    }
    ~LnaRig()
    {
        // Left to plain member destruction, io and the service would be destroyed on the test's
        // thread. The helper gets both workers so that each can be released on the thread that
        // used it.
        sdk::testing::releaseOnTheirThreads(unitThread, serviceThread, service, [this] { io.reset(); });
    }
    template <typename T> T run(asio::awaitable<T> a) { return unitThread.run(std::move(a)); }
    // Control requests only: openings and claims are logged under kinds of their own and do not
    // disturb the expected lists.
    std::vector<LnaRequestSeen> requests() const
    {
        std::vector<LnaRequestSeen> out;
        for (const auto& e : unit->log(SimUsbLogEntry::Kind::Control))
            out.push_back({e.request, e.direction, e.value, e.index, e.length});
        return out;
    }

    // Declared first and so destroyed last: the service refers to the bus and to the context of
    // its worker.
    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker unitThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimLnaUnit> unit;
    std::unique_ptr<sdk::LnaUsbIO> io;
};

std::error_code lnaCode(int value)
{
    return {value, sdk::get_lna_category()};
}

// Holds two gains and two filters; a test that wants no filters clears the list itself. The whole
// and fractional gains differ (5 and 5.5), so mixing up the two tables would show.
SimLnaUnit::Config twoGainsNoFilters()
{
    SimLnaUnit::Config config;
    config.gains = {{"low", 5, 5.5F, 0x34}, {"high", 15, 15.25F, 0x35}};
    config.filters = {{"1 GHz", 1'000'000'000, 1}, {"2 GHz", 2'000'000'000, 2}};
    return config;
}

} // namespace

// Reads the block alone first and then the whole description, which reads the block again. The log
// is cleared in between so that the expected requests are those of readInfo.
TEST(LnaWire, ReadsTheDescriptionFromTheBlockAndTheTables)
{
    LnaRig rig;
    const auto block = rig.run(rig.io->readDeviceBlock());
    ASSERT_TRUE(block.has_value()) << block.error().message();
    EXPECT_EQ(*block, rig.unit->deviceBlock());
    // The model id is taken out of the block already read and needs no request.
    EXPECT_EQ(sdk::LnaUsbIO::modelId(*block), 18);
    EXPECT_EQ(rig.unit->log(SimUsbLogEntry::Kind::Open).size(), 1u);
    EXPECT_EQ(rig.unit->log(SimUsbLogEntry::Kind::Claim).size(), 1u);

    rig.unit->clearLog();
    const auto info = rig.run(rig.io->readInfo());
    ASSERT_TRUE(info.has_value()) << info.error().message();
    // The lists run parallel: index 1 is gain 0, named 0 dB, with code 0x20. The answer lengths
    // below follow from the counts: three gains take 3 bytes of values, 3 of codes and 3 * 4 = 12
    // of floats; three filters take 3 * 8 = 24 bytes of frequencies and 3 of codes. The names have
    // no request of their own and come from the block.
    sdk::LnaInfo expected;
    expected.gainValues = {10, 0, 20};
    expected.gainFloats = {10.0, 0.0, 20.0};
    expected.gainNames = {"10 dB", "0 dB", "20 dB"};
    expected.gainCodes = {0x21, 0x20, 0x22};
    expected.filterFrequencies = {1e9, 2e9, 4e9};
    expected.filterNames = {"1 GHz", "2 GHz", "4 GHz"};
    expected.filterCodes = {1, 2, 3};
    EXPECT_EQ(*info, expected);
    // The block, gain values, codes and floats, then filter frequencies and codes.
    EXPECT_EQ(rig.requests(), (std::vector<LnaRequestSeen>{{0xA4, 0, 0x8000, 0x0003, 256},
                                                           {0x0D, 0, 0, 2, 3},
                                                           {0x0D, 0, 0, 4, 3},
                                                           {0x0D, 0, 0, 3, 12},
                                                           {0x0E, 0, 0, 2, 24},
                                                           {0x0E, 0, 0, 4, 3}}));
    // The handle of the first read serves the second: no second opening or claim.
    EXPECT_TRUE(rig.unit->log(SimUsbLogEntry::Kind::Open).empty());
    EXPECT_TRUE(rig.unit->log(SimUsbLogEntry::Kind::Claim).empty());
}

// The lengths shrink with the gain count: 2 bytes of values, 2 of codes and 2 * 4 = 8 of floats.
// With a filter count of zero, request 0x0E is left out altogether instead of being sent with
// length 0.
TEST(LnaWire, TwoGainsAndNoFiltersSendNoFilterRequest)
{
    SimLnaUnit::Config config = twoGainsNoFilters();
    config.filters.clear();
    LnaRig rig(config);
    const auto info = rig.run(rig.io->readInfo());
    ASSERT_TRUE(info.has_value()) << info.error().message();
    EXPECT_EQ(info->gainValues, (std::vector<int>{5, 15}));
    // 5.5 and 15.25 are exact in a 4-byte float, so they compare equal after widening to double.
    EXPECT_EQ(info->gainFloats, (std::vector<double>{5.5, 15.25}));
    EXPECT_EQ(info->gainNames, (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(info->gainCodes, (std::vector<int>{0x34, 0x35}));
    EXPECT_TRUE(info->filterFrequencies.empty());
    EXPECT_TRUE(info->filterNames.empty());
    EXPECT_TRUE(info->filterCodes.empty());
    EXPECT_EQ(
        rig.requests(),
        (std::vector<LnaRequestSeen>{
            {0xA4, 0, 0x8000, 0x0003, 256}, {0x0D, 0, 0, 2, 2}, {0x0D, 0, 0, 4, 2}, {0x0D, 0, 0, 3, 8}}));
}

TEST(LnaWire, AnInconsistentDescriptionIsAHeaderError)
{
    struct Case
    {
        const char* what;
        SimLnaUnit::BlockVariant variant;
    };
    const std::vector<Case> cases{
        {"no gains", SimLnaUnit::BlockVariant::NoGainCount},
        {"three filters with two names", SimLnaUnit::BlockVariant::FilterNameMissing},
        {"no NUL byte in the block", SimLnaUnit::BlockVariant::NoNul},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LnaRig rig;
        // Must be set before the first read. Three different defects in the block end in the same
        // error code, so a caller cannot tell them apart.
        rig.unit->setBlockVariant(c.variant);
        const auto info = rig.run(rig.io->readInfo());
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error(), sdk::makeGeneralErrorCode(2));
        EXPECT_EQ(info.error().message(), "Eeeprom header error.");
    }
}

TEST(LnaWire, AFailedTableRequestEndsTheDescription)
{
    struct Case
    {
        const char* what;
        std::uint8_t request;
        // Which request with this code stalls, counted from 1; the ones before it succeed.
        int nth;
        // Includes the stalled request itself. Filter codes, for example: the block, three gain
        // requests and two filter requests make 6. A higher count would mean that reading went on
        // after the failure.
        std::size_t sent; // requests that reached the unit
    };
    const std::vector<Case> cases{
        {"the device block", 0xA4, 1, 1},
        {"gain codes", 0x0D, 2, 3},
        {"gain floats", 0x0D, 3, 4},
        {"filter codes", 0x0E, 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LnaRig rig;
        rig.unit->stallRequest(c.request, c.nth);
        const auto info = rig.run(rig.io->readInfo());
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error(), sdk::makeUsbErrorCode(1));
        EXPECT_EQ(rig.requests().size(), c.sent);
    }
    LnaRig rig;
    // A time-out keeps its own code and is not reported like the stalls above.
    rig.unit->timeOutRequest(0x0E, 1);
    EXPECT_EQ(rig.run(rig.io->readInfo()).error(), sdk::makeIoErrorCode(2));
}

// The text is read like atoi: leading blanks and a sign are accepted, reading stops at the first
// other character, and text without leading digits gives 0. Bad text is therefore no error, and a
// result of 0 may mean that there was no number.
TEST(LnaWire, SerialNumberTextReadsLeniently)
{
    struct Case
    {
        std::string text;
        int serial;
    };
    const std::vector<Case> cases{
        {"00012345", 12345}, {"12AB", 12}, {"ABCDEFGH", 0},        {" -42", -42},
        {"+7", 7},           {"", 0},      {"99999999", 99999999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SimLnaUnit::Config config = SimLnaUnit::defaultConfig();
        config.serial = c.text;
        LnaRig rig(config);
        const auto serial = rig.run(rig.io->readSerialNumber());
        ASSERT_TRUE(serial.has_value()) << serial.error().message();
        EXPECT_EQ(*serial, c.serial);
        // The request asks for 8 bytes whatever the length of the text, even when it is empty.
        EXPECT_EQ(rig.requests(), (std::vector<LnaRequestSeen>{{0x02, 0, 0, 0x0040, 8}}));
    }
}

TEST(LnaWire, SettingsSendTheLowByteOfTheirCode)
{
    // This configuration lists gain code 0x34 and filter code 2, the low bytes of the codes sent
    // below. The unit refuses a gain code it does not list.
    LnaRig rig(twoGainsNoFilters());
    EXPECT_EQ(rig.run(rig.io->setGainCode(0x1234)), std::error_code{});
    EXPECT_EQ(rig.unit->gainCode().value, 0x34);
    EXPECT_EQ(rig.run(rig.io->setFilterCode(0x0102)), std::error_code{});
    EXPECT_EQ(rig.unit->filterCode().value, 2);
    EXPECT_EQ(rig.run(rig.io->setExternalPower(true)), std::error_code{});
    EXPECT_EQ(rig.unit->externalPower().value, true);
    EXPECT_EQ(rig.run(rig.io->setExternalPower(false)), std::error_code{});
    EXPECT_EQ(rig.unit->externalPower().value, false);
    // Settings are OUT requests without a data stage: the code, or 1 and 0 for the power, travels
    // in wValue.
    EXPECT_EQ(rig.requests(),
              (std::vector<LnaRequestSeen>{
                  {0x05, 1, 0x0034, 0, 0}, {0x0C, 1, 0x0002, 0, 0}, {0x1B, 1, 1, 0, 0}, {0x1B, 1, 0, 0, 0}}));
    // A code the unit does not know is refused by it.
    EXPECT_EQ(rig.run(rig.io->setGainCode(0x36)), sdk::makeUsbErrorCode(1));
    // The refused code leaves the previous gain in place.
    EXPECT_EQ(rig.unit->gainCode().value, 0x34);
}

TEST(LnaWire, Temperatures)
{
    LnaRig rig;
    EXPECT_EQ(rig.run(rig.io->readInternalTemperature()).value(), 25.0);
    rig.unit->setTemperature(-0.5);
    EXPECT_EQ(rig.run(rig.io->readInternalTemperature()).value(), -0.5);
    EXPECT_EQ(rig.run(rig.io->readExternalTemperature()).value(), 23.5);
    // Exact equality holds because the unit reports steps of 1/256 degree and -12.25 is a whole
    // number of them (-3136).
    rig.unit->setExternalTemperature(-12.25);
    EXPECT_EQ(rig.run(rig.io->readExternalTemperature()).value(), -12.25);

    // A time-out of the external sensor's request is a transfer failure; a stall means no sensor.
    rig.unit->timeOutRequest(0x01);
    EXPECT_EQ(rig.run(rig.io->readExternalTemperature()).error(), sdk::makeIoErrorCode(2));
    rig.unit->setExternalSensor(false);
    // The same stall that is a plain USB error for the internal sensor is turned into the
    // amplifier's own code here.
    const auto missing = rig.run(rig.io->readExternalTemperature());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), lnaCode(2));
    EXPECT_EQ(missing.error().message(), "The external temperature sensor is not exist.");
    // A stall of the internal one stays a stall.
    rig.unit->stallRequest(0x01);
    EXPECT_EQ(rig.run(rig.io->readInternalTemperature()).error(), sdk::makeUsbErrorCode(1));
    // The internal sensor is asked for with index 1 and a 2-byte answer.
    EXPECT_EQ(rig.requests().back(), (LnaRequestSeen{0x01, 0, 0, 1, 2}));
}

TEST(LnaWire, OpeningFailuresSendNothingAndAnOpenHandleStays)
{
    {
        LnaRig rig;
        rig.unit->setRefuseOpen(true);
        const auto block = rig.run(rig.io->readDeviceBlock());
        ASSERT_FALSE(block.has_value());
        EXPECT_EQ(block.error(), sdk::makeUsbErrorCode(6));
        EXPECT_EQ(block.error().message(), "Can't create usb handle.");
        // A failed opening is not remembered as an open handle: a later setting fails with the
        // same code instead of being sent.
        EXPECT_EQ(rig.run(rig.io->setExternalPower(false)), sdk::makeUsbErrorCode(6));
        EXPECT_TRUE(rig.requests().empty());
    }
    {
        LnaRig rig;
        // The opening now succeeds and the claim fails, which has its own code and still keeps the
        // requests from going out.
        rig.unit->setRefuseClaim(true);
        EXPECT_EQ(rig.run(rig.io->readInfo()).error(), sdk::makeUsbErrorCode(7));
        EXPECT_TRUE(rig.requests().empty());
    }
    {
        // A failed transfer keeps the handle: the next request goes out without opening again.
        LnaRig rig;
        // Stalls one request only, so the second reading shows whether the handle survived.
        rig.unit->stallRequest(0x02);
        EXPECT_EQ(rig.run(rig.io->readSerialNumber()).error(), sdk::makeUsbErrorCode(1));
        EXPECT_EQ(rig.run(rig.io->readSerialNumber()).value(), 12345);
        EXPECT_EQ(rig.unit->log(SimUsbLogEntry::Kind::Open).size(), 1u);
    }
}

// An empty piece is kept at the start and in the middle but not at the end: a,,b gives three
// names, while a trailing comma adds none. A lone comma therefore gives one empty name, and empty
// text gives no names.
TEST(LnaWire, SplitListAndValidity)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {"", {}},    {"a", {"a"}},      {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b"}},
        {",", {""}}, {",a", {"", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sdk::splitList(c.text, ','), c.names);
    }

    // The validity rule is that the gain lists agree in length and so do the filter lists. One
    // gain with no filters passes.
    sdk::LnaInfo info;
    info.gainValues = {1};
    info.gainFloats = {1.0};
    info.gainNames = {"x"};
    info.gainCodes = {7};
    EXPECT_TRUE(sdk::isValidInfo(info));
    // One filter name against no frequencies and no codes: the filter lists disagree until the
    // other two are filled in below.
    info.filterNames = {"f"};
    EXPECT_FALSE(sdk::isValidInfo(info));
    info.filterFrequencies = {1e9};
    info.filterCodes = {1};
    EXPECT_TRUE(sdk::isValidInfo(info));
    // The filters still agree, so this failure comes from the gain lists alone.
    info.gainFloats.clear();
    EXPECT_FALSE(sdk::isValidInfo(info));
}

namespace {

// A device whose every control transfer ends with a status outside buslink's numbering.
class LnaOddStatusHandle final : public sdk::usb::UsbDeviceHandle
{
public:
    explicit LnaOddStatusHandle(std::shared_ptr<sdk::usb::UsbDevice> device)
        : UsbDeviceHandle(std::move(device))
    {}
    // Claiming succeeds, so that requests get as far as controlTransfer.
    asio::awaitable<bool> claimInterface(std::int32_t) override { co_return true; }
    asio::awaitable<bool> releaseInterface(std::int32_t) override { co_return true; }
    asio::awaitable<bool> resetDevice() override { co_return true; }
    asio::awaitable<sdk::usb::TransferResult> controlTransfer(const sdk::usb::ControlRequest&,
                                                              std::uint32_t) override
    {
        // Counted here and not in transfer, since the test is about control requests.
        ++transfers;
        // The cast yields a status without a named value, together with zero bytes transferred.
        // Code that looks only for the known failures would take this for success and decode an
        // untouched buffer.
        co_return sdk::usb::TransferResult{.transferred = 0,
                                           .status = static_cast<sdk::usb::TransferStatus>(9)};
    }
    asio::awaitable<sdk::usb::TransferResult> transfer(std::int32_t, std::int32_t, std::span<std::uint8_t>,
                                                       std::uint32_t, std::int32_t) override
    {
        co_return sdk::usb::TransferResult{.transferred = 0, .status = sdk::usb::TransferStatus::Error};
    }
    asio::awaitable<std::optional<std::pair<std::uint8_t, std::uint8_t>>> activeConfigDescriptor() override
    {
        co_return std::nullopt;
    }
    int transfers = 0;
};

// Keeps the handle it gave out so that the test can read its transfer count. Device and handle
// thereby own each other, and the test has to let go of the handle.
class LnaOddStatusDevice final : public sdk::usb::UsbDevice
{
public:
    LnaOddStatusDevice() : UsbDevice(0xF1E0, 0x0054, 0x0100, 1, 1) {}
    asio::awaitable<std::shared_ptr<sdk::usb::UsbDeviceHandle>> open() override
    {
        // The handle takes a shared pointer to this device, so the device itself must be owned by
        // a shared_ptr. Opening again would replace the handle and start the count at zero.
        handle = std::make_shared<LnaOddStatusHandle>(getptr());
        co_return handle;
    }
    std::shared_ptr<LnaOddStatusHandle> handle;
};

} // namespace

// A status the transfer table does not know still fails the request: no zero-filled buffer passes as the
// unit's answer.
TEST(LnaWire, AnUnknownTransferStatusIsAFailure)
{
    dud::test::Worker worker;
    auto device = std::make_shared<LnaOddStatusDevice>();
    auto io = std::make_unique<sdk::LnaUsbIO>(device);
    const std::error_code failed = sdk::makeIoErrorCode(1);
    EXPECT_EQ(worker.run(io->readDeviceBlock()).error(), failed);
    // The description ends at its first request, the block, so this call adds a single transfer.
    EXPECT_EQ(worker.run(io->readInfo()).error(), failed);
    EXPECT_EQ(worker.run(io->readSerialNumber()).error(), failed);
    EXPECT_EQ(worker.run(io->readInternalTemperature()).error(), failed);
    // The unknown status is not mistaken for a missing sensor, which is reported for a stall.
    EXPECT_EQ(worker.run(io->readExternalTemperature()).error(), failed);
    EXPECT_EQ(worker.run(io->setGainCode(1)), failed);
    EXPECT_EQ(worker.run(io->setFilterCode(1)), failed);
    EXPECT_EQ(worker.run(io->setExternalPower(true)), failed);
    // One transfer for each of the eight calls. As they are counted on one handle, this also shows
    // that the device was not opened again after a failure.
    EXPECT_EQ(device->handle->transfers, 8);
    io.reset();
    device->handle.reset(); // the handle holds its device: break the cycle
}

// A short answer is decoded as it stands: the bytes the unit did not deliver read as zero.
TEST(LnaWire, ShortAnswersDecodeTheBytesThatArrived)
{
    using dud::devices::simusb::FaultRule;
    LnaRig rig;
    // Makes a control request with this code deliver just the given number of bytes. Each rule is
    // added right before the reading it is meant for.
    const auto cut = [&](std::uint8_t request, std::size_t bytes) {
        rig.unit->faults().add({.target = FaultRule::Target::Control,
                                .code = request,
                                .action = FaultRule::Action::Short,
                                .bytes = bytes});
    };
    cut(0x02, 5);
    // The text 00012345 is cut after five characters; the zero bytes behind them end the number.
    EXPECT_EQ(rig.run(rig.io->readSerialNumber()).value(), 12); // "00012"
    rig.unit->setTemperature(-0.5);
    cut(0x01, 1);
    // -0.5 is -128 / 256, or 0xFF80, sent low byte first. Only 0x80 arrives and the high byte
    // reads as zero, so the result is 0x0080 / 256 = +0.5: the sign is lost with the missing byte.
    EXPECT_EQ(rig.run(rig.io->readInternalTemperature()).value(), 0x80 / 256.0);
    cut(0xA4, 100);
    const auto block = rig.run(rig.io->readDeviceBlock());
    // The short block is still a success here; the caller gets no sign that bytes are missing.
    ASSERT_TRUE(block.has_value());
    const auto full = rig.unit->deviceBlock();
    EXPECT_TRUE(std::equal(block->begin(), block->begin() + 100, full.begin()));
    // The bytes after the first 100 must be zero and not left over from an earlier answer.
    EXPECT_TRUE(std::all_of(block->begin() + 100, block->end(), [](std::uint8_t b) { return b == 0; }));
}
