// The trace definition and trace data command group: the channel's traces, what each measures,
// its display format, memory math and conversion, and the source, formatted, memory and abscissa
// data of a trace in the client's data format.
#pragma once

#include <dud/automation/scpi_commands.h>
#include <dud/core/remote/unmeasured_trace.h>
#include <dud/core/traces/traceconstants.h>

#include <QList>
#include <QString>

#include <complex>
#include <functional>
#include <optional>
#include <string>

namespace dud::vna {
class IAbscissa;
}
namespace dud::automation {
class IScpiClient;
}

namespace dud::core {

class Channel;
class MemoryTraceView;
class SupportedMeasureParameters;
class TraceCommandsHost;
class TraceView;

// A measurement-parameter text ("S21", "s1112", "R2", "T1") as a trace configuration; activePort
// -1 when the text names no source port. No value for any other text.
std::optional<TraceConfiguration> parseTraceConfiguration(const QString& text);
// Throws 200 without selected analyzer and 208 when a port lies outside its ports, saying so and,
// given what the channel measures, naming the pairs it measures.
void checkTraceConfigurationPorts(const TraceConfiguration& configuration, TraceCommandsHost* host,
                                  const SupportedMeasureParameters* supported = nullptr);
// Throws 208, naming the pairs the analyzer measures, when the channel's measurement cannot
// deliver what the configuration names: the trace is never set to another parameter instead.
void checkTraceConfigurationMeasured(const TraceConfiguration& configuration,
                                     const SupportedMeasureParameters& supported);

// The memory trace a memory command works on: 200 without memory trace controller; a set form
// (forQuery false) adds a memory trace when there is none; -290 when there is still none.
MemoryTraceView* activeMemoryTraceOf(TraceView* view, bool forQuery);

QList<std::complex<double>> traceSourceData(TraceView* view);
QList<std::complex<double>> traceFormattedData(TraceView* view);
// The getter's lists of every trace of the channel in trace order, one after the other.
QList<std::complex<double>>
collectChannelTraceData(Channel* channel,
                        const std::function<QList<std::complex<double>>(TraceView*)>& getter);

std::string formatAbscissaList(const vna::IAbscissa& abscissa);
void sendAbscissaData(automation::IScpiClient* client, const vna::IAbscissa& abscissa);

// Registers the 46 trace definition and trace data headers.
void registerTraceCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);

} // namespace dud::core
