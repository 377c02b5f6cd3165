/*
 * Turns the numeric suffixes of remote commands into channels, traces and markers. The lookups
 * build on each other: a channel leads to its trace controller, that to the trace collection or
 * the active trace, and a trace view to its markers. Each pointer on the way passes through
 * requireObject before it is used, and an index is checked against the collection's size before
 * the element is read.
 */
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/trace_lookups.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

#include <string>

namespace dud::core {

// The explicit template argument matters: without it overload resolution would prefer this plain
// function, and the call would recurse without end.
Channel* channelFromSuffix(int channelIndex, TraceCommandsHost* host)
{
    return channelFromSuffix<TraceCommandsHost>(channelIndex, host);
}

TraceView* activeTraceFromSuffix(int channelIndex, TraceCommandsHost* host)
{
    Channel* channel = requireObject(channelFromSuffix(channelIndex, host));
    return requireObject(requireObject(channel->traceController())->activeTrace());
}

TraceView* channelTraceFromSuffix(int traceIndex, Channel* channel)
{
    // The channel is checked here too, so traceFromSuffixes can pass its lookup result straight
    // on.
    TraceCollection* traces =
        requireObject(requireObject(requireObject(channel)->traceController())->traces());
    checkIndex(traceIndex, traces->size(), remote_error::traceOutOfRange);
    return requireObject((*traces)[traceIndex]);
}

TraceView* traceFromSuffixes(int channelIndex, int traceIndex, TraceCommandsHost* host)
{
    return channelTraceFromSuffix(traceIndex, channelFromSuffix(channelIndex, host));
}

// The index counts from zero while the message counts from one. With one marker on, index 2 gives
// "marker 3 is off (marker 1 is on); CALC:MARK3 ON turns it on".
MarkerView* markerFromSuffix(int markerIndex, TraceView* view)
{
    MarkerCollection* markers = requireObject(requireObject(view)->markers());
    // A marker past those on is off: the reply says so, and how many are on.
    if (markerIndex >= 0 && markerIndex >= markers->size())
        throw automation::AutomationError(
            remote_error::markerOutOfRange,
            "marker " + std::to_string(markerIndex + 1) + " is off (" +
                (markers->size() == 0   ? std::string("no marker is on")
                 : markers->size() == 1 ? std::string("marker 1 is on")
                                        : "markers 1 to " + std::to_string(markers->size()) + " are on") +
                "); CALC:MARK" + std::to_string(markerIndex + 1) + " ON turns it on");
    // Indexes past the last marker have already thrown above, so the only bad value that can still
    // arrive here is a negative one.
    checkIndex(markerIndex, markers->size(), remote_error::markerOutOfRange);
    return requireObject((*markers)[markerIndex]);
}

} // namespace dud::core
