/*
 * Gathers the registration of the trace command groups and offers it through two kinds of host.
 * With a TraceCommandsHost, one call registers the groups in turn. With a CoreCommandsHost, each
 * group has an overload of the same name that fetches the trace host and forwards to the
 * TraceCommandsHost version. No command is handled here; the handlers come from the group
 * functions.
 */
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/limit_commands.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/marker_commands.h>
#include <dud/core/remote/marker_math_commands.h>
#include <dud/core/remote/registration.h>
#include <dud/core/remote/time_domain_commands.h>
#include <dud/core/remote/trace_command_groups.h>
#include <dud/core/remote/trace_commands.h>
#include <dud/core/remote/trace_function_commands.h>

namespace dud::core {

// The type of host selects the overloads that register directly, so these calls don't pass through
// the forwarding functions below.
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

namespace {

using TraceGroup = void (*)(TraceCommandsHost*, automation::ScpiCommands&);

// A trace group in the plug-in's register table: it reaches its traces through the host's trace
// commands.
void registerTraceGroupOfHost(CoreCommandsHost* host, automation::ScpiCommands& commands, TraceGroup group)
{
    // The trace host is resolved once, at registration. If it is missing, requireObject throws
    // before the group has registered anything. The host passed in must not be null itself.
    group(requireObject(host->traceCommands()), commands);
}

} // namespace

void registerBandwidthSearchCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    // The name is overloaded, and the TraceGroup parameter type picks the version taking a
    // TraceCommandsHost. The call therefore doesn't come back to this function; the forwarding
    // functions below rely on the same rule.
    registerTraceGroupOfHost(host, commands, &registerBandwidthSearchCommands);
}

void registerFlatnessEvaluationCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTraceGroupOfHost(host, commands, &registerFlatnessEvaluationCommands);
}

void registerMarkerCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTraceGroupOfHost(host, commands, &registerMarkerCommands);
}

void registerMarkerSearchCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTraceGroupOfHost(host, commands, &registerMarkerSearchCommands);
}

void registerPeakLimitsCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTraceGroupOfHost(host, commands, &registerPeakLimitsCommands);
}

void registerRippleLimitsCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTraceGroupOfHost(host, commands, &registerRippleLimitsCommands);
}

void registerSimpleLimitsCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTraceGroupOfHost(host, commands, &registerSimpleLimitsCommands);
}

void registerStatisticsCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTraceGroupOfHost(host, commands, &registerStatisticsCommands);
}

void registerTimeDomainCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    // Registration doesn't ask for the time domain feature; that check runs when a command
    // arrives.
    registerTraceGroupOfHost(host, commands, &registerTimeDomainCommands);
}

void registerTraceCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTraceGroupOfHost(host, commands, &registerTraceCommands);
}

void registerTraceFunctionCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTraceGroupOfHost(host, commands, &registerTraceFunctionCommands);
}

} // namespace dud::core
