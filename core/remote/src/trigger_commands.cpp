// The trigger commands: source and scope, bus triggers with completion tracking, abort, arming
// and continuous sweeping of channels, the trigger state and waiting for it, the averaging
// trigger, and "*OPC?".
#include <dud/core/remote/registration.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_table.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/when_all.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggersource.h>
#include <dud/devices/lossreason.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>

#include <QDebug>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>

#include <memory>

namespace dud::core {

namespace {

enum class AutomationTriggerState : std::int32_t
{
    HOLD = 0,
    MEASure = 1,
    WAIT = 2,
    ENDM = 3
};

} // namespace

template <> struct ScpiEnumTraits<triggersource::Source>
{
    static const auto& table() { return keywords::triggerSource; }
};
template <> struct ScpiEnumTraits<TriggerControl::Scope>
{
    static const auto& table() { return keywords::triggerScope; }
};
template <> struct ScpiEnumTraits<AutomationTriggerState>
{
    static const auto& table() { return keywords::triggerState; }
};

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using State = TriggerControl::State;

TriggerControl* triggerOf(CoreCommandsHost* plugin)
{
    return requireObject(requireObject(plugin)->triggerControl());
}

State triggerStateOf(AutomationTriggerState state)
{
    switch (state) {
    case AutomationTriggerState::HOLD:
        return State::Hold;
    case AutomationTriggerState::MEASure:
        return State::Measuring;
    case AutomationTriggerState::WAIT:
        return State::WaitingForTrigger;
    default:
        throw AutomationError(remote_error::objectMissing);
    }
}

AutomationTriggerState automationStateOf(State state)
{
    switch (state) {
    case State::Hold:
        return AutomationTriggerState::HOLD;
    case State::Measuring:
        return AutomationTriggerState::MEASure;
    case State::WaitingForTrigger:
        return AutomationTriggerState::WAIT;
    }
    throw AutomationError(remote_error::objectMissing);
}

// Finishes as soon as the trigger state is Armed or Idle.
QFuture<void> waitSweepEnd(TriggerControl* trigger)
{
    return whenAny({trigger->waitState(State::WaitingForTrigger), trigger->waitState(State::Hold)});
}

void checkSelectedVnaConnected(CoreCommandsHost* plugin)
{
    const DeviceSelector* selector = plugin->deviceSelector();
    const devices::VnaBase* vna = selector ? selector->selectedVna() : nullptr;
    if (vna == nullptr)
        throw AutomationError(-240, "no analyzer is selected");
    const devices::VnaBase::ConnectionState state = vna->connectionState();
    if (state == devices::VnaBase::Connected)
        return;
    // What the analyzer is doing instead: a connection still being made (SYST:READ? answers 1 once it is
    // made) or closed, else the reason it was lost, if any.
    QString why;
    if (state == devices::VnaBase::Connecting)
        why = QStringLiteral(": its connection is still being made");
    else if (state == devices::VnaBase::Disconnecting)
        why = QStringLiteral(": its connection is being closed");
    else if (const QString lost = devices::lossReasonOf(vna); !lost.isEmpty())
        why = QStringLiteral(": ") + lost;
    const QString text =
        QStringLiteral("the analyzer %1 %2 is not connected%3").arg(vna->modelName(), vna->serialNumber(), why);
    // The program's output tells it too: a refusal never comes with nothing there.
    qWarning("Remote trigger refused: %s", qPrintable(text));
    throw AutomationError(-240, text.toStdString());
}

void checkBusTriggerAccepted(TriggerControl* trigger)
{
    if (trigger->source() != triggersource::Source::Bus)
        throw AutomationError(-211);
    // Ignored while a sweep batch runs and none waits for the trigger. The scheduler finishing a
    // setting (a mode or source change just completed) is no sweep: the trigger waits for it.
    if (trigger->currentState() == State::Measuring && trigger->isRunning() &&
        !trigger->isWaitingForExclusiveTrigger())
        throw AutomationError(211);
}

QObject* contextOf(IScpiClient* client, QObject* fallback)
{
    QObject* object = dynamic_cast<QObject*>(client);
    return object ? object : fallback;
}

// The sweeps `swept` ends with join what the client's commands left running.
void addPendingOperation(IScpiClient* client, const QFuture<void>& swept)
{
    const QFuture<void> pending = client->pendingOperation();
    client->setPendingOperation(pending.isFinished() ? swept
                                                     : utils::whenAllFinished(QList<QFuture<void>>{pending, swept}));
}

// "1" once what the client's commands left running has ended: the batch each SINGle started (or
// released) has ended, so every trace it swept holds its data. A trigger that started nothing is
// no operation.
QFuture<void> replyWhenOperationComplete(IScpiClient* client, QObject* fallback)
{
    const QFuture<void> pending = client->pendingOperation();
    if (pending.isFinished()) {
        client->reply("1");
        return utils::readyFuture();
    }
    struct Wait
    {
        QPromise<void> promise;
        bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    wait->promise.start();
    const QFuture<void> replied = wait->promise.future();
    // Dropped with the client (its connection closed): the promise then ends unfinished.
    utils::onFinished(pending, contextOf(client, fallback), [client, wait]() {
        if (std::exchange(wait->done, true))
            return;
        client->reply("1");
        wait->promise.finish();
    });
    // Cancelled (the server stopping with the program), the wait ends without a reply.
    auto* cancelWatcher = new QFutureWatcher<void>(fallback);
    QObject::connect(cancelWatcher, &QFutureWatcherBase::canceled, cancelWatcher,
                     [weak = std::weak_ptr<Wait>(wait)]() {
                         const std::shared_ptr<Wait> w = weak.lock();
                         if (!w || std::exchange(w->done, true))
                             return;
                         w->promise.finish();
                     });
    QObject::connect(cancelWatcher, &QFutureWatcherBase::finished, cancelWatcher, &QObject::deleteLater);
    cancelWatcher->setFuture(replied);
    return replied;
}

// Finishes once the single sweep that `armed` arms on the channel has ended, however it ends: measured
// whole (the channel back in hold, its traces holding that sweep), aborted, refused by the analyzer, the
// channel removed or given another mode (a preset, a recalled state), the analyzer no longer connected or
// another one selected; at once when the trigger scope leaves the channel out (it is not the active one).
// Watched from the channel's thread, through its signals.
QFuture<void> singleSweepEnd(CoreCommandsHost* plugin, Channel* channel, const QFuture<void>& armed)
{
    struct Watch
    {
        QPromise<void> promise;
        bool done = false;
        QPointer<QObject> guard;
    };
    auto watch = std::make_shared<Watch>();
    watch->promise.start();
    const QFuture<void> ended = watch->promise.future();
    // A child of the channel: its connections go with the channel, or once the sweep has ended.
    auto* guard = new QObject(channel);
    watch->guard = guard;
    const auto end = [watch]() {
        if (std::exchange(watch->done, true))
            return;
        watch->promise.finish();
        if (watch->guard)
            watch->guard->deleteLater();
    };
    QObject::connect(guard, &QObject::destroyed, end);
    ChannelCollection* channels = plugin->channelController() ? plugin->channelController()->channels() : nullptr;
    if (channels) {
        QObject::connect(channels, &ChannelCollection::channelAboutToBeRemoved, guard,
                         [end, channel](Channel* removed) {
                             if (removed == channel)
                                 end();
                         });
    }
    DeviceSelector* selector = plugin->deviceSelector();
    devices::VnaBase* vna = selector ? selector->selectedVna() : nullptr;
    if (!vna) {
        end();
        return ended;
    }
    // The sweep ended: once the batch that swept it has ended too (an aborted or cut sweep goes on until it
    // has really stopped), so that the trigger state tells what follows.
    TriggerControl* trigger = triggerOf(plugin);
    const auto endWithBatch = [end, guard, trigger = QPointer<TriggerControl>(trigger)]() {
        if (!trigger || trigger->currentState() != State::Measuring) {
            end();
            return;
        }
        QObject::connect(trigger, &TriggerControl::finished, guard, end, Qt::SingleShotConnection);
    };
    QObject::connect(selector, &DeviceSelector::selectedVnaChanged, guard, end);
    QObject::connect(vna, &QObject::destroyed, guard, end);
    // The end of the connection ends the sweep (the channel held again) and the batch that was sweeping it.
    QObject::connect(vna, &devices::VnaBase::connectionStateChanged, guard,
                     [endWithBatch, vna = QPointer<devices::VnaBase>(vna)]() {
                         if (!vna || vna->connectionState() != devices::VnaBase::Connected)
                             endWithBatch();
                     });
    // Once the channel is armed: its mode leaves Single (the sweep measured, an abort, another mode
    // given) or the analyzer refuses its sweep.
    ChannelController* controller = plugin->channelController();
    utils::onFinished(armed, guard,
                      [end, endWithBatch, guard, channel = QPointer<Channel>(channel), trigger = QPointer(trigger),
                       controller = QPointer(controller)]() {
        // Under the active channel's scope another channel is not swept until it is made the active one:
        // nothing was started, "*OPC?" does not wait for it.
        if (trigger && controller && trigger->scope() == TriggerControl::Scope::ActiveChannel &&
            controller->activeChannel() != channel) {
            end();
            return;
        }
        const auto check = [endWithBatch, channel, ended = std::make_shared<bool>(false)]() {
            if (*ended)
                return;
            if (!channel || channel->mode() != Triggerable::Mode::Single || channel->isRefused()) {
                *ended = true;
                endWithBatch();
            }
        };
        QObject::connect(channel, &Triggerable::modeChanged, guard, check);
        QObject::connect(channel, &Triggerable::refusalChanged, guard, check);
        check();
    });
    if (vna->connectionState() != devices::VnaBase::Connected)
        end();
    return ended;
}

QList<RatioMeasurement*> ratioMeasurementsOf(CoreCommandsHost* plugin)
{
    ChannelCollection* channels =
        requireObject(requireObject(requireObject(plugin)->channelController())->channels());
    QList<RatioMeasurement*> measurements;
    for (Channel* channel : *channels) {
        if (auto* measurement = channel ? dynamic_cast<RatioMeasurement*>(channel->measurement()) : nullptr)
            measurements << measurement;
    }
    return measurements;
}

} // namespace

void registerTriggerCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand("*OPC?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 return replyWhenOperationComplete(client, triggerOf(plugin));
                             }));
    commands.registerCommand(
        "TRIGger[:SEQuence]:SOURce",
        makeHandler<WithoutClient, Types<>, Types<triggersource::Source>>(
            [plugin](triggersource::Source source) { return triggerOf(plugin)->requestSource(source); }));
    commands.registerCommand("TRIGger[:SEQuence]:SOURce?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(scpiEnumKeyword(triggerOf(plugin)->source()));
                             }));
    commands.registerCommand(
        "TRIGger[:SEQuence]:SCOPe",
        makeHandler<WithoutClient, Types<>, Types<TriggerControl::Scope>>(
            [plugin](TriggerControl::Scope scope) { return triggerOf(plugin)->requestScope(scope); }));
    commands.registerCommand("TRIGger[:SEQuence]:SCOPe?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(scpiEnumKeyword(triggerOf(plugin)->scope()));
                             }));
    commands.registerCommand("TRIGger[:SEQuence]:SINGle",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 TriggerControl* trigger = triggerOf(plugin);
                                 checkSelectedVnaConnected(plugin);
                                 checkBusTriggerAccepted(trigger);
                                 addPendingOperation(client, trigger->trigger(triggersource::Source::Bus));
                             }));
    auto busTrigger = [plugin]() {
        TriggerControl* trigger = triggerOf(plugin);
        checkSelectedVnaConnected(plugin);
        checkBusTriggerAccepted(trigger);
        trigger->trigger(triggersource::Source::Bus);
    };
    commands.registerCommand("TRIGger[:SEQuence][:IMMediate]",
                             makeHandler<WithoutClient, Types<>, Types<>>(busTrigger));
    commands.registerCommand("*TRG", makeHandler<WithoutClient, Types<>, Types<>>(busTrigger));
    // An abort ends the running sweep, and a channel armed by INITiate for one sweep is held again;
    // the command completes at once, and "*OPC?" after it answers once the sweep has really stopped.
    commands.registerCommand("ABORt",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 TriggerControl* trigger = triggerOf(plugin);
                                 if (trigger->isRunning())
                                     addPendingOperation(client, trigger->abort());
                             }));
    // It runs at once, also when the client's command before it (a trigger command, "*OPC?") waits
    // for that sweep: that command then completes as the sweep has ended.
    commands.setRunsAhead("ABORt");
    // Arms a held channel for one sweep. The command completes once the channel is armed; "*OPC?" after
    // it answers once that sweep has ended (under the bus source after the trigger that starts it, under
    // the external one after its edge or an abort). Refused while the analyzer is not connected.
    commands.registerCommand(
        "INITiate#", makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int index) {
            Channel* channel = channelFromSuffix(index, plugin);
            if (channel->mode() != Triggerable::Mode::Hold ||
                (channel->measurement() && channel->measurement()->running()))
                throw AutomationError(-213);
            checkSelectedVnaConnected(plugin);
            const QFuture<void> armed = channel->requestSetMode(Triggerable::Mode::Single);
            addPendingOperation(client, singleSweepEnd(plugin, channel, armed));
            return armed;
        }));
    commands.registerCommand(
        "INITiate#:CONTinuous",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>([plugin](int index, bool continuous) {
            return channelFromSuffix(index, plugin)
                ->requestSetMode(continuous ? Triggerable::Mode::Continuous : Triggerable::Mode::Hold);
        }));
    commands.registerCommand(
        "INITiate#:CONTinuous?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int index) {
            client->reply(
                formatInteger(channelFromSuffix(index, plugin)->mode() == Triggerable::Mode::Continuous));
        }));
    commands.registerCommand("INITiate:CONTinuous:ALL",
                             makeHandler<WithoutClient, Types<>, Types<bool>>([plugin](bool continuous) {
                                 return requireObject(requireObject(plugin)->channelController())
                                     ->applyTriggerModeToAllChannels(continuous
                                                                         ? Triggerable::Mode::Continuous
                                                                         : Triggerable::Mode::Hold);
                             }));
    commands.registerCommand(
        "TRIGger[:SEQuence]:STATe?", makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
            client->reply(scpiEnumKeyword(automationStateOf(triggerOf(plugin)->currentState())));
        }));
    commands.registerCommand("TRIGger[:SEQuence]:WAIT",
                             makeHandler<WithoutClient, Types<>, Types<AutomationTriggerState>>(
                                 [plugin](AutomationTriggerState state) -> QFuture<void> {
                                     TriggerControl* trigger = triggerOf(plugin);
                                     if (state != AutomationTriggerState::ENDM)
                                         return trigger->waitState(triggerStateOf(state));
                                     return trigger->waitState(State::Measuring)
                                         .then([trigger]() { return waitSweepEnd(trigger); })
                                         .unwrap();
                                 }));
    commands.registerCommand("TRIGger[:SEQuence]:AVERage",
                             makeHandler<WithoutClient, Types<>, Types<bool>>([plugin](bool enabled) {
                                 QList<QFuture<void>> changes;
                                 for (RatioMeasurement* measurement : ratioMeasurementsOf(plugin))
                                     changes << measurement->requestSetAveragingTriggerEnabled(enabled);
                                 return utils::whenAllFinished(changes);
                             }));
    commands.registerCommand("TRIGger[:SEQuence]:AVERage?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 bool enabled = false;
                                 for (const RatioMeasurement* measurement : ratioMeasurementsOf(plugin))
                                     enabled = enabled || measurement->averagingTriggerEnabled();
                                 client->reply(formatInteger(enabled));
                             }));
}

} // namespace dud::core
