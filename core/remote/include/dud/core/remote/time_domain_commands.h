// The time-domain command group: the transform of a trace (state, type, range, window, DC, unit,
// reflection type, harmonic sweep) and its time gate.
#pragma once

#include <dud/automation/scpi_commands.h>

namespace dud::core {

class TraceCommandsHost;

// 200 without selected analyzer, -310 when it does not offer the time domain.
void requireTimeDomainFeature(TraceCommandsHost* host);

// Registers the 62 transform headers, then the 28 gating headers.
void registerTimeDomainCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);

} // namespace dud::core
