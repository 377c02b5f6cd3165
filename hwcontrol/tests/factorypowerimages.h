// Factory power images of the Ravuvi analyzers for the emulated instruments: level steps 1 dB apart from
// `top` dBm down, flat over the frequency plan 1 (200 points up to the model's maximum frequency), measured
// at the DAC reference of the algorithm version, one calibrated DAC step with the curve
// y = 1e-7 x^2 (x1 = 1000: 0.1, x2 = 2000: 0.4), the receiver correction 0 dB, terms over plan 1.
#pragma once

#include <sdk/devicespec.h>

#include <dud/devices/simusb/factorypowerimage.h>

#include <cmath>
#include <cstdint>

namespace sdk::testing {

inline dud::devices::simusb::FactoryPowerImage ravuviPowerImage(const DeviceSpec& spec, int ports,
                                                                int steps = 30, double top = 0.0,
                                                                std::uint16_t version = 9,
                                                                std::uint16_t dacReference = 16384)
{
    using dud::devices::simusb::FactoryPowerImage;
    FactoryPowerImage image;
    image.portCount = ports;
    image.algorithmVersion = version;
    image.powerPlan = 1;
    image.powerPoints = 200;
    image.maxFrequencyMHz = static_cast<std::int32_t>(spec.maxFrequency / 1e6);
    image.maxPowerMilli = static_cast<std::int32_t>(top * 1000);
    image.steps = static_cast<std::uint16_t>(steps);
    image.dacReference = dacReference;
    image.dacSteps = {0};
    image.termBase = spec.memoryTop / 2;
    image.termVersion = 1;
    image.termPlan = 1;
    image.termPoints = 200;
    image.frequencyAdjust = -5;
    // Scaled rows: bounds lo = hi give the flat value (lo + hi) / 2.
    auto flat = [](double db) {
        const auto h = static_cast<std::int16_t>(std::lround(db * 100));
        return std::vector<std::int16_t>{h, h};
    };
    // Bounds -10 and +10 dB: raw = value * 3200.
    auto curve = [](double db) {
        std::vector<std::int16_t> row{-1000, 1000};
        row.resize(202, static_cast<std::int16_t>(std::lround(db * 3200)));
        return row;
    };
    for (int p = 0; p < ports; ++p) {
        FactoryPowerImage::Port port;
        port.x = {1000, 2000, 1000, 2000};
        // Step s stands at top - (steps - 1 - s) dBm: step 0 the lowest.
        for (int s = 0; s < steps; ++s)
            port.rows.push_back(flat(top - (steps - 1 - s)));
        port.rows.push_back(curve(10 * std::log10(1.1))); // P1
        port.rows.push_back(curve(10 * std::log10(1.4))); // P2
        port.rows.push_back(flat(0.0));                   // receiver correction
        if (version >= 5)
            port.rows.push_back(curve(-3.0)); // P3 (reserved for one calibrated step, not read)
        for (int i = 0; i < 200; ++i)
            port.termValues.push_back({std::complex<float>(1, 0), {}, {}, std::complex<float>(1, 0)});
        image.ports.push_back(port);
    }
    return image;
}

} // namespace sdk::testing
