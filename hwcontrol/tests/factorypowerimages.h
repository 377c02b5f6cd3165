// Factory power images of the Ravuvi analyzers for the emulated instruments: the shipped image with a
// frequency adjustment of -5.
#pragma once

#include <sdk/devicespec.h>

#include <dud/devices/simusb/factorypowerimage.h>

#include <cstdint>

namespace sdk::testing {

inline dud::devices::simusb::FactoryPowerImage ravuviPowerImage(const DeviceSpec& spec, int ports,
                                                                int steps = 30, double top = 0.0,
                                                                std::uint16_t version = 9,
                                                                std::uint16_t dacReference = 16384)
{
    auto image = dud::devices::simusb::shippedPowerImage(spec, ports, steps, top, version, dacReference);
    image.frequencyAdjust = -5;
    return image;
}

} // namespace sdk::testing
