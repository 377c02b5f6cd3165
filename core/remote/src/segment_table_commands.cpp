// The segment table of a channel's segment sweep as one flat list of real numbers: a header
// (format code 5, range, IF bandwidth, power, delay and spare flags, segment count), then one
// record per segment whose length follows the flags.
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
#include <dud/core/stimulus/segmenttablemodel.h>
#include <dud/core/stimulus/stimulusband.h>

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using RangeType = SegmentTableModel::RangeType;

constexpr int formatCode = 5;
constexpr std::size_t headerLength = 7;

// The channel's segment sweep; 200 for any other kind of sweep.
SegmentStimulus* segmentStimulusFromSuffix(int channel, CoreCommandsHost* plugin)
{
    IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
    if (typeid(*stimulus) != typeid(SegmentStimulus))
        throw AutomationError(remote_error::objectMissing);
    auto* segments = static_cast<SegmentStimulus*>(stimulus);
    requireObject(segments->controller());
    requireObject(segments->segments());
    return segments;
}

[[noreturn]] void refuseList()
{
    throw AutomationError(-220);
}

// 0 only when exactly zero, 1 when it equals 1 within the fuzzy comparison.
bool readFlag(double value)
{
    if (value == 0.0)
        return false;
    if (std::abs(value - 1.0) * 1e12 <= std::min(std::abs(value), 1.0))
        return true;
    refuseList();
}

// Truncated toward zero; values outside the int range are refused like any malformed list.
int readCount(double value)
{
    if (!std::isfinite(value) || std::abs(value) > 2147483647.0)
        refuseList();
    return static_cast<int>(value);
}

struct ParsedTable
{
    SegmentController::Snapshot snapshot;
    RangeType rangeType = RangeType::StartStop;
};

ParsedTable parseTable(const std::vector<double>& list, const devices::DeviceConstraints& constraints)
{
    if (list.empty() || readCount(list[0]) != formatCode || list.size() < headerLength)
        refuseList();
    const bool centerSpan = readFlag(list[1]);
    const bool ifbw = readFlag(list[2]);
    const bool power = readFlag(list[3]);
    const bool delay = readFlag(list[4]);
    const bool spare = readFlag(list[5]);
    const int count = readCount(list[6]);
    if (count < 1)
        refuseList();
    const std::size_t recordLength = 3u + ifbw + power + delay + spare;
    if ((list.size() - headerLength) / recordLength != static_cast<std::size_t>(count) ||
        (list.size() - headerLength) % recordLength != 0)
        refuseList();

    ParsedTable table;
    table.rangeType = centerSpan ? RangeType::CenterSpan : RangeType::StartStop;
    table.snapshot.ifbwSharingEnabled = !ifbw;
    table.snapshot.powerSharingEnabled = !power;
    table.snapshot.delaySharingEnabled = !delay;
    table.snapshot.segments.reserve(static_cast<std::size_t>(count));
    auto value = list.begin() + headerLength;
    for (int i = 0; i < count; ++i) {
        SegmentData segment;
        const double first = *value++;
        const double second = *value++;
        if (centerSpan) {
            StimulusBand band(constraints.frequencyRange());
            band.setCenter(first);
            band.setSpan(second);
            segment.start = band.start;
            segment.stop = band.stop;
        } else {
            segment.start = first;
            segment.stop = second;
        }
        segment.points = readCount(*value++);
        segment.ifbw = ifbw ? *value++ : constraints.defaultIfbw();
        segment.power = power ? *value++ : constraints.defaultPower();
        segment.delay = delay ? *value++ : 0.0;
        if (spare)
            ++value;
        table.snapshot.segments.push_back(segment);
    }
    // Each segment's points are brought inside what the analyzer sweeps, as the table clamps them
    // (at least one point, two for a single segment). A table whose clamped points still add up
    // to more than the analyzer sweeps cannot be taken: it is refused with an error rather than
    // left unapplied without a word.
    const long long maxPoints = constraints.pointsRange().max;
    const long long leastPoints = count == 1 ? 2 : 1;
    long long total = 0;
    for (const SegmentData& segment : table.snapshot.segments)
        total +=
            std::clamp(static_cast<long long>(segment.points), leastPoints, std::max(maxPoints, leastPoints));
    if (total > maxPoints)
        throw AutomationError(-222);
    return table;
}

std::vector<double> tableList(const SegmentController::Snapshot& snapshot, RangeType rangeType)
{
    const bool centerSpan = rangeType == RangeType::CenterSpan;
    const bool ifbw = !snapshot.ifbwSharingEnabled;
    const bool power = !snapshot.powerSharingEnabled;
    const bool delay = !snapshot.delaySharingEnabled;
    std::vector<double> list{double(formatCode),
                             double(centerSpan),
                             double(ifbw),
                             double(power),
                             double(delay),
                             0.0,
                             double(snapshot.segments.size())};
    for (const SegmentData& segment : snapshot.segments) {
        if (centerSpan) {
            list.push_back((segment.start + segment.stop) * 0.5);
            list.push_back(segment.stop - segment.start);
        } else {
            list.push_back(segment.start);
            list.push_back(segment.stop);
        }
        list.push_back(segment.points);
        if (ifbw)
            list.push_back(segment.ifbw);
        if (power)
            list.push_back(segment.power);
        if (delay)
            list.push_back(segment.delay);
    }
    return list;
}

} // namespace

void registerSegmentTableCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand("SENSe#:SEGMent:DATA",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<std::vector<double>>>(
                                 [plugin](int channel, const std::vector<double>& list) {
                                     SegmentStimulus* stimulus = segmentStimulusFromSuffix(channel, plugin);
                                     SegmentController* controller = stimulus->controller();
                                     ParsedTable table = parseTable(list, controller->constraints());
                                     // The table's points join those of every other channel's sweep.
                                     qint64 points = 0;
                                     for (const SegmentData& segment : table.snapshot.segments)
                                         points += std::clamp<qint64>(segment.points, 0,
                                                                      controller->constraints().maxPointsCount());
                                     refuseBeyondSweepBudget(
                                         *requireObject(requireObject(plugin->channelController())->channels()),
                                         channelFromSuffix(channel, plugin), [points](ChannelLoad& load) {
                                             load.points = std::max(load.points, points);
                                         });
                                     const QPointer<SegmentTableModel> model = stimulus->segments();
                                     const RangeType rangeType = table.rangeType;
                                     // The table's points are held from here until it is taken, so a
                                     // table weighed meanwhile counts them; one refused there after
                                     // all (the analyzer changed meanwhile) is told with its reason.
                                     // The presentation is the model's: it changes in its thread, the
                                     // host's, which outlives a model dropped meanwhile.
                                     return controller->requestLoadSnapshot(std::move(table.snapshot))
                                         .then(plugin->context(),
                                               [model, rangeType] {
                                                   if (model)
                                                       model->setRangeType(rangeType);
                                               })
                                         .onFailed(plugin->context(), [](const SegmentTableRefusal& refusal) {
                                             throw AutomationError(
                                                 refusal.reason() == SegmentTableRefusal::Reason::NoMemory ? -225
                                                                                                          : -222,
                                                 refusal.what());
                                         });
                                 }));
    commands.registerCommand(
        "SENSe#:SEGMent:DATA?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            SegmentStimulus* stimulus = segmentStimulusFromSuffix(channel, plugin);
            sendRealData(client, tableList(stimulus->controller()->createSnapshot(),
                                           stimulus->segments()->rangeType()));
        }));
}

} // namespace dud::core
