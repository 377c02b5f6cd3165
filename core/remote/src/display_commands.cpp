// The display commands of a channel's traces and diagrams: the trace scale, trace and memory
// visibility, the diagram split, the scale divisions, hiding the window or channel content,
// maximization, the marker annotation and the channel's title.
#include <dud/core/remote/registration.h>

#include "sweep_budget_check.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/channeltracesmarkercoupling.h>
#include <dud/core/channelset/maximizecontroller.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracescale.h>
#include <dud/core/traces/tracesviewsettings.h>
#include <dud/core/traceviews/traceview.h>

namespace dud::core {

// Maps the DISPlay commands onto the objects that hold the display state of channels, traces and
// diagrams. Each handler keeps only the plugin pointer and looks up its channel or trace from the
// number suffixes when the command arrives, so nothing found for one command is reused by the
// next. The small helpers narrow that lookup to a scale, a memory trace, view settings or a marker
// coupling. Setters then write to the object found, and queries read it back and reply to the
// client. Splitting a channel into more diagrams is first held against the sweep budget, because
// it adds traces.
template <> struct ScpiEnumTraits<ChannelTracesMarkerCoupling::Alignment>
{
    // The specialization has to stand before the handlers that use Alignment: C++ requires an
    // explicit specialization to be declared before the first use that would instantiate the
    // template.
    static const auto& table() { return keywords::markerAlignment; }
};

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using ChannelTrace = Types<IndexSuffix, IndexSuffix>;

// Both suffixes are resolved on every call, so the scale belongs to the trace that has these
// numbers now. Use the pointer within the one command and do not keep it.
TraceScale* scaleOf(CoreCommandsHost* plugin, int channel, int trace)
{
    return requireObject(traceFromSuffixes(channel, trace, plugin)->scale());
}

// The memory trace is reached through its data trace, so it is addressed with the same channel and
// trace numbers.
MemoryTraceController* memoryOf(CoreCommandsHost* plugin, int channel, int trace)
{
    return requireObject(traceFromSuffixes(channel, trace, plugin)->memoryTraceController());
}

// Takes no channel number because one controller, held by the channel controller, serves all
// channels; the channel to maximize is passed to its methods instead.
MaximizeController* maximizeControllerOf(CoreCommandsHost* plugin)
{
    return requireObject(requireObject(requireObject(plugin)->channelController())->maximizeController());
}

// The settings hang on the channel's trace controller, so a change applies to the channel's traces
// as a group and needs no trace number.
TracesViewSettings* viewSettingsOf(CoreCommandsHost* plugin, int channel)
{
    return requireObject(
        requireObject(channelFromSuffix(channel, plugin)->traceController())->viewSettings());
}

// The coupling is kept per channel, which is why the alignment commands carry a window number but
// no trace number.
ChannelTracesMarkerCoupling* markerCouplingOf(CoreCommandsHost* plugin, int channel)
{
    return requireObject(channelFromSuffix(channel, plugin)->markerCoupling());
}

// The window content (the remote-control view in its place) and the channels' diagrams.
void registerContentCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    // HIDE and SHOW write false and true to one and the same switch, so repeating either of them
    // changes nothing further.
    commands.registerCommand("DISPlay:HIDE", makeHandler<WithoutClient, Types<>, Types<>>([plugin]() {
                                 requireObject(plugin)->displayContentSwitches().setWindowContentEnabled(
                                     false);
                             }));
    commands.registerCommand("DISPlay:SHOW", makeHandler<WithoutClient, Types<>, Types<>>([plugin]() {
                                 requireObject(plugin)->displayContentSwitches().setWindowContentEnabled(
                                     true);
                             }));
    // This is a different switch from the one behind HIDE and SHOW: setting one here does not
    // write the other.
    commands.registerCommand(
        "DISPlay:ENABle", makeHandler<WithoutClient, Types<>, Types<bool>>([plugin](bool enabled) {
            requireObject(plugin)->displayContentSwitches().setChannelContentEnabled(enabled);
        }));
    commands.registerCommand(
        "DISPlay:ENABle?", makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
            client->reply(
                formatInteger(requireObject(plugin)->displayContentSwitches().isChannelContentEnabled()));
        }));
}

// Maximization is addressed in two ways: without a window number the commands act on the active
// channel or on the global state, with one they act on the window of the numbered channel. Both go
// through the same controller.
void registerMaximizeCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand(
        "DISPlay:MAXimize", makeHandler<WithoutClient, Types<>, Types<bool>>([plugin](bool maximized) {
            MaximizeController* maximize = maximizeControllerOf(plugin);
            // Switching off leaves the global maximization whichever channel caused it, so the
            // active channel is not looked up. The return keeps this path from going on to
            // maximize a channel.
            if (!maximized) {
                maximize->leaveGlobalMaximization();
                return;
            }
            // Switching on takes the channel that is active at this moment. The plugin and its
            // channel controller were already passed through requireObject by
            // maximizeControllerOf, so only the active channel still needs it.
            maximize->setChannelMaximized(requireObject(plugin->channelController()->activeChannel()), true);
        }));
    commands.registerCommand("DISPlay:MAXimize?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 // The level is reduced to a flag: the reply is 1 for every level
                                 // other than None, so a client cannot tell from it what is
                                 // maximized.
                                 client->reply(formatInteger(maximizeControllerOf(plugin)->state().level !=
                                                             MaximizationLevel::None));
                             }));
    commands.registerCommand(
        "DISPlay:WINDow#:MAXimize",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>([plugin](int channel, bool maximized) {
            MaximizeController* maximize = maximizeControllerOf(plugin);
            // The flag is passed on as it is, so one call serves both directions, unlike the
            // command without a window number, whose off case has a method of its own.
            maximize->setWindowMaximized(channelFromSuffix(channel, plugin), maximized);
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:MAXimize?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            MaximizeController* maximize = maximizeControllerOf(plugin);
            client->reply(formatInteger(maximize->isWindowMaximized(channelFromSuffix(channel, plugin))));
        }));
}

// The two pairs of commands write to different objects: the single-trace switch to the channel's
// view settings, the alignment to its marker coupling.
void registerMarkerAnnotationCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    using Alignment = ChannelTracesMarkerCoupling::Alignment;
    // The long form here is ANNotate, while the alignment commands below use ANNotation. The
    // headers are what clients send, so making them uniform would change the remote interface.
    commands.registerCommand(
        "DISPlay:WINDow#:ANNotate:MARKer:SINGle[:STATe]",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>([plugin](int channel, bool single) {
            viewSettingsOf(plugin, channel)->setMarkersOfActiveTraceOnly(single);
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:ANNotate:MARKer:SINGle[:STATe]?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(viewSettingsOf(plugin, channel)->markersOfActiveTraceOnly()));
        }));
    // A horizontal alignment without marker coupling is refused by the coupling, not reported.
    commands.registerCommand("DISPlay:WINDow#:ANNotation:MARKer:ALIGn[:TYPE]",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<Alignment>>(
                                 [plugin](int channel, Alignment alignment) {
                                     markerCouplingOf(plugin, channel)->setAlignment(alignment);
                                 }));
    commands.registerCommand(
        "DISPlay:WINDow#:ANNotation:MARKer:ALIGn[:TYPE]?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            // Replies with the keyword of the alignment instead of a number. As the coupling can
            // refuse an alignment silently, this query is how a client learns which one is in
            // force.
            client->reply(scpiEnumKeyword(markerCouplingOf(plugin, channel)->alignment()));
        }));
}

} // namespace

// Registration only stores handlers and does not dereference the plugin itself. The handlers hold
// it as a plain pointer, so the plugin must outlive every call that can still reach them.
void registerDisplayCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    // PDIVision is the step of the trace's scale, RLEVel its reference value and RPOSition the
    // position of that reference. The first two are reals, the position is a whole number, and the
    // replies are formatted to match.
    commands.registerCommand("DISPlay:WINDow#:TRACe#:Y[:SCALe]:PDIVision",
                             makeHandler<WithoutClient, ChannelTrace, Types<double>>(
                                 [plugin](int channel, int trace, double step) {
                                     scaleOf(plugin, channel, trace)->setStep(step);
                                 }));
    commands.registerCommand(
        "DISPlay:WINDow#:TRACe#:Y[:SCALe]:PDIVision?",
        makeHandler<WithClient, ChannelTrace, Types<>>([plugin](IScpiClient* client, int channel, int trace) {
            client->reply(formatReal(scaleOf(plugin, channel, trace)->step()));
        }));
    commands.registerCommand("DISPlay:WINDow#:TRACe#:Y[:SCALe]:RLEVel",
                             makeHandler<WithoutClient, ChannelTrace, Types<double>>(
                                 [plugin](int channel, int trace, double reference) {
                                     scaleOf(plugin, channel, trace)->setReference(reference);
                                 }));
    commands.registerCommand(
        "DISPlay:WINDow#:TRACe#:Y[:SCALe]:RLEVel?",
        makeHandler<WithClient, ChannelTrace, Types<>>([plugin](IScpiClient* client, int channel, int trace) {
            client->reply(formatReal(scaleOf(plugin, channel, trace)->reference()));
        }));
    // Works on the trace and not on its scale object, as does the autoscale command below. It
    // takes no value; the outcome can be read with the RLEVel query.
    commands.registerCommand(
        "DISPlay:WINDow#:TRACe#:Y[:SCALe]:RLEVel:AUTO",
        makeHandler<WithoutClient, ChannelTrace, Types<>>([plugin](int channel, int trace) {
            traceFromSuffixes(channel, trace, plugin)->autoReference();
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:TRACe#:Y[:SCALe]:RPOSition",
        makeHandler<WithoutClient, ChannelTrace, Types<int>>([plugin](int channel, int trace, int position) {
            scaleOf(plugin, channel, trace)->setPosition(position);
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:TRACe#:Y[:SCALe]:RPOSition?",
        makeHandler<WithClient, ChannelTrace, Types<>>([plugin](IScpiClient* client, int channel, int trace) {
            client->reply(formatInteger(scaleOf(plugin, channel, trace)->position()));
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:TRACe#:Y[:SCALe]:AUTO",
        makeHandler<WithoutClient, ChannelTrace, Types<>>(
            [plugin](int channel, int trace) { traceFromSuffixes(channel, trace, plugin)->autoscale(); }));
    // Shows or hides the measured data only. The memory trace has its own switch under MEMory, so
    // either can be visible without the other.
    commands.registerCommand(
        "DISPlay:WINDow#:TRACe#:STATe",
        makeHandler<WithoutClient, ChannelTrace, Types<bool>>([plugin](int channel, int trace, bool visible) {
            traceFromSuffixes(channel, trace, plugin)->setDataVisible(visible);
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:TRACe#:STATe?",
        makeHandler<WithClient, ChannelTrace, Types<>>([plugin](IScpiClient* client, int channel, int trace) {
            client->reply(formatInteger(traceFromSuffixes(channel, trace, plugin)->dataVisible()));
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:TRACe#:MEMory[:STATe]",
        makeHandler<WithoutClient, ChannelTrace, Types<bool>>([plugin](int channel, int trace, bool visible) {
            memoryOf(plugin, channel, trace)->setMemoryVisible(visible);
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:TRACe#:MEMory[:STATe]?",
        makeHandler<WithClient, ChannelTrace, Types<>>([plugin](IScpiClient* client, int channel, int trace) {
            client->reply(formatInteger(memoryOf(plugin, channel, trace)->memoryVisible()));
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:SPLit",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<int>>([plugin](int channel, int count) {
            // The range is checked before the channel is looked up, so a count of 0 or 65 gives
            // -222 even if the channel number is wrong too, and nothing has been changed by then.
            if (count < 1 || count > 64)
                throw AutomationError(-222);
            Channel* addressed = channelFromSuffix(channel, plugin);
            DiagramController* diagrams = requireObject(addressed->diagramController());
            // Each diagram added brings a trace of its own.
            const qint64 added = count - qint64(requireObject(diagrams->diagrams())->size());
            // Only growth is held against the budget. With 4 diagrams present, a count of 6 gives
            // added = 2, so the channel is weighed with 2 more diagrams and 2 more traces; a count
            // of 3 gives -1 and skips the check.
            if (added > 0)
                refuseBeyondSweepBudget(*requireObject(requireObject(plugin->channelController())->channels()),
                                        addressed, [added](ChannelLoad& load) {
                                            // This changes the load figures used for the check,
                                            // not the channel itself. Diagrams and traces must
                                            // rise together, or the traces that come with the new
                                            // diagrams would go uncounted.
                                            load.diagrams += added;
                                            load.traces += added;
                                        });
            // Must stay after the budget check, so that a refused split leaves the existing
            // diagrams as they are. It receives the total wanted, not the number added.
            diagrams->allocateDiagrams(count);
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:SPLit?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            DiagramController* diagrams =
                requireObject(channelFromSuffix(channel, plugin)->diagramController());
            // Counts the diagrams that exist now instead of repeating the last count asked for, so
            // it is also right when no split was ever sent.
            client->reply(formatInteger(requireObject(diagrams->diagrams())->size()));
        }));
    // The number of divisions is held by the channel's trace controller, so there is one value per
    // channel, whereas the step per division is set for each trace.
    commands.registerCommand(
        "DISPlay:WINDow#:Y[:SCALe]:DIVisions",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<int>>([plugin](int channel, int divisions) {
            requireObject(channelFromSuffix(channel, plugin)->traceController())
                ->setScaleDivisions(divisions);
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:Y[:SCALe]:DIVisions?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(
                requireObject(channelFromSuffix(channel, plugin)->traceController())->scaleDivisions()));
        }));
    registerContentCommands(plugin, commands);
    registerMaximizeCommands(plugin, commands);
    registerMarkerAnnotationCommands(plugin, commands);
    // Accepts its Boolean and does nothing with it; the channel number is not looked up either, so
    // a number without a channel raises no error here.
    commands.registerCommand("DISPlay:WINDow#:TITLe",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>(
                                 [](int, bool) {}));
    // The title is always shown: the query answers "1" for any channel number.
    commands.registerCommand("DISPlay:WINDow#:TITLe?",
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                                 [](IScpiClient* client, int) { client->reply("1"); }));
    commands.registerCommand("DISPlay:WINDow#:TITLe:DATA",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<QString>>(
                                 [plugin](int channel, const QString& label) {
                                     Channel* target = channelFromSuffix(channel, plugin);
                                     ChannelCollection* channels =
                                         requireObject(plugin->channelController()->channels());
                                     // The label is set through the collection, which can turn it
                                     // down; its false result is the only sign of that and becomes
                                     // error -220. Without this test the client would take a
                                     // refused label as set.
                                     if (!channels->setLabelForChannel(target, label))
                                         throw AutomationError(-220);
                                 }));
    commands.registerCommand(
        "DISPlay:WINDow#:TITLe:DATA?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            Channel* target = channelFromSuffix(channel, plugin);
            // The label is free text, so it goes out as a quoted string; a comma or space in it
            // would otherwise read as part of the reply's syntax.
            client->reply(quotedScpiString(
                requireObject(plugin->channelController()->channels())->labelOfChannel(target)));
        }));
}

} // namespace dud::core
