// The correction switches of a channel (user and system correction, discarding its correctors),
// the analyzer ports' system impedance and the channel's cable correction.
#include <dud/core/remote/registration.h>

#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/devicenotifiers.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/devices/vnabase.h>

#include <complex>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

// Both the plugin and its controller pass through requireObject before use, so the impedance
// handlers can dereference the result directly. The lookup runs on every command, which lets the
// handlers hold nothing but the plugin pointer.
SystemImpedanceController* impedanceOf(CoreCommandsHost* plugin)
{
    return requireObject(requireObject(plugin)->systemImpedanceController());
}

// The channel suffix is resolved anew on each call, so no handler keeps a settings pointer from
// one command to the next, when the channel may have changed.
CableCorrectionSettings* cableCorrectionOf(CoreCommandsHost* plugin, int channel)
{
    return requireObject(channelFromSuffix(channel, plugin)->cableCorrectionSettings());
}

} // namespace

// Every handler captures the plugin as a raw pointer, so the plugin must outlive the registered
// commands. A lambda's parameters follow its handler types in order: the client first for
// WithClient, then one int per IndexSuffix, then the command's own values. Changing one side means
// changing the other.
void registerCorrectionCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    using Channel = Types<IndexSuffix>;
    using ChannelPort = Types<IndexSuffix, IndexSuffix>;
    // The result of the request is returned to the handler rather than dropped, as the system
    // correction and cable setters also do.
    commands.registerCommand(
        "SENSe#:CORRection:STATe",
        makeHandler<WithoutClient, Channel, Types<bool>>([plugin](int channel, bool on) {
            return ratioMeasurementFromSuffix(channel, plugin)->requestEnableUserCorrection(on);
        }));
    commands.registerCommand(
        "SENSe#:CORRection:STATe?",
        makeHandler<WithClient, Channel, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(
                formatInteger(ratioMeasurementFromSuffix(channel, plugin)->isUserCorrectionEnabled()));
        }));
    commands.registerCommand(
        "SENSe#:SYSTem:CORRection:STATe",
        makeHandler<WithoutClient, Channel, Types<bool>>([plugin](int channel, bool on) {
            return ratioMeasurementFromSuffix(channel, plugin)->requestEnableSystemCorrection(on);
        }));
    commands.registerCommand(
        "SENSe#:SYSTem:CORRection:STATe?",
        makeHandler<WithClient, Channel, Types<>>([plugin](IScpiClient* client, int channel) {
            // 1 only while a factory correction is in force: on, and the analyzer connected with its
            // corrections loaded.
            const DeviceSelector* selector = plugin->deviceSelector();
            // The channel lookup comes first, so a bad suffix is reported even without an
            // analyzer. With the switch off, && stops there and the notifier is not asked. Without
            // a selector a null analyzer is passed on. Switching the correction on and then
            // querying can therefore still give 0.
            client->reply(formatInteger(
                ratioMeasurementFromSuffix(channel, plugin)->isSystemCorrectionEnabled() &&
                FactoryCorrectionNotifier::correctionsInForce(selector ? selector->selectedVna() : nullptr)));
        }));
    // Takes no parameter and has no query. The correctors belong to the channel's ratio
    // measurement, so other channels are not addressed.
    commands.registerCommand(
        "SENSe#:CORRection:CLEar", makeHandler<WithoutClient, Channel, Types<>>([plugin](int channel) {
            requireObject(ratioMeasurementFromSuffix(channel, plugin)->correctionManager())
                ->clearCorrectors();
        }));

    // The system impedance belongs to the analyzer: the channel suffix is read and not used.
    commands.registerCommand("SENSe#:CORRection:IMPedance[:INPut]:SELect:AUTO",
                             makeHandler<WithoutClient, Channel, Types<bool>>([plugin](int, bool on) {
                                 impedanceOf(plugin)->setAutoSelectImpedance(on);
                             }));
    commands.registerCommand("SENSe#:CORRection:IMPedance[:INPut]:SELect:AUTO?",
                             makeHandler<WithClient, Channel, Types<>>([plugin](IScpiClient* client, int) {
                                 client->reply(formatInteger(impedanceOf(plugin)->autoSelectImpedance()));
                             }));
    commands.registerCommand(
        "SENSe#:CORRection:PORT#:IMPedance[:INPut][:MAGNitude]",
        makeHandler<WithoutClient, ChannelPort, Types<double>>([plugin](int, int port, double ohms) {
            // The port is checked before it is used as an index. It goes to setImpedance
            // unchanged, and the all-ports command below counts from 0, so the value is zero-based
            // here: 0 to 3 on a four-port analyzer.
            checkSelectedVnaPort(port, plugin);
            // Called for the check alone, its return value being unused. An infinity or NaN throws
            // here, before the port's impedance is touched.
            finiteOrThrow(ohms);
            // The command carries a single real number, so the imaginary part is set to zero: 75
            // is stored as 75 + 0i, replacing whatever complex value the port had.
            impedanceOf(plugin)->setImpedance(port, std::complex<double>(ohms, 0.0));
        }));
    commands.registerCommand(
        "SENSe#:CORRection:PORT#:IMPedance[:INPut][:MAGNitude]?",
        makeHandler<WithClient, ChannelPort, Types<>>([plugin](IScpiClient* client, int, int port) {
            checkSelectedVnaPort(port, plugin);
            // Only the real part is sent, so an impedance of 50 + 5i reads back as 50.
            client->reply(formatReal(impedanceOf(plugin)->impedance(port).real()));
        }));
    commands.registerCommand("SENSe#:CORRection:IMPedance[:INPut][:MAGNitude]",
                             makeHandler<WithoutClient, Channel, Types<double>>([plugin](int, double ohms) {
                                 // The port count, the controller and the number are all settled
                                 // before the loop, so a refusal at any of these steps leaves
                                 // every port as it was. Given 75 on a four-port analyzer, ports 0
                                 // to 3 each receive 75 + 0i.
                                 const int ports = selectedVnaConstraints(plugin).portsCount();
                                 SystemImpedanceController* impedance = impedanceOf(plugin);
                                 finiteOrThrow(ohms);
                                 for (int port = 0; port < ports; ++port)
                                     impedance->setImpedance(port, std::complex<double>(ohms, 0.0));
                             }));
    commands.registerCommand("SENSe#:CORRection:IMPedance[:INPut][:MAGNitude]?",
                             makeHandler<WithClient, Channel, Types<>>([plugin](IScpiClient* client, int) {
                                 // One number has to stand for the whole analyzer, and port 0
                                 // supplies it. With 50 on port 0 and 75 on port 1 the reply is
                                 // 50; ports set individually need the PORT# query.
                                 client->reply(formatReal(impedanceOf(plugin)->impedance(0).real()));
                             }));

    // One row describes a number that can be set and queried. The member pointers fix the
    // signatures, so a bool property such as the on/off state does not fit and is registered
    // separately below.
    struct CableValue
    {
        const char* setter;
        const char* query;
        QFuture<void> (CableCorrectionSettings::*set)(const double&);
        double (CableCorrectionSettings::*get)() const;
    };
    // A new row is enough to add both commands. All setters share one type and all getters
    // another, so the compiler does not notice a getter paired with the wrong setter.
    const CableValue cableValues[] = {
        {"SENSe#:CORRection:TRANsform:TIME:FREQuency", "SENSe#:CORRection:TRANsform:TIME:FREQuency?",
         &CableCorrectionSettings::requestSetFrequency, &CableCorrectionSettings::frequency},
        {"SENSe#:CORRection:TRANsform:TIME:LOSS", "SENSe#:CORRection:TRANsform:TIME:LOSS?",
         &CableCorrectionSettings::requestSetLoss, &CableCorrectionSettings::loss},
        {"SENSe#:CORRection:TRANsform:TIME:RVELocity", "SENSe#:CORRection:TRANsform:TIME:RVELocity?",
         &CableCorrectionSettings::requestSetVelocityFactor, &CableCorrectionSettings::velocityFactor},
    };
    for (const CableValue& value : cableValues) {
        // The member pointer is copied into the lambda by the init-capture. The table is local to
        // this function, and a reference to its row would dangle once registration returns, while
        // the handler runs later.
        commands.registerCommand(value.setter, makeHandler<WithoutClient, Channel, Types<double>>(
                                                   [plugin, set = value.set](int channel, double x) {
                                                       // The channel is resolved before the number is
                                                       // checked, so when both are bad the channel's error
                                                       // is the one reported.
                                                       CableCorrectionSettings* cable =
                                                           cableCorrectionOf(plugin, channel);
                                                       return (cable->*set)(finiteOrThrow(x));
                                                   }));
        commands.registerCommand(
            value.query, makeHandler<WithClient, Channel, Types<>>(
                             [plugin, get = value.get](IScpiClient* client, int channel) {
                                 // The parentheses around the ->* expression are required, because
                                 // a call binds more tightly than ->*.
                                 client->reply(formatReal((cableCorrectionOf(plugin, channel)->*get)()));
                             }));
    }
    // Switches the correction without touching frequency, loss or velocity factor, which have
    // their own commands above.
    commands.registerCommand("SENSe#:CORRection:TRANsform:TIME:STATe",
                             makeHandler<WithoutClient, Channel, Types<bool>>([plugin](int channel, bool on) {
                                 return cableCorrectionOf(plugin, channel)->requestSetIsEnabled(on);
                             }));
    commands.registerCommand(
        "SENSe#:CORRection:TRANsform:TIME:STATe?",
        makeHandler<WithClient, Channel, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(cableCorrectionOf(plugin, channel)->isEnabled()));
        }));
}

} // namespace dud::core
