// The channel commands: the number of channels and the active one, averaging of a channel's
// measurement, its measured data and error terms, a user calibration assembled from error terms
// sent by the client, the correction type of a trace, and the channel's frequency points.
#include <dud/core/remote/registration.h>

#include "sweep_budget_check.h"

#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibration/icorrector.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_table.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/deviceconstraints.h>
#include <dud/devices/vnabase.h>
#include <netcalc/calibration/correctortype.h>
#include <netcalc/calibration/errorterms.h>

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

namespace dud::core {

namespace {

// The measured data a data query names: S, R or T with the receiving and the source port, as
// S21 or S0201.
struct MeasureParameterText
{
    // A type of its own, not a bare MeasureParameter, so that the ScpiParameter specialisation
    // below can tie this spelling to it.
    MeasureParameter parameter;
};

// The error term a coefficient command names, as its measure type.
struct ErrorTermKeyword
{
    // One of the six correction term identifiers, filled in by the parser from a two-letter
    // keyword. setErrorTerm later compares it with the same constants.
    dud::id type;
};

// Reads the text into a measure type and two zero-based ports. S21 and S0201 both give receiving 1
// and source 0, and s21 is accepted too. S210 has three digits, matches neither length and gives
// an empty result.
std::optional<MeasureParameter> parseMeasureParameter(const std::string& text)
{
    // Static, so the pattern is built once and not for every query. The anchors make the whole
    // text count, and the two digit lengths guarantee that the digits can be halved evenly.
    static const QRegularExpression pattern(QStringLiteral("^([SRT])(\\d{2}|\\d{4})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return std::nullopt;
    // Matching ignores letter case but the captured letter keeps the case it was typed in, so it
    // is raised before the comparisons. The last branch below can only be T, as the pattern admits
    // no fourth letter.
    const QChar letter = match.capturedView(1).at(0).toUpper();
    const dud::id& type = letter == QLatin1Char('S')   ? constants::scattering()
                          : letter == QLatin1Char('R') ? constants::referenceType()
                                                       : constants::testType();
    const QStringView digits = match.capturedView(2);
    // Each port takes half of the digits: S21 splits into 2 and 1, while S1203 splits into 12 and
    // 03, which become ports 11 and 2.
    const qsizetype half = digits.size() / 2;
    const int receiving = digits.left(half).toInt() - 1;
    const int source = digits.mid(half).toInt() - 1;
    // Port 0 in the text becomes -1 and is refused here. There is no upper limit at this point;
    // sendMeasuredData later compares the parameter with those the measurement supports.
    if (receiving < 0 || source < 0)
        return std::nullopt;
    return MeasureParameter(type, vna::ScanPorts{receiving, source});
}

} // namespace

} // namespace dud::core

namespace dud::automation::details {
// The two specialisations must be declared before the handlers that use these types are
// instantiated. That is why dud::core is closed for them here and opened again below.
template <> struct ScpiParameter<dud::core::MeasureParameterText>
{
    static void parse(dud::core::MeasureParameterText& value, _scpi_t* context)
    {
        std::string text;
        ParameterType<std::string>::parse(text, context);
        const std::optional<dud::core::MeasureParameter> parameter = dud::core::parseMeasureParameter(text);
        // The assignment after this reads the optional without another test, so it relies on this
        // call not returning.
        if (!parameter)
            throwErrorOrDefault(context, 220);
        value.parameter = *parameter;
    }
};
template <> struct ScpiParameter<dud::core::ErrorTermKeyword>
{
    static void parse(dud::core::ErrorTermKeyword& value, _scpi_t* context)
    {
        using namespace dud::core;
        // The numbers are positions in the types array below, so the two lists must stay in the
        // same order: ET has number 3 and picks corrEt. A new keyword needs an entry in both and a
        // larger table size.
        static const ScpiKeywordTable<6> table =
            makeScpiKeywordTable<6>({{"ER", 0}, {"ED", 1}, {"ES", 2}, {"ET", 3}, {"EX", 4}, {"EL", 5}});
        static const dud::id* const types[] = {&constants::corrEr(), &constants::corrEd(),
                                               &constants::corrEs(), &constants::corrEt(),
                                               &constants::corrEx(), &constants::corrEl()};
        // The array is indexed directly, so the parser must deliver a number from 0 to 5.
        value.type = *types[parseScpiEnum(context, table)];
    }
};
} // namespace dud::automation::details

namespace dud::core {

namespace {

using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

ChannelController* channelControllerOf(CoreCommandsHost* plugin)
{
    return requireObject(requireObject(plugin)->channelController());
}

// Most channel commands here need a ratio measurement. For a measurement of another class the cast
// gives null, and requireObject deals with that as with a missing one.
RatioMeasurement* ratioMeasurementOf(CoreCommandsHost* plugin, int channel)
{
    return requireObject(qobject_cast<RatioMeasurement*>(channelFromSuffix(channel, plugin)->measurement()));
}

using automation::AutomationError;
using automation::IndexValue;
using automation::NumericSuffix;
using ComplexValues = QList<std::complex<double>>;
using vna::CorrectorType;

// Ports are zero-based here and the limit comes from the analyzer selected at the time of the
// call. With two ports, 0 and 1 pass and 2 is refused.
void checkPortIndex(CoreCommandsHost* plugin, int port)
{
    const devices::DeviceConstraints constraints = selectedVnaConstraints(plugin);
    if (port < 0 || port >= constraints.portsCount())
        throw AutomationError(remote_error::portOutOfRange);
}

// The measurement's data of a parameter it lists, sent while its lock is held.
void sendMeasuredData(IScpiClient* client, CoreCommandsHost* plugin, int channel,
                      const MeasureParameter& parameter)
{
    Measurement* measurement = requireObject(channelFromSuffix(channel, plugin)->measurement());
    // Only a parameter the measurement lists is fetched. This is also what stops a query such as
    // S99 on a small analyzer, which the text parser lets through.
    if (!measurement->supportedMeasureParams().contains(parameter))
        throw AutomationError(remote_error::notApplicable);
    // The guard is a local variable and must live until the sending is done; taking the data out
    // of it earlier would read them without the lock. If it holds no data, an empty list is sent
    // and no error raised.
    const DataGuard data = measurement->data(parameter);
    sendComplexData(client, data.get() ? *data : ComplexValues{});
}

// Maps a measure type to its uncorrected twin for the RAWData query. The types that
// MeasureParameterText can carry are exactly the three handled here; anything else, an error term
// for example, is refused.
const dud::id& rawCounterpart(const dud::id& type)
{
    if (type == constants::scattering())
        return constants::scatteringRaw();
    if (type == constants::testType())
        return constants::testRawType();
    if (type == constants::referenceType())
        return constants::referenceRawType();
    throw AutomationError(remote_error::notApplicable);
}

// Stores one error term in the channel's corrector builder. Nothing is applied to the measurement
// by this; the terms wait there until saveUserCalibration builds a corrector from them.
void setErrorTerm(CoreCommandsHost* plugin, int channel, const dud::id& term, int first, int second,
                  ComplexValues values)
{
    // Both ports are checked, though ER, ED and ES use only the first. The second must therefore
    // be a valid port for these terms as well.
    checkPortIndex(plugin, first);
    checkPortIndex(plugin, second);
    CorrectionManager* manager = requireObject(ratioMeasurementOf(plugin, channel)->correctionManager());
    // A reference, so the setters below write into the builder's own terms and not into a copy.
    vna::ErrorTerms& terms = manager->correctorBuilder().terms();
    // The list must have exactly as many values as the builder expects. If it expects 201, a list
    // of 200 is refused and the stored terms remain as they were.
    if (values.size() != terms.length())
        throw AutomationError(remote_error::notApplicable);
    // Only one branch runs, so the values are moved at most once. The first three terms belong to
    // one port, the other three to a pair of ports.
    if (term == constants::corrEr())
        terms.setErTerm(first, std::move(values));
    else if (term == constants::corrEd())
        terms.setEdTerm(first, std::move(values));
    else if (term == constants::corrEs())
        terms.setEsTerm(first, std::move(values));
    else if (term == constants::corrEt())
        terms.setEtTerm(first, second, std::move(values));
    else if (term == constants::corrEx())
        terms.setExTerm(first, second, std::move(values));
    else if (term == constants::corrEl())
        terms.setElTerm(first, second, std::move(values));
    else
        throw AutomationError(remote_error::notApplicable);
}

void setCalibrationMethod(CoreCommandsHost* plugin, int channel, CorrectorType type, std::vector<int> ports)
{
    // All ports are checked before the builder is touched, so one bad port leaves both the former
    // type and the former port list in place.
    for (int port : ports)
        checkPortIndex(plugin, port);
    CorrectionManager* manager = requireObject(ratioMeasurementOf(plugin, channel)->correctionManager());
    manager->correctorBuilder().setType(type);
    manager->correctorBuilder().setPorts(std::move(ports));
}

std::vector<int> portsOfList(const std::vector<IndexValue>& list)
{
    // The braces hold two iterators, which selects the range constructor; each IndexValue converts
    // to an int on the way and the order is kept.
    return {list.begin(), list.end()};
}

// The built user calibration becomes the channel's active corrector; the builder is empty after.
void saveUserCalibration(CoreCommandsHost* plugin, int channel)
{
    CorrectionManager* manager = requireObject(ratioMeasurementOf(plugin, channel)->correctionManager());
    // A null result means that the builder could make no corrector from what it was given. The
    // client is told so, and the active corrector stays as it is.
    std::unique_ptr<ICorrector> corrector = manager->correctorBuilder().build();
    if (!corrector)
        throw AutomationError(remote_error::objectMissing);
    const devices::VnaBase* vna = selectedVnaOrThrow(plugin);
    // The corrector is labelled with the model and serial number of the analyzer selected now and
    // with the time in UTC. This must happen before the next line, which gives ownership away.
    corrector->setCalibrationMeta({vna->modelName(), vna->serialNumber(), QDateTime::currentDateTimeUtc()});
    manager->appendCorrector(std::move(corrector), true);
}

// Gives the first word of the TYPE# reply. The one-port and two-port types have fixed words, while
// the N-port type takes its number from the port list: four ports give SOLT4.
std::string correctionTypeWord(const ICorrector& corrector)
{
    switch (corrector.type()) {
    case CorrectorType::FullOnePort:
        return "SOLT1";
    case CorrectorType::FullTwoPort:
        return "SOLT2";
    case CorrectorType::FullNPort:
        return "SOLT" + std::to_string(corrector.ports().size());
    case CorrectorType::ResponseShort:
        return "RESPS";
    case CorrectorType::ResponseOpen:
        return "RESPO";
    case CorrectorType::ResponseThru:
        return "RESPT";
    case CorrectorType::EnhancedResponse:
        return "1PATH";
    case CorrectorType::ResponseOpenShort:
        return "ROS";
    }
    return "NONE";
}

// Describes the correction that applies to one trace. The trace supplies the ports, the correction
// manager the active corrector for them, and the reply is its type word followed by its ports, for
// example SOLT2,1,2.
std::string correctionType(CoreCommandsHost* plugin, int channel, int trace)
{
    TraceView* view = traceFromSuffixes(channel, trace, plugin);
    // A trace without measured data behind it has no ports to look up. It ends in an error, which
    // keeps it apart from a measuring trace that is merely uncorrected and replies NONE.
    auto* measuring = dynamic_cast<MeasuringTraceBase*>(view->dataTrace());
    if (measuring == nullptr)
        throw AutomationError(remote_error::objectMissing);
    CorrectionManager* manager = requireObject(ratioMeasurementOf(plugin, channel)->correctionManager());
    const ICorrector* corrector = manager->activeCorrectorForPorts(measuring->ports());
    if (corrector == nullptr)
        return "NONE";
    std::string reply = correctionTypeWord(*corrector);
    // These are the ports of the corrector, which can be more than those of the trace. They are
    // kept zero-based and sent counted from 1.
    for (int port : corrector->ports())
        reply += ',' + std::to_string(port + 1);
    return reply;
}

// The user-calibration assembly: error terms and calibration methods, then SAVE.
void registerUserCalibrationCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    using Terms = Types<ErrorTermKeyword, IndexValue, IndexValue>;
    // The query and the setter below take different paths. The query reads the measurement's data
    // with the term as measure type; the setter writes into the corrector builder.
    commands.registerCommand(
        "SENSe#:CORRection:COEFficient[:DATA]?",
        makeHandler<WithClient, Types<IndexSuffix>, Terms>([plugin](IScpiClient* client, int channel,
                                                                    const ErrorTermKeyword& term,
                                                                    IndexValue first, IndexValue second) {
            // Checked first so that a port the analyzer lacks is reported as out of range;
            // sendMeasuredData would call it not applicable.
            checkPortIndex(plugin, first);
            checkPortIndex(plugin, second);
            sendMeasuredData(client, plugin, channel,
                             MeasureParameter(term.type, vna::ScanPorts{first, second}));
        }));
    // The values arrive by non-const reference, so the handler can move the list into the builder
    // without copying what may be a long array.
    commands.registerCommand("SENSe#:CORRection:COEFficient[:DATA]",
                             makeHandler<WithoutClient, Types<IndexSuffix>,
                                         Types<ErrorTermKeyword, IndexValue, IndexValue, ComplexValues>>(
                                 [plugin](int channel, const ErrorTermKeyword& term, IndexValue first,
                                          IndexValue second, ComplexValues& values) {
                                     setErrorTerm(plugin, channel, term.type, first, second,
                                                  std::move(values));
                                 }));
    using PortList = Types<std::vector<IndexValue>>;
    commands.registerCommand("SENSe#:CORRection:COEFficient:METHod:ERESponse",
                             makeHandler<WithoutClient, Types<IndexSuffix>, PortList>(
                                 [plugin](int channel, const std::vector<IndexValue>& ports) {
                                     setCalibrationMethod(plugin, channel, CorrectorType::EnhancedResponse,
                                                          portsOfList(ports));
                                 }));
    // Registers a method that takes a single port. The outer lambda holds commands by reference,
    // which is fine because it is called only within this function; the handler it registers
    // outlives the function and so captures plugin and type by value.
    const auto onePort = [plugin, &commands](const char* header, CorrectorType type) {
        commands.registerCommand(header, makeHandler<WithoutClient, Types<IndexSuffix>, Types<IndexValue>>(
                                             [plugin, type](int channel, IndexValue port) {
                                                 setCalibrationMethod(plugin, channel, type, {port.value});
                                             }));
    };
    onePort("SENSe#:CORRection:COEFficient:METHod[:RESPonse]:OPEN", CorrectorType::ResponseOpen);
    onePort("SENSe#:CORRection:COEFficient:METHod[:RESPonse]:SHORt", CorrectorType::ResponseShort);
    commands.registerCommand("SENSe#:CORRection:COEFficient:METHod[:RESPonse]:THRU",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<IndexValue, IndexValue>>(
                                 [plugin](int channel, IndexValue receiving, IndexValue source) {
                                     // The client names the receiving port first, but the method's
                                     // port list starts with the source. Parameters 2,1 therefore
                                     // give the list 0, 1.
                                     setCalibrationMethod(plugin, channel, CorrectorType::ResponseThru,
                                                          {source.value, receiving.value});
                                 }));
    commands.registerCommand("SENSe#:CORRection:COEFficient:METHod:SOLT#",
                             makeHandler<WithoutClient, Types<IndexSuffix, NumericSuffix>, PortList>(
                                 [plugin](int channel, int portCount, const std::vector<IndexValue>& ports) {
                                     // The number after SOLT must match the length of the list:
                                     // SOLT2 with three ports is refused. The suffix is a plain
                                     // count here, not an index, so it is not reduced by one. The
                                     // cast keeps the comparison signed.
                                     if (static_cast<long long>(ports.size()) != portCount)
                                         throw AutomationError(remote_error::notApplicable);
                                     // One and two ports have corrector types of their own; any
                                     // other count uses the general one, and the port list then
                                     // carries the number.
                                     const CorrectorType type = portCount == 1   ? CorrectorType::FullOnePort
                                                                : portCount == 2 ? CorrectorType::FullTwoPort
                                                                                 : CorrectorType::FullNPort;
                                     setCalibrationMethod(plugin, channel, type, portsOfList(ports));
                                 }));
    onePort("SENSe#:CORRection:COEFficient:METHod[:RESPonse]:ROS", CorrectorType::ResponseOpenShort);
    // The last step of the assembly. The terms and the method set before are gathered in the
    // builder and take effect only with this command.
    commands.registerCommand("SENSe#:CORRection:COEFficient:SAVE",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<>>(
                                 [plugin](int channel) { saveUserCalibration(plugin, channel); }));
}

} // namespace

// The handlers find their channel anew on each call from the suffix and the plugin, so channels
// can be added or removed between commands. Handlers that return a request's result pass the
// outcome on to the handler wrapper.
void registerChannelCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand(
        "DISPlay:SPLit", makeHandler<WithoutClient, Types<>, Types<int>>([plugin](int count) {
            ChannelController* controller = channelControllerOf(plugin);
            // The channels added start with one trace in one diagram at the analyzer's default points.
            const ChannelCollection& channels = *requireObject(controller->channels());
            // The present loads are kept apart from the planned ones, because the second check
            // below needs the state before as well as after.
            const std::vector<ChannelLoad> now = sweep_budget::loadsOf(channels);
            std::vector<ChannelLoad> loads = now;
            // The limit is applied before the present number is subtracted. With 2 channels and a
            // count of 4, two are added to the plan; with a count of 1 the result is negative, the
            // loop does not run and the plan equals the present state.
            const int added = std::min(count, ChannelController::maxChannelCount) - channels.size();
            // A new channel is assumed to have as many ports as the first present one, or 0 when
            // there is no channel to copy from.
            const ChannelLoad fresh{loads.empty() ? 0 : loads.front().ports,
                                    controller->constraints().defaultPointsCount(), 1, 1, 0};
            for (int i = 0; i < added; ++i)
                loads.push_back(fresh);
            // Both checks come before the request, so a refusal leaves the number of channels
            // unchanged.
            refuseBeyondSweepBudget(loads);
            refuseBeyondRoom(now, loads);
            // A count of 0 or below becomes 1, so this command does not ask for an empty set of
            // channels. The upper limit used above shapes only the estimate; the request receives
            // the count itself.
            return controller->requestSetChannelsCount(std::max(count, 1));
        }));
    commands.registerCommand(
        "DISPlay:SPLit?", makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
            client->reply(formatInteger(requireObject(channelControllerOf(plugin)->channels())->size()));
        }));
    commands.registerCommand("DISPlay:WINDow#:ACTivate",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<>>([plugin](int channel) {
                                 channelControllerOf(plugin)->activate(channelFromSuffix(channel, plugin));
                             }));
    commands.registerCommand(
        "DISPlay:WINDow:ACTivate?", makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
            // The controller counts channels from 0 and the commands from 1, so the reply matches
            // the number that the ACTivate command takes.
            client->reply(formatInteger(channelControllerOf(plugin)->activeChannelIndex() + 1));
        }));
    commands.registerCommand(
        "SENSe#:AVERage[:STATe]",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>([plugin](int channel, bool enabled) {
            return ratioMeasurementOf(plugin, channel)->requestSetAveragingEnabled(enabled);
        }));
    commands.registerCommand(
        "SENSe#:AVERage[:STATe]?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            // The flag converts to an integer, so the reply is 1 or 0.
            client->reply(formatInteger(ratioMeasurementOf(plugin, channel)->averagingEnabled()));
        }));
    commands.registerCommand(
        "SENSe#:AVERage:COUNt",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<int>>([plugin](int channel, int count) {
            // The count is not judged here; it goes to the measurement as sent, and the outcome of
            // the request is returned.
            return ratioMeasurementOf(plugin, channel)->requestSetTotalAverages(count);
        }));
    commands.registerCommand(
        "SENSe#:AVERage:COUNt?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(ratioMeasurementOf(plugin, channel)->totalAverages()));
        }));
    commands.registerCommand("SENSe#:AVERage:CLEar",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<>>([plugin](int channel) {
                                 return ratioMeasurementOf(plugin, channel)->requestResetAveraging();
                             }));
    commands.registerCommand(
        "SENSe#:DATA:RAWData?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<MeasureParameterText>>(
            [plugin](IScpiClient* client, int channel, const MeasureParameterText& text) {
                // Only the measure type is exchanged and the ports stay the same: S21 asks for the
                // raw scattering data from port 1 to port 2.
                const MeasureParameter raw(rawCounterpart(text.parameter.measureType()),
                                           text.parameter.ports());
                sendMeasuredData(client, plugin, channel, raw);
            }));
    commands.registerCommand(
        "SENSe#:DATA:CORRdata?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<MeasureParameterText>>(
            [plugin](IScpiClient* client, int channel, const MeasureParameterText& text) {
                // The parameter is used as parsed, without the change of type, which is the whole
                // difference from RAWData.
                sendMeasuredData(client, plugin, channel, text.parameter);
            }));
    registerUserCalibrationCommands(plugin, commands);
    commands.registerCommand("SENSe#:CORRection:TYPE#?",
                             makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
                                 [plugin](IScpiClient* client, int channel, int trace) {
                                     // Both suffixes count: the first picks the channel and the
                                     // second the trace within it.
                                     client->reply(correctionType(plugin, channel, trace));
                                 }));
    commands.registerCommand(
        "SENSe#:FREQuency:DATA?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            StimulusKeeper* keeper = requireObject(channelFromSuffix(channel, plugin)->stimulusKeeper());
            // The points are generated from the channel's current stimulus and not taken from
            // measured data, so they can be queried before any sweep has run.
            const auto points = requireObject(keeper->currentStimulus())->makeFrequencyPoints();
            std::vector<double> values;
            values.reserve(static_cast<std::size_t>(points ? points->size() : 0));
            // The pointer is tested here as well as in the reserve call, so a stimulus that yields
            // no points gives an empty list and no null access.
            for (int i = 0; points && i < points->size(); ++i)
                values.push_back(points->at(i));
            sendRealData(client, values);
        }));
}

} // namespace dud::core
