// The CVA power calibration's preset and result, and the device side the calibration steers the level
// code through, applies its result to and saves it through.
#pragma once

#include <sdk/calibrations/calibrationtypes.h>
#include <sdk/utils/progressreport.h>

#include <asio/awaitable.hpp>

namespace sdk::service::calibrations {

struct CVAPowerCalibrationPreset
{
    std::vector<double> ifBandwidths; // Hz
    double minSignalToNoise = 0;      // dB
    double noiseFloorOffset = 0;      // dB
    double maxIfBandwidth = 0;        // Hz
    std::vector<std::uint16_t> codes; // in the order they are measured
};

struct CVAPowerCalibrationResult
{
    std::uint8_t port = 0;
    corrections::FrequencyAxis frequencyTable;
    std::vector<std::uint16_t> codes;
    std::vector<float> levels; // dB, point-major: point p, code c at p × codes + c
    float temperature = 0;
    std::int64_t date = 0; // seconds since 1970-01-01 UTC
};

class ICVAPowerCalibrationDeviceAdaptor
{
public:
    virtual ~ICVAPowerCalibrationDeviceAdaptor() = default;
    virtual bool isAvailable() const = 0;
    virtual ConfigurationPolicy configurationPolicy() const = 0;
    virtual std::optional<FrequencyPlan> defaultFrequencyPlan() const = 0;
    virtual CVAPowerCalibrationPreset preset() const = 0;
    virtual std::optional<CalibrationInfo> storedCalibrationInfo(std::uint8_t port) const = 0;
    virtual float temperature() const = 0;
    virtual asio::awaitable<Result> prepare() = 0;
    virtual asio::awaitable<Result> release() = 0;
    // Called from the client's thread while it drives the step.
    virtual Result applyCode(std::uint16_t code, std::uint64_t index) = 0;
    virtual Result apply(const CVAPowerCalibrationResult& result) = 0;
    virtual asio::awaitable<Result> save(const CVAPowerCalibrationResult& result,
                                         utils::IProgressReport* progress) = 0;
};

} // namespace sdk::service::calibrations
