// The mechanical calibration of a channel: the kit, the method and its ports, the standards one by
// one, the subclass, saving the result as the channel's active correction, and whether standards
// are measured on the free-running trigger.
#include <dud/core/remote/registration.h>

#include <dud/core/calibrationworkflow/automationcalibration.h>
#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/remote/calibration_errors.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/when_all.h>
#include <dud/utils/error.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IndexValue;
using automation::IScpiClient;
using automation::NumericSuffix;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using calibration::ClassType;
using Code = AutomationCalibration::ErrorCode;

// One number for a calibration whose data is gone, whether SAVE finds nothing collected or a
// running measurement of a standard is dropped.
constexpr short calibrationUnavailable = 240;

// Gives the error number for codes that need no text of their own. A code not listed falls to the
// missing-object number, so a new code that deserves another number needs its own case here.
short automationErrorNumber(Code code)
{
    switch (code) {
    case Code::InvalidChannelIndex:
        return remote_error::channelOutOfRange;
    case Code::InvalidPortIndex:
        return 221;
    case Code::InvalidKitIndex:
        return 220;
    case Code::SubclassMismatch:
        return 225;
    case Code::CalibrationDataUnavailable:
        return calibrationUnavailable;
    default:
        return remote_error::objectMissing;
    }
}

// A port named twice makes no calibration: 220 before anything is chosen or measured.
std::vector<int> portList(std::vector<int> ports)
{
    // Equal ports are neighbours only after sorting, so a copy is sorted and the caller's order is
    // returned untouched: {2, 0, 2} sorts to {0, 2, 2} and is refused, while {1, 0} comes back as
    // {1, 0}. That order matters to the callers that pass the second port first.
    std::vector<int> sorted = ports;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        throw AutomationError(220);
    return ports;
}

} // namespace

// Splits the outcome of a calibration request: work that was started comes back as its future for
// the command to wait on, and a refusal is thrown as the client's error. Every case of the switch
// throws, so no return follows it; a new case must throw as well.
QFuture<void> throwOnAutomationCalibrationError(const AutomationCalibration::Result& result)
{
    // A result with a value holds the future of the started work. Its later failure or
    // cancellation is not seen here; measure deals with cancellation separately.
    if (result)
        return *result;
    switch (const Code code = result.error().value()) {
    case Code::NoCalibrationKit:
        throw AutomationError(remote_error::objectMissing,
                              "no calibration kit selected (SENS:CORR:COLL:CKIT chooses one)");
    // The solver's failures are the error terms that could not be calculated (200); the text says
    // which failure it was.
    case Code::CalibrationIncomplete:
        throw AutomationError(remote_error::objectMissing, "a standard the method needs was not measured");
    case Code::StandardsAlike:
        throw AutomationError(remote_error::objectMissing,
                              "the standards measured alike; connect each standard before measuring it");
    // Only a chain of more than two errors has a reason beneath the code, and its last entry is
    // the one quoted. With one or two entries the number goes out without text.
    case Code::ErrorTermsCalculationFailed:
        // The solver's reason, when it gave one, follows the code: e.g. how to make an unknown
        // thru's sign tellable.
        if (const auto chain = utils::errorChain(result.error()); chain.size() > 2) {
            std::string reason = chain.back()->message();
            // The reason is made to start in lower case like the other texts here. The empty check
            // guards front(), and the cast to unsigned char is needed because tolower is undefined
            // for negative char values.
            if (!reason.empty())
                reason.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
            throw AutomationError(remote_error::objectMissing, reason);
        }
        throw AutomationError(remote_error::objectMissing);
    case Code::CalibrationDataUnavailable:
        throw AutomationError(calibrationUnavailable,
                              "nothing is collected for the channel's calibration (no standard was measured "
                              "since the start, the last SAVE, or a kit, analyzer or sweep change)");
    // The remaining codes go out with their number alone. InvalidPortCount, for example, ends as
    // the missing-object number, which is why SAVE catches it earlier to add a text.
    default:
        throw AutomationError(automationErrorNumber(code));
    }
}

namespace {

// Turns the chosen type into the word TYPE? replies. The port count decides first: without ports
// the answer is NONE whatever the type says. For a full calibration the count becomes part of the
// word, so three ports give SOLT3, matching the SOLT# header that chose them.
std::string methodWord(CalibrationType type, std::size_t portCount)
{
    if (portCount == 0)
        return "NONE";
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a new type; until it has a word, such a type falls through to NONE.
    switch (type) {
    case CalibrationType::FullOnePort:
        return "SOLT1";
    case CalibrationType::FullNPort:
        return fmt::format("SOLT{}", portCount);
    case CalibrationType::ResponseShort:
        return "RESPS";
    case CalibrationType::ResponseOpen:
        return "RESPO";
    case CalibrationType::ResponseThru:
        return "RESPT";
    case CalibrationType::OnePathNPort:
        return "1PATH";
    case CalibrationType::ResponseOpenShort:
        return "ROS";
    case CalibrationType::TRL:
        break; // no method command chooses it: outside the method words
    }
    return "NONE";
}

} // namespace

// The two shared lambdas hold nothing but the host pointer, so each handler can take its own copy.
// Calibration objects are looked up on every call, and the host must outlive the commands.
void registerCalibrationCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    using Channel = Types<IndexSuffix>;
    // Common path of all method commands: the request is made, and its refusal is thrown or its
    // future returned. Callers pass zero-based ports that portList has already checked for
    // duplicates.
    auto choose = [plugin](CalibrationType type, int channel, const std::vector<int>& ports) {
        return throwOnAutomationCalibrationError(
            automationCalibrationOrThrow(plugin)->requestChooseCalibration(type, channel, ports));
    };
    // Common path of all standards. A refusal to start is thrown at once from here; a measurement
    // that starts and is then cancelled ends as 240 with the text below, while a failure of its
    // own passes on unchanged.
    auto measure = [plugin](ClassType classType, int channel, const std::vector<int>& ports) {
        QFuture<void> measured = throwOnAutomationCalibrationError(
            automationCalibrationOrThrow(plugin)->requestMeasureStandard(classType, channel, ports));
        // Cancelled when the channel's collection is dropped (SAVE, a kit or analyzer change).
        return cancellationAsError(measured, plugin->context(), calibrationUnavailable,
                                   "the measurement of the standard was dropped before it ended (a SAVE, a "
                                   "kit or analyzer change, or the analyzer was lost)");
    };

    // The kit number is a plain int and not an IndexValue: it goes on as the client wrote it, and
    // the query replies it without adding one. Changing only one of the two would break the round
    // trip.
    commands.registerCommand("SENSe:CORRection:COLLect:CKIT[:SELect]",
                             makeHandler<WithoutClient, Types<>, Types<int>>([plugin](int index) {
                                 return throwOnAutomationCalibrationError(
                                     automationCalibrationOrThrow(plugin)->setKitIndex(index));
                             }));
    commands.registerCommand("SENSe:CORRection:COLLect:CKIT[:SELect]?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(
                                     std::to_string(automationCalibrationOrThrow(plugin)->kitIndex()));
                             }));
    // The three standards measured at a single port differ only in header and class, so one loop
    // registers them.
    const std::pair<const char*, ClassType> reflections[] = {
        {"SENSe#:CORRection:COLLect[:ACQuire]:LOAD", ClassType::Load},
        {"SENSe#:CORRection:COLLect[:ACQuire]:OPEN", ClassType::Open},
        {"SENSe#:CORRection:COLLect[:ACQuire]:SHORt", ClassType::Short},
    };
    for (const auto& [header, classType] : reflections) {
        // The class is captured by copy because the table is local and gone by the time a command
        // runs.
        commands.registerCommand(header, makeHandler<WithoutClient, Channel, Types<IndexValue>>(
                                             [measure, classType](int channel, IndexValue port) {
                                                 return measure(classType, channel, portList({port}));
                                             }));
    }
    commands.registerCommand("SENSe#:CORRection:COLLect[:ACQuire]:THRU",
                             makeHandler<WithoutClient, Channel, Types<IndexValue, IndexValue>>(
                                 [measure](int channel, IndexValue a, IndexValue b) {
                                     // The second port is passed first: THRU 1,2 gives {1, 0}, and
                                     // portList keeps that order. ERESponse and the THRU response
                                     // method build their lists the same way, so the measured
                                     // standard and the chosen method name the ports alike; change
                                     // all three together. THRU 1,1 is refused with 220 before
                                     // anything is measured.
                                     return measure(ClassType::Thru, channel, portList({b, a}));
                                 }));
    commands.registerCommand("SENSe#:CORRection:COLLect:METHod:ERESponse",
                             makeHandler<WithoutClient, Channel, Types<IndexValue, IndexValue>>(
                                 [choose](int channel, IndexValue a, IndexValue b) {
                                     // Order carries meaning for a one-path calibration, since its
                                     // two ports play different parts; ERESponse 1,2 hands on {1,
                                     // 0}.
                                     return choose(CalibrationType::OnePathNPort, channel, portList({b, a}));
                                 }));
    commands.registerCommand(
        "SENSe#:CORRection:COLLect:METHod[:RESPonse]:OPEN",
        makeHandler<WithoutClient, Channel, Types<IndexValue>>([choose](int channel, IndexValue port) {
            return choose(CalibrationType::ResponseOpen, channel, portList({port}));
        }));
    commands.registerCommand(
        "SENSe#:CORRection:COLLect:METHod[:RESPonse]:SHORt",
        makeHandler<WithoutClient, Channel, Types<IndexValue>>([choose](int channel, IndexValue port) {
            return choose(CalibrationType::ResponseShort, channel, portList({port}));
        }));
    // The number after SOLT is a count of ports and not an index, hence NumericSuffix beside the
    // zero-based channel suffix.
    commands.registerCommand(
        "SENSe#:CORRection:COLLect:METHod:SOLT#",
        makeHandler<WithoutClient, Types<IndexSuffix, NumericSuffix>, Types<std::vector<IndexValue>>>(
            [choose](int channel, int n, const std::vector<IndexValue>& ports) {
                // The count in the header must match the list: SOLT2 1,2 passes, SOLT3 1,2 is
                // refused with 220. The sign is tested first because a negative n cast to size_t
                // would become a huge number.
                if (n < 0 || static_cast<std::size_t>(n) != ports.size())
                    throw AutomationError(220);
                // One port selects the one-port type and any other count the N-port type, the same
                // split methodWord undoes for TYPE?. The list is copied into plain ints for
                // portList, which then refuses a repeated port such as SOLT2 1,1.
                return choose(n == 1 ? CalibrationType::FullOnePort : CalibrationType::FullNPort, channel,
                              portList(std::vector<int>(ports.begin(), ports.end())));
            }));
    commands.registerCommand("SENSe#:CORRection:COLLect:METHod[:RESPonse]:THRU",
                             makeHandler<WithoutClient, Channel, Types<IndexValue, IndexValue>>(
                                 [choose](int channel, IndexValue a, IndexValue b) {
                                     return choose(CalibrationType::ResponseThru, channel, portList({b, a}));
                                 }));
    commands.registerCommand(
        "SENSe#:CORRection:COLLect:METHod:TYPE?",
        makeHandler<WithClient, Channel, Types<>>([plugin](IScpiClient* client, int channel) {
            const AutomationCalibration* calibration = automationCalibrationOrThrow(plugin);
            // The type alone cannot tell that no method is chosen, so the number of chosen ports
            // goes along and zero of them yields NONE.
            client->reply(methodWord(calibration->choosenCalibrationType(channel),
                                     calibration->choosenCalibrationPorts(channel).size()));
        }));
    commands.registerCommand(
        "SENSe#:CORRection:COLLect:SAVE", makeHandler<WithoutClient, Channel, Types<>>([plugin](int channel) {
            // The result is kept and looked at before the general translation, because here the
            // channel is known and two refusals can be explained with its number. The general
            // function would throw for them first and lose that text.
            const AutomationCalibration::Result applied =
                automationCalibrationOrThrow(plugin)->requestApplyCalibration(channel);
            // What is missing, said for the channel: nothing collected at all, or standards without a method.
            if (!applied && applied.error().value() == Code::CalibrationDataUnavailable)
                throw AutomationError(
                    calibrationUnavailable,
                    fmt::format("no standard is collected for the calibration of channel {0} (none was measured "
                                "since the start, the last SAVE, or a kit, analyzer or sweep change): choose "
                                "a method (SENS{0}:CORR:COLL:METH) and measure its standards before SAVE",
                                channel + 1));
            // In SAVE this code means that no method, and so no ports, were chosen. The number
            // equals the one the general translation would give; only the explanation is added.
            // The channel index is zero-based, so index 0 is written as SENS1.
            if (!applied && applied.error().value() == Code::InvalidPortCount)
                throw AutomationError(remote_error::objectMissing,
                                      fmt::format("no calibration method is chosen for channel {0}: "
                                                  "SENS{0}:CORR:COLL:METH chooses one and its ports",
                                                  channel + 1));
            // Anything else takes the general way: other refusals are thrown, and on success the
            // returned future keeps SAVE open until that work has ended.
            return throwOnAutomationCalibrationError(applied);
        }));
    commands.registerCommand(
        "SENSe#:CORRection:COLLect[:ACQuire]:SUBClass?",
        makeHandler<WithClient, Channel, Types<>>([plugin](IScpiClient* client, int channel) {
            // Subclasses are zero-based inside and counted from 1 by the client, so index 0 is
            // replied as 1; the set form below subtracts the one again.
            client->reply(std::to_string(automationCalibrationOrThrow(plugin)->subclassIndex(channel) + 1));
        }));
    commands.registerCommand(
        "SENSe#:CORRection:COLLect[:ACQuire]:SUBClass",
        makeHandler<WithoutClient, Channel, Types<int>>([plugin](int channel, int number) {
            // The argument is a plain int, so its lower bound is checked by hand: 0 would
            // otherwise go on as index -1. The upper bound is left to requestSetSubclassIndex,
            // whose refusal is thrown by the translation.
            if (number < 1)
                throw AutomationError(-222);
            return throwOnAutomationCalibrationError(
                automationCalibrationOrThrow(plugin)->requestSetSubclassIndex(channel, number - 1));
        }));
    commands.registerCommand(
        "SENSe#:CORRection:TRIGger:FREE[:STATe]",
        makeHandler<WithoutClient, Channel, Types<bool>>([plugin](int channel, bool free) {
            // On selects the internal source, on which standards are measured free-running; off
            // hands them back to the system trigger. The setter takes an int, hence the cast.
            const auto source =
                free ? CalibrationEnums::TriggerSource::Internal : CalibrationEnums::TriggerSource::System;
            ratioMeasurementFromSuffix(channel, plugin)
                ->setCalibrationTriggerSource(static_cast<int>(source));
        }));
    commands.registerCommand(
        "SENSe#:CORRection:TRIGger:FREE[:STATe]?",
        makeHandler<WithClient, Channel, Types<>>([plugin](IScpiClient* client, int channel) {
            const int source = ratioMeasurementFromSuffix(channel, plugin)->calibrationTriggerSource();
            // Replies 1 for the internal source alone; whatever other value the channel holds
            // reads as 0, so the reply matches what the set form wrote.
            client->reply(
                formatInteger(source == static_cast<int>(CalibrationEnums::TriggerSource::Internal)));
        }));
}

} // namespace dud::core
