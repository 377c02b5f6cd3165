// A factory power calibration of a two-port Ravuvi analyzer over calibration plan 1, for tests and
// benchmarks that plan or encode sweeps with a calibrated power module.
#pragma once

#include <sdk/calibrationplans.h>
#include <sdk/devicespec.h>
#include <sdk/powermodule.h>

#include <cstddef>
#include <utility>

namespace dud::test {

// The plan part of a factory power calibration: calibration plan 1 up to the model's top frequency,
// 30 level steps, the two calibrated DAC steps 0 and 16, the DAC reference and the algorithm.
template <int N>
void setRavuviCalibrationPlan(sdk::PowerModuleConfiguration<N>& c, const sdk::DeviceSpec& spec, int algorithm)
{
    c.maxFrequency = spec.maxFrequency;
    c.powerFreqPlan = *sdk::calibrationFrequencies(1, spec.maxFrequency);
    c.numSteps = 30;
    c.numDAC = 2;
    c.DACSteps = {0, 16};
    c.DACRef = 16384;
    c.algorithmVersion = algorithm;
}

// `c` with 30 level steps `spacing` dB apart (a small slope over the plan), DAC steps {0, 16} and
// flat P1 (`p1`), P2 and P3 rows on both ports.
inline sdk::PowerModuleConfiguration<2> ravuviTwoPortCalibration(sdk::PowerModuleConfiguration<2> c,
                                                                 const sdk::DeviceSpec& spec, int algorithm,
                                                                 double spacing, double p1)
{
    setRavuviCalibrationPlan(c, spec, algorithm);
    const std::size_t n = c.powerFreqPlan.size();
    for (int p = 0; p < 2; ++p) {
        sdk::PowerModulePortData port = sdk::PowerModulePortData::make(c.numDAC, c.numSteps);
        port.powerValid = true;
        port.x01 = port.x1 = 1000;
        port.x02 = port.x2 = 2000;
        for (int s = 0; s < c.numSteps; ++s) {
            port.stepPower[static_cast<std::size_t>(s)].resize(n);
            for (std::size_t k = 0; k < n; ++k)
                port.stepPower[static_cast<std::size_t>(s)][k] = -29.0 + spacing * s - 0.002 * double(k);
        }
        for (int a = 0; a < c.numDAC; ++a) {
            port.P1[static_cast<std::size_t>(a)].assign(n, p1);
            port.P2[static_cast<std::size_t>(a)].assign(n, 1.46);
            port.P3[static_cast<std::size_t>(a)].assign(n, -12.0);
        }
        c.ports.push_back(std::move(port));
    }
    return c;
}

} // namespace dud::test
