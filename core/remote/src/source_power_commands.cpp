// Source power of a channel: the common level, the per-port levels with their coupling, the
// slopes, and the power range of a power sweep.
#include "stimulus_kinds.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/when_all.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentstimulusview.h>
#include <dud/core/stimulus/stimulusband.h>
#include <dud/utils/futures.h>

#include <QPointer>
#include <QPromise>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
namespace kind = stimulus_kind;

// Gives the selector that the per-port and slope commands work on. Only a frequency stimulus, or a
// segment stimulus whose segments share their power, gets that far. The other kinds are refused,
// including the CW stimulus that the plain level commands do accept.
PowerSelector* powerSelectorFromSuffix(CoreCommandsHost* plugin, int channel)
{
    IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
    if (auto* frequency = kind::frequency(stimulus))
        return requireObject(frequency->power());
    // typeid compares the exact dynamic type, so a class derived from SegmentStimulus does not
    // match and ends in the refusal below. The match also makes the static_cast on the next line
    // valid.
    if (typeid(*stimulus) == typeid(SegmentStimulus)) {
        SegmentStimulusView* view = requireObject(static_cast<SegmentStimulus*>(stimulus)->view());
        // The selector of the view is handed out only while the segments share one power. With
        // sharing off the command is refused before the selector is fetched.
        if (!view->powerSharingEnabled())
            kind::refuse();
        return requireObject(view->power());
    }
    // No return follows, so the function relies on refuse() not coming back. The same holds for
    // the other helpers and handlers that end in it.
    kind::refuse();
}

// For commands that make sense only with several ports: one port, or a selector without range
// distribution, is refused. A selector with 2 ports and range distribution passes.
PowerSelector* multiPortPowerSelectorFromSuffix(CoreCommandsHost* plugin, int channel)
{
    PowerSelector* selector = powerSelectorFromSuffix(plugin, channel);
    if (selector->portsCount() <= 1 || !selector->isRangeDistribution())
        kind::refuse();
    return selector;
}

// Like the multi-port lookup but without the port count, so the common slope can be read and set
// on a selector with a single port too.
PowerSelector* rangePowerSelectorFromSuffix(CoreCommandsHost* plugin, int channel)
{
    PowerSelector* selector = powerSelectorFromSuffix(plugin, channel);
    if (!selector->isRangeDistribution())
        kind::refuse();
    return selector;
}

// Turns the port of the header into the position that portPowers(), portSlopes() and the per-port
// setters expect. The selector does the mapping, so the suffix must not be used as an index
// directly. A negative result means the selector does not have that port, and the command ends
// with -222, the SCPI error for data out of range.
int portIndexForSuffix(int port, const PowerSelector* selector)
{
    const int index = selector->indexForPort(port);
    if (index < 0)
        throw AutomationError(-222);
    return index;
}

using PortOperation = QFuture<void> (PowerSelector::*)(int, double);

// Sets one port's value; coupled ports are uncoupled first, and stay so. A setting that fails,
// or whose selector goes meanwhile (the channel's stimulus changed), ends the command with -200;
// it never reads as done.
QFuture<void> updatePortValue(QObject* context, PowerSelector* selector, PortOperation operation, int index,
                              double value)
{
    // Without coupling there is nothing to wait for, so the operation is started at once and its
    // future is only wrapped to turn a cancellation into the error.
    if (!selector->portCoupled())
        return cancellationAsError((selector->*operation)(index, value), context, -200);
    // Uncoupling is asynchronous. The port's value is requested only once it has finished, because
    // until then the ports may still be coupled.
    QFuture<void> uncouple = selector->requestSetPortCoupled(false);
    // A QPromise can be moved but not copied, and both nested callbacks need it. The shared
    // pointer also keeps it alive after this function has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // The callback runs later, so it carries copies of all it needs. The selector is held through
    // a QPointer, which turns null when the object is destroyed, where a bare pointer would
    // dangle.
    utils::onFinished(uncouple, context,
                      [uncouple, promise, guarded = QPointer<PowerSelector>(selector), operation, index, value,
                       context]() {
                          // Either the uncoupling was cancelled or the selector has gone
                          // meanwhile. In both cases the port's value is not requested.
                          if (uncouple.isCanceled() || !guarded) {
                              // Cancelling comes before finishing, so that whoever waits for the
                              // result finds it cancelled when it ends. With finish() alone the
                              // command would look like a success.
                              promise->future().cancel();
                              promise->finish();
                              return;
                          }
                          // Second step: the same member function as in the uncoupled case, now on
                          // the guarded selector. The outer promise stays open until this request
                          // ends too.
                          utils::onFinished((guarded.data()->*operation)(index, value), context,
                                            [promise](QFuture<void> done) {
                                                // Passes a cancellation of the second step on to the
                                                // outer future. The promise is finished on either
                                                // path, so the command does not stay pending.
                                                if (done.isCanceled())
                                                    promise->future().cancel();
                                                promise->finish();
                                            });
                      });
    // Returned while both steps may still be running. The cancellations forwarded above become the
    // error here.
    return cancellationAsError(result, context, -200);
}

// Builds a band from the power limits of the controller and its present range, with min as start
// and max as stop. The band is a local value: changing it does not touch the controller until a
// range is requested from it.
StimulusBand powerBandOf(const PowerStimulusController* controller)
{
    StimulusBand band(controller->constraints().powerRange());
    band.setStart(controller->powerRange().min);
    band.setStop(controller->powerRange().max);
    return band;
}

// The lookup behind the start, stop, center and span commands. A null result means that the
// channel's current stimulus is not a power sweep, and the command is refused, so callers can use
// the pointer unchecked.
PowerStimulusController* powerSweepFromSuffix(CoreCommandsHost* plugin, int channel)
{
    PowerStimulusController* controller = kind::power(currentStimulusFromSuffix(channel, plugin));
    if (controller == nullptr)
        kind::refuse();
    return controller;
}

} // namespace

// Two ways of access meet here. The common level tells the kinds of stimulus apart itself and
// covers frequency, segment and CW. The port and slope commands go through the selector lookups
// above, which decide what is refused. Setters return a future, so a command can end later than
// its handler.
void registerSourcePowerLevelCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand(
        "SOURce#:POWer[:LEVel][:IMMediate][:AMPLitude]?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
            // The initial value is not sent: each branch below either overwrites it or refuses the
            // command.
            double power = 0.0;
            if (auto* frequency = kind::frequency(stimulus))
                power = requireObject(frequency->power())->value();
            else if (auto* segment = kind::segment(stimulus))
                power = segment->sharedPower();
            else if (auto* cw = kind::cw(stimulus))
                power = cw->power();
            else
                kind::refuse();
            client->reply(formatReal(power));
        }));
    commands.registerCommand("SOURce#:POWer[:LEVel][:IMMediate][:AMPLitude]",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<double>>(
                                 [plugin](int channel, double power) -> QFuture<void> {
                                     // Tests the kinds in the same order as the query, so a level
                                     // that was set is read back from the same object: the
                                     // selector of a frequency stimulus, the shared power of a
                                     // segment stimulus, or the power of a CW stimulus.
                                     IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
                                     if (auto* frequency = kind::frequency(stimulus))
                                         return requireObject(frequency->power())->requestSetPower(power);
                                     if (auto* segment = kind::segment(stimulus))
                                         return segment->requestSetSharedPower(power);
                                     if (auto* cw = kind::cw(stimulus))
                                         return cw->requestSetPower(power);
                                     kind::refuse();
                                 }));
    // The coupling is a bool sent as an integer, so the reply is 1 for coupled and 0 for
    // uncoupled.
    commands.registerCommand(
        "SOURce#:POWer:PORT:COUPled?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(multiPortPowerSelectorFromSuffix(plugin, channel)->portCoupled()));
        }));
    commands.registerCommand(
        "SOURce#:POWer:PORT:COUPled",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>([plugin](int channel, bool coupled) {
            return multiPortPowerSelectorFromSuffix(plugin, channel)->requestSetPortCoupled(coupled);
        }));
    commands.registerCommand("SOURce#:POWer:PORT#[:LEVel][:IMMediate][:AMPLitude]?",
                             makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
                                 [plugin](IScpiClient* client, int channel, int port) {
                                     // Reading is less strict than setting: the plain lookup is
                                     // enough, so the level of a port can be queried on a selector
                                     // with one port, where the setting command below is refused.
                                     const PowerSelector* selector = powerSelectorFromSuffix(plugin, channel);
                                     const int index = portIndexForSuffix(port, selector);
                                     client->reply(formatReal(selector->portPowers().value(index)));
                                 }));
    commands.registerCommand("SOURce#:POWer:PORT#[:LEVel][:IMMediate][:AMPLitude]",
                             makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<double>>(
                                 [plugin](int channel, int port, double power) {
                                     PowerSelector* selector =
                                         multiPortPowerSelectorFromSuffix(plugin, channel);
                                     // The port is resolved while the arguments are evaluated,
                                     // before updatePortValue starts. An unknown port therefore
                                     // fails with -222 and leaves the coupling as it was.
                                     return updatePortValue(plugin->context(), selector, &PowerSelector::requestSetPortPower,
                                                            portIndexForSuffix(port, selector), power);
                                 }));
    commands.registerCommand(
        "SOURce#:POWer[:LEVel]:SLOPe[:DATA]?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            // The slope commands without a port use the range lookup, so they do not ask for more
            // than one port.
            client->reply(formatReal(rangePowerSelectorFromSuffix(plugin, channel)->slope()));
        }));
    commands.registerCommand(
        "SOURce#:POWer[:LEVel]:SLOPe[:DATA]",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<double>>([plugin](int channel, double slope) {
            return rangePowerSelectorFromSuffix(plugin, channel)->requestSetSlope(slope);
        }));
    commands.registerCommand(
        "SOURce#:POWer[:LEVel]:SLOPe:STATe?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(rangePowerSelectorFromSuffix(plugin, channel)->slopeEnabled()));
        }));
    // Switches the slope on or off through a request of its own, apart from the slope value, which
    // is set by the command without STATe.
    commands.registerCommand(
        "SOURce#:POWer[:LEVel]:SLOPe:STATe",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>([plugin](int channel, bool enabled) {
            return rangePowerSelectorFromSuffix(plugin, channel)->requestSetSlopeEnabled(enabled);
        }));
    commands.registerCommand("SOURce#:POWer[:LEVel]:SLOPe:PORT#[:DATA]?",
                             makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
                                 [plugin](IScpiClient* client, int channel, int port) {
                                     // Unlike the query of a port's level, this one needs the
                                     // multi-port lookup, so with a single port the slope has to
                                     // be read through the command without a port suffix.
                                     const PowerSelector* selector =
                                         multiPortPowerSelectorFromSuffix(plugin, channel);
                                     const int index = portIndexForSuffix(port, selector);
                                     client->reply(formatReal(selector->portSlopes().value(index)));
                                 }));
    commands.registerCommand("SOURce#:POWer[:LEVel]:SLOPe:PORT#[:DATA]",
                             makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<double>>(
                                 [plugin](int channel, int port, double slope) {
                                     PowerSelector* selector =
                                         multiPortPowerSelectorFromSuffix(plugin, channel);
                                     // Takes the same path as a port's power. The coupling flag is
                                     // shared, so setting the slope of one port also uncouples the
                                     // ports, and they stay uncoupled.
                                     return updatePortValue(plugin->context(), selector, &PowerSelector::requestSetPortSlope,
                                                            portIndexForSuffix(port, selector), slope);
                                 }));
}

// Start, stop, center and span are four views of one range, so a table supplies what differs and
// the loop registers a setter and a query for each row. A further view needs only a new row.
void registerSourcePowerRangeCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    // Both function pointers work on a StimulusBand, not on the controller, which keeps the rows
    // free of any lookup.
    struct Row
    {
        const char* set;
        const char* query;
        void (StimulusBand::*setter)(double);
        // A plain function pointer is enough because the lambdas in the table capture nothing. A
        // lambda with a capture would not convert to it.
        double (*getter)(const StimulusBand&);
    };
    static constexpr Row rows[] = {
        {"SOURce#:POWer:STARt", "SOURce#:POWer:STARt?", &StimulusBand::setStart,
         [](const StimulusBand& b) { return b.start; }},
        {"SOURce#:POWer:STOP", "SOURce#:POWer:STOP?", &StimulusBand::setStop,
         [](const StimulusBand& b) { return b.stop; }},
        {"SOURce#:POWer:CENTer", "SOURce#:POWer:CENTer?", &StimulusBand::setCenter,
         [](const StimulusBand& b) { return b.center(); }},
        {"SOURce#:POWer:SPAN", "SOURce#:POWer:SPAN?", &StimulusBand::setSpan,
         [](const StimulusBand& b) { return b.span(); }},
    };
    for (const Row& row : rows) {
        // The setter pointer is copied into the handler, so the handler does not refer back to the
        // loop variable.
        commands.registerCommand(
            row.set, makeHandler<WithoutClient, Types<IndexSuffix>, Types<double>>(
                         [plugin, setter = row.setter](int channel, double value) {
                             PowerStimulusController* controller = powerSweepFromSuffix(plugin, channel);
                             // The band is read afresh for each command, so the new value is
                             // applied to the range as it is now and not as it was at
                             // registration.
                             StimulusBand band = powerBandOf(controller);
                             (band.*setter)(value);
                             // Both ends go out in one request, even if only one was named in the
                             // command. The controller thus gets a complete range in place of two
                             // changes in a row.
                             return controller->requestSetPowerRange({band.start, band.stop});
                         }));
        commands.registerCommand(
            row.query,
            makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                [plugin, getter = row.getter](IScpiClient* client, int channel) {
                    // Queries build the band in the same way as the setters, so both use the same
                    // conversion from the controller's range.
                    client->reply(formatReal(getter(powerBandOf(powerSweepFromSuffix(plugin, channel)))));
                }));
    }
}

} // namespace dud::core
