// Read-only service queries: the limits of the selected analyzer, its port count, and the active
// channel, trace and marker.
#include <dud/core/remote/registration.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/deviceconstraints.h>
#include <dud/devices/vnabase.h>

namespace dud::core {

namespace {

using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using Constraints = devices::DeviceConstraints;

// The lookup of the constraints sits inside the handler, so it runs at each query: after another
// analyzer is selected, the next query answers with the limits of that one. Reply is a callable
// that turns the constraints into the reply text. It is copied into the handler, while plugin is
// kept as a bare pointer and has to outlive the registered commands.
template <class Reply>
void registerLimit(automation::ScpiCommands& commands, const char* header, CoreCommandsHost* plugin,
                   Reply reply)
{
    commands.registerCommand(header,
                             makeHandler<WithClient, Types<>, Types<>>([plugin, reply](IScpiClient* client) {
                                 client->reply(reply(selectedVnaConstraints(plugin)));
                             }));
}

} // namespace

// The first six queries differ only in which limit they format, so they share registerLimit. The
// three active-object queries need their own handlers because they walk from the plugin down to a
// controller or collection, and two of them take suffixes.
void registerServiceFunctionCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    registerLimit(commands, "SERVice:SWEep:FREQuency:MAXimum?", plugin,
                  [](const Constraints& c) { return formatReal(c.frequencyRange().max); });
    registerLimit(commands, "SERVice:SWEep:FREQuency:MINimum?", plugin,
                  [](const Constraints& c) { return formatReal(c.frequencyRange().min); });
    registerLimit(commands, "SERVice:SWEep:POWer:MAXimum?", plugin,
                  [](const Constraints& c) { return formatReal(c.powerRange().max); });
    registerLimit(commands, "SERVice:SWEep:POWer:MINimum?", plugin,
                  [](const Constraints& c) { return formatReal(c.powerRange().min); });
    // Counts go through formatInteger, frequencies and powers through formatReal. A new limit has
    // to pick the one that suits its value type.
    registerLimit(commands, "SERVice:SWEep:POINts?", plugin,
                  [](const Constraints& c) { return formatInteger(c.maxPointsCount()); });
    registerLimit(commands, "SERVice:PORT:COUNt?", plugin,
                  [](const Constraints& c) { return formatInteger(c.portsCount()); });
    // The controller counts channels from 0 and the reply counts from 1, so index 0 is answered as
    // 1. An index of -1 would be answered as 0.
    commands.registerCommand(
        "SERVice:CHANnel:ACTive?", makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
            client->reply(formatInteger(
                requireObject(requireObject(plugin)->channelController())->activeChannelIndex() + 1));
        }));
    // The single IndexSuffix in Types fills the channel argument of the lambda. The reply is again
    // the zero-based index plus 1.
    commands.registerCommand(
        "SERVice:CHANnel#:TRACe:ACTive?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(
                requireObject(channelFromSuffix(channel, plugin)->traceController())->activeTraceIndex() +
                1));
        }));
    // The two suffixes arrive in the order in which they stand in the header, channel first and
    // then trace. Swapping the lambda's parameters would still compile, since both are int, but
    // would address the wrong trace.
    commands.registerCommand(
        "SERVice:CHANnel#:TRACe#:MARKer:ACTive?",
        makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
            [plugin](IScpiClient* client, int channel, int trace) {
                client->reply(formatInteger(
                    requireObject(traceFromSuffixes(channel, trace, plugin)->markers())->activeMarkerIndex() +
                    1));
            }));
}

} // namespace dud::core
