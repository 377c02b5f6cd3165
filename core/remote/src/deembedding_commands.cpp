// The fixture simulation of a channel: per port, a fixture network removed (de-embedding) or a
// matching circuit added (embedding), each with a main switch, a port switch and the port's
// Touchstone file.
#include <dud/core/remote/registration.h>

#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/when_all.h>
#include <dud/devices/vnabase.h>

#include <string>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

constexpr short executionError = -200;
constexpr short dataOutOfRange = -222;
constexpr short outOfMemory = -225;

EmbedDeembedManager* deembeddingManagerFromSuffix(int channel, CoreCommandsHost* plugin)
{
    return requireObject(ratioMeasurementFromSuffix(channel, plugin)->deembeddingManager());
}

EmbedDeembedManager* embeddingManagerFromSuffix(int channel, CoreCommandsHost* plugin)
{
    return requireObject(ratioMeasurementFromSuffix(channel, plugin)->embeddingManager());
}

using ManagerLookup = EmbedDeembedManager* (*)(int, CoreCommandsHost*);

void registerGroup(CoreCommandsHost* plugin, automation::ScpiCommands& commands, const std::string& root,
                   ManagerLookup managerOf)
{
    using Channel = Types<IndexSuffix>;
    using ChannelPort = Types<IndexSuffix, IndexSuffix>;
    commands.registerCommand(root + ":STATe", makeHandler<WithoutClient, Channel, Types<bool>>(
                                                  [plugin, managerOf](int channel, bool on) {
                                                      return managerOf(channel, plugin)->requestEnable(on);
                                                  }));
    commands.registerCommand(
        root + ":STATe?",
        makeHandler<WithClient, Channel, Types<>>([plugin, managerOf](IScpiClient* client, int channel) {
            client->reply(formatInteger(managerOf(channel, plugin)->isEnabled()));
        }));
    commands.registerCommand(root + ":PORT#:STATe",
                             makeHandler<WithoutClient, ChannelPort, Types<bool>>(
                                 [plugin, managerOf](int channel, int port, bool on) {
                                     checkSelectedVnaPort(port, plugin);
                                     return managerOf(channel, plugin)->requestEnablePort(port, on);
                                 }));
    commands.registerCommand(root + ":PORT#:STATe?",
                             makeHandler<WithClient, ChannelPort, Types<>>(
                                 [plugin, managerOf](IScpiClient* client, int channel, int port) {
                                     checkSelectedVnaPort(port, plugin);
                                     client->reply(
                                         formatInteger(managerOf(channel, plugin)->isEnabledPort(port)));
                                 }));
    // A file that cannot be read or is no usable two-port network leaves the port as it was; the
    // command then ends with an execution error that says what is wrong with the file. A
    // network the memory budget cannot take is refused as out of range, with the reason; one whose
    // memory is not there now as out of memory.
    commands.registerCommand(root + ":PORT#:USER:FILename",
                             makeHandler<WithoutClient, ChannelPort, Types<QString>>(
                                 [plugin, managerOf](int channel, int port, const QString& path) {
                                     checkSelectedVnaPort(port, plugin);
                                     EmbedDeembedManager* manager = managerOf(channel, plugin);
                                     if (path.isEmpty())
                                         throw AutomationError(executionError, "no fixture file is named");
                                     // The cancellation first: a continuation of a future canceled
                                     // without an exception would end as if the file had been taken.
                                     return cancellationAsError(manager->requestLoadPortData(port, path),
                                                                plugin->context(), executionError)
                                         .onFailed(plugin->context(), [](const FixtureFileRefusal& refusal) {
                                             throw AutomationError(executionError, refusal.what());
                                         })
                                         .onFailed(plugin->context(), [](const FixtureBudgetRefusal& refusal) {
                                             throw AutomationError(dataOutOfRange, refusal.what());
                                         })
                                         .onFailed(plugin->context(), [](const FixtureMemoryRefusal& refusal) {
                                             throw AutomationError(outOfMemory, refusal.what());
                                         });
                                 }));
}

} // namespace

void registerDeembeddingCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    registerGroup(plugin, commands, "CALCulate#:FSIMulator:SENDed:DEEMbed", &deembeddingManagerFromSuffix);
    registerGroup(plugin, commands, "CALCulate#:FSIMulator:SENDed:PMCircuit", &embeddingManagerFromSuffix);
}

} // namespace dud::core
