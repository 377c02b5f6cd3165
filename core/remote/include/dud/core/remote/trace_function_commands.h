// The trace function command group: electrical delay, phase offset, smoothing and trace hold of
// one trace.
#pragma once

#include <dud/automation/scpi_commands.h>

namespace dud::core {

class TraceCommandsHost;

// Registers the 38 trace function headers.
void registerTraceFunctionCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);

} // namespace dud::core
