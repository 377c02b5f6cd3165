// The analyzer's trigger outputs: the event of the measurement cycle (hardware function) or the
// limit-test result (software function) each port signals, its state, polarity and pulse width,
// the list of ports and an immediate software trigger on chosen ports.
#include <dud/core/remote/registration.h>

#include <dud/core/devices/deviceselector.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/trigger/triggeroutputport.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/devices/controls.h>
#include <dud/devices/vnabase.h>

#include <string>
#include <vector>

namespace dud::core {

namespace {

// The output functions of the FUNCtion commands: the hardware functions BSET to MEAS with their
// values, and PLIM, the peak-limit result on the first two ports.
enum class TriggerOutputFunction : std::int32_t
{
    // toHardwareFunction and functionOf cast between these values and HardwareFunction, so
    // changing a number here would make the keyword select another function on the port.
    BSET = 0,
    BSAM = 1,
    ASAM = 2,
    RTRG = 3,
    ESWP = 4,
    MEAS = 5,
    // Has no hardware counterpart and must not be cast to one: setFunctionOfAll turns it into two
    // software functions, and toHardwareFunction refuses it.
    PLIM = 6
};

// The ","-joined pieces of an EVent parameter, every remaining parameter of the command.
struct SoftwareFunctionText
{
    std::string text;
};

} // namespace

// The specialization stands before the handlers that take this enum as a parameter, because a
// template has to be specialized before its first use.
template <> struct ScpiEnumTraits<TriggerOutputFunction>
{
    static const auto& table() { return keywords::triggerOutputFunction; }
};
template <> struct ScpiEnumTraits<TriggerOutputEnums::TriggerOutputPolarity>
{
    static const auto& table() { return keywords::triggerOutputPolarity; }
};
// Serves the replies of the EVent queries. Setting an event searches the same table directly in
// setEvent, so both directions share one set of keywords.
template <> struct ScpiEnumTraits<TriggerOutputEnums::TriggerOutputSoftwareFunction>
{
    static const auto& table() { return keywords::triggerOutputEvent; }
};

} // namespace dud::core

namespace dud::automation::details {
// Lets a handler take a keyword list as a single argument. It consumes all that is left of the
// command, so it can only be the last parameter of a handler.
template <> struct ScpiParameter<dud::core::SoftwareFunctionText>
{
    static void parse(dud::core::SoftwareFunctionText& value, _scpi_t* context)
    {
        // The count is taken once, before the loop, so reading the pieces cannot move the loop's
        // bound.
        const int remaining = parameterCount(context) - context->paramsRead;
        if (remaining < 0)
            throwErrorOrDefault(context, -220);
        // The pieces are appended, so text already in value would otherwise end up in front of
        // them. With no parameter left the text stays empty.
        value.text.clear();
        for (int i = 0; i < remaining; ++i) {
            // The comma goes before each piece but the first: the two parameters A and B give
            // "A,B", with no comma at either end.
            if (i > 0)
                value.text += ',';
            value.text += dud::core::readScpiKeywordText(context);
        }
    }
};
} // namespace dud::automation::details

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using FunctionType = TriggerOutputPort::FunctionType;
using HardwareFunction = TriggerOutputPort::HardwareFunction;
using SoftwareFunction = TriggerOutputPort::SoftwareFunction;
using OutputPolarity = TriggerOutputPort::Polarity;

// Host and controller each pass through requireObject before use. The lookup is repeated for every
// command, so no handler keeps a controller pointer.
TriggerOutputPortController* outputControllerOf(CoreCommandsHost* plugin)
{
    return requireObject(requireObject(plugin)->triggerOutputPortController());
}

TriggerOutputPortCollection* outputPortsOf(CoreCommandsHost* plugin)
{
    return requireObject(outputControllerOf(plugin)->ports());
}

// The port that the optional SELected node of the headers stands for.
TriggerOutputPort* activePortOf(CoreCommandsHost* plugin)
{
    return requireObject(outputControllerOf(plugin)->activePort());
}

// Finds a port by its zero-based index: the port that portNumbers lists as 2 is number 1 here.
// Null entries of the collection are skipped and a number without a port throws, so callers can
// use the result without a null check.
TriggerOutputPort* portFromSuffix(CoreCommandsHost* plugin, int number)
{
    for (TriggerOutputPort* port : *outputPortsOf(plugin))
        if (port && static_cast<long long>(port->portIndex()) == number)
            return port;
    throw AutomationError(remote_error::portOutOfRange);
}

// Works by value: RTRG is 3 and becomes the hardware function 3. PLIM is a limit-test result
// rather than an event of the measurement cycle, so it throws instead of being cast to 6.
HardwareFunction toHardwareFunction(TriggerOutputFunction function)
{
    if (function == TriggerOutputFunction::PLIM)
        throw AutomationError(remote_error::notApplicable);
    return static_cast<HardwareFunction>(function);
}

// Sets the type along with the function, so a port that signalled a limit-test result goes over to
// the measurement cycle.
void setHardware(TriggerOutputPort* port, TriggerOutputFunction function)
{
    port->setFunctionType(FunctionType::Hardware);
    port->setHardwareFunction(toHardwareFunction(function));
}

// The counterpart of setHardware: without the change of type the port would go on as a hardware
// output and outputEventOf would refuse to report the function.
void setSoftware(TriggerOutputPort* port, SoftwareFunction function)
{
    port->setFunctionType(FunctionType::Software);
    port->setSoftwareFunction(function);
}

// Every port; PLIM signals the limit test's pass on port index 0 and its fail on index 1.
void setFunctionOfAll(CoreCommandsHost* plugin, TriggerOutputFunction function)
{
    TriggerOutputPortCollection* ports = outputPortsOf(plugin);
    if (function == TriggerOutputFunction::PLIM) {
        // Both ports are looked up before either is changed, so if one is absent the error leaves
        // both as they were. Ports with a higher index keep their function under PLIM.
        TriggerOutputPort* pass = portFromSuffix(plugin, 0);
        TriggerOutputPort* fail = portFromSuffix(plugin, 1);
        setSoftware(pass, SoftwareFunction::PeakLimitPass);
        setSoftware(fail, SoftwareFunction::PeakLimitFail);
        return;
    }
    // PLIM has returned above, so the conversion in setHardware cannot throw halfway through the
    // ports.
    for (TriggerOutputPort* port : *ports)
        if (port)
            setHardware(port, function);
}

// The comma-joined text is looked up as a whole, so an event whose keyword consists of several
// comma-separated parts matches one table entry.
void setEvent(TriggerOutputPort* port, const SoftwareFunctionText& event)
{
    port->setFunctionType(FunctionType::Software);
    port->setSoftwareFunction(
        static_cast<SoftwareFunction>(findScpiEnumValue(event.text, keywords::triggerOutputEvent)));
}

// A port of the hardware type signals no event, so the query fails rather than report a software
// function that is not in effect.
std::string outputEventOf(const TriggerOutputPort* port)
{
    if (port->functionType() != FunctionType::Software)
        throw AutomationError(remote_error::notApplicable);
    return scpiEnumKeyword(port->softwareFunction());
}

// Reverses the cast of toHardwareFunction: the stored value 3 becomes RTRG and is answered with
// that entry's keyword.
std::string functionOf(const TriggerOutputPort* port)
{
    return scpiEnumKeyword(static_cast<TriggerOutputFunction>(port->hardwareFunction()));
}

// Gives one-based numbers: the indexes 0, 1 and 2 are listed as "1,2,3". Without ports the text is
// empty.
std::string portNumbers(CoreCommandsHost* plugin)
{
    std::string text;
    // The comma depends on the text so far, not on the position, so a null entry at the start
    // leaves no leading comma.
    for (TriggerOutputPort* port : *outputPortsOf(plugin))
        if (port)
            text += (text.empty() ? "" : ",") + std::to_string(port->portIndex() + 1);
    return text;
}

// Fires a software trigger on the listed ports (zero-based port indexes) that offer it.
void fireImmediate(CoreCommandsHost* plugin, const std::vector<int>& indexes)
{
    // The functions are collected first and handed over in a single fire call, so an index without
    // a port throws before any port has been triggered.
    std::vector<sdk::ITriggerImmediateFunction*> functions;
    // The indexes reach portFromSuffix without a shift, so 0 means the port that portNumbers lists
    // as 1. An index given twice adds its function twice.
    for (int index : indexes) {
        TriggerOutputPort* port = portFromSuffix(plugin, index);
        // A port without the feature is passed over silently, unlike an index that has no port. If
        // this drops every port, fire is still called, with an empty list.
        if (!port->availableFeatures().testFlag(TriggerOutputPort::Feature::SoftwareTrigger))
            continue;
        functions.push_back(requireObject(port->immediateFunction()));
    }
    devices::VnaBase* vna = selectedVnaOrThrow(plugin);
    requireObject(vna->triggerControl())->fire(functions);
}

// A port setting: the form for every port, the one for a numbered port and the two queries.
template <class Parameter> struct OutputSetting
{
    const char* all;
    const char* numbered;
    const char* selectedQuery;
    const char* numberedQuery;
    // Plain function pointers, so the lambdas given for set and reply must not capture anything.
    // The port comes in as an argument instead.
    void (*set)(TriggerOutputPort*, Parameter);
    std::string (*reply)(const TriggerOutputPort*);
};

// Registers the four commands of one setting. Setting and asking differ when no port is numbered:
// the setter goes to every port, while the query answers for the active port alone.
template <class Parameter>
void registerOutputSetting(CoreCommandsHost* plugin, automation::ScpiCommands& commands,
                           const OutputSetting<Parameter>& setting)
{
    // The handlers capture copies of the two pointers and not the reference to setting, so they do
    // not depend on how long that object lives.
    const auto set = setting.set;
    const auto reply = setting.reply;
    commands.registerCommand(
        setting.all, makeHandler<WithoutClient, Types<>, Types<Parameter>>([plugin, set](Parameter value) {
            // The ports are fetched when the command runs, not at registration, so the loop covers
            // those present at that moment.
            for (TriggerOutputPort* port : *outputPortsOf(plugin))
                if (port)
                    set(port, value);
        }));
    commands.registerCommand(
        setting.numbered,
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<Parameter>>(
            [plugin, set](int number, Parameter value) { set(portFromSuffix(plugin, number), value); }));
    commands.registerCommand(setting.selectedQuery,
                             makeHandler<WithClient, Types<>, Types<>>([plugin, reply](IScpiClient* client) {
                                 client->reply(reply(activePortOf(plugin)));
                             }));
    commands.registerCommand(setting.numberedQuery,
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                                 [plugin, reply](IScpiClient* client, int number) {
                                     client->reply(reply(portFromSuffix(plugin, number)));
                                 }));
}

// The flag is answered as an integer, so an enabled port replies 1 and a disabled one 0.
const OutputSetting<bool> state{
    "TRIGger:OUTPut:STATe",
    "TRIGger:OUTPut:PORT#:STATe",
    "TRIGger:OUTPut[:SELected]:STATe?",
    "TRIGger:OUTPut:PORT#:STATe?",
    [](TriggerOutputPort* port, bool enabled) { port->setIsEnabled(enabled); },
    [](const TriggerOutputPort* port) { return formatInteger(port->isEnabled()); }};
// The keyword is wrapped in std::string so that the lambda's return type fits the reply pointer,
// which a captureless lambda must match to convert.
const OutputSetting<OutputPolarity> polarity{
    "TRIGger:OUTPut:POLarity",
    "TRIGger:OUTPut:PORT#:POLarity",
    "TRIGger:OUTPut[:SELected]:POLarity?",
    "TRIGger:OUTPut:PORT#:POLarity?",
    [](TriggerOutputPort* port, OutputPolarity value) { port->setPolarity(value); },
    [](const TriggerOutputPort* port) { return std::string(scpiEnumKeyword(port->polarity())); }};
// The parsed width goes to the port without scaling or a range check here, and the query formats
// what the port then holds.
const OutputSetting<double> pulseWidth{
    "TRIGger:OUTPut:PWIDth",
    "TRIGger:OUTPut:PORT#:PWIDth",
    "TRIGger:OUTPut[:SELected]:PWIDth?",
    "TRIGger:OUTPut:PORT#:PWIDth?",
    [](TriggerOutputPort* port, double width) { port->setPulseWidth(width); },
    [](const TriggerOutputPort* port) { return formatReal(port->pulseWidth()); }};

} // namespace

// Each handler keeps the plain plugin pointer and resolves ports through it on every call, so the
// host must outlive the registered commands.
void registerTriggerOutputCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand("TRIGger:OUTPut:PORTs?",
                             makeHandler<WithClient, Types<>, Types<>>(
                                 [plugin](IScpiClient* client) { client->reply(portNumbers(plugin)); }));
    commands.registerCommand(
        "TRIGger:OUTPut:IMMEdiate",
        makeHandler<WithoutClient, Types<>, Types<std::vector<int>>>(
            [plugin](const std::vector<int>& indexes) { fireImmediate(plugin, indexes); }));
    // The only form that accepts PLIM, since the pass and fail signals need two ports.
    commands.registerCommand(
        "TRIGger:OUTPut:FUNCtion",
        makeHandler<WithoutClient, Types<>, Types<TriggerOutputFunction>>(
            [plugin](TriggerOutputFunction function) { setFunctionOfAll(plugin, function); }));
    // Goes straight to setHardware, so one numbered port takes the functions BSET to MEAS; a
    // single limit-test result is chosen with EVent.
    commands.registerCommand("TRIGger:OUTPut:PORT#:FUNCtion",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<TriggerOutputFunction>>(
                                 [plugin](int number, TriggerOutputFunction function) {
                                     setHardware(portFromSuffix(plugin, number), function);
                                 }));
    commands.registerCommand("TRIGger:OUTPut[:SELected]:FUNCtion?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(functionOf(activePortOf(plugin)));
                             }));
    commands.registerCommand(
        "TRIGger:OUTPut:PORT#:FUNCtion?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int number) {
            client->reply(functionOf(portFromSuffix(plugin, number)));
        }));
    // The three calls differ only in their parameter type, which the template deduces from the
    // setting.
    registerOutputSetting(plugin, commands, state);
    registerOutputSetting(plugin, commands, polarity);
    registerOutputSetting(plugin, commands, pulseWidth);
    // Without a port number EVent changes the active port alone, whereas FUNCtion and the settings
    // above change every port.
    commands.registerCommand(
        "TRIGger:OUTPut[:SELected]:EVent",
        makeHandler<WithoutClient, Types<>, Types<SoftwareFunctionText>>(
            [plugin](const SoftwareFunctionText& event) { setEvent(activePortOf(plugin), event); }));
    commands.registerCommand("TRIGger:OUTPut:PORT#:EVent",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<SoftwareFunctionText>>(
                                 [plugin](int number, const SoftwareFunctionText& event) {
                                     setEvent(portFromSuffix(plugin, number), event);
                                 }));
    // Answers only while the active port has the software type; after a FUNCtion command with a
    // hardware function it ends in notApplicable.
    commands.registerCommand("TRIGger:OUTPut[:SELected]:EVent?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(outputEventOf(activePortOf(plugin)));
                             }));
    commands.registerCommand(
        "TRIGger:OUTPut:PORT#:EVent?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int number) {
            client->reply(outputEventOf(portFromSuffix(plugin, number)));
        }));
}

} // namespace dud::core
