// The display commands of a channel's traces and diagrams: the trace scale, trace visibility,
// the diagram split, the scale divisions and the channel's title.
#include <dud/core/remote/registration.h>

#include <dud/core/channels/channel.h>
#include <dud/core/channels/channelcollection.h>
#include <dud/core/channels/channelcontroller.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/traces/diagramcontroller.h>
#include <dud/core/traces/tracecollection.h>
#include <dud/core/traces/tracecontroller.h>
#include <dud/core/traces/tracescale.h>
#include <dud/core/traces/traceview.h>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using ChannelTrace = Types<IndexSuffix, IndexSuffix>;

TraceScale* scaleOf(ZadUdoPlugin* plugin, int channel, int trace)
{
    return requireObject(traceFromSuffixes(channel, trace, plugin)->scale());
}

} // namespace

void registerDisplayCommands(ZadUdoPlugin* plugin, automation::ScpiCommands& commands)
{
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
        "DISPlay:WINDow#:SPLit",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<int>>([plugin](int channel, int count) {
            if (count < 1 || count > 64)
                throw AutomationError(-222);
            requireObject(channelFromSuffix(channel, plugin)->diagramController())->allocateDiagrams(count);
        }));
    commands.registerCommand(
        "DISPlay:WINDow#:SPLit?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            DiagramController* diagrams =
                requireObject(channelFromSuffix(channel, plugin)->diagramController());
            client->reply(formatInteger(requireObject(diagrams->diagrams())->size()));
        }));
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
    commands.registerCommand("DISPlay:WINDow#:TITLe",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>(
                                 [plugin](int channel, bool) { channelFromSuffix(channel, plugin); }));
    commands.registerCommand("DISPlay:WINDow#:TITLe?", makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                                                           [plugin](IScpiClient* client, int channel) {
                                                               channelFromSuffix(channel, plugin);
                                                               client->reply("1");
                                                           }));
    commands.registerCommand("DISPlay:WINDow#:TITLe:DATA",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<QString>>(
                                 [plugin](int channel, const QString& label) {
                                     Channel* target = channelFromSuffix(channel, plugin);
                                     ChannelCollection* channels =
                                         requireObject(plugin->channelController()->channels());
                                     if (!channels->setLabelForChannel(target, label))
                                         throw AutomationError(-224);
                                 }));
    commands.registerCommand(
        "DISPlay:WINDow#:TITLe:DATA?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            Channel* target = channelFromSuffix(channel, plugin);
            const QByteArray label =
                requireObject(plugin->channelController()->channels())->labelOfChannel(target).toUtf8();
            std::string text = "\"";
            for (const char c : label) // a quote inside is doubled
                text += c == '"' ? std::string("\"\"") : std::string(1, c);
            client->reply(text + "\"");
        }));
}

} // namespace dud::core
