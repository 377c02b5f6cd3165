// A change asked for by a user or a remote client that makes a channel's sweeps take more memory,
// and the check it passes before anything changes. The channel set installs the check: it weighs
// the change against the memory budget of all channels' sweeps together and, when it refuses, has
// already said why.
#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace dud::core {

struct SweepGrowth
{
    // The points the channel's sweep would then have; none: the points stay.
    std::optional<qint64> points;
    // Traces and memory traces added, diagrams added, markers added.
    qint64 traces = 0;
    qint64 diagrams = 0;
    qint64 markers = 0;
};

// Empty: every change may be made.
using SweepGrowthCheck = std::function<bool(const SweepGrowth&)>;

inline bool admitsGrowth(const SweepGrowthCheck& check, const SweepGrowth& growth)
{
    return !check || check(growth);
}

} // namespace dud::core
