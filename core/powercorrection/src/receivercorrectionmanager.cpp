/*
 * Keeps a list of receiver correctors and resamples the enabled ones onto the current sweep, which
 * leaves one complex factor per sweep point for each covered port, apart for R and T. adapt
 * supplies the sweep. Enabling, disabling, removing an enabled corrector or changing its tables
 * rebuilds the slot caches, and applyCorrectionR, applyCorrectionT and makeSnapshot read those
 * caches, not the records. Correctors arrive as whole records, as copies, from files, or table by
 * table through an assembly that finishReceiverCorrectorAssembly turns into a record.
 */
#include <dud/core/powercorrection/receivercorrectionmanager.h>

#include <dud/utils/interpolation.h>
#include <dud/utils/namedfile.h>

#include <QDataStream>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaType>
#include <dud/utils/savefile.h>

#include <QtNumeric>

#include <algorithm>

namespace dud::core {

namespace {
Q_LOGGING_CATEGORY(receiverManagerLog, "dud.core.user_receiver_correction.manager")

using Status = ReceiverCorrectionRangeStatus;

// An empty map passes, which lets a corrector have tables on one side only.
bool tablesValid(const QMap<int, ReceiverCorrectionTable>& tables)
{
    return std::all_of(tables.cbegin(), tables.cend(), isValidReceiverCorrectionTable);
}

bool portsIntersect(const QMap<int, ReceiverCorrectionTable>& a, const QMap<int, ReceiverCorrectionTable>& b)
{
    for (auto it = a.keyBegin(); it != a.keyEnd(); ++it) {
        if (b.contains(*it))
            return true;
    }
    return false;
}

// Multiplies the data in place by the port's cached factors within the segment. Data is left as it
// is when the port has no entry, its table does not apply, or the lengths differ; the length test
// also keeps it->values[i] in range below.
void applyCache(const QHash<int, ReceiverCorrectionManager::SlotCache>& cache,
                QList<std::complex<double>>& data, int port, const utils::Segment& segment)
{
    const auto it = cache.constFind(port);
    if (it == cache.constEnd() || it->status.testFlag(Status::NotApplicable) ||
        it->values.size() != data.size())
        return;
    const utils::Segment clipped = segment.resolved(static_cast<int>(data.size()));
    if (!clipped.isValid())
        return;
    // Taking the pointer once detaches the shared list here instead of checking for it at each
    // step. The segment's end is inclusive.
    std::complex<double>* values = data.data();
    for (int i = clipped.begin(); i <= clipped.end(); ++i)
        values[i] *= it->values[i];
}
} // namespace

ReceiverCorrectionManager::ReceiverCorrectionManager(int portCount, QObject* parent)
    : QObject(parent), m_portCount(portCount)
{
    // Qt copies signal arguments through the meta-type system when a connection is queued, and
    // activeSnapshotChanged carries this type.
    qRegisterMetaType<ReceiverCorrectionSnapshot>();
}

ReceiverCorrectionManager::~ReceiverCorrectionManager() = default;

int ReceiverCorrectionManager::indexOf(const QUuid& id) const
{
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].id == id)
            return i;
    }
    return -1;
}

// Returns null for an unknown id. The pointer leads into m_records, so adding or removing a record
// makes it invalid.
const ReceiverCorrectorRecord* ReceiverCorrectionManager::findById(const QUuid& id) const
{
    const int i = indexOf(id);
    return i < 0 ? nullptr : &m_records[i];
}

// Writing through this pointer emits nothing and rebuilds nothing; the caller has to do both.
ReceiverCorrectorRecord* ReceiverCorrectionManager::mutableFindById(const QUuid& id)
{
    const int i = indexOf(id);
    return i < 0 ? nullptr : &m_records[i];
}

bool ReceiverCorrectionManager::isReceiverCorrectorEnabled(const QUuid& id) const
{
    const ReceiverCorrectorRecord* record = findById(id);
    return record && record->enabled;
}

// Returns the id under which the record was stored, or a null id when it has no tables, a table is
// invalid, or the id is already in the list. A missing id or date is filled in.
QUuid ReceiverCorrectionManager::appendReceiverCorrector(ReceiverCorrectorRecord record)
{
    if (record.tablesR.isEmpty() && record.tablesT.isEmpty())
        return {};
    if (!tablesValid(record.tablesR) || !tablesValid(record.tablesT))
        return {};
    if (record.id.isNull())
        record.id = QUuid::createUuid();
    if (indexOf(record.id) >= 0)
        return {};
    if (!record.date.isValid())
        record.date = QDateTime::currentDateTime();
    // A new record starts disabled whatever it says, because enabling must go through
    // setReceiverCorrectorEnabled to switch off rivals and rebuild the caches.
    record.enabled = false;
    // The id is copied out before the record is moved into the list.
    const QUuid id = record.id;
    m_records.append(std::move(record));
    emit receiverCorrectorsChanged();
    return id;
}

QUuid ReceiverCorrectionManager::appendReceiverCorrectorRecord(QMap<int, ReceiverCorrectionTable> tablesR,
                                                               QMap<int, ReceiverCorrectionTable> tablesT,
                                                               CorrectionAxisType axis,
                                                               const QString& vnaInfo,
                                                               const QString& sensorInfo, const QString& name,
                                                               bool transient)
{
    ReceiverCorrectorRecord record;
    record.name = name;
    record.vnaInfo = vnaInfo;
    record.sensorInfo = sensorInfo;
    record.axis = axis;
    record.tablesR = std::move(tablesR);
    record.tablesT = std::move(tablesT);
    record.transient = transient;
    return appendReceiverCorrector(std::move(record));
}

// The copy keeps name, tables and the transient flag but gets its own id and date. It starts
// disabled, so the caches need no rebuild.
QUuid ReceiverCorrectionManager::duplicateReceiverCorrector(const QUuid& id)
{
    const ReceiverCorrectorRecord* source = findById(id);
    if (!source)
        return {};
    ReceiverCorrectorRecord copy = *source;
    copy.id = QUuid::createUuid();
    copy.enabled = false;
    copy.date = QDateTime::currentDateTime();
    m_records.append(copy);
    emit receiverCorrectorsChanged();
    return copy.id;
}

// Brings a corrector over from another manager, which stays unchanged. Unlike
// duplicateReceiverCorrector, this clears the transient flag and goes through the checks of
// appendReceiverCorrector.
void ReceiverCorrectionManager::duplicateReceiverCorrectorFrom(ReceiverCorrectionManager* sourceManager,
                                                               const QUuid& correctorId)
{
    if (!sourceManager)
        return;
    const ReceiverCorrectorRecord* source = sourceManager->findById(correctorId);
    if (!source)
        return;
    // A full copy is needed before appending: if both managers are the same object, the append may
    // move the list that source points into.
    ReceiverCorrectorRecord copy = *source;
    copy.id = QUuid::createUuid();
    copy.enabled = false;
    copy.transient = false;
    copy.date = QDateTime::currentDateTime();
    appendReceiverCorrector(std::move(copy));
}

bool ReceiverCorrectionManager::removeReceiverCorrector(const QUuid& id)
{
    const int i = indexOf(id);
    if (i < 0)
        return false;
    // Must be read before the record goes. Only an enabled corrector feeds the caches, so removing
    // a disabled one skips the rebuild.
    const bool wasEnabled = m_records[i].enabled;
    m_records.removeAt(i);
    emit receiverCorrectorsChanged();
    if (wasEnabled) {
        refreshSlotCachesAll();
        emit receiverCorrectorEnabledChanged(id, false);
    }
    return true;
}

// Replaces both sides at once. If either new map is invalid, both old ones stay and no signal is
// sent.
void ReceiverCorrectionManager::updateReceiverCorrectorTables(const QUuid& id,
                                                              QMap<int, ReceiverCorrectionTable> tablesR,
                                                              QMap<int, ReceiverCorrectionTable> tablesT)
{
    ReceiverCorrectorRecord* record = mutableFindById(id);
    // Tables the resampler cannot walk are refused like those of a new record.
    if (!record || !tablesValid(tablesR) || !tablesValid(tablesT))
        return;
    record->tablesR = std::move(tablesR);
    record->tablesT = std::move(tablesT);
    // Read before the signal, since a directly connected slot may change m_records and leave the
    // pointer dangling.
    const bool enabled = record->enabled;
    emit receiverCorrectorsChanged();
    if (enabled)
        refreshSlotCachesAll();
}

// Only clears the flag; an id that is unknown or already permanent causes no signal.
void ReceiverCorrectionManager::commitTransientReceiverCorrector(const QUuid& id)
{
    ReceiverCorrectorRecord* record = mutableFindById(id);
    if (!record || !record->transient)
        return;
    record->transient = false;
    emit receiverCorrectorsChanged();
}

// Drops records, assembly and caches but keeps the sweep given to adapt and the global switch, so
// a corrector added and enabled later is resampled without another adapt call.
void ReceiverCorrectionManager::reset()
{
    // Worked out before anything is cleared, so that resetting a manager with nothing in it emits
    // no signals.
    const bool changed =
        !m_records.isEmpty() || m_assemblyActive || !m_slotCacheR.isEmpty() || !m_slotCacheT.isEmpty();
    m_records.clear();
    resetAssembly();
    m_slotCacheR.clear();
    m_slotCacheT.clear();
    if (!changed)
        return;
    emit receiverCorrectorsChanged();
    emit rangeStatusChanged();
    emit activeSnapshotChanged(makeSnapshot());
}

// Two enabled correctors may not share an R port or share a T port, while R is not compared with
// T. Enabling one with R tables for ports 0 and 1 turns off another with R for port 1, but not one
// that only has T for port 1.
void ReceiverCorrectionManager::applyEnableMutex(const QUuid& id)
{
    const ReceiverCorrectorRecord* on = findById(id);
    if (!on)
        return;
    // The non-const loop below may detach m_records and move its elements, so the tables are held
    // by value and the pointer is not used again. Implicit sharing keeps the copies cheap.
    const auto tablesR = on->tablesR;
    const auto tablesT = on->tablesT;
    for (ReceiverCorrectorRecord& other : m_records) {
        if (other.id == id || !other.enabled)
            continue;
        if (portsIntersect(tablesR, other.tablesR) || portsIntersect(tablesT, other.tablesT)) {
            other.enabled = false;
            emit receiverCorrectorEnabledChanged(other.id, false);
        }
    }
}

// The order matters: rivals are switched off before the rebuild, as rebuildSlotCache takes the
// first enabled record that has the port, and the signal comes last, when the caches already
// match. Setting the state a corrector already has does nothing.
void ReceiverCorrectionManager::setReceiverCorrectorEnabled(const QUuid& id, bool enabled)
{
    ReceiverCorrectorRecord* record = mutableFindById(id);
    if (!record || record->enabled == enabled)
        return;
    record->enabled = enabled;
    if (enabled)
        applyEnableMutex(id);
    refreshSlotCachesAll();
    emit receiverCorrectorEnabledChanged(id, enabled);
}

// False while the global switch is off, even if single correctors are enabled.
bool ReceiverCorrectionManager::anyEnabled() const
{
    return m_globallyEnabled &&
           std::any_of(m_records.cbegin(), m_records.cend(), [](const auto& r) { return r.enabled; });
}

// Ignores the global switch, unlike anyEnabled.
QList<QUuid> ReceiverCorrectionManager::activeReceiverCorrectorIds() const
{
    QList<QUuid> ids;
    for (const ReceiverCorrectorRecord& record : m_records) {
        if (record.enabled)
            ids.append(record.id);
    }
    return ids;
}

// The caches stay as they are and makeSnapshot returns an empty snapshot while the switch is off,
// so turning it back on needs no resampling.
void ReceiverCorrectionManager::setGloballyEnabled(bool enabled)
{
    if (m_globallyEnabled == enabled)
        return;
    m_globallyEnabled = enabled;
    emit globallyEnabledChanged(enabled);
    emit activeSnapshotChanged(makeSnapshot());
}

void ReceiverCorrectionManager::resetAssembly()
{
    m_assemblyActive = false;
    m_assemblyAxis.reset();
    m_assemblyPortsR.clear();
    m_assemblyPortsT.clear();
    m_assemblyTablesR.clear();
    m_assemblyTablesT.clear();
}

// Starts or restarts the R side. R and T belong to one assembly: whichever begins first opens it,
// and restarting one side drops that side's tables but leaves the other's.
void ReceiverCorrectionManager::beginReceiverCorrectorAssemblyR(const QList<int>& ports,
                                                                CorrectionAxisType axis)
{
    if (!m_assemblyActive) {
        resetAssembly();
        m_assemblyActive = true;
    }
    // The first begin call fixes the axis for both sides; one passed later is ignored.
    if (!m_assemblyAxis)
        m_assemblyAxis = axis;
    m_assemblyPortsR = ports;
    m_assemblyTablesR.clear();
}

void ReceiverCorrectionManager::beginReceiverCorrectorAssemblyT(const QList<int>& ports,
                                                                CorrectionAxisType axis)
{
    if (!m_assemblyActive) {
        resetAssembly();
        m_assemblyActive = true;
    }
    if (!m_assemblyAxis)
        m_assemblyAxis = axis;
    m_assemblyPortsT = ports;
    m_assemblyTablesT.clear();
}

// Tables are stored unchecked until finishReceiverCorrectorAssembly, and a second table for a port
// replaces the first. Begin must come first, because opening an assembly clears what was set
// before.
void ReceiverCorrectionManager::setReceiverCorrectorAssemblyTableR(int port, ReceiverCorrectionTable table)
{
    m_assemblyTablesR.insert(port, std::move(table));
}

void ReceiverCorrectionManager::setReceiverCorrectorAssemblyTableT(int port, ReceiverCorrectionTable table)
{
    m_assemblyTablesT.insert(port, std::move(table));
}

// Returns a null id when no assembly is open, no table was set or a table is invalid. A refused
// assembly is kept, so its tables can be replaced and the call repeated.
QUuid ReceiverCorrectionManager::finishReceiverCorrectorAssembly(const QString& vnaInfo,
                                                                 const QString& sensorInfo,
                                                                 const QString& name)
{
    if (!m_assemblyActive || (m_assemblyTablesR.isEmpty() && m_assemblyTablesT.isEmpty()) || !m_assemblyAxis)
        return {};
    // The assembled tables go to the resampler like any other: refused when it cannot walk them.
    if (!tablesValid(m_assemblyTablesR) || !tablesValid(m_assemblyTablesT))
        return {};
    ReceiverCorrectorRecord record;
    record.id = QUuid::createUuid();
    record.vnaInfo = vnaInfo;
    record.sensorInfo = sensorInfo;
    record.date = QDateTime::currentDateTime();
    record.axis = *m_assemblyAxis;
    record.tablesR = std::move(m_assemblyTablesR);
    record.tablesT = std::move(m_assemblyTablesT);
    // The default name is built from record.date, which must therefore be set earlier.
    record.name =
        name.isEmpty() ? QStringLiteral("SCPI capture, %1").arg(record.date.toString(Qt::ISODate)) : name;
    resetAssembly();
    const QUuid id = record.id;
    m_records.append(std::move(record));
    emit receiverCorrectorsChanged();
    return id;
}

void ReceiverCorrectionManager::abortReceiverCorrectorAssembly()
{
    resetAssembly();
}

// Sets the sweep that tables are resampled to. When frequencies is not empty, frequency tables are
// read at those instead of at the abscissa. Its length then has to match the data corrected later,
// as applyCache skips a port whose factor count differs.
void ReceiverCorrectionManager::adapt(const QList<double>& abscissa, CorrectionAxisType axis,
                                      const QList<double>& frequencies)
{
    m_abscissa = abscissa;
    m_abscissaAxis = axis;
    m_frequencies = frequencies;
    m_adapted = true;
    refreshSlotCachesAll();
}

// Covers ports 0 to m_portCount - 1, so a table for a higher port is kept in its record but never
// cached here.
void ReceiverCorrectionManager::refreshSlotCachesAll()
{
    QList<int> ports;
    for (int port = 0; port < m_portCount; ++port)
        ports.append(port);
    refreshSlotCaches(ports);
}

void ReceiverCorrectionManager::refreshSlotCaches(const QList<int>& ports)
{
    for (int port : ports) {
        rebuildSlotCacheR(port);
        rebuildSlotCacheT(port);
    }
    // Sent once after all ports are rebuilt; the snapshot holds every usable cache entry, not just
    // the ports refreshed.
    emit rangeStatusChanged();
    emit activeSnapshotChanged(makeSnapshot());
}

void ReceiverCorrectionManager::rebuildSlotCacheR(int port)
{
    rebuildSlotCache(port, true);
}

void ReceiverCorrectionManager::rebuildSlotCacheT(int port)
{
    rebuildSlotCache(port, false);
}

// The old entry goes first, so a port without an enabled table ends up with no entry at all.
// Otherwise the first enabled record in list order that has the port fills it.
void ReceiverCorrectionManager::rebuildSlotCache(int port, bool reference)
{
    QHash<int, SlotCache>& cache = reference ? m_slotCacheR : m_slotCacheT;
    cache.remove(port);
    if (!m_adapted)
        return;
    for (const ReceiverCorrectorRecord& record : m_records) {
        const QMap<int, ReceiverCorrectionTable>& tables = reference ? record.tablesR : record.tablesT;
        if (!record.enabled || !tables.contains(port))
            continue;
        // A table along frequency over a sweep at one frequency is taken at the sweep's frequencies; where each
        // is one of the table's points its values hold there as they are (as a calibration's terms are told).
        if (record.axis == CorrectionAxisType::FrequencyAxis && !m_frequencies.isEmpty()) {
            SlotCache adapted = adaptTable(tables[port], record.axis, m_frequencies, CorrectionAxisType::FrequencyAxis,
                                           record.id);
            const QList<double>& points = tables[port].abscissa;
            const bool onPoints = std::ranges::all_of(m_frequencies, [&points](double f) {
                return std::ranges::any_of(points, [f](double x) { return qFuzzyCompare(f, x); });
            });
            // adaptTable reports Interpolated whenever the two lists differ as a whole. With a
            // table at 1, 2 and 3 GHz and a sweep staying at 2 GHz, every frequency is a table
            // point, so the flags are cleared to mean exact.
            if (onPoints && !(adapted.status & Status::NotApplicable))
                adapted.status = {};
            cache.insert(port, std::move(adapted));
        } else {
            cache.insert(port, adaptTable(tables[port], record.axis, m_abscissa, m_abscissaAxis, record.id));
        }
        ++m_adaptations;
        return;
    }
}

// Gives one value for each abscissa point, holding the end values outside the table. With table
// points at 1 and 3, x = 0 takes v[0], x = 2 is interpolated between v[0] and v[1], and x = 5
// takes v[1].
ReceiverCorrectionManager::SlotCache
ReceiverCorrectionManager::adaptTable(const ReceiverCorrectionTable& table, CorrectionAxisType tableAxis,
                                      const QList<double>& abscissa, CorrectionAxisType abscissaAxis,
                                      const QUuid& id)
{
    SlotCache result{id, {}, {}};
    // A table whose lists differ in length is walked only as far as both go.
    const qsizetype n = std::min(table.abscissa.size(), table.values.size());
    // The entry keeps the corrector's id but has no values; applyCache and makeSnapshot pass over
    // it.
    if (tableAxis != abscissaAxis || n == 0 || abscissa.isEmpty()) {
        result.status = Status::NotApplicable;
        return result;
    }
    // On the same grid, within the tolerance of sameAxisPoint, the values are taken over unchanged
    // and the status stays without flags.
    if (table.abscissa.size() == abscissa.size() && table.values.size() == abscissa.size() &&
        std::equal(abscissa.cbegin(), abscissa.cend(), table.abscissa.cbegin(), sameAxisPoint)) {
        result.values = table.values;
        return result;
    }
    // The flag stands for the sweep as a whole, even if some of its points fall on table points.
    // The range tests below look at the first and last abscissa only, which relies on a rising
    // sweep.
    result.status = Status::Interpolated;
    if (table.abscissa.first() > abscissa.first())
        result.status |= Status::ExtrapolatedBelow;
    if (abscissa.last() > table.abscissa[n - 1])
        result.status |= Status::ExtrapolatedAbove;

    const double* t = table.abscissa.constData();
    const std::complex<double>* v = table.values.constData();
    result.values.resize(abscissa.size());
    std::complex<double>* out = result.values.data();
    // Carried over from one x to the next, so the table is walked once for the whole sweep. Both
    // lists must rise: i never steps back for a smaller x.
    qsizetype i = 0;
    for (qsizetype k = 0; k < abscissa.size(); ++k) {
        const double x = abscissa[k];
        if (x < t[0]) {
            out[k] = v[0];
            continue;
        }
        // Stops where x is at most t[i + 1], or at the last table point, which then supplies its
        // value for everything beyond.
        while (i + 1 < n && x > t[i + 1])
            ++i;
        if (i + 1 >= n)
            out[k] = v[n - 1];
        else if (x == t[i])
            out[k] = v[i];
        else
            out[k] = utils::linearInterpolate(utils::scaleFactor(x, t[i], t[i + 1]), v[i], v[i + 1]);
    }
    return result;
}

// A port without a cache entry counts as NotApplicable, the same as one whose table lies along
// another axis.
ReceiverCorrectionRangeStatusFlags ReceiverCorrectionManager::rangeStatusR(int port) const
{
    const auto it = m_slotCacheR.constFind(port);
    return it == m_slotCacheR.constEnd() ? ReceiverCorrectionRangeStatusFlags(Status::NotApplicable)
                                         : it->status;
}

ReceiverCorrectionRangeStatusFlags ReceiverCorrectionManager::rangeStatusT(int port) const
{
    const auto it = m_slotCacheT.constFind(port);
    return it == m_slotCacheT.constEnd() ? ReceiverCorrectionRangeStatusFlags(Status::NotApplicable)
                                         : it->status;
}

// Looks at the cached status alone, so it can be true while the global switch is off.
bool ReceiverCorrectionManager::isInterpolationActive() const
{
    const auto any = [](const QHash<int, SlotCache>& cache) {
        return std::any_of(cache.cbegin(), cache.cend(),
                           [](const SlotCache& c) { return c.status.testFlag(Status::Interpolated); });
    };
    return any(m_slotCacheR) || any(m_slotCacheT);
}

bool ReceiverCorrectionManager::isExtrapolationActive() const
{
    const auto any = [](const QHash<int, SlotCache>& cache) {
        return std::any_of(cache.cbegin(), cache.cend(), [](const SlotCache& c) {
            return c.status.testFlag(Status::ExtrapolatedBelow) ||
                   c.status.testFlag(Status::ExtrapolatedAbove);
        });
    };
    return any(m_slotCacheR) || any(m_slotCacheT);
}

// Leaves out ports whose table does not apply, so each port found in a snapshot comes with factors
// for the adapted sweep.
ReceiverCorrectionSnapshot ReceiverCorrectionManager::makeSnapshot() const
{
    ReceiverCorrectionSnapshot snapshot;
    if (!m_globallyEnabled)
        return snapshot;
    for (auto it = m_slotCacheR.cbegin(); it != m_slotCacheR.cend(); ++it) {
        if (!it->status.testFlag(Status::NotApplicable))
            snapshot.correctionsR.insert(it.key(), it->values);
    }
    for (auto it = m_slotCacheT.cbegin(); it != m_slotCacheT.cend(); ++it) {
        if (!it->status.testFlag(Status::NotApplicable))
            snapshot.correctionsT.insert(it.key(), it->values);
    }
    return snapshot;
}

void ReceiverCorrectionManager::applyCorrectionR(QList<std::complex<double>>& data, int port,
                                                 const utils::Segment& segment) const
{
    if (m_globallyEnabled)
        applyCache(m_slotCacheR, data, port, segment);
}

void ReceiverCorrectionManager::applyCorrectionT(QList<std::complex<double>>& data, int port,
                                                 const utils::Segment& segment) const
{
    if (m_globallyEnabled)
        applyCache(m_slotCacheT, data, port, segment);
}

void ReceiverCorrectionManager::loadReceiverCorrector(const QString& path)
{
    const auto file = utils::openNamedFile(path, utils::fileLimits::correctionFile);
    if (!file) {
        qCWarning(receiverManagerLog).noquote() << utils::namedFileErrorText(file.error(), path);
        return;
    }
    QDataStream in(file->get());
    std::optional<ReceiverCorrectorRecord> record = ReceiverCorrectorIO::deserialize(in);
    if (!record) {
        qCWarning(receiverManagerLog) << "Failed to read receiver corrector file:" << path;
        return;
    }
    // Read before the move and before appendReceiverCorrector clears it. Enabling then goes
    // through the setter, so the loaded corrector turns off those sharing its ports.
    const bool enabled = record->enabled;
    const QUuid id = appendReceiverCorrector(std::move(*record));
    if (!id.isNull() && enabled)
        setReceiverCorrectorEnabled(id, true);
}

void ReceiverCorrectionManager::saveReceiverCorrector(const QString& path, int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= m_records.size())
        return;
    // Through a temporary file: a failed write never leaves a cut file in place of a good one.
    utils::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(receiverManagerLog) << "Failed to open receiver corrector file for writing:" << path;
        return;
    }
    QDataStream out(&file);
    ReceiverCorrectorIO::serialize(out, m_records[rowIndex]);
    // The stream status is tested first, so commit runs only after every write succeeded.
    if (out.status() != QDataStream::Ok || !file.commit())
        qCWarning(receiverManagerLog) << "Failed to write receiver corrector file:" << path;
}

} // namespace dud::core

#include <dud/core/powercorrection/moc_receivercorrectionmanager.cpp>
