/*
 * Builds the factory memory of a simulated device as CRC-protected blocks: power calibration, port
 * error terms and some optional sections. shippedPowerImage fills a FactoryPowerImage with values,
 * taking the terms from ownPortTerms, and writeTo lays it out in simulated memory. The size and
 * address methods describe the same layout that writeTo produces, so both must change together.
 * Numbers are stored low byte first, with four bytes behind each block left for its CRC.
 */
#include <dud/devices/simusb/factorypowerimage.h>
#include <dud/devices/simusb/factoryterms.h>

#include <sdk/devicespec.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace dud::devices::simusb {

namespace {

void imagePut(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites in place and never grows the vector, so the caller must first size it to at least at
// + bytes.
void imagePutAt(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

// One row per power step, two per DAC step, and extras by version: version 3 adds one, version 4
// two, later ones one plus one per DAC step. With 5 steps and one DAC step, version 5 gives 5 + 2
// + 1 + 0 + 1 = 9.
std::uint32_t FactoryPowerImage::rowCount() const
{
    const auto d = static_cast<std::uint32_t>(dacSteps.size());
    const std::uint32_t v = algorithmVersion;
    return steps + 2 * d + (v >= 3 ? 1 : 0) + (v == 4 ? 1 : 0) + (v >= 5 ? d : 0);
}

// The ports follow the header at 64 and its CRC, then the DAC block. One DAC step moves them by 2
// + 4 = 6 bytes; without steps writeTo writes no block, so no CRC is reserved either.
std::uint32_t FactoryPowerImage::firstPort() const
{
    const std::uint32_t b0 = 64 + powerHeaderSize() + 4;
    return b0 + (dacSteps.empty() ? 0 : 2 * static_cast<std::uint32_t>(dacSteps.size()) + 4);
}

// Counts all portCount ports, also those whose terms writeTo leaves out, because the sensitivity
// section is placed by this length. Two ports with rows of 6400 bytes take 4 + 2 * 6404 = 12812
// bytes beyond the header.
std::uint32_t FactoryPowerImage::termLength() const
{
    const std::uint32_t b = termRowBytes();
    return termHeaderSize() + 4 + static_cast<std::uint32_t>(portCount) * (b + 4) - (b == 0 ? 4 : 0);
}

// Distance from the end of the memory back to the ifSwitch header. A count that is not listed, odd
// ones included, takes the default.
std::uint32_t FactoryPowerImage::ifSwitchDistance(int portCount)
{
    switch (portCount) {
    case 2:
        return 0x1800;
    case 4:
        return 0x2800;
    case 6:
        return 0x4400;
    case 8:
        return 0x5400;
    case 10:
        return 0x6400;
    case 12:
        return 0x7400;
    case 14:
        return 0x8400;
    default:
        return 0x9400;
    }
}

void FactoryPowerImage::writeTo(SimMemoryImage& memory, SimMemoryImage& area2) const
{
    // An entry in damaged takes effect only if it equals the start address of a block, so moving a
    // block means moving its entry.
    auto block = [&](SimMemoryImage& target, std::uint32_t address, const std::vector<std::uint8_t>& data) {
        target.writeCrcBlock(address, data, damaged.count(address) != 0);
    };
    const auto n = static_cast<std::size_t>(portCount);

    std::vector<std::uint8_t> directory;
    imagePut(directory, 0, 4);
    imagePut(directory, termBase, 4);
    block(memory, 0, directory);

    // Tests for presence, not value: an adjustment of 0, as shippedPowerImage sets, still gets its
    // block.
    if (frequencyAdjust) {
        std::vector<std::uint8_t> adjust{static_cast<std::uint8_t>(*frequencyAdjust), 0};
        block(memory, 14, adjust);
    }

    std::vector<std::uint8_t> header(powerHeaderSize(), 0);
    imagePutAt(header, 0, algorithmVersion, 2);
    imagePutAt(header, 2, powerPlan, 2);
    imagePutAt(header, 4, static_cast<std::uint32_t>(maxFrequencyMHz), 4);
    imagePutAt(header, 8, static_cast<std::uint32_t>(maxPowerMilli), 4);
    // The two optional counts let the header disagree with the data; the DAC block below still
    // holds dacSteps as it is.
    imagePutAt(header, 12, headerSteps.value_or(steps), 2);
    imagePutAt(header, 14, headerDacSteps.value_or(static_cast<std::uint16_t>(dacSteps.size())), 2);
    imagePutAt(header, 16, dacReference, 2);
    // Fields are grouped by kind, not by port: for two ports the flags lie at 18 and 19, powerInfo
    // at 20 and 32, the temperatures at 64 and 66. Ports missing from the vector stay zero.
    for (std::size_t k = 0; k < n && k < ports.size(); ++k) {
        header[18 + k] = ports[k].power ? 1 : 0;
        header[18 + n + 12 * k] = ports[k].powerInfo;
        imagePutAt(header, 18 + 23 * n + 2 * k, ports[k].powerTemperature, 2);
    }
    block(memory, 64, header);
    if (!dacSteps.empty()) {
        std::vector<std::uint8_t> steps;
        for (std::int16_t s : dacSteps)
            imagePut(steps, static_cast<std::uint16_t>(s), 2);
        block(memory, 64 + powerHeaderSize() + 4, steps);
    }
    for (std::size_t k = 0; k < n && k < ports.size(); ++k) {
        const Port& port = ports[k];
        if (!port.power)
            continue;
        const std::uint32_t base = portBase(static_cast<int>(k));
        std::vector<std::uint8_t> x;
        for (std::uint16_t v : port.x)
            imagePut(x, v, 2);
        block(memory, base, x);
        // Rows begin 12 bytes behind the base, room for four 2-byte x values and their CRC; more x
        // values would run into the first row.
        for (std::size_t r = 0; r < port.rows.size(); ++r) {
            // Each row is brought to storedPoints() values: a longer one is cut, a shorter one
            // filled with zeros.
            std::vector<std::uint8_t> row(2 * storedPoints(), 0);
            for (std::size_t i = 0; i < port.rows[r].size() && 2 * i < row.size(); ++i)
                imagePutAt(row, 2 * i, static_cast<std::uint16_t>(port.rows[r][i]), 2);
            block(memory, base + 12 + rowStride() * static_cast<std::uint32_t>(r), row);
        }
    }

    std::vector<std::uint8_t> termHeader(termHeaderSize(), 0);
    imagePutAt(termHeader, 0, termVersion, 2);
    imagePutAt(termHeader, 2, termPlan, 2);
    for (std::size_t k = 0; k < n && k < ports.size(); ++k) {
        termHeader[8 + k] = ports[k].terms ? 1 : 0;
        imagePutAt(termHeader, 8 + 23 * n + 2 * k, ports[k].termTemperature, 2);
    }
    block(memory, termBase, termHeader);
    // Version 1 stores four complex terms per point, other versions drop the fourth, which
    // ownPortTerms fills with the test factor. 200 points of four terms make 200 * 4 * 8 = 6400
    // bytes.
    const int slots = termVersion == 1 ? 4 : 3;
    for (std::size_t k = 0; k < n && k < ports.size(); ++k) {
        if (!ports[k].terms)
            continue;
        std::vector<std::uint8_t> row;
        for (std::uint32_t i = 0; i < termPoints; ++i) {
            for (int s = 0; s < slots; ++s) {
                const auto v = i < ports[k].termValues.size()
                                   ? ports[k].termValues[i][static_cast<std::size_t>(s)]
                                   : std::complex<float>{};
                imagePut(row, std::bit_cast<std::uint32_t>(v.real()), 4);
                imagePut(row, std::bit_cast<std::uint32_t>(v.imag()), 4);
            }
        }
        block(memory, termBlock(static_cast<int>(k)), row);
    }

    if (sensitivitySection) {
        // The 26 header bytes and their CRC put the first port at d + 30; with 200 points each
        // port takes 16 * 200 + 4 = 3204 bytes. A port without sensitivities still gets a row, of
        // zeros.
        const std::uint32_t d = termBase + termLength();
        std::vector<std::uint8_t> sensHeader(26, 0);
        imagePutAt(sensHeader, 24, sensitivityTemperature, 2);
        block(memory, d, sensHeader);
        for (std::size_t k = 0; k < n && k < ports.size(); ++k) {
            std::vector<std::uint8_t> row;
            for (std::uint32_t i = 0; i < termPoints; ++i) {
                for (int s = 0; s < 4; ++s) {
                    const float v = i < ports[k].sensitivities.size()
                                        ? ports[k].sensitivities[i][static_cast<std::size_t>(s)]
                                        : 0.0f;
                    imagePut(row, std::bit_cast<std::uint32_t>(v), 4);
                }
            }
            block(memory, d + 30 + static_cast<std::uint32_t>(k) * (16 * termPoints + 4), row);
        }
    }

    // This block lies at address 0 of area2, a number that already means the directory in damaged,
    // so it has a key of its own.
    if (voltage) {
        std::vector<std::uint8_t> v;
        for (float f : *voltage)
            imagePut(v, std::bit_cast<std::uint32_t>(f), 4);
        area2.writeCrcBlock(0, v, damaged.count(0x2000000) != 0); // 0x2000000: the voltage block
    }

    writeIfSwitchTo(memory);
}

void FactoryPowerImage::writeIfSwitchTo(SimMemoryImage& memory) const
{
    if (!ifSwitch)
        return;
    const auto n = static_cast<std::size_t>(portCount);
    // Counted back from the end, so the memory must be at least as large as the distance.
    const std::uint32_t s = memory.size() - ifSwitchDistance(portCount);
    std::vector<std::uint8_t> h(28, 0);
    imagePutAt(h, 2, ifSwitch->version, 2);
    imagePutAt(h, 26, ifSwitch->temperature, 2);
    memory.writeCrcBlock(s, h, damaged.count(s) != 0);
    std::vector<std::uint8_t> table;
    // Twelve coefficients per port at 16 bytes each: two ports give 24 and 384 bytes. Missing ones
    // become 1.0.
    for (std::size_t i = 0; i < 12 * n; ++i) {
        const auto v =
            i < ifSwitch->coefficients.size() ? ifSwitch->coefficients[i] : std::complex<double>(1.0);
        imagePut(table, std::bit_cast<std::uint64_t>(v.real()), 8);
        imagePut(table, std::bit_cast<std::uint64_t>(v.imag()), 8);
    }
    memory.writeCrcBlock(s + 32, table, damaged.count(s + 32) != 0);
}

FactoryPowerImage shippedPowerImage(const sdk::DeviceSpec& spec, int ports, int steps, double top,
                                    std::uint16_t version, std::uint16_t dacReference)
{
    FactoryPowerImage image;
    image.portCount = ports;
    image.algorithmVersion = version;
    image.powerPlan = 1;
    image.powerPoints = 200;
    // Cut to whole MHz; the term frequencies below are derived from this value, so header and
    // terms agree.
    image.maxFrequencyMHz = static_cast<std::int32_t>(spec.maxFrequency / 1e6);
    image.maxPowerMilli = static_cast<std::int32_t>(top * 1000);
    image.steps = static_cast<std::uint16_t>(steps);
    image.dacReference = dacReference;
    image.dacSteps = {0};
    image.termBase = spec.memoryTop / 2;
    image.termVersion = 1;
    image.termPlan = 1;
    // Must equal the number of frequencies in termPlanOneFrequencies, 5 * 7 + 165 = 200, or
    // writeTo would cut or pad the terms.
    image.termPoints = 200;
    image.frequencyAdjust = 0;
    // Scaled rows: bounds lo = hi give the flat value (lo + hi) / 2.
    auto flat = [](double db) {
        const auto h = static_cast<std::int16_t>(std::lround(db * 100));
        return std::vector<std::int16_t>{h, h};
    };
    // Bounds -10 and +10 dB: raw = value * 3200.
    auto curve = [](double db) {
        // The bounds are in hundredths of a dB, followed by 200 scaled points. A factor of 1.2 is
        // 0.792 dB and gives 2534; 10 dB gives 32000, still inside the 16-bit range.
        std::vector<std::int16_t> row{-1000, 1000};
        row.resize(202, static_cast<std::int16_t>(std::lround(db * 3200)));
        return row;
    };
    // With top 10 and 5 steps the step rows hold 6, 7, 8, 9 and 10 dBm, stored as 600 to 1000.
    for (int p = 0; p < ports; ++p) {
        FactoryPowerImage::Port port;
        port.x = {1000, 2000, 1000, 2000};
        // Step s stands at top - (steps - 1 - s) dBm: step 0 the lowest.
        for (int s = 0; s < steps; ++s)
            port.rows.push_back(flat(top - (steps - 1 - s)));
        port.rows.push_back(curve(10 * std::log10(1.2)));  // P1
        port.rows.push_back(curve(10 * std::log10(1.42))); // P2
        port.rows.push_back(flat(0.0));                   // receiver correction
        if (version >= 5)
            port.rows.push_back(curve(-3.0)); // P3 (reserved for one calibrated step, not read)
        port.termValues = ownPortTerms(ports, p, termPlanOneFrequencies(image.maxFrequencyMHz * 1e6));
        image.ports.push_back(port);
    }
    return image;
}

} // namespace dud::devices::simusb
