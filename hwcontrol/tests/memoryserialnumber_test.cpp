// The serial-number service control of the FY-type analyzers against the flash of emulated FY instruments:
// the image header written fresh or carried over, the layouts by model, progress to every observer.
#include "servicememory_fixture.h"
#include "streambytes.h"

#include <sdk/fy/fyflashimage.h>
#include <sdk/fy/fypowermodules.h>
#include <sdk/fysystemtermscontrol.h>
#include <sdk/memoryserialnumbercontrol.h>
#include <sdk/utils/crc.h>

#include <cstring>

using namespace sdk;
using namespace sdk::testing;
using service::FyMemorySerialNumberControlImpl;
using service::IMemorySerialNumberControl;

namespace {

struct ProgressLog : IMemorySerialNumberControl::Observer
{
    void onWriteProgress(std::uint32_t done, std::uint32_t total) override { seen.emplace_back(done, total); }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
};

std::uint32_t crcOf(const std::vector<std::uint8_t>& bytes)
{
    return utils::crc::calculateCrc32(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

class MemorySerialNumber : public ServiceMemoryTest
{
protected:
    std::shared_ptr<FyMemorySerialNumberControlImpl> makeControl(IVnaIO* with, const FyPowerModule* module)
    {
        return std::make_shared<FyMemorySerialNumberControlImpl>(analyzerThread.context.get_executor(), with,
                                                                 analyzer->spec().model,
                                                                 analyzer->spec().hardwareRevision, module);
    }
    std::error_code write(FyMemorySerialNumberControlImpl& control, std::uint32_t serial)
    {
        Completion<std::error_code> done;
        control.writeSerialNumber(serial, done.callback());
        return std::get<0>(done.wait());
    }
};

// 123456 on a blank two-block instrument: the 305-byte header as its table gives it, both blocks empty at
// 305, the CRC-32 of the image behind it.
TEST_F(MemorySerialNumber, ABlankFlashGetsAFreshHeader)
{
    attach(SimAnalyzer::create("jom7364", 123456, SimAnalyzer::Personality::Running, 1));
    analyzer->memory().erase(0, 0x1000);
    GOKPowerModule module(false);
    auto control = makeControl(io.get(), &module);
    ProgressLog first, second;
    control->addObserver(&first);
    control->addObserver(&second);
    ASSERT_EQ(write(*control, 123456), std::error_code{});

    std::vector<std::uint8_t> expected(305, 0);
    const std::vector<std::uint8_t> head{0x55, 0x40, 0xE2, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
    std::copy(head.begin(), head.end(), expected.begin());
    const char* date = "00/00/0000 00:00:00";
    std::memcpy(expected.data() + 265, date, 19);
    putLittleEndian32(expected, 289, 305);
    putLittleEndian32(expected, 293, 0);
    putLittleEndian32(expected, 297, 305);
    putLittleEndian32(expected, 301, 0);
    EXPECT_EQ(stored(0, 305), expected);
    std::vector<std::uint8_t> crc(4);
    putLittleEndian32(crc, 0, crcOf(expected));
    EXPECT_EQ(stored(305, 4), crc);

    // Every observer sees the write rise to its total.
    for (const ProgressLog* log : {&first, &second}) {
        ASSERT_FALSE(log->seen.empty());
        EXPECT_EQ(log->seen.back().first, log->seen.back().second);
    }
    EXPECT_EQ(first.seen, second.seen);

    // Read back through the model's serial reader.
    Completion<std::uint32_t, std::error_code> read;
    control->serialNumber(read.callback());
    const auto [serial, error] = read.wait();
    EXPECT_EQ(error, std::error_code{});
    EXPECT_EQ(serial, 123456u);
}

// A valid header keeps everything but the serial number and the block table; the blocks come from the power
// module as it is now.
TEST_F(MemorySerialNumber, AValidHeaderIsCarriedOver)
{
    attach(SimAnalyzer::create("jom7364", 777, SimAnalyzer::Personality::Running, 1));
    std::vector<std::uint8_t> previous(305, 0);
    previous[0] = 0x55;
    putLittleEndian32(previous, 1, 42);
    putLittleEndian32(previous, 5, 1);
    for (std::size_t i = 9; i < 265; ++i)
        previous[i] = static_cast<std::uint8_t>(i);
    std::memcpy(previous.data() + 265, "05/03/2024 14:07:09", 19);
    putLittleEndian32(previous, 285, 0x41BC0000); // a float kept as it is
    analyzer->memory().write(0, previous);

    GOKPowerModule module(false);
    FyPowerTableEntry entry;
    entry.Frequency = 1022000;
    entry.Power = -5.0f;
    entry.PWR_Code = 17;
    module.setPowerTable(FyPowerTable({entry}));
    const std::vector<std::uint8_t> powerBlock = FyPowerModule::serializeTable(module.powerTable());
    ASSERT_EQ(powerBlock.size(), 31u);

    auto control = makeControl(io.get(), &module);
    ASSERT_EQ(write(*control, 900001), std::error_code{});
    std::vector<std::uint8_t> expected = previous;
    putLittleEndian32(expected, 1, 900001);
    putLittleEndian32(expected, 289, 305);
    putLittleEndian32(expected, 293, 0);
    putLittleEndian32(expected, 297, 305);
    putLittleEndian32(expected, 301, 31);
    EXPECT_EQ(stored(0, 305), expected);
    EXPECT_EQ(stored(305, 31), powerBlock);
    std::vector<std::uint8_t> image = expected;
    image.insert(image.end(), powerBlock.begin(), powerBlock.end());
    std::vector<std::uint8_t> crc(4);
    putLittleEndian32(crc, 0, crcOf(image));
    EXPECT_EQ(stored(336, 4), crc);
}

// A module that holds nothing of the image (a device not bound yet) does not wipe the stored blocks: the
// serial number changes, the factory and power blocks stay as they were.
TEST_F(MemorySerialNumber, AnUnreadModuleLeavesTheStoredBlocks)
{
    attach(SimAnalyzer::create("jom7364", 777, SimAnalyzer::Personality::Running, 1));
    std::vector<std::uint8_t> header(fy::kTwoBlockHeaderSize, 0);
    header[0] = 0x55;
    putLittleEndian32(header, 1, 42);
    std::vector<std::uint8_t> factory(72);
    std::vector<std::uint8_t> power(31);
    for (std::size_t i = 0; i < factory.size(); ++i)
        factory[i] = static_cast<std::uint8_t>(3 * i + 1);
    for (std::size_t i = 0; i < power.size(); ++i)
        power[i] = static_cast<std::uint8_t>(200 - i);
    std::vector<std::uint8_t> image = fy::packTwoBlockImage(
        std::span<std::uint8_t, fy::kTwoBlockHeaderSize>(header.data(), header.size()), factory, power);
    std::vector<std::uint8_t> crc(4);
    putLittleEndian32(crc, 0, crcOf(image));
    image.insert(image.end(), crc.begin(), crc.end());
    analyzer->memory().write(0, image);

    GOKPowerModule empty(false);
    auto control = makeControl(io.get(), &empty);
    ASSERT_EQ(write(*control, 4242), std::error_code{});
    std::vector<std::uint8_t> expected(image.begin(), image.end() - 4);
    putLittleEndian32(expected, 1, 4242);
    EXPECT_EQ(stored(0, expected.size()), expected);
    putLittleEndian32(crc, 0, crcOf(expected));
    EXPECT_EQ(stored(expected.size(), 4), crc);

    // A damaged block table is refused before anything is written.
    std::vector<std::uint8_t> damaged = stored(0, fy::kTwoBlockHeaderSize);
    putLittleEndian32(damaged, 289, 1);
    analyzer->memory().write(0, damaged);
    EXPECT_EQ(write(*control, 5), makeGeneralErrorCode(2));
    EXPECT_EQ(stored(0, fy::kTwoBlockHeaderSize), damaged);
}

TEST_F(MemorySerialNumber, LayoutByModelAndNoIo)
{
    EXPECT_FALSE(service::usesFourBlockImage(Model("jom7364"), 1));
    EXPECT_TRUE(service::usesFourBlockImage(Model("jom7364"), 2));
    EXPECT_TRUE(service::usesFourBlockImage(Model("olp7364"), 1));
    EXPECT_FALSE(service::usesFourBlockImage(Model("gok3168"), 2));

    // The four-block olp7364 image: a 321-byte header whose four empty blocks start at 321.
    attach(SimAnalyzer::create("olp7364", 5));
    analyzer->memory().erase(0, 0x1000);
    GOKPowerModule module(true);
    auto control = makeControl(io.get(), &module);
    ASSERT_EQ(write(*control, 5), std::error_code{});
    const auto header = stored(0, 321);
    EXPECT_EQ(header[0], 0x55);
    EXPECT_EQ(header[1], 5);
    for (int block = 0; block < 4; ++block) {
        SCOPED_TRACE(block);
        std::vector<std::uint8_t> entry(8, 0);
        putLittleEndian32(entry, 0, 321);
        EXPECT_EQ(
            std::vector<std::uint8_t>(header.begin() + 289 + 8 * block, header.begin() + 297 + 8 * block),
            entry);
    }

    auto detached = makeControl(nullptr, &module);
    EXPECT_FALSE(detached->isAvailable());
    analyzer->clearLog();
    EXPECT_EQ(write(*detached, 1), std::errc::io_error);
    Completion<std::uint32_t, std::error_code> read;
    detached->serialNumber(read.callback());
    const auto [serial, error] = read.wait();
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(error, std::errc::io_error);
    EXPECT_TRUE(controlLog(0x05).empty());
}

} // namespace

namespace {

std::uint32_t tableWord(const std::vector<std::uint8_t>& image, std::size_t at)
{
    return std::uint32_t(image[at]) | std::uint32_t(image[at + 1]) << 8 | std::uint32_t(image[at + 2]) << 16 |
           std::uint32_t(image[at + 3]) << 24;
}

// The calibration image's header and block table: a header without the marker starts afresh, the stamp is
// the UTC text with a zero at 284, and the packers place the blocks one after another behind the header.
TEST(FyCalibrationImage, HeaderStampAndBlockTables)
{
    const std::vector<std::uint8_t> garbage(321, 0x5A);
    auto fresh = service::makeFyImageHeader(garbage, 321);
    EXPECT_EQ(fresh[0], 0x55);
    EXPECT_EQ(tableWord(fresh, 1), 0u);
    EXPECT_EQ(tableWord(fresh, 5), 1u);
    EXPECT_TRUE(std::all_of(fresh.begin() + 9, fresh.end(), [](std::uint8_t b) { return b == 0; }));

    using namespace std::chrono_literals;
    service::stampFyImageHeader(fresh, std::chrono::sys_seconds{1709647629s}, 23.9);
    EXPECT_EQ(std::string(fresh.begin() + 265, fresh.begin() + 284), "05/03/2024 14:07:09");
    EXPECT_EQ(fresh[284], 0);
    const float value = 23.9f;
    EXPECT_EQ(std::memcmp(fresh.data() + 285, &value, 4), 0);

    const std::vector<std::uint8_t> b1(720, 1), b2(310, 2), b3(800, 3), b4(720, 4);
    std::array<std::uint8_t, 321> four{};
    const auto fourImage = fy::packFourBlockImage(four, b1, b2, b3, b4);
    const std::uint32_t fourTable[] = {321, 720, 1041, 310, 1351, 800, 2151, 720};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tableWord(fourImage, 289 + 4 * static_cast<std::size_t>(i)), fourTable[i]) << i;
    EXPECT_EQ(fourImage.size(), 2151u + 720u);
    EXPECT_EQ(fourImage[1041], 2);

    std::array<std::uint8_t, 305> two{};
    const auto twoImage = fy::packTwoBlockImage(two, b1, b2);
    const std::uint32_t twoTable[] = {305, 720, 1025, 310};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tableWord(twoImage, 289 + 4 * static_cast<std::size_t>(i)), twoTable[i]) << i;
    EXPECT_EQ(twoImage[305], 1);
    EXPECT_EQ(twoImage[1025], 2);
}

} // namespace
