// Memory blocks over vendor request 0x03 against the emulated image; temperature sources and control.
#include "simanalyzer_fixture.h"

#include <sdk/memoryblocks.h>
#include <sdk/powermodule.h>
#include <sdk/temperature.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/vnausbdeviceravuvi.h>

#include <numeric>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::VersionedHeader;

namespace {

// Each test starts with a fresh emulated hb6382 and a memory reader on its I/O. The two helpers
// run a read through analyzerThread and hand back its result, so a test body can stay plain
// sequential code.
class MemoryTest : public SimAnalyzerTest
{
protected:
    void SetUp() override
    {
        SimAnalyzerTest::SetUp();
        // attach comes first because the reader takes the raw I/O pointer in its constructor.
        attach(SimAnalyzer::create("hb6382", 12345678));
        memory = std::make_unique<VnaBinaryMemory>(io.get());
    }
    BlockResult block(std::uint32_t address, std::uint32_t size)
    {
        return analyzerThread.run(readCrcProtectedBlock(memory.get(), nullptr, address, size));
    }
    VersionedBlockResult versioned(std::uint32_t address)
    {
        return analyzerThread.run(readVersionedBlock(memory.get(), address));
    }
    // As a member of the derived class it is destroyed before the fixture base, so the reader goes
    // before whatever the base owns.
    std::unique_ptr<VnaBinaryMemory> memory;
};

// The step 7 is odd, so the bytes run through all 256 values before they repeat: 3, 10, 17, and at
// i = 37 the sum 262 wraps to 6. Data shifted by anything but a multiple of 256 therefore differs
// in every byte.
std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// Keeps a copy of each report, so the whole sequence can be compared once the read has ended.
struct Progress : utils::IProgressReport
{
    std::vector<Progress::IProgressReport::Progress> seen;
    void progressChanged(const IProgressReport::Progress& p) override { seen.push_back(p); }
};

TEST_F(MemoryTest, CrcProtectedBlocks)
{
    const auto data = pattern(10000);
    // Four blocks: a good one, one without data, one whose CRC is spoilt by the last argument, and
    // a long one for the splitting of reads.
    analyzer->memory().writeCrcBlock(0x1000, std::span(data).first(100));
    analyzer->memory().writeCrcBlock(0x2000, {});
    analyzer->memory().writeCrcBlock(0x3000, std::span(data).first(100), true);
    analyzer->memory().writeCrcBlock(0x0FF0 + 0x10000, data); // crosses 4096-byte boundaries

    const auto good = block(0x1000, 100);
    ASSERT_TRUE(good);
    EXPECT_TRUE(std::equal(good->begin(), good->end(), data.begin()));
    const auto empty = block(0x2000, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(block(0x3000, 100).error(), utils::crc::make_error_code(1));
    EXPECT_EQ(block(0x8000, 100).error(), utils::crc::make_error_code(1)); // erased: no module data yet

    // Drops the requests of the small blocks, so that the count below belongs to the large one
    // alone.
    analyzer->clearLog();
    const auto large = block(0x0FF0 + 0x10000, 10000);
    ASSERT_TRUE(large);
    EXPECT_TRUE(*large == data);
    const auto reads = analyzer->log(SimUsbLogEntry::Kind::Control);
    // The 10000 data bytes are read together with 4 bytes of CRC, 10004 in all. The first read
    // stops at the next 4096-byte boundary, 0x11000, and the later ones start on a boundary.
    ASSERT_EQ(reads.size(), 4u); // 16 + 4096 + 4096 + 1796 bytes
    EXPECT_EQ(reads[0].request, 0x03);
    // The setup of each read as the wire table gives it: bits 31-16 of the address in wValue, bits 15-0 in
    // wIndex.
    EXPECT_EQ(reads[0].value, 0x0001);
    EXPECT_EQ(reads[0].index, 0x0FF0);
    EXPECT_EQ(reads[1].value, 0x0001);
    EXPECT_EQ(reads[1].index, 0x1000);
    EXPECT_EQ(reads[3].value, 0x0001);
    // The fourth read starts at 0x10FF0 + 16 + 2 * 4096 = 0x13000, which splits into 0x0001 and
    // 0x3000.
    EXPECT_EQ(reads[3].index, 0x3000);

    // A short reply fails its CRC; it never uses stale bytes.
    analyzer->faults().add({.code = 0x03, .action = FaultRule::Action::Short, .bytes = 50});
    // This block was read correctly above, so the error comes from the fault: only 50 of the 104
    // bytes asked for arrive. The short transfer shows up as a CRC error and not as a USB error.
    EXPECT_EQ(block(0x1000, 100).error(), utils::crc::make_error_code(1));
    // A transfer error is the result.
    analyzer->faults().add({.code = 0x03, .action = FaultRule::Action::Stall});
    EXPECT_EQ(block(0x1000, 100).error(), usbError(1));
}

// Areas are read without a CRC, so the byte counts are exactly those of the buffer. Chunks end on
// multiples of 256, which makes the first one from 0x10F0 only 16 bytes long.
TEST_F(MemoryTest, AreaReadsInChunksOf256)
{
    const auto data = pattern(700);
    analyzer->area(3).write(0x10F0, data);
    analyzer->clearLog();
    std::vector<std::uint8_t> buffer(700);
    // The result is an error code, which is false on success.
    EXPECT_FALSE(analyzerThread.run(memory->readArea(3, 0x10F0, buffer)));
    EXPECT_EQ(buffer, data);
    // The request of each chunk as the wire table gives it: 0x0D, wValue the area, wIndex the offset.
    const auto reads = analyzer->log(SimUsbLogEntry::Kind::Control);
    ASSERT_EQ(reads.size(), 4u); // 16 + 256 + 256 + 172 bytes
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reads[i].request, 0x0D);
        EXPECT_EQ(reads[i].value, 3);
    }
    EXPECT_EQ(reads[0].index, 0x10F0);
    EXPECT_EQ(reads[1].index, 0x1100);
    EXPECT_EQ(reads[3].index, 0x1300);
    // Another area holds other bytes; a read that would run past the 16-bit offsets is refused unsent.
    std::vector<std::uint8_t> other(16);
    EXPECT_FALSE(analyzerThread.run(memory->readArea(2, 0x10F0, other)));
    // The buffer started as zeros, so 0xFF shows that the bytes of the unwritten area really were
    // copied into it.
    EXPECT_EQ(other, std::vector<std::uint8_t>(16, 0xFF));
    analyzer->clearLog();
    // 16 bytes from 0xFFF0 end at offset 0xFFFF, the last one a 16-bit index can name. From 0xFFF1
    // the last byte would need 0x10000.
    EXPECT_EQ(analyzerThread.run(memory->readArea(0, 0xFFF0, other)), std::error_code{});
    EXPECT_EQ(analyzerThread.run(memory->readArea(0, 0xFFF1, other)), makeGeneralErrorCode(2));
    // The one request is that of the accepted read.
    EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::Control).size(), 1u);
    // A failed transfer is the result.
    analyzer->faults().add({.code = 0x0D, .action = FaultRule::Action::Stall});
    EXPECT_EQ(analyzerThread.run(memory->readArea(0, 0, other)), usbError(1));
}

TEST_F(MemoryTest, PowerCalibrationLoadOverTheBus)
{
    // Without a power section the load ends at its header with the CRC error, before the frequency
    // adjustment; a damaged directory ends it at once.
    struct Case
    {
        const char* name;
        bool header;
        bool badHeaderCrc;
        std::error_code expected;
    };
    const std::uint8_t directory[8] = {};
    const std::uint8_t adjust[2] = {0xFD, 0};
    for (const Case& c : std::vector<Case>{{"no power section", true, false, utils::crc::make_error_code(1)},
                                           {"damaged directory", true, true, utils::crc::make_error_code(1)},
                                           {"erased", false, false, utils::crc::make_error_code(1)}}) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote. The "erased" case depends on it, since it writes no
        // header of its own.
        analyzer->memory().erase(0, 64 + 100);
        if (c.header)
            analyzer->memory().writeCrcBlock(0, directory, c.badHeaderCrc);
        // The adjustment block is there in every case, so an empty frequencyAdjust() below means
        // that the load stopped before it and not that there was nothing to find.
        analyzer->memory().writeCrcBlock(14, adjust);
        // A new module for each case, so no state from an earlier load can pass for a default.
        PowerModule<2> module(&analyzer->spec());
        EXPECT_EQ(analyzerThread.run(module.readCalibration(memory.get())), c.expected);
        EXPECT_FALSE(module.frequencyAdjust());
        // Uncalibrated defaults stay.
        EXPECT_EQ(module.sourceCodes(0, 1e9, -10), (PowerCodes{10, 16384}));
    }
}

// The first report comes before any data and carries the total with 0 done; one more follows each
// chunk. From address 0 the 10000 bytes take chunks of 4096, 4096 and 1808.
TEST_F(MemoryTest, ProgressIsReportedPerChunk)
{
    Progress progress;
    std::vector<std::uint8_t> buffer(10000);
    EXPECT_FALSE(analyzerThread.run(memory->read(0, buffer, &progress)));
    EXPECT_EQ(progress.seen, (std::vector<utils::IProgressReport::Progress>{
                                 {10000, 0}, {10000, 4096}, {10000, 8192}, {10000, 10000}}));
    // A reader without an I/O reports an error of its own instead of touching the null pointer.
    VnaBinaryMemory none(nullptr);
    EXPECT_EQ(analyzerThread.run(none.read(0, buffer, nullptr)), makeGeneralErrorCode(6));
}

TEST_F(MemoryTest, VersionedBlocks)
{
    // 126 values are one more than a block may hold, enough for the case just past the limit.
    std::vector<std::uint64_t> values(126);
    // The bytes within a value differ, so a wrong byte order changes the result.
    std::iota(values.begin(), values.end(), 0x1122334455667700ULL);
    struct Case
    {
        const char* name;
        std::size_t count;
        VersionedHeader header;
        std::error_code expected;
    };
    // Counts from 1 to 125 are accepted, and 0 and 126 lie just outside. The case with both a
    // wrong magic and a bad header CRC fixes the order of the checks: the CRC error wins, so
    // header fields are judged only after their CRC holds.
    const std::vector<Case> cases{
        {"count 125", 125, {}, {}},
        {"count 1", 1, {}, {}},
        {"count 0", 0, {}, makeGeneralErrorCode(2)},
        {"count 126", 126, {}, makeGeneralErrorCode(2)},
        {"version 2", 3, {.version = 2}, makeGeneralErrorCode(2)},
        {"another magic", 3, {.magic = 0x1234}, makeGeneralErrorCode(2)},
        {"bad header CRC before the header check",
         3,
         {.magic = 0x1234, .corruptHeaderCrc = true},
         utils::crc::make_error_code(1)},
        {"bad payload CRC", 3, {.corruptPayloadCrc = true}, utils::crc::make_error_code(1)},
    };
    std::uint32_t address = 0x20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analyzer->memory().writeVersionedBlock(address, std::span(values).first(c.count), c.header);
        analyzer->clearLog();
        const auto result = versioned(address);
        // An empty code in the table marks a case that must succeed.
        if (c.expected) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.expected);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->count, c.count);
            EXPECT_EQ(result->values, std::vector<std::uint64_t>(values.begin(), values.begin() + c.count));
            EXPECT_EQ(result->header, 0x00019547u);
        }
        // A header never makes a read larger than 1014 bytes.
        std::size_t total = 0;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            total += e.request == 0x03 ? 1 : 0;
        // Each block starts on a multiple of 0x1000, so no read is split at a 4096-byte boundary
        // and two requests are enough.
        EXPECT_LE(total, 2u);
        address += 0x1000;
    }
}

struct TemperatureSink : ITemperatureObserver
{
    std::vector<TemperatureReadings> seen;
    void onTemperatures(const TemperatureReadings& r) override { seen.push_back(r); }
};

// Counts the notifications only; the tests ask the control itself for the values.
struct ChangeCounter : ITemperatureControl::Observer
{
    int changes = 0;
    void temperatureChanged() override { ++changes; }
};

TEST_F(MemoryTest, TemperatureRecordsReachTheStreamReadersObserver)
{
    VnaUsbDeviceRavuvi deviceObject(&analyzer->spec(), analyzerThread.context.get_executor());
    TemperatureSink sink;
    // The sink is handed over as a raw pointer, so it is declared before the sources and outlives
    // them.
    auto sources = deviceObject.createTemperatureSources(&sink);
    ASSERT_TRUE(sources.reader);
    // This device delivers its temperatures in the stream, so it gets a reader and no requester.
    EXPECT_FALSE(sources.requester);
    analyzer->sendTemperatures(28.5, 31.25);
    EXPECT_FALSE(analyzerThread.run(sources.reader->read(io.get())));
    ASSERT_EQ(sink.seen.size(), 1u);
    // The two values differ, so swapped sensors would be noticed.
    EXPECT_FLOAT_EQ(sink.seen[0].at(kTemperatureSensorRf), 28.5f);
    EXPECT_FLOAT_EQ(sink.seen[0].at(kTemperatureSensorLo), 31.25f);
    // A chunk without temperature records: success, nothing reported; a time-out is io 2.
    EXPECT_EQ(analyzerThread.run(sources.reader->read(io.get())), ioError(2));
    EXPECT_EQ(sink.seen.size(), 1u);
}

TEST_F(MemoryTest, ControlRequesterAsksEachSensor)
{
    analyzer->setSensorTemperature(3, 40.5f);
    analyzer->setSensorTemperature(5, 22.0f);
    TemperatureSink sink;
    // Each pair is the sensor number sent to the device and the key its reading is reported under:
    // sensor 3 appears as 0xAA.
    ControlTemperatureRequester requester({{3, 0xAAu}, {5, 0xBBu}}, &sink, 1000);
    EXPECT_EQ(requester.interval(), std::chrono::milliseconds(1000));
    EXPECT_FALSE(analyzerThread.run(requester.request(io.get())));
    // Both sensors arrive in a single report, not one report each.
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_FLOAT_EQ(sink.seen[0].at(0xAA), 40.5f);
    EXPECT_FLOAT_EQ(sink.seen[0].at(0xBB), 22.0f);
    std::set<int> asked;
    for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control)) {
        EXPECT_EQ(e.request, 0x90);
        asked.insert(e.index); // the sensor travels in wIndex
    }
    // The set leaves open the order in which the sensors are asked.
    EXPECT_EQ(asked, (std::set<int>{3, 5}));
    // A failure on one sensor loses every reading of that request.
    analyzer->faults().add(
        {.code = 0x90, .when = FaultRule::When::Nth, .n = 2, .action = FaultRule::Action::Stall});
    EXPECT_EQ(analyzerThread.run(requester.request(io.get())), usbError(1));
    // Still the one report from the first request; the sensor that did answer is not reported
    // alone.
    EXPECT_EQ(sink.seen.size(), 1u);
}

TEST(TemperatureControl, NamesModesAndEmptyUpdates)
{
    {
        TemperatureControl control;
        ChangeCounter counter;
        control.addObserver(&counter);
        control.update({{TemperatureControl::kSingleSensorKey, 30.0f}});
        EXPECT_EQ(control.temperatures(), (std::unordered_map<std::string, float>{{"Temperature", 30.0f}}));
        EXPECT_FLOAT_EQ(control.temperature(), 30.0f);
        // An update without readings clears the named temperatures but keeps the last value of 30
        // and does not notify the observer.
        control.update({});
        EXPECT_EQ(counter.changes, 1);
        EXPECT_TRUE(control.temperatures().empty());
        EXPECT_FLOAT_EQ(control.temperature(), 30.0f);
    }
    {
        TemperatureControl control;
        control.update({{1, 20.0f}, {TemperatureControl::kSingleSensorKey, 21.0f}, {2, 22.0f}});
        const auto& named = control.temperatures();
        EXPECT_EQ(named.size(), 3u);
        EXPECT_TRUE(named.contains("Sensor 1"));
        EXPECT_TRUE(named.contains("Sensor 2"));
        EXPECT_TRUE(named.contains("Temperature"));
    }
    {
        TemperatureControl maximum(TemperatureControl::Maximum{});
        maximum.update({{1, 25.5f}, {2, 31.25f}});
        EXPECT_FLOAT_EQ(maximum.temperature(), 31.25f);
        TemperatureControl average;
        average.update({{1, 25.5f}, {2, 31.25f}});
        // Without a mode the control gives the mean: (25.5 + 31.25) / 2 = 28.375.
        EXPECT_FLOAT_EQ(average.temperature(), 28.375f);
    }
    {
        TemperatureControl chosen(std::uint64_t{7});
        ChangeCounter counter;
        chosen.addObserver(&counter);
        chosen.update({{7, 10.0f}});
        // Sensor 7 is missing here, so its last value of 10 stays. The observer is still told,
        // unlike after an empty update.
        chosen.update({{8, 50.0f}});
        EXPECT_FLOAT_EQ(chosen.temperature(), 10.0f);
        EXPECT_EQ(counter.changes, 2);
    }
}

} // namespace
