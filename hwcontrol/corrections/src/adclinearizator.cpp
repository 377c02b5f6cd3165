/*
 * Corrects the amplitude of receiver samples with a gain that depends on level and frequency.
 * readConfig fills one gain table and one pair of corner frequencies per receiver from the binary
 * memory, apply multiplies each sample by what gainAt derives from them, and writeConfig exports
 * the same state as BSON. Receivers number twice the ports, and one index addresses the table,
 * both frequencies and the sample. Until readConfig has loaded tables they are empty, and apply
 * leaves the samples at gain 1.
 */
#include <sdk/adclinearizator.h>
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/memoryblocks.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <iostream>

namespace sdk {

namespace {

constexpr const char* kReadConfigSignature =
    "asio::awaitable<std::error_code> sdk::AdcLinearizator::readConfig(sdk::IVnaBinaryMemory*)";

class AdcLinearizatorCategory final : public std::error_category
{
public:
    const char* name() const noexcept override { return "AdcLinearizator"; }
    std::string message(int value) const override
    {
        switch (static_cast<AdcLinearizatorError>(value)) {
        case AdcLinearizatorError::success:
            return "Success";
        case AdcLinearizatorError::jsonParseError:
            return "JSON parse error";
        case AdcLinearizatorError::missingOrInvalidVersion:
            return "Missing or invalid version in configuration";
        case AdcLinearizatorError::unsupportedVersion:
            return "Unsupported configuration version";
        case AdcLinearizatorError::invalidData:
            return "Invalid data in configuration";
        case AdcLinearizatorError::errorWritingBinaryData:
            return "Error writing binary data";
        case AdcLinearizatorError::errorReadingBinaryData:
            return "Error reading binary data";
        }
        return "Unknown error";
    }
};

// Separates damaged contents, which readConfig survives with fallbacks, from other errors of the
// tables and common frequencies, which it returns.
bool isCrcMismatch(const std::error_code& error)
{
    return error == utils::crc::make_error_code(utils::crc::CrcError::Mismatch);
}

// Assembles the float from little-endian bytes one at a time, so neither host byte order nor
// alignment matters: 00 00 80 3F becomes 0x3F800000, which is 1.0.
float floatAt(const std::uint8_t* bytes)
{
    const std::uint32_t bits = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                               std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return std::bit_cast<float>(bits);
}

} // namespace

const std::error_category& adcLinearizatorCategory()
{
    // Error categories compare by address, so every code must refer to this single object.
    static const AdcLinearizatorCategory category;
    return category;
}

std::error_code make_error_code(AdcLinearizatorError error)
{
    return {static_cast<int>(error), adcLinearizatorCategory()};
}

// Keeps a pointer to the capabilities, which must therefore outlive this object. Without a spec
// there are no ports and all vectors are empty; 2 ports give 4 tables. Members initialise in
// declaration order, so m_portCount and m_tables must be declared before the members sized from
// them.
AdcLinearizator::AdcLinearizator(const DeviceCapabilities& capabilities)
    : m_capabilities(&capabilities),
      m_portCount(capabilities.spec ? static_cast<int>(capabilities.spec->portCount) : 0),
      m_tables(static_cast<std::size_t>(2 * m_portCount)), m_f1(m_tables.size(), 0.0f), m_f2(m_tables.size(), 0.0f)
{}

asio::awaitable<std::expected<AdcLinearizator::GainTable, std::error_code>>
AdcLinearizator::readGainTable(IVnaBinaryMemory* memory, std::uint32_t address)
{
    const auto block = co_await readVersionedBlock(memory, address);
    if (!block)
        co_return std::unexpected(block.error());
    GainTable table;
    table.reserve(block->values.size());
    // Each 64-bit value packs two floats, the low half for the point's first member and the high
    // half for its second: 0x3F8000003F000000 gives 0.5 and 1.0.
    for (const std::uint64_t value : block->values)
        table.push_back({std::bit_cast<float>(static_cast<std::uint32_t>(value)),
                         std::bit_cast<float>(static_cast<std::uint32_t>(value >> 32))});
    co_return table;
}

asio::awaitable<std::error_code> AdcLinearizator::readConfig(IVnaBinaryMemory* memory)
{
    if (!m_capabilities->adcLinearizer)
        co_return std::error_code{};
    const std::uint32_t size = m_capabilities->spec ? m_capabilities->spec->memoryTop : 0;
    const int receivers = 2 * m_portCount;

    for (int r = 0; r < receivers; ++r) {
        auto table = co_await readGainTable(memory, tableAddress(size, r));
        if (!table) {
            if (!isCrcMismatch(table.error()))
                co_return table.error();
            // A damaged table stops the tables: this one and those after it keep what they had.
            std::cerr << kReadConfigSignature << ": " << table.error().message() << std::endl;
            break;
        }
        // Stored at once, so an error on a later receiver returns with the earlier tables already
        // replaced.
        m_tables[static_cast<std::size_t>(r)] = std::move(*table);
    }

    // One pair serves all receivers: f1 in bytes 0 to 3, f2 in bytes 4 to 7.
    const auto common = co_await readCrcProtectedRegion(memory, {kCommonFrequencies, 8}, nullptr);
    if (common) {
        std::fill(m_f1.begin(), m_f1.end(), floatAt(common->data()));
        std::fill(m_f2.begin(), m_f2.end(), floatAt(common->data() + 4));
    } else if (isCrcMismatch(common.error())) {
        std::cerr << kReadConfigSignature << ": " << common.error().message() << std::endl;
        // Fallback for a damaged pair. In the high band the correction fades in from 4,000,000 to
        // 7,000,000; otherwise both corners are 0 and it applies in full at any non-negative
        // frequency.
        const bool high = m_capabilities->adcLinearizationBandHigh;
        std::fill(m_f1.begin(), m_f1.end(), high ? 4'000'000.0f : 0.0f);
        std::fill(m_f2.begin(), m_f2.end(), high ? 7'000'000.0f : 0.0f);
    } else {
        co_return common.error();
    }

    // The per-receiver frequencies count only when their check value matches.
    const auto check = co_await readCrcProtectedRegion(memory, {kCheckBlock, 6}, nullptr);
    if (!check)
        co_return std::error_code{};
    // The expected CRC is little-endian in bytes 2 to 5 of the block.
    const std::uint32_t expected = std::uint32_t((*check)[2]) | std::uint32_t((*check)[3]) << 8 |
                                   std::uint32_t((*check)[4]) << 16 | std::uint32_t((*check)[5]) << 24;
    // Collected in locals first, so a read error or a mismatch leaves the common frequencies in
    // force.
    std::vector<float> f1(m_f1.size());
    std::vector<float> f2(m_f2.size());
    std::uint32_t running = 0;
    for (int r = 0; r < receivers; ++r) {
        std::uint8_t bytes[8] = {};
        if (auto error = co_await memory->read(f1Address(size, r), std::span(bytes, 4), nullptr))
            co_return error;
        if (auto error = co_await memory->read(f2Address(size, r), std::span(bytes + 4, 4), nullptr))
            co_return error;
        // The CRC is chained across receivers, f1 before f2 within each, so changing the order of
        // the reads changes the result.
        running = utils::legacy::crc32(running, bytes, 8);
        f1[static_cast<std::size_t>(r)] = floatAt(bytes);
        f2[static_cast<std::size_t>(r)] = floatAt(bytes + 4);
    }
    if (running == expected) {
        m_f1 = std::move(f1);
        m_f2 = std::move(f2);
    }
    co_return std::error_code{};
}

// The table must run from the highest level to the lowest. At or above the first level, or with an
// empty table, the gain is 1; at or below the last level the last correction holds.
float AdcLinearizator::gainAt(float m, const GainTable& table, float f, float f1, float f2)
{
    const std::size_t n = table.size();
    if (n == 0 || m >= table.front().level)
        return 1.0f;
    float c = 0;
    if (m <= table.back().level) {
        c = table.back().correction;
    } else {
        std::size_t lo = 0;
        std::size_t hi = n - 1;
        // Keeps table[lo].level > m >= table[hi].level, so the two levels differ and the division
        // below is defined. With levels 1.0, 0.5, 0.1, corrections 1.0, 1.1, 1.3 and m = 0.3, it
        // stops at the last two points, and halfway between them c = 1.2.
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (table[mid].level <= m)
                hi = mid;
            else
                lo = mid;
        }
        c = table[lo].correction +
            (m - table[lo].level) / (table[hi].level - table[lo].level) * (table[hi].correction - table[lo].correction);
    }
    // Testing f2 first also covers equal corners: any f below f2 is then below f1 and returns 1,
    // so the ramp does not divide by zero.
    if (f >= f2 || std::isnan(f2))
        return c;
    if (f < f1)
        return 1.0f;
    // Fades from no correction at f1 to c at f2: with c = 1.2, corners 4e6 and 7e6 and f = 5.5e6,
    // the gain is 1.1.
    return 1.0f + (f - f1) * (c - 1.0f) / (f2 - f1);
}

// Works in place and needs one sample per receiver, 2 × ports in all. The same real gain scales
// both parts, so the phase is kept.
void AdcLinearizator::apply(std::complex<float>* samples, float frequency) const
{
    const std::size_t receivers = m_tables.size();
    for (std::size_t r = 0; r < receivers; ++r) {
        const float re = samples[r].real();
        const float im = samples[r].imag();
        const float magnitude = std::sqrt(re * re + im * im);
        const float g = gainAt(magnitude, m_tables[r], frequency, m_f1[r], m_f2[r]);
        samples[r] = {re * g, im * g};
    }
}

// Tables and frequencies are written in receiver order, and an empty table becomes an empty array,
// so positions still match receivers.
std::error_code AdcLinearizator::writeConfig(std::ostream& out) const
{
    nlohmann::json document = nlohmann::json::object();
    document["version"] = 1;
    nlohmann::json tables = nlohmann::json::array();
    for (const GainTable& table : m_tables) {
        nlohmann::json points = nlohmann::json::array();
        for (const GainPoint& point : table)
            points.push_back({{"P", static_cast<double>(point.level)}, {"Corr", static_cast<double>(point.correction)}});
        tables.push_back(std::move(points));
    }
    document["FLinearizationData"] = std::move(tables);
    nlohmann::json f1 = nlohmann::json::array();
    nlohmann::json f2 = nlohmann::json::array();
    for (std::size_t r = 0; r < m_f1.size(); ++r) {
        f1.push_back(static_cast<double>(m_f1[r]));
        f2.push_back(static_cast<double>(m_f2[r]));
    }
    document["FLinearizationF1"] = std::move(f1);
    document["FLinearizationF2"] = std::move(f2);
    // BSON is binary, so a file stream passed in should be opened in binary mode to avoid newline
    // translation.
    const std::vector<std::uint8_t> bytes = nlohmann::json::to_bson(document);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return make_error_code(out.good() ? AdcLinearizatorError::success : AdcLinearizatorError::errorWritingBinaryData);
}

} // namespace sdk
