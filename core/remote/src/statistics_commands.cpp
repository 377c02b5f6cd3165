#include <dud/core/remote/marker_math_commands.h>

#include "trace_command_support.h"

#include <dud/core/markers/markercollection.h>
#include <dud/core/traces/traceview.h>
#include <dud/core/tracetests/statisticsrange.h>
#include <dud/core/tracetests/tracestatistics.h>
#include <dud/core/tracetests/traceviewmarkermath.h>

#include <algorithm>

namespace dud::core {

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
    if (markers->size() == 0)
        return;
    boundary->setRangeMarkerIdx(std::clamp(n - 1, 0, markers->size() - 1));
}

} // namespace

TraceStatistics* statisticsOfTrace(TraceView* view)
{
    return requireObject(TraceViewMarkerMath::of(requireObject(view)))->statistics();
}

void registerStatisticsCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    const auto both = [&](std::string_view tail, auto types, auto body) {
        setOnActive(commands, host, tail, types, body);
        setOnNumbered(commands, host, tail, types, body);
    };
    const auto bothQueries = [&](std::string_view tail, auto body) {
        queryOnActive(commands, host, tail, body);
        queryOnNumbered(commands, host, tail, body);
    };

    both("MSTatistics[:STATe]", Types<bool>{}, [](TraceView* view, bool on) {
        statisticsOfTrace(view)->setIsEnabled(on);
        return ready();
    });
    bothQueries("MSTatistics[:STATe]", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(statisticsOfTrace(view)->isEnabled()));
    });
    bothQueries("MSTatistics:DATA", [](IScpiClient* client, TraceView* view) {
        const TraceStatistics* statistics = statisticsOfTrace(view);
        const double values[] = {statistics->mean(), statistics->standartDeviation(),
                                 statistics->peakToPeak()};
        client->reply(formatRealList(std::span<const double>(values)));
    });
    both("MSTatistics:DOMain[:STATe]", Types<bool>{}, [](TraceView* view, bool on) {
        statisticsOfTrace(view)->setIsRangeEnabled(on);
        return ready();
    });
    bothQueries("MSTatistics:DOMain[:STATe]", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(statisticsOfTrace(view)->isRangeEnabled()));
    });

    const auto boundaryPair = [&](std::string_view end,
                                  StatisticsBoundary* (TraceStatistics::*boundaryOf)()) {
        const std::string markerTail = "MSTatistics:DOMain[:MARKer]:" + std::string(end);
        both(markerTail, Types<int>{}, [boundaryOf](TraceView* view, int n) {
            TraceStatistics* statistics = statisticsOfTrace(view);
            statistics->setRangeType(BoundaryType::Marker);
            selectRangeMarker(n, requireObject(view->markers()), (statistics->*boundaryOf)());
            return ready();
        });
        bothQueries(markerTail, [boundaryOf](IScpiClient* client, TraceView* view) {
            client->reply(formatInteger((statisticsOfTrace(view)->*boundaryOf)()->rangeMarkerIdx() + 1));
        });
        const std::string valueTail = "MSTatistics:DOMain[:MARKer]:VALue:" + std::string(end);
        both(valueTail, Types<double>{}, [boundaryOf](TraceView* view, double value) {
            TraceStatistics* statistics = statisticsOfTrace(view);
            statistics->setRangeType(BoundaryType::StraightValue);
            (statistics->*boundaryOf)()->setBoundaryValue(value);
            return ready();
        });
        bothQueries(valueTail, [boundaryOf](IScpiClient* client, TraceView* view) {
            client->reply(formatReal((statisticsOfTrace(view)->*boundaryOf)()->boundaryValue()));
        });
    };
    boundaryPair("STARt", &TraceStatistics::startBoundary);
    boundaryPair("STOP", &TraceStatistics::stopBoundary);

    both("MSTatistics:DOMain[:MARKer]:TYPE", Types<BoundaryType>{}, [](TraceView* view, BoundaryType type) {
        statisticsOfTrace(view)->setRangeType(type);
        return ready();
    });
    bothQueries("MSTatistics:DOMain[:MARKer]:TYPE", [](IScpiClient* client, TraceView* view) {
        client->reply(scpiEnumKeyword(statisticsOfTrace(view)->rangeType()));
    });
}

} // namespace dud::core
