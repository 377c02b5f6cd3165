// The value types of the service calibrations: the configuration policy, what a unit knows of its last
// calibration, the states of units and steps, what a step asks the client to measure and what the client
// hands back, and the frequency-plan check every controller makes.
#pragma once

#include <sdk/frequencyaxis.h>

#include <complex>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace sdk::service::calibrations {

using Result = std::expected<void, std::error_code>;
using Callback = std::function<void(Result)>;

enum class ConfigurationPolicy : std::int32_t
{
    Fixed = 0,        // the adaptor's default plan is used
    Configurable = 1, // the client may replace the adaptor's default plan
    ClientDefined = 2 // the adaptor offers no plan; the client sets it
};

struct CalibrationInfo
{
    float temperature = 0;
    std::int64_t date = 0; // seconds since 1970-01-01 UTC
    friend bool operator==(const CalibrationInfo&, const CalibrationInfo&) = default;
};

enum class UnitStatus : std::int32_t
{
    NotCalibrated = 0,
    Calibrating = 1,
    Calibrated = 2
};

enum class StepState : std::int32_t
{
    Idle = 0,
    Measuring = 1,
    Complete = 2,
    Failed = 3
};

// Kind 0: the analyzer's own receiver reading; kind 3: an external power sensor's reading.
struct MeasuredParameter
{
    std::int32_t kind = 0;
    std::uint8_t port1 = 0;
    std::uint8_t port2 = 0;
    friend bool operator==(const MeasuredParameter&, const MeasuredParameter&) = default;
};

struct MeasuredParameterHash
{
    std::size_t operator()(const MeasuredParameter& p) const noexcept
    {
        return std::hash<std::uint64_t>{}((std::uint64_t(std::uint32_t(p.kind)) << 16) |
                                          (std::uint64_t(p.port1) << 8) | p.port2);
    }
};

struct MeasurementRequest
{
    std::optional<FrequencyPlan> frequencyPlan;
    std::optional<double> ifBandwidth;
    std::vector<MeasuredParameter> parameters;
};

// One value per frequency point of the requested plan, in plan order, for each requested parameter.
using MeasuredData =
    std::unordered_map<MeasuredParameter, std::vector<std::complex<double>>, MeasuredParameterHash>;

using MeasurementRequestCallback =
    std::function<void(std::expected<std::optional<MeasurementRequest>, std::error_code>)>;

struct SaveProgress
{
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    friend bool operator==(const SaveProgress&, const SaveProgress&) = default;
};

// The most points a calibration plan may expand to: a plan beyond it is refused as malformed rather than
// expanded (its frequencies and every measured vector would need that many entries).
inline constexpr std::uint64_t kMaxPlanPoints = 1'000'000;

// The sum of the segments' point counts (negative counts add nothing).
std::uint64_t planPointCount(const FrequencyPlan& plan);
// The plan's frequency table; none when the plan is not well-formed or expands beyond kMaxPlanPoints.
std::optional<corrections::FrequencyAxis> calibrationFrequencyTable(const FrequencyPlan& plan);
bool isWellFormed(const FrequencyPlan& plan);

} // namespace sdk::service::calibrations
