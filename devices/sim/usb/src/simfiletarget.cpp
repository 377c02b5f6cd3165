/*
 * Simulates the device end of a file store driven by control requests. Listing answers at once,
 * while reading takes two steps: readSetup leaves a pending read that readData consumes. A write
 * opens with writeBegin, grows through writeContinue and enters m_files only when the announced
 * size is reached. Requests that send data leave their result in m_status, which the host fetches
 * with kStatus. The setters arm faults and overrides for later requests. m_mutex guards this
 * state; the private handlers and usedLocked expect the caller to hold it.
 */
#include <dud/devices/simusb/simfiletarget.h>

#include <algorithm>
#include <cstring>

namespace dud::devices::simusb {

using sdk::usb::TransferStatus;

namespace {

// Little-endian and without a length check, so callers must have made sure of four bytes at the
// offset. The bytes 20 01 00 00 (hex) give 0x20 + 0x100 = 288.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

void putWord(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The name of a 28-byte field: up to its NUL; none when the field has no NUL or the name is empty.
std::optional<std::string> nameOfField(std::span<const std::uint8_t> field)
{
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (end == field.end() || end == field.begin())
        return std::nullopt;
    return std::string(field.begin(), end);
}

} // namespace

SimFileTarget::SimFileTarget(std::uint32_t session) : m_session(session) {}

std::optional<SimFileTarget::Answer> SimFileTarget::control(const sdk::usb::ControlRequest& setup,
                                                            std::span<const std::uint8_t> data,
                                                            std::span<std::uint8_t> reply)
{
    // An empty optional means the request belongs to someone else, whereas a Stall refuses one of
    // our own. The range test relies on kList being the lowest code and kStatus the highest.
    if (setup.request < kList || setup.request > kStatus)
        return std::nullopt;
    const bool in = setup.request == kList || setup.request == kReadData || setup.request == kStatus;
    // Direction 0 carries data to the host, so it has to go with the three requests that fill the
    // reply and with no others.
    if ((setup.direction == 0) != in)
        return Answer{TransferStatus::Stall};
    std::lock_guard lock(m_mutex);
    switch (setup.request) {
    case kList:
        return list(setup, reply);
    case kReadData:
        return readData(reply);
    // Reading the status does not clear it: the word stays until another request overwrites it.
    case kStatus:
        if (reply.size() < 8)
            return Answer{TransferStatus::Stall};
        putWord(reply, 0, 0);
        putWord(reply, 4, m_status);
        return Answer{TransferStatus::Completed, 8};
    default:
        break;
    }
    // The requests that send data; malformed ones stall, the others leave a status word.
    const std::size_t fixed = setup.request == kReadSetup       ? 16
                              : setup.request == kWriteBegin    ? 40
                              : setup.request == kWriteContinue ? 12
                                                                : 8;
    const bool exact = setup.request == kReadSetup || setup.request == kRemove;
    if (data.size() < fixed || (exact && data.size() != fixed))
        return Answer{TransferStatus::Stall};
    // An armed status replaces the handler altogether: nothing is stored or removed, and a pending
    // read or write stays as it was. It serves one request, and a malformed one stalls above
    // without using it up.
    if (m_nextStatus) {
        m_status = *m_nextStatus;
        m_nextStatus.reset();
        return Answer{};
    }
    switch (setup.request) {
    case kReadSetup:
        m_status = readSetup(data);
        break;
    case kWriteBegin:
        m_status = writeBegin(data);
        break;
    case kWriteContinue:
        m_status = writeContinue(data);
        break;
    default:
        m_status = remove(data);
        break;
    }
    return Answer{};
}

SimFileTarget::Answer SimFileTarget::list(const sdk::usb::ControlRequest& setup, std::span<std::uint8_t> reply)
{
    if (reply.size() < 32)
        return Answer{TransferStatus::Stall};
    // The index of the first file wanted is split over two setup fields, high half in value: value
    // 1 and index 2 mean file 65538.
    const std::uint32_t first = std::uint32_t(setup.value) << 16 | setup.index;
    const auto count = static_cast<std::uint32_t>(m_files.size());
    std::uint32_t entries = 0;
    // As many 32-byte entries as fit behind the 32-byte header. A 100-byte reply has room for (100
    // - 32) / 32 = 2, but with 5 files and first 4 only one is left. A first beyond the end keeps
    // 0 entries, as count - first would wrap.
    if (first < count)
        entries = std::min<std::uint32_t>(static_cast<std::uint32_t>((reply.size() - 32) / 32), count - first);
    // Waits for a reply with room for at least one entry, so a header-only query does not use it
    // up. The header still gives the true file count.
    if (m_emptyNextList && reply.size() >= 64) {
        m_emptyNextList = false;
        entries = 0;
    }
    std::fill(reply.begin(), reply.begin() + 32, std::uint8_t{0});
    std::memcpy(reply.data(), "FLST", 4);
    putWord(reply, 4, 1);
    putWord(reply, 8, m_session);
    putWord(reply, 12, count);
    const std::uint32_t used = usedLocked();
    putWord(reply, 16, m_amounts ? m_amounts->first : used);
    putWord(reply, 20, first);
    putWord(reply, 24, entries);
    // putFile ignores the capacity, so the files may exceed it; the free amount then stays at 0
    // instead of wrapping.
    putWord(reply, 28, m_amounts ? m_amounts->second : (m_capacity > used ? m_capacity - used : 0));
    for (std::uint32_t i = 0; i < entries; ++i) {
        const File& file = m_files[first + i];
        const auto entry = reply.subspan(32 + 32 * std::size_t{i}, 32);
        std::fill(entry.begin(), entry.end(), std::uint8_t{0});
        const auto listed = m_listedSizes.find(file.name);
        // An override changes only the size shown in the list; readData still reports and serves
        // the real one.
        putWord(entry, 0,
                listed != m_listedSizes.end() ? listed->second : static_cast<std::uint32_t>(file.data.size()));
        std::copy_n(file.name.begin(), std::min(file.name.size(), kNameField), entry.begin() + 4);
    }
    m_status = Ok;
    // The change comes after the header was filled, so the host holds the old session and its next
    // readSetup or remove with it gets SessionMismatch.
    if (m_sessionChangeAfterList) {
        m_sessionChangeAfterList = false;
        // Unsigned arithmetic wraps at 32 bits. With an odd multiplier and an odd addend the
        // difference between new and old is odd, so the session never maps to itself; 0 becomes
        // 1013904223.
        m_session = m_session * 1664525u + 1013904223u;
    }
    return Answer{TransferStatus::Completed, 32 + 32 * std::size_t{entries}};
}

std::uint32_t SimFileTarget::readSetup(std::span<const std::uint8_t> data)
{
    // Dropped before the checks, so a refused setup cannot leave an earlier read for readData to
    // serve.
    m_read.reset();
    const std::uint32_t session = wordAt(data, 0);
    const std::uint32_t index = wordAt(data, 4);
    const std::uint32_t offset = wordAt(data, 8);
    const std::uint32_t length = wordAt(data, 12);
    if (session != m_session)
        return SessionMismatch;
    if (index >= m_files.size())
        return BadIndex;
    // An offset equal to the size is accepted and yields an empty read, which also lets an empty
    // file be read at 0. The length is not checked here; readData clips it.
    if (offset > m_files[index].data.size())
        return BadOffset;
    m_read = PendingRead{index, offset, length};
    return Ok;
}

// Each successful setup serves one reply, so a second call without a new readSetup stalls. A stall
// for a short reply keeps the pending read and leaves m_status alone.
SimFileTarget::Answer SimFileTarget::readData(std::span<std::uint8_t> reply)
{
    if (!m_read || reply.size() < 32 || m_read->index >= m_files.size())
        return Answer{TransferStatus::Stall};
    const PendingRead read = *m_read;
    m_read.reset();
    const File& file = m_files[read.index];
    const auto size = static_cast<std::uint32_t>(file.data.size());
    // The smallest of what was asked, what the reply holds and what the file has left: length 64
    // at offset 80 of a 100-byte file, with a 96-byte reply, gives min(64, 64, 20) = 20.
    std::uint32_t length = std::min({read.length, static_cast<std::uint32_t>(reply.size() - 32),
                                     read.offset <= size ? size - read.offset : 0u});
    if (m_emptyNextRead) {
        m_emptyNextRead = false;
        length = 0;
    }
    std::fill(reply.begin(), reply.begin() + 32, std::uint8_t{0});
    std::memcpy(reply.data(), "FLRD", 4);
    putWord(reply, 4, 1);
    putWord(reply, 8, 0);
    putWord(reply, 12, read.index);
    putWord(reply, 16, length);
    putWord(reply, 20, size);
    putWord(reply, 24, read.offset);
    std::copy_n(file.data.begin() + read.offset, length, reply.begin() + 32);
    m_status = Ok;
    return Answer{TransferStatus::Completed, 32 + std::size_t{length}};
}

std::uint32_t SimFileTarget::writeBegin(std::span<const std::uint8_t> data)
{
    // A new begin abandons an unfinished write even when it is itself refused below.
    m_write.reset();
    const std::uint32_t id = wordAt(data, 0);
    const std::uint32_t size = wordAt(data, 4);
    const std::uint32_t first = wordAt(data, 8);
    const auto name = nameOfField(data.subspan(12, kNameField));
    if (!name || first != data.size() - 40)
        return InvalidRequest;
    if (first > size)
        return BadSize;
    // Unlike the one-shot faults, this refusal stays in force until setRefusedWrite changes it.
    if (m_refusedWrite && m_refusedWrite->first == *name)
        return m_refusedWrite->second;
    const auto existing =
        std::find_if(m_files.begin(), m_files.end(), [&](const File& f) { return f.name == *name; });
    // A file being replaced gives its space back in the sum. With capacity 1000 and 900 used, 300
    // of it by the old file, a new size of 400 just fits: 600 + 400. The entry limit applies only
    // to new names.
    const std::uint64_t usedOthers = usedLocked() - (existing != m_files.end() ? existing->data.size() : 0);
    if (usedOthers + size > m_capacity || (existing == m_files.end() && m_files.size() >= m_entries))
        return NoSpace;
    m_write = PendingWrite{id, *name, size, {}};
    m_write->data.reserve(size);
    // A size of 0 completes here, with no writeContinue to follow.
    return storeChunk(data.subspan(40));
}

std::uint32_t SimFileTarget::writeContinue(std::span<const std::uint8_t> data)
{
    const std::uint32_t id = wordAt(data, 0);
    const std::uint32_t offset = wordAt(data, 4);
    const std::uint32_t length = wordAt(data, 8);
    if (!m_write || m_write->id != id)
        return InvalidRequest;
    // Chunks must follow on without gap or repeat. A refusal here or below keeps the pending
    // write, so the host can go on from the right offset.
    if (offset != m_write->data.size())
        return BadOffset;
    if (length != data.size() - 12 || std::uint64_t{offset} + length > m_write->size)
        return BadSize;
    return storeChunk(data.subspan(12));
}

std::uint32_t SimFileTarget::storeChunk(std::span<const std::uint8_t> bytes)
{
    PendingWrite& write = *m_write;
    // The limit counts the bytes of one write, not of the whole store. With a limit of 100 and
    // chunks of 64, the first is kept and the second fails at 128; reaching the limit exactly
    // passes.
    if (m_failAfter && write.data.size() + bytes.size() > *m_failAfter) {
        // The medium gives up part-way: what was written before stays unfinished and is dropped.
        m_failAfter.reset();
        m_write.reset();
        return InternalIoError;
    }
    write.data.insert(write.data.end(), bytes.begin(), bytes.end());
    // Until this point an old file of that name keeps its contents. The name is looked up again
    // because the files may have changed between chunks.
    if (write.data.size() == write.size) {
        const auto existing =
            std::find_if(m_files.begin(), m_files.end(), [&](const File& f) { return f.name == write.name; });
        if (existing != m_files.end())
            existing->data = std::move(write.data);
        else
            m_files.push_back({write.name, std::move(write.data)});
        // Has to come last, since write refers into m_write.
        m_write.reset();
    }
    return Ok;
}

std::uint32_t SimFileTarget::remove(std::span<const std::uint8_t> data)
{
    const std::uint32_t session = wordAt(data, 0);
    const std::uint32_t index = wordAt(data, 4);
    if (session != m_session)
        return SessionMismatch;
    if (index >= m_files.size())
        return BadIndex;
    // Later files move down one index while the session stays the same. A pending read is dropped
    // because its index may now mean another file.
    m_files.erase(m_files.begin() + index);
    m_read.reset();
    return Ok;
}

// Sums in 64 bits and caps the result at 0xFFFFFFFF, so a large total does not wrap to a small
// one.
std::uint32_t SimFileTarget::usedLocked() const
{
    std::uint64_t used = 0;
    for (const File& file : m_files)
        used += file.data.size();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(used, 0xFFFFFFFFu));
}

std::vector<SimFileTarget::File> SimFileTarget::files() const
{
    std::lock_guard lock(m_mutex);
    return m_files;
}

std::optional<SimFileTarget::File> SimFileTarget::file(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    for (const File& f : m_files)
        if (f.name == name)
            return f;
    return std::nullopt;
}

// Bypasses the capacity, the entry limit and the armed write faults. Session and status stay
// unchanged.
void SimFileTarget::putFile(const std::string& name, std::vector<std::uint8_t> data)
{
    std::lock_guard lock(m_mutex);
    for (File& f : m_files)
        if (f.name == name) {
            f.data = std::move(data);
            return;
        }
    m_files.push_back({name, std::move(data)});
}

// Transfers in progress go with the files, but the session, the last status and the armed faults
// remain.
void SimFileTarget::clear()
{
    std::lock_guard lock(m_mutex);
    m_files.clear();
    m_read.reset();
    m_write.reset();
}

std::uint32_t SimFileTarget::session() const
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

void SimFileTarget::setSession(std::uint32_t session)
{
    std::lock_guard lock(m_mutex);
    m_session = session;
}

void SimFileTarget::newSession()
{
    std::lock_guard lock(m_mutex);
    m_session = m_session * 1664525u + 1013904223u;
}

// Tested only when a write begins; files already stored stay even if they exceed the new limits.
void SimFileTarget::setCapacity(std::uint32_t bytes, std::uint32_t entries)
{
    std::lock_guard lock(m_mutex);
    m_capacity = bytes;
    m_entries = entries;
}

std::uint32_t SimFileTarget::usedBytes() const
{
    std::lock_guard lock(m_mutex);
    return usedLocked();
}

void SimFileTarget::setNextStatus(std::uint32_t status)
{
    std::lock_guard lock(m_mutex);
    m_nextStatus = status;
}

void SimFileTarget::setEmptyNextRead()
{
    std::lock_guard lock(m_mutex);
    m_emptyNextRead = true;
}

void SimFileTarget::setSessionChangeAfterNextList()
{
    std::lock_guard lock(m_mutex);
    m_sessionChangeAfterList = true;
}

void SimFileTarget::setEmptyNextList()
{
    std::lock_guard lock(m_mutex);
    m_emptyNextList = true;
}

void SimFileTarget::setWriteFailureAfter(std::uint32_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_failAfter = bytes;
}

void SimFileTarget::setRefusedWrite(std::optional<std::string> name, std::uint32_t status)
{
    std::lock_guard lock(m_mutex);
    if (name)
        m_refusedWrite.emplace(std::move(*name), status);
    else
        m_refusedWrite.reset();
}

void SimFileTarget::setSpaceAmounts(std::optional<std::pair<std::uint32_t, std::uint32_t>> amounts)
{
    std::lock_guard lock(m_mutex);
    m_amounts = amounts;
}

// Kept by name, so an override may be set before the file exists and outlasts its removal.
void SimFileTarget::setListedSize(const std::string& name, std::optional<std::uint32_t> size)
{
    std::lock_guard lock(m_mutex);
    if (size)
        m_listedSizes[name] = *size;
    else
        m_listedSizes.erase(name);
}

} // namespace dud::devices::simusb
