// How every frequency of a target grid is obtained from a source grid: one source point, or a
// linear interpolation between two neighbours.
#pragma once

#include <netcalc/network/ifrequencypoints.h>

#include <vector>

namespace dud::core {

struct FrequencyMapEntry
{
    double weight = 0.0; // from the lower to the upper source point
    int lower = 0;
    int upper = 0;
    friend bool operator==(const FrequencyMapEntry&, const FrequencyMapEntry&) = default;
};

// Appends one entry per target frequency. An empty target appends nothing; an empty source
// gives false and appends nothing.
bool commonFrequencyRange(const vna::IFrequencyPoints& source, const vna::IFrequencyPoints& target,
                          std::vector<FrequencyMapEntry>& map);

} // namespace dud::core
