// The analyzer's external trigger inputs: trigger on each point or each sweep, delay, slope and
// position, for every input, the active one, or one by its number.
#include <dud/core/remote/registration.h>

#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/trigger/triggerinputport.h>
#include <dud/core/trigger/triggerinputportcontroller.h>

#include <string>

namespace dud::core {

// This and the next specialization come before the handlers and replies that use these enums,
// because a specialization must be declared before its first instantiation.
template <> struct ScpiEnumTraits<TriggerInputEnums::Polarity>
{
    static const auto& table() { return keywords::triggerInputPolarity; }
};
template <> struct ScpiEnumTraits<TriggerInputEnums::Position>
{
    static const auto& table() { return keywords::triggerInputPosition; }
};

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using Event = TriggerInputEnums::Event;
using InputPolarity = TriggerInputEnums::Polarity;
using Position = TriggerInputEnums::Position;

TriggerInputPortController* inputControllerOf(CoreCommandsHost* plugin)
{
    return requireObject(requireObject(plugin)->triggerInputPortController());
}

TriggerInputPortCollection* inputPortsOf(CoreCommandsHost* plugin)
{
    return requireObject(inputControllerOf(plugin)->model());
}

// Having no active port is reported as a port out of range, so the queries without a port number
// fail with an error instead of answering a default.
TriggerInputPort* activeTriggerInputPortOrThrow(CoreCommandsHost* plugin)
{
    TriggerInputPort* port = inputControllerOf(plugin)->activePort();
    if (port == nullptr)
        throw AutomationError(remote_error::portOutOfRange);
    return port;
}

// Matches the port's own index, not its place in the collection, so gaps and null entries do no
// harm. The port that formatPortNumbers lists as 2 is the one found here for number 1.
TriggerInputPort* triggerInputPortFromSuffix(CoreCommandsHost* plugin, int number)
{
    for (TriggerInputPort* port : *inputPortsOf(plugin)) {
        if (port && port->portIndex() == number)
            return port;
    }
    // Reached when no port carries the number, which includes an empty collection.
    throw AutomationError(remote_error::portOutOfRange);
}

// Lists the ports counting from one, separated by commas: indexes 0, 1 and 3 give "1,2,4". Null
// entries are skipped without leaving an empty place, and with no ports the text is empty.
std::string formatPortNumbers(CoreCommandsHost* plugin)
{
    std::string text;
    for (TriggerInputPort* port : *inputPortsOf(plugin)) {
        if (port)
            text += (text.empty() ? "" : ",") + std::to_string(port->portIndex() + 1);
    }
    return text;
}

// A setting: its setter and its reply.
template <class T> struct InputSetting
{
    // Written without a port number, a setting goes to all ports, whereas the query in the next
    // field reads the active port alone.
    const char* all;
    const char* active;
    const char* numbered;
    const char* numberedQuery;
    // The setter returns nothing, so the set handlers have no future to hand back.
    void (TriggerInputPort::*set)(T);
    // A plain function pointer, so the lambdas given for it below must not capture anything.
    std::string (*reply)(const TriggerInputPort*);
};

// T is the type the port stores and Parameter the type the command takes; convert bridges the two.
// The numbered flag picks which pair of commands is registered, so a setting needs two calls to
// get all four.
template <class T, class Parameter>
void registerInputSetting(CoreCommandsHost* plugin, automation::ScpiCommands& commands,
                          const InputSetting<T>& setting, T (*convert)(Parameter), bool numbered)
{
    // Copied out so that the handlers capture the bare pointers by value and do not hold on to the
    // setting reference.
    const auto set = setting.set;
    const auto reply = setting.reply;
    if (!numbered) {
        commands.registerCommand(setting.all, makeHandler<WithoutClient, Types<>, Types<Parameter>>(
                                                  [plugin, set, convert](Parameter value) {
                                                      // With no ports the loop does nothing and the
                                                      // command succeeds, although the matching query
                                                      // would then throw for want of an active port.
                                                      for (TriggerInputPort* port : *inputPortsOf(plugin))
                                                          if (port)
                                                              (port->*set)(convert(value));
                                                  }));
        commands.registerCommand(
            setting.active, makeHandler<WithClient, Types<>, Types<>>([plugin, reply](IScpiClient* client) {
                client->reply(reply(activeTriggerInputPortOrThrow(plugin)));
            }));
        return;
    }
    // The port is looked up on each command, so a number with no port fails when the command is
    // used and not at registration.
    commands.registerCommand(setting.numbered,
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<Parameter>>(
                                 [plugin, set, convert](int number, Parameter value) {
                                     (triggerInputPortFromSuffix(plugin, number)->*set)(convert(value));
                                 }));
    commands.registerCommand(setting.numberedQuery,
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                                 [plugin, reply](IScpiClient* client, int number) {
                                     client->reply(reply(triggerInputPortFromSuffix(plugin, number)));
                                 }));
}

// The one setting whose command type differs from the stored type: the client sends a flag and the
// port keeps an Event. The reply compares with OnPoint, so any other event reads as false.
const InputSetting<Event> point{
    "TRIGger[:SEQuence]:POINt",
    "TRIGger[:SEQuence]:POINt?",
    "TRIGger[:SEQuence]:EXTernal:PORT#:POINt",
    "TRIGger[:SEQuence]:EXTernal:PORT#:POINt?",
    &TriggerInputPort::setTriggerEvent,
    [](const TriggerInputPort* port) { return formatInteger(port->triggerEvent() == Event::OnPoint); }};
const InputSetting<double> delay{
    "TRIGger[:SEQuence]:EXTernal:DELay",
    "TRIGger[:SEQuence]:EXTernal:DELay?",
    "TRIGger[:SEQuence]:EXTernal:PORT#:DELay",
    "TRIGger[:SEQuence]:EXTernal:PORT#:DELay?",
    &TriggerInputPort::setDelaySeconds,
    [](const TriggerInputPort* port) { return formatReal(port->delaySeconds()); }};
const InputSetting<InputPolarity> slope{
    "TRIGger[:SEQuence]:EXTernal:SLOPe",
    "TRIGger[:SEQuence]:EXTernal:SLOPe?",
    "TRIGger[:SEQuence]:EXTernal:PORT#:SLOPe",
    "TRIGger[:SEQuence]:EXTernal:PORT#:SLOPe?",
    &TriggerInputPort::setPolarity,
    [](const TriggerInputPort* port) { return scpiEnumKeyword(port->polarity()); }};
const InputSetting<Position> position{
    "TRIGger[:SEQuence]:EXTernal:POSition",
    "TRIGger[:SEQuence]:EXTernal:POSition?",
    "TRIGger[:SEQuence]:EXTernal:PORT#:POSition",
    "TRIGger[:SEQuence]:EXTernal:PORT#:POSition?",
    &TriggerInputPort::setPosition,
    [](const TriggerInputPort* port) { return scpiEnumKeyword(port->position()); }};

// Inverse of the comparison in the reply of point: true becomes OnPoint, false OnSweep.
Event inputEventOf(bool onPoint)
{
    return onPoint ? Event::OnPoint : Event::OnSweep;
}
// Identity conversion for the settings whose command type is already the stored type, so that they
// fit the convert parameter of registerInputSetting.
template <class T> T same(T value)
{
    return value;
}

// The template arguments are spelled out to show both types of each setting. A new setting needs
// its table entry above and a line here, and then gets both the plain and the numbered forms.
void registerAll(CoreCommandsHost* plugin, automation::ScpiCommands& commands, bool numbered)
{
    registerInputSetting<Event, bool>(plugin, commands, point, &inputEventOf, numbered);
    registerInputSetting<double, double>(plugin, commands, delay, &same<double>, numbered);
    registerInputSetting<InputPolarity, InputPolarity>(plugin, commands, slope, &same<InputPolarity>,
                                                       numbered);
    registerInputSetting<Position, Position>(plugin, commands, position, &same<Position>, numbered);
}

} // namespace

void registerTriggerExternalCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    // The first pass registers the commands without a port number, the one at the end those with
    // PORT#. Four settings with two commands each make eight per pass.
    registerAll(plugin, commands, false);
    commands.registerCommand("TRIGger[:SEQuence]:EXTernal:PORTs?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 // Built anew for each query, so the answer follows the ports in
                                 // the collection at that moment.
                                 client->reply(formatPortNumbers(plugin));
                             }));
    registerAll(plugin, commands, true);
}

} // namespace dud::core
