/*
 * Registers the SENSe commands that read and change a channel's sweep: its type, frequency band,
 * points, bandwidth, fixed frequency and timing. A typical handler turns the channel suffix into
 * the channel's current stimulus, tries the stimulus_kind casts one after another and calls the
 * object of the kind that matches; when none does, kind::refuse throws error -108. Setters hand
 * back the future of the change they request, while queries reply directly. Changes of type and of
 * points pass the sweep budget check first, as they can make the sweeps larger.
 * registerStimulusCommands is the entry point and also adds the source power and segment table
 * groups.
 */
#include <dud/core/remote/stimulus_commands.h>

#include "stimulus_kinds.h"
#include "sweep_budget_check.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/utils/futures.h>

namespace dud::core {

namespace {

using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using Duration = std::chrono::duration<double>;
namespace kind = stimulus_kind;

// Registers one band header with a handler object built from the plugin and the band parameter.
// Client and Parameters must fit the handler's call: the setters take a double and no client, the
// queries take the client and no further parameter.
template <class Handler, class Client, class Parameters>
void registerBand(automation::ScpiCommands& commands, const char* header, CoreCommandsHost* plugin,
                  BandParameter parameter)
{
    commands.registerCommand(header,
                             makeHandler<Client, Types<IndexSuffix>, Parameters>(Handler(plugin, parameter)));
}

// The setter runs its checks in a fixed order, support for the type, then the sweep budget, then
// the request, so a refused type leaves the channel as it was.
void registerSweepType(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand("SENSe#:SWEep:TYPE",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<IStimulus::Type>>(
                                 [plugin](int channel, IStimulus::Type type) {
                                     // The channel is kept beside its keeper because the budget
                                     // check needs to know whose load changes.
                                     Channel* addressed = channelFromSuffix(channel, plugin);
                                     StimulusKeeper* keeper = requireObject(addressed->stimulusKeeper());
                                     // Tested before the points are asked for, so pointsOfType is
                                     // called only with a type this keeper supports.
                                     if (!keeper->supportedTypes().contains(type))
                                         kind::refuse();
                                     // Each type keeps its own points: the type's, weighed with the
                                     // other channels' sweeps.
                                     if (type != keeper->type()) {
                                         // Asking for the type already in use skips the budget
                                         // check, since the sweep does not grow by it.
                                         const qint64 points = keeper->pointsOfType(type);
                                         // The larger of the present and the new points is
                                         // weighed. A channel at 1001 points that changes to a
                                         // type with 201 is still weighed at 1001, while a type
                                         // with 5001 raises its load to 5001. The check throws
                                         // before the request below is made, so nothing has
                                         // changed by then.
                                         refuseBeyondSweepBudget(
                                             *requireObject(requireObject(plugin->channelController())->channels()),
                                             addressed, [points](ChannelLoad& load) {
                                                 load.points = std::max(load.points, points);
                                             });
                                     }
                                     return keeper->requestSetType(type);
                                 }));
    commands.registerCommand(
        "SENSe#:SWEep:TYPE?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            StimulusKeeper* keeper = requireObject(channelFromSuffix(channel, plugin)->stimulusKeeper());
            // Called for its check alone, the result is not used: the type is answered only when
            // there is a current stimulus behind it.
            requireObject(keeper->currentStimulus());
            client->reply(scpiEnumKeyword(keeper->type()));
        }));
}

// Start, stop, center and span share one setter class and one query class; the BandParameter given
// to the constructor tells them apart. A header and its query must therefore be registered with
// the same parameter.
void registerBandCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    using Set = SetFrequencyStimulusCommandHandler;
    using Get = GetFrequencyStimulusCommandHandler;
    registerBand<Set, WithoutClient, Types<double>>(commands, "SENSe#:FREQuency:STARt", plugin,
                                                    BandParameter::Start);
    registerBand<Get, WithClient, Types<>>(commands, "SENSe#:FREQuency:STARt?", plugin, BandParameter::Start);
    registerBand<Set, WithoutClient, Types<double>>(commands, "SENSe#:FREQuency:STOP", plugin,
                                                    BandParameter::Stop);
    registerBand<Get, WithClient, Types<>>(commands, "SENSe#:FREQuency:STOP?", plugin, BandParameter::Stop);
    registerBand<Set, WithoutClient, Types<double>>(commands, "SENSe#:FREQuency:CENTer", plugin,
                                                    BandParameter::Center);
    registerBand<Get, WithClient, Types<>>(commands, "SENSe#:FREQuency:CENTer?", plugin,
                                           BandParameter::Center);
    registerBand<Set, WithoutClient, Types<double>>(commands, "SENSe#:FREQuency:SPAN", plugin,
                                                    BandParameter::Span);
    registerBand<Get, WithClient, Types<>>(commands, "SENSe#:FREQuency:SPAN?", plugin, BandParameter::Span);
}

// Points can be set and read for frequency, power and continuous wave sweeps. A segment sweep is
// not tried here and ends in kind::refuse, for the setter and the query alike.
void registerPoints(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand("SENSe#:SWEep:POINts",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<int>>(
                                 [plugin](int channel, int count) -> QFuture<void> {
                                     IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
                                     // The kind is tested ahead of the budget, so a stimulus
                                     // without a settable point count gets -108 and not a budget
                                     // error. A null stimulus matches none of the casts and is
                                     // refused here too.
                                     if (!kind::frequency(stimulus) && !kind::power(stimulus) && !kind::cw(stimulus))
                                         kind::refuse();
                                     // As with the type, only growth counts: at 1001 points a
                                     // count of 201 is weighed as 1001 and a count of 5001 as
                                     // 5001. std::max needs its type spelled out because the load
                                     // holds qint64 and the count is an int.
                                     refuseBeyondSweepBudget(
                                         *requireObject(requireObject(plugin->channelController())->channels()),
                                         channelFromSuffix(channel, plugin),
                                         [count](ChannelLoad& load) { load.points = std::max<qint64>(load.points, count); });
                                     // The frequency cast accepts any class derived from
                                     // BaseFrequencyStimulus, whereas the power and cw casts match
                                     // their exact class only. A new kind has to be added here, in
                                     // the test above and in the query below.
                                     if (auto* frequency = kind::frequency(stimulus))
                                         return frequency->requestSetPointCount(count);
                                     if (auto* power = kind::power(stimulus))
                                         return power->requestSetPointCount(count);
                                     if (auto* cw = kind::cw(stimulus))
                                         return cw->requestSetPointCount(count);
                                     // One of the three branches above has returned by now, given
                                     // the test at the top. The call is [[noreturn]], so the
                                     // lambda needs no value on this path.
                                     kind::refuse();
                                 }));
    commands.registerCommand(
        "SENSe#:SWEep:POINts?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
            // The zero is never sent: either a branch below replaces it or kind::refuse throws
            // before the reply.
            int count = 0;
            if (auto* frequency = kind::frequency(stimulus))
                count = frequency->pointCount();
            else if (auto* power = kind::power(stimulus))
                count = power->pointCount();
            else if (auto* cw = kind::cw(stimulus))
                count = cw->pointCount();
            else
                kind::refuse();
            client->reply(formatInteger(count));
        }));
}

// The bandwidth is available for all four kinds. A segment sweep is served through the one value
// its segments share, so setting it addresses the shared bandwidth and not a single segment.
void registerBandwidth(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    // Kept in a variable because two spellings of the header use it; a change to the chain of
    // kinds then reaches both.
    auto set = [plugin](int channel, double ifbw) -> QFuture<void> {
        IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
        if (auto* frequency = kind::frequency(stimulus))
            return frequency->requestSetIfbw(ifbw);
        if (auto* segment = kind::segment(stimulus))
            return segment->requestSetSharedIfbw(ifbw);
        if (auto* power = kind::power(stimulus))
            return power->requestSetIfbw(ifbw);
        if (auto* cw = kind::cw(stimulus))
            return cw->requestSetIfbw(ifbw);
        kind::refuse();
    };
    // Has to cover the same kinds as the setter, or a value could be set that cannot be read back.
    auto get = [plugin](IScpiClient* client, int channel) {
        IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
        double ifbw = 0.0;
        if (auto* frequency = kind::frequency(stimulus))
            ifbw = frequency->ifbw();
        else if (auto* segment = kind::segment(stimulus))
            ifbw = segment->sharedIfbw();
        else if (auto* power = kind::power(stimulus))
            ifbw = power->ifbw();
        else if (auto* cw = kind::cw(stimulus))
            ifbw = cw->ifbw();
        else
            kind::refuse();
        client->reply(formatReal(ifbw));
    };
    // BANDwidth and BWIDth are two names for one setting, so each form is registered twice with
    // the same lambda.
    commands.registerCommand("SENSe#:BANDwidth[:RESolution]",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<double>>(set));
    commands.registerCommand("SENSe#:BWIDth[:RESolution]",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<double>>(set));
    commands.registerCommand("SENSe#:BANDwidth[:RESolution]?",
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(get));
    commands.registerCommand("SENSe#:BWIDth[:RESolution]?",
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(get));
}

// The fixed frequency exists for the sweeps that stay at one frequency, power and continuous wave.
// Frequency and segment sweeps are refused, in the setter as in the query.
void registerCwFrequency(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    auto set = [plugin](int channel, double frequency) -> QFuture<void> {
        IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
        if (auto* power = kind::power(stimulus))
            return power->requestSetFrequency(frequency);
        if (auto* cw = kind::cw(stimulus))
            return cw->requestSetFrequency(frequency);
        kind::refuse();
    };
    // Tries the same two kinds as the setter, so what can be set can also be read.
    auto get = [plugin](IScpiClient* client, int channel) {
        IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
        double frequency = 0.0;
        if (auto* power = kind::power(stimulus))
            frequency = power->frequency();
        else if (auto* cw = kind::cw(stimulus))
            frequency = cw->frequency();
        else
            kind::refuse();
        client->reply(formatReal(frequency));
    };
    // The last part of the header is optional in both the CW and the FIXed spelling, so the short
    // SENSe#:FREQuency fits either one. Both lead to the same lambda, which makes it irrelevant
    // which of them is matched.
    commands.registerCommand("SENSe#:FREQuency[:CW]",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<double>>(set));
    commands.registerCommand("SENSe#:FREQuency[:FIXed]",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<double>>(set));
    commands.registerCommand("SENSe#:FREQuency[:CW]?",
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(get));
    commands.registerCommand("SENSe#:FREQuency[:FIXed]?",
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(get));
}

// The time per point applies to all four kinds, the time of a whole sweep to the continuous wave
// sweep alone.
void registerTiming(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand("SENSe#:SWEep:POINt:TIME",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<Duration>>(
                                 [plugin](int channel, Duration delay) -> QFuture<void> {
                                     IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
                                     // The frequency stimulus takes its delay as a bare number of
                                     // seconds, which is what count() gives for Duration. The
                                     // other kinds take the duration itself.
                                     if (auto* frequency = kind::frequency(stimulus))
                                         return frequency->requestSetDelayInSeconds(delay.count());
                                     if (auto* power = kind::power(stimulus))
                                         return power->requestSetDelay(delay);
                                     if (auto* segment = kind::segment(stimulus))
                                         return segment->requestSetSharedDelay(delay);
                                     if (auto* cw = kind::cw(stimulus))
                                         return cw->requestSetDelay(delay);
                                     kind::refuse();
                                 }));
    commands.registerCommand(
        "SENSe#:SWEep:POINt:TIME?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
            // The mirror of the setter: the frequency stimulus already answers a plain number, the
            // other kinds answer a duration that count() unwraps.
            double delay = 0.0;
            if (auto* frequency = kind::frequency(stimulus))
                delay = frequency->delayInSeconds();
            else if (auto* power = kind::power(stimulus))
                delay = power->delay().count();
            else if (auto* segment = kind::segment(stimulus))
                delay = segment->sharedDelay().count();
            else if (auto* cw = kind::cw(stimulus))
                delay = cw->delay().count();
            else
                kind::refuse();
            client->reply(formatReal(delay));
        }));
    commands.registerCommand("SENSe#:SWEep:CW:TIME",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<Duration>>(
                                 [plugin](int channel, Duration time) -> QFuture<void> {
                                     // The cast gives null for another kind of stimulus and for no
                                     // stimulus at all, so the one test below covers both before
                                     // cw is dereferenced.
                                     auto* cw = kind::cw(currentStimulusFromSuffix(channel, plugin));
                                     if (cw == nullptr)
                                         kind::refuse();
                                     return cw->requestSetSweepTime(time);
                                 }));
    commands.registerCommand(
        "SENSe#:SWEep:CW:TIME?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            auto* cw = kind::cw(currentStimulusFromSuffix(channel, plugin));
            if (cw == nullptr)
                kind::refuse();
            client->reply(formatReal(cw->sweepTime().count()));
        }));
}

} // namespace

// The handlers keep the plugin as a raw pointer and use it on later commands, so it must live as
// long as they can be called.
void registerStimulusCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    registerSweepType(plugin, commands);
    registerBandCommands(plugin, commands);
    registerPoints(plugin, commands);
    registerBandwidth(plugin, commands);
    registerSourcePowerLevelCommands(plugin, commands);
    registerSegmentTableCommands(plugin, commands);
    registerSourcePowerRangeCommands(plugin, commands);
    registerCwFrequency(plugin, commands);
    registerTiming(plugin, commands);
}

} // namespace dud::core
