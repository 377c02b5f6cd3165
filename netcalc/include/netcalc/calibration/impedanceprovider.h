#pragma once

namespace dud::calibration {

// Reference impedance (ohm) of each port, used when a standard definition is evaluated.
class IImpedanceProvider
{
public:
    virtual ~IImpedanceProvider() = default;
    virtual double impedance(int port) const = 0;
};

} // namespace dud::calibration
