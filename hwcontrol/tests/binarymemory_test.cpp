// The analyzer's binary memory through its USB I/O against the flash of the emulated analyzers: page-bounded
// chunks, progress, the preparation step, write protection and what was written read back.
#include "simanalyzer_fixture.h"

#include <sdk/devicespec.h>
#include <sdk/flashwriteenable.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/vnadevicefactory.h>

#include <random>

using namespace sdk;
using namespace sdk::testing;

namespace {

// Keeps the reports in the order they came, repeats included, so a test can compare the whole
// sequence and not just the final value.
class ProgressLog : public utils::IProgressReport
{
public:
    void progressChanged(const Progress& progress) override { seen.push_back(progress); }
    std::vector<Progress> seen;
};

// The fields of a control request that the tables compare. The defaulted equality lets whole
// vectors of chunks be compared at once; the payload is left out, so tests that care about the
// bytes check them separately.
struct Chunk
{
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::size_t length;
    friend bool operator==(const Chunk&, const Chunk&) = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it when a comparison
// fails. The request is cast to int because a uint8_t would print as a character, and the stream
// goes back to decimal before the length: {0x05, 1, 0xFFFE, 2} prints as {0x5, 0x1, 0xfffe, 2}.
std::ostream& operator<<(std::ostream& out, const Chunk& c)
{
    return out << "{0x" << std::hex << int(c.request) << ", 0x" << c.value << ", 0x" << c.index << ", " << std::dec
               << c.length << "}";
}

// The generator's sequence is fixed by the standard for a given seed, so a failure repeats with
// the same bytes on every run. Each byte is the low eight bits of one draw.
std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

class BinaryMemoryTest : public SimAnalyzerTest
{
protected:
    // The memory requests that reached the instrument (0x03, 0x05, 0x0D and the write enable 0x0B).
    std::vector<Chunk> chunks() const
    {
        // Keeps the log's order, which lets a test check that a write enable comes directly before
        // its write. Control requests with other codes are dropped and cannot disturb the
        // comparison.
        std::vector<Chunk> out;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            if (e.request == 0x03 || e.request == 0x05 || e.request == 0x0D || e.request == 0x0B)
                out.push_back({e.request, e.value, e.index, e.length});
        return out;
    }
};

// The chunk tables: each operation splits at the page bounds of its request, reports its progress and sends
// nothing for an empty span.
TEST_F(BinaryMemoryTest, TransfersSplitAtPageBoundsWithProgress)
{
    attach(SimAnalyzer::create("hb7293", 77)); // a flash without write protection
    enum class Op
    {
        Read,
        Write,
        Selected
    };
    struct Case
    {
        const char* name;
        Op op;
        std::uint32_t address;
        std::size_t length;
        std::vector<Chunk> expected;
        // Each pair is the total first, then the bytes done so far.
        std::vector<utils::IProgressReport::Progress> progress;
    };
    // Reads and writes split at multiples of 4096: 200 bytes at 4000 give 96 up to 4096, then 104.
    // The address is split into halves for each chunk anew, so 4 bytes at 0x1FFFE give 2 bytes
    // with value 1 and index 0xFFFE, then 2 bytes at 0x20000 with value 2 and index 0. Selected
    // reads split at multiples of 256: 0x201 bytes at 0x1FF give 1, 256 and 256.
    const std::vector<Case> table{
        {"read 10000 at 0",
         Op::Read,
         0,
         10000,
         {{0x03, 0, 0, 4096}, {0x03, 0, 4096, 4096}, {0x03, 0, 8192, 1808}},
         {{10000, 0}, {10000, 4096}, {10000, 8192}, {10000, 10000}}},
        {"write 4 at 0x1FFFE", Op::Write, 0x1FFFE, 4, {{0x05, 1, 0xFFFE, 2}, {0x05, 2, 0, 2}}, {{4, 0}, {4, 2}, {4, 4}}},
        {"read 0x20 at 0x0FF0", Op::Read, 0x0FF0, 0x20, {{0x03, 0, 0x0FF0, 0x10}, {0x03, 0, 0x1000, 0x10}},
         {{0x20, 0}, {0x20, 0x10}, {0x20, 0x20}}},
        {"write 0x20 at 0x0FF0", Op::Write, 0x0FF0, 0x20, {{0x05, 0, 0x0FF0, 0x10}, {0x05, 0, 0x1000, 0x10}},
         {{0x20, 0}, {0x20, 0x10}, {0x20, 0x20}}},
        {"selected read 0x20 at 0x0FF0", Op::Selected, 0x0FF0, 0x20,
         {{0x0D, 2, 0x0FF0, 0x10}, {0x0D, 2, 0x1000, 0x10}}, {}},
        {"selected read at 0x1FF", Op::Selected, 0x1FF, 0x201,
         {{0x0D, 2, 0x1FF, 1}, {0x0D, 2, 0x200, 256}, {0x0D, 2, 0x300, 256}}, {}},
        {"address 4000, 200 bytes", Op::Read, 4000, 200, {{0x03, 0, 4000, 96}, {0x03, 0, 4096, 104}},
         {{200, 0}, {200, 96}, {200, 200}}},
        {"read of nothing", Op::Read, 0x100, 0, {}, {{0, 0}}},
        {"write of nothing", Op::Write, 0x100, 0, {}, {{0, 0}}},
        {"selected read of nothing", Op::Selected, 0x100, 0, {}, {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // One instrument serves the whole table, so the requests of the case before must go first.
        analyzer->clearLog();
        VnaBinaryMemory memory(io.get());
        ProgressLog progress;
        std::vector<std::uint8_t> bytes(c.length, 0x5A);
        std::error_code error;
        switch (c.op) {
        case Op::Read:
            error = analyzerThread.run(memory.read(c.address, bytes, &progress));
            break;
        case Op::Write:
            error = analyzerThread.run(memory.write(c.address, bytes, &progress));
            break;
        case Op::Selected:
            // The area 2 is the value expected in each 0x0D request, and the address travels in
            // the index alone, so it must fit 16 bits. This call takes no progress receiver, which
            // is why the expected progress of these cases is empty.
            error = analyzerThread.run(memory.readArea(2, static_cast<std::uint16_t>(c.address), bytes));
            break;
        }
        EXPECT_EQ(error, std::error_code{});
        EXPECT_EQ(chunks(), c.expected);
        // An empty read or write still reports once, as {0, 0}, although it sends no request.
        EXPECT_EQ(progress.seen, c.progress);
    }
}

// The request bytes of one read and one write, as the wire table gives them: wValue the high half of the
// address, wIndex the low half, the data as sent.
TEST_F(BinaryMemoryTest, RequestFieldsOfOneReadAndOneWrite)
{
    attach(SimAnalyzer::create("hb7293", 77));
    VnaBinaryMemory memory(io.get());
    const std::vector<std::uint8_t> data{0xDE, 0xAD, 0xBE, 0xEF};
    // Four bytes at 0x12345 stay within one page, so the write and the read take one request each.
    ASSERT_EQ(analyzerThread.run(memory.write(0x00012345, data, nullptr)), std::error_code{});
    std::vector<std::uint8_t> back(4);
    ASSERT_EQ(analyzerThread.run(memory.read(0x00012345, back, nullptr)), std::error_code{});
    // The unfiltered control log is used here, so an additional request of any code would also
    // break the count of two.
    const auto log = analyzer->log(SimUsbLogEntry::Kind::Control);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request, 0x05);
    EXPECT_EQ(log[0].direction, 1);
    EXPECT_EQ(log[0].value, 0x0001);
    EXPECT_EQ(log[0].index, 0x2345);
    EXPECT_EQ(log[0].data, data);
    EXPECT_EQ(log[1].request, 0x03);
    EXPECT_EQ(log[1].direction, 0);
    EXPECT_EQ(log[1].value, 0x0001);
    EXPECT_EQ(log[1].index, 0x2345);
    EXPECT_EQ(log[1].length, 4u);
    EXPECT_EQ(back, data);
}

TEST_F(BinaryMemoryTest, WhatIsWrittenReadsBackBitExact)
{
    attach(SimAnalyzer::create("hb7293", 77));
    VnaBinaryMemory memory(io.get());
    // Starting 256 bytes below 0x4000, the 10000 bytes travel as chunks of 256, 4096, 4096 and
    // 1552, so the data must be joined correctly across three page bounds.
    const auto data = randomBytes(10000, 7);
    ASSERT_EQ(analyzerThread.run(memory.write(0x3F00, data, nullptr)), std::error_code{});
    std::vector<std::uint8_t> back(data.size());
    ASSERT_EQ(analyzerThread.run(memory.read(0x3F00, back, nullptr)), std::error_code{});
    EXPECT_EQ(back, data);
    std::vector<std::uint8_t> stored(data.size());
    // Reading the emulated memory directly catches a write and a read that misplace the bytes in
    // the same way and would still agree with each other.
    analyzer->memory().read(0x3F00, stored);
    EXPECT_EQ(stored, data);
}

TEST_F(BinaryMemoryTest, WithoutAnIoEveryOperationIsGeneral6)
{
    VnaBinaryMemory memory(nullptr);
    ProgressLog progress;
    std::vector<std::uint8_t> bytes(16);
    Worker worker;
    EXPECT_EQ(worker.run(memory.read(0, bytes, &progress)), makeGeneralErrorCode(6));
    EXPECT_EQ(worker.run(memory.write(0, bytes, &progress)), makeGeneralErrorCode(6));
    EXPECT_EQ(worker.run(memory.readArea(0, 0, bytes)), makeGeneralErrorCode(6));
    // The missing I/O is noticed before the starting report, unlike an empty transfer, which does
    // report.
    EXPECT_TRUE(progress.seen.empty());
}

// A flash that needs the write enable before every chunk (the Ravuvi family): without it the instrument
// refuses the write and nothing is programmed; with the step each chunk is preceded by the request.
TEST_F(BinaryMemoryTest, AProtectedFlashRefusesWritesWithoutTheWriteEnable)
{
    attach(SimAnalyzer::create("hb6382", 12));
    const auto data = randomBytes(0x20, 3);
    std::vector<std::uint8_t> before(data.size());
    // The old contents are kept for comparison, so the refused write is checked without assuming
    // what the flash holds at the start.
    analyzer->memory().read(0x0FF0, before);

    VnaBinaryMemory plain(io.get());
    EXPECT_EQ(analyzerThread.run(plain.write(0x0FF0, data, nullptr)), usbError(1));
    std::vector<std::uint8_t> stored(data.size());
    analyzer->memory().read(0x0FF0, stored);
    EXPECT_EQ(stored, before);
    // The data spans the bound at 0x1000 and would need two chunks; a single refusal shows that
    // the transfer stopped at the first.
    EXPECT_EQ(analyzer->flash().writesRefused(), 1);

    analyzer->clearLog();
    // The step runs once for each chunk and not once for each transfer, hence two 0x0B requests
    // for these 0x20 bytes.
    VnaBinaryMemory unlocked(io.get(), flashWriteEnableStep());
    ASSERT_EQ(analyzerThread.run(unlocked.write(0x0FF0, data, nullptr)), std::error_code{});
    const std::vector<Chunk> expected{{0x0B, flash::kWriteEnableValue, flash::kWriteEnableIndex, 0},
                                      {0x05, 0, 0x0FF0, 0x10},
                                      {0x0B, flash::kWriteEnableValue, flash::kWriteEnableIndex, 0},
                                      {0x05, 0, 0x1000, 0x10}};
    EXPECT_EQ(chunks(), expected);
    analyzer->memory().read(0x0FF0, stored);
    EXPECT_EQ(stored, data);
}

// Failures on the device side end the transfer at the failing chunk; the chunks before it stay written.
TEST_F(BinaryMemoryTest, ADeviceFailureEndsTheTransferAndKeepsEarlierChunks)
{
    attach(SimAnalyzer::create("hb7293", 77));
    const auto data = randomBytes(8192, 9);
    struct Case
    {
        const char* name;
        // Arming is put off until the loop calls it, because the two faults have to be set at
        // different moments.
        std::function<void()> inject;
        std::error_code expected;
    };
    // The busy flash refuses the very next write, so it is armed after the first chunk has gone
    // through. The time-out rule counts the 0x05 requests itself and strikes the second, so it is
    // armed before a single write of 8192 bytes, which makes two chunks of 4096.
    const std::vector<Case> table{
        {"busy flash", [this] { analyzer->flash().setBusyWrites(1); }, usbError(1)},
        {"time-out", [this] {
             analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x05, .when = FaultRule::When::Nth,
                                     .n = 2, .action = FaultRule::Action::TimeOut});
         },
         ioError(2)},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // Without the erase, bytes left by the case before could pass for a first chunk that was
        // never written.
        analyzer->memory().erase(0, 0x4000);
        VnaBinaryMemory memory(io.get());
        // The first chunk goes through; the second meets the fault.
        ProgressLog progress;
        // The name becomes a std::string because comparing two const char pointers would compare
        // addresses, not text.
        if (std::string(c.name) == "busy flash") {
            ASSERT_EQ(analyzerThread.run(memory.write(0, std::span(data).first(4096), nullptr)), std::error_code{});
            c.inject();
            EXPECT_EQ(analyzerThread.run(memory.write(4096, std::span(data).subspan(4096), &progress)), c.expected);
        } else {
            c.inject();
            EXPECT_EQ(analyzerThread.run(memory.write(0, data, &progress)), c.expected);
        }
        std::vector<std::uint8_t> stored(4096);
        analyzer->memory().read(0, stored);
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), data.begin()));
        // A rule left in place could strike the transfers that follow.
        analyzer->faults().clear();
    }
    // A preparation step that fails: nothing is sent after it.
    analyzer->clearLog();
    // The step's own error comes back from the write unchanged, and it comes before the first
    // chunk, so no memory request goes out.
    VnaBinaryMemory failing(io.get(), [](IVnaIO*) -> asio::awaitable<std::error_code> {
        co_return makeGeneralErrorCode(4);
    });
    EXPECT_EQ(analyzerThread.run(failing.write(0, data, nullptr)), makeGeneralErrorCode(4));
    EXPECT_TRUE(chunks().empty());
    // Corrupted bytes on the wire reach the caller as they came.
    analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x03, .action = FaultRule::Action::Garble,
                            .data = {0x00, 0x11}});
    VnaBinaryMemory memory(io.get());
    std::vector<std::uint8_t> back(4);
    ASSERT_EQ(analyzerThread.run(memory.read(0, back, nullptr)), std::error_code{});
    EXPECT_EQ(back[0], 0x00);
    EXPECT_EQ(back[1], 0x11);
    // The rule replaces just the first two bytes. The third still matches because the last case of
    // the table left its first chunk in the memory and the failed step wrote nothing over it.
    EXPECT_EQ(back[2], data[2]);
}

// Malformed requests stall on the instrument: a chunk past the end of the memory.
TEST_F(BinaryMemoryTest, AReadPastTheEndOfTheMemoryStalls)
{
    attach(SimAnalyzer::create("hb7293", 77));
    VnaBinaryMemory memory(io.get());
    std::vector<std::uint8_t> bytes(16);
    const std::uint32_t top = analyzer->spec().memoryTop;
    // The top is the first address past the memory: 16 bytes from top - 16 end exactly there and
    // succeed, while 16 bytes from top - 8 reach 8 bytes beyond it.
    EXPECT_EQ(analyzerThread.run(memory.read(top - 16, bytes, nullptr)), std::error_code{});
    EXPECT_EQ(analyzerThread.run(memory.read(top - 8, bytes, nullptr)), usbError(1));
}

TEST(AnalyzerIoOptions, TheTwoModelPredicatesSetTheOptionBits)
{
    struct Case
    {
        const char* model;
        bool keepAlive;
        bool zeroLength;
        std::uint32_t options;
    };
    // Keep-alive is bit 0 and zero-length packets are bit 1, so both together give 0x3 and the
    // second alone gives 0x2. The predicates and the combined options are checked side by side so
    // that they cannot drift apart for these models.
    for (const Case& c : std::vector<Case>{{"zuvi371", true, true, 0x3},
                                           {"vi4817", false, true, 0x2},
                                           {"hb6382", false, false, 0x0},
                                           {"zek29", false, false, 0x0}}) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(needsKeepAlive(Model(c.model)), c.keepAlive);
        EXPECT_EQ(needsZeroLengthPackets(Model(c.model)), c.zeroLength);
        EXPECT_EQ(VnaDeviceFactory::ioOptions(Model(c.model)), c.options);
    }
}

} // namespace
