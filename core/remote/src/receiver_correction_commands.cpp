// The user receiver correctors of a channel: the catalog of stored correctors, the capture of a
// new corrector from per-port tables of both receivers, and correctors of a single receiver of one
// port made, read and switched at once.
#include <dud/core/remote/registration.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/port_lists.h>
#include <dud/core/remote/real_list_data.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/core/stimulus/istimulus.h>
#include <dud/devices/vnabase.h>

#include <cmath>
#include <optional>
#include <string>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::NumericSuffix;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

// The reference receiver (R) or the test receiver (T) of a port.
enum class PortReceiver
{
    Reference,
    Test
};

// Pairs a channel's measurement with its correction manager, so a handler that needs both the
// sweep and the correctors resolves the channel suffix once. Both are plain pointers that nothing
// here deletes.
struct ReceiverManagerOf
{
    RatioMeasurement* measurement;
    ReceiverCorrectionManager* manager;
};

// Handlers use the returned manager without a null check of their own and rely on requireObject
// for that.
ReceiverManagerOf receiverManagerOf(int channel, CoreCommandsHost* plugin)
{
    RatioMeasurement* measurement = ratioMeasurementFromSuffix(channel, plugin);
    return {measurement, requireObject(measurement->receiverCorrectionManager())};
}

// For handlers that touch correctors but need neither the sweep's points nor its axis.
ReceiverCorrectionManager* receiverCorrectionManagerFromSuffix(int channel, CoreCommandsHost* plugin)
{
    return receiverManagerOf(channel, plugin).manager;
}

// Null when the measurement has no keeper or the keeper has no current stimulus. Callers must
// allow for it: isPowerSweep takes null as false, and correctionPoints answers with an empty list.
const IStimulus* currentStimulusOf(const RatioMeasurement* measurement)
{
    const StimulusKeeper* keeper = measurement->stimulusKeeper();
    return keeper ? keeper->currentStimulus() : nullptr;
}

// A missing stimulus counts as no power sweep, so correctionAxisOf then falls back to the
// frequency axis.
bool isPowerSweep(const IStimulus* stimulus)
{
    return stimulus && stimulus->type() == IStimulus::Type::Power;
}

// The values of a point set copied at once where it keeps them in a vector, one by one otherwise.
QList<double> pointValues(const vna::IFrequencyPoints& points)
{
    const int count = points.size();
    // Points into the object passed in, so it is used only within this call and its contents are
    // copied out.
    const std::vector<double>* stored = nullptr;
    if (const auto* range = dynamic_cast<const RangeFrequencyPoints*>(&points))
        stored = &range->points;
    else if (const auto* segments = dynamic_cast<const SegmentFrequencyPoints*>(&points))
        stored = &segments->points;
    // The vector is trusted only where it holds at least size() values: a longer one is cut to
    // size(), and a shorter one is ignored in favour of at(), which keeps the copy from running
    // past its end.
    if (stored && stored->size() >= static_cast<std::size_t>(count))
        return QList<double>(stored->begin(), stored->begin() + count);
    QList<double> values(count);
    // Taking the pointer once avoids the check for shared data that a non-const QList makes on
    // every operator[].
    double* out = values.data();
    for (int i = 0; i < count; ++i)
        out[i] = points.at(i);
    return values;
}

// The overload for power sweeps, whose points come as an abscissa. An Abscissa gives its whole
// list at once; other implementations are asked point by point.
QList<double> pointValues(const vna::IAbscissa& points)
{
    if (const auto* abscissa = dynamic_cast<const Abscissa*>(&points))
        return QList<double>(abscissa->points().begin(), abscissa->points().end());
    const int count = points.size();
    QList<double> values(count);
    double* out = values.data();
    for (int i = 0; i < count; ++i)
        out[i] = points.at(i);
    return values;
}

// Whether the points are finite and strictly ascend (checked once per list of points made).
bool finiteAndAscending(const QList<double>& points)
{
    // The comparison is strict, so a repeated point fails as well: 1, 2, 2 is refused at i = 2,
    // since 2 > 2 is false. An empty list and a single finite point pass.
    for (qsizetype i = 0; i < points.size(); ++i)
        if (!std::isfinite(points[i]) || (i > 0 && !(points[i] > points[i - 1])))
            return false;
    return true;
}

// The points of the channel's sweep, power levels of a power sweep, frequencies otherwise, and
// whether a table can be made on them (finite, strictly ascending).
struct CorrectionPoints
{
    // In ascending order without repeats only where `usable` is set; tableFromData must look at
    // the flag before it hands out a table.
    QList<double> points;
    bool usable = false;
};

CorrectionPoints checkedPoints(QList<double> points)
{
    // Must be worked out before the list is moved. Braced initializers run from left to right, so
    // a check written inside the return would see the list already moved from, and an empty list
    // passes as usable.
    const bool usable = finiteAndAscending(points);
    return {std::move(points), usable};
}

CorrectionPoints correctionPoints(const RatioMeasurement* measurement)
{
    const IStimulus* stimulus = currentStimulusOf(measurement);
    // Without a stimulus the empty list is marked usable, so it is the count comparison in
    // tableFromData, not the order check, that refuses any values sent.
    if (!stimulus)
        return {{}, true};
    if (isPowerSweep(stimulus)) {
        // A null abscissa becomes an empty list, which also passes the check and leaves the
        // refusal to the count comparison.
        const std::unique_ptr<vna::IAbscissa> abscissa = stimulus->makeAbscissa();
        return checkedPoints(abscissa ? pointValues(*abscissa) : QList<double>{});
    }
    if (const auto* range = dynamic_cast<const BaseFrequencyStimulus*>(stimulus)) {
        // A linear or logarithmic sweep's points follow from its kind, band and count alone:
        // the list made and checked last is shared again while they stay the same (tables come
        // one port after another, each with the channel's points).
        struct Made
        {
            IStimulus::Type type;
            double start;
            double stop;
            int count;
            CorrectionPoints points;
        };
        // One entry per thread, so no lock is needed. It is shared by all channels handled on the
        // thread, which is sound because the key holds everything the points depend on; channels
        // with different sweeps used in turn simply rebuild it each time.
        static thread_local std::optional<Made> made;
        const IStimulus::Type type = range->type();
        const double start = range->startFrequency();
        const double stop = range->stopFrequency();
        const int count = range->pointCount();
        // The frequencies are compared exactly, with no tolerance: the slightest change of the
        // band makes a new list. Anything added to a sweep that affects its points has to join
        // this key, or old points would be returned.
        if (!made || made->type != type || made->start != start || made->stop != stop || made->count != count) {
            // Lets go of the old list before the new one is built. If building throws, the entry
            // stays empty and the next call starts afresh.
            made.reset();
            const std::unique_ptr<StimulusFrequencyPoints> frequencies = range->makeFrequencyPoints();
            made = Made{type, start, stop, count,
                        checkedPoints(frequencies ? pointValues(*frequencies) : QList<double>{})};
        }
        // Returned by value, but QList shares its data until one side writes, so no points are
        // copied and a caller that changes its list cannot alter the remembered one.
        return made->points;
    }
    // For other stimuli, type, band and count are not taken to settle the points, so the list is
    // built anew on every call.
    const std::unique_ptr<StimulusFrequencyPoints> frequencies = stimulus->makeFrequencyPoints();
    return checkedPoints(frequencies ? pointValues(*frequencies) : QList<double>{});
}

// Uses the same test that picks the points in correctionPoints, so the axis and the points agree
// as long as both are read from the same sweep.
CorrectionAxisType correctionAxisOf(const RatioMeasurement* measurement)
{
    return isPowerSweep(currentStimulusOf(measurement)) ? CorrectionAxisType::PowerAxis
                                                        : CorrectionAxisType::FrequencyAxis;
}

// A table of the channel's points from the data a command received (`finite`: whether every
// value is a finite number): 220 when the point counts differ or the points do not ascend, 222
// for a non-number or an infinity.
ReceiverCorrectionTable tableFromData(const RatioMeasurement* measurement, QList<std::complex<double>> values,
                                      bool finite)
{
    // Not const, so that its list can be moved into the table below. Only `usable` may be read
    // from it after that.
    CorrectionPoints points = correctionPoints(measurement);
    ReceiverCorrectionTable table{std::move(points.points), std::move(values)};
    // Counts complex values against sweep points: a sweep of 201 points needs 201 values, which
    // the client sends as 402 reals.
    if (table.values.size() != table.abscissa.size())
        throw AutomationError(remote_error::notApplicable);
    // A non-finite value is 222 even where the points are out of order.
    if (!finite)
        throw AutomationError(remote_error::numberOutOfRange);
    // Checked last, so a wrong count and a non-finite value are reported first.
    if (!points.usable)
        throw AutomationError(remote_error::notApplicable);
    return table;
}

// The maps are keyed by port index from 0, while clients see port numbers from 1. The reference
// lives only as long as the record.
const QMap<int, ReceiverCorrectionTable>& tablesOf(const ReceiverCorrectorRecord& record,
                                                   PortReceiver receiver)
{
    return receiver == PortReceiver::Reference ? record.tablesR : record.tablesT;
}

// Turns the client's catalog number, counted from 1, into a list index. With three correctors, 3
// gives index 2, while 0 and 4 give -1 and 3, which lie outside the list and are left to
// checkIndex to refuse. Widening before the subtraction keeps the smallest int from overflowing.
int catalogIndexFromNumber(const ReceiverCorrectionManager* manager, int number)
{
    checkIndex(static_cast<long long>(number) - 1, manager->receiverCorrectorsCount(),
               remote_error::numberOutOfRange);
    return number - 1;
}

// Refers into the manager's own list, so the result must not be used once a corrector has been
// added or removed.
const ReceiverCorrectorRecord& catalogRecordFromNumber(const ReceiverCorrectionManager* manager, int number)
{
    return manager->receiverCorrectors()[catalogIndexFromNumber(manager, number)];
}

// The first enabled corrector covering the port's receiver.
const ReceiverCorrectorRecord* findEnabledReceiverCorrector(const ReceiverCorrectionManager* manager,
                                                            int port, PortReceiver receiver)
{
    // Correctors of several tables count here too, so the queries built on this also answer for a
    // captured corrector. The pointer goes into the manager's list and must not outlive a change
    // to it.
    for (const ReceiverCorrectorRecord& record : manager->receiverCorrectors())
        if (record.enabled && tablesOf(record, receiver).contains(port))
            return &record;
    return nullptr;
}

// The newest corrector, enabled or not, made of the one table of this port and receiver.
QUuid findSingleReceiverCorrector(const ReceiverCorrectionManager* manager, int port, PortReceiver receiver)
{
    // The other receiver's map has to be empty as well: a corrector with one reference and one
    // test table for the same port is not a single one, since switching it would affect both
    // receivers.
    const PortReceiver other =
        receiver == PortReceiver::Reference ? PortReceiver::Test : PortReceiver::Reference;
    const QList<ReceiverCorrectorRecord>& records = manager->receiverCorrectors();
    // Walks from the end of the list, so the last match wins: if the correctors at indexes 0 and 2
    // both fit, the one at 2 is returned.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const QMap<int, ReceiverCorrectionTable>& tables = tablesOf(*it, receiver);
        if (tables.size() == 1 && tables.contains(port) && tablesOf(*it, other).isEmpty())
            return it->id;
    }
    // A null id tells the caller that there is no such corrector.
    return {};
}

// Whether an enabled corrector that covers this port and receiver holds further tables, counted
// over both receivers: reference tables for two ports make 2, and so does one table of each
// receiver for one port. Disabled correctors are passed over.
bool isPortInMultiTableCorrector(const ReceiverCorrectionManager* manager, int port, PortReceiver receiver)
{
    for (const ReceiverCorrectorRecord& record : manager->receiverCorrectors())
        if (record.enabled && tablesOf(record, receiver).contains(port) &&
            record.tablesR.size() + record.tablesT.size() > 1)
            return true;
    return false;
}

void setSingleReceiverCorrectorState(CoreCommandsHost* plugin, int channel, int port, PortReceiver receiver,
                                     bool on)
{
    checkSelectedVnaPort(port, plugin);
    ReceiverCorrectionManager* manager = receiverCorrectionManagerFromSuffix(channel, plugin);
    // Refused for on and off alike: a corrector can only be switched as a whole, so changing it
    // for this receiver would also change the other tables it holds.
    if (isPortInMultiTableCorrector(manager, port, receiver))
        throw AutomationError(remote_error::portOutOfRange);
    // Having no single corrector is not an error: the command then changes nothing.
    if (const QUuid id = findSingleReceiverCorrector(manager, port, receiver); !id.isNull())
        manager->setReceiverCorrectorEnabled(id, on);
}

// "FREQ" or "POW" in double quotes.
std::string axisText(CorrectionAxisType axis)
{
    return quotedScpiString(std::string_view(axis == CorrectionAxisType::PowerAxis ? "POW" : "FREQ"));
}

// Turns port indexes into the numbers clients use. QMap gives its keys in ascending order, so the
// keys 0 and 2 give "1,3"; no tables give an empty text.
std::string receiverPortListText(const QMap<int, ReceiverCorrectionTable>& tables)
{
    std::string text;
    for (const int port : tables.keys())
        text += (text.empty() ? "" : ",") + std::to_string(port + 1);
    return text;
}

void registerReceiverCatalogCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    // The suffix after CATalog is the corrector's position in the list, counted from 1. It reaches
    // the handlers as sent and is converted and checked by catalogIndexFromNumber, unlike the port
    // suffixes, which arrive as indexes from 0.
    const std::string root = "SENSe#:CORRection:RECeiver:CATalog";
    using Catalog = Types<IndexSuffix, NumericSuffix>;
    commands.registerCommand(
        root + ":COUNt?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(std::to_string(
                receiverCorrectionManagerFromSuffix(channel, plugin)->receiverCorrectorsCount()));
        }));
    // The queries that answer one field of a record.
    using Field = std::string (*)(const ReceiverCorrectorRecord&);
    // The lambdas capture nothing, which lets them convert to plain function pointers and share
    // one handler below. Another field query needs only another row.
    const std::pair<const char*, Field> fields[] = {
        {"#:RPORTs?", [](const ReceiverCorrectorRecord& r) { return receiverPortListText(r.tablesR); }},
        {"#:TPORTs?", [](const ReceiverCorrectorRecord& r) { return receiverPortListText(r.tablesT); }},
        {"#:NAME?", [](const ReceiverCorrectorRecord& r) { return quotedScpiString(r.name); }},
        {"#:AXIS?", [](const ReceiverCorrectorRecord& r) { return axisText(r.axis); }},
        {"#:DATE?",
         [](const ReceiverCorrectorRecord& r) { return quotedScpiString(r.date.toString(Qt::ISODate)); }},
    };
    // The handlers outlive this function, so each copies its function pointer instead of referring
    // to the local array.
    for (const auto& [header, field] : fields)
        commands.registerCommand(root + header,
                                 makeHandler<WithClient, Catalog, Types<>>(
                                     [plugin, field](IScpiClient* client, int channel, int number) {
                                         // The record is looked up afresh for each query, as a
                                         // number is only a position and may mean another
                                         // corrector after a deletion.
                                         const ReceiverCorrectionManager* manager =
                                             receiverCorrectionManagerFromSuffix(channel, plugin);
                                         client->reply(field(catalogRecordFromNumber(manager, number)));
                                     }));
    commands.registerCommand(
        root + "#:STATe",
        makeHandler<WithoutClient, Catalog, Types<bool>>([plugin](int channel, int number, bool on) {
            ReceiverCorrectionManager* manager = receiverCorrectionManagerFromSuffix(channel, plugin);
            // The catalog hands out const records, so the change goes through the manager by id
            // and not through the record.
            manager->setReceiverCorrectorEnabled(catalogRecordFromNumber(manager, number).id, on);
        }));
    commands.registerCommand(
        root + "#:STATe?",
        makeHandler<WithClient, Catalog, Types<>>([plugin](IScpiClient* client, int channel, int number) {
            const ReceiverCorrectionManager* manager = receiverCorrectionManagerFromSuffix(channel, plugin);
            client->reply(formatInteger(catalogRecordFromNumber(manager, number).enabled));
        }));
    commands.registerCommand(
        root + "#:DELete", makeHandler<WithoutClient, Catalog, Types<>>([plugin](int channel, int number) {
            ReceiverCorrectionManager* manager = receiverCorrectionManagerFromSuffix(channel, plugin);
            // The id is copied out first: the record lies in the very list that the removal
            // changes, so a reference to it could dangle during the call.
            const QUuid id = catalogRecordFromNumber(manager, number).id;
            manager->removeReceiverCorrector(id);
        }));
}

// The begin, table and table-query commands of the capture for one receiver.
void registerCaptureCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands,
                             PortReceiver receiver)
{
    // Called once for each receiver. A capture is begun with its ports, filled with a table for
    // each of them, and then ended by SAVE or ABORt, which are registered once for both receivers.
    const bool reference = receiver == PortReceiver::Reference;
    const std::string channelName = reference ? "RCHannel" : "TCHannel";
    const std::string root = "SENSe#:CORRection:RECeiver:";
    commands.registerCommand(root + "COEFficient:BEGin:" + channelName,
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<QList<int>>>(
                                 [plugin, reference](int channel, const QList<int>& numbers) {
                                     const auto [measurement, manager] = receiverManagerOf(channel, plugin);
                                     // Checked before the manager is called, so an empty port list
                                     // leaves any running capture as it was.
                                     if (numbers.isEmpty())
                                         throw AutomationError(remote_error::notApplicable);
                                     const QList<int> ports = normalizedPortList(numbers, plugin);
                                     // The axis is taken from the sweep at the moment the capture
                                     // begins.
                                     const CorrectionAxisType axis = correctionAxisOf(measurement);
                                     if (reference)
                                         manager->beginReceiverCorrectorAssemblyR(ports, axis);
                                     else
                                         manager->beginReceiverCorrectorAssemblyT(ports, axis);
                                 }));
    // Whether the port was begun on this receiver of an active capture: 221 otherwise.
    const auto checkAssemblyPort = [reference](const ReceiverCorrectionManager* manager, int port) {
        // Ports are compared as indexes from 0, the form in which the handlers receive them. The
        // check is copied into the handlers below because they outlive this function.
        const QList<int> ports = reference ? manager->receiverCorrectorAssemblyPortsR()
                                           : manager->receiverCorrectorAssemblyPortsT();
        if (!manager->isReceiverCorrectorAssemblyActive() || !ports.contains(port))
            throw AutomationError(remote_error::portOutOfRange);
    };
    using ChannelPort = Types<IndexSuffix, IndexSuffix>;
    const std::string table = root + "PORT#:COEFficient:" + channelName + "[:DATA]";
    commands.registerCommand(
        table, makeHandler<WithClient, ChannelPort, Types<RealListData>>(
                   [plugin, reference, checkAssemblyPort](IScpiClient* client, int channel, int port,
                                                          const RealListData& data) {
                       // Stays false until complexValues has gone through the values. The result
                       // is judged only in tableFromData, so errors about the port, the capture
                       // and the count come before the one for a non-finite value.
                       bool finite = false;
                       // Pairs the reals into complex values, six reals making three. An odd count
                       // already fails here with -220, before the port and the channel are looked
                       // at.
                       QList<std::complex<double>> values = complexValues(data, client->formatState(), &finite);
                       checkSelectedVnaPort(port, plugin);
                       const auto [measurement, manager] = receiverManagerOf(channel, plugin);
                       checkAssemblyPort(manager, port);
                       // Built completely before the manager is called: if the data does not fit
                       // the sweep, this throws and a table stored earlier for the port stays in
                       // place.
                       ReceiverCorrectionTable t = tableFromData(measurement, std::move(values), finite);
                       if (reference)
                           manager->setReceiverCorrectorAssemblyTableR(port, std::move(t));
                       else
                           manager->setReceiverCorrectorAssemblyTableT(port, std::move(t));
                   }));
    // Always ASCII, whatever data format the client chose.
    commands.registerCommand(
        table + "?", makeHandler<WithClient, ChannelPort, Types<>>(
                         [plugin, reference, checkAssemblyPort](IScpiClient* client, int channel, int port) {
                             checkSelectedVnaPort(port, plugin);
                             const ReceiverCorrectionManager* manager =
                                 receiverCorrectionManagerFromSuffix(channel, plugin);
                             checkAssemblyPort(manager, port);
                             const ReceiverCorrectionTable t =
                                 reference ? manager->receiverCorrectorAssemblyTableR(port)
                                           : manager->receiverCorrectorAssemblyTableT(port);
                             // The port belongs to the capture but has no table yet. The client
                             // gets an error instead of an empty reply.
                             if (t.values.isEmpty())
                                 throw AutomationError(remote_error::portOutOfRange);
                             client->replyOwned(formatComplexList(t.values));
                         }));
}

void registerCaptureEndCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    const std::string root = "SENSe#:CORRection:RECeiver:COEFficient:";
    commands.registerCommand(
        root + "SAVE", makeHandler<WithoutClient, Types<IndexSuffix>, Types<>>([plugin](int channel) {
            ReceiverCorrectionManager* manager = receiverCorrectionManagerFromSuffix(channel, plugin);
            if (!manager->isReceiverCorrectorAssemblyActive())
                throw AutomationError(remote_error::objectMissing);
            // Every port begun on either receiver must have its table. This is checked before the
            // capture is finished, so after a failure it is still active and the client can send
            // what is lacking and save again.
            for (const int port : manager->receiverCorrectorAssemblyPortsR())
                if (manager->receiverCorrectorAssemblyTableR(port).values.isEmpty())
                    throw AutomationError(remote_error::objectMissing);
            for (const int port : manager->receiverCorrectorAssemblyPortsT())
                if (manager->receiverCorrectorAssemblyTableT(port).values.isEmpty())
                    throw AutomationError(remote_error::objectMissing);
            const QUuid id = manager->finishReceiverCorrectorAssembly({}, {}, {});
            // A null id means that no corrector came of the capture, so there is nothing to
            // enable.
            if (id.isNull())
                throw AutomationError(remote_error::objectMissing);
            // The new corrector takes effect at once; no separate STATe command is needed.
            manager->setReceiverCorrectorEnabled(id, true);
        }));
    commands.registerCommand(
        root + "ABORt", makeHandler<WithoutClient, Types<IndexSuffix>, Types<>>([plugin](int channel) {
            // Unlike SAVE, this does not ask whether a capture is active and leaves that case to
            // the manager.
            receiverCorrectionManagerFromSuffix(channel, plugin)->abortReceiverCorrectorAssembly();
        }));
}

// One receiver of one port corrected by a corrector of its own, made, read and switched at once.
void registerSingleReceiverCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands,
                                    PortReceiver receiver)
{
    const bool reference = receiver == PortReceiver::Reference;
    const std::string channelName = reference ? "RCHannel" : "TCHannel";
    // Here the port is the suffix of RECeiver itself, whereas the capture commands name it with
    // PORT#. That difference keeps the two sets of headers apart.
    const std::string data = "SENSe#:CORRection:RECeiver#:COEFficient:" + channelName + "[:DATA]";
    using ChannelPort = Types<IndexSuffix, IndexSuffix>;
    commands.registerCommand(
        data, makeHandler<WithClient, ChannelPort, Types<RealListData>>(
                  [plugin, reference](IScpiClient* client, int channel, int port, const RealListData& list) {
                      bool finite = false;
                      QList<std::complex<double>> values = complexValues(list, client->formatState(), &finite);
                      checkSelectedVnaPort(port, plugin);
                      const auto [measurement, manager] = receiverManagerOf(channel, plugin);
                      // Filled in locally and handed over only when complete: if tableFromData
                      // throws, the catalog has not been touched. The record holds exactly one
                      // table, which is what findSingleReceiverCorrector later looks for.
                      ReceiverCorrectorRecord record;
                      (reference ? record.tablesR : record.tablesT)
                          .insert(port, tableFromData(measurement, std::move(values), finite));
                      // There is no capture to finish here, so the handler itself supplies the id,
                      // date, axis and name.
                      record.id = QUuid::createUuid();
                      record.date = QDateTime::currentDateTime();
                      record.axis = correctionAxisOf(measurement);
                      // The name shows the port as clients count it: index 0 of the reference
                      // receiver gives "SCPI port 1 R, " followed by the date and time.
                      record.name = QStringLiteral("SCPI port %1 %2, %3")
                                        .arg(port + 1)
                                        .arg(reference ? QStringLiteral("R") : QStringLiteral("T"))
                                        .arg(record.date.toString(Qt::ISODate));
                      // The record is moved from here, so the id returned by the manager is used
                      // afterwards. A null id leaves nothing to enable and raises no error.
                      if (const QUuid id = manager->appendReceiverCorrector(std::move(record)); !id.isNull())
                          manager->setReceiverCorrectorEnabled(id, true);
                  }));
    // Always ASCII, whatever data format the client chose.
    commands.registerCommand(
        data + "?", makeHandler<WithClient, ChannelPort, Types<>>([plugin, receiver](IScpiClient* client,
                                                                                     int channel, int port) {
            checkSelectedVnaPort(port, plugin);
            const ReceiverCorrectionManager* manager = receiverCorrectionManagerFromSuffix(channel, plugin);
            // Only enabled correctors are searched, so a table sent earlier can no longer be read
            // back here once its corrector is switched off.
            const ReceiverCorrectorRecord* record = findEnabledReceiverCorrector(manager, port, receiver);
            if (!record)
                throw AutomationError(remote_error::portOutOfRange);
            // The search has made sure that the port is in the map, so value() does not fall back
            // to an empty table.
            client->replyOwned(formatComplexList(tablesOf(*record, receiver).value(port).values));
        }));
    const std::string state = "SENSe#:CORRection:RECeiver#:STATe:" + channelName;
    commands.registerCommand(state, makeHandler<WithoutClient, ChannelPort, Types<bool>>(
                                        [plugin, receiver](int channel, int port, bool on) {
                                            setSingleReceiverCorrectorState(plugin, channel, port, receiver,
                                                                            on);
                                        }));
    commands.registerCommand(
        state + "?", makeHandler<WithClient, ChannelPort, Types<>>([plugin, receiver](IScpiClient* client,
                                                                                      int channel, int port) {
            checkSelectedVnaPort(port, plugin);
            const ReceiverCorrectionManager* manager = receiverCorrectionManagerFromSuffix(channel, plugin);
            // Also 1 where a corrector of several tables covers the receiver, although the STATe
            // command above refuses to switch such a corrector.
            client->reply(formatInteger(findEnabledReceiverCorrector(manager, port, receiver) != nullptr));
        }));
}

} // namespace

// The capture and single-receiver commands are registered once per receiver, as the receiver is
// part of their headers. The STATe pair without a receiver name is added here because it acts on
// both.
void registerReceiverCorrectionCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    registerReceiverCatalogCommands(plugin, commands);
    registerCaptureCommands(plugin, commands, PortReceiver::Reference);
    registerCaptureCommands(plugin, commands, PortReceiver::Test);
    registerCaptureEndCommands(plugin, commands);
    registerSingleReceiverCommands(plugin, commands, PortReceiver::Reference);
    registerSingleReceiverCommands(plugin, commands, PortReceiver::Test);
    using ChannelPort = Types<IndexSuffix, IndexSuffix>;
    commands.registerCommand(
        "SENSe#:CORRection:RECeiver#:STATe",
        makeHandler<WithoutClient, ChannelPort, Types<bool>>([plugin](int channel, int port, bool on) {
            // Each receiver is switched through its own single corrector, and one that has none is
            // passed over without an error.
            setSingleReceiverCorrectorState(plugin, channel, port, PortReceiver::Reference, on);
            setSingleReceiverCorrectorState(plugin, channel, port, PortReceiver::Test, on);
        }));
    commands.registerCommand(
        "SENSe#:CORRection:RECeiver#:STATe?",
        makeHandler<WithClient, ChannelPort, Types<>>([plugin](IScpiClient* client, int channel, int port) {
            checkSelectedVnaPort(port, plugin);
            const ReceiverCorrectionManager* manager = receiverCorrectionManagerFromSuffix(channel, plugin);
            // On as soon as either receiver is corrected: a port with only an enabled reference
            // corrector answers 1.
            client->reply(
                formatInteger(findEnabledReceiverCorrector(manager, port, PortReceiver::Reference) ||
                              findEnabledReceiverCorrector(manager, port, PortReceiver::Test)));
        }));
}

} // namespace dud::core
