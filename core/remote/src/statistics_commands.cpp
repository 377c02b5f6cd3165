/*
 * Registers the remote commands that switch a trace's statistics on, read their results and limit
 * them to a part of the trace. Handlers receive the addressed view and fetch its TraceStatistics
 * through statisticsOfTrace each time, so nothing is kept between commands. The limit has a start
 * and a stop boundary but a single range type, which says whether the two come from markers or
 * from plain values. Writing a boundary also sets that type, so the latest write decides it for
 * both ends.
 */
#include <dud/core/remote/marker_math_commands.h>
#include <dud/core/remote/trace_commands.h>

#include "trace_command_support.h"

#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/statisticsrange.h>
#include <dud/core/tracetests/tracestatistics.h>
#include <dud/core/traceviews/traceviewmarkermath.h>

#include <algorithm>

namespace dud::core {

// Ties the boundary type to its keyword table. It has to stand before the first use of the type as
// a command parameter or in a reply, because a specialization must be declared before anything
// instantiates it.
template <> struct ScpiEnumTraits<StatisticsBoundary::BoundaryType>
{
    static const auto& table() { return keywords::statisticsBoundary; }
};

namespace {

using namespace trace_forms;
using BoundaryType = StatisticsBoundary::BoundaryType;

// The boundary on marker n (one-based), clamped to the trace's markers; nothing without markers.
void selectRangeMarker(int n, const MarkerCollection* markers, StatisticsBoundary* boundary)
{
    // With no markers the upper bound below would be -1, under the lower bound 0, and std::clamp
    // is undefined for such bounds.
    if (markers->size() == 0)
        return;
    // With three markers, n = 2 gives index 1, n = 0 is raised to index 0 and n = 9 is lowered to
    // index 2.
    boundary->setRangeMarkerIdx(std::clamp(n - 1, 0, markers->size() - 1));
}

} // namespace

// The statistics hang on the view's marker math, so both the view and the marker math go through
// requireObject before they are dereferenced.
TraceStatistics* statisticsOfTrace(TraceView* view)
{
    return requireObject(TraceViewMarkerMath::of(requireObject(view)))->statistics();
}

void registerStatisticsCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    const BothTraceForms forms(commands, host);

    forms.set("MSTatistics[:STATe]", Types<bool>{}, [](TraceView* view, bool on) {
        statisticsOfTrace(view)->setIsEnabled(on);
        return ready();
    });
    // The flag is answered as a number, 1 for on and 0 for off.
    forms.query("MSTatistics[:STATe]", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(statisticsOfTrace(view)->isEnabled()));
    });
    forms.query("MSTatistics:DATA", [](IScpiClient* client, TraceView* view) {
        const TraceStatistics* statistics = statisticsOfTrace(view);
        // Stands before the results are read, so a refused trace gets no reply built from them.
        refuseUnmeasuredTrace(view);
        // The order here is the order of the reply: mean, standard deviation, peak-to-peak.
        const double values[] = {statistics->mean(), statistics->standartDeviation(),
                                 statistics->peakToPeak()};
        client->reply(formatRealList(std::span<const double>(values)));
    });
    forms.set("MSTatistics:DOMain[:STATe]", Types<bool>{}, [](TraceView* view, bool on) {
        statisticsOfTrace(view)->setIsRangeEnabled(on);
        return ready();
    });
    forms.query("MSTatistics:DOMain[:STATe]", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(statisticsOfTrace(view)->isRangeEnabled()));
    });

    // Registers the marker and the value commands of one end; boundaryOf picks the start or the
    // stop boundary. This lambda may capture by reference because it runs only during
    // registration, but the handlers inside outlive the call and so copy boundaryOf.
    const auto boundaryPair = [&](std::string_view end,
                                  StatisticsBoundary* (TraceStatistics::*boundaryOf)()) {
        const std::string markerTail = "MSTatistics:DOMain[:MARKer]:" + std::string(end);
        forms.set(markerTail, Types<int>{}, [boundaryOf](TraceView* view, int n) {
            TraceStatistics* statistics = statisticsOfTrace(view);
            // The type changes even when the trace has no markers; selectRangeMarker then leaves
            // the boundary's index as it was.
            statistics->setRangeType(BoundaryType::Marker);
            selectRangeMarker(n, requireObject(view->markers()), (statistics->*boundaryOf)());
            return ready();
        });
        forms.query(markerTail, [boundaryOf](IScpiClient* client, TraceView* view) {
            // The index is stored from zero and answered from one, so index 0 reads as marker 1.
            // The range type is not consulted.
            client->reply(formatInteger((statisticsOfTrace(view)->*boundaryOf)()->rangeMarkerIdx() + 1));
        });
        const std::string valueTail = "MSTatistics:DOMain[:MARKer]:VALue:" + std::string(end);
        forms.set(valueTail, Types<double>{}, [boundaryOf](TraceView* view, double value) {
            TraceStatistics* statistics = statisticsOfTrace(view);
            // The type belongs to the whole range, so giving one end as a value takes the other
            // end off its marker as well.
            statistics->setRangeType(BoundaryType::StraightValue);
            (statistics->*boundaryOf)()->setBoundaryValue(value);
            return ready();
        });
        forms.query(valueTail, [boundaryOf](IScpiClient* client, TraceView* view) {
            client->reply(formatReal((statisticsOfTrace(view)->*boundaryOf)()->boundaryValue()));
        });
    };
    // For this end the headers become MSTatistics:DOMain[:MARKer]:STARt and
    // MSTatistics:DOMain[:MARKer]:VALue:STARt.
    boundaryPair("STARt", &TraceStatistics::startBoundary);
    boundaryPair("STOP", &TraceStatistics::stopBoundary);

    // Switches the type on its own, without passing a marker number or a value for either
    // boundary.
    forms.set("MSTatistics:DOMain[:MARKer]:TYPE", Types<BoundaryType>{},
              [](TraceView* view, BoundaryType type) {
                  statisticsOfTrace(view)->setRangeType(type);
                  return ready();
              });
    forms.query("MSTatistics:DOMain[:MARKer]:TYPE", [](IScpiClient* client, TraceView* view) {
        client->reply(scpiEnumKeyword(statisticsOfTrace(view)->rangeType()));
    });
}

} // namespace dud::core
