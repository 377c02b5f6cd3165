// The zek29 and zek625 factory data read from the instrument's memory: images laid out field by field from
// the memory map (preamble, header, factory and power blocks, region CRC, auxiliary record).
#include <sdk/devicespecregistry.h>
#include <sdk/errorcategories.h>
#include <sdk/h29powermodules.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>

#include <asio_worker.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace sdk;

namespace {

using H17Module = H29ReflectPowerModule<WD29PowerCalPoint, H17Header>;
using H29Module = H29ReflectPowerModule<WD29PowerCalPoint, H29Header>;
using H29v2Module = H29ReflectPowerModule<H29v2PowerCalPoint, H29Header>;
using H625Module = H625ReflectPowerModule<H625PowerItem>;

constexpr std::uint32_t kImageSize = 0x100000;

const DeviceSpec* zek29Spec(int revision)
{
    return deviceSpecRegistry().findByModelAndRevision(Model("zek29"), static_cast<std::uint8_t>(revision));
}

// A flash image of the instrument that logs every read.
class FactoryImage : public IVnaBinaryMemory
{
public:
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kImageSize, 0xFF);
    std::vector<std::pair<std::uint32_t, std::size_t>> reads;
    std::error_code failAll;

    asio::awaitable<std::error_code> write(std::uint32_t, std::span<const std::uint8_t>,
                                           utils::IProgressReport*) override
    {
        co_return makeGeneralErrorCode(6);
    }
    asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                          utils::IProgressReport*) override
    {
        reads.emplace_back(address, buffer.size());
        if (failAll)
            co_return failAll;
        if (std::uint64_t{address} + buffer.size() > bytes.size())
            co_return makeGeneralErrorCode(7);
        std::copy_n(bytes.begin() + address, buffer.size(), buffer.begin());
        co_return std::error_code{};
    }
    asio::awaitable<std::error_code> readArea(std::uint16_t, std::uint16_t, std::span<std::uint8_t>) override
    {
        co_return makeGeneralErrorCode(6);
    }

    template <typename T> void put(std::size_t at, T value) { std::memcpy(bytes.data() + at, &value, sizeof value); }
    void putCrc(std::size_t from, std::size_t length)
    {
        put(from + length,
            utils::crc::calculateCrc32(bytes.data() + from, static_cast<std::uint32_t>(length)));
    }
    std::size_t largestRead() const
    {
        std::size_t largest = 0;
        for (const auto& r : reads)
            largest = std::max(largest, r.second);
        return largest;
    }
};

// A stored factory table of `records` records at `at`: corrType (1, 0), record j at (j + 1)·100 MHz with
// Er[0] = j + 2 + 0.5i; returns its size.
std::uint32_t writeFactoryTable(FactoryImage& image, std::size_t at, int records, double erBase = 2)
{
    image.put<std::int32_t>(at + 68, 1);
    image.put<std::int32_t>(at + 72, 0);
    image.put<std::int32_t>(at + 78, records);
    for (int j = 0; j < records; ++j) {
        const std::size_t r = at + 82 + 136 * static_cast<std::size_t>(j);
        image.put(r, (j + 1) * 100.0);
        for (std::size_t v = 0; v < 16; ++v)
            image.put(r + 8 + 8 * v, 0.0);
        image.put(r + 8, erBase + j);
        image.put(r + 16, 0.5);
    }
    const std::size_t length = 82 + 136 * static_cast<std::size_t>(records);
    image.putCrc(at, length);
    return static_cast<std::uint32_t>(length + 4);
}

// A power block of `n` records of `size` bytes, record j at (j + 1)·1000 MHz, power 10 − j, refLevel −j; the
// rest of each record is `fill`. Returns its size.
std::uint32_t writePowerBlock(FactoryImage& image, std::size_t at, std::int32_t n, std::size_t size, std::uint8_t fill)
{
    image.put(at + 32, n);
    for (std::int32_t j = 0; j < std::max(n, 0); ++j) {
        const std::size_t r = at + 36 + size * static_cast<std::size_t>(j);
        std::fill_n(image.bytes.begin() + static_cast<std::ptrdiff_t>(r), size, fill);
        image.put(r, (j + 1) * 1000.0);
        image.put(r + 8, 10.0 - j);
        image.put(r + 16, -1.0 * j); // the zek625's power[1], the zek29's refLevel
    }
    const std::size_t length = 36 + size * static_cast<std::size_t>(std::max(n, 0));
    image.putCrc(at, length);
    return static_cast<std::uint32_t>(length + 4);
}

void writeAuxiliary(FactoryImage& image, std::size_t at, std::uint32_t version, bool goodSum = true)
{
    image.bytes[at] = 0x55;
    image.put(at + 1, version);
    for (std::size_t k = 0; k < 4; ++k)
        image.put(at + 5 + 8 * k, 1.5 + static_cast<double>(k));
    std::uint32_t sum = utils::legacy::crc32(0, image.bytes.data() + at, 37);
    image.put(at + 37, goodSum ? sum : sum ^ 1);
}

struct Layout
{
    std::uint32_t end = 0;
};

// The zek29 revision 2 and 3 image: factory table of two records at 53, three power points right behind it,
// the region CRC and an auxiliary record of the given version.
Layout writeH29Image(FactoryImage& image, std::size_t pointSize, std::uint32_t auxVersion = 1, std::int32_t points = 3)
{
    image.bytes[0] = 0x55;
    const std::uint32_t factorySize = writeFactoryTable(image, 53, 2);
    const std::uint32_t powerAt = 53 + factorySize;
    const std::uint32_t powerSize = writePowerBlock(image, powerAt, points, pointSize, 0x07);
    image.put<std::uint32_t>(9 + 28, 53);
    image.put<std::uint32_t>(9 + 32, factorySize);
    image.put<std::uint32_t>(9 + 36, powerAt);
    image.put<std::uint32_t>(9 + 40, powerSize);
    const std::uint32_t end = powerAt + powerSize;
    image.putCrc(0, end);
    writeAuxiliary(image, end + 4, auxVersion);
    return {end};
}

// The zek625 image: factory table at 61, an unused low-power table, the items, region CRC, auxiliary record.
Layout writeH625Image(FactoryImage& image, std::int32_t items = 2)
{
    image.bytes[0] = 0x55;
    const std::uint32_t factorySize = writeFactoryTable(image, 61, 2);
    const std::uint32_t lowAt = 61 + factorySize;
    const std::uint32_t lowSize = writeFactoryTable(image, lowAt, 1, 9);
    const std::uint32_t powerAt = lowAt + lowSize;
    const std::uint32_t powerSize = writePowerBlock(image, powerAt, items, 476, 0x00);
    image.put<std::uint32_t>(9 + 28, 61);
    image.put<std::uint32_t>(9 + 32, factorySize);
    image.put<std::uint32_t>(9 + 36, lowAt);
    image.put<std::uint32_t>(9 + 40, lowSize);
    image.put<std::uint32_t>(9 + 44, powerAt);
    image.put<std::uint32_t>(9 + 48, powerSize);
    const std::uint32_t end = powerAt + powerSize;
    image.putCrc(0, end);
    writeAuxiliary(image, end + 4, 1);
    return {end};
}

class H29FactoryData : public ::testing::Test
{
protected:
    dud::test::Worker worker;
    std::error_code load(IPowerModule& module, FactoryImage& image)
    {
        return worker.run(module.readCalibration(&image));
    }
};

// Blank memory: the header error without a region read for zek625 and zek29 revisions 2 and 3; revision 1
// succeeds and loads nothing.
TEST_F(H29FactoryData, BlankMemory)
{
    H17Module h17(zek29Spec(1));
    H29Module h29(zek29Spec(2));
    H29v2Module h29v2(zek29Spec(3));
    H625Module h625;
    struct Row
    {
        const char* name;
        IPowerModule* module;
        std::error_code result;
    };
    const Row rows[] = {{"revision 1", &h17, {}},
                        {"revision 2", &h29, makeGeneralErrorCode(2)},
                        {"revision 3", &h29v2, makeGeneralErrorCode(2)},
                        {"zek625", &h625, makeGeneralErrorCode(2)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FactoryImage blank;
        EXPECT_EQ(load(*row.module, blank), row.result);
        if (row.result) {
            EXPECT_EQ(row.result.message(), "Eeeprom header error.");
        }
        EXPECT_LE(blank.largestRead(), 52u) << "no region read";
    }
    EXPECT_TRUE(h17.factoryCal().calRange.empty());
    EXPECT_TRUE(h17.factoryCalLowPower().calRange.empty());
}

// The revision-3 example: two factory records, three power points and the auxiliary values; the region read
// covers bytes 0 up to the end of the power block (and its CRC).
TEST_F(H29FactoryData, Revision3ExampleLoadsEverything)
{
    FactoryImage image;
    const auto layout = writeH29Image(image, 184);
    EXPECT_EQ(layout.end, 53u + 82 + 136 * 2 + 4 + 36 + 184 * 3 + 4);
    H29v2Module module(zek29Spec(3));
    ASSERT_FALSE(load(module, image));
    EXPECT_NE(std::find(image.reads.begin(), image.reads.end(), std::pair<std::uint32_t, std::size_t>{0, layout.end + 4}),
              image.reads.end());
    ASSERT_EQ(module.factoryCal().calRange.size(), 2u);
    EXPECT_EQ(module.factoryCal().sxFreqs, (std::vector<double>{100e6, 200e6}));
    EXPECT_EQ(module.factoryCal().calRange[1].Er[0], std::complex<double>(3, 0.5));
    ASSERT_EQ(module.powerCal().size(), 3u);
    EXPECT_EQ(module.powerCal()[2].frequency, 3e9);
    EXPECT_EQ(module.powerCal()[2].power, 8.0);
    EXPECT_EQ(module.powerCal()[2].refLevel, -2.0);
    EXPECT_EQ(module.powerCal()[0].attenuator[159], 0x07);
    EXPECT_EQ(module.auxValues(), (std::array<double, 4>{1.5, 2.5, 3.5, 4.5}));
    EXPECT_EQ(module.receiverFactorA(), std::complex<double>(1.5, 2.5));
    // The loaded table drives the terms and the codes.
    std::complex<double> er, ed, es;
    module.portTerms(0, 150e6, er, ed, es);
    EXPECT_EQ(er, std::complex<double>(2.5, 0.5));
    EXPECT_EQ(module.sourceCodes(0, 1e9, 5.0).level, 0x07);
}

TEST_F(H29FactoryData, Revision2PointsOf72Bytes)
{
    FactoryImage image;
    writeH29Image(image, 72);
    H29Module module(zek29Spec(2));
    ASSERT_FALSE(load(module, image));
    ASSERT_EQ(module.powerCal().size(), 3u);
    EXPECT_EQ(module.powerCal()[1].frequency, 2e9);
    EXPECT_EQ(module.powerCal()[1].power, 9.0);
    double seven;
    const std::uint64_t pattern = 0x0707070707070707ull;
    std::memcpy(&seven, &pattern, sizeof seven);
    EXPECT_EQ(module.powerCal()[1].attenuator10dB, seven);
}

// The auxiliary record changes the values only when whole and of version 1; a damaged one is no error.
TEST_F(H29FactoryData, AuxiliaryRecordOfAnotherVersionOrSumKeepsTheValues)
{
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        FactoryImage image;
        const auto layout = writeH29Image(image, 184, variant == 0 ? 2 : 1);
        if (variant == 1)
            writeAuxiliary(image, layout.end + 4, 1, false);
        if (variant == 2)
            image.bytes[layout.end + 4] = 0x54;
        H29v2Module module(zek29Spec(3));
        ASSERT_FALSE(load(module, image));
        EXPECT_EQ(module.auxValues(), (std::array<double, 4>{}));
        EXPECT_EQ(module.powerCal().size(), 3u);
    }
}

// Blocks that fail their own checks keep the tables held before; a region CRC mismatch fails the load
// before any table changes.
TEST_F(H29FactoryData, DamagedBlocksAndRegions)
{
    FactoryImage source;
    writeH29Image(source, 184);
    H29v2Module loaded(zek29Spec(3));
    ASSERT_FALSE(load(loaded, source));

    {
        SCOPED_TRACE("power block of no points");
        FactoryImage image;
        writeH29Image(image, 184, 1, 0);
        H29v2Module module = loaded;
        module.setPowerCal({loaded.powerCal()[0]});
        ASSERT_FALSE(load(module, image));
        EXPECT_EQ(module.powerCal().size(), 1u);
        EXPECT_EQ(module.factoryCal().calRange.size(), 2u);
    }
    {
        SCOPED_TRACE("factory block CRC");
        FactoryImage image;
        const auto layout = writeH29Image(image, 184);
        image.bytes[53 + 90] ^= 0x40;
        image.putCrc(0, layout.end);
        H29v2Module module(zek29Spec(3));
        auto table = loaded.factoryCal();
        table.sxFreqs[0] = 5;
        module.setFactoryCal(table);
        ASSERT_FALSE(load(module, image));
        EXPECT_EQ(module.factoryCal(), table);
        EXPECT_EQ(module.powerCal().size(), 3u);
    }
    {
        SCOPED_TRACE("region CRC");
        FactoryImage image;
        const auto layout = writeH29Image(image, 184, 2);
        image.bytes[layout.end - 1] ^= 1;
        H29v2Module module(zek29Spec(3));
        module.setAuxValues({9, 9, 9, 9});
        EXPECT_EQ(load(module, image), utils::crc::make_error_code(1));
        EXPECT_TRUE(module.factoryCal().calRange.empty());
        EXPECT_TRUE(module.powerCal().empty());
        EXPECT_EQ(module.auxValues(), (std::array<double, 4>{9, 9, 9, 9}));
    }
    {
        SCOPED_TRACE("read error");
        FactoryImage image;
        writeH29Image(image, 184);
        image.failAll = makeGeneralErrorCode(7);
        H29v2Module module(zek29Spec(3));
        EXPECT_EQ(load(module, image), makeGeneralErrorCode(7));
    }
}

// Headers that do not fit: the header error, no region read.
TEST_F(H29FactoryData, HeaderChecks)
{
    struct Row
    {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    };
    const Row rows[] = {
        {"factory offset 54", 9 + 28, 54},
        {"factory size 81", 9 + 32, 81},
        {"power size 35", 9 + 40, 35},
        {"end past the memory", 9 + 36, 0xF7FFF - 500},
        {"end wraps", 9 + 40, 0xFFFFFFF0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FactoryImage image;
        writeH29Image(image, 184);
        image.put(row.at, row.value);
        H29v2Module module(zek29Spec(3));
        EXPECT_EQ(load(module, image), makeGeneralErrorCode(2));
        EXPECT_LE(image.largestRead(), 52u);
    }
}

TEST_F(H29FactoryData, H625LoadsFactoryTableItemsAndAuxiliaryValues)
{
    FactoryImage image;
    writeH625Image(image);
    H625Module module;
    ASSERT_FALSE(load(module, image));
    EXPECT_EQ(module.factoryCal().calRange.size(), 2u);
    EXPECT_TRUE(module.factoryCalLowPower().calRange.empty()) << "the zek625's low-power table is not read";
    ASSERT_EQ(module.powerCal().size(), 2u);
    EXPECT_EQ(module.powerCal()[1].frequency, 2e9);
    EXPECT_EQ(module.powerCal()[1].power[0], 9.0);
    EXPECT_EQ(module.powerCal()[1].power[1], -1.0);
    EXPECT_EQ(module.powerCal()[1].dac[25], 0);
    EXPECT_EQ(module.receiverFactorB(), std::complex<double>(3.5, 4.5));
}

// A region ending at most three bytes below the memory limit passes the first check and fails the auxiliary
// step's, which needs room for the CRC.
TEST_F(H29FactoryData, H625RegionAtTheLimitFailsTheAuxiliaryCheck)
{
    for (std::uint32_t end : {0xF7FFCu, 0xF7FFFu}) {
        SCOPED_TRACE(end);
        FactoryImage image;
        const auto layout = writeH625Image(image);
        const std::uint32_t powerAt = layout.end - 476 * 2 - 40;
        image.put<std::uint32_t>(9 + 48, end - powerAt);
        image.putCrc(0, end);
        H625Module module;
        EXPECT_EQ(load(module, image), makeGeneralErrorCode(2));
        EXPECT_TRUE(module.powerCal().empty());
        EXPECT_GT(image.largestRead(), 0xF0000u) << "the region was read";
    }
}

// Revision 1 reads its factory and low-power tables and no auxiliary record.
TEST_F(H29FactoryData, Revision1LoadsBothFactoryTables)
{
    FactoryImage image;
    image.bytes[0] = 0x55;
    const std::uint32_t factorySize = writeFactoryTable(image, 53, 3);
    const std::uint32_t lowAt = 53 + factorySize;
    const std::uint32_t lowSize = writeFactoryTable(image, lowAt, 2, 20);
    image.put<std::uint32_t>(9 + 28, 53);
    image.put<std::uint32_t>(9 + 32, factorySize);
    image.put<std::uint32_t>(9 + 36, lowAt);
    image.put<std::uint32_t>(9 + 40, lowSize);
    image.putCrc(0, lowAt + lowSize);
    H17Module module(zek29Spec(1));
    ASSERT_FALSE(load(module, image));
    EXPECT_EQ(module.factoryCal().calRange.size(), 3u);
    ASSERT_EQ(module.factoryCalLowPower().calRange.size(), 2u);
    EXPECT_EQ(module.factoryCalLowPower().calRange[1].Er[0], std::complex<double>(21, 0.5));
    EXPECT_EQ(image.reads.size(), 3u) << "preamble, header, region";
    // A header that does not fit: success, nothing loaded.
    image.put<std::uint32_t>(9 + 40, 81);
    H17Module other(zek29Spec(1));
    EXPECT_FALSE(load(other, image));
    EXPECT_TRUE(other.factoryCal().calRange.empty());
}

} // namespace
