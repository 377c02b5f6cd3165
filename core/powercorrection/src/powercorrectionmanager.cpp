/*
 * Keeps a collection of power corrector records and tells the rest of the program when it changes.
 * Records come in by append, assembly, duplication, file load or recall; they are changed by
 * copying the record, editing the copy and putting it back at the same row, after which
 * emitChanged runs the rebuild callback and then the signal. An enabled record counts as active
 * only while its axis fits the current stimulus. Port overrides for points and raw values live in
 * maps beside the collection and leave the records untouched. save and recall split each record
 * between a numbered file and a settings entry with the same index.
 */
#include <dud/core/powercorrection/powercorrectionmanager.h>

#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/utils/futures.h>
#include <dud/utils/namedfile.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <dud/utils/savefile.h>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {
Q_LOGGING_CATEGORY(powerManagerLog, "dud.core.power_correction.manager")

const QString baseName = QStringLiteral("power_corrections");

// Tables a record may carry: at least one, none on a negative port, none empty or invalid.
bool acceptableTables(const QMap<int, QList<PowerCorrectionPoint>>& tables)
{
    if (tables.isEmpty())
        return false;
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        if (it.key() < 0 || it->isEmpty() || !isValidPowerCorrectionData(*it))
            return false;
    }
    return true;
}

// True when the record has a table for at least one of the ports. An empty port list overlaps with
// nothing.
bool portsOverlap(const QList<int>& ports, const PowerCorrectorRecord& record)
{
    return std::any_of(ports.cbegin(), ports.cend(), [&](int port) { return record.tables.contains(port); });
}
} // namespace

PowerCorrectionManager::PowerCorrectionManager(int portCount, StimulusKeeper* stimulusKeeper,
                                               devices::IMeasurePlan* measurePlan, QObject* parent)
    : QObject(parent), m_portCount(portCount), m_stimulusKeeper(stimulusKeeper), m_measurePlan(measurePlan),
      m_collection(this)
{
    if (m_stimulusKeeper)
        connect(m_stimulusKeeper, &StimulusKeeper::currentStimulusChanged, this,
                &PowerCorrectionManager::reconnectStimulusSignals);
    // The keeper's signal reports only later changes, so a stimulus that is already current has to
    // be hooked up here.
    reconnectStimulusSignals();
}

PowerCorrectionManager::~PowerCorrectionManager() = default;

// Null without a keeper. No axis fits then, so activePowerCorrectors comes back empty even when
// records are enabled.
IStimulus* PowerCorrectionManager::currentStimulus() const
{
    return m_stimulusKeeper ? m_stimulusKeeper->currentStimulus() : nullptr;
}

bool PowerCorrectionManager::axisFitsStimulus(CorrectionAxisType axis) const
{
    const IStimulus* stimulus = currentStimulus();
    if (!stimulus)
        return false;
    // The meta object comparison takes this exact class, while the cast below also takes classes
    // derived from BaseFrequencyStimulus. A stimulus of another kind fits neither axis.
    if (stimulus->metaObject() == &PowerStimulus::staticMetaObject)
        return axis == CorrectionAxisType::PowerAxis;
    if (qobject_cast<const BaseFrequencyStimulus*>(stimulus) ||
        stimulus->metaObject() == &SegmentStimulus::staticMetaObject)
        return axis == CorrectionAxisType::FrequencyAxis;
    return false;
}

// The common end of a change to the collection. The callback runs before the signal, so slots
// already see what it rebuilt. The flag stops recursion: when the callback or a slot changes the
// collection again, the nested call returns at once and sends no signal of its own.
void PowerCorrectionManager::emitChanged()
{
    if (m_emitting)
        return;
    m_emitting = true;
    if (m_rebuildAggregatorCallback)
        m_rebuildAggregatorCallback();
    emit powerCorrectorsChanged();
    m_emitting = false;
}

// Moves the configuration signal from the old stimulus to the current one. The old connection has
// to go first, or a stimulus that is no longer current would still trigger rebuilds. On the first
// call the connection is empty and disconnecting it does nothing.
void PowerCorrectionManager::reconnectStimulusSignals()
{
    disconnect(m_stimulusConnection);
    dropAssemblyIfAxisIncompatible();
    if (IStimulus* stimulus = currentStimulus())
        m_stimulusConnection =
            connect(stimulus, &IStimulus::configurationChanged, this, &PowerCorrectionManager::emitChanged);
}

// Ends an assembly whose axis the new stimulus cannot use. Later tables are then ignored and
// finishPowerCorrectorAssembly returns a null id, so a frequency table begun on a frequency sweep
// is not stored after a switch to a power sweep.
void PowerCorrectionManager::dropAssemblyIfAxisIncompatible()
{
    if (m_assemblyActive && m_assemblyAxis && !axisFitsStimulus(*m_assemblyAxis)) {
        qCWarning(powerManagerLog)
            << "Discarding in-flight power-corrector assembly: current stimulus axis no longer "
               "matches the builder's axis";
        resetAssembly();
    }
}

// A linear search by id. The row holds only until records are removed or the collection is
// refilled, so callers look it up anew and use it at once.
std::optional<int> PowerCorrectionManager::indexOfRecord(const QUuid& id) const
{
    for (int row = 0; row < m_collection.size(); ++row) {
        if (m_collection[row].id == id)
            return row;
    }
    return std::nullopt;
}

void PowerCorrectionManager::replaceRecordAt(int row, PowerCorrectorRecord record)
{
    m_collection.replaceAt(row, std::move(record));
}

// Finds a record that holds exactly this one table: same port, same axis, equal points. Records
// with several tables are passed over even if one of them matches. Returns the first such row, or
// -1.
int PowerCorrectionManager::findIdenticalSinglePort(int port, CorrectionAxisType axis,
                                                    const QList<PowerCorrectionPoint>& points) const
{
    for (int row = 0; row < m_collection.size(); ++row) {
        const PowerCorrectorRecord& record = m_collection[row];
        if (record.tables.size() == 1 && record.axis == axis && record.tables.contains(port) &&
            record.tables.value(port) == points)
            return row;
    }
    return -1;
}

// Switches off the enabled records that share a port with the list, except the given one, and
// tells whether there were any. It sends no signal, so the caller must call emitChanged once its
// own change is done.
bool PowerCorrectionManager::disableConflictingRecords(const QList<int>& ports, const QUuid& exceptId)
{
    bool any = false;
    for (int row = 0; row < m_collection.size(); ++row) {
        const PowerCorrectorRecord& record = m_collection[row];
        if (record.id == exceptId || !record.enabled || !portsOverlap(ports, record))
            continue;
        PowerCorrectorRecord off = record;
        off.enabled = false;
        replaceRecordAt(row, std::move(off));
        any = true;
    }
    return any;
}

// Returns the id of the stored record, or a null id when the tables are refused. The id may belong
// to an older record if the same single-port table is already there.
QUuid PowerCorrectionManager::appendPowerCorrector(QMap<int, QList<PowerCorrectionPoint>> tables,
                                                   CorrectionAxisType axis, const QString& vnaInfo,
                                                   const QString& sensorInfo, bool transient,
                                                   std::optional<double> sweepFrequency)
{
    if (!acceptableTables(tables))
        return {};
    // A sweep frequency has a meaning only for a table along the level. It is cleared before the
    // search for a duplicate, so that a stray value on a frequency table does not make two equal
    // tables look different.
    if (axis != CorrectionAxisType::PowerAxis || (sweepFrequency && !std::isfinite(*sweepFrequency)))
        sweepFrequency.reset();
    // Sending the same table for port 2 twice gives the same id both times, with no second record
    // and no signal; the stored date and info texts stay as they were. A transient table skips
    // this and gets a record of its own.
    if (!transient && tables.size() == 1) {
        const int row = findIdenticalSinglePort(tables.firstKey(), axis, tables.first());
        if (row >= 0 && m_collection[row].sweepFrequency == sweepFrequency)
            return m_collection[row].id;
    }
    PowerCorrectorRecord record;
    record.id = QUuid::createUuid();
    record.vnaInfo = vnaInfo;
    record.sensorInfo = sensorInfo;
    record.date = QDateTime::currentDateTimeUtc();
    record.axis = axis;
    record.tables = std::move(tables);
    record.transient = transient;
    record.sweepFrequency = sweepFrequency;
    const QUuid id = record.id;
    m_collection.append(std::move(record));
    // The general signal goes first, so a slot for the new corrector finds the record in the
    // collection and the callback already run.
    emitChanged();
    emit newPowerCorrectorAdded();
    return id;
}

// An unknown id or an unchanged state is ignored without a signal.
void PowerCorrectionManager::setPowerCorrectorEnabled(const QUuid& id, bool enabled)
{
    const auto row = indexOfRecord(id);
    if (!row || m_collection[*row].enabled == enabled)
        return;
    // Keeps the rule that a port has at most one enabled corrector. Enabling a record for ports 1
    // and 2 switches off an enabled one for ports 2 and 3 as a whole, port 3 included. Replacing
    // keeps the rows in place, so the row found above is still right afterwards.
    if (enabled)
        disableConflictingRecords(m_collection[*row].ports(), id);
    PowerCorrectorRecord record = m_collection[*row];
    record.enabled = enabled;
    replaceRecordAt(*row, std::move(record));
    emitChanged();
}

// Turns a preview into a lasting record. Its id, tables and enabled state stay the same, but from
// now on save writes it.
void PowerCorrectionManager::commitTransientPowerCorrector(const QUuid& id)
{
    const auto row = indexOfRecord(id);
    if (!row || !m_collection[*row].transient)
        return;
    PowerCorrectorRecord record = m_collection[*row];
    record.transient = false;
    replaceRecordAt(*row, std::move(record));
    emitChanged();
}

// Replaces the points of a record but not its set of ports.
void PowerCorrectionManager::updatePowerCorrectorData(const QUuid& id,
                                                      QMap<int, QList<PowerCorrectionPoint>> tables)
{
    const auto row = indexOfRecord(id);
    if (!row)
        return;
    // Iterating a QMap yields its values, so the check is given the point lists and not the port
    // numbers. One bad list refuses the whole update.
    if (!std::all_of(tables.cbegin(), tables.cend(), isValidPowerCorrectionData))
        return;
    const PowerCorrectorRecord& current = m_collection[*row];
    // QMap keys come out sorted, so comparing the two lists compares the port sets. Tables for
    // ports 1 and 2 cannot replace those of a record for port 1 alone. Equal tables end here too,
    // which spares a needless rebuild.
    if (tables.keys() != current.tables.keys() || tables == current.tables)
        return;
    PowerCorrectorRecord record = current;
    record.tables = std::move(tables);
    replaceRecordAt(*row, std::move(record));
    emitChanged();
}

void PowerCorrectionManager::removePowerCorrectorById(const QUuid& id)
{
    if (const auto row = indexOfRecord(id))
        removePowerCorrectorAt(*row);
}

void PowerCorrectionManager::removePowerCorrectorAt(int row)
{
    if (row < 0 || row >= m_collection.size())
        return;
    m_collection.removeAt(row);
    emitChanged();
}

// Copies a record from another manager, or from this one. The copy gets its own id and date, so
// the two can be changed apart. It starts disabled, so it cannot clash with an enabled record on
// the same port, and it is lasting even if the source was a preview.
void PowerCorrectionManager::duplicatePowerCorrectorFrom(PowerCorrectionManager* sourceManager,
                                                         const QUuid& correctorId)
{
    if (!sourceManager)
        return;
    const auto source = sourceManager->powerCorrectorById(correctorId);
    if (!source)
        return;
    PowerCorrectorRecord copy = *source;
    copy.id = QUuid::createUuid();
    copy.date = QDateTime::currentDateTimeUtc();
    copy.enabled = false;
    copy.transient = false;
    m_collection.append(std::move(copy));
    emitChanged();
}

// Returns copies, so the caller may keep or walk the list while the collection changes.
std::vector<PowerCorrectorRecord> PowerCorrectionManager::powerCorrectors() const
{
    return {m_collection.begin(), m_collection.end()};
}

// The records in effect now: enabled, and with an axis that fits the stimulus. A record dropped
// here for its axis keeps its enabled flag and comes back with a fitting stimulus.
std::vector<PowerCorrectorRecord> PowerCorrectionManager::activePowerCorrectors() const
{
    std::vector<PowerCorrectorRecord> active;
    for (const PowerCorrectorRecord& record : m_collection) {
        if (record.enabled && axisFitsStimulus(record.axis))
            active.push_back(record);
    }
    return active;
}

// Includes disabled and transient records, whatever their axis.
std::vector<PowerCorrectorRecord> PowerCorrectionManager::correctorsForPort(int port) const
{
    std::vector<PowerCorrectorRecord> records;
    for (const PowerCorrectorRecord& record : m_collection) {
        if (record.tables.contains(port))
            records.push_back(record);
    }
    return records;
}

// Looks at the enabled flag and the port, not at the stimulus axis, so it can return a record that
// activePowerCorrectors leaves out. With one enabled record per port, the first hit is the only
// one.
std::optional<PowerCorrectorRecord> PowerCorrectionManager::activeCorrectorForPort(int port) const
{
    for (const PowerCorrectorRecord& record : m_collection) {
        if (record.enabled && record.tables.contains(port))
            return record;
    }
    return std::nullopt;
}

std::optional<PowerCorrectorRecord> PowerCorrectionManager::powerCorrectorById(const QUuid& id) const
{
    if (const auto row = indexOfRecord(id))
        return m_collection[*row];
    return std::nullopt;
}

bool PowerCorrectionManager::powerCorrectionEnabledForPort(int port) const
{
    return activeCorrectorForPort(port).has_value();
}

// Empty when no enabled corrector covers the port.
QList<double> PowerCorrectionManager::scpiDataForPort(int port) const
{
    const auto active = activeCorrectorForPort(port);
    return active ? rawScpiDataForPowerCorrectorPort(*active, port) : QList<double>{};
}

void PowerCorrectionManager::resetAssembly()
{
    m_assemblyActive = false;
    m_assemblyAxis.reset();
    m_assemblyPorts.clear();
    m_assemblyTables.clear();
}

// Starts collecting the tables of one record. The order is begin, one
// setPowerCorrectorAssemblyTable per listed port, then finish or abort. A begin during another
// assembly throws away what that one had collected.
void PowerCorrectionManager::beginPowerCorrectorAssembly(const QList<int>& ports, CorrectionAxisType axis)
{
    resetAssembly();
    m_assemblyActive = true;
    m_assemblyAxis = axis;
    m_assemblyPorts = ports;
}

// Tables for ports not named at the start are ignored. A second table for the same port replaces
// the first. The points are not checked until the finish.
void PowerCorrectionManager::setPowerCorrectorAssemblyTable(int port, QList<PowerCorrectionPoint> points)
{
    if (!m_assemblyActive || !m_assemblyPorts.contains(port))
        return;
    m_assemblyTables.insert(port, std::move(points));
}

// Returns a null id if the assembly is not complete or a table is refused, and leaves it open in
// that case. With ports 1 and 2 announced and only table 1 set, the call fails; after table 2 is
// set, a second call succeeds.
QUuid PowerCorrectionManager::finishPowerCorrectorAssembly(const QString& vnaInfo, const QString& sensorInfo,
                                                           const QString& name)
{
    if (!m_assemblyActive || !m_assemblyAxis || m_assemblyTables.isEmpty())
        return {};
    if (!std::all_of(m_assemblyPorts.cbegin(), m_assemblyPorts.cend(),
                     [this](int port) { return m_assemblyTables.contains(port); }))
        return {};
    if (!acceptableTables(m_assemblyTables))
        return {};
    PowerCorrectorRecord record;
    record.id = QUuid::createUuid();
    record.vnaInfo = vnaInfo;
    record.sensorInfo = sensorInfo;
    record.date = QDateTime::currentDateTimeUtc();
    record.name = name;
    record.axis = *m_assemblyAxis;
    record.tables = std::move(m_assemblyTables);
    // Along the level, the table holds at the frequency of the power sweep it is assembled on.
    if (record.axis == CorrectionAxisType::PowerAxis)
        record.sweepFrequency = powerSweepFrequency(currentStimulus());
    // The axis has been read and the tables moved out by now. Resetting before the signals lets a
    // slot begin a new assembly without having it wiped here.
    resetAssembly();
    const QUuid id = record.id;
    m_collection.append(std::move(record));
    emitChanged();
    emit newPowerCorrectorAdded();
    return id;
}

void PowerCorrectionManager::abortPowerCorrectorAssembly()
{
    resetAssembly();
}

// Bundles the operations for one port as callables. The axis is checked once, when the bundle is
// made, and gives nullopt if it does not fit. A bundle may outlive the manager: the QPointer turns
// null then, and the callables return empty values or a ready future instead of using a dead
// object.
std::optional<details::PowerCorrectionAccess> PowerCorrectionManager::accessForPort(int port,
                                                                                    CorrectionAxisType axis)
{
    if (!axisFitsStimulus(axis))
        return std::nullopt;
    details::PowerCorrectionAccess access;
    access.port = port;
    const QPointer<PowerCorrectionManager> self(this);
    access.isEnabled = [self, port] { return self && self->powerCorrectionEnabledForPort(port); };
    access.setEnabled = [self, port](bool value) {
        if (self) {
            if (const auto active = self->activeCorrectorForPort(port))
                self->setPowerCorrectorEnabled(active->id, value);
        }
        return utils::readyFuture();
    };
    access.activeCorrectorId = [self, port] {
        const auto active = self ? self->activeCorrectorForPort(port) : std::nullopt;
        return active ? active->id : QUuid();
    };
    access.selectCorrector = [](const QUuid&) { return utils::readyFuture(); };
    // These are the override points of the port, not the table of the stored corrector.
    access.data = [self, port] {
        return self ? self->powerCorrectionDataForPort(port) : QList<PowerCorrectionPoint>{};
    };
    access.setData = [self, port](const QList<PowerCorrectionPoint>& points) {
        return self ? self->setPowerCorrectionDataForPort(port, points) : utils::readyFuture();
    };
    access.setScpiData = [self, port](const QList<double>& values) {
        return self ? self->setPowerCorrectionScpiDataForPort(port, values) : utils::readyFuture();
    };
    return access;
}

// Sets the override of a port without changing the stored record. The port is taken from the
// record, which works only if it has a single table; for an unknown id or several tables nothing
// is stored.
QFuture<void> PowerCorrectionManager::applyScpiRuntimeOverride(const QUuid& id,
                                                               const QList<PowerCorrectionPoint>& points,
                                                               const QList<double>& scpiData)
{
    const auto record = powerCorrectorById(id);
    if (record && record->tables.size() == 1) {
        const int port = record->tables.firstKey();
        m_overridePoints.insert(port, points);
        m_overrideScpiData.insert(port, scpiData);
    }
    return utils::readyFuture();
}

// An empty list when the port has no override.
QList<PowerCorrectionPoint> PowerCorrectionManager::powerCorrectionDataForPort(int port) const
{
    return m_overridePoints.value(port);
}

// Invalid points leave the former override in place. The future is ready either way, so it does
// not tell the caller whether the data was taken.
QFuture<void> PowerCorrectionManager::setPowerCorrectionDataForPort(int port,
                                                                    const QList<PowerCorrectionPoint>& points)
{
    if (isValidPowerCorrectionData(points) && m_overridePoints.value(port) != points)
        m_overridePoints.insert(port, points);
    return utils::readyFuture();
}

// One NaN or infinite value refuses the whole list and keeps the former one.
QFuture<void> PowerCorrectionManager::setPowerCorrectionScpiDataForPort(int port, const QList<double>& values)
{
    const bool finite =
        std::all_of(values.cbegin(), values.cend(), [](double v) { return std::isfinite(v); });
    if (finite && m_overrideScpiData.value(port) != values)
        m_overrideScpiData.insert(port, values);
    return utils::readyFuture();
}

// Changes no record: it only runs the rebuild callback and the signal again.
void PowerCorrectionManager::adapt()
{
    emitChanged();
}

void PowerCorrectionManager::reapplyPowerCorrections()
{
    emitChanged();
}

// Replaces the former callback. An empty function is allowed and switches the rebuild off, as
// emitChanged tests it before the call.
void PowerCorrectionManager::setRebuildAggregatorCallback(std::function<void()> callback)
{
    m_rebuildAggregatorCallback = std::move(callback);
}

// Separate from emitChanged: it does not run the rebuild callback.
void PowerCorrectionManager::notifyRuntimeStateChanged()
{
    emit runtimeStateChanged();
}

// Writes a complete new folder first, then swaps it in: the current folder becomes the backup, the
// temporary one takes its name, and the backup is removed. The settings are written last. A
// failure before the swap leaves the old folder and the old settings as they were.
void PowerCorrectionManager::save(QSettings& settings, QDir& dir) const
{
    const QString tmpName = baseName + QStringLiteral(".tmp");
    const QString bakName = baseName + QStringLiteral(".bak");
    const auto removeTree = [&dir](const QString& name) {
        return QDir(dir.filePath(name)).removeRecursively();
    };
    // A folder left by an interrupted save could hold files with higher numbers, which would end
    // up among the new ones.
    if (dir.exists(tmpName) && !removeTree(tmpName)) {
        qCWarning(powerManagerLog) << "Failed to clear tmp dir in" << dir.absolutePath();
        return;
    }
    // The values that the record's file form does not hold. They go to the settings, at the index
    // that is also the file's name.
    struct Entry
    {
        bool enabled;
        QUuid id;
        std::optional<double> sweepFrequency;
    };
    QList<Entry> entries;
    if (m_collection.size() > 0) {
        if (!dir.mkpath(tmpName)) {
            qCWarning(powerManagerLog) << "Failed to create tmp dir in" << dir.absolutePath();
            return;
        }
        const QDir tmp(dir.filePath(tmpName));
        for (const PowerCorrectorRecord& record : m_collection) {
            // Previews are skipped without leaving a gap, because files are numbered by the
            // entries written so far. Of the records A, preview B and C, A becomes file 0 and C
            // file 1, as recall expects.
            if (record.transient)
                continue;
            // Every byte checked on the disk before the folder takes the old one's place.
            utils::SaveFile file(tmp.filePath(QString::number(entries.size())));
            bool written = file.open(QIODevice::WriteOnly);
            if (written) {
                QDataStream out(&file);
                PowerCorrectorIO::serialize(out, record);
                written = out.status() == QDataStream::Ok && file.commit().has_value();
            }
            if (!written) {
                qCWarning(powerManagerLog) << "Failed to write" << file.fileName();
                removeTree(tmpName);
                return;
            }
            entries.append({record.enabled, record.id, record.sweepFrequency});
        }
    }
    // The backup name must be free for the rename below.
    if (dir.exists(bakName) && !removeTree(bakName)) {
        removeTree(tmpName);
        return;
    }
    // Undoes a swap that stopped halfway. If the current folder could not be moved, there is no
    // backup and only the temporary folder goes; if the new one could not be moved in, the backup
    // gets its old name back.
    const auto restoreBackup = [&] {
        removeTree(tmpName);
        if (dir.exists(bakName))
            dir.rename(bakName, baseName);
    };
    if (dir.exists(baseName) && !dir.rename(baseName, bakName)) {
        restoreBackup();
        return;
    }
    // Without records there is no temporary folder. The old one has been moved away by then, so an
    // empty collection leaves no folder behind.
    if (dir.exists(tmpName) && !dir.rename(tmpName, baseName)) {
        restoreBackup();
        return;
    }
    // The new files are in place: the settings follow them even when the old ones cannot be
    // removed, so that files and settings never disagree.
    if (dir.exists(bakName) && !removeTree(bakName))
        qCWarning(powerManagerLog) << "Failed to remove the previous power corrector files in"
                              << dir.absolutePath();
    // Clears the whole array first. After going from five records to two, entries 2 to 4 would
    // otherwise stay in the settings.
    settings.remove(baseName);
    if (entries.isEmpty())
        return;
    settings.beginWriteArray(baseName, static_cast<int>(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("enabled", entries[i].enabled);
        settings.setValue("id", entries[i].id.toString(QUuid::WithoutBraces));
        if (entries[i].sweepFrequency)
            settings.setValue("sweepFrequency", *entries[i].sweepFrequency);
    }
    settings.endArray();
}

// Replaces the collection and the overrides with the saved state. Nothing is kept from before,
// even if the settings hold no correctors.
void PowerCorrectionManager::recall(QSettings& settings, QDir& dir)
{
    m_collection.clear();
    m_overridePoints.clear();
    m_overrideScpiData.clear();
    // The count comes from the state file: bounded before it is walked.
    const int n = std::clamp(settings.beginReadArray(baseName), 0, 10000);
    // This moves the caller's directory object into the folder, so it has to be moved back after
    // the loop. An entry whose file is missing or unreadable is skipped, and the others still load
    // with their own index.
    if (n > 0 && dir.cd(baseName)) {
        for (int i = 0; i < n; ++i) {
            settings.setArrayIndex(i);
            const QString path = dir.filePath(QString::number(i));
            const auto file = utils::openNamedFile(path, utils::fileLimits::correctionFile);
            if (!file) {
                qCWarning(powerManagerLog) << "Skipping missing power corrector file" << path;
                continue;
            }
            QDataStream in(file->get());
            std::optional<PowerCorrectorRecord> record = PowerCorrectorIO::deserialize(in);
            // Validated like a file the user loads: NaN or unordered tables never reach the analyzer.
            if (!record || !acceptableTables(record->tables)) {
                qCWarning(powerManagerLog) << "Skipping unreadable power corrector file" << path;
                continue;
            }
            record->enabled = settings.value("enabled", false).toBool();
            const QString idText = settings.value("id").toString();
            // Keeps the id stable across sessions. A missing or malformed text gives a null id,
            // and the record then keeps the new one made while reading.
            if (const QUuid id(idText); !idText.isEmpty() && !id.isNull())
                record->id = id;
            bool isNumber = false;
            const double frequency = settings.value("sweepFrequency").toDouble(&isNumber);
            // A missing key does not convert to a number, so the record stays without a frequency.
            if (isNumber && std::isfinite(frequency) && record->axis == CorrectionAxisType::PowerAxis)
                record->sweepFrequency = frequency;
            m_collection.append(std::move(*record));
        }
        dir.cdUp();
    }
    settings.endArray();
    // Restores the rule of one enabled corrector per port, since the flags come from the settings
    // as they are. The earlier record wins. With A on ports 1 and 2, B on 2 and 3 and C on 3, all
    // enabled, B is switched off; it claims nothing, so C stays on.
    QSet<int> claimed;
    for (int row = 0; row < m_collection.size(); ++row) {
        const PowerCorrectorRecord& record = m_collection[row];
        if (!record.enabled)
            continue;
        const QList<int> ports = record.ports();
        if (std::any_of(ports.cbegin(), ports.cend(), [&](int port) { return claimed.contains(port); })) {
            PowerCorrectorRecord off = record;
            off.enabled = false;
            replaceRecordAt(row, std::move(off));
        } else {
            for (int port : ports)
                claimed.insert(port);
        }
    }
    emitChanged();
}

// Writes one record to a file of the user's choice. The id, the enabled flag and the sweep
// frequency are not part of that file.
void PowerCorrectionManager::savePowerCorrector(const QString& path, int row)
{
    if (row < 0 || row >= m_collection.size())
        return;
    // Through a temporary file: a failed write never leaves a cut file in place of a good one.
    utils::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(powerManagerLog) << "Failed to open power corrector file for writing:" << path;
        return;
    }
    QDataStream out(&file);
    PowerCorrectorIO::serialize(out, m_collection[row]);
    // The stream is tested first, so a record that was not written in full is not committed.
    if (out.status() != QDataStream::Ok || !file.commit())
        qCWarning(powerManagerLog) << "Failed to write power corrector file:" << path;
}

// Adds the record in a file as a new one. Its id is made anew, so loading a file twice gives two
// separate records.
void PowerCorrectionManager::loadPowerCorrector(const QString& path, bool enabled)
{
    const auto file = utils::openNamedFile(path, utils::fileLimits::correctionFile);
    if (!file) {
        qCWarning(powerManagerLog).noquote() << utils::namedFileErrorText(file.error(), path);
        return;
    }
    QDataStream in(file->get());
    std::optional<PowerCorrectorRecord> record = PowerCorrectorIO::deserialize(in);
    if (!record) {
        qCWarning(powerManagerLog) << "Failed to read power corrector file:" << path;
        return;
    }
    if (!acceptableTables(record->tables))
        return;
    record->id = QUuid::createUuid();
    const QUuid id = record->id;
    m_collection.append(std::move(*record));
    emitChanged();
    emit newPowerCorrectorAdded();
    // Comes after the append because the record is looked up by its id. Going through this method
    // also switches off enabled records that share a port.
    if (enabled)
        setPowerCorrectorEnabled(id, true);
}

} // namespace dud::core

#include <dud/core/powercorrection/moc_powercorrectionmanager.cpp>
