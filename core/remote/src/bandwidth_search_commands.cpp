/*
 * Registers the commands that switch a trace's bandwidth search on or off, set its reference, type
 * and threshold, and read its result at a marker. Every handler reaches the search controller of
 * the trace view through bandwidthOf, which holds all the settings, so nothing is kept here
 * between commands. The data and threshold commands carry a marker number and are registered once
 * for the active trace and once for a numbered one, with the same lambdas behind both.
 */
#include <dud/core/remote/marker_math_commands.h>
#include <dud/core/remote/trace_commands.h>

#include "trace_command_support.h"

#include <dud/core/markers/markerview.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/bandwidthsearchcontroller.h>
#include <dud/core/traceviews/traceviewmarkermath.h>

namespace dud::core {

// This and the next specialization give the two enums their keywords; both must be declared before
// the handlers below use them.
template <> struct ScpiEnumTraits<BandwidthSearchReference>
{
    static const auto& table() { return keywords::bandwidthSearchReference; }
};
template <> struct ScpiEnumTraits<SelectionType>
{
    static const auto& table() { return keywords::selectionType; }
};

namespace {

using namespace trace_forms;

// Checks the view, its marker math and the search controller from the inside out, so that a null
// at one step raises the error before the next step dereferences it.
BandwidthSearchController* bandwidthOf(TraceView* view)
{
    return requireObject(
        requireObject(TraceViewMarkerMath::of(requireObject(view)))->bandwidthSearchController());
}

} // namespace

void registerBandwidthSearchCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    family<bool>(
        commands, host, "MARKer:BWIDth[:STATe]",
        [](TraceView* view, bool on) {
            bandwidthOf(view)->setIsSearchEnabled(on);
            return ready();
        },
        [](IScpiClient* client, TraceView* view) {
            client->reply(formatInteger(bandwidthOf(view)->isSearchEnabled()));
        });
    // Bandwidth, center, quality and loss for the marker.
    const auto sendData = [](IScpiClient* client, TraceView* view, IndexSuffix marker) {
        // The order decides which error the client sees: a missing search first, then a marker
        // number outside the markers (203), and only then the refusal of an unmeasured trace
        // (-230). That refusal has to precede characteristicsAt, which would otherwise work on
        // placeholder data.
        auto* bandwidth = bandwidthOf(view);
        auto* found = markerFromSuffix(marker, view);
        refuseUnmeasuredTrace(view);
        const BandwidthResult result = bandwidth->characteristicsAt(found);
        // Clients tell the four values apart by position alone, so this order is part of the
        // command's reply.
        const double values[] = {result.bandwidth, result.center, result.quality, result.loss};
        client->reply(formatRealList(std::span<const double>(values)));
    };
    queryOnActiveWith<IndexSuffix>(commands, host, "MARKer#:BWIDth:DATA", sendData);
    queryOnNumberedWith<IndexSuffix>(commands, host, "MARKer#:BWIDth:DATA", sendData);
    family<BandwidthSearchReference>(
        commands, host, "MARKer:BWIDth:REFerence",
        [](TraceView* view, BandwidthSearchReference reference) {
            bandwidthOf(view)->setSearchReference(reference);
            return ready();
        },
        [](IScpiClient* client, TraceView* view) {
            client->reply(scpiEnumKeyword(bandwidthOf(view)->searchReference()));
        });
    // The marker number of the threshold is read and not used.
    const auto setThreshold = [](TraceView* view, IndexSuffix, double value) {
        // The trace has one threshold for all its markers: a value set through MARKer1 is also
        // what MARKer3 replies. No marker is looked up, so unlike DATA the command does not fail
        // with 203 for a marker that is off.
        bandwidthOf(view)->setBandwidthValue(value);
        return ready();
    };
    const auto sendThreshold = [](IScpiClient* client, TraceView* view, IndexSuffix) {
        client->reply(formatReal(bandwidthOf(view)->bandwidthValue()));
    };
    setOnActiveWith<IndexSuffix>(commands, host, "MARKer#:BWIDth:THReshold", Types<double>{}, setThreshold);
    queryOnActiveWith<IndexSuffix>(commands, host, "MARKer#:BWIDth:THReshold", sendThreshold);
    setOnNumberedWith<IndexSuffix>(commands, host, "MARKer#:BWIDth:THReshold", Types<double>{}, setThreshold);
    queryOnNumberedWith<IndexSuffix>(commands, host, "MARKer#:BWIDth:THReshold", sendThreshold);
    family<SelectionType>(
        commands, host, "MARKer:BWIDth:TYPE",
        [](TraceView* view, SelectionType type) {
            bandwidthOf(view)->setType(type);
            return ready();
        },
        [](IScpiClient* client, TraceView* view) {
            client->reply(scpiEnumKeyword(bandwidthOf(view)->type()));
        });
}

} // namespace dud::core
