// Registration of the command groups that work on traces: trace definition and data, trace
// functions, flatness, markers, marker searches and ranges, bandwidth search, peak, limit and
// ripple tests, statistics, time domain and gating.
#pragma once

#include <dud/automation/scpi_commands.h>

namespace dud::core {

class TraceCommandsHost;

// Registers every trace command group, in the order of the core's register table.
void registerTraceCommandGroups(TraceCommandsHost* host, automation::ScpiCommands& commands);

} // namespace dud::core
