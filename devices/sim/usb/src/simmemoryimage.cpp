/*
 * Holds a device memory as a byte vector in which 0xFF stands for erased or absent bytes. The
 * block writers assemble their bytes, checksums included, and pass them to write(), which enlarges
 * the image when needed; read() accepts addresses past the end. The basic operations each take the
 * mutex, so the functions built on them do not hold it while calling them. The address of the
 * serial number is remembered so that a full erase can keep it.
 */
#include <dud/devices/simusb/simmemoryimage.h>

#include <sdk/devicespec.h>
#include <sdk/utils/crc.h>

#include <algorithm>
#include <cstdio>

namespace dud::devices::simusb {

namespace {

void appendLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

SimMemoryImage::SimMemoryImage(std::uint32_t size) : m_bytes(size, 0xFF) {}

// The mutex cannot be copied, so the data is copied in the body under the source's lock. The new
// object needs no lock, as nobody else can reach it yet.
SimMemoryImage::SimMemoryImage(const SimMemoryImage& other)
{
    std::lock_guard lock(other.m_mutex);
    m_bytes = other.m_bytes;
    m_serialAddress = other.m_serialAddress;
}

SimMemoryImage& SimMemoryImage::operator=(const SimMemoryImage& other)
{
    // Self-assignment must be skipped, because the same mutex would be locked twice. For two
    // objects, scoped_lock avoids a deadlock when a = b and b = a run at once.
    if (this != &other) {
        std::scoped_lock lock(m_mutex, other.m_mutex);
        m_bytes = other.m_bytes;
        m_serialAddress = other.m_serialAddress;
    }
    return *this;
}

SimMemoryImage SimMemoryImage::forModel(const sdk::DeviceSpec& spec, std::uint32_t serial)
{
    SimMemoryImage image(spec.memoryTop);
    // A memory too small for the offset gets no serial, and m_serialAddress stays unset; the
    // subtraction below would otherwise wrap.
    if (spec.memoryTop >= kSerialOffsetFromTop) {
        char digits[16];
        // The modulo keeps the text at eight digits: 1234 becomes "00001234" and 123456789 becomes
        // "23456789". The terminating NUL is not written to the image.
        std::snprintf(digits, sizeof digits, "%08u", serial % 100000000u);
        const std::uint32_t address = spec.memoryTop - kSerialOffsetFromTop;
        image.write(address, std::span(reinterpret_cast<const std::uint8_t*>(digits), 8));
        image.m_serialAddress = address;
    }
    return image;
}

std::uint32_t SimMemoryImage::size() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::uint32_t>(m_bytes.size());
}

// Replaces bytes outright, so no prior erase is needed. A gap between the old end and the address
// is filled with 0xFF, and size() grows accordingly.
void SimMemoryImage::write(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    // Computed in size_t so that, where that is 64 bits wide, an address near the top of the
    // 32-bit range does not wrap.
    const std::size_t end = std::size_t{address} + bytes.size();
    if (end > m_bytes.size())
        m_bytes.resize(end, 0xFF);
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + address);
}

// Both ends are clamped to the image, so erasing past the end has no effect there and does not
// enlarge it.
void SimMemoryImage::erase(std::uint32_t address, std::uint32_t length)
{
    std::lock_guard lock(m_mutex);
    const std::size_t begin = std::min<std::size_t>(address, m_bytes.size());
    const std::size_t end = std::min<std::size_t>(std::size_t{address} + length, m_bytes.size());
    std::fill(m_bytes.begin() + begin, m_bytes.begin() + end, 0xFF);
}

// Saves the eight serial bytes, erases everything and puts them back. Without a serial address the
// whole image becomes 0xFF.
void SimMemoryImage::eraseAllButSerial()
{
    std::vector<std::uint8_t> serial(8);
    const auto address = m_serialAddress;
    if (address)
        read(*address, serial);
    erase(0, size());
    if (address)
        write(*address, serial);
}

// Stores the data followed by its CRC-32, low byte first, taking data.size() + 4 bytes. Flipping
// one CRC bit ensures a mismatch while the data stays correct.
void SimMemoryImage::writeCrcBlock(std::uint32_t address, std::span<const std::uint8_t> data, bool corrupt)
{
    std::vector<std::uint8_t> block(data.begin(), data.end());
    std::uint32_t crc = sdk::utils::crc::calculateCrc32(data.data(), static_cast<std::uint32_t>(data.size()));
    if (corrupt)
        crc ^= 1;
    appendLe(block, crc, 4);
    write(address, block);
}

// Layout is a 10-byte header (magic, version, count, CRC) and then the 8-byte values with their
// own CRC. Two values take 10 + 16 + 4 = 30 bytes.
void SimMemoryImage::writeVersionedBlock(std::uint32_t address, std::span<const std::uint64_t> values,
                                         const VersionedHeader& header)
{
    std::vector<std::uint8_t> head;
    appendLe(head, header.magic, 2);
    appendLe(head, header.version, 2);
    // An explicit count can disagree with the number of values and still has a valid header CRC,
    // because the CRC is computed afterwards.
    appendLe(head, header.count.value_or(static_cast<std::uint16_t>(values.size())), 2);
    std::uint32_t headCrc = sdk::utils::crc::calculateCrc32(head.data(), 6);
    if (header.corruptHeaderCrc)
        headCrc ^= 1;
    appendLe(head, headCrc, 4);
    std::vector<std::uint8_t> payload;
    for (std::uint64_t v : values)
        appendLe(payload, v, 8);
    std::uint32_t payloadCrc =
        sdk::utils::crc::calculateCrc32(payload.data(), static_cast<std::uint32_t>(payload.size()));
    if (header.corruptPayloadCrc)
        payloadCrc ^= 1;
    appendLe(payload, payloadCrc, 4);
    write(address, head);
    write(address + 10, payload);
}

void SimMemoryImage::read(std::uint32_t address, std::span<std::uint8_t> out) const
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t at = std::size_t{address} + i;
        out[i] = at < m_bytes.size() ? m_bytes[at] : 0xFF;
    }
}

} // namespace dud::devices::simusb
