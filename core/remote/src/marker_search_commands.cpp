/*
 * Registers the remote commands that set up, start and read back marker searches. Apart from the
 * range coupling, a command is registered in an active-trace and a numbered-trace form that share
 * one body, which gets the resolved trace view. Marker commands go on from the view and the marker
 * suffix to a MarkerSearchController; range commands go to the view's range lines. The type
 * keyword merges two settings, the search kind and a direction kept in the processor's attributes,
 * so setting it splits the keyword through maps and querying it searches the direction maps
 * backwards.
 */
#include <dud/core/remote/marker_commands.h>
#include <dud/core/remote/unmeasured_trace.h>

#include "trace_command_support.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markersearch.h>
#include <dud/core/markers/markersearchcontroller.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/markers/peaksearch.h>
#include <dud/core/markers/targetsearch.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

namespace dud::core {

// Search type and its left/right variant folded into one keyword.
enum class AutomationSearchType : std::int32_t
{
};

template <> struct ScpiEnumTraits<AutomationSearchType>
{
    // The type query reads this same table for its reply, so an entry changed here changes that
    // answer too.
    static const auto& table() { return keywords::searchType; }
};
template <> struct ScpiEnumTraits<markersearch::SearchTransition>
{
    static const auto& table() { return keywords::searchTransition; }
};

namespace {

using namespace trace_forms;
using automation::AutomationError;
using markersearch::SearchTransition;
using markersearch::SearchType;

// Raised when a search kind or direction has no matching keyword, so the query fails and does not
// answer with a wrong one.
constexpr short noKeyword = 224;

// Both the search families and EXECute reach their controller through here, at the time the
// command runs, so no controller pointer is kept between commands.
MarkerSearchController* searchControllerOf(TraceView* view, int marker)
{
    return requireObject(markerFromSuffix(marker, view)->markerSearchController());
}

// Asks the controller and not its current processor, so the excursion and polarity commands make
// no check here that the search type is Peak.
PeakSearchAttributes* peakSearchAttributesOrThrow(MarkerSearchController* controller)
{
    return requireObject(controller->peakSearchAttributes());
}

TargetSearchAttributes* targetSearchAttributesOrThrow(MarkerSearchController* controller)
{
    return requireObject(controller->targetSearchAttributes());
}

// The kind has to be set before the processor is fetched: the casts below expect the processor
// belonging to the new kind, and one fetched earlier could still be that of the previous search,
// which would make the cast give null.
void applyAutomationSearchType(MarkerSearchController* controller, AutomationSearchType value)
{
    // The enum has no enumerators; its fixed underlying type lets it carry any number from the
    // keyword table, and that number is the key into all three maps.
    const std::int32_t v = static_cast<std::int32_t>(value);
    // at() throws std::out_of_range for an unknown key, so a new keyword needs an entry here and,
    // if its kind is Target or Peak, one in that kind's direction map as well.
    const auto type = static_cast<SearchType>(keywords::searchKindMap.at(v));
    controller->setSearchType(type);
    // Kinds other than Target and Peak have no direction to store, so for them the work is already
    // finished.
    if (type == SearchType::Target) {
        auto* processor = qobject_cast<TargetMarkerSearchProcessor*>(controller->processor());
        if (!processor || !processor->attributes())
            throw AutomationError(remote_error::objectMissing);
        processor->attributes()->setType(
            static_cast<TargetSearchAttributes::TargetSearchType>(keywords::targetDirectionMap.at(v)));
    } else if (type == SearchType::Peak) {
        auto* processor = qobject_cast<PeakMarkerSearchProcessor*>(controller->processor());
        if (!processor || !processor->attributes())
            throw AutomationError(remote_error::objectMissing);
        processor->attributes()->setType(
            static_cast<PeakSearchAttributes::PeakSearchType>(keywords::peakDirectionMap.at(v)));
    }
}

// Reverse lookup by linear scan. A std::map is walked in ascending key order, so if two keywords
// share a variant the smaller key wins: with 4→0, 5→2 and 6→2, variant 2 gives 5. A variant that
// is not in the map ends in an error.
std::int32_t valueWithVariant(const std::map<std::int32_t, std::int32_t>& variants, std::int32_t variant)
{
    for (const auto& [value, v] : variants)
        if (v == variant)
            return value;
    throw AutomationError(noKeyword);
}

// The inverse of applyAutomationSearchType: it rebuilds the keyword number from the kind and, for
// Target and Peak, the direction, then looks up its text.
const std::string& automationSearchTypeKeyword(MarkerSearchController* controller)
{
    std::int32_t value = 0;
    switch (controller->searchType()) {
    case SearchType::Minimum:
        // This number and the one for Maximum are keyword keys written out by hand. They must
        // agree with the entries searchKindMap turns into these kinds, or a query would answer
        // with a different keyword from the one set.
        value = 1;
        break;
    case SearchType::Maximum:
        value = 0;
        break;
    // The kind alone is not enough here, since the direction also decides the keyword; it is read
    // from the processor's attributes, where the setter put it.
    case SearchType::Target: {
        auto* processor = qobject_cast<TargetMarkerSearchProcessor*>(controller->processor());
        if (!processor || !processor->attributes())
            throw AutomationError(remote_error::objectMissing);
        value = valueWithVariant(keywords::targetDirectionMap, processor->attributes()->type());
        break;
    }
    case SearchType::Peak: {
        auto* processor = qobject_cast<PeakMarkerSearchProcessor*>(controller->processor());
        if (!processor || !processor->attributes())
            throw AutomationError(remote_error::objectMissing);
        value = valueWithVariant(keywords::peakDirectionMap, processor->attributes()->type());
        break;
    }
    default:
        throw AutomationError(noKeyword);
    }
    return scpiEnumKeyword(keywords::searchType, value);
}

// The marker's search controller for set and query bodies taking (controller, parameter).
template <class P, class Setter, class Query>
void searchFamily(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view node,
                  Setter setter, Query query)
{
    // The # stands for the marker suffix, which reaches the bodies as the argument after the view.
    // For the node TYPE the tail becomes MARKer#:FUNCtion:TYPE.
    const std::string tail = "MARKer#:FUNCtion:" + std::string(node);
    // The setter is captured by value because the registered handler is called after this function
    // has returned; the query below is held the same way.
    const auto set = [setter](TraceView* view, IndexSuffix marker, P value) {
        setter(searchControllerOf(view, marker), value);
        return ready();
    };
    const auto ask = [query](IScpiClient* client, TraceView* view, IndexSuffix marker) {
        query(client, searchControllerOf(view, marker));
    };
    setOnActiveWith<IndexSuffix>(commands, host, tail, Types<P>{}, set);
    setOnNumberedWith<IndexSuffix>(commands, host, tail, Types<P>{}, set);
    queryOnActiveWith<IndexSuffix>(commands, host, tail, ask);
    queryOnNumberedWith<IndexSuffix>(commands, host, tail, ask);
}

// Takes no marker suffix: the lines hang on the view's marker collection, so a range command
// addresses the trace and not a single marker.
MarkerSearchRangeLines* rangeLinesOf(TraceView* view)
{
    return requireObject(requireObject(view->markers())->searchRangeLines());
}

void registerSearchRangesCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    const std::string_view state = "MARKer:FUNCtion:DOMain[:STATe]";
    const auto setState = [](TraceView* view, bool on) {
        rangeLinesOf(view)->setIsEnabled(on);
        return ready();
    };
    const auto sendState = [](IScpiClient* client, TraceView* view) {
        // The flag passes through formatInteger, so the client reads 1 or 0.
        client->reply(formatInteger(rangeLinesOf(view)->isEnabled()));
    };
    setOnActive(commands, host, state, Types<bool>{}, setState);
    setOnNumbered(commands, host, state, Types<bool>{}, setState);
    queryOnActive(commands, host, state, sendState);
    queryOnNumbered(commands, host, state, sendState);

    // The coupling is the channel's: the trace number is accepted and not used.
    const auto controllerOf = [host](int channel) {
        // The lambda keeps the host pointer and looks the channel up anew for each command, so the
        // host must outlive the registered handlers.
        return requireObject(channelFromSuffix(channel, host)->traceController());
    };
    const std::string_view couple = "MARKer:FUNCtion:DOMain:COUPle";
    // Registered by hand because the body needs the channel number, while the helpers used above
    // hand over a trace view.
    commands.registerCommand(onActive(couple),
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>(
                                 [controllerOf](IndexSuffix channel, bool on) {
                                     controllerOf(channel)->setIsMarkerSearchRangeCoupled(on);
                                 }));
    commands.registerCommand(onNumbered(couple),
                             makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<bool>>(
                                 [controllerOf](IndexSuffix channel, IndexSuffix, bool on) {
                                     controllerOf(channel)->setIsMarkerSearchRangeCoupled(on);
                                 }));
    commands.registerCommand(onActive(couple) + "?",
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                                 [controllerOf](IScpiClient* client, IndexSuffix channel) {
                                     client->reply(
                                         formatInteger(controllerOf(channel)->isMarkerSearchRangeCoupled()));
                                 }));
    commands.registerCommand(onNumbered(couple) + "?",
                             makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
                                 [controllerOf](IScpiClient* client, IndexSuffix channel, IndexSuffix) {
                                     client->reply(
                                         formatInteger(controllerOf(channel)->isMarkerSearchRangeCoupled()));
                                 }));

    // Capturing by reference is fine for this lambda, which is called only before the function
    // returns. The inner ones outlive it and therefore copy the member pointers.
    const auto end = [&](std::string_view node, auto setter, auto getter) {
        const std::string tail = "MARKer:FUNCtion:DOMain:" + std::string(node);
        const auto set = [setter](TraceView* view, double value) {
            (requireObject(rangeLinesOf(view)->rangeLine())->*setter)(value);
            return ready();
        };
        const auto ask = [getter](IScpiClient* client, TraceView* view) {
            client->reply(formatReal((requireObject(rangeLinesOf(view)->rangeLine())->*getter)()));
        };
        setOnActive(commands, host, tail, Types<double>{}, set);
        setOnNumbered(commands, host, tail, Types<double>{}, set);
        queryOnActive(commands, host, tail, ask);
        queryOnNumbered(commands, host, tail, ask);
    };
    // Start and stop are written one at a time, and neither is compared with the other here.
    end("STARt", &RangeLine::setStart, &RangeLine::start);
    end("STOP", &RangeLine::setStop, &RangeLine::stop);
}

} // namespace

void registerMarkerSearchCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    registerSearchRangesCommands(host, commands);

    // The processor is resolved first, then the trace is checked, and only then does the search
    // run, so a refused trace leaves the marker where it was.
    const auto execute = [](TraceView* view, IndexSuffix marker) {
        auto* processor = requireObject(searchControllerOf(view, marker)->processor());
        // A search over placeholders would place the marker at a point no sweep measured.
        refuseUnmeasuredTrace(view);
        processor->performSearch();
        return ready();
    };
    // Takes no parameter and has no query form, as it triggers an action and holds no value to
    // read back.
    setOnActiveWith<IndexSuffix>(commands, host, "MARKer#:FUNCtion:EXECute", Types<>{}, execute);
    setOnNumberedWith<IndexSuffix>(commands, host, "MARKer#:FUNCtion:EXECute", Types<>{}, execute);
    searchFamily<AutomationSearchType>(commands, host, "TYPE", &applyAutomationSearchType,
                                       [](IScpiClient* client, MarkerSearchController* c) {
                                           client->reply(automationSearchTypeKeyword(c));
                                       });
    searchFamily<bool>(
        commands, host, "TRACking",
        [](MarkerSearchController* c, bool on) { c->setIsAutomaticTrackingEnabled(on); },
        [](IScpiClient* client, MarkerSearchController* c) {
            client->reply(formatInteger(c->isAutomaticTrackingEnabled()));
        });
    searchFamily<double>(
        commands, host, "TARGet",
        [](MarkerSearchController* c, double value) {
            // Stores the value without starting a search from here; EXECute is the command that
            // calls performSearch.
            targetSearchAttributesOrThrow(c)->setTargetValue(value);
        },
        [](IScpiClient* client, MarkerSearchController* c) {
            client->reply(formatReal(targetSearchAttributesOrThrow(c)->targetValue()));
        });
    searchFamily<SearchTransition>(
        commands, host, "TTRansition",
        [](MarkerSearchController* c, SearchTransition value) {
            targetSearchAttributesOrThrow(c)->setTargetTransition(value);
        },
        [](IScpiClient* client, MarkerSearchController* c) {
            client->reply(scpiEnumKeyword(targetSearchAttributesOrThrow(c)->transition()));
        });
    searchFamily<double>(
        commands, host, "PEXCursion",
        [](MarkerSearchController* c, double value) { peakSearchAttributesOrThrow(c)->setExcursion(value); },
        [](IScpiClient* client, MarkerSearchController* c) {
            client->reply(formatReal(peakSearchAttributesOrThrow(c)->excursion()));
        });
    // Peak polarity is expressed as a SearchTransition, so it shares its keyword table with
    // TTRansition, and a change to that table affects both commands.
    searchFamily<SearchTransition>(
        commands, host, "PPOLarity",
        [](MarkerSearchController* c, SearchTransition value) {
            peakSearchAttributesOrThrow(c)->setPolarity(value);
        },
        [](IScpiClient* client, MarkerSearchController* c) {
            client->reply(scpiEnumKeyword(peakSearchAttributesOrThrow(c)->polarity()));
        });
}

} // namespace dud::core
