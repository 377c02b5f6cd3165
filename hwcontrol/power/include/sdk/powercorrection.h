// User power correction per source port: the exported table type, its range test against a
// stimulus, and its adaptation onto the stimulus points.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace sdk {

struct PowerCorrectionPoint
{
    double argument = 0.0; // Hz on the frequency axis, dBm on the power axis
    double value = 0.0;    // dB added to the port's output power
};

class PowerCorrectionForPort
{
public:
    PowerCorrectionForPort() = default;
    PowerCorrectionForPort(const PowerCorrectionForPort&) = default;
    PowerCorrectionForPort& operator=(const PowerCorrectionForPort&) = default;
    PowerCorrectionForPort(PowerCorrectionForPort&& other) noexcept
        : axis(other.axis), policy(other.policy), points(std::move(other.points))
    {
        other.points.clear();
    }
    PowerCorrectionForPort& operator=(PowerCorrectionForPort&& other) noexcept
    {
        if (this != &other) {
            axis = other.axis;
            policy = other.policy;
            points = std::move(other.points);
            other.points.clear();
        }
        return *this;
    }
    ~PowerCorrectionForPort() = default;

    bool operator==(const PowerCorrectionForPort& other) const;

    std::int32_t axis = 0;                    // 0: arguments are frequencies; 1: port powers
    std::int32_t policy = 0;                  // 1: applied only when every stimulus value is a table point
    std::vector<PowerCorrectionPoint> points; // ascending in argument
};

enum PowerCorrectionRangeStatus : std::uint16_t
{
    Exact = 0,
    Empty = 1,
    Interpolated = 2,
    BelowRange = 4,
    AboveRange = 8,
    Rejected = 16,
};

bool nearlyEqualRelative(double a, double b, double tolerance);
bool isZero1e12(double x);
bool isZeroComplex(std::complex<double> z);

PowerCorrectionRangeStatus powerCorrectionRangeStatus(const std::vector<PowerCorrectionPoint>& points,
                                                      std::span<const double> arguments);

// One port's table on the stimulus points: {point's argument, interpolated value} per point, held
// at the end values outside the table; no points when the table or the stimulus is empty or the
// policy rejects the table.
std::pair<std::vector<PowerCorrectionPoint>, PowerCorrectionRangeStatus>
adaptPowerCorrectionForPort(int port, int pointCount, const PowerCorrectionForPort& correction,
                            const std::function<double(int port, int point)>& argumentOf);

std::pair<std::map<int, std::vector<PowerCorrectionPoint>>, std::map<int, PowerCorrectionRangeStatus>>
adaptPowerCorrectionsByPort(int pointCount, const std::map<int, PowerCorrectionForPort>& corrections,
                            int portCount, const std::function<double(int port, int point)>& argumentOf);

// Per-port rows of per-point corrections in dB (empty rows for ports without a record).
std::vector<std::vector<double>>
adaptPowerCorrectionPoints(int pointCount, const std::map<int, PowerCorrectionForPort>& corrections,
                           const std::function<bool(int port)>& isEnabled,
                           const std::map<int, std::vector<PowerCorrectionPoint>>& adapted, int portCount);

} // namespace sdk
