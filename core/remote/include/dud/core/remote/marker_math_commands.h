// The marker math command groups: statistics of a trace, bandwidth search and flatness evaluation.
#pragma once

#include <dud/automation/scpi_commands.h>

namespace dud::core {

class TraceCommandsHost;
class TraceStatistics;
class TraceView;

// The statistics of the view's marker math; 200 when the view has none.
TraceStatistics* statisticsOfTrace(TraceView* view);

// Registers the 30 statistics headers.
void registerStatisticsCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);
// Registers the 18 bandwidth search headers.
void registerBandwidthSearchCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);
// Registers the 14 flatness evaluation headers.
void registerFlatnessEvaluationCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);

} // namespace dud::core
