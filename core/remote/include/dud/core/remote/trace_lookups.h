// The objects the trace command groups work on: the host that reaches the core's channels and
// the selected analyzer, and the lookups from header suffixes (zero-based) to the active trace,
// a trace by number and a marker by number, each failing with its fixed error number.
#pragma once

#include <dud/units/unittype.h>

#include <optional>

namespace dud::core {

class Channel;
class ChannelController;
class MarkerView;
class TraceView;

namespace remote_error {
inline constexpr short markerOutOfRange = 203;
} // namespace remote_error

// What the trace command groups use of the core besides the channels' own objects. "No value"
// means the object the command needs is missing; the command then fails with error 200.
class TraceCommandsHost
{
public:
    virtual ~TraceCommandsHost() = default;

    // The channel controller; null when missing.
    virtual ChannelController* channelController() const = 0;
    // The port count of the selected analyzer's constraints; no value without selection.
    virtual std::optional<int> selectedAnalyzerPortCount() const = 0;
    // Whether the selected analyzer offers the time-domain transform; no value without selection.
    virtual std::optional<bool> selectedAnalyzerHasTimeDomain() const = 0;
    // Sets the distance unit of the application's measurement system.
    virtual void setDistanceUnit(units::UnitType unit) = 0;
};

// The channel at the index: 200 without controller, collection or channel, 201 beyond them.
Channel* channelFromSuffix(int channelIndex, TraceCommandsHost* host);
// The channel's active trace: the channel's errors; 200 without trace controller or active trace.
TraceView* activeTraceFromSuffix(int channelIndex, TraceCommandsHost* host);
// Trace `traceIndex` of the channel: 200 for a null channel, no trace controller or collection or
// an empty entry; 202 for an index outside the traces.
TraceView* channelTraceFromSuffix(int traceIndex, Channel* channel);
// channelFromSuffix, then channelTraceFromSuffix.
TraceView* traceFromSuffixes(int channelIndex, int traceIndex, TraceCommandsHost* host);
// Marker `markerIndex` of the view: 200 for a null view or no marker collection; 203 for an
// index outside the markers (one past those on says that marker is off).
MarkerView* markerFromSuffix(int markerIndex, TraceView* view);

} // namespace dud::core
