// The zek703 and zuvi486d: the VCO band tables (defaults, lookups, the device block), the synthesizer's
// point records, the request builder's records as golden bytes, and the VCO calibration's record handling.
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>
#include <sdk/dividers.h>
#include <sdk/errorcategories.h>
#include <sdk/h703requestbuilder.h>
#include <sdk/h703vcocalibrator.h>
#include <sdk/sweepplan.h>
#include <sdk/synthesizerh703.h>
#include <sdk/vnabinarymemory.h>

#include <sdk/utils/crc.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "asio_worker.h"
#include "h703storedbands.h"
#include "modelrecords.h"

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

using namespace sdk;
using sdk::testing::modelRecord;
using sdk::testing::storedVcoBands;

namespace {

// --- VCO band tables ---

TEST(H703VcoTables, DefaultBandsAndLookups)
{
    // Two numberings meet here. band(), pointFrequency(), pointIndex() and the setters count bands
    // from 0 to 6; bandFor(), capCodeAt(), dacCodeAt() and isValidAt() use the one-based number,
    // which is also what vcoSel holds. In bandFor() and capCodeAt() a 0 leaves the choice to the
    // frequency. Mixing them up shifts a lookup by one band.
    const H703VcoCalibration c;
    const int points[7] = {261, 321, 261, 281, 251, 271, 281};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(c.band(k).points, points[k]) << k;
        EXPECT_EQ(c.band(k).vcoSel, k + 1);
        // The usable bounds lie 150 MHz inside the range on both sides. Band 0 covers 7.35 to 8.65
        // GHz, so its bounds are 7.5 and 8.5 GHz, and 261 points over 1.3 GHz make a 5 MHz grid.
        EXPECT_EQ(c.band(k).boundsMin, c.band(k).freqMin + 150e6);
        EXPECT_EQ(c.band(k).boundsMax, c.band(k).freqMax - 150e6);
        // The arrays have 322 entries while the largest band uses 321 points, so the unused tail
        // must start out false as well.
        for (int i = 0; i < 322; ++i)
            EXPECT_FALSE(c.band(k).vcoValid[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(c.band(0).freqMin, 7.35e9);
    EXPECT_EQ(c.band(0).freqMax, 8.65e9);
    EXPECT_EQ(c.band(0).boundsMin, 7.5e9);
    EXPECT_EQ(c.band(0).boundsMax, 8.5e9);
    // Values outside a band are clamped to its ends. The last index is 260, so index 300 gives the
    // top frequency and -3 the bottom one; in the same way 7.0 GHz maps to index 0 and 9 GHz to
    // 260.
    EXPECT_EQ(c.pointFrequency(0, 300), 8.65e9);
    EXPECT_EQ(c.pointFrequency(0, -3), 7.35e9);
    EXPECT_EQ(c.pointIndex(7.0e9, 0), 0);
    EXPECT_EQ(c.pointIndex(9e9, 0), 260);
    // The bounds decide, not the full range: 8.6 GHz is still below band 0's end of 8.65 GHz but
    // above its bound of 8.5 GHz, so the next band is taken. Beyond the top the last band answers,
    // and a nonzero second argument overrides the frequency.
    EXPECT_EQ(c.bandFor(8.6e9, 0), 2);
    EXPECT_EQ(c.bandFor(20e9, 0), 7);
    EXPECT_EQ(c.bandFor(8.0e9, 0), 1);
    EXPECT_EQ(c.bandFor(8.0e9, 5), 5);
    // The default code 299 at the nominal start is stored as its low byte.
    EXPECT_EQ(c.band(0).vcoDaciset[30], 299 & 0xFF);
    EXPECT_EQ(c.band(0).vcoCapctrl[30], 144);
    // Capacitor codes never exceed 191, in the tables and between their points.
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < c.band(k).points; ++i)
            ASSERT_LE(c.band(k).vcoCapctrl[static_cast<std::size_t>(i)], 191);
    // A step of 1.7 MHz does not divide the 5 MHz grid, so samples also fall between points.
    // Forced bands are asked for frequencies far outside their own range too, where the limit has
    // to hold just the same.
    for (double x = 7e9; x < 16e9; x += 1.7e6)
        for (int forced = 0; forced <= 7; ++forced)
            ASSERT_LE(c.capCodeAt(x, forced), 191) << x;
    // Between two grid points the codes are interpolated.
    const double mid = c.pointFrequency(1, 40) + 2.5e6;
    // 2.5 MHz is half a grid step, hence the weight 0.5. The result is truncated, not rounded:
    // neighbouring codes 100 and 99 would give 99.5 and therefore 99.
    const int low = c.band(1).vcoCapctrl[40];
    const int high = c.band(1).vcoCapctrl[41];
    EXPECT_EQ(c.capCodeAt(mid, 2), static_cast<int>(std::trunc(std::lerp(double(low), double(high), 0.5))));
}

TEST(H703VcoTables, SettersWriteTheGridPointOfABand)
{
    H703VcoCalibration c;
    // The setters take a frequency and find the grid index themselves. Using the exact frequency
    // of index 100 makes it certain which entry must change, so that its neighbour 101 can be
    // checked as untouched.
    const double x = c.pointFrequency(2, 100);
    c.setValid(x, 2, true);
    c.setCapCode(x, 2, 77);
    c.setDacCode(x, 2, 300);
    EXPECT_TRUE(c.isValidAt(x, 3));
    EXPECT_EQ(c.band(2).vcoCapctrl[100], 77);
    EXPECT_EQ(c.band(2).vcoDaciset[100], 300);
    EXPECT_EQ(c.dacCodeAt(x, 3), 300);
    // Other bands and points keep their values.
    EXPECT_FALSE(c.isValidAt(c.pointFrequency(2, 101), 3));
    EXPECT_EQ(c.band(1), H703VcoCalibration().band(1));
    c.setValid(x, 7, true); // no such band index: nothing
    c.setValid(x, -1, true);
}

TEST(H703VcoCalibratorRecords, StatusTwoSetsTheReportedBandAndOtherStatusesClear)
{
    H703VcoCalibration c;
    // A record's point is an index into this list, not into the band's grid: point 0 stands for
    // grid index 10 of band(1) and point 1 for index 11. The record's vcoIndex is one-based, so 2
    // addresses band(1).
    const std::vector<double> frequencies{c.pointFrequency(1, 10), c.pointFrequency(1, 11)};
    const std::vector<VcoRecord> records{
        {.point = 0, .capIndex = 100, .vcoIndex = 2, .vcoCode = 0x123, .status = 2},
        {.point = 1, .capIndex = 99, .vcoIndex = 2, .vcoCode = 0x122, .status = 2},
        {.point = 1, .capIndex = 5, .vcoIndex = 0, .vcoCode = 1, .status = 2}, // no band 0: nothing
        {.point = 7, .capIndex = 5, .vcoIndex = 2, .vcoCode = 1, .status = 2}, // outside the sweep
    };
    // The two records to be skipped come after the good ones. The third names point 1 again, so if
    // it were applied to the swept band, the code 99 at index 11 would turn into 5.
    H703VcoCalibrator::applyRecords(records, frequencies, c);
    EXPECT_TRUE(c.band(1).vcoValid[10]);
    EXPECT_TRUE(c.band(1).vcoValid[11]);
    EXPECT_EQ(c.band(1).vcoCapctrl[10], 100);
    EXPECT_EQ(c.band(1).vcoDaciset[10], 0x123);
    EXPECT_EQ(c.band(1).vcoCapctrl[11], 99);
    // The band the instrument reports, not the one swept.
    const std::vector<VcoRecord> other{{.point = 0, .capIndex = 50, .vcoIndex = 3, .vcoCode = 9, .status = 2}};
    H703VcoCalibrator::applyRecords(other, frequencies, c);
    // The frequency comes from band(1)'s grid and need not be a grid point of band(2), so the
    // expected index is looked up with pointIndex(), which clamps to the band.
    EXPECT_EQ(c.band(2).vcoCapctrl[static_cast<std::size_t>(c.pointIndex(frequencies[0], 2))], 50);
    EXPECT_EQ(c.band(1).vcoCapctrl[10], 100);
    // A status-1 record clears the point.
    const std::vector<VcoRecord> unlocked{{.point = 1, .capIndex = 1, .vcoIndex = 2, .vcoCode = 1, .status = 1}};
    H703VcoCalibrator::applyRecords(unlocked, frequencies, c);
    EXPECT_FALSE(c.band(1).vcoValid[11]);
    // Clearing drops the valid flag and leaves the codes: the entry keeps 99 and does not take the
    // record's 1.
    EXPECT_EQ(c.band(1).vcoCapctrl[11], 99);
}

TEST(H703VcoTables, AdjustBoundsFindsTheCrossoverWhereTheCapacitorCodesSumClosestTo191)
{
    H703VcoCalibration c;
    // Bands 1 and 2 valid everywhere; band 1's code falls to 0 at its top, band 2's rises to 191 at its
    // bottom, so that the sum meets 191 at 8.5 GHz.
    for (int i = 0; i < c.band(0).points; ++i) {
        const double x = c.pointFrequency(0, i);
        c.setValid(x, 0, true);
        // Both codes fall by 191 per GHz, 0.955 per grid step. At 8.575 GHz this line gives 0.075
        // * 191 = 14.3 and the one for band(1) gives 0.925 * 191 = 176.7 before truncation, which
        // add up to 191. The clamp keeps the conversion to a byte in range.
        c.setCapCode(x, 0, static_cast<std::uint8_t>(std::clamp((8.65e9 - x) / 1e9 * 191.0, 0.0, 191.0)));
    }
    for (int i = 0; i < c.band(1).points; ++i) {
        const double x = c.pointFrequency(1, i);
        c.setValid(x, 1, true);
        c.setCapCode(x, 1, static_cast<std::uint8_t>(std::clamp((9.5e9 - x) / 1e9 * 191.0, 0.0, 191.0)));
    }
    // Band 7 valid up to 15.0 GHz only.
    for (int i = 0; i < c.band(6).points; ++i) {
        const double x = c.pointFrequency(6, i);
        // The flag is also written as false above 15.0 GHz, so the last valid point lies below the
        // band's end and the upper bound has to follow it.
        c.setValid(x, 6, x <= 15.0e9);
    }
    c.adjustBounds();
    // At 7.35 GHz the formula gives 1.3 * 191 = 248.3, clamped to 191. That is below 192, so index
    // 0 already qualifies and the bound moves down from its default of 7.5 GHz.
    EXPECT_EQ(c.band(0).boundsMin, 7.35e9); // the first valid point with a code below 192
    EXPECT_EQ(c.band(6).boundsMax, 15.0e9);
    // Band 1's top: c1 + c2 is closest to 191 at the first point from the top where moving down makes it
    // worse.
    const double crossover = c.band(0).boundsMax;
    EXPECT_EQ(c.band(1).boundsMin, crossover);
    EXPECT_LT(crossover, 8.65e9);
    EXPECT_GE(crossover, 8.35e9);
    const int sum = c.capCodeAt(crossover, 1) + c.capCodeAt(crossover, 2);
    // The sum changes by about 1.9 per 5 MHz step, and truncation can take up to 1 from each code,
    // so an exact 191 cannot be demanded.
    EXPECT_LE(std::abs(sum - 191), 3) << crossover;
    // Pairs without valid points keep their bounds.
    EXPECT_EQ(c.band(3).boundsMin, H703VcoCalibration().band(3).boundsMin);
}

// A binary memory over a flat image, for the device block.
class ImageMemory : public IVnaBinaryMemory
{
public:
    // The image starts as 0xFF, which is neither of the block markers 0xAA and 0x55 used below, so
    // whatever a test does not write cannot pass for a stored block.
    explicit ImageMemory(std::size_t size) : image(size, 0xFF) {}
    asio::awaitable<std::error_code> write(std::uint32_t address, std::span<const std::uint8_t> data,
                                           utils::IProgressReport*) override
    {
        if (address + data.size() > image.size())
            co_return makeGeneralErrorCode(5);
        std::copy(data.begin(), data.end(), image.begin() + address);
        co_return std::error_code{};
    }
    asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                          utils::IProgressReport*) override
    {
        // Recorded before the range check, so a refused read shows up in the list as well.
        reads.push_back(address);
        // The sum is formed in 64 bits; in 32 bits an address near the top could wrap to a small
        // value and pass the comparison.
        if (std::uint64_t(address) + buffer.size() > image.size())
            co_return makeIoErrorCode(1);
        std::copy_n(image.begin() + address, buffer.size(), buffer.begin());
        co_return std::error_code{};
    }
    asio::awaitable<std::error_code> readArea(std::uint16_t, std::uint16_t, std::span<std::uint8_t>) override
    {
        // The block is expected to come in through read(). A loader that used this call would get
        // an error instead of data.
        co_return makeGeneralErrorCode(5);
    }
    // Neither put() nor put32() checks the range, so callers must keep the address plus the length
    // inside the image.
    void put(std::uint32_t at, const std::vector<std::uint8_t>& bytes) { std::copy(bytes.begin(), bytes.end(), image.begin() + at); }
    void put32(std::uint32_t at, std::uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

    std::vector<std::uint8_t> image;
    std::vector<std::uint32_t> reads;
};

// The VCO block at 0x20000 (header values 0x1FF00 and 0xFB): marker, one byte, L, payload, CRC.
void putVcoBlock(ImageMemory& memory, std::uint8_t marker, std::vector<std::uint8_t> payload,
                 std::optional<std::uint32_t> length = std::nullopt, bool damageCrc = false)
{
    // These are the header fields that hold the offset and size of the point table in the power
    // module's tests. 0x1FF00 + 0xFB is 0x1FFFB, so the block at 0x20000 starts five bytes after
    // the end of that table.
    memory.put32(0x1009 + 44, 0x1FF00);
    memory.put32(0x1009 + 48, 0xFB);
    const std::uint32_t at = 0x20000;
    std::vector<std::uint8_t> block{marker, 0, 0, 0, 0, 0};
    // L counts the six leading bytes and the payload but not the CRC: seven bands of 1332 bytes
    // give 6 + 9324 = 9330. A length passed in replaces this field alone; the payload keeps its
    // real size.
    const std::uint32_t l = length.value_or(static_cast<std::uint32_t>(6 + payload.size()));
    std::memcpy(block.data() + 2, &l, 4);
    block.insert(block.end(), payload.begin(), payload.end());
    memory.put(at, block);
    // The CRC is taken after L has been filled in, so it also covers a deliberately wrong length.
    // The CRC follows the bytes really written, wherever L points.
    std::uint32_t crc = sdk::utils::crc::calculateCrc32(block.data(), static_cast<std::uint32_t>(block.size()));
    if (damageCrc)
        crc ^= 1;
    memory.put32(at + static_cast<std::uint32_t>(block.size()), crc);
}

class H703DeviceBlock : public ::testing::Test
{
protected:
    // Runs the coroutine on the worker and hands back its result, so the tests can call the
    // asynchronous loader like a plain function.
    std::error_code read(H703VcoCalibration& c) { return worker.run(c.readFromDevice(&memory)); }
    dud::test::Worker worker;
    ImageMemory memory{0x40000};
};

TEST_F(H703DeviceBlock, AStoredBlockReplacesTheBandsInHertz)
{
    H703VcoCalibration stored;
    // One bound and one flag in different bands are moved off their defaults. Without that, a
    // loader that did nothing would also compare equal.
    stored.setBoundsMin(3, 10.9e9);
    stored.setValid(stored.pointFrequency(4, 17), 4, true);
    putVcoBlock(memory, 0xAA, storedVcoBands(stored));
    H703VcoCalibration c;
    EXPECT_FALSE(read(c));
    EXPECT_EQ(c, stored);
    EXPECT_EQ(c.band(3).boundsMin, 10.9e9);
    // The load begins at 0x1000, although these images leave that byte at 0xFF; the VCO block is
    // accepted all the same.
    EXPECT_EQ(memory.reads.front(), 0x1000u);
}

TEST_F(H703DeviceBlock, RefusedBlocksLeaveTheTables)
{
    const H703VcoCalibration defaults;
    H703VcoCalibration changed;
    // The payloads carry a bound of 7.4 GHz, so a refused block that was applied even in part
    // would differ from the defaults.
    changed.setBoundsMin(0, 7.4e9);
    std::vector<std::uint8_t> tooFewPoints = storedVcoBands(changed);
    std::int32_t one = 1;
    // The point count is a 32-bit integer 32 bytes into each 1332-byte band, so offset 2 * 1332 +
    // 32 = 2696 is the count of band(2). One point leaves no interval to interpolate in.
    std::memcpy(tooFewPoints.data() + 2 * 1332 + 32, &one, 4);
    std::vector<std::uint8_t> sixBands = storedVcoBands(changed);
    // The cut falls on a band border, leaving 7992 bytes. L and the CRC are then computed for the
    // shorter payload, so nothing but the number of bands is out of order.
    sixBands.resize(6 * 1332);
    std::vector<std::uint8_t> tooManyPoints = storedVcoBands(changed);
    std::int32_t many = 323;
    // The arrays hold 322 entries, so a count of 323 would index one past their end. Offset 1332 +
    // 32 is the count of band(1).
    std::memcpy(tooManyPoints.data() + 1332 + 32, &many, 4);
    // The largest accepted L is 9330; the case above it claims 9331. Both length cases expect
    // error 22 and not the CRC error. Marker 0x55 is the odd one out: it reports success and still
    // leaves the tables alone.
    const struct
    {
        const char* name;
        std::uint8_t marker;
        std::vector<std::uint8_t> payload;
        std::optional<std::uint32_t> length;
        bool damageCrc;
        std::error_code result;
    } cases[] = {
        {"marker 0x55: no calibration stored, success", 0x55, storedVcoBands(changed), std::nullopt, false, {}},
        {"wrong CRC", 0xAA, storedVcoBands(changed), std::nullopt, true, sdk::utils::crc::make_error_code(1)},
        {"length below 6", 0xAA, storedVcoBands(changed), 5u, false, std::error_code(22, std::generic_category())},
        {"length above seven bands", 0xAA, storedVcoBands(changed), 6u + 7 * 1332 + 1, false,
         std::error_code(22, std::generic_category())},
        {"fewer than seven bands", 0xAA, sixBands, std::nullopt, false, std::error_code(22, std::generic_category())},
        {"a band of one point", 0xAA, tooFewPoints, std::nullopt, false, std::error_code(22, std::generic_category())},
        {"a band of 323 points", 0xAA, tooManyPoints, std::nullopt, false, std::error_code(22, std::generic_category())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh image for each case keeps bytes of an earlier, longer block from lying behind a
        // shorter one such as the six-band payload.
        memory = ImageMemory(0x40000);
        putVcoBlock(memory, c.marker, c.payload, c.length, c.damageCrc);
        H703VcoCalibration tables;
        EXPECT_EQ(read(tables), c.result);
        EXPECT_EQ(tables, defaults);
    }
}

// --- the "vcoCal" document ---

nlohmann::json documentOf(const H703VcoCalibration& c)
{
    // The document is collected as raw bytes and parsed again by the JSON library, so the tests
    // look at what was really written and not at the class's own reading of it.
    std::ostringstream out;
    EXPECT_FALSE(c.writeDocument(out));
    const std::string bytes = out.str();
    return nlohmann::json::from_bson(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::istringstream streamOf(const nlohmann::json& document)
{
    const auto bytes = nlohmann::json::to_bson(document);
    return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

TEST(H703VcoDocument, WritesVersionOneWithSevenBandsAndReadsItBack)
{
    H703VcoCalibration c;
    c.setBoundsMin(1, 8.45e9);
    c.setValid(c.pointFrequency(5, 3), 5, true);
    const nlohmann::json document = documentOf(c);
    EXPECT_EQ(document.at("version"), 1);
    ASSERT_EQ(document.at("vcoCal").size(), 7u);
    const auto& band = document.at("vcoCal")[1];
    EXPECT_EQ(band.at("boundsMin"), 8.45e9);
    EXPECT_EQ(band.at("vcoSel"), 2);
    // The arrays are written at their full length of 322, although this band uses 321 points; the
    // reader refuses shorter ones.
    EXPECT_EQ(band.at("vcoCapctrl").size(), 322u);
    EXPECT_EQ(band.at("vcoValid").size(), 322u);
    EXPECT_TRUE(band.at("vcoValid")[0].is_boolean());
    // In BSON the members are in byte order; integers are 32-bit (type 0x10).
    std::ostringstream out;
    ASSERT_FALSE(c.writeDocument(out));
    const std::string bytes = out.str();
    // A BSON element is a type byte, the name, a zero byte and the value, so the byte just before
    // the name is its type. Byte order puts "vcoCal" first because 'c' sorts before 'e'.
    EXPECT_LT(bytes.find("vcoCal"), bytes.find("version"));
    EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.find("version") - 1]), 0x10);
    std::istringstream in(bytes);
    H703VcoCalibration read;
    EXPECT_FALSE(read.readDocument(in));
    EXPECT_EQ(read, c);
}

TEST(H703VcoDocument, VersionsAndRefusedDocuments)
{
    H703VcoCalibration changed;
    // The changed bound tells the outcomes apart: an accepted document yields these tables, a
    // refused one must leave the defaults.
    changed.setBoundsMax(0, 8.4e9);
    const nlohmann::json good = documentOf(changed);
    const auto withVersion = [&good](const nlohmann::json& version) {
        nlohmann::json d = good;
        d["version"] = version;
        return d;
    };
    nlohmann::json noVersion = good;
    noVersion.erase("version");
    nlohmann::json missingKey = good;
    missingKey["vcoCal"][2].erase("vcoSel");
    nlohmann::json shortArray = good;
    // Dropping the last element leaves 321 entries. That would cover the points of any default
    // band, but the length must be exactly 322.
    shortArray["vcoCal"][0]["vcoDaciset"].erase(shortArray["vcoCal"][0]["vcoDaciset"].size() - 1);
    nlohmann::json stringValue = good;
    stringValue["vcoCal"][3]["freqMin"] = "7.35e9";
    nlohmann::json numericValid = good;
    // A JSON number is not converted to a flag, so even a harmless-looking 1 is refused.
    numericValid["vcoCal"][0]["vcoValid"][5] = 1;
    nlohmann::json eightBands = good;
    eightBands["vcoCal"].push_back(good["vcoCal"][0]);
    nlohmann::json onePoint = good;
    onePoint["vcoCal"][4]["points"] = 1;
    nlohmann::json notAnObject = good;
    // The bad band is the second one, so band 0 has been seen as valid by the time the error
    // appears, and it must still not reach the tables.
    notAnObject["vcoCal"][1] = 5;
    const struct
    {
        const char* name;
        nlohmann::json document;
        int result; // generic category; 0: read
    } cases[] = {
        {"version 1", withVersion(1), 0},
        {"version 1.9 reads as 1", withVersion(1.9), 0},
        {"version 0", withVersion(0), 0},
        {"version 2", withVersion(2), 129},
        {"version 2.5", withVersion(2.5), 129},
        {"version 3", withVersion(3), 129},
        {"version as a string", withVersion("1"), 22},
        {"no version", noVersion, 22},
        {"a missing member", missingKey, 22},
        {"an array shorter than 322", shortArray, 22},
        {"a string where a number belongs", stringValue, 22},
        {"a number where a boolean belongs", numericValid, 22},
        {"eight bands", eightBands, 22},
        {"a band of one point", onePoint, 22},
        {"a band that is not an object", notAnObject, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        H703VcoCalibration tables;
        // Refused documents can print a message to stderr, so it is captured around the read. Each
        // capture has to be ended before the next pass of the loop starts another.
        std::istringstream in = streamOf(c.document);
        ::testing::internal::CaptureStderr();
        const std::error_code result = tables.readDocument(in);
        ::testing::internal::GetCapturedStderr();
        // The version is truncated before it is judged: 1.9 counts as 1 and 2.5 as 2. Results
        // below 2 are read, 0 included, and from 2 on the answer is 129. The codes are compared as
        // plain numbers in the generic category.
        EXPECT_EQ(result, c.result == 0 ? std::error_code{} : std::error_code(c.result, std::generic_category()));
        EXPECT_EQ(tables, c.result == 0 ? changed : H703VcoCalibration());
    }
}

TEST(H703VcoDocument, GarbageAndEmptyStreams)
{
    // The explicit length 5 is needed because the bytes contain zeros, at which a plain C string
    // would end. They are a 32-bit document length of 5 followed by the closing zero.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(), "Error parsing BSON: "},
        {std::string("garbage"), "Error parsing BSON: "},
        // An empty BSON document parses: it has no version.
        {std::string("\x05\0\0\0\0", 5), "Error: Missing or invalid version in configuration"},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        H703VcoCalibration tables;
        std::istringstream in(bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(tables.readDocument(in), std::error_code(22, std::generic_category()));
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(message), std::string::npos);
        EXPECT_EQ(tables, H703VcoCalibration());
    }
}

TEST(H703VcoDocument, ThreeBandsReplaceBandsZeroToTwoOnly)
{
    H703VcoCalibration stored;
    // Each band gets a bound 1 MHz off its default, so a band taken from the document can be told
    // from one that kept its default.
    for (int k = 0; k < 7; ++k)
        stored.setBoundsMin(k, stored.band(k).boundsMin + 1e6);
    nlohmann::json document = documentOf(stored);
    // Erased from the back, since removing an element moves the later ones down and would change
    // what the next index means.
    document["vcoCal"].erase(6);
    document["vcoCal"].erase(5);
    document["vcoCal"].erase(4);
    document["vcoCal"].erase(3);
    H703VcoCalibration tables;
    std::istringstream in = streamOf(document);
    EXPECT_FALSE(tables.readDocument(in));
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(tables.band(k), k < 3 ? stored.band(k) : H703VcoCalibration().band(k)) << k;
    // Through the synthesizer's configuration.
    SynthesizerH703 s;
    // A stream is used up by reading, so the same document is put into a new one for the
    // synthesizer.
    std::istringstream again = streamOf(document);
    EXPECT_FALSE(s.readConfig(again));
    EXPECT_EQ(s.calibration(), tables);
    std::ostringstream out;
    EXPECT_FALSE(s.writeConfig(out));
    std::istringstream back(out.str());
    H703VcoCalibration copy;
    EXPECT_FALSE(copy.readDocument(back));
    EXPECT_EQ(copy, tables);
}

// --- synthesizer ---

TEST(SynthesizerH703, ANewSynthesizerIsOutOfCalibrationModeOnBandZero)
{
    const SynthesizerH703 s;
    EXPECT_FALSE(s.calibrationMode());
    EXPECT_EQ(s.forcedVcoIndex(), 0);
    EXPECT_EQ(s.calibration(), H703VcoCalibration());
    EXPECT_EQ(s.calibrationIfBandwidth(), 10000.0);
    EXPECT_EQ(s.pllConfigFor(false), (std::array<std::uint8_t, 8>{3, 7, 0, 3, 1, 1, 0, 0}));
    // Calibration mode clears entries 4 and 5 and leaves the rest. They reach the register load as
    // bits 3 and 2 of the mode word, where 0x3C becomes 0x30.
    EXPECT_EQ(s.pllConfigFor(true), (std::array<std::uint8_t, 8>{3, 7, 0, 3, 0, 0, 0, 0}));
    EXPECT_FALSE(const_cast<SynthesizerH703&>(s).hasChanged());
}

TEST(SynthesizerH703, OutputDividerRows)
{
    const struct
    {
        double x;
        H703OutputDivider divider;
    } rows[] = {{10e9, {0, 1}},  {7.5e9, {0, 1}},   {5e9, {0, 2}},   {3.75e9, {1, 4}}, {2e9, {1, 4}},
                {1.3e9, {2, 6}}, {1e9, {3, 8}},     {100e6, {11, 96}}, {1.1e8, {10, 72}}, {25e6, {15, 384}}, {15e6, {0, 1}}};
    // Each divider brings the VCO between 7.5 and 15 GHz: 1.3 GHz * 6 = 7.8 GHz, 25 MHz * 384 =
    // 9.6 GHz. At 3.75 GHz the row takes 4 (15 GHz), not 2 (7.5 GHz). Even 384 lifts 15 MHz to
    // just 5.76 GHz, so it falls through to {0, 1}.
    for (const auto& r : rows)
        EXPECT_EQ(SynthesizerH703::outputDividerFor(r.x, 0), r.divider) << r.x;
    // A forced band bypasses the divider: 1 GHz gets factor 1 here and factor 8 in the rows above.
    EXPECT_EQ(SynthesizerH703::outputDividerFor(1e9, 3), (H703OutputDivider{0, 1}));
}

TEST(SynthesizerH703, PointRecords)
{
    const SynthesizerH703 s;
    const auto at10 = s.synthesizePoint(10e9);
    ASSERT_TRUE(at10);
    EXPECT_EQ(at10->source.direct, 1);
    EXPECT_EQ(at10->source.vcoBand, 3);
    EXPECT_EQ(at10->source.vcoRange, 3);
    EXPECT_NEAR(SynthesizerH703::sourceFrequency(at10->source), 10e9, 50);
    const auto at105 = s.synthesizePoint(10.5e9);
    ASSERT_TRUE(at105);
    EXPECT_EQ(at105->source.vcoRange, 4);

    const auto at5 = s.synthesizePoint(5e9);
    ASSERT_TRUE(at5);
    EXPECT_EQ(at5->source.outputDividerCode, 0);
    // Divider code 0 stands for both factor 1 and factor 2, so direct is what tells them apart: 1
    // for the undivided 10 GHz above, 0 for 5 GHz made from a 10 GHz VCO.
    EXPECT_EQ(at5->source.direct, 0);
    EXPECT_EQ(at5->loTripled, 1);
    EXPECT_NEAR(SynthesizerH703::sourceFrequency(at5->source), 5e9, 50);
    // The VCO at 10 GHz: the band of 10 GHz.
    EXPECT_EQ(at5->source.vcoBand, 3);
    // The LO lies 3.1875 MHz above the source. Since it is tripled afterwards, the solver has to
    // produce a third of the target, about 1667.73 MHz.
    const auto lo = SynthesizerH703::solveLo(5e9 + 3187500);
    ASSERT_TRUE(lo);
    EXPECT_TRUE(lo->tripled);
    EXPECT_NEAR(lo->produced, 5003187500.0 / 3, 22.89);

    // 3.75 GHz exactly divides by 4 (the point's own source target lies a few hertz off it).
    const auto at375 = s.solveSource(3.75e9, 0);
    ASSERT_TRUE(at375);
    EXPECT_EQ(at375->outputDividerCode, 1);
    EXPECT_EQ(at375->outputDividerUsed, 1);
    EXPECT_EQ(at375->vcoBand, s.calibration().bandFor(15e9, 0));
    EXPECT_NEAR(SynthesizerH703::sourceFrequency(*at375), 3.75e9, 50);
    const auto point375 = s.synthesizePoint(3.75e9);
    ASSERT_TRUE(point375);
    // The source aims one IF below the LO that was really produced, so the LO's own rounding, here
    // 3 * 7.63 = 22.89 Hz, adds to the 50 Hz allowed for the source.
    EXPECT_NEAR(SynthesizerH703::sourceFrequency(point375->source), 3.75e9, 50 + 7.63 * 3);

    EXPECT_FALSE(s.synthesizePoint(15e6));
    // No divider reaches 15 MHz, so the point has no solution, yet synthesize() still returns a
    // record for it. The list therefore stays as long as the list of frequencies, with a fixed
    // fallback in that place.
    const auto records = s.synthesize({15e6}, false);
    ASSERT_EQ(records->size(), 1);
    H703NativeDivider d;
    std::memcpy(&d, records->at(0).data(), sizeof d);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&d);
    for (std::size_t i = 0; i < sizeof d; ++i) {
        const std::uint8_t expected = i == 6 || i == 7 ? 2 : i == 8 ? 7 : i == 11 ? 3 : i == 13 || i == 16 ? 1 : 0;
        EXPECT_EQ(bytes[i], expected) << i;
    }
}

TEST(SynthesizerH703, CalibrationModeForcesTheBandAndBypassesTheDivider)
{
    SynthesizerH703 s;
    s.setCalibrationMode(true);
    // The forced index is zero-based and the record's vcoBand is one-based, so 2 here has to
    // appear as 3 below.
    s.setForcedVcoIndex(2);
    const auto p = s.synthesizePoint(9e9);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->source.vcoBand, 3);
    EXPECT_EQ(p->source.capCode, s.calibration().capCodeAt(9e9, 3));
    // The record is packed: its 16-bit DAC code lies at an odd offset, so it is compared as a copy.
    const std::uint16_t dac = p->source.dacCode;
    EXPECT_EQ(dac, s.calibration().dacCodeAt(9e9, 3));
    EXPECT_EQ(p->source.direct, 1);
    EXPECT_EQ(p->ifNumber, 0);
    EXPECT_NEAR(SynthesizerH703::sourceFrequency(p->source), 9e9, 50);
    // Outside calibration mode 9 GHz lies in band 2.
    s.setCalibrationMode(false);
    EXPECT_EQ(s.synthesizePoint(9e9)->source.vcoBand, 2);
}

// The synthesized words produce the requested frequency: the source within 50 Hz of its target, which lies
// one IF below the LO (tripled above 4.8 GHz).
TEST(SynthesizerH703, GridOfFrequenciesIsProducedByItsWords)
{
    const SynthesizerH703 s;
    int made = 0;
    for (double x = 20e6; x <= 14e9; x += 37.77e6) {
        const auto p = s.synthesizePoint(x);
        // Points without a solution are passed over, which is why the count is checked at the end:
        // the loop visits about 370 frequencies, and more than 300 must have been made for the
        // result to mean anything.
        if (!p)
            continue;
        ++made;
        const double source = SynthesizerH703::sourceFrequency(p->source);
        const double lo = SynthesizerH703::loFrequency(p->lo) * (p->loTripled ? 3 : 1);
        ASSERT_NEAR(source, x, 50 + 3 * 22.89) << x;
        // The tighter check applies where the LO sits within 1 kHz of its usual place above the
        // point. There the difference between LO and source must hit the IF to 50 Hz, because the
        // LO's rounding cancels out.
        if (std::abs(lo - x - 3187500) < 1e3) {
            ASSERT_NEAR(lo - source, 3187500, 50) << x;
        }
    }
    EXPECT_GT(made, 300);
}

TEST(SynthesizerH703, AppliesOnlyItsOwnTables)
{
    SynthesizerH703 s;
    H703VcoCalibration c;
    c.setBoundsMax(0, 8.4e9);
    EXPECT_TRUE(s.applyVcoTables(c));
    EXPECT_EQ(s.calibration(), c);
    // Tables of another type are refused by the return value, and the calibration applied just
    // before has to remain.
    EXPECT_FALSE(s.applyVcoTables(VcoTablesGeneric{}));
    EXPECT_EQ(s.calibration(), c);
}

// --- request builder ---

struct H703Plan
{
    SweepPlan plan;
    H703Plan(int n, const H703NativeDivider& record, double power = 3, double ifbw = 1000, double delay = 0)
    {
        plan.portCount = 1;
        std::vector<std::array<std::uint8_t, 56>> records(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            plan.frequency.push_back(1e9 + i * 1e6);
            plan.delay.push_back(delay);
            plan.ifbw.push_back(ifbw);
            plan.portFrequency.push_back(1e9 + i * 1e6);
            plan.portPower.push_back(power);
            plan.powerCodes.push_back({0, 17});
            // Each point gets the same 56-byte record, so differences between two requests come
            // from the point index or from the plan's own lists.
            std::memcpy(records[static_cast<std::size_t>(i)].data(), &record, 56);
        }
        plan.portDividers.push_back(std::make_shared<FixedDividers<56>>(std::move(records)));
    }
    // The descriptor points into this object, so the H703Plan has to outlive it and must not be
    // moved while one is in use.
    PointDescriptor at(int i) const { return {i, 0, 0, 0, &plan}; }
};

H703NativeDivider goldenRecord()
{
    H703NativeDivider d;
    // The bytes of the wide fields differ from each other, so a swapped byte or half-word shows up
    // in the golden bytes. The capacitor code stays below the limit of 191 and passes unchanged.
    d.source.integer = 0x1234;
    d.source.fraction = 0xA1B2C3D4;
    d.source.outputDividerCode = 5;
    d.source.outputDividerUsed = 1;
    d.source.vcoRange = 3;
    d.source.direct = 0;
    d.source.vcoBand = 6;
    d.source.dacCode = 0x1AB;
    d.source.capCode = 150;
    d.lo = {2, 0x55, 1, 4, 0xBEEF, 0x7A};
    d.ifNumber = 0;
    return d;
}

struct H703Builder
{
    explicit H703Builder(const char* model = "zek703", int revision = 1)
        : traits(modelRecord(model, revision)), builder(&synthesizer, nullptr, &traits)
    {}
    // The builder is given the addresses of the two members before it, so they are declared first
    // and are constructed by then. A copy of this struct would still point at the original's
    // members.
    SynthesizerH703 synthesizer;
    DeviceTraits traits;
    H703RequestBuilder builder;
};

std::vector<std::uint8_t> bytesOf(RequestSpan span)
{
    // Copies the bytes out, so that a result can be kept and compared however long the span itself
    // stays valid.
    return {span.begin(), span.end()};
}

TEST(H703RequestBuilder, PointRecordGoldenBytes)
{
    H703Builder b;
    const H703Plan plan(3, goldenRecord());
    const std::vector<std::uint8_t> expected{
        0x01, 0x00, 150,  0x1B, 0xAB, 0x0D, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xB2, 0xA1, 0xD4, 0xC3,
        0x12, 0x85,
        // first path (power 3, not the lowest level): P = e9 (1), Q = 3, W = 17
        0x51, 0xD1,
        // the LO's unit block: T0 0xFF83, T6 0x2068
        0x83, 0xFF, 0x68, 0x20, 0x98, 0x2A, 0xEF, 0xBE, 0x00, 0x7A, 0x00, 0x00};
    // Bytes 0 and 1 are the point index, low byte first. The fraction 0xA1B2C3D4 goes out as two
    // 16-bit halves, upper half first, each low byte first: B2 A1 D4 C3. The level bytes join a
    // selector and the code 17: 1 << 6 | 17 = 0x51 and 3 << 6 | 17 = 0xD1.
    EXPECT_EQ(bytesOf(b.builder.pointRequest(plan.at(1))), expected);
}

TEST(H703RequestBuilder, SecondPathSwapsTheSelectorsAndSomeModelsInvertThem)
{
    const struct
    {
        const char* model;
        int revision;
        double power;
        std::uint8_t byte17High; // bits 6-7
        std::uint8_t p;
        std::uint8_t q;
    } cases[] = {
        {"zek703", 1, 3, 0x80, 1, 3},      {"zek703", 1, -20, 0x40, 3, 1},   {"zek703", 2, 3, 0x40, 3, 1},
        {"zek703", 2, -20, 0x80, 1, 3},    {"zuvi486d", 2, -20, 0x80, 1, 3}, {"zuvi486d", 1, -20, 0x40, 3, 1},
        {"zek703", 3, -20, 0x80, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.revision << " " << c.power);
        H703Builder b(c.model, c.revision);
        const H703Plan plan(2, goldenRecord(), c.power);
        // Three places have to switch together: bits 6-7 of byte 17 and the selectors in bytes 18
        // and 19. 0x80 goes with 1 and 3, 0x40 with 3 and 1. A power of -20 selects the second
        // path, and from revision 2 on the assignment is reversed.
        const auto r = bytesOf(b.builder.pointRequest(plan.at(0)));
        EXPECT_EQ(r[17] & 0xC0, c.byte17High);
        EXPECT_EQ(r[18] >> 6, c.p);
        EXPECT_EQ(r[19] >> 6, c.q);
    }
}

TEST(H703RequestBuilder, LevelBits)
{
    H703Builder b;
    b.synthesizer.setLevelTests(true, false);
    const H703Plan plan(250, goldenRecord());
    for (int i = 0; i < 12; ++i) {
        const auto r = bytesOf(b.builder.pointRequest(plan.at(i)));
        // The pattern changes every two points: 0 and 1 give 0, 2 and 3 give 31, 4 and 5 give 0
        // again.
        const int w = (i / 2) % 2 == 1 ? 31 : 0;
        EXPECT_EQ(r[18] & 0x3F, w) << i;
        EXPECT_EQ(r[19] & 0x3F, w) << i;
    }
    // Without a test pattern the DAC code's low byte, at most 31.
    b.synthesizer.setLevelTests(false, false);
    H703Plan high(2, goldenRecord());
    // The low byte of 0x140 is 0x40 = 64, which is limited to 31. For 0x105 it is 5; were the
    // limit applied before the high byte is dropped, 261 would also end up as 31.
    high.plan.powerCodes[0] = {0, 0x140};
    EXPECT_EQ(bytesOf(b.builder.pointRequest(high.at(0)))[18] & 0x3F, 31);
    high.plan.powerCodes[0] = {0, 0x105};
    EXPECT_EQ(bytesOf(b.builder.pointRequest(high.at(0)))[18] & 0x3F, 5);
}

TEST(H703RequestBuilder, CapacitorByteSaturates)
{
    H703Builder b;
    for (const auto& [cap, byte] : std::vector<std::pair<int, int>>{{250, 191}, {191, 191}, {0, 0}, {12, 12}}) {
        H703NativeDivider d = goldenRecord();
        d.source.capCode = static_cast<std::uint8_t>(cap);
        const H703Plan plan(1, d);
        EXPECT_EQ(bytesOf(b.builder.pointRequest(plan.at(0)))[2], byte) << cap;
    }
}

TEST(H703RequestBuilder, ShortFormInCalibrationModeAndTheCalibrationModeRequest)
{
    H703Builder b;
    b.synthesizer.setCalibrationMode(true);
    H703NativeDivider d = goldenRecord();
    // The same 250 that is cut to 191 in a normal sweep goes out unchanged in calibration mode.
    d.source.capCode = 250;
    const H703Plan plan(1, d);
    const auto r = bytesOf(b.builder.pointRequest(plan.at(0)));
    EXPECT_EQ(r[2], 250);
    EXPECT_EQ(r[3], 0x1B);
    EXPECT_EQ(r[16], 0x12);
    // The short form ends after byte 16: the path selectors, the level codes and the LO's block
    // stay zero.
    for (std::size_t i = 17; i < 30; ++i)
        EXPECT_EQ(r[i], 0) << i;
    std::vector<std::uint8_t> on(32, 0);
    // Bytes 0 and 1 hold 0xFFFA, low byte first, where a point record has its index. The register
    // load uses 0xFFFD and the setup record 0xFFFC in the same place. Byte 2 is the mode flag; the
    // second argument leaves no trace in the record.
    on[0] = 0xFA;
    on[1] = 0xFF;
    on[2] = 1;
    EXPECT_EQ(bytesOf(b.builder.calibrationModeRequest(1, 5)), on);
    on[2] = 0;
    EXPECT_EQ(bytesOf(b.builder.calibrationModeRequest(0, 0)), on);
}

TEST(H703RequestBuilder, RegisterLoadAndSetupRecords)
{
    H703Builder b;
    const H703Plan plan(3, goldenRecord(), 3, 1000, 20e-6);
    // Without a previous point both 32-byte records are sent, the register load first and the
    // setup behind it at offset 32.
    const auto setup = bytesOf(b.builder.configurationRequest(plan.at(0), std::nullopt));
    ASSERT_EQ(setup.size(), 64u);
    // Mode word: m1 7 << 8, m2 0, m3 3 << 4, m4 1 << 3, m5 1 << 2, m6 0, m7 0 = 0x73C; registers 1-5, 7, 8.
    const std::vector<std::uint8_t> load{0xFD, 0xFF, 0x3C, 0x07, 0x00, 0x10, 0x02, 0x4D, 0xBF, 0xEC, 0x28,
                                         0x00, 0x06, 0xFF, 0x00, 0xB4, 0x80, 0x2A, 0x01, 0x01};
    EXPECT_TRUE(std::equal(load.begin(), load.end(), setup.begin()));
    const double tick = modelRecord("zek703", 1).delayResolution;
    // A fixed 125 microseconds is added to the point's delay. Each part is truncated to ticks on
    // its own, so the sum can be one tick less than truncating the total would give.
    const auto count = static_cast<std::uint16_t>(std::trunc(20e-6 / tick) + std::trunc(0.000125 / tick));
    EXPECT_EQ(setup[32], 0xFC);
    EXPECT_EQ(setup[33], 0xFF);
    EXPECT_EQ(setup[34] | setup[35] << 8, count);
    EXPECT_EQ(setup[36] | setup[37] << 8, encodeIfBandwidthCode(1000));
    EXPECT_EQ(setup[38] | setup[39] << 8, 0);
    // An unchanged point sends nothing; a new IF bandwidth only the setup record.
    EXPECT_TRUE(b.builder.configurationRequest(plan.at(1), plan.at(0)).empty());
    H703Plan other(3, goldenRecord(), 3, 3000, 20e-6);
    // Both descriptors passed here already have 3000 Hz. The change is seen against the 1000 Hz
    // the builder sent last, not against the previous point in the arguments.
    const auto changed = bytesOf(b.builder.configurationRequest(other.at(2), other.at(1)));
    ASSERT_EQ(changed.size(), 32u);
    EXPECT_EQ(changed[0], 0xFC);
    // RF off: byte 18 of the register load is 0; in calibration mode m4 and m5 are 0.
    b.builder.setRfOutEnabled(false);
    b.synthesizer.setCalibrationMode(true);
    const RecordBytes off = b.builder.registerLoad();
    EXPECT_EQ(off[18], 0);
    // Without m4 (bit 3) and m5 (bit 2) the mode word 0x73C becomes 0x730, whose low byte is 0x30.
    EXPECT_EQ(off[2], 0x30);
}

TEST(H703RequestBuilder, ModeRequestBeforeAnySweepSendsTheFallbackPoint)
{
    H703Builder b;
    const auto request = bytesOf(b.builder.modeRequest(1));
    ASSERT_EQ(request.size(), 3 * 32u); // register load, setup, point
    EXPECT_EQ(request[0], 0xFD);
    EXPECT_EQ(request[18], 1); // RF on
    EXPECT_EQ(request[32], 0xFC);
    EXPECT_EQ(request[64], 0x00);
    EXPECT_EQ(request[65], 0x00);
    EXPECT_TRUE(b.builder.isRfOutEnabled());
    b.builder.setRfOutEnabled(false);
    // The request switches RF on for itself, as byte 18 shows, while the builder's own setting
    // stays off for what follows.
    const auto on = bytesOf(b.builder.modeRequest(1));
    EXPECT_EQ(on[18], 1);
    EXPECT_FALSE(b.builder.isRfOutEnabled());
}

} // namespace
