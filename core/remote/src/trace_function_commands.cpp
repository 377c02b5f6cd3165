/*
 * Registers the remote commands for a trace's electrical delay, phase offset, smoothing and hold,
 * each a thin adapter between a command node and the trace. The registration helpers get a node
 * with a setter and, where there is a value to answer, a getter, and both work on a TraceView. The
 * trace behind that view is looked up inside each call, so nothing about a particular trace is
 * fixed at registration. Setters hand back what the trace's request returns, while getters reply
 * to the client directly.
 */
#include <dud/core/remote/trace_function_commands.h>

#include "trace_command_support.h"

#include <dud/core/stages/traceholdstage.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traceviews/traceview.h>

namespace dud::core {

using TraceHoldMode = trace::stages::traceHold::TraceHoldMode;

// Stands ahead of the HOLD:TYPE handlers, since a specialization has to be declared before
// anything instantiates the template for this type.
template <> struct ScpiEnumTraits<TraceHoldMode>
{
    static const auto& table() { return keywords::traceHoldMode; }
};

namespace {

using namespace trace_forms;

// Covers the settings that are one real number. The two member pointers are captured by value, so
// the handlers outlive this call, and they are applied to whichever trace dataTraceOf finds when
// the command runs.
void realFunction(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view node,
                  QFuture<void> (ITrace::*setter)(double), double (ITrace::*getter)() const)
{
    family<double>(
        commands, host, node,
        [setter](TraceView* view, double value) { return (dataTraceOf(view)->*setter)(value); },
        [getter](IScpiClient* client, TraceView* view) {
            client->reply(formatReal((dataTraceOf(view)->*getter)()));
        });
}

} // namespace

void registerTraceFunctionCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    realFunction(commands, host, "CORRection:EDELay:DISTance", &ITrace::requestSetElectricalDelayDistance,
                 &ITrace::electricalDelayDistance);
    family<trace::ElectricalDelayMedia>(
        commands, host, "CORRection:EDELay:MEDia",
        [](TraceView* view, trace::ElectricalDelayMedia media) {
            return dataTraceOf(view)->requestSetElectricalDelayMedia(media);
        },
        [](IScpiClient* client, TraceView* view) {
            client->reply(scpiEnumKeyword(dataTraceOf(view)->electricalDelayMedia()));
        });
    realFunction(commands, host, "CORRection:EDELay:RVELocity",
                 &ITrace::requestSetElectricalDelayVelocityFactor, &ITrace::electricalDelayVelocityFactor);
    realFunction(commands, host, "CORRection:EDELay:TIME", &ITrace::requestSetElectricalDelay,
                 &ITrace::electricalDelay);
    realFunction(commands, host, "CORRection:EDELay:WAVeguide:CUToff",
                 &ITrace::requestSetElectricalDelayWGCutoff, &ITrace::electricalDelayWGCutoff);
    realFunction(commands, host, "CORRection:OFFSet:PHASe", &ITrace::requestSetPhaseOffset,
                 &ITrace::phaseOffset);
    family<bool>(
        commands, host, "SMOothing[:STATe]",
        [](TraceView* view, bool on) { return dataTraceOf(view)->requestSetSmoothingModeEnabled(on); },
        [](IScpiClient* client, TraceView* view) {
            // The flag goes through formatInteger, so the state is answered as a number and not as
            // a keyword.
            client->reply(formatInteger(dataTraceOf(view)->smoothingModeEnabled()));
        });
    realFunction(commands, host, "SMOothing:APERture", &ITrace::requestSetSmoothingAperture,
                 &ITrace::smoothingAperture);
    family<TraceHoldMode>(
        commands, host, "HOLD:TYPE",
        [](TraceView* view, TraceHoldMode mode) {
            // Hold is reached through the measuring trace and not through ITrace, hence the other
            // lookup, which is given objectMissing as its error.
            return measuringTraceOf(view, remote_error::objectMissing)->requestSetTraceHoldMode(mode);
        },
        [](IScpiClient* client, TraceView* view) {
            client->reply(
                scpiEnumKeyword(measuringTraceOf(view, remote_error::objectMissing)->traceHoldMode()));
        });
    // Clearing is an action with no value to query, so it bypasses family, and one lambda serves
    // both registrations below.
    const auto clear = [](TraceView* view) {
        return measuringTraceOf(view, remote_error::objectMissing)->requestTraceHoldClear();
    };
    setOnActive(commands, host, "HOLD:CLEar", Types<>{}, clear);
    setOnNumbered(commands, host, "HOLD:CLEar", Types<>{}, clear);
}

} // namespace dud::core
