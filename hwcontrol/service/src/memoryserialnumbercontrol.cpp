/*
 * Reads and replaces the serial number kept in the header of a flash image. A read goes straight
 * to a reader made by the device factory. A write goes through the write queue to writeImage,
 * which reads the stored header, takes the data blocks from the power module or from the flash,
 * puts in the new number and writes the whole image again. The io pointer and the observer list
 * are changed on the executor, so the other methods hop there before they use them.
 */
#include <sdk/devicespecregistry.h>
#include <sdk/executesync.h>
#include <sdk/fy/fyflashimage.h>
#include <sdk/fy/fypowermodules.h>
#include <sdk/writequeue.h>
#include <sdk/idevicebinder.h>
#include <sdk/memoryserialnumbercontrol.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/vnadevicefactory.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <expected>

namespace sdk::service {

namespace {

// Stores the value low byte first, whatever the byte order of the host: 0x01020304 becomes 04 03
// 02 01. The span must hold four bytes from the offset on, as nothing here checks it.
void putWord32(std::span<std::uint8_t> at, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

// Sets the marker, serial number 0 and format 1, and clears from the date up to kInformationSize.
// Bytes outside these ranges keep their old values, which is why writeImage zeroes the whole array
// before the call.
void initFlashHeader(std::span<std::uint8_t> header)
{
    header[0] = fy::kImageMarker;
    putWord32(header, fy::kSerialAt, 0);
    putWord32(header, fy::kFormatAt, 1);
    std::fill(header.begin() + fy::kDateAt, header.begin() + fy::kInformationSize, std::uint8_t{0});
}

// The text must be a zero-terminated string. One that is too long for the field is cut without an
// error.
void setFlashHeaderDate(std::span<std::uint8_t> header, const char* text)
{
    // The whole field is cleared first, so a shorter text leaves no tail of an older one, and the
    // copy of at most kDateSize - 1 bytes always leaves a closing zero.
    std::fill_n(header.begin() + fy::kDateAt, fy::kDateSize, std::uint8_t{0});
    const std::size_t length = std::min<std::size_t>(std::strlen(text), fy::kDateSize - 1);
    std::memcpy(header.data() + fy::kDateAt, text, length);
}

// Decides header size and block count for the whole of writeImage. The first model has four blocks
// at any revision, the listed ones only at revision 2: "jom4817" gives true with revision 2 and
// false with revision 1.
bool usesFourBlockImage(Model model, std::int32_t hardwareRevision)
{
    if (model == Model("olp7364"))
        return true;
    if (hardwareRevision != 2)
        return false;
    for (const char* name : {"jom7364", "jom4817", "kesh7364", "kesh4817", "kesh3168"})
        if (model == Model(name))
            return true;
    return false;
}

FyMemorySerialNumberControlImpl::FyMemorySerialNumberControlImpl(asio::any_io_executor executor, IVnaIO* io,
                                                                 Model model, std::int32_t hardwareRevision,
                                                                 const FyPowerModule* powerModule,
                                                                 std::shared_ptr<WriteQueue> writes)
    : m_executor(std::move(executor)), m_io(io), m_model(model), m_hardwareRevision(hardwareRevision),
      m_powerModule(powerModule)
{
    // Without a queue from the caller the control makes its own. It must use m_executor here,
    // because the executor parameter has already been moved from.
    m_writes = writes ? std::move(writes) : std::make_shared<WriteQueue>(m_executor);
}

bool FyMemorySerialNumberControlImpl::isAvailable() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_io != nullptr; });
}

void FyMemorySerialNumberControlImpl::setIo(IVnaIO* io)
{
    executeSync(m_executor, weak_from_this(), [this, io] { m_io = io; });
}

void FyMemorySerialNumberControlImpl::addObserver(Observer* observer)
{
    executeSync(m_executor, weak_from_this(), [this, observer] { m_observers.push_back(observer); });
}

// Removes every entry equal to the pointer, so an observer added twice is gone after one call. The
// list holds plain pointers, so an observer has to be removed before it is destroyed.
void FyMemorySerialNumberControlImpl::removeObserver(Observer* observer)
{
    executeSync(m_executor, weak_from_this(), [this, observer] { std::erase(m_observers, observer); });
}

void FyMemorySerialNumberControlImpl::serialNumber(
    std::function<void(std::uint32_t, std::error_code)> callback)
{
    spawnDetached(m_executor, weak_from_this(),
                  [this, callback = std::move(callback)]() -> asio::awaitable<void> {
                      // Tested inside the coroutine and not in the caller, since setIo may replace
                      // the pointer before this work gets to run.
                      if (!m_io) {
                          callback(0, std::make_error_code(std::errc::io_error));
                          co_return;
                      }
                      const DeviceSpec* spec = deviceSpecRegistry().findByModel(m_model);
                      const auto reader = vnaDeviceFactory().createSerialReader(m_io, spec);
                      const SerialNumberResult serial = co_await reader->readSerialNumber();
                      if (serial)
                          callback(*serial, {});
                      else
                          callback(0, serial.error());
                  });
}

void FyMemorySerialNumberControlImpl::writeSerialNumber(std::uint32_t serial,
                                                        std::function<void(std::error_code)> callback)
{
    // The queued work holds a strong reference, so the object outlives a write still waiting in
    // the queue. This needs the object to be owned by a shared_ptr; otherwise shared_from_this
    // throws.
    std::shared_ptr<FyMemorySerialNumberControlImpl> self = shared_from_this();
    executeAsync(m_executor, self, [self, serial, callback = std::move(callback)]() mutable {
        self->m_writes->enqueue([self, serial, callback = std::move(callback)]() -> asio::awaitable<void> {
            std::error_code result;
            // An exception becomes io_error, so the callback still hears of a write that ended by
            // throwing.
            try {
                result = co_await self->writeImage(serial);
            } catch (const std::exception&) {
                result = std::make_error_code(std::errc::io_error);
            }
            if (callback)
                callback(result);
        });
    });
}

// Builds the blocks in the order the pack functions take them: factory records, power table,
// frequency plan, table entries. Without a power module the right number of empty blocks comes
// back.
std::vector<std::vector<std::uint8_t>> FyMemorySerialNumberControlImpl::currentBlocks(bool fourBlocks) const
{
    std::vector<std::vector<std::uint8_t>> blocks(fourBlocks ? 4 : 2);
    if (!m_powerModule)
        return blocks;
    const IFyFactoryCalibrationTable& factory = m_powerModule->factoryTable();
    // The records are joined end to end with nothing between them; an invalid factory table leaves
    // block 0 empty.
    if (factory.isValid())
        for (const auto& record : factory.records())
            blocks[0].insert(blocks[0].end(), record.begin(), record.end());
    blocks[1] = FyPowerModule::serializeTable(m_powerModule->powerTable());
    if (fourBlocks) {
        blocks[2] = FyIfswTables::toBlock(m_powerModule->ifswTables().frequencyPlan());
        blocks[3] = FyIfswTables::toBlock(m_powerModule->ifswTables().tableEntries());
    }
    return blocks;
}

// One filled source is enough for true, and writeImage then takes all blocks from the module, not
// only the filled one.
bool FyMemorySerialNumberControlImpl::moduleHoldsImage(bool fourBlocks) const
{
    if (!m_powerModule)
        return false;
    if (m_powerModule->factoryTable().isValid() || !m_powerModule->powerTable().isEmpty())
        return true;
    // These two tables count only in the four-block layout, as the two-block image has no place
    // for them.
    return fourBlocks && (!m_powerModule->ifswTables().frequencyPlan().empty() ||
                          !m_powerModule->ifswTables().tableEntries().empty());
}

namespace {

// The blocks the stored image's table names, read from the flash; a damaged table is "general" error 2.
asio::awaitable<std::expected<std::vector<std::vector<std::uint8_t>>, std::error_code>>
readStoredFyBlocks(VnaBinaryMemory& memory, std::span<const std::uint8_t> header, int count)
{
    const auto table = fy::readBlockTable(header, count, fy::kMaxImageSize);
    if (!table)
        co_return std::unexpected(table.error());
    std::vector<std::vector<std::uint8_t>> blocks;
    for (const fy::BlockEntry& entry : *table) {
        std::vector<std::uint8_t> block(entry.length);
        // A block of length zero needs no read but is still added, so that each block keeps its
        // index.
        if (!block.empty())
            if (const auto error = co_await memory.read(entry.offset, block, nullptr))
                co_return std::unexpected(error);
        blocks.push_back(std::move(block));
    }
    co_return blocks;
}

} // namespace

asio::awaitable<std::error_code> FyMemorySerialNumberControlImpl::writeImage(std::uint32_t serial)
{
    if (!m_io)
        co_return std::make_error_code(std::errc::io_error);
    // The pointer is copied once, so the reads and the final write use the same io even if setIo
    // runs while the coroutine is suspended.
    IVnaIO* io = m_io;
    const bool fourBlocks = usesFourBlockImage(m_model, m_hardwareRevision);
    // Sized for the larger header; with two blocks only the first headerSize bytes are read and
    // packed.
    std::array<std::uint8_t, fy::kFourBlockHeaderSize> header{};
    const std::size_t headerSize = fourBlocks ? fy::kFourBlockHeaderSize : fy::kTwoBlockHeaderSize;
    VnaBinaryMemory memory(io);
    if (const auto error = co_await memory.read(0, std::span(header.data(), headerSize), nullptr))
        co_return error;

    std::vector<std::vector<std::uint8_t>> blocks(fourBlocks ? 4 : 2);
    if (header[0] == fy::kImageMarker) {
        // An update keeps the header as it is but for the serial number and the block table; the blocks come
        // from the power module, or stay as stored while the module holds nothing of them.
        if (moduleHoldsImage(fourBlocks)) {
            blocks = currentBlocks(fourBlocks);
        } else {
            // The old blocks must be in memory before the write starts, because the new image goes
            // over the same flash from address 0.
            auto stored = co_await readStoredFyBlocks(memory, std::span(header.data(), headerSize), fourBlocks ? 4 : 2);
            if (!stored)
                co_return stored.error();
            blocks = std::move(*stored);
        }
    } else {
        // Without the marker the bytes just read are no header, so they are dropped and the image
        // is built with empty blocks.
        header.fill(0);
        initFlashHeader(header);
        setFlashHeaderDate(header, fy::kNoDate);
    }
    // Has to follow both branches, since initFlashHeader sets the serial number to 0.
    putWord32(header, fy::kSerialAt, serial);
    std::vector<std::uint8_t> image;
    if (fourBlocks)
        image = fy::packFourBlockImage(std::span<std::uint8_t, fy::kFourBlockHeaderSize>(header), blocks[0],
                                       blocks[1], blocks[2], blocks[3]);
    else
        image =
            fy::packTwoBlockImage(std::span<std::uint8_t, fy::kTwoBlockHeaderSize>(header.data(), headerSize),
                                  blocks[0], blocks[1]);
    FyFlashWriteCallbacks callbacks;
    callbacks.progress = [this](unsigned done, unsigned total) {
        // Works on a copy, so an observer may add or remove observers from within its callback
        // without breaking the loop.
        const std::vector<Observer*> observers = m_observers;
        for (Observer* observer : observers)
            observer->onWriteProgress(done, total);
    };
    // Awaited here and not handed on, so that image stays alive in this frame until the write has
    // ended.
    co_return co_await writeToFyFlash(io, image, 0, std::move(callbacks));
}

} // namespace sdk::service
