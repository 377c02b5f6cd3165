// The factory data of an emulated zek29 or zek625 as its memory holds them, written from the memory layout:
// the preamble at 0 ('U' first), the header at 9, the factory one-port table right behind the header, then
// the low-power table (revision 1 and zek625) and the power block, the CRC-32 of the whole region and, except
// for revision 1, the auxiliary record behind it. Every block carries its own CRC-32.
#pragma once

#include <dud/devices/simusb/simmemoryimage.h>

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

namespace dud::devices::simusb {

struct ReflectFactoryImage
{
    enum class Layout
    {
        H17,  // zek29 revision 1: 44-byte header, factory and low-power tables
        H29,  // zek29 revisions 2 and 3: 44-byte header, factory table and power block
        H625, // zek625: 52-byte header, factory, low-power and power blocks
    };
    // One stored one-port record: frequency in MHz and Er0, Er1, Ed0, Ed1, Es0, Es1, Et0, Et1.
    struct OnePortRecord
    {
        double frequencyMHz = 0;
        std::array<std::complex<double>, 8> values{};
    };
    struct OnePortTable
    {
        std::int32_t corrType0 = 1;
        std::int32_t corrType1 = 0;
        std::vector<OnePortRecord> records;
    };

    Layout layout = Layout::H29;
    OnePortTable factory;
    OnePortTable lowPower;
    // The power records as stored (72, 184 or 476 bytes each, frequency in MHz first).
    std::vector<std::vector<std::uint8_t>> powerRecords;
    std::optional<std::array<double, 4>> auxiliary;
    std::uint32_t auxiliaryVersion = 1;
    // Preamble bytes 1 … 8, which the power module does not read.
    std::array<std::uint8_t, 8> preamble{};

    // Writes the image from address 0, keeping preamble bytes 1 … 8 (the serial-number record); returns the
    // end of the region (where its CRC lies).
    std::uint32_t writeTo(SimMemoryImage& memory) const;
    // The bytes of the image from address 0 up to the end of the auxiliary record.
    std::vector<std::uint8_t> bytes() const;
};

} // namespace dud::devices::simusb
