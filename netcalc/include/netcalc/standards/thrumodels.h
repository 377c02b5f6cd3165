/*
 * Gives the two-port definitions of a through connection: a fixed ideal one, and one that owns an
 * offset line.
 */
#pragma once

#include <memory>

#include <netcalc/standards/definitions.h>
#include <netcalc/standards/tract.h>

namespace dud::vna::cstd {

// A zero-length thru: (0, 1, 1, 0) at every frequency.
class FlushThruDefinition : public ITwoPortDefinition
{
public:
    ScatteringPoint2d scattering(double, double) const override { return {0.0, 1.0, 1.0, 0.0}; }
};

class ThruModel : public ITwoPortDefinition
{
public:
    explicit ThruModel(std::unique_ptr<ITract> tract);
    ThruModel(ThruModel&&) noexcept = default;
    ThruModel& operator=(ThruModel&&) noexcept = default;

    ScatteringPoint2d scattering(double frequency, double impedance) const override;

private:
    // The interface type admits coaxial and waveguide lines; moving the model leaves the source
    // without one.
    std::unique_ptr<ITract> tract_;
};

} // namespace dud::vna::cstd
