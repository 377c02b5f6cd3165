// The source-power corrections of one family ("power_port_{}.bin"): per port, records of frequency bands with
// the power every range setting gives at the reference code and, for the calibrated settings, the code that
// moves the power by a given offset; a corrector turns a requested power into the setting and code to program.
#pragma once

#include <sdk/correctionrecords.h>
#include <sdk/vnafilememory.h>

#include <asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace sdk::corrections::io {

struct PowerSetting
{
    double frequency = 0;
    std::int32_t code = 0;
    std::int32_t setting = 0; // an entry of the settings, or 0 when the corrector gives none
    friend bool operator==(const PowerSetting&, const PowerSetting&) = default;
};

class PortPowerCorrector
{
public:
    static std::optional<PortPowerCorrector> create(std::vector<PowerCorrectionRecord> records);
    PowerSetting correct(double frequency, double power) const;

    PortPowerCorrector(PortPowerCorrector&&) noexcept;
    PortPowerCorrector& operator=(PortPowerCorrector&&) noexcept;
    ~PortPowerCorrector();

private:
    struct Splines;
    PortPowerCorrector();
    int codeAtPoint(std::size_t record, std::size_t point, std::size_t calibrated, double offset) const;
    int codeFor(std::size_t record, std::size_t setting, double offset, const FrequencyPosition& at) const;

    std::vector<PowerCorrectionRecord> m_records;
    std::vector<std::unique_ptr<Splines>> m_splines;
};

class PortPowerCorrectors
{
public:
    std::optional<PowerSetting> correct(std::uint8_t port, double frequency, double power) const;
    std::unordered_map<std::uint8_t, PortPowerCorrector> correctors;
};

asio::awaitable<std::expected<PortPowerCorrectors, std::error_code>> readPortPowerCorrectionFiles(IVnaFileMemory* memory);

} // namespace sdk::corrections::io
