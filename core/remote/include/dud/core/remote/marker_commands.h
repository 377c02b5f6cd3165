// The marker command groups: markers of a trace (state, count, position, values, reference,
// snapping, coupling, stimulus and scale from a marker), the marker search with its peak and
// target attributes, and the search range of a trace.
#pragma once

#include <dud/automation/scpi_commands.h>

#include <QFuture>

#include <cstdint>
#include <vector>

namespace dud::automation {

// What ":SET" takes from a marker.
enum class MarkerFunctionType : std::int32_t
{
    Start = 0,
    Stop = 1,
    Center = 2,
    ReferenceLevel = 3,
    Delay = 4
};

} // namespace dud::automation

namespace dud::core {

class MarkerCollection;
class MarkerView;
class TraceCommandsHost;

// Marker n (one-based) on: the list filled up to n; off: cut back to n - 1 markers. 203 for n < 1.
void setMarkerState(MarkerCollection* markers, int n, bool on);
// ON: the active marker becomes the reference marker; OFF: no reference marker.
void setReferenceMarkerState(MarkerCollection* markers, bool on);
// The count, then per marker its position and the first two response values.
std::vector<double> markerDataList(const MarkerCollection* markers);
// The first two response values, 0 for each the response lacks.
std::vector<double> markerResponsePair(const MarkerView* marker);
// The marker function on marker `markerIndex` of the trace (traceIndex -1: the active trace).
QFuture<void> applyMarkerFunction(TraceCommandsHost* host, int channelIndex, int traceIndex, int markerIndex,
                                  automation::MarkerFunctionType type);

// Registers the 32 marker headers.
void registerMarkerCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);
// Registers the 16 search range headers, then the 26 marker search headers.
void registerMarkerSearchCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);

} // namespace dud::core
