#pragma once
// Renormalizes network data from the ports' current reference impedances to new ones, with the
// power-wave or the travelling-wave (pseudo-wave) definition.

#include <complex>
#include <expected>
#include <set>
#include <unordered_map>

#include <dud/utils/segment.h>
#include <netcalc/network/idataprovider.h>

namespace dud::vna::impedanceportconversion {

struct Impedances
{
    std::complex<double> current; // the reference impedance the data refers to
    std::complex<double> target;  // the reference impedance to convert to
};

enum ImpedanceConversionError : int
{
    MathError = 0,  // the matrix library failed
    OtherError = 1, // anything else, including arguments that do not fit the data
};

using PortImpedances = std::unordered_map<int, Impedances>;
using Selection = std::unordered_map<int, std::set<int>>;

std::expected<void, ImpedanceConversionError> powerWave(const IDataProvider& source, IDataProvider& target,
                                                        const utils::Segment& points, int portCount,
                                                        const PortImpedances& impedances,
                                                        const Selection& parameters);

std::expected<void, ImpedanceConversionError>
travellingWave(const IDataProvider& source, IDataProvider& target, const utils::Segment& points,
               int portCount, const PortImpedances& impedances, const Selection& parameters);

} // namespace dud::vna::impedanceportconversion
