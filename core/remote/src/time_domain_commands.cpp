/*
 * Registers the SCPI commands for a trace's time domain transform and its time gate, and holds the
 * check that refuses them on an analyzer without the feature. The family helpers turn one node
 * into a set and a query header for both the active and the numbered trace. Lambdas passed to them
 * either hand the parameter to a request of the ITrace and return its future, or read a getter and
 * reply. A handler runs the feature check first, then looks up its trace or channel, then acts, so
 * errors come in that order.
 */
#include <dud/core/remote/time_domain_commands.h>

#include "trace_command_support.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/stimulus/linearstimulus.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/utils/futures.h>

namespace dud::core {

// The parameter enumerations of this group, each with its own keyword table.
enum class TimeDomainScpiWindowType : std::int32_t
{
    // Two choices stand here against three window types of the trace, so the set and the query of
    // TYPE translate between them.
    Bandpass = 0,
    Lowpass = 1
};
// Bandpass has no value here; the STIMulus query answers with a literal for it.
enum class TimeDomainScpiLowpassType : std::int32_t
{
    Impulse = 0,
    Step = 1
};
// Seconds and Distance choose only the dimension of the trace. Feet and Meters choose distance and
// also set the host's distance unit.
enum class TimeDomainScpiUnit : std::int32_t
{
    Seconds = 0,
    Distance = 1,
    Feet = 2,
    Meters = 3
};

// The parameter type given to timeFamily selects the keyword table through these traits, so a new
// enumeration needs its own specialization.
template <> struct ScpiEnumTraits<TimeDomainScpiWindowType>
{
    static const auto& table() { return keywords::timeDomainTransformType; }
};
template <> struct ScpiEnumTraits<TimeDomainScpiLowpassType>
{
    static const auto& table() { return keywords::timeDomainLowpassType; }
};
template <> struct ScpiEnumTraits<TimeDomainScpiUnit>
{
    static const auto& table() { return keywords::timeDomainUnit; }
};

namespace {

using namespace trace_forms;
using automation::AutomationError;
using trace::TimeDomainWindowType;

// The four headers of a family: the body gets the data trace after the feature check.
template <class P, class Setter, class Query>
void timeFamily(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view prefix,
                std::string_view node, Setter setter, Query query)
{
    // Prefix and node are joined as they are, so the colon between them must come from one of the
    // two: "TRANsform:TIME:" with "STATe", or "TRANsform:TIME" with "[:TYPE]".
    const std::string tail = std::string(prefix) + std::string(node);
    // Setter and query are captured by value because the registered handlers run long after this
    // function has returned. A view that shows no trace is refused in dataTraceOf, before the
    // setter sees a null pointer.
    const auto set = [setter](TraceView* view, P value) -> QFuture<void> {
        return setter(dataTraceOf(view), value);
    };
    const auto ask = [query](IScpiClient* client, TraceView* view) { query(client, dataTraceOf(view)); };
    // The feature check comes before the trace lookups.
    commands.registerCommand(onActive(tail), makeHandler<WithoutClient, Types<IndexSuffix>, Types<P>>(
                                                 [host, set](IndexSuffix channel, P value) -> QFuture<void> {
                                                     // Without the feature the client gets the feature
                                                     // error even if the channel has no active trace.
                                                     requireTimeDomainFeature(host);
                                                     return set(activeTraceFromSuffix(channel, host), value);
                                                 }));
    // The query takes the client as an extra first argument and replies itself; it returns no
    // future.
    commands.registerCommand(onActive(tail) + "?", makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                                                       [host, ask](IScpiClient* client, IndexSuffix channel) {
                                                           requireTimeDomainFeature(host);
                                                           ask(client, activeTraceFromSuffix(channel, host));
                                                       }));
    // The suffixes arrive in the order of the # marks in the header: channel first, then trace
    // number.
    commands.registerCommand(
        onNumbered(tail), makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<P>>(
                              [host, set](IndexSuffix channel, IndexSuffix number, P value) -> QFuture<void> {
                                  requireTimeDomainFeature(host);
                                  return set(traceFromSuffixes(channel, number, host), value);
                              }));
    commands.registerCommand(onNumbered(tail) + "?",
                             makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
                                 [host, ask](IScpiClient* client, IndexSuffix channel, IndexSuffix number) {
                                     requireTimeDomainFeature(host);
                                     ask(client, traceFromSuffixes(channel, number, host));
                                 }));
}

// A real-valued family: one request setter and one getter of the trace.
void realFamily(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view prefix,
                std::string_view node, QFuture<void> (ITrace::*setter)(double),
                double (ITrace::*getter)() const)
{
    // The member pointers are fixed at registration, but the trace they are called on is looked up
    // anew for each command. The value goes to the request as parsed; limits are not checked here.
    timeFamily<double>(
        commands, host, prefix, node,
        [setter](ITrace* trace, double value) { return (trace->*setter)(value); },
        [getter](IScpiClient* client, ITrace* trace) { client->reply(formatReal((trace->*getter)())); });
}

// Works as realFamily does for a flag, which is answered as a number and not as a keyword.
void boolFamily(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view prefix,
                std::string_view node, QFuture<void> (ITrace::*setter)(bool), bool (ITrace::*getter)() const)
{
    timeFamily<bool>(
        commands, host, prefix, node, [setter](ITrace* trace, bool value) { return (trace->*setter)(value); },
        [getter](IScpiClient* client, ITrace* trace) { client->reply(formatInteger((trace->*getter)())); });
}

// The window shape becomes user-defined, then the value is set on the trace's thread.
QFuture<void> userDefinedThen(ITrace* trace, QFuture<void> (ITrace::*setter)(double), double value)
{
    // The trace's thread finishes the first request: continue from a future finished there too.
    QFuture<void> shape = trace->requestSetTimeDomainWindowShape(trace::TimeDomainWindowShape::UserDefined);
    // The continuation runs in the trace's thread, as the trace is its context object. It returns
    // a future of its own, and unwrap flattens the two, so the command finishes only when the
    // second request has finished too.
    return utils::finishedOn(shape, trace)
        .then(trace,
              [trace, setter, value, shape]() -> QFuture<void> {
                  // The value is not sent if the shape request failed or was canceled. Returning
                  // that same future hands its error on to the caller.
                  if (shape.isCanceled() || utils::hasException(shape))
                      return shape;
                  return (trace->*setter)(value);
              })
        .unwrap();
}

// WINDow, TYPE and STIMulus all write the one window type of the trace, so the last of them to be
// sent wins and the queries of the other two follow it.
void registerTransformCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    // Ends with a colon, so the nodes joined to it start without one.
    const std::string_view p = "TRANsform:TIME:";
    boolFamily(commands, host, p, "STATe", &ITrace::requestSetTimeDomainModeEnabled,
               &ITrace::timeDomainModeEnabled);
    timeFamily<TimeDomainWindowType>(
        commands, host, p, "WINDow",
        [](ITrace* trace, TimeDomainWindowType type) { return trace->requestSetTimeDomainWindowType(type); },
        [](IScpiClient* client, ITrace* trace) {
            client->reply(scpiEnumKeyword(trace->timeDomainWindowType()));
        });
    // The node is optional and brings its own colon, so the prefix here has none. The header is
    // accepted both with and without TYPE.
    timeFamily<TimeDomainScpiWindowType>(
        commands, host, "TRANsform:TIME", "[:TYPE]",
        [](ITrace* trace, TimeDomainScpiWindowType type) {
            // The lowpass keyword doesn't say impulse or step, and step is taken. A trace on
            // LowpassImpulse that gets the lowpass keyword therefore changes to LowpassStep.
            return trace->requestSetTimeDomainWindowType(type == TimeDomainScpiWindowType::Bandpass
                                                             ? TimeDomainWindowType::Bandpass
                                                             : TimeDomainWindowType::LowpassStep);
        },
        [](IScpiClient* client, ITrace* trace) {
            // Both lowpass types read back as the one lowpass keyword; STIMulus? tells them apart.
            client->reply(scpiEnumKeyword(trace->timeDomainWindowType() == TimeDomainWindowType::Bandpass
                                              ? TimeDomainScpiWindowType::Bandpass
                                              : TimeDomainScpiWindowType::Lowpass));
        });
    timeFamily<TimeDomainScpiLowpassType>(
        commands, host, p, "STIMulus",
        [](ITrace* trace, TimeDomainScpiLowpassType type) {
            // Either keyword also takes the trace out of bandpass, since both map to a lowpass
            // type.
            return trace->requestSetTimeDomainWindowType(type == TimeDomainScpiLowpassType::Impulse
                                                             ? TimeDomainWindowType::LowpassImpulse
                                                             : TimeDomainWindowType::LowpassStep);
        },
        [](IScpiClient* client, ITrace* trace) {
            const TimeDomainWindowType type = trace->timeDomainWindowType();
            // Bandpass has no counterpart in the lowpass enumeration and must be caught first, or
            // it would be reported as impulse by the last branch.
            if (type == TimeDomainWindowType::Bandpass)
                client->reply("NONE");
            else
                client->reply(scpiEnumKeyword(type == TimeDomainWindowType::LowpassStep
                                                  ? TimeDomainScpiLowpassType::Step
                                                  : TimeDomainScpiLowpassType::Impulse));
        });
    // The channel's sweep to the harmonic grid; the trace number is read and not used.
    const auto harmonic = [host](int channel) -> QFuture<void> {
        // This command doesn't go through timeFamily, so it has to make the feature check itself.
        requireTimeDomainFeature(host);
        StimulusKeeper* keeper = requireObject(channelFromSuffix(channel, host)->stimulusKeeper());
        // The cast gives null for a stimulus of another kind, and requireObject on the next line
        // turns that into an error for the client instead of a null call.
        auto* linear = qobject_cast<LinearStimulus*>(keeper->currentStimulus());
        return requireObject(linear)->requestSetFrequenciesInHarmonicOrder();
    };
    // An action without parameters: it has no query form, and its future ends when the stimulus
    // has handled the request.
    commands.registerCommand(onActive("TRANsform:TIME:LPFRequency"),
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<>>(
                                 [harmonic](IndexSuffix channel) { return harmonic(channel); }));
    // The number is not looked up, so this handler doesn't refuse one that names no trace.
    commands.registerCommand(onNumbered("TRANsform:TIME:LPFRequency"),
                             makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
                                 [harmonic](IndexSuffix channel, IndexSuffix) { return harmonic(channel); }));
    // Start, stop, center and span are separate requests; keeping them consistent with each other
    // is left to the trace.
    realFamily(commands, host, p, "STARt", &ITrace::requestSetTimeDomainStart, &ITrace::timeDomainStart);
    realFamily(commands, host, p, "STOP", &ITrace::requestSetTimeDomainStop, &ITrace::timeDomainStop);
    realFamily(commands, host, p, "CENTer", &ITrace::requestSetTimeDomainCenter, &ITrace::timeDomainCenter);
    realFamily(commands, host, p, "SPAN", &ITrace::requestSetTimeDomainSpan, &ITrace::timeDomainSpan);
    realFamily(commands, host, p, "DC:VALue", &ITrace::requestSetDCManualValue, &ITrace::DCManualValue);
    boolFamily(commands, host, p, "EXTRapolate:DC[:STATe]", &ITrace::requestSetDCEnabled, &ITrace::DCEnabled);
    // Both headers share one stored value: a width written through one reads back unchanged
    // through the other.
    for (const std::string_view node : {"IMPulse:WIDTh", "STEP:RTIMe"})
        timeFamily<double>(
            commands, host, p, node,
            [](ITrace* trace, double value) {
                // The write changes the window shape as well as the width, which is why realFamily
                // isn't used.
                return userDefinedThen(trace, &ITrace::requestSetTimeDomainImpulseWidth, value);
            },
            [](IScpiClient* client, ITrace* trace) {
                client->reply(formatReal(trace->timeDomainImpulseWidth()));
            });
    // As with the width, writing the Kaiser beta first makes the window shape user-defined; the
    // query reads only the beta.
    timeFamily<double>(
        commands, host, p, "KBESsel",
        [](ITrace* trace, double value) {
            return userDefinedThen(trace, &ITrace::requestSetTimeDomainKaiserBeta, value);
        },
        [](IScpiClient* client, ITrace* trace) { client->reply(formatReal(trace->timeDomainKaiserBeta())); });
    timeFamily<TimeDomainScpiUnit>(
        commands, host, p, "UNIT",
        [host](ITrace* trace, TimeDomainScpiUnit unit) -> QFuture<void> {
            // Seconds is the only keyword that selects time. Feet, for example, first requests the
            // Distance dimension and then goes on to set the unit.
            const bool distance = unit != TimeDomainScpiUnit::Seconds;
            QFuture<void> dimension = trace->requestSetTimeDomainUnit(distance ? vna::ValueDimension::Distance
                                                                               : vna::ValueDimension::Time);
            // Seconds and Distance end here and leave the host's distance unit as it was.
            if (unit != TimeDomainScpiUnit::Feet && unit != TimeDomainScpiUnit::Meters)
                return dimension;
            const units::UnitType type =
                unit == TimeDomainScpiUnit::Feet ? units::UnitType::Feet : units::UnitType::Meter;
            // The unit waits for the dimension request, so the client sees the command finished
            // only when both are in place.
            return utils::finishedOn(dimension, trace)
                .then(trace, [host, type, dimension]() -> QFuture<void> {
                    // If the dimension was not set, the host keeps its old unit and the client
                    // gets the error of the first request.
                    if (dimension.isCanceled() || utils::hasException(dimension))
                        return dimension;
                    // The distance unit is set on the host, not on the addressed trace.
                    host->setDistanceUnit(type);
                    return utils::readyFuture();
                })
                .unwrap();
        },
        [](IScpiClient* client, ITrace* trace) {
            // The value looked up is the trace's dimension, not a TimeDomainScpiUnit, so it needs
            // a table of its own. The host's choice of feet or meters is not consulted.
            client->reply(scpiEnumKeyword(keywords::timeDomainUnitQuery,
                                          static_cast<std::int32_t>(trace->timeDomainUnit())));
        });
    timeFamily<vna::ReflectionType>(
        commands, host, p, "REFLection:TYPE",
        [](ITrace* trace, vna::ReflectionType type) { return trace->requestSetReflectionType(type); },
        [](IScpiClient* client, ITrace* trace) { client->reply(scpiEnumKeyword(trace->reflectionType())); });
}

void registerGatingCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    // No colon at the end, because the gate type below uses this header with an empty node. The
    // other nodes bring their own colon.
    const std::string_view p = "FILTer[:GATE]:TIME";
    boolFamily(commands, host, p, ":STATe", &ITrace::requestSetGatingModeEnabled, &ITrace::gatingModeEnabled);
    // The empty node makes the bare prefix the command for the gate type.
    timeFamily<vna::SelectionType>(
        commands, host, p, "",
        [](ITrace* trace, vna::SelectionType type) { return trace->requestSetGatingType(type); },
        [](IScpiClient* client, ITrace* trace) { client->reply(scpiEnumKeyword(trace->gatingType())); });
    timeFamily<vna::GatingWindowShape>(
        commands, host, p, ":SHAPe",
        [](ITrace* trace, vna::GatingWindowShape shape) { return trace->requestSetGatingShape(shape); },
        [](IScpiClient* client, ITrace* trace) { client->reply(scpiEnumKeyword(trace->gatingShape())); });
    // The gate limits have their own requests and getters, apart from the start and stop of the
    // transform.
    realFamily(commands, host, p, ":STARt", &ITrace::requestSetGatingStart, &ITrace::gatingStart);
    realFamily(commands, host, p, ":STOP", &ITrace::requestSetGatingStop, &ITrace::gatingStop);
    realFamily(commands, host, p, ":CENTer", &ITrace::requestSetGatingCenter, &ITrace::gatingCenter);
    realFamily(commands, host, p, ":SPAN", &ITrace::requestSetGatingSpan, &ITrace::gatingSpan);
}

} // namespace

// Throws instead of returning a result, so a handler that calls it first stops before touching a
// trace.
void requireTimeDomainFeature(TraceCommandsHost* host)
{
    const std::optional<bool> feature = host->selectedAnalyzerHasTimeDomain();
    // An empty optional means there was no analyzer to ask. It must be told apart from a stored
    // false, which means an analyzer without the feature.
    if (!feature)
        throw AutomationError(remote_error::objectMissing);
    if (!*feature)
        throw AutomationError(-310);
}

// The handlers keep the raw host pointer, so the host must live as long as the commands can be
// called.
void registerTimeDomainCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    registerTransformCommands(host, commands);
    registerGatingCommands(host, commands);
}

} // namespace dud::core
