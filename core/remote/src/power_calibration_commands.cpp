// Source-power calibration of one port with the configured power sensor, and the sensor loss table
// with its switch (one table for the whole application; the suffixes are only checked).
#include <dud/core/power/automationpowercalibration.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/registration.h>
#include <dud/core/remote/reply_formats.h>

namespace dud::core {

namespace {

using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

// Both steps are checked, the host itself and then its calibration object, so the handlers can use
// the result without a test of their own.
AutomationPowerCalibration* automationPowerCalibrationOrThrow(CoreCommandsHost* plugin)
{
    return requireObject(requireObject(plugin)->automationPowerCalibration());
}

} // namespace

// The handlers keep only the plugin pointer and fetch the calibration object at each call; the
// plugin must outlive the registered commands.
void registerPowerCalibrationCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    using ChannelPort = Types<IndexSuffix, IndexSuffix>;
    commands.registerCommand(
        "SOURce#:POWer:PORT#:CORRection:COLLect[:ACQuire]",
        makeHandler<WithoutClient, ChannelPort, Types<>>([plugin](int channel, int port) {
            // What requestCollect returns is passed on to the handler and not dropped, unlike in
            // the loss table setters below, which return nothing.
            return automationPowerCalibrationOrThrow(plugin)->requestCollect(channel, port);
        }));
    commands.registerCommand("SOURce#:POWer:PORT#:CORRection:COLLect:TABLe:LOSS:DATA",
                             makeHandler<WithoutClient, ChannelPort, Types<std::vector<double>>>(
                                 [plugin](int channel, int port, std::vector<double> values) {
                                     // The handler owns its list of values, so it is moved on
                                     // without another copy. Channel and port go along for the
                                     // check, not to choose a table: a table written through one
                                     // port is read back through another.
                                     automationPowerCalibrationOrThrow(plugin)->setLossTable(
                                         channel, port, std::move(values));
                                 }));
    commands.registerCommand(
        "SOURce#:POWer:PORT#:CORRection:COLLect:TABLe:LOSS:DATA?",
        makeHandler<WithClient, ChannelPort, Types<>>([plugin](IScpiClient* client, int channel, int port) {
            // sendRealData takes the client because the list goes out in the data format that
            // client chose, whereas the switch below is answered with a plain integer.
            sendRealData(client, automationPowerCalibrationOrThrow(plugin)->lossTable(channel, port));
        }));
    commands.registerCommand(
        "SOURce#:POWer:PORT#:CORRection:COLLect:TABLe:LOSS[:STATe]",
        makeHandler<WithoutClient, ChannelPort, Types<bool>>([plugin](int channel, int port, bool enabled) {
            // Only the switch changes here; the handler leaves the values of the table alone, so
            // they need not be sent again after switching.
            automationPowerCalibrationOrThrow(plugin)->setLossCompensationEnabled(channel, port, enabled);
        }));
    commands.registerCommand(
        "SOURce#:POWer:PORT#:CORRection:COLLect:TABLe:LOSS[:STATe]?",
        makeHandler<WithClient, ChannelPort, Types<>>([plugin](IScpiClient* client, int channel, int port) {
            client->reply(formatInteger(
                automationPowerCalibrationOrThrow(plugin)->lossCompensationEnabled(channel, port)));
        }));
}

} // namespace dud::core
