/*
 * Reads, writes, erases and tests a device's binary memory over the address range that each
 * subclass supplies. The four public operations pass through start, which admits one at a time and
 * hands the outcome to the caller's callback. The run coroutines do the transfers with the range
 * helpers and relay progress to the observers. The interface pointer, the busy flag and the
 * observer list are used without a lock, from work run on the executor.
 */
#include <sdk/devicespec.h>
#include <sdk/executesync.h>
#include <sdk/memoryoperationscontrol.h>
#include <sdk/utils/progressreport.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sdk::service {

namespace {

using Bytes = std::vector<std::byte>;
using ReadResult = std::expected<Bytes, std::error_code>;

std::error_code errc(std::errc e)
{
    return std::make_error_code(e);
}

// Progress of one transfer passed on as a function of (done, total).
class ProgressRelay final : public utils::IProgressReport
{
public:
    explicit ProgressRelay(std::function<void(std::uint32_t, std::uint32_t)> onChange)
        : m_onChange(std::move(onChange))
    {}
    void progressChanged(const Progress& progress) override
    {
        // Calling an empty std::function would throw, so a relay without a target stays silent.
        if (m_onChange)
            m_onChange(progress.done, progress.total);
    }

private:
    std::function<void(std::uint32_t, std::uint32_t)> m_onChange;
};

// The percentage of a phase, rounded up; 0 for a phase without a total.
std::uint32_t percentOf(std::uint32_t done, std::uint32_t total)
{
    if (total == 0)
        return 0;
    // 1 of 3 gives 34. Rounding up also means that 100 can appear before the end: 999 of 1000 is
    // 99.9 and already yields 100.
    return static_cast<std::uint32_t>(
        std::ceil(static_cast<double>(done) / static_cast<double>(total) * 100.0));
}

// Yields the whole range or an error, never a partial result. An unusable range is refused before
// the device is accessed.
asio::awaitable<ReadResult> readRange(IVnaBinaryMemory& memory, const AddressRange& range,
                                      utils::IProgressReport* progress)
{
    if (!range.usable())
        co_return std::unexpected(errc(std::errc::not_supported));
    std::vector<std::uint8_t> buffer(range.size(), 0);
    if (const auto error = co_await memory.read(range.begin, buffer, progress))
        co_return std::unexpected(error);
    // A vector of uint8_t cannot be turned into one of std::byte without copying.
    Bytes bytes(buffer.size());
    std::memcpy(bytes.data(), buffer.data(), buffer.size());
    co_return bytes;
}

asio::awaitable<std::error_code> writeRange(IVnaBinaryMemory& memory, const AddressRange& range,
                                            std::span<const std::uint8_t> data,
                                            utils::IProgressReport* progress)
{
    if (!range.usable())
        co_return errc(std::errc::not_supported);
    // The data must fill the range exactly; shorter data is refused rather than written in part.
    if (data.size() != range.size())
        co_return errc(std::errc::invalid_argument);
    co_return co_await memory.write(range.begin, data, progress);
}

// A view without a copy: the bytes must outlive the span.
std::span<const std::uint8_t> asUnsigned(const Bytes& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Writes the data over the range and reads it back; a read-back that differs is an io_error. Progress runs
// from 0 to 100 of 200 while writing and from 100 to 200 while reading.
asio::awaitable<std::error_code>
writeReadCompare(IVnaBinaryMemory& memory, const AddressRange& range, std::span<const std::uint8_t> data,
                 const std::function<void(std::uint32_t, std::uint32_t)>& progress)
{
    if (!range.usable())
        co_return errc(std::errc::not_supported);
    // Each phase counts 100 of the 200 steps: half written reports 50, half read back 150. The
    // relays hold progress by reference, so it has to live until this coroutine ends.
    ProgressRelay writePhase([&progress](std::uint32_t done, std::uint32_t total) {
        if (progress)
            progress(percentOf(done, total), 200);
    });
    ProgressRelay readPhase([&progress](std::uint32_t done, std::uint32_t total) {
        if (progress)
            progress(100 + percentOf(done, total), 200);
    });
    if (data.size() != range.size())
        co_return errc(std::errc::invalid_argument);
    if (const auto error = co_await writeRange(memory, range, data, &writePhase))
        co_return error;
    const ReadResult back = co_await readRange(memory, range, &readPhase);
    if (!back)
        co_return back.error();
    // Lengths are compared first so that memcmp stays within both buffers.
    if (back->size() != data.size() || std::memcmp(back->data(), data.data(), data.size()) != 0)
        co_return errc(std::errc::io_error);
    co_return std::error_code{};
}

} // namespace

// Even offsets hold the low byte of their address, odd ones the second byte of theirs. Address
// 0x1234 with size 4 gives 34 12 36 12. With an odd size the last byte stays 0. Only 16 address
// bits enter, so the pattern repeats every 64 KiB.
std::vector<std::uint8_t> makeAddressPattern(std::uint32_t address, std::size_t size)
{
    std::vector<std::uint8_t> pattern(size, 0);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        pattern[i] = static_cast<std::uint8_t>(at & 0xFF);
        pattern[i + 1] = static_cast<std::uint8_t>(((at + 1) >> 8) & 0xFF);
    }
    return pattern;
}

BinaryMemoryOperationsControl::BinaryMemoryOperationsControl(asio::any_io_executor executor, IVnaIO* io,
                                                             const DeviceSpec* spec)
    : m_spec(spec), m_executor(std::move(executor)), m_io(io)
{}

bool BinaryMemoryOperationsControl::isAvailable() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_io != nullptr; });
}

IVnaIO* BinaryMemoryOperationsControl::io() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_io; });
}

void BinaryMemoryOperationsControl::setIo(IVnaIO* io)
{
    executeSync(m_executor, weak_from_this(), [this, io] {
        if (io != m_io)
            m_io = io;
    });
}

// Observers are not owned and must be removed before they are destroyed. One added twice is told
// twice, and a single removal drops both entries.
void BinaryMemoryOperationsControl::addObserver(IObserver* observer)
{
    executeSync(m_executor, weak_from_this(), [this, observer] { m_observers.push_back(observer); });
}

void BinaryMemoryOperationsControl::removeObserver(IObserver* observer)
{
    executeSync(m_executor, weak_from_this(), [this, observer] { std::erase(m_observers, observer); });
}

std::unique_ptr<IVnaBinaryMemory> BinaryMemoryOperationsControl::createBinaryMemory() const
{
    return std::make_unique<VnaBinaryMemory>(m_io);
}

void BinaryMemoryOperationsControl::notify(Kind kind, std::uint32_t done, std::uint32_t total) const
{
    // A copy: an observer may remove itself while it is told.
    const std::vector<IObserver*> observers = m_observers;
    for (IObserver* observer : observers) {
        switch (kind) {
        case Kind::Read:
            observer->onReadProgress(done, total);
            break;
        case Kind::Write:
            observer->onWriteProgress(done, total);
            break;
        case Kind::Erase:
            observer->onEraseProgress(done, total);
            break;
        case Kind::Check:
            observer->onIntegrityCheckProgress(done, total);
            break;
        }
    }
}

namespace {

// Lets start report an error in either shape: operations without data return the error code
// itself, reading returns an expected.
template <typename Result> Result failedWith(std::error_code error)
{
    if constexpr (std::is_same_v<Result, std::error_code>)
        return error;
    else
        return std::unexpected(error);
}

} // namespace

// Runs body on the executor and calls deliver once on each path: not connected, busy, failed by
// exception, or finished. A second operation is refused while one runs, not queued.
template <typename Body, typename Deliver>
void BinaryMemoryOperationsControl::start(Body body, Deliver deliver)
{
    spawnDetached(
        m_executor, weak_from_this(),
        [this, body = std::move(body), deliver = std::move(deliver)]() mutable -> asio::awaitable<void> {
            using Result = typename decltype(body())::value_type;
            if (!m_io) {
                deliver(failedWith<Result>(errc(std::errc::not_connected)));
                co_return;
            }
            if (m_busy) {
                deliver(failedWith<Result>(errc(std::errc::device_or_resource_busy)));
                co_return;
            }
            // No co_await lies between the test and this line, so another start cannot slip in on
            // the same thread.
            m_busy = true;
            // Stays empty if body throws, which is then delivered as io_error.
            std::optional<Result> result;
            try {
                result.emplace(co_await body());
            } catch (const std::exception&) {
                // Reported as a failure rather than lost with the detached coroutine.
            }
            // Cleared before delivery, so the callback may start the next operation straight away.
            m_busy = false;
            deliver(result ? std::move(*result) : failedWith<Result>(errc(std::errc::io_error)));
        });
}

// The callback gets the bytes with a default error code, or empty bytes with the error.
void BinaryMemoryOperationsControl::read(ReadCallback callback)
{
    start([this] { return runRead(); },
          [callback = std::move(callback)](ReadResult result) {
              if (!callback)
                  return;
              if (result)
                  callback(std::move(*result), {});
              else
                  callback({}, result.error());
          });
}

void BinaryMemoryOperationsControl::write(std::vector<std::byte> data, ResultCallback callback)
{
    // runWrite takes the bytes by reference, so the body lambda shares ownership of them for as
    // long as the operation runs.
    auto shared = std::make_shared<const Bytes>(std::move(data));
    start([this, shared] { return runWrite(*shared); },
          [callback = std::move(callback)](std::error_code error) {
              if (callback)
                  callback(error);
          });
}

void BinaryMemoryOperationsControl::erase(ResultCallback callback)
{
    start([this] { return runErase(); },
          [callback = std::move(callback)](std::error_code error) {
              if (callback)
                  callback(error);
          });
}

void BinaryMemoryOperationsControl::integrityCheck(ResultCallback callback)
{
    start([this] { return runIntegrityCheck(); },
          [callback = std::move(callback)](std::error_code error) {
              if (callback)
                  callback(error);
          });
}

asio::awaitable<ReadResult> BinaryMemoryOperationsControl::runRead()
{
    const AddressRange range{beginAddress(), endAddress()};
    const auto memory = createBinaryMemory();
    ProgressRelay progress(
        [this](std::uint32_t done, std::uint32_t total) { notify(Kind::Read, done, total); });
    // Awaited here rather than returned as an awaitable: memory and progress live in this frame
    // and are used by reference until the transfer is done.
    co_return co_await readRange(*memory, range, &progress);
}

// The data must be as long as the whole range, otherwise the result is invalid_argument.
asio::awaitable<std::error_code> BinaryMemoryOperationsControl::runWrite(const std::vector<std::byte>& data)
{
    const AddressRange range{beginAddress(), endAddress()};
    const auto memory = createBinaryMemory();
    ProgressRelay progress(
        [this](std::uint32_t done, std::uint32_t total) { notify(Kind::Write, done, total); });
    co_return co_await writeRange(*memory, range, asUnsigned(data), &progress);
}

// Erasing here means writing 0xFF over the range and reading it back. Observers therefore see a
// total of 200, the first half for writing and the second for the comparison.
asio::awaitable<std::error_code> BinaryMemoryOperationsControl::runErase()
{
    const AddressRange range{beginAddress(), endAddress()};
    const auto memory = createBinaryMemory();
    const std::vector<std::uint8_t> erased(range.size(), 0xFF);
    co_return co_await writeReadCompare(
        *memory, range, erased,
        [this](std::uint32_t done, std::uint32_t total) { notify(Kind::Erase, done, total); });
}

// Tests block by block: save the contents, write and compare three patterns, put the contents
// back. Between the first pattern and the restore the block's data exists only in saved, so a
// control that goes away in that time leaves a pattern in the device.
asio::awaitable<std::error_code> BinaryMemoryOperationsControl::runIntegrityCheck()
{
    const AddressRange range{beginAddress(), endAddress()};
    // Counts as success with nothing to check, whereas the other operations report not_supported.
    if (!range.usable())
        co_return std::error_code{};
    const std::uint32_t total = range.size();
    // The step is cut to what remains, so offset ends exactly at total. A range of two and a half
    // blocks takes three passes, the last one half as long.
    for (std::uint32_t offset = 0; offset < total; offset += std::min(kCheckBlock, total - offset)) {
        const AddressRange block{range.begin + offset,
                                 range.begin + offset + std::min(kCheckBlock, total - offset)};
        const auto memory = createBinaryMemory();
        const ReadResult saved = co_await readRange(*memory, block, nullptr);
        if (!saved)
            co_return saved.error();
        // The temporary pattern and the empty progress function live until this whole co_await
        // expression ends. Storing the awaitable first and awaiting it later would leave its span
        // and reference dangling.
        std::error_code failure =
            co_await writeReadCompare(*memory, block, makeAddressPattern(block.begin, block.size()), {});
        // 0x55 and 0xAA are complements, so together they drive each bit to both 0 and 1. After a
        // failure the remaining patterns are skipped.
        if (!failure)
            failure =
                co_await writeReadCompare(*memory, block, std::vector<std::uint8_t>(block.size(), 0x55), {});
        if (!failure)
            failure =
                co_await writeReadCompare(*memory, block, std::vector<std::uint8_t>(block.size(), 0xAA), {});
        // The block's own contents go back also after a failed pattern, before the failure is reported.
        const std::error_code restored = co_await writeRange(*memory, block, asUnsigned(*saved), nullptr);
        // A failed pattern takes precedence over a failed restore; only one of the two can be
        // reported.
        if (failure)
            co_return failure;
        if (restored)
            co_return restored;
        // Counted in bytes and only after the block is restored. The cap makes a short last block
        // report total, not more.
        notify(Kind::Check, std::min(offset + kCheckBlock, total), total);
    }
    co_return std::error_code{};
}

R2I4MemoryOperationsControlImpl::R2I4MemoryOperationsControlImpl(asio::any_io_executor executor, IVnaIO* io,
                                                                 const DeviceSpec* spec)
    : BinaryMemoryOperationsControl(std::move(executor), io, spec)
{}

std::uint32_t R2I4MemoryOperationsControlImpl::beginAddress() const
{
    return 0;
}

// The end is exclusive, as the block ranges of the integrity check show. A memoryTop of 0x10000
// gives 0xFFFF, so the last address read is 0xFFFE. The test for zero keeps 0 - 1 from wrapping to
// 0xFFFFFFFF.
std::uint32_t R2I4MemoryOperationsControlImpl::endAddress() const
{
    // One byte short of the limit, as the service tools have always read it.
    const std::uint32_t limit = spec() ? spec()->memoryTop : 0;
    return limit > 0 ? limit - 1 : 0;
}

// Replaces the plain memory object of the base class with one that also gets the flash
// write-enable step; the run coroutines pick it up through this override.
std::unique_ptr<IVnaBinaryMemory> R2I4MemoryOperationsControlImpl::createBinaryMemory() const
{
    return std::make_unique<VnaBinaryMemory>(currentIo(), flashWriteEnableStep());
}

namespace {

// The qa capability is tested before fy, so it wins if both are set. Revisions 3 and 5 span
// 0x80000 - 0x1000 = 0x7F000 bytes, other qa devices 0x3F000. Without a spec or either capability
// the range is a default one.
AddressRange qaRange(const DeviceSpec* spec)
{
    if (!spec)
        return {};
    const DeviceCapabilities capabilities(*spec);
    if (capabilities.qa) {
        const bool large = spec->hardwareRevision == 3 || spec->hardwareRevision == 5;
        return {0x1000, large ? 0x80000u : 0x40000u};
    }
    if (capabilities.fy)
        return {0, 0xFDFC0};
    return {};
}

} // namespace

// The range is worked out once here, so later changes to the spec do not move it.
QaMemoryOperationsControlImpl::QaMemoryOperationsControlImpl(asio::any_io_executor executor, IVnaIO* io,
                                                             const DeviceSpec* spec)
    : BinaryMemoryOperationsControl(std::move(executor), io, spec), m_range(qaRange(spec))
{}

std::uint32_t QaMemoryOperationsControlImpl::beginAddress() const
{
    return m_range.begin;
}

std::uint32_t QaMemoryOperationsControlImpl::endAddress() const
{
    return m_range.end;
}

} // namespace sdk::service
