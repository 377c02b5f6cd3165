// The identifiers of trace stages and the trace configuration (trace type and port pair).
#pragma once

#include <dud/core/collections/tracetype.h>
#include <dud/id.h>
#include <netcalc/calibration/scanports.h>

namespace dud::core {

namespace constants {
const dud::id& dataCollector();
const dud::id& memoryTraceMath();
const dud::id& phaseOffset();
const dud::id& electricalDelay();
const dud::id& gating();
const dud::id& timeDomain();
const dud::id& conversion();
const dud::id& format();
const dud::id& smoothing();
const dud::id& traceHold();
} // namespace constants

struct TraceConfiguration
{
    TraceType traceType;
    vna::ScanPorts ports;

    friend bool operator==(const TraceConfiguration&, const TraceConfiguration&) = default;
};

// The settings group of a stage in a trace's "stages" group; empty for an unknown stage.
QString stageSettingsGroup(const dud::id& stage);

} // namespace dud::core
