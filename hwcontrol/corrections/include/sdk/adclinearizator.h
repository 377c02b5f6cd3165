// The ADC linearization of an analyzer: per receiver a gain table over the sample magnitude, read from the
// binary memory, faded in between two frequencies F1 (no correction below) and F2 (the full correction from
// there on) and applied to every raw sample. Receiver r = 2·p + k is the k-th sample of port p.
#pragma once

#include <sdk/devicetraits.h>

#include <asio/awaitable.hpp>

#include <complex>
#include <cstdint>
#include <expected>
#include <ostream>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaBinaryMemory;

enum class AdcLinearizatorError
{
    success = 0,
    jsonParseError = 1,
    missingOrInvalidVersion = 2,
    unsupportedVersion = 3,
    invalidData = 4,
    errorWritingBinaryData = 5,
    errorReadingBinaryData = 6
};

const std::error_category& adcLinearizatorCategory();
std::error_code make_error_code(AdcLinearizatorError error);

class AdcLinearizator
{
public:
    struct GainPoint
    {
        float level = 0;      // a sample magnitude; a table lists its points by falling level
        float correction = 1; // the gain at that magnitude
        friend bool operator==(const GainPoint&, const GainPoint&) = default;
    };
    using GainTable = std::vector<GainPoint>;

    explicit AdcLinearizator(const DeviceCapabilities& capabilities);

    // Reads the tables and frequencies from the memory; see the layout below.
    asio::awaitable<std::error_code> readConfig(IVnaBinaryMemory* memory);
    // Corrects the 2·P samples in place (the two samples of each port one after the other).
    void apply(std::complex<float>* samples, float frequency) const;
    static float gainAt(float magnitude, const GainTable& table, float frequency, float f1, float f2);
    static asio::awaitable<std::expected<GainTable, std::error_code>> readGainTable(IVnaBinaryMemory* memory,
                                                                                     std::uint32_t address);
    // The configuration as a BSON document.
    std::error_code writeConfig(std::ostream& out) const;

    int portCount() const { return m_portCount; }
    const std::vector<GainTable>& tables() const { return m_tables; }
    const std::vector<float>& f1() const { return m_f1; }
    const std::vector<float>& f2() const { return m_f2; }

    // Layout in the binary memory of M bytes, receiver r.
    static constexpr std::uint32_t kCommonFrequencies = 20; // F1, F2 (floats), CRC-protected
    static constexpr std::uint32_t kCheckBlock = 32;        // 2 bytes, then the check value, CRC-protected
    static std::uint32_t tableAddress(std::uint32_t memorySize, int receiver)
    {
        return memorySize - 2048 - 1024 * static_cast<std::uint32_t>(receiver);
    }
    static std::uint32_t f1Address(std::uint32_t memorySize, int receiver)
    {
        return memorySize - 1032 - 1024 * static_cast<std::uint32_t>(receiver);
    }
    static std::uint32_t f2Address(std::uint32_t memorySize, int receiver)
    {
        return memorySize - 1028 - 1024 * static_cast<std::uint32_t>(receiver);
    }

private:
    const DeviceCapabilities* m_capabilities;
    int m_portCount;
    std::vector<GainTable> m_tables;
    std::vector<float> m_f1;
    std::vector<float> m_f2;
};

} // namespace sdk

template <> struct std::is_error_code_enum<sdk::AdcLinearizatorError> : std::true_type
{
};
