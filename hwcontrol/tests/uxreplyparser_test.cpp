// The UX reply stream parser: record sizes by model, whole records only, data heads, status flags, VCO mode,
// temperatures by hardware revision, control heads, and the models it is never made for.
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/uxreplyparser.h>

#include <gtest/gtest.h>

#include "modelrecords.h"

#include <cstring>
#include <string>
#include <vector>

using namespace sdk;
using sdk::testing::modelRecord;

namespace {

// Everything the parser reports, in order.
struct Recorder : IStreamReplyParser::Observer
{
    // The size logged is that of the whole records taken from the block, not of the block passed
    // to parse(): a 300-byte block of 128-byte records logs "begin 256".
    void onChunkBegin(std::span<const std::uint8_t> chunk) override
    {
        log.push_back("begin " + std::to_string(chunk.size()));
    }
    void onChunkEnd() override { log.push_back("end"); }
    void onStreamEnd() override { log.push_back("stop"); }
    void onMarker(std::uint16_t marker) override { log.push_back("marker " + std::to_string(marker)); }
    void onEvent(std::uint32_t a, std::uint32_t b) override
    {
        log.push_back("event " + std::to_string(a) + " " + std::to_string(b));
    }
    // The log line holds just the number of sensors, since that is what differs by hardware
    // revision; the readings are copied so a test can look them up by sensor key afterwards.
    void onTemperatures(const TemperatureReadings& readings) override
    {
        log.push_back("temperatures " + std::to_string(readings.size()));
        temperatures = readings;
    }
    // The log line gives receiver, port, point, then the two trailing words, so "data 10 2 16 0 0"
    // means receiver 10, port 2, point 16. Samples and flags arrive as bare pointers, so what the
    // tests check later is copied out during the call.
    void onPointData(std::uint8_t receiver, std::uint8_t port, std::uint32_t point, const std::uint8_t* samples,
                     const std::uint16_t* flags, std::uint32_t w1, std::uint32_t w2) override
    {
        log.push_back("data " + std::to_string(receiver) + " " + std::to_string(port) + " " + std::to_string(point) +
                      " " + std::to_string(w1) + " " + std::to_string(w2));
        float first = 0;
        // Copied bytewise because the readings start at byte 4 of a byte buffer, which promises no
        // alignment for a float.
        std::memcpy(&first, samples, 4);
        firstReading = first;
        // The first four ports' readings (every model has at least four).
        readings.resize(16);
        // Four ports of 16 bytes make 64 bytes, or 16 floats. This stays within the smallest
        // record, where the readings run from byte 4 to byte 67.
        std::memcpy(readings.data(), samples, 64);
        // Relies on the parser handing over 32 flags whatever the model's port count; a shorter
        // array would be read past its end.
        lastFlags.assign(flags, flags + 32);
    }
    void onPointStatus(const PointStatus& status) override
    {
        log.push_back("status " + std::to_string(status.point) + " " + std::to_string(status.status));
        lastStatus = status;
    }

    std::vector<std::string> log;
    TemperatureReadings temperatures;
    float firstReading = 0;
    std::vector<float> readings;
    std::vector<std::uint16_t> lastFlags;
    PointStatus lastStatus;
};

// Builds a record that is zero but for its head, written least significant byte first: 0x10000001
// becomes 01 00 00 10, which the parser reports as point 1, receiver 0, port 1.
std::vector<std::uint8_t> uxRecord(std::size_t size, std::uint32_t head)
{
    std::vector<std::uint8_t> r(size, 0);
    for (int i = 0; i < 4; ++i)
        r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(head >> (8 * i));
    return r;
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

} // namespace

TEST(UXReplyParser, RecordSizesByModel)
{
    // The sizes are listed rather than computed because they carry slack beyond the content: 16
    // ports need 4 + 16 x 16 + 4 = 264 bytes, yet the record has 288. A new model needs its own
    // row.
    const struct
    {
        const char* model;
        std::size_t size;
    } cases[] = {{"lof3804", 128},    {"lof3146_4", 128},  {"lof3806", 128},    {"lof3146_6", 128},
                 {"lof3808", 160},    {"lof3146_8", 160},  {"lof3810", 192},    {"lof3146_10", 192},
                 {"lof3812", 240},    {"lof3146_12", 240}, {"lof3814", 256},    {"lof3146_14", 256},
                 {"lof3816", 288},    {"lof3146_16", 288}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        auto parser = UXReplyStreamParser::create(&modelRecord(c.model, 2));
        ASSERT_TRUE(parser);
        EXPECT_EQ((*parser)->recordSize(), c.size);
    }
}

TEST(UXReplyParser, OtherModelsAndShortRecordsGetNoParser)
{
    // A model of another family is refused with an error code instead of a parser that would
    // misread its stream; a null record is refused too.
    auto ravuvi = UXReplyStreamParser::create(&modelRecord("hb6382", 2));
    ASSERT_FALSE(ravuvi);
    EXPECT_EQ(ravuvi.error(), std::make_error_code(std::errc::not_supported));
    EXPECT_FALSE(UXReplyStreamParser::create(nullptr));
    // A record that cannot hold the readings and status words of the model.
    DeviceSpec wide = modelRecord("lof3146_4", 2);
    // Changes a local copy, so the record other tests look up keeps its port count. With its
    // original 4 ports the content ends at 8 + 16 x 4 = 72 and fits in 128 bytes.
    wide.portCount = 8; // 8 + 16 x 8 = 136 > 128
    EXPECT_FALSE(UXReplyStreamParser::create(&wide));
}

TEST(UXReplyParser, BlockOfNoWholeMultipleDropsItsLeadingBytes)
{
    auto parser = *UXReplyStreamParser::create(&modelRecord("lof3146_4", 2));
    Recorder recorder;
    parser->setObserver(&recorder);
    // 300 modulo 128 is 44, so these bytes are the excess. Parsing from the front instead would
    // take them as the start of a stop record and shift both real records out of place.
    std::vector<std::uint8_t> block(44, 0xFF); // would read as a stop record were it kept
    append(block, uxRecord(128, 0x10000001));
    append(block, uxRecord(128, 0xFFFFFFFF));
    ASSERT_EQ(block.size(), 300u);
    parser->parse(block);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 256", "data 0 1 1 0 0", "stop", "end"}));
}

TEST(UXReplyParser, EmptyBlockAndNoObserverReportNothing)
{
    auto parser = *UXReplyStreamParser::create(&modelRecord("lof3146_4", 2));
    std::vector<std::uint8_t> record = uxRecord(128, 0xFFFFFFFF);
    parser->parse(record); // no observer: nothing happens
    Recorder recorder;
    parser->setObserver(&recorder);
    // An empty block gives no callback at all, while 100 bytes, less than one record, still give a
    // begin of 0 and an end. An observer must therefore cope with a chunk that holds no record.
    parser->parse({});
    EXPECT_TRUE(recorder.log.empty());
    std::vector<std::uint8_t> shortBlock(100, 0);
    parser->parse(shortBlock);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 0", "end"}));
}

TEST(UXReplyParser, DataHeadReadingsAndStatusFlags)
{
    const DeviceSpec& spec = modelRecord("lof3146_16", 2);
    auto parser = *UXReplyStreamParser::create(&spec);
    Recorder recorder;
    parser->setObserver(&recorder);
    std::vector<std::uint8_t> record(288, 0);
    // Read as a little-endian word this is 0x2A000010: the low part is point 16, and the top byte
    // holds port 2 in its high nibble and receiver 10 (0xA) in its low nibble.
    const std::uint8_t head[] = {0x10, 0x00, 0x00, 0x2A};
    std::memcpy(record.data(), head, 4);
    const float reading = 1.5f;
    std::memcpy(record.data() + 4, &reading, 4);
    // With 16 ports this comes to 4 + 256 = 260, the offset the layout test below writes out as a
    // number.
    const std::size_t status = 4 + 16 * UXReplyStreamParser::readingCountOf(&spec);
    record[status] = 0x01;     // X = 0x0001
    // Y starts two bytes after X, so byte 3 is its high byte and 0x80 there is bit 15. Flags 0 to
    // 15 come from X and 16 to 31 from Y, which is why entries 0 and 31 are the ones set.
    record[status + 3] = 0x80; // Y = 0x8000
    parser->parse(record);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 288", "data 10 2 16 0 0", "end"}));
    EXPECT_EQ(recorder.firstReading, 1.5f);
    ASSERT_EQ(recorder.lastFlags.size(), 32u);
    for (std::size_t k = 0; k < 32; ++k)
        EXPECT_EQ(recorder.lastFlags[k], (k == 0 || k == 31) ? 1 : 0) << k;
}

// The reading of the record layout, pinned by bytes: per port 16 bytes from byte 4, the port's test reading
// (float real, float imaginary) then its reference reading; the ports in order 0, 1, ...; no count field
// (the model's port count gives R); the status words X and Y right after the R ports, at 4 + 16R and 6 + 16R.
TEST(UXReplyParser, RecordLayoutOfReadingsAndStatusWords)
{
    struct Case
    {
        const char* model;
        std::size_t size;
        std::size_t statusAt; // 4 + 16R
    };
    // The smallest and the largest port count: 4 + 16 x 4 = 68 and 4 + 16 x 16 = 260. A fixed
    // status offset would pass one case and fail the other.
    for (const Case& c : {Case{"lof3146_4", 128, 68}, Case{"lof3146_16", 288, 260}}) {
        SCOPED_TRACE(c.model);
        auto parser = *UXReplyStreamParser::create(&modelRecord(c.model, 2));
        Recorder recorder;
        parser->setObserver(&recorder);
        std::vector<std::uint8_t> record(c.size, 0);
        const std::vector<std::uint8_t> head{0x05, 0x00, 0x00, 0x13}; // point 5, receiver 3, port 1
        // Port 0: test 1.0 + 2.0i, reference 3.0 + 4.0i; port 1: test -1.0 + 0.5i, reference 8.0 - 2.0i.
        const std::vector<std::uint8_t> port0{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,
                                              0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x40};
        // All eight values are exact in binary floating point, so the comparison below can ask for
        // equality. They differ from each other, so swapped ports, swapped test and reference
        // readings or swapped real and imaginary parts would show.
        const std::vector<std::uint8_t> port1{0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x3F,
                                              0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0xC0};
        std::copy(head.begin(), head.end(), record.begin());
        std::copy(port0.begin(), port0.end(), record.begin() + 4);
        // Port 1 follows the 16 bytes of port 0, hence 4 + 16 = 20.
        std::copy(port1.begin(), port1.end(), record.begin() + 20);
        // X = 0x0001, Y = 0x8000.
        record[c.statusAt] = 0x01;
        record[c.statusAt + 3] = 0x80;
        parser->parse(record);
        EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin " + std::to_string(c.size), "data 3 1 5 0 0", "end"}));
        ASSERT_EQ(recorder.readings.size(), 16u);
        EXPECT_EQ(std::vector<float>(recorder.readings.begin(), recorder.readings.begin() + 8),
                  (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, -1.0f, 0.5f, 8.0f, -2.0f}));
        ASSERT_EQ(recorder.lastFlags.size(), 32u);
        for (std::size_t k = 0; k < 32; ++k)
            EXPECT_EQ(recorder.lastFlags[k], (k == 0 || k == 31) ? 1 : 0) << k;
    }
}

TEST(UXReplyParser, VcoModeReportsTheCapacitorIndex)
{
    auto parser = *UXReplyStreamParser::create(&modelRecord("lof3146_4", 2));
    Recorder recorder;
    parser->setObserver(&recorder);
    // In this mode a point head leads to onPointStatus instead of onPointData, so the bytes after
    // it are no longer taken as readings.
    parser->setStatusOnly(true);
    std::vector<std::uint8_t> record = uxRecord(128, 0x20000105);
    // Byte 4 alone is the status. Byte 5 is set to a non-zero value to prove it stays out: read as
    // a 16-bit number the two would give 147 + 9 x 256 = 2451.
    record[4] = 147;
    record[5] = 9;
    parser->parse(record);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 128", "status 261 147", "end"}));
    EXPECT_EQ(recorder.lastStatus, (PointStatus{.point = 261, .status = 147}));
}

TEST(UXReplyParser, TemperaturesByRevisionAndControlHeads)
{
    // The same bytes are parsed for both revisions, so the number of sensors reported can come
    // from the device record alone, not from the data.
    for (int revision : {1, 2}) {
        SCOPED_TRACE(revision);
        DeviceSpec spec = modelRecord("lof3146_4", 2);
        spec.hardwareRevision = revision;
        auto parser = *UXReplyStreamParser::create(&spec);
        Recorder recorder;
        parser->setObserver(&recorder);
        std::vector<std::uint8_t> block;
        std::vector<std::uint8_t> temperatures = uxRecord(128, 0xFFFFFFF4);
        // Each reading is a high byte of whole degrees and a low byte of 1/256 degree: 0x1E 0x40
        // is 30 + 64/256 = 30.25. For i = 4 the product 256 wraps to 0 in the cast, so the fifth
        // sensor reads 30.0 again.
        for (std::size_t i = 0; i < 5; ++i) {
            temperatures[4 + 2 * i] = 0x1E;
            temperatures[5 + 2 * i] = static_cast<std::uint8_t>(0x40 * i);
        }
        // Five records of 128 bytes follow, so the chunk begins with 640. The ignored one counts
        // towards that size although it leaves no log entry.
        append(block, temperatures);
        append(block, uxRecord(128, 0xFFFFFFF0)); // ignored
        append(block, uxRecord(128, 0xFFFFFFF9));
        std::vector<std::uint8_t> marker = uxRecord(128, 0xFFFFFFFB);
        // The marker value is little-endian after the head: 34 12 is 0x1234, or 4660.
        marker[4] = 0x34;
        marker[5] = 0x12;
        append(block, marker);
        append(block, uxRecord(128, 0xFFFFFFFF));
        parser->parse(block);
        const std::size_t sensors = revision == 1 ? 3 : 5;
        EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 640", "temperatures " + std::to_string(sensors),
                                                          "event 0 0", "marker 4660", "stop", "end"}));
        EXPECT_FLOAT_EQ(recorder.temperatures.at(kUxBoardSensorKeys[0]), 30.0f);
        EXPECT_FLOAT_EQ(recorder.temperatures.at(kUxBoardSensorKeys[1]), 30.25f);
        EXPECT_EQ(recorder.temperatures.count(kUxBoardSensorKeys[4]), revision == 1 ? 0u : 1u);
    }
}

TEST(UXReplyParser, GarbledBlocksDecodeWholeRecordsOnly)
{
    auto parser = *UXReplyStreamParser::create(&modelRecord("lof3146_16", 2));
    Recorder recorder;
    parser->setObserver(&recorder);
    // Lengths one byte to either side of one and two 288-byte records: 1 and 287 hold none, 289
    // and 575 hold one, 577 holds two. Every whole record of 0xFF bytes is a stop record.
    for (std::size_t length : {1u, 287u, 289u, 575u, 577u}) {
        SCOPED_TRACE(length);
        // One parser serves all lengths, so this also shows that excess bytes are not carried
        // over: 1 and 287 bytes together would make a whole record, yet the second block must
        // report none.
        recorder.log.clear();
        std::vector<std::uint8_t> block(length, 0xFF);
        parser->parse(block);
        // One stop entry per whole record, plus the begin and end entries that frame the chunk.
        const std::size_t whole = length / 288;
        EXPECT_EQ(recorder.log.size(), whole + 2);
    }
}
