/*
 * Reads the point number out of 32-byte stream records and builds the matching data replies, for
 * three forms that differ in where number and readings sit.
 */
#include <dud/devices/simusb/simreflectpoints.h>

#include <cstring>

namespace dud::devices::simusb {

namespace {

std::uint32_t pointFieldLe(std::span<const std::uint8_t> r, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t(r[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

void putReading(std::vector<std::uint8_t>& r, std::size_t at, std::complex<float> value)
{
    const float parts[2] = {value.real(), value.imag()};
    std::memcpy(r.data() + at, parts, sizeof parts);
}

} // namespace

// Empty for short records and for heads in the command range. Outside Wide32 the low word counts
// to 16127 and the page at byte 30 carries on: low 3872 on page 1 is point 20000.
std::optional<std::uint32_t> reflectPointIndex(ReflectStreamForm form, std::span<const std::uint8_t> record)
{
    if (record.size() < 32)
        return std::nullopt;
    if (form == ReflectStreamForm::Wide32) {
        const std::uint32_t head = pointFieldLe(record, 0, 4);
        return head >= 0xFFFF0000u ? std::nullopt : std::optional(head);
    }
    const std::uint32_t low = pointFieldLe(record, 0, 2);
    if (low >= 0x3F00)
        return std::nullopt;
    return low + 16128u * pointFieldLe(record, 30, 2);
}

// Split16 undoes the same split but puts the page at byte 2, so 20000 goes out as 3872 and 1. Wd73
// sends only the low 16 bits of the point. Wide32 stores the second reading ahead of the first.
std::vector<std::uint8_t> reflectDataReply(ReflectStreamForm form, std::uint32_t point, std::complex<float> first,
                                           std::complex<float> second)
{
    std::vector<std::uint8_t> r(32, 0);
    switch (form) {
    case ReflectStreamForm::Split16: {
        const std::uint32_t low = point % 16128;
        const std::uint32_t page = point / 16128;
        std::memcpy(r.data(), &low, 2);
        std::memcpy(r.data() + 2, &page, 2);
        putReading(r, 4, first);
        putReading(r, 12, second);
        break;
    }
    case ReflectStreamForm::Wd73:
        std::memcpy(r.data(), &point, 2);
        putReading(r, 2, first);
        putReading(r, 10, second);
        break;
    case ReflectStreamForm::Wide32:
        std::memcpy(r.data(), &point, 4);
        putReading(r, 12, first);
        putReading(r, 4, second);
        break;
    }
    return r;
}

} // namespace dud::devices::simusb
