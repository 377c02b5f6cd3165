// The factory data of an emulated reflectometer as its memory holds them, written from the memory layout:
// the preamble at the region's start ('U' first; 0 for the zek29 and zek625, 0x1000 for the zek703 and the
// WD73 models), the header behind it, the factory one-port table right behind the header, then the low-power
// table (all but zek29 revisions 2 and 3) and the power block or point table, the CRC-32 of the whole region
// and, for the zek29 revisions 2 and 3 and the zek625, the auxiliary record behind it. Every one-port table
// and power block carries its own CRC-32; the zek703's points are stored bare. The zek703 keeps its VCO block
// behind the region: at the points' address plus their size plus 5, the header {0xAA, 0, 32-bit length L},
// the seven stored bands and the CRC-32 of the L bytes.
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
        H703, // zek703, zuvi486d: at 0x1000, 52-byte header, factory and low-power tables, 42-byte points
        Wd73, // zuvi2, zuvi73: at 0x1000, 44-byte header, factory and low-power tables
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
    // The power records as stored (72, 184, 476 or, for the zek703, 42 bytes each, frequency in MHz first).
    std::vector<std::vector<std::uint8_t>> powerRecords;
    std::optional<std::array<double, 4>> auxiliary;
    std::uint32_t auxiliaryVersion = 1;
    // The zek703's seven VCO bands as stored (1332 bytes each, frequencies in MHz); none when empty.
    std::vector<std::uint8_t> vcoBands;
    // Preamble bytes 1 … 8, which the power module does not read.
    std::array<std::uint8_t, 8> preamble{};

    // Writes the image at the region's start, keeping preamble bytes 1 … 8 (the serial-number record);
    // returns the end of the region (the address of its CRC).
    std::uint32_t writeTo(SimMemoryImage& memory) const;
    // The bytes of the image from the region's start up to the end of the auxiliary record (or CRC).
    std::vector<std::uint8_t> bytes() const;
    // The VCO block with its CRC (empty without bands or outside the zek703's layout) and its address.
    std::vector<std::uint8_t> vcoBlock() const;
    std::uint32_t vcoBlockAddress() const;
    std::uint32_t regionAddress() const { return layout == Layout::H703 || layout == Layout::Wd73 ? 0x1000 : 0; }
};

} // namespace dud::devices::simusb
