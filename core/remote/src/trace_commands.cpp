/*
 * Registers the remote commands that count, select and define a channel's traces and that read or
 * write their data, format, math and conversion. A handler turns the numeric suffixes into a
 * Channel and a TraceView, makes its checks, and then changes the trace or replies; a failed check
 * leaves as an AutomationError. A measurement parameter such as "S21" passes through
 * parseTraceConfiguration, the port check and the measured check before the trace is replaced.
 * Writes that take up memory are held against a budget shared by the sweeps of all channels, so
 * those checks have to run before traces are added.
 */
#include <dud/core/remote/trace_commands.h>

#include "sweep_budget_check.h"
#include "trace_command_support.h"

#include <dud/automation/parameter_type.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/memorytraceview.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traces/tracebase.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/traceformatsmodel.h>
#include <dud/core/traces/tracekinds.h>
#include <dud/core/traceviews/traceview.h>

#include <netcalc/network/iabscissa.h>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace dud::core {

// The DEFine parameter: one string read as a measurement parameter.
struct MeasureParameterText
{
    // Ports in here count from 0. A receiver text such as "T2" names no source port, so activePort
    // is -1 until the DEFine handler fills it in.
    TraceConfiguration configuration;
};

} // namespace dud::core

namespace dud::automation::details {

// A text that names no trace gives 208, or the parser's own error.
template <> struct ScpiParameter<core::MeasureParameterText>
{
    // Runs while the command's parameters are read, so the DEFine handler starts with a
    // configuration whose syntax is settled. Whether the ports exist and are measured is checked
    // in the handler, which knows the channel.
    static void parse(core::MeasureParameterText& value, _scpi_t* context)
    {
        QString text;
        ParameterType<QString>::parse(text, context);
        const std::optional<core::TraceConfiguration> configuration = core::parseTraceConfiguration(text);
        if (!configuration)
            throwErrorOrDefault(context, 208);
        value.configuration = *configuration;
    }
};

} // namespace dud::automation::details

namespace dud::core {

// The caller picks the error code because the same failed cast means different things: the
// definition and source port commands report a missing object, the math commands an unsupported
// operation.
MeasuringTraceBase* measuringTraceOf(TraceView* view, short code)
{
    auto* trace = qobject_cast<MeasuringTraceBase*>(view->dataTrace());
    if (!trace)
        throw automation::AutomationError(code);
    return trace;
}

// Marks the data of the view's trace as given by a client (see refuseUnmeasuredTrace).
void markDataGiven(TraceView* view);

namespace {

using namespace trace_forms;
using automation::AutomationError;

namespace error {
inline constexpr short notSupported = 100;
// The number 208 is also written out in ScpiParameter::parse and in
// checkTraceConfigurationMeasured; a change here has to be made there too.
inline constexpr short badMeasureParameter = 208;
inline constexpr short notReferencePort = 220;
// Used for a value list the trace does not accept, and also for a format that is not among the
// view's available formats.
inline constexpr short sizeMismatch = -200;
// Reported when a view has no active memory trace to read from or write to.
inline constexpr short noMemory = -290;
inline constexpr short outOfRange = -222;
} // namespace error

// Refuses one more memory trace of `memory` when the sweeps' memory budget does not take it (it counts
// as a trace): the reason tells what the sweeps would take together and the most they may. Refused
// inside the budget, its memory is not there now (-225).
void refuseMemoryTraceBeyondSweepBudget(const MemoryTraceController& memory)
{
    // The admission converts to true when the trace may be added. Otherwise refusedBytes() tells
    // the two refusals apart: zero or less means the budget would take the trace but the memory is
    // lacking, a positive value is the total that exceeds the budget.
    const SweepAdmission admission = memory.memoryTraceAdmission();
    if (admission)
        return;
    if (admission.refusedBytes() <= 0)
        throw AutomationError(-225, "the larger set-up needs memory the program has not got now");
    // Rounds up to whole MiB, so a small excess does not vanish from the message: 1048577 bytes
    // plus 1048575 is 2097152, which shifts down to 2.
    const auto mib = [](qint64 bytes) { return std::to_string((bytes + (qint64(1) << 20) - 1) >> 20); };
    // An admission that carries no limit of its own falls back to the general maximum, so the
    // message names a positive limit in either case.
    const qint64 limit = admission.limitBytes() > 0 ? admission.limitBytes() : sweep_budget::maxBytes;
    throw AutomationError(error::outOfRange,
                          "one more memory trace would take the sweeps of all channels to " +
                              mib(admission.refusedBytes()) + " MiB together, more than the " + mib(limit) +
                              " MiB they may take; fewer traces or points need less");
}

// More traces than a channel can show are refused rather than built.
constexpr int maximumTraceCount = 64;

// The conversion commands go through here, so on a receiver trace they answer with error 100
// instead of being ignored.
ScatteringTrace* scatteringTraceOf(TraceView* view)
{
    auto* trace = qobject_cast<ScatteringTrace*>(view->dataTrace());
    if (!trace)
        throw AutomationError(error::notSupported);
    return trace;
}

// The byte array has to stay a named local: the string_view only points into it and must remain
// valid until reply returns.
void replyText(IScpiClient* client, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    client->reply(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Reads the memory trace's data stage, the values before formatting. Unlike traceSourceData it
// does not ask whether the trace was measured; MATH:MEMorize asks that before it stores anything.
QList<std::complex<double>> memorySourceData(MemoryTraceView* memory)
{
    const MemoryTrace* trace = requireObject(memory->dataTrace());
    return trace->dataStageOutput()->data();
}

// Turns the false that the data setters return into error -200, so a refused list reaches the
// client as an error and the handler stops there.
void checkSize(bool accepted)
{
    if (!accepted)
        throw AutomationError(error::sizeMismatch);
}

TraceController* traceControllerOf(Channel* channel)
{
    return requireObject(requireObject(channel)->traceController());
}

// Each action is written once as a lambda and then registered in two forms, for the active trace
// and for a numbered one. A change to a lambda therefore changes both commands alike.
void registerDataCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    using ComplexList = QList<std::complex<double>>;
    const auto sendSource = [](IScpiClient* client, TraceView* view) {
        sendComplexData(client, traceSourceData(view));
    };
    const auto setSource = [](TraceView* view, const ComplexList& values) {
        auto* trace = qobject_cast<TraceBase*>(view->dataTrace());
        if (!trace)
            throw AutomationError(remote_error::objectMissing);
        // The size check throws before markDataGiven is reached, so a refused list does not make
        // an unmeasured trace count as holding data.
        checkSize(trace->setInputData(values));
        markDataGiven(view);
        // Done once the trace shows the values: a read that follows gets them.
        return trace->pendingWork();
    };
    const auto sendFormatted = [](IScpiClient* client, TraceView* view) {
        sendComplexData(client, traceFormattedData(view));
    };
    const auto setFormatted = [](TraceView* view, const ComplexList& values) {
        checkSize(view->setFormattedData(values));
        markDataGiven(view);
        return ready();
    };
    // Passing true keeps a query from creating a memory trace: with none active it ends in error
    // -290.
    const auto sendMemorySource = [](IScpiClient* client, TraceView* view) {
        sendComplexData(client, memorySourceData(activeMemoryTraceOf(view, true)));
    };
    // Passing false means that a write to a view without an active memory trace first adds one,
    // subject to the memory budget, and then fills it.
    const auto setMemorySource = [](TraceView* view, const ComplexList& values) {
        MemoryTraceView* memory = activeMemoryTraceOf(view, false);
        checkSize(requireObject(memory->dataTrace())->setInputData(values));
        return ready();
    };
    const auto sendMemoryFormatted = [](IScpiClient* client, TraceView* view) {
        sendComplexData(client, activeMemoryTraceOf(view, true)->formattedData());
    };
    const auto setMemoryFormatted = [](TraceView* view, const ComplexList& values) {
        checkSize(activeMemoryTraceOf(view, false)->setFormattedData(values));
        return ready();
    };
    // Builds the handler for one ALLTrace query from a getter. The whole list is collected before
    // anything is sent, so an exception from the getter for one trace leaves no partial reply.
    const auto allTraces = [host](auto getter) {
        return makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
            [host, getter](IScpiClient* client, IndexSuffix channel) {
                sendComplexData(client, collectChannelTraceData(channelFromSuffix(channel, host), getter));
            });
    };

    queryOnActive(commands, host, "DATA:SDATa", sendSource);
    queryOnNumbered(commands, host, "DATA:SDATa", sendSource);
    setOnActive(commands, host, "DATA:SDATa", Types<ComplexList>{}, setSource);
    setOnNumbered(commands, host, "DATA:SDATa", Types<ComplexList>{}, setSource);
    commands.registerCommand("CALCulate#:ALLTrace:DATA:SDATa?", allTraces(&traceSourceData));
    queryOnActive(commands, host, "DATA:SMEMory", sendMemorySource);
    queryOnNumbered(commands, host, "DATA:SMEMory", sendMemorySource);
    setOnActive(commands, host, "DATA:SMEMory", Types<ComplexList>{}, setMemorySource);
    setOnNumbered(commands, host, "DATA:SMEMory", Types<ComplexList>{}, setMemorySource);
    queryOnActive(commands, host, "DATA:FDATa", sendFormatted);
    queryOnNumbered(commands, host, "DATA:FDATa", sendFormatted);
    setOnActive(commands, host, "DATA:FDATa", Types<ComplexList>{}, setFormatted);
    setOnNumbered(commands, host, "DATA:FDATa", Types<ComplexList>{}, setFormatted);
    commands.registerCommand("CALCulate#:ALLTrace:DATA:FDATa?", allTraces(&traceFormattedData));
    queryOnActive(commands, host, "DATA:FMEMory", sendMemoryFormatted);
    queryOnNumbered(commands, host, "DATA:FMEMory", sendMemoryFormatted);
    setOnActive(commands, host, "DATA:FMEMory", Types<ComplexList>{}, setMemoryFormatted);
    setOnNumbered(commands, host, "DATA:FMEMory", Types<ComplexList>{}, setMemoryFormatted);

    const auto sendAbscissa = [](IScpiClient* client, TraceView* view) {
        // The local shared_ptr keeps the abscissa alive while it is being sent, even if the view
        // takes up another one meanwhile.
        const std::shared_ptr<vna::IAbscissa> abscissa = view->abscissa();
        sendAbscissaData(client, *requireObject(abscissa));
    };
    queryOnActive(commands, host, "DATA:XAXis", sendAbscissa);
    queryOnNumbered(commands, host, "DATA:XAXis", sendAbscissa);

    // All refusals come before addMemoryTrace, so a refused command leaves the memory traces as
    // they were. The two memory checks apply only when a memory trace can be inserted; the check
    // for measured data applies in either case.
    const auto memorize = [host](TraceView* view) {
        MemoryTraceController* memory = requireObject(view->memoryTraceController());
        if (memory->isMemoryInsertionAvailable()) {
            // One more memory trace inside the budget whose memory is not there now is dropped (-225).
            const ChannelCollection& channels =
                *requireObject(requireObject(host->channelController())->channels());
            // The view does not lead back to its channel here, so the channel is found by
            // searching each trace collection for the view.
            for (const Channel* channel : channels)
                if (channel && channel->traces() && channel->traces()->indexOf(view) >= 0) {
                    // Computes the loads as they would be with one more trace on this channel: a
                    // channel counted with 4 traces is counted with 5, the other channels stay
                    // unchanged.
                    const std::vector<ChannelLoad> after =
                        sweep_budget::loadsWith(channels, channel, [](ChannelLoad& load) { ++load.traces; });
                    // The room check is made only for loads inside the budget. Loads beyond it are
                    // left to refuseMemoryTraceBeyondSweepBudget below, whose message gives the
                    // sizes.
                    if (sweep_budget::fits(after))
                        refuseBeyondRoom(sweep_budget::loadsOf(channels), after);
                }
        }
        // One more memory trace past the sweeps' memory budget is refused.
        if (memory->isMemoryInsertionAvailable())
            refuseMemoryTraceBeyondSweepBudget(*memory);
        // A memory of placeholders would be read as data later.
        refuseUnmeasuredTrace(view);
        memory->addMemoryTrace();
        return ready();
    };
    setOnActive(commands, host, "MATH:MEMorize", Types<>{}, memorize);
    setOnNumbered(commands, host, "MATH:MEMorize", Types<>{}, memorize);
}

} // namespace

// Reads texts such as "S21", "r1" or " T2 " and gives ports counted from 0: "S21" becomes test
// port 1 and active port 0. Anything else gives nullopt. Port numbers are not checked against the
// analyzer, so "S00" parses to -1 and -1 and is left for checkTraceConfigurationPorts to refuse.
std::optional<TraceConfiguration> parseTraceConfiguration(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(
            "^\\s*(((?<relative>[SZY])(?<receiver>\\d{1,2})(?<active>\\d{1,2}))|((?<absolute>[RT])(?<port>"
            "\\d{1,2})))[\\r\\n\\s]*$"),
        QRegularExpression::CaseInsensitiveOption);
    // The keys are lower case because the letter is lowered before the lookup. Z and Y match the
    // pattern but have no entry here, so they end as nullopt like any other unknown text.
    static const QHash<QChar, TraceType> letters = {{QLatin1Char('s'), constants::scatteringTrace()},
                                                    {QLatin1Char('r'), constants::referenceReceiverTrace()},
                                                    {QLatin1Char('t'), constants::testReceiverTrace()}};
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Only one branch of the pattern can match, so an empty "relative" group means that the
    // receiver branch did.
    if (match.capturedLength(u"relative") > 0) {
        const auto type = letters.constFind(match.captured(u"relative").at(0).toLower());
        if (type == letters.constEnd())
            return std::nullopt;
        const QString receiver = match.captured(u"receiver");
        const QString active = match.captured(u"active");
        // Both numbers must be equally wide, which settles where one ends: "S12" splits into 1 and
        // 2, "S0112" into 01 and 12. "S123" is taken greedily as 12 and 3 and is refused as
        // ambiguous.
        if (receiver.size() != active.size())
            return std::nullopt;
        return TraceConfiguration{*type, vna::ScanPorts{receiver.toInt() - 1, active.toInt() - 1}};
    }
    const auto type = letters.constFind(match.captured(u"absolute").at(0).toLower());
    const QString port = match.captured(u"port");
    if (type == letters.constEnd() || port.isEmpty())
        return std::nullopt;
    // The -1 marks a source port that the text did not give. It fails the port check, so a caller
    // has to replace it first.
    return TraceConfiguration{*type, vna::ScanPorts{port.toInt() - 1, -1}};
}

// Throws 208 unless both ports lie in 0 to count - 1. `supported` may be null; the message then
// names only the port and the port count.
void checkTraceConfigurationPorts(const TraceConfiguration& configuration, TraceCommandsHost* host,
                                  const SupportedMeasureParameters* supported)
{
    const std::optional<int> ports = host->selectedAnalyzerPortCount();
    if (!ports)
        throw AutomationError(remote_error::objectMissing);
    // With 2 ports, "S31" has active port 0, which passes, and test port 2, which does not; the
    // message counts from 1 again and says port 3.
    for (const int port : {configuration.ports.activePort, configuration.ports.testPort}) {
        if (port >= 0 && port < *ports)
            continue;
        // What it measures says more than the count of its ports.
        if (supported)
            checkTraceConfigurationMeasured(configuration, *supported);
        throw AutomationError(error::badMeasureParameter, "port " + std::to_string(port + 1) +
                                                              " is not one of this analyzer's " +
                                                              std::to_string(*ports) + " ports");
    }
}

namespace {

// The measure type a trace defined by a measurement-parameter text subscribes to.
std::optional<dud::id> measureTypeOfDefinedTrace(const TraceType& type)
{
    if (type == constants::scatteringTrace())
        return constants::scattering();
    if (type == constants::testReceiverTrace())
        return constants::testRawType();
    if (type == constants::referenceReceiverTrace())
        return constants::referenceRawType();
    // A trace type without a measure type gives nullopt, which checkTraceConfigurationMeasured
    // takes as nothing to check.
    return std::nullopt;
}

// "S12" for an S-parameter, both numbers as wide as the larger; "R2" or "T2" for a receiver.
std::string definedParameterName(const TraceType& type, const vna::ScanPorts& ports)
{
    const std::string test = std::to_string(ports.testPort + 1);
    const std::string active = std::to_string(ports.activePort + 1);
    // A receiver's name leaves out the source port; the caller adds it in words where it matters.
    if (type != constants::scatteringTrace())
        return (type == constants::testReceiverTrace() ? "T" : "R") + test;
    // Pads the shorter number with zeros, so that the name can be parsed back: test port 0 and
    // active port 11 give "S0112", not "S112".
    const std::size_t width = std::max(test.size(), active.size());
    return "S" + std::string(width - test.size(), '0') + test + std::string(width - active.size(), '0') +
           active;
}

} // namespace

// Returns quietly if the analyzer offers this measure type with exactly these ports, otherwise
// throws 208 with a message naming the parameter. The active port must be filled in beforehand,
// since it is part of what is compared.
void checkTraceConfigurationMeasured(const TraceConfiguration& configuration,
                                     const SupportedMeasureParameters& supported)
{
    const std::optional<dud::id> type = measureTypeOfDefinedTrace(configuration.traceType);
    if (!type || supported.contains(MeasureParameter(*type, configuration.ports)))
        return;
    // Sorted by test port and then active port, so the message reads S11, S12, S21, S22 whatever
    // order the values come in.
    QList<vna::ScanPorts> offered = supported.portsWithType(*type).values();
    std::sort(offered.begin(), offered.end(), [](const vna::ScanPorts& a, const vna::ScanPorts& b) {
        return std::pair(a.testPort, a.activePort) < std::pair(b.testPort, b.activePort);
    });
    std::string text = definedParameterName(configuration.traceType, configuration.ports);
    if (configuration.traceType != constants::scatteringTrace())
        text += " with source port " + std::to_string(configuration.ports.activePort + 1);
    text += " is not measured by this analyzer";
    // Only S-parameters get the list of alternatives. Receiver names carry no source port, so a
    // list of them would repeat the same name for different sources.
    if (configuration.traceType == constants::scatteringTrace() && !offered.isEmpty()) {
        text += " (it measures";
        for (qsizetype i = 0; i < offered.size(); ++i)
            text += (i == 0 ? " " : ", ") + definedParameterName(configuration.traceType, offered[i]);
        text += ")";
    }
    throw AutomationError(208, text);
}

// Gives the view's active memory trace. A write creates one when there is none, a query does not;
// the result is never null, as a missing trace ends in error -290.
MemoryTraceView* activeMemoryTraceOf(TraceView* view, bool forQuery)
{
    MemoryTraceController* controller = requireObject(view->memoryTraceController());
    if (!controller->activeTrace() && !forQuery) {
        if (controller->isMemoryInsertionAvailable())
            refuseMemoryTraceBeyondSweepBudget(*controller);
        controller->addMemoryTrace();
    }
    // Asked for again because addMemoryTrace may just have changed it. If the add produced no
    // active trace, the check below catches that as well.
    MemoryTraceView* memory = controller->activeTrace();
    if (!memory)
        throw AutomationError(error::noMemory);
    return memory;
}

// Data a client gave the trace (DATA:SDAT, DATA:FDAT) is data, measured or not, until the trace's next
// change.
void markDataGiven(TraceView* view)
{
    // Only measuring traces carry the mark, so any other kind of trace is passed over without an
    // error.
    if (auto* trace = qobject_cast<MeasuringTraceBase*>(view->dataTrace()))
        trace->markDataGiven();
}

// An unmeasured trace is refused before its data is touched. A trace without a data output gives
// an empty list, not an error.
QList<std::complex<double>> traceSourceData(TraceView* view)
{
    refuseUnmeasuredTrace(view);
    const ITrace* trace = requireObject(view->dataTrace());
    const IDataOutput* output = trace->dataStageOutput();
    return output ? output->data() : QList<std::complex<double>>{};
}

// Has the same signature as traceSourceData, since either one can serve as the getter of
// collectChannelTraceData.
QList<std::complex<double>> traceFormattedData(TraceView* view)
{
    refuseUnmeasuredTrace(view);
    return view->formattedData();
}

// Joins the values of the channel's traces in collection order, with no separator between them; a
// client splits the list by the number of points. Null entries add nothing.
QList<std::complex<double>>
collectChannelTraceData(Channel* channel,
                        const std::function<QList<std::complex<double>>(TraceView*)>& getter)
{
    TraceCollection* traces = requireObject(traceControllerOf(channel)->traces());
    const auto& abscissa = requireObject(channel->stimulusKeeper())->abscissa();
    QList<std::complex<double>> all;
    // Only a size hint: 3 traces of 201 points reserve 603 values, and a missing abscissa reserves
    // none. The cast comes before the product so that it is not computed in int.
    all.reserve(static_cast<qsizetype>(traces->size()) * (abscissa ? abscissa->size() : 0));
    for (int i = 0; i < traces->size(); ++i)
        if (TraceView* view = (*traces)[i])
            all.append(getter(view));
    return all;
}

std::string formatAbscissaList(const vna::IAbscissa& abscissa)
{
    // A negative size is raised to 0 before the cast, as it would otherwise become a huge unsigned
    // length.
    std::vector<double> values(static_cast<std::size_t>(std::max(abscissa.size(), 0)));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = abscissa.at(static_cast<int>(i));
    return formatRealList(values);
}

// Gathers the points as formatAbscissaList does, but hands the numbers to sendRealData, which
// replies to the client, instead of returning text.
void sendAbscissaData(IScpiClient* client, const vna::IAbscissa& abscissa)
{
    std::vector<double> values(static_cast<std::size_t>(std::max(abscissa.size(), 0)));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = abscissa.at(static_cast<int>(i));
    sendRealData(client, values);
}

// In each makeHandler call the first Types list matches the # suffixes of the command and the
// second its parameters, so the lambda's arguments have to follow that order. The lambdas keep the
// host pointer, which must therefore outlive the registered commands.
void registerTraceCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    commands.registerCommand(
        "CALCulate#:PARameter:COUNt",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<int>>([host](IndexSuffix channel, int count) {
            Channel* addressed = channelFromSuffix(channel, host);
            TraceController* controller = traceControllerOf(addressed);
            // The fixed cap comes first, so an absurd count is refused before any load is worked
            // out from it.
            if (count > maximumTraceCount)
                throw AutomationError(error::outOfRange);
            // Taking the larger value means that only growth counts against the budget: with a
            // load of 4 traces, a count of 8 is checked as 8 and a count of 2 stays at 4. A
            // refusal comes before any trace is added or removed.
            refuseBeyondSweepBudget(*requireObject(requireObject(host->channelController())->channels()), addressed,
                                    [count](ChannelLoad& load) { load.traces = std::max<qint64>(load.traces, count); });
            const int present = requireObject(controller->traces())->size();
            // Traces go from the end: with 5 present and a count of 2, the call gets first index 2
            // and number 3. A negative count is treated as 0 and removes all of them.
            if (present > count)
                controller->removeTraces(std::max(count, 0), present - std::max(count, 0));
            else if (present < count)
                controller->addTraces(count - present);
        }));
    commands.registerCommand("CALCulate#:PARameter:COUNt?",
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                                 [host](IScpiClient* client, IndexSuffix channel) {
                                     Channel* c = channelFromSuffix(channel, host);
                                     client->reply(formatInteger(requireObject(c->traces())->size()));
                                 }));
    commands.registerCommand("CALCulate#:PARameter#:SELect",
                             makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
                                 [host](IndexSuffix channel, IndexSuffix number) {
                                     Channel* c = channelFromSuffix(channel, host);
                                     TraceController* controller = traceControllerOf(c);
                                     controller->activate(channelTraceFromSuffix(number, c));
                                 }));
    commands.registerCommand("CALCulate#:PARameter:SELect?",
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                                 [host](IScpiClient* client, IndexSuffix channel) {
                                     TraceController* controller =
                                         traceControllerOf(channelFromSuffix(channel, host));
                                     // The controller counts from 0 and the command from 1, in
                                     // keeping with the suffix that SELect takes.
                                     client->reply(formatInteger(controller->activeTraceIndex() + 1));
                                 }));
    commands.registerCommand(
        "CALCulate#:PARameter#:DEFine",
        makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<MeasureParameterText>>(
            [host](IndexSuffix channel, IndexSuffix number, MeasureParameterText text) -> QFuture<void> {
                Channel* c = channelFromSuffix(channel, host);
                TraceController* controller = traceControllerOf(c);
                TraceView* view = channelTraceFromSuffix(number, c);
                TraceConfiguration configuration = text.configuration;
                // A receiver text keeps the source port the trace has now: "T2" on a trace with
                // active port 0 becomes test port 1, active port 0. This has to precede the
                // checks, which would refuse the -1.
                if (configuration.ports.activePort == -1)
                    if (const std::optional<vna::ScanPorts> ports = controller->portsForTrace(view))
                        configuration.ports.activePort = ports->activePort;
                checkTraceConfigurationPorts(configuration, host,
                                             c->measurement() ? &c->measurement()->supportedMeasureParams()
                                                              : nullptr);
                checkTraceConfigurationMeasured(configuration, c->measurement()->supportedMeasureParams());
                // Handing back the request's future ties the end of the command to the replacement
                // itself, not to the moment it was asked for.
                return controller->requestReplaceDataTrace(configuration, view);
            }));
    commands.registerCommand(
        "CALCulate#:PARameter#:DEFine?",
        makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
            [host](IScpiClient* client, IndexSuffix channel, IndexSuffix number) {
                TraceView* view = traceFromSuffixes(channel, number, host);
                replyText(
                    client,
                    measuringTraceOf(view, remote_error::objectMissing)->traceConfigurationDisplayingName());
            }));
    commands.registerCommand(
        "CALCulate#:PARameter#:SPORt",
        makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<int>>(
            [host](IndexSuffix channel, IndexSuffix number, int port) -> QFuture<void> {
                Channel* c = channelFromSuffix(channel, host);
                auto* trace =
                    measuringTraceOf(channelTraceFromSuffix(number, c), remote_error::objectMissing);
                const TraceType& type = trace->traceType();
                // Only receiver traces have a source port of their own to choose. For an
                // S-parameter trace the command is accepted and changes nothing, since its active
                // port is part of the parameter.
                if (type != constants::referenceReceiverTrace() && type != constants::testReceiverTrace())
                    return ready();
                // The client counts ports from 1. Port 2 becomes 1 here and must be among the
                // analyzer's reference ports, or error 220 is thrown.
                const int source = port - 1;
                if (!c->measurement()->supportedMeasureParams().referencePorts().contains(source))
                    throw AutomationError(error::notReferencePort);
                // Works on a copy so that the test port is kept and only the source changes, in a
                // single request.
                vna::ScanPorts ports = trace->ports();
                ports.activePort = source;
                return trace->requestSetPorts(ports);
            }));
    commands.registerCommand(
        "CALCulate#:PARameter#:SPORt?",
        makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
            [host](IScpiClient* client, IndexSuffix channel, IndexSuffix number) {
                TraceView* view = traceFromSuffixes(channel, number, host);
                client->reply(formatInteger(
                    measuringTraceOf(view, remote_error::objectMissing)->ports().activePort + 1));
            }));

    // The formats on offer depend on the view, so a keyword that parses correctly can still be
    // refused here, with error -200.
    const auto setFormat = [](TraceView* view, trace::TraceFormat format) -> QFuture<void> {
        if (!requireObject(view->availableFormats())->contains(format))
            throw AutomationError(error::sizeMismatch);
        return view->requestSetFormat(format);
    };
    const auto sendFormat = [](IScpiClient* client, TraceView* view) {
        client->reply(scpiEnumKeyword(view->format()));
    };
    family<trace::TraceFormat>(commands, host, "FORMat", setFormat, sendFormat);

    registerDataCommands(host, commands);

    // Math needs a measuring trace; on any other kind both the setting and the query answer with
    // error 100.
    const auto setMath = [](TraceView* view, trace::MathOperation operation) {
        return measuringTraceOf(view, error::notSupported)->requestSetMathOperation(operation);
    };
    const auto sendMath = [](IScpiClient* client, TraceView* view) {
        client->reply(scpiEnumKeyword(measuringTraceOf(view, error::notSupported)->mathOperation()));
    };
    setOnActive(commands, host, "MATH:FUNCtion", Types<trace::MathOperation>{}, setMath);
    setOnNumbered(commands, host, "MATH:FUNCtion", Types<trace::MathOperation>{}, setMath);
    queryOnActive(commands, host, "MATH:FUNCtion", sendMath);
    queryOnNumbered(commands, host, "MATH:FUNCtion", sendMath);

    const auto setConversion = [](TraceView* view, bool on) {
        return scatteringTraceOf(view)->requestSetIsConversionEnabled(on);
    };
    const auto sendConversion = [](IScpiClient* client, TraceView* view) {
        // The state is sent as a number, 1 for on and 0 for off, not as a word.
        client->reply(formatInteger(scatteringTraceOf(view)->isConversionEnabled()));
    };
    // The brackets make the last keyword optional, so CONVersion and CONVersion:STATe reach the
    // same handler.
    setOnActive(commands, host, "CONVersion[:STATe]", Types<bool>{}, setConversion);
    setOnNumbered(commands, host, "CONVersion[:STATe]", Types<bool>{}, setConversion);
    queryOnActive(commands, host, "CONVersion[:STATe]", sendConversion);
    queryOnNumbered(commands, host, "CONVersion[:STATe]", sendConversion);

    // Asks only for the kind of conversion; switching it on or off is a separate request, made by
    // the state command above.
    const auto setConversionType = [](TraceView* view, trace::SParameterConversionTypes type) {
        return scatteringTraceOf(view)->requestSetConversionType(type);
    };
    const auto sendConversionType = [](IScpiClient* client, TraceView* view) {
        client->reply(scpiEnumKeyword(scatteringTraceOf(view)->conversionType()));
    };
    setOnActive(commands, host, "CONVersion:FUNCtion", Types<trace::SParameterConversionTypes>{},
                setConversionType);
    setOnNumbered(commands, host, "CONVersion:FUNCtion", Types<trace::SParameterConversionTypes>{},
                  setConversionType);
    queryOnActive(commands, host, "CONVersion:FUNCtion", sendConversionType);
    queryOnNumbered(commands, host, "CONVersion:FUNCtion", sendConversionType);
}

} // namespace dud::core
