// The user power correctors of a channel: the catalog of stored correctors, the assembly of a new
// corrector from per-port coefficient tables, and the corrector in force for a port, switched,
// read in the client's data format and written directly.
#include <dud/core/remote/registration.h>

#include "stimulus_kinds.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/port_lists.h>
#include <dud/core/remote/real_list_data.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/devices/vnabase.h>

#include <cmath>
#include <cstddef>
#include <string>

namespace dud::core {

namespace {

// correctionValues reads a list of points as a plain run of doubles. With doubles of 8 bytes a
// point must take 16 bytes with its value at byte 8; a new field or a changed order of fields
// stops the build here instead of sending wrong numbers.
static_assert(sizeof(PowerCorrectionPoint) == 2 * sizeof(double) &&
                  offsetof(PowerCorrectionPoint, value) == sizeof(double),
              "correction points are laid out as (abscissa, value) pairs of doubles");

// The correction values of the port's table (rawScpiDataForPowerCorrectorPort), read in place:
// the record shares the table with the manager and outlives the reply.
RealRun correctionValues(const PowerCorrectorRecord& record, int port)
{
    // constFind neither inserts an entry for an unknown port nor detaches the shared container.
    const auto table = record.tables.constFind(port);
    // A port without a table and a port with an empty one both give an empty run, so the pointer
    // arithmetic below never starts from an empty list.
    if (table == record.tables.constEnd() || table->isEmpty())
        return RealRun(nullptr, 0, 2);
    // Starts at the first value, one double past the first abscissa, and steps by two. The length
    // counts points, not doubles: for (1, 10), (2, 20) the doubles are 1, 10, 2, 20, and a length
    // of 2 with a step of 2 gives 10 and 20.
    return RealRun(reinterpret_cast<const double*>(table->constData()) + 1,
                   static_cast<std::size_t>(table->size()), 2);
}

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::NumericSuffix;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

namespace error {
// These two codes are used by the per-port commands only; the catalog and assembly commands refuse
// with the codes of remote_error.
constexpr short notAllowed = -108;
constexpr short failed = -200;
} // namespace error

// The manager of the catalog and assembly commands: 200 when the channel has none.
PowerCorrectionManager* powerCorrectionManagerFromSuffix(int channel, CoreCommandsHost* plugin)
{
    return requireObject(ratioMeasurementFromSuffix(channel, plugin)->powerCorrectionManager());
}

// The manager of the per-port commands: -200 when the channel has none.
PowerCorrectionManager* portPowerCorrectionManager(int channel, CoreCommandsHost* plugin)
{
    PowerCorrectionManager* manager = ratioMeasurementFromSuffix(channel, plugin)->powerCorrectionManager();
    // Tested by hand and not with requireObject, because the per-port commands answer a missing
    // manager with a different code.
    if (!manager)
        throw AutomationError(error::failed);
    return manager;
}

// A catalog number is a position in the present list, counted from 1, and not a lasting identity.
// The record is returned by value, and handlers that change a corrector go on with its id.
PowerCorrectorRecord powerCorrectorAt(const PowerCorrectionManager* manager, int number)
{
    const std::vector<PowerCorrectorRecord> records = manager->powerCorrectors();
    // Widened before the subtraction, so that even the smallest int cannot overflow. With three
    // records the numbers 1 to 3 become 0 to 2; with an empty catalog no number is accepted.
    checkIndex(static_cast<long long>(number) - 1, static_cast<long long>(records.size()),
               remote_error::numberOutOfRange);
    return records[static_cast<std::size_t>(number - 1)];
}

// The port is a source-power port of the channel's sweep: 221 when not; -108 for a sweep without
// source-power ports (continuous wave).
void checkStimulusPowerPort(int channel, int port, CoreCommandsHost* plugin)
{
    // Each kind of sweep keeps its source-power ports in a different object, so the kind is found
    // first and its port list asked afterwards. The frequency sweeps are recognized as a family;
    // the segment and power sweeps are matched by exact type, which is what makes the static casts
    // valid.
    IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
    int index = -1;
    if (BaseFrequencyStimulus* frequency = stimulus_kind::frequency(stimulus))
        index = requireObject(frequency->power())->indexForPort(port);
    else if (typeid(*stimulus) == typeid(SegmentStimulus))
        index = requireObject(requireObject(static_cast<SegmentStimulus*>(stimulus)->controller())->power())
                    ->indexForPort(port);
    else if (typeid(*stimulus) == typeid(PowerStimulus))
        index = requireObject(static_cast<PowerStimulus*>(stimulus)->controller())->indexForPort(port);
    else
        stimulus_kind::refuse();
    // A negative index means that the sweep's port list does not contain the port.
    if (index < 0)
        throw AutomationError(remote_error::portOutOfRange);
}

// One point per value of the stimulus's abscissa, in order: `mismatch` when the counts differ or
// the abscissa does not ascend, 222 for a non-number or an infinity.
QList<PowerCorrectionPoint> valuesToCorrectionPoints(const IStimulus* stimulus,
                                                     const std::vector<double>& values, short mismatch)
{
    // Without a stimulus the abscissa stays null and the call ends with `mismatch`, so callers may
    // pass null. `mismatch` is a parameter because the assembly and the direct write report the
    // same fault with different codes.
    const std::unique_ptr<vna::IAbscissa> abscissa = stimulus ? stimulus->makeAbscissa() : nullptr;
    // Also keeps at() in range below: 200 values for a sweep of 201 points are refused here,
    // before a point is built.
    if (!abscissa || abscissa->size() != static_cast<int>(values.size()))
        throw AutomationError(mismatch);
    QList<PowerCorrectionPoint> points;
    points.reserve(abscissa->size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Checked value by value ahead of the test of the whole list, so a bad number is reported
        // as such even if the abscissa would be refused too.
        if (!std::isfinite(values[i]))
            throw AutomationError(remote_error::numberOutOfRange);
        points.append({abscissa->at(static_cast<int>(i)), values[i]});
    }
    if (!isValidPowerCorrectionData(points))
        throw AutomationError(mismatch);
    return points;
}

// Refuses switching on or writing while the sweep's power setting leaves power correction out.
void checkPowerDistribution(const IStimulus* stimulus, int port)
{
    // Only this one outcome is refused; any other answer about the applicability lets the command
    // go on. The axis comes from the same stimulus, so both describe one sweep.
    if (powerCorrectionApplicability(stimulus, port, powerCorrectionAxisForStimulus(stimulus)) ==
        PowerCorrectionApplicability::PowerDistributionMismatch)
        throw AutomationError(error::notAllowed);
}

// Ports are counted from 0 inside and from 1 for the client: ports 0 and 2 become "1,3". An empty
// list gives an empty text.
std::string powerPortListText(const QList<int>& ports)
{
    std::string text;
    for (const int port : ports)
        text += (text.empty() ? "" : ",") + std::to_string(port + 1);
    return text;
}

// The catalog commands work on stored correctors by number. Each one takes the list anew from the
// manager, so a number is resolved against the catalog as it is when the command runs.
void registerPowerCatalogCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    // Ends without the # of the number suffix, because the count applies to the whole catalog; the
    // other headers add it themselves.
    const std::string root = "SOURce#:POWer:CORRection:CATalog";
    using Catalog = Types<IndexSuffix, NumericSuffix>;
    commands.registerCommand(
        root + ":COUNt?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(
                std::to_string(powerCorrectionManagerFromSuffix(channel, plugin)->powerCorrectors().size()));
        }));
    using Field = std::string (*)(const PowerCorrectorRecord&);
    // The queries that differ only in the field they show share one handler. The lambdas capture
    // nothing and so convert to plain function pointers, which the handlers copy; they stay valid
    // after this local array is gone. A lambda with a capture would not fit the type Field.
    const std::pair<const char*, Field> fields[] = {
        {"#:PORTs?", [](const PowerCorrectorRecord& r) { return powerPortListText(r.ports()); }},
        {"#:AXIS?",
         [](const PowerCorrectorRecord& r) {
             // Any axis other than the power axis is reported as FREQ.
             return quotedScpiString(
                 std::string_view(r.axis == CorrectionAxisType::PowerAxis ? "POW" : "FREQ"));
         }},
        {"#:NAME?", [](const PowerCorrectorRecord& r) { return quotedScpiString(r.name); }},
        {"#:DATE?",
         [](const PowerCorrectorRecord& r) { return quotedScpiString(r.date.toString(Qt::ISODate)); }},
    };
    for (const auto& [header, field] : fields)
        commands.registerCommand(root + header,
                                 makeHandler<WithClient, Catalog, Types<>>(
                                     [plugin, field](IScpiClient* client, int channel, int number) {
                                         client->reply(field(powerCorrectorAt(
                                             powerCorrectionManagerFromSuffix(channel, plugin), number)));
                                     }));
    commands.registerCommand(
        root + "#:STATe",
        makeHandler<WithoutClient, Catalog, Types<bool>>([plugin](int channel, int number, bool on) {
            PowerCorrectionManager* manager = powerCorrectionManagerFromSuffix(channel, plugin);
            // The number is turned into the record's id first, so the manager is told which
            // corrector is meant without regard to its place in the list. The same manager serves
            // the lookup and the change.
            manager->setPowerCorrectorEnabled(powerCorrectorAt(manager, number).id, on);
        }));
    commands.registerCommand(
        root + "#:STATe?",
        makeHandler<WithClient, Catalog, Types<>>([plugin](IScpiClient* client, int channel, int number) {
            client->reply(formatInteger(
                powerCorrectorAt(powerCorrectionManagerFromSuffix(channel, plugin), number).enabled));
        }));
    commands.registerCommand(
        root + "#:DELete", makeHandler<WithoutClient, Catalog, Types<>>([plugin](int channel, int number) {
            PowerCorrectionManager* manager = powerCorrectionManagerFromSuffix(channel, plugin);
            // Later correctors may be reached under other numbers after this, since numbers are
            // positions; a client that deletes several has to count again.
            manager->removePowerCorrectorById(powerCorrectorAt(manager, number).id);
        }));
}

// Assembly runs over several commands: BEGin names the ports, one coefficient table is then sent
// for each of them, and SAVE stores the corrector or ABORt drops it. What has been gathered lives
// in the channel's manager, not in the handlers, so it is kept from one command to the next.
void registerAssemblyCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    const std::string root = "SOURce#:POWer:";
    commands.registerCommand(
        root + "CORRection:COEFficient:BEGin",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<QList<int>>>(
            [plugin](int channel, const QList<int>& numbers) {
                RatioMeasurement* measurement = ratioMeasurementFromSuffix(channel, plugin);
                PowerCorrectionManager* manager = requireObject(measurement->powerCorrectionManager());
                // An empty list is refused before an assembly is begun, as a corrector without
                // ports could take no table.
                if (numbers.isEmpty())
                    throw AutomationError(remote_error::notApplicable);
                // The result is what checkAssemblyPort later searches for the port of a table
                // command, so it has to hold ports in the same form as the suffix gives them.
                const QList<int> ports = normalizedPortList(numbers, plugin);
                const StimulusKeeper* keeper = measurement->stimulusKeeper();
                // The axis is settled here from the channel's current stimulus, while the abscissa
                // of each table is read when that table arrives.
                manager->beginPowerCorrectorAssembly(
                    ports, powerCorrectionAxisForStimulus(keeper ? keeper->currentStimulus() : nullptr));
            }));
    using ChannelPort = Types<IndexSuffix, IndexSuffix>;
    // Used by the write and the read of a table. No assembly under way and a port that BEGin did
    // not name give the same error. It captures nothing, so the handlers can hold copies of it.
    const auto checkAssemblyPort = [](const PowerCorrectionManager* manager, int port) {
        if (!manager->isPowerCorrectorAssemblyActive() ||
            !manager->powerCorrectorAssemblyPorts().contains(port))
            throw AutomationError(remote_error::portOutOfRange);
    };
    const std::string coefficients = root + "PORT#:CORRection:COEFficient[:DATA]";
    commands.registerCommand(
        coefficients, makeHandler<WithClient, ChannelPort, Types<RealListData>>(
                          [plugin, checkAssemblyPort](IScpiClient* client, int channel, int port,
                                                      const RealListData& data) {
                              // The list may have been sent in the client's own data format, which
                              // is why this setter needs the client. Data that cannot be read is
                              // refused before the channel is looked up.
                              const std::vector<double> values = realValues(data, client->formatState());
                              RatioMeasurement* measurement = ratioMeasurementFromSuffix(channel, plugin);
                              PowerCorrectionManager* manager =
                                  requireObject(measurement->powerCorrectionManager());
                              checkAssemblyPort(manager, port);
                              const StimulusKeeper* keeper = measurement->stimulusKeeper();
                              // The points are built and checked before the manager is called, so
                              // a refused table leaves the one already stored for the port as it
                              // was.
                              manager->setPowerCorrectorAssemblyTable(
                                  port, valuesToCorrectionPoints(keeper ? keeper->currentStimulus() : nullptr,
                                                                 values, remote_error::notApplicable));
                          }));
    // Always ASCII, whatever data format the client chose.
    commands.registerCommand(coefficients + "?",
                             makeHandler<WithClient, ChannelPort, Types<>>(
                                 [plugin, checkAssemblyPort](IScpiClient* client, int channel, int port) {
                                     const PowerCorrectionManager* manager =
                                         powerCorrectionManagerFromSuffix(channel, plugin);
                                     checkAssemblyPort(manager, port);
                                     const QList<PowerCorrectionPoint> table =
                                         manager->powerCorrectorAssemblyTable(port);
                                     // An empty table means that none has been stored for this
                                     // port yet; the client gets an error and not an empty list.
                                     if (table.isEmpty())
                                         throw AutomationError(remote_error::portOutOfRange);
                                     std::vector<double> values;
                                     values.reserve(static_cast<std::size_t>(table.size()));
                                     // Only the values go back, in the order in which they were
                                     // sent; the abscissa came from the sweep and is not part of
                                     // the reply.
                                     for (const PowerCorrectionPoint& point : table)
                                         values.push_back(point.value);
                                     client->replyOwned(formatRealList(values));
                                 }));
    commands.registerCommand(
        root + "CORRection:COEFficient:SAVE",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<>>([plugin](int channel) {
            PowerCorrectionManager* manager = powerCorrectionManagerFromSuffix(channel, plugin);
            if (!manager->isPowerCorrectorAssemblyActive())
                throw AutomationError(remote_error::objectMissing);
            // Every port must have its table before anything is finished. A save refused here
            // leaves the assembly open: with ports 1 and 2 begun and only port 1 filled, the
            // client can send the table of port 2 and save again.
            for (const int port : manager->powerCorrectorAssemblyPorts())
                if (manager->powerCorrectorAssemblyTable(port).isEmpty())
                    throw AutomationError(remote_error::objectMissing);
            // Looked up before the assembly is finished, so that a missing device does not cost
            // the client the tables. Its model and serial number are stored with the corrector.
            const auto* vna = selectedVnaOrThrow(plugin);
            const QUuid id = manager->finishPowerCorrectorAssembly(vna->modelName(), vna->serialNumber(), {});
            if (id.isNull())
                throw AutomationError(remote_error::objectMissing);
            // A saved corrector is in force at once, without a separate command to switch it on.
            manager->setPowerCorrectorEnabled(id, true);
        }));
    commands.registerCommand(
        root + "CORRection:COEFficient:ABORt",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<>>([plugin](int channel) {
            // Called without asking whether an assembly is active, unlike SAVE, which refuses in
            // that case.
            powerCorrectionManagerFromSuffix(channel, plugin)->abortPowerCorrectorAssembly();
        }));
}

// These commands name a port and not a catalog number, and find the corrector through it. A
// corrector counts as the port's own when it holds exactly one table; one with more tables also
// serves other ports, and the switch here does not touch it.
void registerPortCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    const std::string root = "SOURce#:POWer:PORT#:CORRection";
    using ChannelPort = Types<IndexSuffix, IndexSuffix>;
    commands.registerCommand(
        root + "[:STATe]?",
        makeHandler<WithClient, ChannelPort, Types<>>([plugin](IScpiClient* client, int channel, int port) {
            checkStimulusPowerPort(channel, port, plugin);
            const PowerCorrectionManager* manager = portPowerCorrectionManager(channel, plugin);
            // A port without any corrector is an error and not a 0, so the client can tell it from
            // a corrector that is switched off.
            if (manager->correctorsForPort(port).empty())
                throw AutomationError(remote_error::portOutOfRange,
                                      "port " + std::to_string(port + 1) + " has no power correction");
            client->reply(formatInteger(manager->powerCorrectionEnabledForPort(port)));
        }));
    commands.registerCommand(
        root + "[:STATe]",
        makeHandler<WithoutClient, ChannelPort, Types<bool>>([plugin](int channel, int port, bool on) {
            // Asked only when switching on, so a correction can still be switched off after the
            // power setting has changed. It comes before the port check and therefore decides the
            // error when both fail.
            if (on)
                checkPowerDistribution(currentStimulusFromSuffix(channel, plugin), port);
            checkStimulusPowerPort(channel, port, plugin);
            PowerCorrectionManager* manager = portPowerCorrectionManager(channel, plugin);
            if (on) {
                // A port's own corrector is switched on; one shared with other ports is not.
                for (const PowerCorrectorRecord& record : manager->correctorsForPort(port))
                    if (record.tables.size() == 1) {
                        // The first corrector with a single table is taken and the search ends. If
                        // the list holds one for ports 1 and 2 and then one for port 1 alone, the
                        // second is switched on for port 1.
                        manager->setPowerCorrectorEnabled(record.id, true);
                        return;
                    }
                throw AutomationError(remote_error::portOutOfRange,
                                      "port " + std::to_string(port + 1) + " has no power correction of its own");
            }
            // With no corrector in force there is nothing to switch off, and the command succeeds
            // without a change.
            if (const std::optional<PowerCorrectorRecord> active = manager->activeCorrectorForPort(port)) {
                // Switching off a shared corrector would take the correction from its other ports
                // as well, so it is refused; the catalog command can do it by number.
                if (active->tables.size() > 1)
                    throw AutomationError(remote_error::portOutOfRange);
                manager->setPowerCorrectorEnabled(active->id, false);
            }
        }));
    commands.registerCommand(
        root + ":DATA?",
        makeHandler<WithClient, ChannelPort, Types<>>([plugin](IScpiClient* client, int channel, int port) {
            checkStimulusPowerPort(channel, port, plugin);
            // This copy of the record has to stay alive until sendRealData returns, because the
            // run handed to it points into the record's table.
            const std::optional<PowerCorrectorRecord> active =
                portPowerCorrectionManager(channel, plugin)->activeCorrectorForPort(port);
            if (!active)
                throw AutomationError(remote_error::portOutOfRange,
                                      "port " + std::to_string(port + 1) + " has no power correction switched on");
            sendRealData(client, correctionValues(*active, port));
        }));
    commands.registerCommand(
        root + ":DATA",
        makeHandler<WithClient, ChannelPort, Types<RealListData>>(
            [plugin](IScpiClient* client, int channel, int port, const RealListData& data) -> QFuture<void> {
                const std::vector<double> values = realValues(data, client->formatState());
                const IStimulus* stimulus = currentStimulusFromSuffix(channel, plugin);
                // The power setting is checked before the port, in the same order as when
                // switching on, so both commands give the same error for the same state.
                checkPowerDistribution(stimulus, port);
                checkStimulusPowerPort(channel, port, plugin);
                // All values are checked before the manager is changed, so a refused list adds no
                // corrector.
                const QList<PowerCorrectionPoint> points =
                    valuesToCorrectionPoints(stimulus, values, error::failed);
                PowerCorrectionManager* manager = portPowerCorrectionManager(channel, plugin);
                const auto* vna = selectedVnaOrThrow(plugin);
                // The new corrector holds the table of this port alone, so it counts as the port's
                // own and the STATe command can switch it. It is appended to the catalog and does
                // not overwrite a stored corrector.
                const QUuid id = manager->appendPowerCorrector(
                    {{port, points}}, powerCorrectionAxisForStimulus(stimulus), vna->modelName(),
                    vna->serialNumber(), false, powerSweepFrequency(stimulus));
                // A null id means that nothing was stored, so it must not reach the two calls
                // below.
                if (id.isNull())
                    throw AutomationError(error::failed);
                manager->setPowerCorrectorEnabled(id, true);
                // Needs the id of the stored corrector and so comes last. Its future is returned,
                // not dropped, so that the handler can follow the work to its end.
                return manager->applyScpiRuntimeOverride(id, points,
                                                         QList<double>(values.begin(), values.end()));
            }));
}

} // namespace

// The three groups share no state among themselves beyond the plugin pointer, which must stay
// valid as long as the commands are registered.
void registerPowerCorrectionCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    registerPowerCatalogCommands(plugin, commands);
    registerAssemblyCommands(plugin, commands);
    registerPortCommands(plugin, commands);
}

} // namespace dud::core
