// The generic VCO calibration of the Pelvar and ZE3146 analyzers: with the synthesizer in calibration mode,
// every source table and then every LO table is measured core by core (seven cores) over VCO-mode sweeps,
// and the tables reach the synthesizer only when all were measured and the instrument left VCO mode.
#pragma once

#include <sdk/vcocalibrationapplicable.h>
#include <sdk/vnausbdevice.h>

#include <cstdint>
#include <expected>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaDevice;
class IVnaIO;
class VcoMeasure;

// The category of a table that could not be measured (value 1) and of a calibration sweep the synthesizer
// has no settings for (value 2: nothing of the sweep was written; the synthesizer's reason went to the
// standard error stream).
const std::error_category& vcoCalibrationCategory();
std::error_code makeVcoCalibrationError();
std::error_code makeVcoSweepUnsynthesizedError();

// One planned table: its id (also the table byte of the VCO-mode request) and the offset added to every
// swept frequency when its points are stored.
struct VcoTableTarget
{
    std::uint8_t tableId = 0;
    double frequencyOffset = 0.0;

    friend bool operator==(const VcoTableTarget&, const VcoTableTarget&) = default;
};

// The source tables (offset 0), then the LO tables (offset the first intermediate frequency).
std::vector<VcoTableTarget> planVcoTables(const IVcoCalibrationApplicable& synthesizer);

// The core walk of one table, from the capacitor indices of each core's sweep.
namespace vcoband {
inline constexpr double kFirstStart = 3.55e9;
inline constexpr double kLowestStart = 3.48e9;
inline constexpr double kStartStep = 10e6;
inline constexpr double kSpan = 700e6;
inline constexpr int kPoints = 501;
inline constexpr int kCores = 7;
// The first code lies in 121..182.
bool isBandStartValid(const std::vector<std::uint8_t>& codes);
// The first point after the start whose code is below 4; none when a code rises by more than 5 first or
// no code falls below 4.
std::optional<std::size_t> findBandEnd(const std::vector<std::uint8_t>& codes);
} // namespace vcoband

class VcoCalibrator : public IVcoCalibrator
{
public:
    VcoCalibrator(IVnaDevice* device, IVcoCalibrationApplicable* synthesizer)
        : m_device(device), m_synthesizer(synthesizer)
    {}
    IVcoCalibrationApplicable* synthesizer() const { return m_synthesizer; }

    // The whole calibration; the synthesizer leaves calibration mode on every way out. A table that cannot be
    // measured ends it with the calibrator's error 1; a synthesizer that refuses the measured tables with
    // "vna" error 3.
    asio::awaitable<std::error_code> calibrate(IVnaIO* io) override;

private:
    asio::awaitable<std::expected<std::vector<VcoTableEntry>, std::error_code>> calibrateTable(
        VcoMeasure& measure, const VcoTableTarget& target);
    asio::awaitable<std::error_code> writeVcoMode(IVnaIO* io, bool enable, std::uint8_t table);

    IVnaDevice* m_device;
    IVcoCalibrationApplicable* m_synthesizer;
};

} // namespace sdk
