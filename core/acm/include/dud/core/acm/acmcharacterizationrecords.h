// Small records of the ACM characterization: the ports and pairs a session measures and the
// relation of one ACM port to one analyzer port.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace dud::core {

struct AcmPortPair
{
    std::int32_t first = 0;
    std::int32_t second = 0;

    friend bool operator==(const AcmPortPair&, const AcmPortPair&) = default;
};

struct AcmCharacterizationPathSet
{
    std::vector<std::uint32_t> ports;
    std::vector<AcmPortPair> thruPairs;

    bool includesPorts() const { return !ports.empty(); }

    friend bool operator==(const AcmCharacterizationPathSet&, const AcmCharacterizationPathSet&) = default;
};

struct AcmSingleStepPortRelation
{
    std::int32_t acmPort = 0;
    std::int32_t vnaPort = 0;

    friend bool operator==(const AcmSingleStepPortRelation&, const AcmSingleStepPortRelation&) = default;
};

} // namespace dud::core
