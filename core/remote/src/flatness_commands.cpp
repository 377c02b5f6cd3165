/*
 * Serves the remote commands that switch a trace's flatness evaluation on and off, place the two
 * ends of its range on markers and reply its four results. Each handler looks up the evaluation
 * afresh, from the trace through its marker math object, so nothing is kept here between commands.
 * The client deals in one-based marker numbers, while the boundaries store zero-based indices with
 * -1 for no marker.
 */
#include <dud/core/remote/marker_math_commands.h>
#include <dud/core/remote/trace_commands.h>

#include "trace_command_support.h"

#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/filterstatistics.h>
#include <dud/core/tracetests/statisticsrange.h>
#include <dud/core/traceviews/traceviewmarkermath.h>

#include <algorithm>

namespace dud::core {

namespace {

using namespace trace_forms;

// The view, its marker math and the statistics object each pass through requireObject, so the
// handlers use the result without a null test of their own.
FlatnessEvaluationStatistics* flatnessStatisticsOf(TraceView* view)
{
    return requireObject(
        requireObject(TraceViewMarkerMath::of(requireObject(view)))->flatnessEvaluationStatistics());
}

// A one-based marker number as a boundary index: -1 without markers, else limited to the markers.
int markerIndexFromNumber(int n, const MarkerCollection* markers)
{
    if (markers->size() == 0)
        return -1;
    // At least one marker exists here, which std::clamp needs, as its upper limit must not lie
    // below the lower one. With 3 markers, number 5 becomes index 2 and number 0 becomes index 0.
    return std::clamp(n - 1, 0, markers->size() - 1);
}

} // namespace

void registerFlatnessEvaluationCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    // Zero unless both boundaries name markers of the trace.
    const auto sendData = [](IScpiClient* client, TraceView* view) {
        FlatnessEvaluationStatistics* flatness = flatnessStatisticsOf(view);
        const int markers = requireObject(view->markers())->size();
        // An index of -1 or one at or past the current marker count names no marker, and
        // evaluate() is then not called.
        const auto names = [markers](const StatisticsBoundary* b) {
            return b->rangeMarkerIdx() >= 0 && b->rangeMarkerIdx() < markers;
        };
        refuseUnmeasuredTrace(view);
        StatisticsRange* range = flatness->markerRange();
        const FlatnessEvaluation values =
            names(range->start()) && names(range->stop()) ? flatness->evaluate() : FlatnessEvaluation{};
        // The order of the reply is fixed by this list and not by the member order of
        // FlatnessEvaluation.
        const double list[] = {values.span, values.gain, values.slope, values.flat};
        client->reply(formatRealList(std::span<const double>(list)));
    };
    queryOnActive(commands, host, "MARKer:MATH:FLATness:DATA", sendData);
    queryOnNumbered(commands, host, "MARKer:MATH:FLATness:DATA", sendData);
    family<bool>(
        commands, host, "MARKer:MATH:FLATness:STATe",
        [](TraceView* view, bool on) {
            flatnessStatisticsOf(view)->setIsEnabled(on);
            return ready();
        },
        [](IScpiClient* client, TraceView* view) {
            client->reply(formatInteger(flatnessStatisticsOf(view)->isEnabled()));
        });
    // The member pointer picks the start or stop boundary, so one pair of handlers serves both
    // ends. The inner lambdas capture it by value because they run after this function has
    // returned; the outer one is called only below and may capture by reference.
    const auto boundary = [&](std::string_view end, StatisticsBoundary* (StatisticsRange::*boundaryOf)()) {
        family<int>(
            commands, host, "MARKer:MATH:FLATness:DOMain:" + std::string(end),
            [boundaryOf](TraceView* view, int n) {
                FlatnessEvaluationStatistics* flatness = flatnessStatisticsOf(view);
                const int index = markerIndexFromNumber(n, requireObject(view->markers()));
                (flatness->markerRange()->*boundaryOf)()->setRangeMarkerIdx(index);
                return ready();
            },
            [boundaryOf](IScpiClient* client, TraceView* view) {
                // Adding 1 undoes the shift made when setting, so a boundary without a marker (-1)
                // is replied as 0.
                client->reply(formatInteger(
                    (flatnessStatisticsOf(view)->markerRange()->*boundaryOf)()->rangeMarkerIdx() + 1));
            });
    };
    boundary("STARt", &StatisticsRange::start);
    boundary("STOP", &StatisticsRange::stop);
}

} // namespace dud::core
