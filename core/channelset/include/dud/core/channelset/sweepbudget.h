// The memory the sweeps of a set of channels take, told from their counts alone, and the most the
// program lets them take together. Each bound on its own (ports and points of an analyzer, traces
// of a channel, channels) leaves room for set-ups whose products take many gigabytes: a remote
// command or a recalled state that would pass the total is refused before anything changes.
#pragma once

#include <dud/core/stimulus/sweepgrowth.h>

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace dud::core {

class Channel;
class ChannelCollection;

// What one channel asks for: the analyzer's ports, the points of its sweep, its traces, the
// diagrams they are drawn in, their markers and the values of its fixture networks (embedding and
// de-embedding: each network's points times its ports squared).
struct ChannelLoad
{
    qint64 ports = 0;
    qint64 points = 0;
    qint64 traces = 0;
    qint64 diagrams = 0;
    qint64 markers = 0;
    qint64 fixtureValues = 0;
};

namespace sweep_budget {

// The most the sweeps of all channels take together.
inline constexpr qint64 maxBytes = qint64(2) << 30;

// What the program with its window really takes, with some margin (`bench/channels/sweep_memory.py
// --units` measures each from the peak resident memory of set-ups that differ in it alone: about
// 180 bytes a point of an S-parameter, 190 to 240 a point of a trace, 4 MiB a diagram with its trace
// table and 310 KiB a marker with its read-outs): the bytes of one point of each S-parameter a
// channel measures (its receivers' waves, the factory corrections and the copies its stages keep),
// of one point of a trace or memory trace (its stages, outputs and chart), and what a diagram and a
// marker take besides.
inline constexpr qint64 bytesPerParameterPoint = 192;
inline constexpr qint64 bytesPerTracePoint = 240;
inline constexpr qint64 bytesPerDiagram = qint64(5) << 20;
inline constexpr qint64 bytesPerMarker = qint64(384) << 10;
// A fixture network's value at one point of one port pair (`--units` measures about 20 bytes: the
// complex value and its share of the frequency, held once, with what reading the file leaves).
inline constexpr qint64 bytesPerFixtureValue = 24;

namespace details {
// Counts from outside may be anything: the sums are taken in floating point and saturate.
constexpr double loadBytes(const ChannelLoad& load)
{
    const auto count = [](qint64 value) { return static_cast<double>(value > 0 ? value : 0); };
    return count(load.points) * (count(load.ports) * count(load.ports) * bytesPerParameterPoint +
                                 count(load.traces) * bytesPerTracePoint) +
           count(load.diagrams) * bytesPerDiagram + count(load.markers) * bytesPerMarker +
           count(load.fixtureValues) * bytesPerFixtureValue;
}
constexpr qint64 saturated(double value)
{
    constexpr double top = static_cast<double>(std::numeric_limits<qint64>::max());
    return value >= top ? std::numeric_limits<qint64>::max() : static_cast<qint64>(value);
}
} // namespace details

// The bytes of one channel and of a set of them (beyond qint64's range they stay at its maximum).
constexpr qint64 bytes(const ChannelLoad& load)
{
    return details::saturated(details::loadBytes(load));
}
constexpr qint64 bytes(std::span<const ChannelLoad> loads)
{
    double sum = 0;
    for (const ChannelLoad& load : loads)
        sum += details::loadBytes(load);
    return details::saturated(sum);
}
constexpr bool fits(std::span<const ChannelLoad> loads)
{
    return bytes(loads) <= maxBytes;
}

// A load after a growth: the points it names, the traces, diagrams, markers and fixture values it adds.
constexpr ChannelLoad grown(ChannelLoad load, const SweepGrowth& growth)
{
    if (growth.points)
        load.points = *growth.points;
    load.traces += growth.traces;
    load.diagrams += growth.diagrams;
    load.markers += growth.markers;
    load.fixtureValues += growth.fixtureValues;
    return load;
}

// The larger of two loads, count by count.
constexpr ChannelLoad largest(const ChannelLoad& a, const ChannelLoad& b)
{
    return ChannelLoad{std::max(a.ports, b.ports),     std::max(a.points, b.points),
                       std::max(a.traces, b.traces),   std::max(a.diagrams, b.diagrams),
                       std::max(a.markers, b.markers), std::max(a.fixtureValues, b.fixtureValues)};
}

// A change that passed the budget but is made later (points and sweep types wait for the sweep
// running now): until the returned hold goes, `channel` weighs at least `after`, so that changes
// weighed meanwhile (other clients, the window) count it and cannot pass the budget together.
// Safe from any thread.
std::shared_ptr<const void> reserve(const Channel& channel, const ChannelLoad& after);

// The loads of the channels as they are now (in the library, unlike the arithmetic above), each at
// least what a change reserved for it and not made yet: each trace's memory traces count as traces.
ChannelLoad loadOf(const Channel& channel);
std::vector<ChannelLoad> loadsOf(const ChannelCollection& channels);
// The channels as they are, with `change` applied to the load of `changed`.
std::vector<ChannelLoad> loadsWith(const ChannelCollection& channels, const Channel* changed,
                                   const std::function<void(ChannelLoad&)>& change);

} // namespace sweep_budget

} // namespace dud::core
