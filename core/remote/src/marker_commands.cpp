/*
 * Turns remote marker commands into changes to a trace's marker collection and into replies from
 * it, each in one form for the active trace and one for a trace given by number. Client numbers
 * start at 1 and the markers have no gaps, so switching one marker can add or remove several.
 * MARKer#[:STATe] and MARKer:COUNt check a fixed limit and the sweeps' memory budget before they
 * add markers. Queries for marker values refuse unmeasured data, whereas positions and states can
 * be read without it. Coupling belongs to the channel and not to one trace.
 */
#include <dud/core/remote/marker_commands.h>
#include <dud/core/remote/trace_commands.h>

#include "sweep_budget_check.h"
#include "trace_command_support.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/channeltracesmarkercoupling.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/markerfunctionsadapter.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/utils/position.h>

#include <algorithm>
#include <cmath>

namespace dud::core {

template <> struct ScpiEnumTraits<automation::MarkerFunctionType>
{
    // The table is a function-local static, built on the first call, so it does not depend on the
    // order in which other files initialise their globals. Its numbers stand for
    // MarkerFunctionType values and must agree with that enum.
    static const auto& table()
    {
        static const ScpiKeywordTable<5> rows =
            makeScpiKeywordTable<5>({{"STARt", 0}, {"STOP", 1}, {"CENTer", 2}, {"RLEVel", 3}, {"DELay", 4}});
        return rows;
    }
};

namespace {

using namespace trace_forms;
using automation::AutomationError;
using automation::MarkerFunctionType;
using automation::NumericSuffix;

// More markers than a trace can show are refused rather than built.
constexpr int maximumMarkerCount = 100;

MarkerCollection* markersOf(TraceView* view)
{
    return requireObject(requireObject(view)->markers());
}

// Checks the upper bound only. Numbers below 1 are left to the callers: setMarkerState refuses
// them, and MARKer:COUNt raises negative counts to 0.
void checkMarkerCount(int n)
{
    if (n > maximumMarkerCount)
        throw AutomationError(-222, "a trace has at most " + std::to_string(maximumMarkerCount) + " markers");
}

ChannelTracesMarkerCoupling* couplingOf(Channel* channel)
{
    return requireObject(channel->markerCoupling());
}

// Markers added to a trace join the memory budget of all channels' sweeps: -222 past it.
void refuseMarkersBeyondSweepBudget(TraceCommandsHost* host, TraceView* view, qint64 added)
{
    // Removing markers, or keeping their number, passes without a look at the budget, so a trace
    // can be reduced even when the budget is used up.
    if (added <= 0)
        return;
    const ChannelCollection& channels = *requireObject(requireObject(host->channelController())->channels());
    // Stays null when no channel lists this view among its traces, and is handed on like that.
    const Channel* owner = nullptr;
    for (const Channel* channel : channels)
        if (channel && channel->traces() && channel->traces()->indexOf(view) >= 0)
            owner = channel;
    // The added markers are counted on the ChannelLoad given to the lambda, so the trace itself is
    // untouched when the check refuses.
    refuseBeyondSweepBudget(channels, owner, [added](ChannelLoad& load) { load.markers += added; });
}

} // namespace

// Keeps the numbering free of gaps. With 2 markers, switching 5 on adds 3, 4 and 5; with 5
// markers, switching 3 off removes indices 2 to 4, which are markers 3, 4 and 5. Switching on a
// marker that exists, or off one that does not, changes nothing.
void setMarkerState(MarkerCollection* markers, int n, bool on)
{
    // Marker numbers start at 1: 0 names no marker and is refused like a negative number.
    if (n < 1)
        throw AutomationError(remote_error::markerOutOfRange);
    // Applies to switching off as well, so marker 101 is refused in both directions.
    checkMarkerCount(n);
    const int count = markers->size();
    if (n > count) {
        if (on)
            markers->addMarkers(n - count);
    } else if (!on) {
        markers->removeRange(n - 1, count - 1);
    }
}

// The reference becomes whichever marker is active at the time of the call. A null reference is
// the off state, and the MARKer:REFerence query reads it the same way.
void setReferenceMarkerState(MarkerCollection* markers, bool on)
{
    markers->setReferenceMarker(on ? markers->activeMarker() : nullptr);
}

// Gives two numbers whatever the response holds, filling missing ones with 0: a single value 5
// becomes {5, 0}. markerDataList relies on this for its fixed row length.
std::vector<double> markerResponsePair(const MarkerView* marker)
{
    const QList<units::Unit>& response = marker->response();
    return {response.size() > 0 ? response[0].value() : 0.0, response.size() > 1 ? response[1].value() : 0.0};
}

// The count comes first, then position and two response values per marker, so 2 markers give 1 + 2
// * 3 = 7 numbers and an empty collection gives just {0}.
std::vector<double> markerDataList(const MarkerCollection* markers)
{
    std::vector<double> list;
    list.reserve(static_cast<std::size_t>(markers->size()) * 3 + 1);
    list.push_back(markers->size());
    for (int i = 0; i < markers->size(); ++i) {
        const MarkerView* marker = (*markers)[i];
        const std::vector<double> pair = markerResponsePair(marker);
        list.push_back(marker->abscissaValue());
        list.insert(list.end(), pair.begin(), pair.end());
    }
    return list;
}

// A negative traceIndex selects the channel's active trace. Channel, trace and marker are looked
// up in that order, each within the one before, so markerIndex counts within the chosen trace.
// Start, stop and center return the future of a request that may finish later, while the reference
// level is set at once.
QFuture<void> applyMarkerFunction(TraceCommandsHost* host, int channelIndex, int traceIndex, int markerIndex,
                                  MarkerFunctionType type)
{
    Channel* channel = channelFromSuffix(channelIndex, host);
    TraceView* view = traceIndex < 0 ? requireObject(requireObject(channel->traceController())->activeTrace())
                                     : channelTraceFromSuffix(traceIndex, channel);
    MarkerView* marker = markerFromSuffix(markerIndex, view);
    MarkerFunctionsAdapter* functions = requireObject(channel->markerFunctions());
    switch (type) {
    case MarkerFunctionType::Start:
        return functions->requestSetStartFromMarker(marker);
    case MarkerFunctionType::Stop:
        return functions->requestSetStopFromMarker(marker);
    case MarkerFunctionType::Center:
        return functions->requestSetCenterFromMarker(marker);
    case MarkerFunctionType::ReferenceLevel:
        // The marker's value: none from a trace not yet measured (its placeholders).
        refuseUnmeasuredTrace(view);
        functions->setYReferenceLevelFromMarker(marker, view);
        return ready();
    default:
        // The delay has no case of its own: each type not named above lands here, so a new
        // MarkerFunctionType needs its own case or it would set the electrical delay.
        refuseUnmeasuredTrace(view);
        return functions->requestSetElectricalDelayFromMarker(marker, view);
    }
}

namespace {

// A marker's value is refused as its trace's data are (refuseUnmeasuredTrace), except where the
// window's read-out shows it: during a first sweep, a marker on a point the sweep has measured (and,
// relative, its reference on one too) reads the value the read-out shows. The trace's own account of
// the points it shows is read as well, so that a change that has just left the trace unmeasured is
// refused before the read-out follows it.
void refuseUnmeasuredMarker(TraceView* view, const MarkerView* marker)
{
    // qobject_cast gives null for a data trace of another class. Such a trace, like one that
    // reports no reason for being unmeasured, passes without further tests.
    const auto* trace = view ? qobject_cast<const MeasuringTraceBase*>(view->dataTrace()) : nullptr;
    if (!trace || trace->unmeasuredReason().isEmpty())
        return;
    // Read once, so that the marker and its reference are judged against the same number of
    // points.
    const int shown = trace->shownPoints();
    const auto reached = [shown](const MarkerView* m) {
        return m->isValueShown() && utils::isPositionValid(m->cursor().abscissaIndex(), 0, shown);
    };
    const QList<units::Unit>& response = marker->response();
    // std::all_of is true for an empty range, hence the separate test for an empty response. NaN
    // and infinite values count as no number.
    const bool numbers = !response.isEmpty() &&
                         std::all_of(response.begin(), response.end(),
                                     [](const units::Unit& unit) { return std::isfinite(unit.value()); });
    const MarkerView* reference = marker->isRelative() ? marker->referenceMarker() : nullptr;
    // One failed condition is enough to hand the decision to refuseUnmeasuredTrace. The reference
    // is considered only for a relative marker that has one.
    if (!numbers || !reached(marker) || (reference && !reached(reference)))
        refuseUnmeasuredTrace(view);
}

} // namespace

void registerMarkerCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    const auto setState = [host](TraceView* view, NumericSuffix n, bool on) {
        // Runs before setMarkerState, so a refusal comes before markers are added. Switching
        // marker 5 on with 2 present asks for 3 more. The subtraction is done in qint64, where it
        // cannot overflow.
        if (on)
            refuseMarkersBeyondSweepBudget(host, view, qint64(n) - markersOf(view)->size());
        setMarkerState(markersOf(view), n, on);
        return ready();
    };
    setOnActiveWith<NumericSuffix>(commands, host, "MARKer#[:STATe]", Types<bool>{}, setState);
    setOnNumberedWith<NumericSuffix>(commands, host, "MARKer#[:STATe]", Types<bool>{}, setState);
    const auto sendState = [](IScpiClient* client, TraceView* view, NumericSuffix n) {
        // As the numbering has no gaps, a marker number of 1 or more exists exactly when it is not
        // above the count.
        client->reply(formatInteger(n <= markersOf(view)->size()));
    };
    queryOnActiveWith<NumericSuffix>(commands, host, "MARKer#[:STATe]", sendState);
    queryOnNumberedWith<NumericSuffix>(commands, host, "MARKer#[:STATe]", sendState);
    const auto activate = [](TraceView* view, NumericSuffix n) {
        MarkerCollection* markers = markersOf(view);
        // Creates the marker, and those missing below it, before activation, so that index n - 1
        // exists. It also refuses numbers below 1, which would give a negative index.
        setMarkerState(markers, n, true);
        markers->activateAt(n - 1);
        return ready();
    };
    setOnActiveWith<NumericSuffix>(commands, host, "MARKer#:ACTivate", Types<>{}, activate);
    setOnNumberedWith<NumericSuffix>(commands, host, "MARKer#:ACTivate", Types<>{}, activate);

    const auto setCount = [host](TraceView* view, int n) {
        MarkerCollection* markers = markersOf(view);
        // Both checks come before setMarkersCount, so a refused command leaves the markers as they
        // were.
        checkMarkerCount(n);
        refuseMarkersBeyondSweepBudget(host, view, qint64(n) - markers->size());
        // A negative count is taken as 0 and removes the markers instead of being refused.
        markers->setMarkersCount(std::max(n, 0));
        return ready();
    };
    setOnActive(commands, host, "MARKer:COUNt", Types<int>{}, setCount);
    setOnNumbered(commands, host, "MARKer:COUNt", Types<int>{}, setCount);
    const auto sendCount = [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(markersOf(view)->size()));
    };
    queryOnActive(commands, host, "MARKer:COUNt", sendCount);
    queryOnNumbered(commands, host, "MARKer:COUNt", sendCount);
    const auto sendData = [](IScpiClient* client, TraceView* view) {
        const MarkerCollection* markers = markersOf(view);
        // With no markers the loop below tests nothing, so the trace is checked directly;
        // otherwise an unmeasured trace would get a plain 0 as its reply.
        if (markers->size() == 0)
            refuseUnmeasuredTrace(view);
        // Every marker is checked before the list is built, so one refused marker stops the whole
        // reply and the client gets no shortened list.
        for (int i = 0; i < markers->size(); ++i)
            refuseUnmeasuredMarker(view, (*markers)[i]);
        sendRealData(client, markerDataList(markers));
    };
    queryOnNumbered(commands, host, "MARKer:DATA", sendData);
    queryOnActive(commands, host, "MARKer:DATA", sendData);

    const auto setDiscrete = [](TraceView* view, bool on) {
        markersOf(view)->setDiscrete(on);
        return ready();
    };
    const auto sendDiscrete = [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(markersOf(view)->isDiscrete()));
    };
    setOnNumbered(commands, host, "MARKer:DISCrete", Types<bool>{}, setDiscrete);
    queryOnNumbered(commands, host, "MARKer:DISCrete", sendDiscrete);
    setOnActive(commands, host, "MARKer:DISCrete", Types<bool>{}, setDiscrete);
    queryOnActive(commands, host, "MARKer:DISCrete", sendDiscrete);

    const auto setReference = [](TraceView* view, bool on) {
        setReferenceMarkerState(markersOf(view), on);
        return ready();
    };
    const auto sendReference = [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(markersOf(view)->referenceMarker() != nullptr));
    };
    setOnNumbered(commands, host, "MARKer:REFerence[:STATe]", Types<bool>{}, setReference);
    queryOnNumbered(commands, host, "MARKer:REFerence[:STATe]", sendReference);
    setOnActive(commands, host, "MARKer:REFerence[:STATe]", Types<bool>{}, setReference);
    queryOnActive(commands, host, "MARKer:REFerence[:STATe]", sendReference);

    // Position commands make no measurement check, unlike MARKer#:Y below, because they read and
    // write the marker's abscissa and not its response.
    const auto setX = [](TraceView* view, IndexSuffix marker, double x) {
        markerFromSuffix(marker, view)->setAbscissaValue(x);
        return ready();
    };
    setOnNumberedWith<IndexSuffix>(commands, host, "MARKer#:X", Types<double>{}, setX);
    setOnActiveWith<IndexSuffix>(commands, host, "MARKer#:X", Types<double>{}, setX);
    const auto sendX = [](IScpiClient* client, TraceView* view, IndexSuffix marker) {
        client->reply(formatReal(markerFromSuffix(marker, view)->abscissaValue()));
    };
    queryOnNumberedWith<IndexSuffix>(commands, host, "MARKer#:X", sendX);
    queryOnActiveWith<IndexSuffix>(commands, host, "MARKer#:X", sendX);
    const auto sendY = [](IScpiClient* client, TraceView* view, IndexSuffix marker) {
        const MarkerView* found = markerFromSuffix(marker, view);
        refuseUnmeasuredMarker(view, found);
        client->reply(formatRealList(markerResponsePair(found)));
    };
    queryOnNumberedWith<IndexSuffix>(commands, host, "MARKer#:Y", sendY);
    queryOnActiveWith<IndexSuffix>(commands, host, "MARKer#:Y", sendY);

    // The suffixes arrive as channel, trace and marker. The future of applyMarkerFunction is
    // returned to the handler, because a function such as start or stop may still be in progress
    // when this call ends.
    commands.registerCommand(
        onNumbered("MARKer#:SET"),
        makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix, IndexSuffix>, Types<MarkerFunctionType>>(
            [host](IndexSuffix channel, IndexSuffix number, IndexSuffix marker, MarkerFunctionType type) {
                return applyMarkerFunction(host, channel, number, marker, type);
            }));
    // This form has no trace suffix; the -1 makes applyMarkerFunction choose the active trace.
    commands.registerCommand(
        onActive("MARKer#:SET"),
        makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<MarkerFunctionType>>(
            [host](IndexSuffix channel, IndexSuffix marker, MarkerFunctionType type) {
                return applyMarkerFunction(host, channel, -1, marker, type);
            }));

    // Without a trace number the coupling is simply switched for the channel, whereas the numbered
    // form below passes a trace to enableOn.
    commands.registerCommand(
        onActive("MARKer:COUPle"),
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>([host](IndexSuffix channel, bool on) {
            couplingOf(channelFromSuffix(channel, host))->setEnabled(on);
        }));
    commands.registerCommand(
        onActive("MARKer:COUPle?"),
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
            [host](IScpiClient* client, IndexSuffix channel) {
                client->reply(formatInteger(couplingOf(channelFromSuffix(channel, host))->isEnabled()));
            }));
    commands.registerCommand(onNumbered("MARKer:COUPle"),
                             makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<bool>>(
                                 [host](IndexSuffix channel, IndexSuffix number, bool on) {
                                     Channel* c = channelFromSuffix(channel, host);
                                     ChannelTracesMarkerCoupling* coupling = couplingOf(c);
                                     // The trace number is looked up for switching on only, so
                                     // switching off does not depend on whether that trace exists.
                                     if (on)
                                         coupling->enableOn(channelTraceFromSuffix(number, c));
                                     else
                                         coupling->disable();
                                 }));
    // The trace suffix is left unnamed: coupling is a state of the channel, so the reply is the
    // same for every trace number.
    commands.registerCommand(
        onNumbered("MARKer:COUPle?"),
        makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
            [host](IScpiClient* client, IndexSuffix channel, IndexSuffix) {
                client->reply(formatInteger(couplingOf(channelFromSuffix(channel, host))->isEnabled()));
            }));
}

} // namespace dud::core
