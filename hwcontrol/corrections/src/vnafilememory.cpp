/*
 * Implements a small file store on top of device control requests: listing, reading, writing and
 * deleting files, plus the error category that reports its failures. Listing also records the
 * session identifier and the space figures; reads and deletes send that session with a file's
 * index, so they depend on an earlier listing. Commands that send data are followed by a status
 * request, since the transfer itself says nothing about whether the target accepted the command.
 * Files larger than one transfer are moved in blocks, with the offset sent along each time.
 */
#include <sdk/ivnaio.h>
#include <sdk/vnafilememory.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>

namespace sdk {

namespace {

// Words are little-endian whatever the host's byte order: bytes 01 02 00 00 give 1 + 2 * 256 =
// 513. The caller must make sure that four bytes exist from at onwards.
std::uint32_t fileWordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

// The inverse of fileWordAt, with the same need for four bytes from at onwards.
void putFileWord(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Zero becomes an empty error code, which tests as false, so callers can use it directly in an if.
// Values without a case of their own, 6 among them, end as invalidRequest.
std::error_code statusError(std::uint32_t status)
{
    switch (status) {
    case 0:
        return {};
    case 1:
        return FileMemoryError::sessionIdMismatch;
    case 2:
        return FileMemoryError::invalidFileIndex;
    case 3:
        return FileMemoryError::invalidFileOffset;
    case 4:
        return FileMemoryError::invalidFileSize;
    case 5:
        return FileMemoryError::internalIoError;
    case 7:
        return FileMemoryError::notEnoughSpace;
    default:
        return FileMemoryError::invalidRequest;
    }
}

// One counter for the whole process, started from the monotonic clock, so that two programs (or two runs)
// rarely start from the same identifier.
std::uint32_t nextTransferId()
{
    static std::atomic<std::uint32_t> counter{static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count())};
    // fetch_add returns the value before the increment in one atomic step, so writes started on
    // different threads get different identifiers until the 32-bit counter wraps.
    return counter.fetch_add(1);
}

std::error_code checkFileName(const std::string& name)
{
    // The name must be shorter than the field, not equal to it, which leaves room for the
    // terminating zero.
    if (name.size() >= VnaFileMemory::kNameField)
        return std::make_error_code(std::errc::filename_too_long);
    if (name.empty() || name == "." || name == "..")
        return std::make_error_code(std::errc::invalid_argument);
    for (const char c : name) {
        // Without the cast, a platform with signed char would see bytes from 0x80 up as negative
        // and refuse them as control characters, and with them UTF-8 names.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\')
            return std::make_error_code(std::errc::invalid_argument);
    }
    return {};
}

} // namespace

const char* FileMemoryErrorCategory::name() const noexcept
{
    return "vna_file_memory";
}

std::string FileMemoryErrorCategory::message(int value) const
{
    switch (static_cast<FileMemoryError>(value)) {
    case FileMemoryError::invalidHeader:
        return "Invalid header";
    case FileMemoryError::unsupportedVersion:
        return "Unsupported version";
    case FileMemoryError::sessionIdMismatch:
        return "Session ID mismatch";
    case FileMemoryError::invalidFileIndex:
        return "Invalid file index";
    case FileMemoryError::invalidFileSize:
        return "Invalid file size";
    case FileMemoryError::invalidFileOffset:
        return "Invalid file offset";
    case FileMemoryError::invalidRequest:
        return "Invalid request";
    case FileMemoryError::notEnoughSpace:
        return "Not enough space in file target filesystem";
    case FileMemoryError::internalIoError:
        return "Internal IO error";
    }
    // Reached for an integer that matches no enumerator, as an error code can carry any int.
    return "Unknown error";
}

const FileMemoryErrorCategory& FileMemoryErrorCategory::instance()
{
    // Error codes compare their categories by address, so there must be exactly one object.
    static const FileMemoryErrorCategory category;
    return category;
}

std::error_code make_error_code(FileMemoryError error)
{
    return {static_cast<int>(error), FileMemoryErrorCategory::instance()};
}

std::optional<std::uint32_t> toUint32(std::uint64_t value)
{
    if (value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The six words that follow the tag and version in a list reply, at offsets 8 to 28.
// readListHeader fills them by position, so the order of the fields must match the order of the
// words.
struct VnaFileMemory::ListHeader
{
    std::uint32_t session = 0;
    std::uint32_t files = 0;
    std::uint32_t firstAmount = 0;
    std::uint32_t first = 0;
    std::uint32_t entries = 0;
    std::uint32_t secondAmount = 0;
};

asio::awaitable<std::expected<VnaFileMemory::ListHeader, std::error_code>>
VnaFileMemory::readListHeader(std::uint32_t first, std::span<std::uint8_t> buffer)
{
    // Cleared so that a reply shorter than the buffer cannot leave an earlier page's tag and
    // entries to be taken as new. The buffer must hold at least 32 bytes, as the last word is read
    // at offset 28.
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    // The 32-bit start position is split over two 16-bit fields: 70000 is sent as index 4464 and
    // value 1, since 65536 + 4464 = 70000.
    if (const std::error_code error = co_await m_io->controlRequest(
            {.direction = 0,
             .request = static_cast<std::uint8_t>(FileMemoryRequest::list),
             .index = static_cast<std::uint16_t>(first & 0xFFFF),
             .value = static_cast<std::uint16_t>(first >> 16),
             .buffer = buffer}))
        co_return std::unexpected(error);
    if (std::memcmp(buffer.data(), "FLST", 4) != 0)
        co_return std::unexpected(make_error_code(FileMemoryError::invalidHeader));
    if (fileWordAt(buffer, 4) != 1)
        co_return std::unexpected(make_error_code(FileMemoryError::unsupportedVersion));
    co_return ListHeader{fileWordAt(buffer, 8),  fileWordAt(buffer, 12), fileWordAt(buffer, 16),
                         fileWordAt(buffer, 20), fileWordAt(buffer, 24), fileWordAt(buffer, 28)};
}

asio::awaitable<std::expected<std::vector<IVnaFileMemory::FileInfo>, std::error_code>> VnaFileMemory::fileList()
{
    // The first request asks for the header alone, to learn the number of files; the entries are
    // then fetched in pages with a buffer of fitting size.
    std::vector<std::uint8_t> buffer(kHeaderSize);
    const auto header = co_await readListHeader(0, buffer);
    if (!header)
        co_return std::unexpected(header.error());
    // readFile and deleteFile send this identifier together with FileInfo::index, so an entry
    // belongs with the listing it came from.
    m_sessionId = header->session;
    // The sum in 64 bits: the two amounts of a large target may together exceed 32 bits.
    m_spaceCache = SpaceInfo{header->firstAmount, header->secondAmount,
                             std::uint64_t{header->firstAmount} + header->secondAmount};
    std::vector<FileInfo> files;
    const std::uint32_t count = header->files;
    if (count == 0)
        co_return files;
    // Computed in 64 bits because the count is the target's word: 32 * 134217728 is 2^32 and would
    // wrap to 0 in 32 bits.
    const auto size =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{32} * count + kHeaderSize, kTransferSize));
    buffer.assign(size, 0);
    // A count far beyond what any target holds is not taken on trust for the reservation.
    files.reserve(std::min<std::uint32_t>(count, 4096));
    while (files.size() < count) {
        const auto collected = static_cast<std::uint32_t>(files.size());
        const auto page = co_await readListHeader(collected, buffer);
        if (!page)
            co_return std::unexpected(page.error());
        // Each page must continue the same listing exactly where the collected entries end; a
        // changed session would mix entries of two different listings.
        if (page->session != m_sessionId || page->first != collected)
            co_return std::unexpected(make_error_code(FileMemoryError::sessionIdMismatch));
        // A page of no entries would keep the loop running forever. Testing first against count
        // beforehand keeps the subtraction from wrapping, and the last test keeps each entry
        // inside the buffer.
        if (page->entries == 0 || page->first > count || page->entries > count - page->first ||
            page->entries > (size - kHeaderSize) / 32)
            co_return std::unexpected(make_error_code(FileMemoryError::invalidHeader));
        for (std::uint32_t i = 0; i < page->entries; ++i) {
            // An entry is 32 bytes: the size word, then the name field.
            const auto entry = std::span<const std::uint8_t>(buffer).subspan(kHeaderSize + 32 * std::size_t{i}, 32);
            const auto name = entry.subspan(4, kNameField);
            // A name that fills its field without a zero is taken whole, as find then returns the
            // end of the field.
            const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
            // The index is the position in the full listing, not in the page: entry 2 of a page
            // starting at 10 gets 12.
            files.push_back({std::string(name.begin(), end), fileWordAt(entry, 0), page->first + i});
        }
    }
    co_return files;
}

asio::awaitable<std::expected<IVnaFileMemory::SpaceInfo, std::error_code>> VnaFileMemory::spaceInfo()
{
    // Answers from the last header received, so a request is sent only if nothing has filled the
    // cache yet; fileList refreshes it.
    if (m_spaceCache)
        co_return *m_spaceCache;
    std::vector<std::uint8_t> buffer(kHeaderSize);
    const auto header = co_await readListHeader(0, buffer);
    if (!header)
        co_return std::unexpected(header.error());
    m_sessionId = header->session;
    m_spaceCache = SpaceInfo{header->firstAmount, header->secondAmount,
                             std::uint64_t{header->firstAmount} + header->secondAmount};
    co_return *m_spaceCache;
}

asio::awaitable<std::error_code> VnaFileMemory::readStatus()
{
    std::array<std::uint8_t, 8> reply{};
    if (const std::error_code error =
            co_await m_io->controlRequest({.direction = 0,
                                           .request = static_cast<std::uint8_t>(FileMemoryRequest::status),
                                           .buffer = reply}))
        co_return error;
    // The status word sits at offset 4. A failed transfer is reported above with its own error,
    // before the reply is looked at.
    co_return statusError(fileWordAt(reply, 4));
}

asio::awaitable<std::expected<std::vector<std::byte>, std::error_code>>
VnaFileMemory::readFile(const FileInfo& file, utils::IProgressReport* progress)
{
    // Each block takes three requests in fixed order: a setup naming the range, a status check,
    // and the data itself. file is held by reference across the suspensions, so it must outlive
    // the awaited call. An empty file skips the checks and the loop and returns an empty vector.
    if (file.size > 0) {
        // A damaged directory entry may give any size, and a damaged list header any room: no file is
        // larger than the whole target as it reports itself, nor than the memory the model has; the
        // result is not allocated before the size passed both tests.
        const auto space = co_await spaceInfo();
        if (!space)
            co_return std::unexpected(space.error());
        if (file.size > space->total || file.size > m_capacity)
            co_return std::unexpected(make_error_code(FileMemoryError::invalidFileSize));
    }
    std::vector<std::byte> result(file.size);
    // Sized for the whole file if it fits in one transfer, so 10 bytes need a buffer of
    // kHeaderSize + 10. The sum is taken in 64 bits, as a size near the 32-bit limit would wrap.
    const auto transfer =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{file.size} + kHeaderSize, kTransferSize));
    const std::uint32_t capacity = transfer - kHeaderSize;
    std::uint32_t done = 0;
    if (progress)
        progress->progressChanged({file.size, done});
    std::vector<std::uint8_t> buffer(transfer);
    while (done < file.size) {
        // The last block asks only for what remains, which also limits what the reply may deliver.
        const std::uint32_t wanted = std::min(capacity, file.size - done);
        std::array<std::uint8_t, 16> setup{};
        putFileWord(setup, 0, m_sessionId);
        putFileWord(setup, 4, file.index);
        putFileWord(setup, 8, done);
        putFileWord(setup, 12, wanted);
        if (const std::error_code error =
                co_await m_io->controlRequest({.direction = 1,
                                               .request = static_cast<std::uint8_t>(FileMemoryRequest::readSetup),
                                               .data = setup}))
            co_return std::unexpected(error);
        if (const std::error_code error = co_await readStatus())
            co_return std::unexpected(error);
        // Without clearing, a short reply could leave the previous block's header and data
        // standing.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        if (const std::error_code error =
                co_await m_io->controlRequest({.direction = 0,
                                               .request = static_cast<std::uint8_t>(FileMemoryRequest::readData),
                                               .buffer = buffer}))
            co_return std::unexpected(error);
        if (std::memcmp(buffer.data(), "FLRD", 4) != 0 || fileWordAt(buffer, 8) != 0)
            co_return std::unexpected(make_error_code(FileMemoryError::invalidHeader));
        if (fileWordAt(buffer, 4) != 1)
            co_return std::unexpected(make_error_code(FileMemoryError::unsupportedVersion));
        // Index, full size and offset in the reply must repeat those of the request; this catches
        // an answer that belongs to another file or block before its bytes are copied.
        if (fileWordAt(buffer, 12) != file.index)
            co_return std::unexpected(make_error_code(FileMemoryError::invalidFileIndex));
        if (fileWordAt(buffer, 20) != file.size)
            co_return std::unexpected(make_error_code(FileMemoryError::invalidFileSize));
        if (fileWordAt(buffer, 24) != done)
            co_return std::unexpected(make_error_code(FileMemoryError::invalidFileOffset));
        // A block may be shorter than asked: if 100 bytes are wanted and 60 arrive, the next round
        // asks for 40 from offset 60 on.
        const std::uint32_t length = fileWordAt(buffer, 16);
        // A reply of no data would repeat the same request without end.
        if (length == 0 || length > wanted)
            co_return std::unexpected(make_error_code(FileMemoryError::invalidFileSize));
        // Both ends of the copy stay in bounds, since length is at most wanted, and wanted is at
        // most the buffer's capacity and the rest of the file.
        std::memcpy(result.data() + done, buffer.data() + kHeaderSize, length);
        done += length;
        if (progress)
            progress->progressChanged({file.size, done});
    }
    co_return result;
}

asio::awaitable<std::expected<void, std::error_code>>
VnaFileMemory::writeFile(const std::string& name, std::span<const std::byte> data, utils::IProgressReport* progress)
{
    if (const std::error_code error = checkFileName(name))
        co_return std::unexpected(error);
    // Sizes and offsets travel as 32-bit words, so longer data is refused before any request is
    // sent.
    const auto size = toUint32(data.size());
    if (!size)
        co_return std::unexpected(make_error_code(FileMemoryError::invalidFileSize));
    const std::uint32_t id = nextTransferId();
    std::uint32_t sent = 0;
    if (progress)
        progress->progressChanged({*size, sent});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());

    // The opening request carries the name, the total size and as much data as fits. Empty data
    // still sends it, with no payload, and the loop below does not run.
    const std::uint32_t first = std::min(*size, kTransferSize - kWriteHeaderSize);
    // Zero filling supplies the terminator and padding after the name.
    std::vector<std::uint8_t> request(kWriteHeaderSize + first, 0);
    putFileWord(request, 0, id);
    putFileWord(request, 4, *size);
    putFileWord(request, 8, first);
    std::memcpy(request.data() + 12, name.data(), name.size());
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (first > 0)
        std::memcpy(request.data() + kWriteHeaderSize, bytes, first);
    if (const std::error_code error =
            co_await m_io->controlRequest({.direction = 1,
                                           .request = static_cast<std::uint8_t>(FileMemoryRequest::writeBegin),
                                           .data = request}))
        co_return std::unexpected(error);
    if (const std::error_code error = co_await readStatus())
        co_return std::unexpected(error);
    sent = first;
    if (progress)
        progress->progressChanged({*size, sent});

    while (sent < *size) {
        // Further blocks carry no name: the shared id ties them to the opening request, and the
        // offset word says where their data goes.
        const std::uint32_t length = std::min(kTransferSize - kContinueHeaderSize, *size - sent);
        request.assign(kContinueHeaderSize + length, 0);
        putFileWord(request, 0, id);
        putFileWord(request, 4, sent);
        putFileWord(request, 8, length);
        std::memcpy(request.data() + kContinueHeaderSize, bytes + sent, length);
        if (const std::error_code error = co_await m_io->controlRequest(
                {.direction = 1,
                 .request = static_cast<std::uint8_t>(FileMemoryRequest::writeContinue),
                 .data = request}))
            co_return std::unexpected(error);
        if (const std::error_code error = co_await readStatus())
            co_return std::unexpected(error);
        // Progress advances only after the target's status was good, so it counts accepted bytes,
        // not merely sent ones.
        sent += length;
        if (progress)
            progress->progressChanged({*size, sent});
    }
    co_return std::expected<void, std::error_code>{};
}

asio::awaitable<std::expected<void, std::error_code>> VnaFileMemory::deleteFile(const FileInfo& file)
{
    // The file is identified by session and index alone; its name is not sent, so an outdated
    // index could point at another file.
    std::array<std::uint8_t, 8> record{};
    putFileWord(record, 0, m_sessionId);
    putFileWord(record, 4, file.index);
    if (const std::error_code error =
            co_await m_io->controlRequest({.direction = 1,
                                           .request = static_cast<std::uint8_t>(FileMemoryRequest::remove),
                                           .data = record}))
        co_return std::unexpected(error);
    if (const std::error_code error = co_await readStatus())
        co_return std::unexpected(error);
    co_return std::expected<void, std::error_code>{};
}

asio::awaitable<std::error_code> removeMatchingFiles(IVnaFileMemory* memory, const std::regex& pattern)
{
    // The list is fetched again after each deletion, because indexes and session from before it
    // may no longer hold. Two matching files thus take three listings and two deletions. The
    // pattern must match the whole name, and the first error ends the loop with earlier deletions
    // done.
    for (;;) {
        const auto files = co_await memory->fileList();
        if (!files)
            co_return files.error();
        const auto match = std::ranges::find_if(
            *files, [&](const IVnaFileMemory::FileInfo& file) { return std::regex_match(file.name, pattern); });
        if (match == files->end())
            co_return std::error_code{};
        if (const auto removed = co_await memory->deleteFile(*match); !removed)
            co_return removed.error();
    }
}

} // namespace sdk
