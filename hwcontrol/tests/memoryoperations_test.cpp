// The binary-memory operations control against the flash of the emulated analyzers: the ranges, the write
// unlock, erase with its read-back, the integrity check and its restore, one operation at a time.
#include "servicememory_fixture.h"

#include <sdk/devicespecregistry.h>
#include <sdk/flashwriteenable.h>
#include <sdk/memoryoperationscontrol.h>
#include <sdk/servicecontrols.h>

#include <cstring>

using namespace sdk;
using namespace sdk::testing;
using service::BinaryMemoryOperationsControl;
using service::IMemoryOperationsControl;
using service::kMemoryOperationsControlKey;
using service::QaMemoryOperationsControlImpl;
using service::R2I4MemoryOperationsControlImpl;

namespace {

using Progress = std::pair<std::uint32_t, std::uint32_t>;

struct ProgressRecorder : IMemoryOperationsControl::IObserver
{
    void onReadProgress(std::uint32_t d, std::uint32_t t) override { read.emplace_back(d, t); }
    void onWriteProgress(std::uint32_t d, std::uint32_t t) override { write.emplace_back(d, t); }
    void onEraseProgress(std::uint32_t d, std::uint32_t t) override { erase.emplace_back(d, t); }
    void onIntegrityCheckProgress(std::uint32_t d, std::uint32_t t) override { check.emplace_back(d, t); }
    std::vector<Progress> read, write, erase, check;
};

// A control over a range of the test's choosing, with the base memory object.
class RangeControl final : public BinaryMemoryOperationsControl
{
public:
    RangeControl(asio::any_io_executor executor, IVnaIO* io, std::uint32_t begin, std::uint32_t end)
        : BinaryMemoryOperationsControl(std::move(executor), io, nullptr), m_begin(begin), m_end(end)
    {}
    std::uint32_t beginAddress() const override { return m_begin; }
    std::uint32_t endAddress() const override { return m_end; }

private:
    std::uint32_t m_begin;
    std::uint32_t m_end;
};

const DeviceSpec* specOf(const char* model, int revision)
{
    return deviceSpecRegistry().findByModelAndRevision(Model(model), static_cast<std::uint8_t>(revision));
}

std::error_code run(IMemoryOperationsControl& control,
                    void (IMemoryOperationsControl::*operation)(IMemoryOperationsControl::ResultCallback))
{
    Completion<std::error_code> done;
    (control.*operation)(done.callback());
    return std::get<0>(done.wait());
}

std::pair<std::vector<std::byte>, std::error_code> readAll(IMemoryOperationsControl& control)
{
    Completion<std::vector<std::byte>, std::error_code> done;
    control.read(done.callback());
    auto [bytes, error] = done.wait();
    return {std::move(bytes), error};
}

std::vector<std::uint8_t> unsignedBytes(const std::vector<std::byte>& bytes)
{
    std::vector<std::uint8_t> out(bytes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

} // namespace

TEST(MemoryOperationsRanges, QaRangeFollowsTheCapabilityBits)
{
    struct Row
    {
        const char* model;
        int revision;
        std::uint32_t begin;
        std::uint32_t end;
    };
    const Row rows[] = {
        {"qa2857", 1, 0x1000, 0x40000}, // bit 0x10
        {"jom7364", 1, 0, 0xFDFC0},     // bit 0x20
        {"hb6382", 1, 0, 0},            // neither
    };
    Worker device;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        const DeviceSpec* spec = specOf(row.model, row.revision);
        ASSERT_TRUE(spec);
        auto control =
            std::make_shared<QaMemoryOperationsControlImpl>(device.context.get_executor(), nullptr, spec);
        EXPECT_EQ(control->beginAddress(), row.begin);
        EXPECT_EQ(control->endAddress(), row.end);
    }
    // Revisions 3 and 5 of a bit-0x10 model reach 0x80000: a record of such a revision, built by hand.
    for (const int revision : {2, 3, 4, 5}) {
        SCOPED_TRACE(revision);
        DeviceSpec spec = *specOf("qa2857", 1);
        spec.hardwareRevision = revision;
        auto control =
            std::make_shared<QaMemoryOperationsControlImpl>(device.context.get_executor(), nullptr, &spec);
        EXPECT_EQ(control->endAddress(), revision == 3 || revision == 5 ? 0x80000u : 0x40000u);
    }
}

TEST(MemoryOperationsRanges, AddressPatternHoldsEachWordsOwnAddress)
{
    const auto pattern = service::makeAddressPattern(0x1000, 4096);
    ASSERT_EQ(pattern.size(), 4096u);
    const std::vector<std::uint8_t> head{0x00, 0x10, 0x02, 0x10, 0x04, 0x10};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), pattern.begin()));
    EXPECT_EQ(pattern[0xFFE], 0xFE);
    EXPECT_EQ(pattern[0xFFF], 0x1F);
    // An odd length leaves its last byte 0.
    const auto odd = service::makeAddressPattern(0x2001, 5);
    EXPECT_EQ(odd, (std::vector<std::uint8_t>{0x01, 0x20, 0x03, 0x20, 0x00}));
}

class MemoryOperations : public ServiceMemoryTest
{
};

// Without an I/O every operation calls back once with not_connected; a read passes no bytes.
TEST_F(MemoryOperations, WithoutAnIoEveryOperationIsNotConnected)
{
    attachDevice(SimAnalyzer::create("hb6382", 12));
    analyzerThread.call([this] {
        device->setIo(nullptr);
        return 0;
    });
    // Made over the I/O given with the request: none.
    auto control = analyzerThread.call([this] {
        return std::dynamic_pointer_cast<R2I4MemoryOperationsControlImpl>(
            device->requestControl(kMemoryOperationsControlKey, nullptr));
    });
    ASSERT_TRUE(control);
    EXPECT_FALSE(control->isAvailable());
    analyzer->clearLog();
    const auto [bytes, readError] = readAll(*control);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(readError, std::errc::not_connected);
    Completion<std::error_code> written;
    control->write(std::vector<std::byte>(16), written.callback());
    EXPECT_EQ(std::get<0>(written.wait()), std::errc::not_connected);
    EXPECT_EQ(run(*control, &IMemoryOperationsControl::erase), std::errc::not_connected);
    EXPECT_EQ(run(*control, &IMemoryOperationsControl::integrityCheck), std::errc::not_connected);
    EXPECT_TRUE(analyzer->log(SimUsbLogEntry::Kind::Control).empty());

    // The device hands the next I/O on to the control it made.
    analyzerThread.call([this] {
        device->setIo(io.get());
        return 0;
    });
    EXPECT_TRUE(control->isAvailable());
    EXPECT_EQ(control->io(), io.get());
}

// The Ravuvi control reads from 0 exactly the model's memory limit − 1 bytes, rewrites them with the write
// enable before every chunk, and both end bit-exact in the instrument's flash.
TEST_F(MemoryOperations, RavuviReadsAndWritesItsWholeRangeThroughTheDevice)
{
    attachDevice(SimAnalyzer::create("hb6382", 12));
    auto control = this->control<R2I4MemoryOperationsControlImpl>(kMemoryOperationsControlKey);
    ASSERT_TRUE(control);
    EXPECT_EQ(this->control<R2I4MemoryOperationsControlImpl>(kMemoryOperationsControlKey), control);
    const std::uint32_t limit = analyzer->spec().memoryTop;
    EXPECT_EQ(control->beginAddress(), 0u);
    EXPECT_EQ(control->endAddress(), limit - 1);

    ProgressRecorder observer;
    control->addObserver(&observer);
    const auto [bytes, error] = readAll(*control);
    ASSERT_EQ(error, std::error_code{});
    ASSERT_EQ(bytes.size(), limit - 1);
    EXPECT_EQ(unsignedBytes(bytes), stored(0, limit - 1));
    ASSERT_FALSE(observer.read.empty());
    EXPECT_EQ(observer.read.back(), Progress(limit - 1, limit - 1));

    // One byte short of the range: refused before anything goes to the device.
    analyzer->clearLog();
    Completion<std::error_code> refused;
    control->write(std::vector<std::byte>(limit - 2), refused.callback());
    EXPECT_EQ(std::get<0>(refused.wait()), std::errc::invalid_argument);
    EXPECT_TRUE(controlLog(0x05).empty());

    const auto image = randomBytes(limit - 1, 5);
    std::vector<std::byte> data(image.size());
    std::memcpy(data.data(), image.data(), image.size());
    Completion<std::error_code> written;
    control->write(std::move(data), written.callback());
    ASSERT_EQ(std::get<0>(written.wait()), std::error_code{});
    EXPECT_EQ(stored(0, limit - 1), image);
    EXPECT_EQ(analyzer->flash().writesRefused(), 0);
    // The unlock before each chunk: 0x0B with the shared pair, then 0x05, alternating.
    const auto log = analyzer->log(SimUsbLogEntry::Kind::Control);
    std::size_t writes = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].request != 0x05)
            continue;
        ++writes;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(log[i - 1].request, flash::kWriteEnableRequest);
        EXPECT_EQ(log[i - 1].value, flash::kWriteEnableValue);
        EXPECT_EQ(log[i - 1].index, flash::kWriteEnableIndex);
    }
    EXPECT_EQ(writes, (limit - 1 + 4095) / 4096);
    EXPECT_EQ(observer.write.back(), Progress(limit - 1, limit - 1));
    control->removeObserver(&observer);
}

// Erase writes 0xFF over the range and reads it back: done 0…100 while writing, 100…200 while reading, total
// 200; one byte read back differently ends it with io_error.
TEST_F(MemoryOperations, EraseReportsBothPhasesAndCatchesADifferingByte)
{
    // The plain memory object of this range control carries no unlock: a flash without protection.
    attach(SimAnalyzer::create("hb7293", 77));
    auto control = std::make_shared<RangeControl>(analyzerThread.context.get_executor(), this->io.get(),
                                                  0x4000, 0x4000 + 3 * 4096);
    ProgressRecorder observer;
    control->addObserver(&observer);
    ASSERT_EQ(run(*control, &IMemoryOperationsControl::erase), std::error_code{});
    EXPECT_EQ(stored(0x4000, 3 * 4096), std::vector<std::uint8_t>(3 * 4096, 0xFF));
    ASSERT_FALSE(observer.erase.empty());
    for (const auto& [done, total] : observer.erase)
        EXPECT_EQ(total, 200u);
    EXPECT_EQ(observer.erase.front(), Progress(0, 200));
    EXPECT_NE(std::find(observer.erase.begin(), observer.erase.end(), Progress(34, 200)),
              observer.erase.end())
        << "one of three chunks written, rounded up";
    EXPECT_NE(std::find(observer.erase.begin(), observer.erase.end(), Progress(134, 200)),
              observer.erase.end())
        << "one of three chunks read back, rounded up";
    EXPECT_EQ(observer.erase.back(), Progress(200, 200));
    const auto writeEnd = std::find(observer.erase.begin(), observer.erase.end(), Progress(100, 200));
    ASSERT_NE(writeEnd, observer.erase.end());
    EXPECT_TRUE(std::is_sorted(observer.erase.begin(), observer.erase.end()));

    // The instrument garbles the first byte of one read-back.
    analyzer->faults().add({.target = FaultRule::Target::Control,
                            .code = 0x03,
                            .direction = 0,
                            .action = FaultRule::Action::Garble,
                            .data = {0x00}});
    EXPECT_EQ(run(*control, &IMemoryOperationsControl::erase), std::errc::io_error);
}

// The integrity check over 4097 bytes: two blocks, progress (4096, 4097) then (4097, 4097), the address
// pattern on the wire, and the flash holding its old contents afterwards.
TEST_F(MemoryOperations, IntegrityCheckTestsEachBlockAndRestoresIt)
{
    attach(SimAnalyzer::create("hb7293", 77));
    const auto before = randomBytes(4097, 9);
    analyzer->memory().write(0x1000, before);
    auto control =
        std::make_shared<RangeControl>(analyzerThread.context.get_executor(), io.get(), 0x1000, 0x2001);
    ProgressRecorder observer;
    control->addObserver(&observer);
    control->addObserver(&observer); // twice: every call twice
    analyzer->clearLog();
    ASSERT_EQ(run(*control, &IMemoryOperationsControl::integrityCheck), std::error_code{});
    EXPECT_EQ(observer.check,
              (std::vector<Progress>{{4096, 4097}, {4096, 4097}, {4097, 4097}, {4097, 4097}}));
    EXPECT_EQ(stored(0x1000, 4097), before);
    // The first write of the first block is the address pattern: 00 10 02 10 04 10 …
    const auto writes = controlLog(0x05);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().value, 0);
    EXPECT_EQ(writes.front().index, 0x1000);
    EXPECT_EQ(writes.front().data, service::makeAddressPattern(0x1000, 4096));
    // Per block: pattern, 0x55, 0xAA, restore.
    EXPECT_EQ(writes.size(), 8u);

    // One removal takes both entries.
    control->removeObserver(&observer);
    observer.check.clear();
    ASSERT_EQ(run(*control, &IMemoryOperationsControl::integrityCheck), std::error_code{});
    EXPECT_TRUE(observer.check.empty());
}

TEST_F(MemoryOperations, AFailingBlockIsRestoredBeforeTheErrorIsReported)
{
    attach(SimAnalyzer::create("hb7293", 77));
    const auto before = randomBytes(2 * 4096, 11);
    analyzer->memory().write(0x8000, before);
    auto control =
        std::make_shared<RangeControl>(analyzerThread.context.get_executor(), io.get(), 0x8000, 0xA000);
    ProgressRecorder observer;
    control->addObserver(&observer);
    // Reads of the first block: its contents (1), the pattern read-back (2): the second is garbled.
    analyzer->faults().add({.target = FaultRule::Target::Control,
                            .code = 0x03,
                            .direction = 0,
                            .when = FaultRule::When::Nth,
                            .n = 2,
                            .action = FaultRule::Action::Garble,
                            .data = {0xEE, 0xEE}});
    EXPECT_EQ(run(*control, &IMemoryOperationsControl::integrityCheck), std::errc::io_error);
    EXPECT_EQ(stored(0x8000, 2 * 4096), before);
    EXPECT_TRUE(observer.check.empty());
    // No write reached the second block.
    for (const auto& write : controlLog(0x05))
        EXPECT_LT((std::uint32_t(write.value) << 16 | write.index), 0x9000u);
}

// A bit-0x20 model reads 0xFDFC0 bytes from 0; a model with neither capability bit has no range: read is not
// supported and the check passes without a single transfer.
TEST_F(MemoryOperations, QaRangesOnTheWire)
{
    attach(SimAnalyzer::create("jom7364", 31));
    const auto contents = randomBytes(0xFDFC0, 13);
    analyzer->memory().write(0, contents);
    auto fy = std::make_shared<QaMemoryOperationsControlImpl>(analyzerThread.context.get_executor(), io.get(),
                                                              &analyzer->spec());
    const auto [image, imageError] = readAll(*fy);
    ASSERT_EQ(imageError, std::error_code{});
    EXPECT_EQ(unsignedBytes(image), contents);
    EXPECT_EQ(controlLog(0x03).front().value, 0);
    EXPECT_EQ(controlLog(0x03).front().index, 0);

    attach(SimAnalyzer::create("hb7293", 77));
    auto control = std::make_shared<QaMemoryOperationsControlImpl>(analyzerThread.context.get_executor(),
                                                                   io.get(), &analyzer->spec());
    analyzer->clearLog();
    const auto [bytes, error] = readAll(*control);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(error, std::errc::not_supported);
    EXPECT_EQ(run(*control, &IMemoryOperationsControl::erase), std::errc::not_supported);
    EXPECT_EQ(run(*control, &IMemoryOperationsControl::integrityCheck), std::error_code{});
    EXPECT_TRUE(controlLog(0x03).empty());
    EXPECT_TRUE(controlLog(0x05).empty());
}

// A second operation while one runs is refused with device_or_resource_busy; the first completes.
TEST_F(MemoryOperations, OneOperationAtATime)
{
    attach(SimAnalyzer::create("hb7293", 77));
    auto control = std::make_shared<RangeControl>(analyzerThread.context.get_executor(), io.get(), 0x10000,
                                                  0x10000 + 8 * 4096);
    Completion<std::error_code> erased;
    Completion<std::vector<std::byte>, std::error_code> read;
    // Both are handed over while the device thread is held, so the read starts while the erase runs.
    std::promise<void> hold;
    asio::post(analyzerThread.context, [gate = hold.get_future().share()] { gate.wait(); });
    control->erase(erased.callback());
    control->read(read.callback());
    hold.set_value();
    const auto [bytes, readError] = read.wait();
    EXPECT_EQ(readError, std::errc::device_or_resource_busy);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(std::get<0>(erased.wait()), std::error_code{});
    EXPECT_EQ(erased.calls.load(), 1);
    // Free again afterwards.
    const auto [after, afterError] = readAll(*control);
    EXPECT_EQ(afterError, std::error_code{});
    EXPECT_EQ(unsignedBytes(after), std::vector<std::uint8_t>(8 * 4096, 0xFF));
}
