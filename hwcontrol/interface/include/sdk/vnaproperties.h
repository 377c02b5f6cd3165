// Limits and defaults of one analyzer model, as the device manager reports them.
#pragma once

#include <sdk/receiverconfig.h>

#include <cstdint>
#include <span>

namespace sdk {

struct VnaProperties
{
    std::uint32_t portCount = 0;
    double minFrequency = 0.0;
    double maxFrequency = 0.0;
    std::uint32_t maxPoints = 0;
    std::span<const double> ifbwValues;
    double minPower = 0.0;
    double maxPower = 0.0;
    std::span<const double> powerLevels;
    std::uint32_t defaultPoints = 201;
    double defaultIfbw = 0.0;
    double defaultPower = 0.0;
    double impedance = 50.0;
    double delayResolution = 0.0;
    double minDelay = 0.0;
    double maxDelay = 0.0;
    ReceiverConfig receiverConfig;
};

struct DeviceSpec;

// The limits of a model record, with 201 default points and no minimum delay.
VnaProperties vnaProperties(const DeviceSpec& spec);

// Power fitted to the model: clamped to the range, or the nearest of its discrete levels.
double fitPowerToDevice(double power, const VnaProperties& properties);

} // namespace sdk
