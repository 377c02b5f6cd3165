#pragma once
// Per-port two-port cascades applied in one step. De-embedding, embedding and the port-impedance
// conversion each map the measured S-matrix through R = (A S + B)(C S + D)^-1 with diagonal
// A, B, C, D: one 2x2 map [[a, b], [c, d]] per port. Maps compose as 2x2 products, so the three
// corrections run back to back are one such map per port and point, and one n x n solution per
// point replaces three.

#include <complex>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include <dud/utils/segment.h>
#include <netcalc/corrections/impedanceportconversion.h>
#include <netcalc/network/idataprovider.h>

namespace dud::vna::portcascade {

struct PortMap
{
    std::complex<double> a{1.0};
    std::complex<double> b{};
    std::complex<double> c{};
    std::complex<double> d{1.0};
};

// The map of `inner` followed by `outer`.
PortMap compose(const PortMap& outer, const PortMap& inner);

// The map undoing `map`; none when its determinant is zero or not finite.
std::optional<PortMap> inverse(const PortMap& map);

// The port maps of a conversion to new port impedances, one per port (ports without an entry
// keep the identity), or none where the conversion is no such map (a singular wave scaling).
std::optional<std::vector<PortMap>> powerWaveMaps(int portCount,
                                                  const impedanceportconversion::PortImpedances& impedances);
std::optional<std::vector<PortMap>>
travellingWaveMaps(int portCount, const impedanceportconversion::PortImpedances& impedances);

struct Failure
{
    int point;  // the first point not written; the points before it hold their results
    bool input; // the arguments do not fit the data: nothing was written
};

// Maps every parameter of the segment's points, all n x n of them read and written: `maps`
// holds n maps per point of the data, point-major (maps[p * n + k]). Fails at the first point
// whose denominator (C S + D) is singular or too badly conditioned to give the result of the
// corrections applied one by one to full accuracy; that point and the following ones are left
// untouched.
std::expected<void, Failure> applyPortMaps(const IDataProvider& source, IDataProvider& target,
                                           const utils::Segment& points, std::span<const PortMap> maps,
                                           int portCount);

} // namespace dud::vna::portcascade
