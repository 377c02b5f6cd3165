// The device side of the analyzer memories, spoken to with requests typed from the wire tables: the flash
// (0x03, 0x05, 0x0D, write enable 0x0B) and the file target (0x80 to 0x86).
#include <dud/devices/simusb/simfamilyanalyzer.h>
#include <dud/devices/simusb/simfiletarget.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simflashport.h>

#include <sdk/usb/usbtypes.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace dud::devices::simusb;
using sdk::usb::ControlRequest;
using sdk::usb::TransferStatus;

namespace {

ControlRequest vendor(int direction, std::uint8_t request, std::uint16_t value, std::uint16_t index)
{
    return {.direction = direction, .type = 2, .recipient = 0, .request = request, .index = index, .value = value};
}

} // namespace

TEST(SimFlashPort, PagesProtectionAndBanks)
{
    SimMemoryImage memory(0x20000);
    std::array<SimMemoryImage, 4> banks{SimMemoryImage(0x10000), SimMemoryImage(0x10000), SimMemoryImage(0x10000),
                                        SimMemoryImage(0x10000)};
    SimFlashPort open(memory, banks, SimFlashPort::Protection::None);
    const std::vector<std::uint8_t> data{0xDE, 0xAD};
    // 0x05 at 0x0001FFFE: wValue 0x0001, wIndex 0xFFFE.
    auto answer = open.control(vendor(1, 0x05, 0x0001, 0xFFFE), data, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, TransferStatus::Completed);
    std::array<std::uint8_t, 2> back{};
    memory.read(0x1FFFE, back);
    EXPECT_EQ(back[0], 0xDE);
    // Malformed: crossing a page, longer than a page, past the memory, wrong direction.
    std::vector<std::uint8_t> two(2);
    std::vector<std::uint8_t> big(4097);
    struct Bad
    {
        const char* name;
        ControlRequest setup;
        std::span<const std::uint8_t> data;
        std::span<std::uint8_t> reply;
    };
    for (const Bad& b : std::vector<Bad>{{"write across a page", vendor(1, 0x05, 0, 0x0FFF), two, {}},
                                         {"read across a page", vendor(0, 0x03, 0, 0x0FFF), {}, two},
                                         {"read past the end", vendor(0, 0x03, 0x0002, 0), {}, two},
                                         {"read of 4097", vendor(0, 0x03, 0, 0), {}, big},
                                         {"write as IN", vendor(0, 0x05, 0, 0), {}, two},
                                         {"bank 4", vendor(0, 0x0D, 4, 0), {}, two},
                                         {"bank read across 256", vendor(0, 0x0D, 1, 0xFF), {}, two},
                                         {"wrong unlock pair", vendor(1, 0x0B, 0x1234, 0x5AA5), {}, {}}}) {
        SCOPED_TRACE(b.name);
        const auto a = open.control(b.setup, b.data, b.reply);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, TransferStatus::Stall);
    }
    EXPECT_FALSE(open.control(vendor(0, 0x44, 0, 0), {}, two)); // not the flash's

    // Every chunk needs the write enable 0x0B with 0xA55A / 0x5AA5.
    SimFlashPort guarded(memory, banks, SimFlashPort::Protection::EveryChunk);
    EXPECT_EQ(guarded.control(vendor(1, 0x05, 0, 0x100), data, {})->status, TransferStatus::Stall);
    EXPECT_EQ(guarded.control(vendor(1, 0x0B, 0xA55A, 0x5AA5), {}, {})->status, TransferStatus::Completed);
    EXPECT_EQ(guarded.control(vendor(1, 0x05, 0, 0x100), data, {})->status, TransferStatus::Completed);
    EXPECT_EQ(guarded.control(vendor(1, 0x05, 0, 0x102), data, {})->status, TransferStatus::Stall);
    EXPECT_EQ(guarded.writesRefused(), 2);

    // The top area from 0xFDFC0 needs the enable since the last read; below it writes are free.
    SimMemoryImage top(0x100000);
    SimFlashPort fy(top, banks, SimFlashPort::Protection::TopArea);
    EXPECT_EQ(fy.control(vendor(1, 0x05, 0x0000, 0x1000), data, {})->status, TransferStatus::Completed);
    EXPECT_EQ(fy.control(vendor(1, 0x05, 0x000F, 0xDFC0), data, {})->status, TransferStatus::Stall);
    EXPECT_EQ(fy.control(vendor(1, 0x0B, 0xA55A, 0x5AA5), {}, {})->status, TransferStatus::Completed);
    EXPECT_EQ(fy.control(vendor(0, 0x03, 0, 0), {}, two)->status, TransferStatus::Completed); // a read closes
    EXPECT_EQ(fy.control(vendor(1, 0x05, 0x000F, 0xDFC0), data, {})->status, TransferStatus::Stall);
    EXPECT_EQ(fy.control(vendor(1, 0x0B, 0xA55A, 0x5AA5), {}, {})->status, TransferStatus::Completed);
    EXPECT_EQ(fy.control(vendor(1, 0x05, 0x000F, 0xDFC0), data, {})->status, TransferStatus::Completed);

    // Bank reads: wValue the bank, wIndex the address.
    banks[2].write(0x1FF, std::vector<std::uint8_t>{0x42});
    std::array<std::uint8_t, 1> one{};
    EXPECT_EQ(open.control(vendor(0, 0x0D, 2, 0x1FF), {}, one)->length, 1u);
    EXPECT_EQ(one[0], 0x42);
}

TEST(SimFileTarget, RequestsAndRepliesAsTheTablesGiveThem)
{
    SimFileTarget target(0x01020304);
    // 0x83: transfer id 9, size 5, first length 3, name "a.bin" in 28 bytes, then 3 data bytes.
    std::vector<std::uint8_t> begin{9, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 'a', '.', 'b', 'i', 'n'};
    begin.resize(40, 0);
    begin.insert(begin.end(), {1, 2, 3});
    EXPECT_EQ(target.control(vendor(1, 0x83, 0, 0), begin, {})->status, TransferStatus::Completed);
    std::array<std::uint8_t, 8> status{};
    EXPECT_EQ(target.control(vendor(0, 0x86, 0, 0), {}, status)->length, 8u);
    EXPECT_EQ(status, (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(target.file("a.bin")); // not complete yet
    // 0x84: id 9, offset 3, length 2, data.
    const std::vector<std::uint8_t> more{9, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 4, 5};
    target.control(vendor(1, 0x84, 0, 0), more, {});
    target.control(vendor(0, 0x86, 0, 0), {}, status);
    EXPECT_EQ(status[4], 0);
    ASSERT_TRUE(target.file("a.bin"));
    EXPECT_EQ(target.file("a.bin")->data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    // 0x80 with a 64-byte buffer: the header and one entry.
    std::vector<std::uint8_t> list(64);
    EXPECT_EQ(target.control(vendor(0, 0x80, 0, 0), {}, list)->length, 64u);
    std::vector<std::uint8_t> expected{'F', 'L', 'S', 'T', 1, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0,
                                       5, 0, 0, 0,       0, 0, 0, 0, 1, 0, 0, 0};
    const std::uint32_t free = SimFileTarget::kDefaultCapacity - 5;
    for (int i = 0; i < 4; ++i)
        expected.push_back(static_cast<std::uint8_t>(free >> (8 * i)));
    expected.insert(expected.end(), {5, 0, 0, 0, 'a', '.', 'b', 'i', 'n'});
    expected.resize(64, 0);
    EXPECT_EQ(list, expected);

    // 0x81 then 0x82: session, index 0, offset 1, length 10; the reply carries the 4 bytes left.
    const std::vector<std::uint8_t> setup{4, 3, 2, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0};
    target.control(vendor(1, 0x81, 0, 0), setup, {});
    std::vector<std::uint8_t> reply(64);
    EXPECT_EQ(target.control(vendor(0, 0x82, 0, 0), {}, reply)->length, 36u);
    const std::vector<std::uint8_t> head{'F', 'L', 'R', 'D', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                                         5,   0,   0,   0,   1, 0, 0, 0, 0, 0, 0, 0, 2, 3, 4, 5};
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 36), head);

    // A stale session word: status 1; an index past the list: 2; 0x85 removes.
    const std::vector<std::uint8_t> stale{0, 0, 0, 0, 0, 0, 0, 0};
    target.control(vendor(1, 0x85, 0, 0), stale, {});
    target.control(vendor(0, 0x86, 0, 0), {}, status);
    EXPECT_EQ(status[4], 1);
    const std::vector<std::uint8_t> past{4, 3, 2, 1, 1, 0, 0, 0};
    target.control(vendor(1, 0x85, 0, 0), past, {});
    target.control(vendor(0, 0x86, 0, 0), {}, status);
    EXPECT_EQ(status[4], 2);
    const std::vector<std::uint8_t> remove{4, 3, 2, 1, 0, 0, 0, 0};
    target.control(vendor(1, 0x85, 0, 0), remove, {});
    target.control(vendor(0, 0x86, 0, 0), {}, status);
    EXPECT_EQ(status[4], 0);
    EXPECT_TRUE(target.files().empty());

    // Malformed requests stall: a short read setup, a list buffer below 32 bytes, data with no read set up.
    EXPECT_EQ(target.control(vendor(1, 0x81, 0, 0), std::vector<std::uint8_t>(15), {})->status, TransferStatus::Stall);
    std::vector<std::uint8_t> tiny(16);
    EXPECT_EQ(target.control(vendor(0, 0x80, 0, 0), {}, tiny)->status, TransferStatus::Stall);
    EXPECT_EQ(target.control(vendor(0, 0x82, 0, 0), {}, reply)->status, TransferStatus::Stall);
    EXPECT_FALSE(target.control(vendor(0, 0x87, 0, 0), {}, reply));
}

// The file target of the VU371 is there from the start and takes a new session word at every plug; its files
// stay.
TEST(SimFileTarget, ANewSessionWordAtEveryPlug)
{
    SimUsbBus bus;
    auto analyzer = SimFamilyAnalyzer::create("zuvi371", 7);
    ASSERT_TRUE(analyzer->hasFileTarget());
    analyzer->fileTarget().putFile("kept.bin", {1, 2});
    const std::uint32_t first = analyzer->fileTarget().session();
    bus.plug(analyzer);
    bus.sync(); // powered up on the bus thread, before any service hears of it
    const std::uint32_t second = analyzer->fileTarget().session();
    EXPECT_NE(second, first);
    bus.unplug(analyzer);
    bus.sync();
    bus.plug(analyzer);
    bus.sync();
    EXPECT_NE(analyzer->fileTarget().session(), second);
    EXPECT_TRUE(analyzer->fileTarget().file("kept.bin"));
    bus.unplug(analyzer);
    bus.sync();
}
