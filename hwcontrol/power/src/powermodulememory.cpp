// The multiport power module's factory calibration in the instrument's binary memory: the directory, the
// power section at 64, the term section at the directory's address, the sensitivity section after it, the
// voltage block in memory area 2, the IF-switch section below the end of the memory and the frequency
// adjustment at 14. Every block is followed by its CRC-32; every address and count taken from a header is
// checked against the memory before anything is read with it.
#include <sdk/calibrationplans.h>
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/memoryblocks.h>
#include <sdk/powermodule.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>

#include <bit>
#include <cstring>

namespace sdk {

namespace {

// Puts the bytes together lowest address first, so the result does not depend on the host: 34 12
// with width 2 gives 0x1234. The width may be at most 4, and the caller must make sure that at +
// width stays inside the buffer, as nothing is checked here.
std::uint32_t memoryLe(const std::vector<std::uint8_t>& b, std::size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= std::uint32_t(b[at + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

// The cast to 16 bits restores the sign: bytes FE FF give 0xFFFE, which becomes -2.
std::int16_t memoryInt16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::int16_t>(memoryLe(b, at, 2));
}

// Takes the four bytes as the bit pattern of a 32-bit float, then widens it to double.
double memoryFloat(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::bit_cast<float>(memoryLe(b, at, 4));
}

double memoryDouble(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // The upper word is widened to 64 bits before the shift; shifting a 32-bit value by 32 would
    // be undefined.
    const std::uint64_t bits = memoryLe(b, at, 4) | std::uint64_t{memoryLe(b, at + 4, 4)} << 32;
    return std::bit_cast<double>(bits);
}

// A row of int16 values: plain thousandths, or scaled between the bounds held in its first two values.
std::vector<double> decodeRow(const std::vector<std::uint8_t>& b, std::size_t points, bool scaled,
                              double scale, double base)
{
    std::vector<double> row;
    row.reserve(points);
    if (!scaled) {
        // The plain form gives base + scale * raw / 1000, which lets a caller read the values as a
        // distance below a maximum by passing scale -1.
        for (std::size_t i = 0; i < points; ++i)
            row.push_back(base + scale * memoryInt16(b, 2 * i) / 1000.0);
        return row;
    }
    // The bounds are in hundredths, and raw -32000 to 32000 spans lo to hi. With first values
    // -1000 and 2000, lo is -10 and hi is 20, so raw 16000 gives 16000 * 30 / 64000 + 5 = 12.5.
    // Scale and base are not used in this form.
    const double lo = memoryInt16(b, 0) / 100.0;
    const double hi = memoryInt16(b, 2) / 100.0;
    // The data begins at the third value, so the buffer must hold points + 2 values.
    for (std::size_t i = 0; i < points; ++i)
        row.push_back(memoryInt16(b, 2 * (i + 2)) * (hi - lo) / 64000.0 + (lo + hi) / 2.0);
    return row;
}

std::error_code headerError()
{
    return makeGeneralErrorCode(2);
}

// Area read of a block and its CRC-32.
asio::awaitable<BlockResult> readCheckedAreaBlock(IVnaBinaryMemory* memory, std::uint16_t area,
                                                  std::uint16_t offset, std::uint32_t size)
{
    // Four extra bytes take the CRC stored behind the block; the check is given the size without
    // them.
    std::vector<std::uint8_t> buffer(std::size_t{size} + 4, 0);
    if (auto error = co_await memory->readArea(area, offset, buffer))
        co_return std::unexpected(error);
    if (!utils::crc::checkCrc32(buffer.data(), size))
        co_return std::unexpected(utils::crc::make_error_code(1));
    // Cuts off the CRC so that callers see only the block's own bytes.
    buffer.resize(size);
    co_return buffer;
}

} // namespace

// Adds the four CRC bytes to the size itself, so callers pass the size without the last CRC. The
// sum is done in 64 bits, so header values near the 32-bit limit cannot wrap to a small address.
// With top 0x40000, address 0x3FFF0 and size 12 just fit, size 13 does not. Without a known top
// the limit is the 32-bit address space.
template <int N> bool PowerModule<N>::insideMemory(std::uint64_t address, std::uint64_t size) const
{
    const std::uint64_t top = m_spec && m_spec->memoryTop ? m_spec->memoryTop : std::uint64_t{1} << 32;
    return address + size + 4 <= top;
}

template <int N> asio::awaitable<std::error_code> PowerModule<N>::readCalibration(IVnaBinaryMemory* memory)
{
    // Whatever was read, also up to an error, is what the power codes are computed from.
    const std::error_code error = co_await readCalibrationBlocks(memory);
    makeCalibrationCache();
    co_return error;
}

// The order matters: the power section supplies the maximum frequency and the ports that the term
// section needs, and the term section supplies the frequency plan and the address for the
// sensitivity section. The first error ends the load, and the blocks stored before it stay in
// m_config.
template <int N>
asio::awaitable<std::error_code> PowerModule<N>::readCalibrationBlocks(IVnaBinaryMemory* memory)
{
    // Ports and their term vectors are only appended to further down, so a repeated load relies on
    // this reset. It comes before the null check, so a null memory also resets the configuration.
    clearConfiguration();
    if (!memory)
        co_return makeGeneralErrorCode(6);
    const auto directory =
        co_await readCrcProtectedRegion(memory, {kDirectoryAddress, kDirectorySize}, nullptr);
    if (!directory)
        co_return directory.error();
    // Still an unchecked value here; readTermSection tests it against the memory before reading
    // with it.
    const std::uint32_t termBase = memoryLe(*directory, 4, 4);

    if (auto error = co_await readPowerSection(memory))
        co_return error;
    const auto termLength = co_await readTermSection(memory, termBase);
    if (!termLength)
        co_return termLength.error();

    // One port without terms is enough to skip the sensitivity section, without an error. An empty
    // port list cannot count as all valid, because readTermSection has already insisted on N
    // ports.
    bool allTerms = true;
    for (const auto& port : m_config.ports)
        allTerms = allTerms && port.termValid;
    if (*termLength != 0 && allTerms && m_capabilities && m_capabilities->hasDynamicCorrection) {
        if (auto error = co_await readDynCorrSection(memory, termBase + *termLength))
            co_return error;
    }

    if (m_capabilities && m_capabilities->hasVoltageCalibration) {
        const auto volt = co_await readCheckedAreaBlock(memory, kVoltageArea, 0, kVoltageSize);
        if (!volt)
            co_return volt.error();
        // Eight floats in four pairs, both slopes before both zeros. The valid flag is set last,
        // after the CRC has passed.
        std::array<double, 8> v{};
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = memoryFloat(*volt, 4 * i);
        m_config.slope1V = {v[0], v[1]};
        m_config.slope10V = {v[2], v[3]};
        m_config.zero1V = {v[4], v[5]};
        m_config.zero10V = {v[6], v[7]};
        m_config.validVolt = true;
    }

    if (m_capabilities && m_capabilities->hasIfswCalibration) {
        // The section is located from the top of the memory, so a missing top is an error here,
        // unlike in insideMemory. Testing top against the distance first keeps the unsigned
        // subtraction from wrapping.
        const std::uint32_t top = m_spec ? m_spec->memoryTop : 0;
        if (top < kIfswDistance || !insideMemory(top - kIfswDistance + 32, kIfswBlockSize))
            co_return headerError();
        const std::uint32_t section = top - kIfswDistance;
        const auto header = co_await readCrcProtectedRegion(memory, {section, kIfswHeaderSize}, nullptr);
        if (!header)
            co_return header.error();
        // Only the value 1 at offset 2 announces a table. Otherwise the default coefficients are
        // filled in, the valid flag is not set and the load goes on.
        if (memoryLe(*header, 2, 2) == 1) {
            m_config.ifswCalTemper = static_cast<std::uint16_t>(memoryLe(*header, 26, 2));
            const auto table =
                co_await readCrcProtectedRegion(memory, {section + 32, kIfswBlockSize}, nullptr);
            if (!table)
                co_return table.error();
            // Each entry is two doubles, 16 bytes in all: entry 3 is at bytes 48 and 56.
            for (std::size_t i = 0; i < m_config.ifswCoeff.size(); ++i)
                m_config.ifswCoeff[i] = {memoryDouble(*table, 16 * i), memoryDouble(*table, 16 * i + 8)};
            m_config.validIfswCorr = true;
        } else {
            m_config.ifswCalTemper = 0;
            m_config.ifswCoeff = Configuration::filledIfsw();
        }
    }

    // The frequency adjustment is its own block: a CRC mismatch leaves it as it was and the load goes on; a
    // failed transfer ends it.
    const auto adjust =
        co_await readCrcProtectedRegion(memory, {kFrequencyAdjustAddress, kFrequencyAdjustSize}, nullptr);
    // The byte is signed: 0xFE gives -2.
    if (adjust)
        m_config.freqAdjust = static_cast<std::int8_t>((*adjust)[0]);
    else if (adjust.error() != utils::crc::make_error_code(1))
        co_return adjust.error();
    co_return std::error_code{};
}

// Derives the layout of the whole section from the header's version and counts, checks it once,
// then reads port by port. Ports without valid data are appended too, so an index in
// m_config.ports is the port number, as readTermSection expects.
template <int N> asio::awaitable<std::error_code> PowerModule<N>::readPowerSection(IVnaBinaryMemory* memory)
{
    const auto header =
        co_await readCrcProtectedRegion(memory, {kPowerSectionAddress, kPowerHeaderSize}, nullptr);
    if (!header)
        co_return header.error();
    const auto& h = *header;
    Configuration& c = m_config;
    c.algorithmVersion = static_cast<std::int32_t>(memoryLe(h, 0, 2));
    c.powerFreqPlanVer = static_cast<std::uint16_t>(memoryLe(h, 2, 2));
    // Stored in MHz and kept in Hz, so 9000 becomes 9e9; the power below is stored in thousandths.
    // The 16-bit counts are read without sign, so the sizes computed from them cannot be negative.
    c.maxFrequency = static_cast<std::int32_t>(memoryLe(h, 4, 4)) * 1e6;
    c.maxPower = static_cast<std::int32_t>(memoryLe(h, 8, 4)) / 1000.0;
    c.numSteps = static_cast<std::int32_t>(memoryLe(h, 12, 2));
    c.numDAC = static_cast<std::int32_t>(memoryLe(h, 14, 2));
    c.DACRef = static_cast<std::int32_t>(memoryLe(h, 16, 2));
    // The number of points per row is not taken from the header but follows from this plan, so no
    // row can be located without it.
    auto plan = calibrationFrequencies(c.powerFreqPlanVer, c.maxFrequency);
    if (!plan)
        co_return plan.error();
    c.powerFreqPlan = std::move(*plan);

    const std::int32_t a = c.algorithmVersion;
    const auto s = static_cast<std::uint64_t>(c.numSteps);
    const auto d = static_cast<std::uint64_t>(c.numDAC);
    const std::uint64_t points = c.powerFreqPlan.size();
    // From version 3 on, each row starts with its two bounds. With 201 points that is 203 stored
    // values and a stride of 2 * 203 + 4 = 410 bytes, the CRC included.
    const std::uint64_t stored = a >= 3 ? points + 2 : points;
    const std::uint64_t stride = 2 * stored + 4;
    // Rows in storage order: s step rows, d for P1, d for P2, one for corR from version 3, then P3
    // with one shared row in version 4 or d rows from version 5. With s = 8 and d = 10, version 4
    // has 30 rows and version 5 has 39.
    const std::uint64_t rows = s + 2 * d + (a >= 3 ? 1 : 0) + (a == 4 ? 1 : 0) + (a >= 5 ? d : 0);
    // The 12 bytes are the four x values and their CRC.
    const std::uint64_t portSize = 12 + stride * rows;
    const std::uint64_t b0 = kPowerSectionAddress + kPowerHeaderSize + 4;
    // With no DAC steps the step block is absent altogether, its CRC included. The check below
    // must come before the reads, since they cast these 64-bit addresses to 32 bits.
    const std::uint64_t firstPort = b0 + (d > 0 ? 2 * d + 4 : 0);
    // The whole section must lie inside the memory before any of it is read.
    if (!insideMemory(firstPort, N * portSize))
        co_return headerError();

    c.DACSteps.clear();
    if (d > 0) {
        const auto steps = co_await readCrcProtectedRegion(
            memory, {static_cast<std::uint32_t>(b0), static_cast<std::uint32_t>(2 * d)}, nullptr);
        if (!steps)
            co_return steps.error();
        for (std::uint64_t i = 0; i < d; ++i)
            c.DACSteps.push_back(memoryInt16(*steps, 2 * i));
    }

    const bool scaled = a >= 3;
    for (int p = 0; p < N; ++p) {
        // The loops below assign by index, so make must size the lists from the same two counts.
        PowerModulePortData port = PowerModulePortData::make(c.numDAC, c.numSteps);
        // The header holds one valid byte per port from 18 and one 16-bit temperature per port
        // from 18 + 23 * N. With N = 4 the temperatures start at 110, and port 1 has its own at
        // 112.
        port.powerValid = h[18 + static_cast<std::size_t>(p)] != 0;
        port.powerCalTemper =
            static_cast<std::uint16_t>(memoryLe(h, 18 + 23 * N + 2 * static_cast<std::size_t>(p), 2));
        // A port without valid data still takes up its portSize bytes; its area is neither read
        // nor checked, and the next port's address is not affected.
        if (!port.powerValid) {
            c.ports.push_back(std::move(port));
            continue;
        }
        const std::uint64_t base = firstPort + static_cast<std::uint64_t>(p) * portSize;
        const auto x =
            co_await readCrcProtectedRegion(memory, {static_cast<std::uint32_t>(base), 8}, nullptr);
        if (!x)
            co_return x.error();
        port.x01 = static_cast<std::int32_t>(memoryLe(*x, 0, 2));
        port.x02 = static_cast<std::int32_t>(memoryLe(*x, 2, 2));
        port.x1 = static_cast<std::int32_t>(memoryLe(*x, 4, 2));
        port.x2 = static_cast<std::int32_t>(memoryLe(*x, 6, 2));
        // Maps a row number to its address behind the x block. The captures are references, which
        // holds because each call is awaited at once within the same iteration.
        auto readRow = [&](std::uint64_t row) -> asio::awaitable<BlockResult> {
            co_return co_await readCrcProtectedRegion(memory,
                                                      {static_cast<std::uint32_t>(base + 12 + stride * row),
                                                       static_cast<std::uint32_t>(2 * stored)},
                                                      nullptr);
        };
        for (std::uint64_t g = 0; g < s; ++g) {
            const auto row = co_await readRow(g);
            if (!row)
                co_return row.error();
            // Before version 3 a step row holds distances below the maximum power: with a maximum
            // of 10, raw 2500 gives 7.5.
            port.stepPower[g] = scaled ? decodeRow(*row, points, true, 0, 0)
                                       : decodeRow(*row, points, false, -1.0, c.maxPower);
        }
        for (std::uint64_t l = 0; l < d; ++l) {
            const auto p1 = co_await readRow(s + l);
            if (!p1)
                co_return p1.error();
            port.P1[l] = decodeRow(*p1, points, scaled, 1.0, 0.0);
            const auto p2 = co_await readRow(s + d + l);
            if (!p2)
                co_return p2.error();
            port.P2[l] = decodeRow(*p2, points, scaled, 1.0, 0.0);
            // In version 4 every DAC step reads the same P3 row, and from version 5 each has its
            // own: with s = 8 and d = 10, row 29 or row 29 + l. A single DAC step reads no P3,
            // though the layout still counts its row.
            if (d != 1 && (a == 4 || a >= 5)) {
                const auto p3 = co_await readRow(a == 4 ? s + 2 * d + 1 : s + 2 * d + 1 + l);
                if (!p3)
                    co_return p3.error();
                port.P3[l] = decodeRow(*p3, points, true, 0, 0);
            }
        }
        // corR is stored between P2 and P3, at row 28 in the same example, although it is read
        // last.
        if (a >= 3) {
            const auto corR = co_await readRow(s + 2 * d);
            if (!corR)
                co_return corR.error();
            port.corR = decodeRow(*corR, points, true, 0, 0);
            port.corRValid = true;
        }
        // Appended only when complete, so after an error the list holds just the ports read before
        // the failing one.
        c.ports.push_back(std::move(port));
    }
    co_return std::error_code{};
}

// Returns the length of the whole section, header and CRCs included, from which the caller finds
// the sensitivity section. The header is checked and read first, because the size of the rows is
// known only from its version and plan.
template <int N>
asio::awaitable<std::expected<std::uint32_t, std::error_code>>
PowerModule<N>::readTermSection(IVnaBinaryMemory* memory, std::uint32_t termBase)
{
    if (!insideMemory(termBase, kTermHeaderSize))
        co_return std::unexpected(headerError());
    const auto header = co_await readCrcProtectedRegion(memory, {termBase, kTermHeaderSize}, nullptr);
    if (!header)
        co_return std::unexpected(header.error());
    const auto& h = *header;
    Configuration& c = m_config;
    c.termVersion = static_cast<std::uint16_t>(memoryLe(h, 0, 2));
    c.termFreqPlanVer = static_cast<std::uint16_t>(memoryLe(h, 2, 2));
    auto plan = calibrationFrequencies(c.termFreqPlanVer, c.maxFrequency);
    if (!plan)
        co_return std::unexpected(plan.error());
    c.termFreqPlan = std::move(*plan);
    const std::uint64_t points = c.termFreqPlan.size();
    // Version 1 stores four complex values per point, other versions three. At 8 bytes each, 201
    // points make 6432 or 4824 bytes per row.
    const std::uint64_t k = c.termVersion == 1 ? 4 : 3;
    const std::uint64_t rowBytes = 8 * k * points;
    const std::uint64_t first = std::uint64_t{termBase} + kTermHeaderSize + 4;
    const std::uint64_t length = kTermHeaderSize + 4 + N * (rowBytes + 4) - (rowBytes == 0 ? 4 : 0);
    // The port count is checked as well, because the loop below indexes ports that
    // readPowerSection must have appended.
    if (!insideMemory(first, N * (rowBytes + 4)) || c.ports.size() != static_cast<std::size_t>(N))
        co_return std::unexpected(headerError());
    for (int p = 0; p < N; ++p) {
        PowerModulePortData& port = c.ports[static_cast<std::size_t>(p)];
        port.termCalTemper =
            static_cast<std::uint16_t>(memoryLe(h, 8 + 23 * N + 2 * static_cast<std::size_t>(p), 2));
        // The temperature is already stored at this point. The row is skipped unread, and later
        // rows keep their addresses because these are computed from p.
        if (h[8 + static_cast<std::size_t>(p)] == 0)
            continue;
        const auto row = co_await readCrcProtectedRegion(
            memory,
            {static_cast<std::uint32_t>(first + static_cast<std::uint64_t>(p) * (rowBytes + 4)),
             static_cast<std::uint32_t>(rowBytes)},
            nullptr);
        if (!row)
            co_return std::unexpected(row.error());
        for (std::uint64_t i = 0; i < points; ++i) {
            // With k = 3, point 2 starts at byte 48, and its slot 1 has the real part at 56 and
            // the imaginary part at 60.
            const std::size_t at = 8 * k * i;
            auto value = [&](std::size_t slot) {
                return std::complex<double>(memoryFloat(*row, at + 8 * slot),
                                            memoryFloat(*row, at + 8 * slot + 4));
            };
            port.er.push_back(value(0));
            port.ed.push_back(value(1));
            port.es.push_back(value(2));
            // Where no fourth term is stored, 1 is used, which keeps the four vectors equally
            // long.
            port.et.push_back(k == 4 ? value(3) : std::complex<double>(1.0, 0.0));
        }
        // Set only after the row has passed its CRC; readCalibrationBlocks needs it on every port
        // before it loads the sensitivities.
        port.termValid = true;
    }
    co_return static_cast<std::uint32_t>(length);
}

// Reads a row for every port without looking at valid flags, so the caller must have found all
// ports' terms valid first. The number of points is that of the term plan.
template <int N>
asio::awaitable<std::error_code> PowerModule<N>::readDynCorrSection(IVnaBinaryMemory* memory,
                                                                    std::uint32_t base)
{
    const std::uint64_t points = m_config.termFreqPlan.size();
    // Two complex values of two floats each per point, tSens before rSens.
    const std::uint64_t block = 16 * points;
    // The rows start 30 bytes after the base. The 4 is subtracted because insideMemory adds the
    // last CRC itself: with N = 2 and 201 points, 2 * 3220 - 4 = 6436 is passed and 6440 is
    // tested.
    if (!insideMemory(base, kDynCorrHeaderSize) ||
        !insideMemory(std::uint64_t{base} + 30, N * (block + 4) - 4))
        co_return headerError();
    const auto header = co_await readCrcProtectedRegion(memory, {base, kDynCorrHeaderSize}, nullptr);
    if (!header)
        co_return header.error();
    m_config.dynCorrCalTemper = static_cast<std::uint16_t>(memoryLe(*header, 24, 2));
    for (int p = 0; p < N; ++p) {
        const auto row = co_await readCrcProtectedRegion(
            memory,
            {static_cast<std::uint32_t>(base + 30 + static_cast<std::uint64_t>(p) * (block + 4)),
             static_cast<std::uint32_t>(block)},
            nullptr);
        if (!row)
            co_return row.error();
        PowerModulePortData& port = m_config.ports[static_cast<std::size_t>(p)];
        for (std::uint64_t i = 0; i < points; ++i) {
            port.tSens.emplace_back(memoryFloat(*row, 16 * i), memoryFloat(*row, 16 * i + 4));
            port.rSens.emplace_back(memoryFloat(*row, 16 * i + 8), memoryFloat(*row, 16 * i + 12));
        }
    }
    // Set after the last port, so an error midway can leave sensitivities in some ports without
    // this flag being set.
    m_config.validDynCorr = true;
    co_return std::error_code{};
}

// The member templates are defined in this source file, so other sources can link only against the
// port counts instantiated here. A new member defined here needs its own line in the macro, and a
// new port count another use of it.
#define DUD_POWER_MODULE_MEMORY(n)                                                                           \
    template asio::awaitable<std::error_code> PowerModule<n>::readCalibration(IVnaBinaryMemory*);            \
    template asio::awaitable<std::error_code> PowerModule<n>::readCalibrationBlocks(IVnaBinaryMemory*);      \
    template asio::awaitable<std::error_code> PowerModule<n>::readPowerSection(IVnaBinaryMemory*);           \
    template asio::awaitable<std::expected<std::uint32_t, std::error_code>> PowerModule<n>::readTermSection( \
        IVnaBinaryMemory*, std::uint32_t);                                                                   \
    template asio::awaitable<std::error_code> PowerModule<n>::readDynCorrSection(IVnaBinaryMemory*,          \
                                                                                 std::uint32_t);             \
    template bool PowerModule<n>::insideMemory(std::uint64_t, std::uint64_t) const;

DUD_POWER_MODULE_MEMORY(2)
DUD_POWER_MODULE_MEMORY(4)
DUD_POWER_MODULE_MEMORY(6)
DUD_POWER_MODULE_MEMORY(8)
DUD_POWER_MODULE_MEMORY(10)
DUD_POWER_MODULE_MEMORY(12)
DUD_POWER_MODULE_MEMORY(14)
DUD_POWER_MODULE_MEMORY(16)

} // namespace sdk
