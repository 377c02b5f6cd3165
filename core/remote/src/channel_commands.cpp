// The channel commands: the number of channels and the active one, averaging of a channel's
// measurement, and its frequency points.
#include <dud/core/remote/registration.h>

#include <dud/core/channels/channel.h>
#include <dud/core/channels/channelcollection.h>
#include <dud/core/channels/channelcontroller.h>
#include <dud/core/channels/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/stimulus/frequencypoints.h>

#include <algorithm>
#include <vector>

namespace dud::core {

namespace {

using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

ChannelController* controllerOf(ZadUdoPlugin* plugin)
{
    return requireObject(requireObject(plugin)->channelController());
}

RatioMeasurement* ratioMeasurementOf(ZadUdoPlugin* plugin, int channel)
{
    return requireObject(qobject_cast<RatioMeasurement*>(channelFromSuffix(channel, plugin)->measurement()));
}

} // namespace

void registerChannelCommands(ZadUdoPlugin* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand("DISPlay:SPLit",
                             makeHandler<WithoutClient, Types<>, Types<int>>([plugin](int count) {
                                 return controllerOf(plugin)->requestSetChannelsCount(std::max(count, 1));
                             }));
    commands.registerCommand(
        "DISPlay:SPLit?", makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
            client->reply(formatInteger(requireObject(controllerOf(plugin)->channels())->size()));
        }));
    commands.registerCommand("DISPlay:WINDow#:ACTivate",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<>>([plugin](int channel) {
                                 controllerOf(plugin)->activate(channelFromSuffix(channel, plugin));
                             }));
    commands.registerCommand("DISPlay:WINDow:ACTivate?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(formatInteger(controllerOf(plugin)->activeChannelIndex() + 1));
                             }));
    commands.registerCommand(
        "SENSe#:AVERage[:STATe]",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>([plugin](int channel, bool enabled) {
            return ratioMeasurementOf(plugin, channel)->requestSetAveragingEnabled(enabled);
        }));
    commands.registerCommand(
        "SENSe#:AVERage[:STATe]?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(ratioMeasurementOf(plugin, channel)->averagingEnabled()));
        }));
    commands.registerCommand(
        "SENSe#:AVERage:COUNt",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<int>>([plugin](int channel, int count) {
            return ratioMeasurementOf(plugin, channel)->requestSetTotalAverages(count);
        }));
    commands.registerCommand(
        "SENSe#:AVERage:COUNt?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(ratioMeasurementOf(plugin, channel)->totalAverages()));
        }));
    commands.registerCommand("SENSe#:AVERage:CLEar",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<>>([plugin](int channel) {
                                 return ratioMeasurementOf(plugin, channel)->requestResetAveraging();
                             }));
    // The measured-data, error-term and calibration-assembly commands of the group come here
    // once their measure-parameter texts are read.
    commands.registerCommand(
        "SENSe#:FREQuency:DATA?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            StimulusKeeper* keeper = requireObject(channelFromSuffix(channel, plugin)->stimulusKeeper());
            const auto points = requireObject(keeper->currentStimulus())->makeFrequencyPoints();
            std::vector<double> values;
            values.reserve(static_cast<std::size_t>(points ? points->size() : 0));
            for (int i = 0; points && i < points->size(); ++i)
                values.push_back(points->at(i));
            sendRealData(client, values);
        }));
}

} // namespace dud::core
