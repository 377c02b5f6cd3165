/*
 * Serializes a ReflectFactoryImage into the factory region of a simulated memory. The region is a
 * 9-byte preamble, a header of address and size pairs, then the tables, closed by a CRC over
 * everything before it. The layout decides the header's length and which tables follow. bytes
 * builds the region, and writeTo puts it into memory, adding the separate VCO block for H703,
 * which it finds through the header's last pair.
 */
#include <dud/devices/simusb/reflectfactoryimage.h>

#include <sdk/utils/crc.h>

#include <algorithm>
#include <cstring>

namespace dud::devices::simusb {

namespace {

// Grows the buffer with zeros when the value reaches past its end and never shrinks it. The
// value's size in the image is that of its type, so changing a field's type shifts or overlaps its
// neighbours.
template <typename T> void reflectImagePut(std::vector<std::uint8_t>& out, std::size_t at, T value)
{
    if (out.size() < at + sizeof value)
        out.resize(at + sizeof value, 0);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Stores the CRC directly behind the bytes it covers, so it must run after the last change to
// them.
void reflectImageCrc(std::vector<std::uint8_t>& out, std::size_t from, std::size_t length)
{
    reflectImagePut(out, from + length,
                    sdk::utils::crc::calculateCrc32(out.data() + from, static_cast<std::uint32_t>(length)));
}

// A one-port table block at `at`; returns its size with the CRC.
std::uint32_t reflectImageTable(std::vector<std::uint8_t>& out, std::size_t at,
                                const ReflectFactoryImage::OnePortTable& table)
{
    // A record is an 8-byte frequency and eight complex values of 16 bytes, 136 in all. Two
    // records give 82 + 272 = 354 bytes, and 358 with the CRC.
    const std::size_t length = 82 + 136 * table.records.size();
    out.resize(std::max(out.size(), at + length + 4), 0);
    reflectImagePut(out, at + 68, table.corrType0);
    reflectImagePut(out, at + 72, table.corrType1);
    reflectImagePut(out, at + 78, static_cast<std::int32_t>(table.records.size()));
    for (std::size_t j = 0; j < table.records.size(); ++j) {
        const std::size_t r = at + 82 + 136 * j;
        reflectImagePut(out, r, table.records[j].frequencyMHz);
        for (std::size_t v = 0; v < 8; ++v) {
            reflectImagePut(out, r + 8 + 16 * v, table.records[j].values[v].real());
            reflectImagePut(out, r + 16 + 16 * v, table.records[j].values[v].imag());
        }
    }
    reflectImageCrc(out, at, length);
    return static_cast<std::uint32_t>(length + 4);
}

// Records may differ in length and are packed without gaps behind 36 bytes that end with their
// count. Two records of 10 bytes give 56, returned as 60 with the CRC.
std::uint32_t reflectImagePowerBlock(std::vector<std::uint8_t>& out, std::size_t at,
                                     const std::vector<std::vector<std::uint8_t>>& records)
{
    std::size_t length = 36;
    for (const auto& r : records)
        length += r.size();
    out.resize(std::max(out.size(), at + length + 4), 0);
    reflectImagePut(out, at + 32, static_cast<std::int32_t>(records.size()));
    std::size_t r = at + 36;
    for (const auto& record : records) {
        std::memcpy(out.data() + r, record.data(), record.size());
        r += record.size();
    }
    reflectImageCrc(out, at, length);
    return static_cast<std::uint32_t>(length + 4);
}

} // namespace

std::vector<std::uint8_t> ReflectFactoryImage::bytes() const
{
    // Offsets in `out` are relative to the region's start; the header holds absolute addresses.
    const std::uint32_t base = regionAddress();
    std::vector<std::uint8_t> out(9, 0);
    out[0] = 'U';
    std::copy(preamble.begin(), preamble.end(), out.begin() + 1);
    const bool longHeader = layout == Layout::H625 || layout == Layout::H703;
    const std::uint32_t headerSize = longHeader ? 52 : 44;
    // The header is reserved first and its pairs are filled in as each table's place and size
    // become known. The first table starts at 61 with the long header, at 53 with the short one.
    out.resize(9 + headerSize, 0);
    const std::uint32_t factoryAt = 9 + headerSize;
    const std::uint32_t factorySize = reflectImageTable(out, factoryAt, factory);
    reflectImagePut(out, 9 + 28, base + factoryAt);
    reflectImagePut(out, 9 + 32, factorySize);
    std::uint32_t end = factoryAt + factorySize;
    if (layout != Layout::H29) {
        const std::uint32_t lowSize = reflectImageTable(out, end, lowPower);
        reflectImagePut(out, 9 + 36, base + end);
        reflectImagePut(out, 9 + 40, lowSize);
        end += lowSize;
    }
    // H703 stores the power records bare, with neither count nor CRC of their own; only the
    // region's CRC covers them.
    if (layout == Layout::H703) {
        std::uint32_t size = 0;
        for (const auto& r : powerRecords) {
            out.resize(end + size + r.size(), 0);
            std::copy(r.begin(), r.end(), out.begin() + end + size);
            size += static_cast<std::uint32_t>(r.size());
        }
        reflectImagePut(out, 9 + 44, base + end);
        reflectImagePut(out, 9 + 48, size);
        end += size;
    } else if (layout == Layout::H29 || layout == Layout::H625) {
        const std::uint32_t powerSize = reflectImagePowerBlock(out, end, powerRecords);
        reflectImagePut(out, 9 + (longHeader ? 44 : 36), end);
        reflectImagePut(out, 9 + (longHeader ? 48 : 40), powerSize);
        end += powerSize;
    }
    // Comes after the last header pair is set, since the CRC covers the header too.
    out.resize(end + 4, 0);
    reflectImageCrc(out, 0, end);
    // A separate 41-byte record behind the region's CRC and not covered by it: marker, version,
    // four values from offset 5, and at 37 a CRC from the legacy routine instead of the one used
    // above.
    if ((layout == Layout::H29 || layout == Layout::H625) && auxiliary) {
        const std::size_t at = end + 4;
        out.resize(at + 41, 0);
        out[at] = 'U';
        reflectImagePut(out, at + 1, auxiliaryVersion);
        for (std::size_t k = 0; k < 4; ++k)
            reflectImagePut(out, at + 5 + 8 * k, (*auxiliary)[k]);
        reflectImagePut(out, at + 37, sdk::utils::legacy::crc32(0, out.data() + at, 37));
    }
    return out;
}

std::vector<std::uint8_t> ReflectFactoryImage::vcoBlock() const
{
    if (layout != Layout::H703 || vcoBands.empty())
        return {};
    std::vector<std::uint8_t> out(6, 0);
    out[0] = 0xAA;
    // Counts the 6 leading bytes and the bands but not the CRC: 10 bands give a length of 16 and a
    // block of 20 bytes.
    const auto length = static_cast<std::uint32_t>(6 + vcoBands.size());
    reflectImagePut(out, 2, length);
    out.insert(out.end(), vcoBands.begin(), vcoBands.end());
    reflectImageCrc(out, 0, length);
    return out;
}

// Builds the whole image just to read the pair back. The region's CRC takes four of the 5 bytes,
// so one byte stays free before the block.
std::uint32_t ReflectFactoryImage::vcoBlockAddress() const
{
    // The header's last pair (the points' address and size) locates the block 5 bytes behind the points.
    if (layout != Layout::H703)
        return 0;
    const auto image = bytes();
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    std::memcpy(&at, image.data() + 9 + 44, 4);
    std::memcpy(&size, image.data() + 9 + 48, 4);
    return at + size + 5;
}

std::uint32_t ReflectFactoryImage::writeTo(SimMemoryImage& memory) const
{
    // Bytes 1 … 8 of the preamble hold the serial-number record: kept, and covered by the region's CRC.
    const std::uint32_t base = regionAddress();
    // The preamble must be read before the write below overwrites it; the copy is needed because
    // this method is const.
    ReflectFactoryImage kept = *this;
    memory.read(base + 1, kept.preamble);
    const auto image = kept.bytes();
    memory.write(base, image);
    const bool longHeader = layout == Layout::H625 || layout == Layout::H703;
    const bool lastIsLowPower = layout == Layout::H17 || layout == Layout::Wd73;
    // The last pair lies at 45 in a short header and at 53 in a long one. In the short header it
    // describes the low-power table for H17 and Wd73, the power block for H29.
    const std::size_t offsetAt = 9 + (lastIsLowPower || !longHeader ? 36 : 44);
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    std::memcpy(&at, image.data() + offsetAt, 4);
    std::memcpy(&size, image.data() + offsetAt + 4, 4);
    if (const auto block = vcoBlock(); !block.empty())
        memory.write(at + size + 5, block);
    return at + size;
}

} // namespace dud::devices::simusb
