// The port extension of a channel: its switch and, per analyzer port, the delay, the two loss terms
// with their frequencies and switches, and the loss at DC.
#include <dud/core/remote/registration.h>

#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/devices/vnabase.h>

#include <algorithm>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::NumericSuffix;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using Mode = portextension::LossCompensationMode;

// Largest magnitude, in either direction, that the LDC command passes on; values beyond it are
// limited, not refused.
constexpr double lossAtDcLimit = 200.0;

// The manager is looked up afresh for each command and never kept, so a handler does not hold on
// to the manager of a channel that has since changed. requireObject stands before the callers'
// direct use of the pointer, which is why no handler tests it for null.
PortExtensionManager* portExtensionManagerFromSuffix(int channel, CoreCommandsHost* plugin)
{
    return requireObject(ratioMeasurementFromSuffix(channel, plugin)->portExtensionManager());
}

// The port, then the term, then the channel's manager: nothing is requested when one fails.
PortExtensionManager* managerForPort(CoreCommandsHost* plugin, int channel, int port, int term = 1)
{
    // The commands without a term suffix rely on the default of 1, which passes the term test
    // below.
    checkSelectedVnaPort(port, plugin);
    if (term != 1 && term != 2)
        throw AutomationError(-222);
    return portExtensionManagerFromSuffix(channel, plugin);
}

// The two switches of a port share one mode, and Loss2 stands for both terms on. Term 2 therefore
// cannot be on alone: switching it on from None gives Loss2, which also turns term 1 on, and
// switching term 1 off gives None, which also turns term 2 off. Switching term 2 off leaves Loss1,
// or None if nothing was on.
Mode switchedTerm(Mode current, int term, bool on)
{
    if (term == 1)
        return !on ? Mode::None : current == Mode::Loss2 ? Mode::Loss2 : Mode::Loss1;
    return on ? Mode::Loss2 : current == Mode::None ? Mode::None : Mode::Loss1;
}

// Reads the shared mode the way switchedTerm writes it: None is off for both terms, Loss1 is on
// for term 1 only, Loss2 is on for both.
bool termIsOn(Mode mode, int term)
{
    return term == 1 ? mode != Mode::None : mode == Mode::Loss2;
}

} // namespace

// The handlers capture the plugin as a plain pointer, so the host must live as long as the
// commands can be called. Channel and port arrive counted from 0, the term as the client wrote it,
// 1 or 2.
void registerPortExtensionCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    using ChannelPort = Types<IndexSuffix, IndexSuffix>;
    using ChannelPortTerm = Types<IndexSuffix, IndexSuffix, NumericSuffix>;
    commands.registerCommand(
        "SENSe#:CORRection:EXTension[:STATe]",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>([plugin](int channel, bool on) {
            return portExtensionManagerFromSuffix(channel, plugin)->requestSetEnabled(on);
        }));
    commands.registerCommand(
        "SENSe#:CORRection:EXTension[:STATe]?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(portExtensionManagerFromSuffix(channel, plugin)->isEnabled()));
        }));
    commands.registerCommand("SENSe#:CORRection:EXTension:PORT#:TIME",
                             makeHandler<WithoutClient, ChannelPort, Types<double>>(
                                 [plugin](int channel, int port, double seconds) {
                                     PortExtensionManager* manager = managerForPort(plugin, channel, port);
                                     // The port is checked before the number, so a command with
                                     // both wrong reports the port. finiteOrThrow hands its
                                     // argument back, which lets it sit inside the call.
                                     return manager->requestSetDelay(port, finiteOrThrow(seconds));
                                 }));
    commands.registerCommand(
        "SENSe#:CORRection:EXTension:PORT#:TIME?",
        makeHandler<WithClient, ChannelPort, Types<>>([plugin](IScpiClient* client, int channel, int port) {
            client->reply(formatReal(managerForPort(plugin, channel, port)->delay(port)));
        }));
    commands.registerCommand("SENSe#:CORRection:EXTension:PORT#:INCLude#[:STATe]",
                             makeHandler<WithoutClient, ChannelPortTerm, Types<bool>>(
                                 [plugin](int channel, int port, int term, bool on) {
                                     PortExtensionManager* manager =
                                         managerForPort(plugin, channel, port, term);
                                     // The new mode depends on the present one, so it is read here
                                     // first; setting a term without it would lose the state of
                                     // the other term.
                                     return manager->requestSetLossCompensationMode(
                                         port, switchedTerm(manager->lossCompensationMode(port), term, on));
                                 }));
    commands.registerCommand(
        "SENSe#:CORRection:EXTension:PORT#:INCLude#[:STATe]?",
        makeHandler<WithClient, ChannelPortTerm, Types<>>(
            [plugin](IScpiClient* client, int channel, int port, int term) {
                const Mode mode = managerForPort(plugin, channel, port, term)->lossCompensationMode(port);
                client->reply(formatInteger(termIsOn(mode, term)));
            }));
    commands.registerCommand("SENSe#:CORRection:EXTension:PORT#:FREQuency#",
                             makeHandler<WithoutClient, ChannelPortTerm, Types<double>>(
                                 [plugin](int channel, int port, int term, double hertz) {
                                     PortExtensionManager* manager =
                                         managerForPort(plugin, channel, port, term);
                                     // Called for its check alone: one test covers both setters,
                                     // and nothing is requested for a NaN or an infinity.
                                     finiteOrThrow(hertz);
                                     // managerForPort has let only 1 and 2 through, so the second
                                     // branch means term 2 and nothing else.
                                     return term == 1 ? manager->requestSetFreq1(port, hertz)
                                                      : manager->requestSetFreq2(port, hertz);
                                 }));
    commands.registerCommand(
        "SENSe#:CORRection:EXTension:PORT#:FREQuency#?",
        makeHandler<WithClient, ChannelPortTerm, Types<>>(
            [plugin](IScpiClient* client, int channel, int port, int term) {
                PortExtensionManager* manager = managerForPort(plugin, channel, port, term);
                client->reply(formatReal(term == 1 ? manager->freq1(port) : manager->freq2(port)));
            }));
    commands.registerCommand(
        "SENSe#:CORRection:EXTension:PORT#:LOSS#",
        makeHandler<WithoutClient, ChannelPortTerm, Types<double>>(
            [plugin](int channel, int port, int term, double dB) {
                // Same order as for the frequency: port, term and channel first, then the number,
                // then the setter of the term.
                PortExtensionManager* manager = managerForPort(plugin, channel, port, term);
                finiteOrThrow(dB);
                return term == 1 ? manager->requestSetLoss1(port, dB) : manager->requestSetLoss2(port, dB);
            }));
    commands.registerCommand(
        "SENSe#:CORRection:EXTension:PORT#:LOSS#?",
        makeHandler<WithClient, ChannelPortTerm, Types<>>(
            [plugin](IScpiClient* client, int channel, int port, int term) {
                PortExtensionManager* manager = managerForPort(plugin, channel, port, term);
                client->reply(formatReal(term == 1 ? manager->loss1(port) : manager->loss2(port)));
            }));
    commands.registerCommand(
        "SENSe#:CORRection:EXTension:PORT#:LDC",
        makeHandler<WithoutClient, ChannelPort, Types<double>>([plugin](int channel, int port, double dB) {
            PortExtensionManager* manager = managerForPort(plugin, channel, port);
            // The finite check must come before the clamp: an infinity would otherwise turn into a
            // plausible 200, and a NaN would pass through std::clamp unchanged. A finite 250 is
            // requested as 200, and -300 as -200.
            const double limited = std::clamp(finiteOrThrow(dB), -lossAtDcLimit, lossAtDcLimit);
            return manager->requestSetLossAtDc(port, limited);
        }));
    commands.registerCommand(
        "SENSe#:CORRection:EXTension:PORT#:LDC?",
        makeHandler<WithClient, ChannelPort, Types<>>([plugin](IScpiClient* client, int channel, int port) {
            client->reply(formatReal(managerForPort(plugin, channel, port)->lossAtDc(port)));
        }));
}

} // namespace dud::core
