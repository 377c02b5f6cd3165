#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/limit_commands.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/marker_commands.h>
#include <dud/core/remote/marker_math_commands.h>
#include <dud/core/remote/time_domain_commands.h>
#include <dud/core/remote/trace_command_groups.h>
#include <dud/core/remote/trace_commands.h>
#include <dud/core/remote/trace_function_commands.h>

namespace dud::core {

void registerTraceCommandGroups(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    registerBandwidthSearchCommands(host, commands);
    registerFlatnessEvaluationCommands(host, commands);
    registerMarkerCommands(host, commands);
    registerMarkerSearchCommands(host, commands);
    registerPeakLimitsCommands(host, commands);
    registerRippleLimitsCommands(host, commands);
    registerSimpleLimitsCommands(host, commands);
    registerStatisticsCommands(host, commands);
    registerTimeDomainCommands(host, commands);
    registerTraceCommands(host, commands);
    registerTraceFunctionCommands(host, commands);
}

void registerTraceCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTraceCommandGroups(requireObject(host->traceCommands()), commands);
}

} // namespace dud::core
