// Commands that act on the analyzer and its device layer: connecting a simulated analyzer with
// chosen limits, the source output switch, the receiver attenuators of a channel's ports, the
// frequency reference, and the fixed answers about calibration modules and frequency extenders.
#include <dud/core/remote/registration.h>

#include "sweep_budget_check.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measurementcontrols.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/devices/connectorfunctions.h>
#include <dud/core/devices/connectorfunctionshub.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/when_all.h>
#include <dud/devices/controls.h>
#include <dud/devices/deviceconstraints.h>
#include <dud/devices/deviceinfo.h>
#include <dud/devices/vnabase.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dud::core {

namespace {

enum class ReferenceSource : std::int32_t
{
    Internal = 0,
    External = 1
};

} // namespace

template <> struct ScpiEnumTraits<devices::IAttenuatorsControl::Receiver>
{
    static const auto& table() { return keywords::attenuatorReceiver; }
};
template <> struct ScpiEnumTraits<ReferenceSource>
{
    static const auto& table() { return keywords::referenceSource; }
};

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using Receiver = devices::IAttenuatorsControl::Receiver;

constexpr short noData = -310;

// The simulated analyzer of the DEMO commands: the built-in demo record with the client's limits.
QFuture<void> connectDemo(CoreCommandsHost* plugin, const devices::DeviceConstraints& constraints,
                          bool withOptions)
{
    DeviceSelector* selector = requireObject(requireObject(plugin)->deviceSelector());
    // The selector keeps its own copy of the description.
    const devices::DemoVnaDeviceInfo info(QStringLiteral("Demo_Scpi"), QStringLiteral("12345678"),
                                          constraints, withOptions, false);
    return selector->requestSelectVnaAndConnect(&info);
}

// The limits a simulated analyzer can have: 1 to 16 ports, at most 2 to 500001 points, and
// frequency and power ranges that are neither inverted nor empty (frequencies from 0 Hz up).
// Any other gives -222 before the selected analyzer is touched. The ports squared times the
// points (the S-parameter values of one sweep) stay within those of a four-port analyzer at
// 500001 points, so that one copy of a sweep's data takes at most 128 MB: a 16-port analyzer
// sweeps at most 31250 points.
constexpr int maxDemoPorts = 16;
constexpr int maxDemoPoints = 500001;
constexpr qint64 maxDemoParameterPoints = qint64(4 * 4) * maxDemoPoints;

void checkDemoRange(double min, double max, const char* what)
{
    if (!(min < max))
        throw AutomationError(-222, std::string("the ") + what + " range is empty or inverted");
}

devices::DeviceConstraints demoConstraints(int ports, int maxPoints, double minFrequency, double maxFrequency)
{
    if (ports < 1 || ports > maxDemoPorts)
        throw AutomationError(-222,
                              "a simulated analyzer has 1 to " + std::to_string(maxDemoPorts) + " ports");
    if (maxPoints < 2 || maxPoints > maxDemoPoints)
        throw AutomationError(-222, "the most points of a simulated analyzer go from 2 to " +
                                        std::to_string(maxDemoPoints));
    if (minFrequency < 0)
        throw AutomationError(-222, "frequencies start at 0 Hz");
    if (qint64(ports) * ports * maxPoints > maxDemoParameterPoints)
        throw AutomationError(
            -222, std::to_string(ports) + " ports squared times " + std::to_string(maxPoints) +
                      " points pass those of 4 ports at " + std::to_string(maxDemoPoints) +
                      " points: " + std::to_string(ports) + " ports sweep at most " +
                      std::to_string(maxDemoParameterPoints / (qint64(ports) * ports)) + " points");
    // The analyzer starts with one channel of one trace, which may sweep all its points.
    refuseBeyondSweepBudget({ChannelLoad{ports, maxPoints, 1, 1, 0}});
    checkDemoRange(minFrequency, maxFrequency, "frequency");
    devices::DeviceConstraints constraints;
    constraints.setPortsCount(ports);
    constraints.setPointsRange({constraints.pointsRange().min, maxPoints});
    constraints.setFrequencyRange({minFrequency, maxFrequency});
    return constraints;
}

// The channels keep their set-up on the new analyzer, at its ports and with their points within its
// most: a set-up that would then pass the sweep budget is refused (-222), one inside it whose memory
// is not there now is dropped (-225), before the selected analyzer is touched.
void refuseBeyondTheChannelsOn(CoreCommandsHost* plugin, int ports, int maxPoints)
{
    const ChannelCollection& channels =
        *requireObject(requireObject(requireObject(plugin)->channelController())->channels());
    const std::vector<ChannelLoad> now = sweep_budget::loadsOf(channels);
    std::vector<ChannelLoad> after = now;
    for (ChannelLoad& load : after) {
        load.ports = ports;
        load.points = std::min<qint64>(load.points, maxPoints);
    }
    refuseBeyondSweepBudget(after);
    refuseBeyondRoom(now, after);
}

// The attenuators of a channel's measurement; -310 when the analyzer has none.
AttenuatorsController* attenuatorsOf(RatioMeasurement* measurement)
{
    AttenuatorsController* controller =
        requireObject(requireObject(measurement->measurementControls())->attenuators())->controller();
    if (!requireObject(controller)->isAvailable())
        throw AutomationError(noData);
    return controller;
}

AttenuatorsController* attenuatorsOfChannel(CoreCommandsHost* plugin, int channel)
{
    return attenuatorsOf(
        requireObject(qobject_cast<RatioMeasurement*>(channelFromSuffix(channel, plugin)->measurement())));
}

double attenuationOrThrow(const AttenuatorsController* controller, int port, Receiver receiver)
{
    const std::optional<double> value = controller->attenuation(port, receiver);
    if (!value)
        throw AutomationError(remote_error::notApplicable);
    return *value;
}

// The count of records, then per record its port number, receiver code, count of values and
// the values, every number in the real format.
std::string attenuatorCapabilities(const AttenuatorsController* controller)
{
    const auto& items = controller->availableAttenuations();
    std::string text = formatReal(static_cast<double>(items.size()));
    for (const AttenuatorsController::AttenuatorItem& item : items) {
        text += ',' + formatReal(item.port + 1);
        text += ',' + formatReal(item.receiver == Receiver::Reference ? 1.0 : 0.0);
        text += ',' + formatReal(static_cast<double>(item.availableAttenuations.size()));
        for (double value : item.availableAttenuations)
            text += ',' + formatReal(value);
    }
    return text;
}

// The analyzer's reference input: the plain one, else the one with a route (switching it on selects the
// external reference just the same).
ConnectorFunctionBase* referenceInOf(CoreCommandsHost* plugin)
{
    const ConnectorFunctionsHub* hub = requireObject(requireObject(plugin)->connectorFunctionsHub());
    if (ConnectorFunctionBase* plain = hub->referenceIn())
        return plain;
    return requireObject(hub->referenceInRoute());
}

} // namespace

void registerDeviceManagerCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand(
        "SYSTem:CONNect:DEMO",
        makeHandler<WithoutClient, Types<>, Types<int, int, double, double, double, double, bool>>(
            [plugin](int ports, int maxPoints, double minFrequency, double maxFrequency, double minPower,
                     double maxPower, bool withOptions) {
                checkDemoRange(minPower, maxPower, "power");
                devices::DeviceConstraints constraints =
                    demoConstraints(ports, maxPoints, minFrequency, maxFrequency);
                refuseBeyondTheChannelsOn(plugin, ports, maxPoints);
                constraints.setPowerRange({minPower, maxPower});
                return connectDemo(plugin, constraints, withOptions);
            }));
    commands.registerCommand(
        "SYSTem:CONNect:DEMO:POWPredef",
        makeHandler<WithoutClient, Types<>, Types<int, int, double, double, bool>>(
            [plugin](int ports, int maxPoints, double minFrequency, double maxFrequency, bool withOptions) {
                devices::DeviceConstraints constraints =
                    demoConstraints(ports, maxPoints, minFrequency, maxFrequency);
                refuseBeyondTheChannelsOn(plugin, ports, maxPoints);
                constraints.setPowerValues({constraints.powerRange().min, constraints.powerRange().max});
                return connectDemo(plugin, constraints, withOptions);
            }));
    commands.registerCommand("OUTPut[:STATe]",
                             makeHandler<WithoutClient, Types<>, Types<bool>>([plugin](bool on) {
                                 // A switch the analyzer could not make says why.
                                 return failureAsError(selectedVnaOrThrow(plugin)->requestSetRfOut(on),
                                                       plugin->context(), -200);
                             }));
    commands.registerCommand("OUTPut[:STATe]?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(formatInteger(selectedVnaOrThrow(plugin)->rfOut()));
                             }));
}

void registerAttenuatorsControlCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand(
        "SENSe#:PORT#:ATTenuation?",
        makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<Receiver>>(
            [plugin](IScpiClient* client, int channel, int port, Receiver receiver) {
                const AttenuatorsController* controller = attenuatorsOfChannel(plugin, channel);
                client->reply(formatReal(attenuationOrThrow(controller, port, receiver)));
            }));
    commands.registerCommand(
        "SENSe#:PORT#:ATTenuation",
        makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<Receiver, double>>(
            [plugin](int channel, int port, Receiver receiver, double value) {
                AttenuatorsController* controller = attenuatorsOfChannel(plugin, channel);
                attenuationOrThrow(controller, port, receiver);
                // A value the analyzer refuses ends the command with an execution error, not as if taken.
                return cancellationAsError(controller->requestSetAttenuation(port, receiver, value),
                                           plugin->context(), -200);
            }));
    commands.registerCommand("SYSTem:CAPability:ATTenuation?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 ChannelController* channels =
                                     requireObject(requireObject(plugin)->channelController());
                                 Channel* active = requireObject(channels->activeChannel());
                                 auto* measurement = qobject_cast<RatioMeasurement*>(active->measurement());
                                 if (measurement == nullptr)
                                     throw AutomationError(noData);
                                 client->reply(attenuatorCapabilities(attenuatorsOf(measurement)));
                             }));
}

void registerOscillatorCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand(
        "SENSe:ROSCillator:SOURce",
        makeHandler<WithoutClient, Types<>, Types<ReferenceSource>>([plugin](ReferenceSource source) {
            referenceInOf(plugin)->setEnabled(source == ReferenceSource::External, false);
        }));
    commands.registerCommand(
        "SENSe:ROSCillator:SOURce?", makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
            client->reply(scpiEnumKeyword(referenceInOf(plugin)->enabled() ? ReferenceSource::External
                                                                           : ReferenceSource::Internal));
        }));
}

void registerTenkarDummyCommands(CoreCommandsHost*, automation::ScpiCommands& commands)
{
    const auto fixed = [&commands](const char* header, const char* reply, auto suffixes) {
        using Suffixes = decltype(suffixes);
        commands.registerCommand(header,
                                 makeHandler<WithClient, Suffixes, Types<>>(
                                     [reply](IScpiClient* client, auto...) { client->reply(reply); }));
    };
    // "SENSe#:CORRection:COLLect:ECAL:INFormation?" belongs to the ACM calibration group alone.
    fixed("SYSTem:FREQuency:EXTender:TYPE?", "NONE", Types<>{});
    fixed("SYSTem:FREQuency:EXTender:PORT#:CONNect?", "0", Types<IndexSuffix>{});
    fixed("SYSTem:FREQuency:EXTender:PORT#:SERial?", "00000000", Types<IndexSuffix>{});
}

} // namespace dud::core
