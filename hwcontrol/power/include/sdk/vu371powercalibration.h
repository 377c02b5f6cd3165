// The zuvi371's power-calibration table: the output level of each of K DAC codes at every frequency of a
// plan, the DAC code that gives a wanted power at a frequency (inverse interpolation over the levels), and
// its "POWERS" file in the instrument's file memory ("power_port_1.bin").
#pragma once

#include <sdk/frequencyaxis.h>
#include <sdk/vnafilememory.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace sdk {

namespace utils {
class IProgressReport;
}

struct VU371PowerHeader
{
    float temperature = 0;
    std::int64_t time = 0; // seconds since 1970-01-01 UTC
};

class VU371PowerCalibration
{
public:
    // None unless the plan has a point, codes are given and the levels are points x codes, row by row.
    static std::optional<VU371PowerCalibration> make(const VU371PowerHeader& header, corrections::FrequencyAxis plan,
                                                     std::vector<std::uint16_t> codes, std::vector<float> levels);

    // The DAC code for a power at a frequency: per plan row the code interpolated between the two measured
    // levels around the power (the code of the lowest or highest level outside them), then linear in
    // frequency between two rows, truncated.
    int dacCode(double frequency, double power) const;
    int rowCode(std::size_t row, float level) const;

    const VU371PowerHeader& header() const { return m_header; }
    const corrections::FrequencyAxis& plan() const { return m_plan; }
    std::span<const std::uint16_t> codes() const { return m_codes; }
    std::span<const float> levels() const { return m_levels; }

    friend bool operator==(const VU371PowerCalibration& a, const VU371PowerCalibration& b)
    {
        return a.m_header.temperature == b.m_header.temperature && a.m_header.time == b.m_header.time &&
               a.m_plan == b.m_plan && a.m_codes == b.m_codes && a.m_levels == b.m_levels;
    }

private:
    VU371PowerCalibration(const VU371PowerHeader& header, corrections::FrequencyAxis plan,
                          std::vector<std::uint16_t> codes, std::vector<float> levels)
        : m_header(header), m_plan(std::move(plan)), m_codes(std::move(codes)), m_levels(std::move(levels))
    {}

    VU371PowerHeader m_header;
    corrections::FrequencyAxis m_plan;
    std::vector<std::uint16_t> m_codes;
    std::vector<float> m_levels;
};

namespace vu371 {

inline constexpr const char* kPowerCalibrationFile = "power_port_1.bin";
inline constexpr std::uint64_t kPowersTag = 0x0000535245574F50ull; // "POWERS" and two zero bytes

// The file's bytes and their reading (the file-memory coroutines below use them).
std::expected<std::vector<std::byte>, std::error_code> serializePowerCalibration(const VU371PowerCalibration& table);
std::expected<VU371PowerCalibration, std::error_code> parsePowerCalibration(std::span<const std::byte> bytes);

asio::awaitable<std::expected<VU371PowerCalibration, std::error_code>> readPowerCalibrationFile(IVnaFileMemory* memory);
asio::awaitable<std::expected<void, std::error_code>>
writePowerCalibrationFile(IVnaFileMemory* memory, const VU371PowerCalibration& table, utils::IProgressReport* progress);

} // namespace vu371

} // namespace sdk
