/*
 * Keeps the list of correctors, decides which of them are active and stores them between sessions.
 * CorrectionManager adapts a new corrector to the current frequency points and hands it to
 * CorrectorCollection, which turns off enabled correctors that correct the same parameters.
 * CorrectorBuilder gathers error terms for a new corrector and shares the manager's frequency
 * points, so the manager's adapt has to update both. Changes to the active set travel from the
 * collection's signal to the manager's. save and recall split the state: terms go to numbered
 * files, enabled flags to a settings array with the same numbering.
 */
#include <dud/core/calibration/correctionmanager.h>

#include <dud/core/calibration/correctorfactory.h>
#include <dud/core/calibration/correctorio.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/utils/savefile.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>

namespace dud::core {

namespace {

Q_LOGGING_CATEGORY(correctionLog, "dud.calibration.correction")

const QString correctorsDir = QStringLiteral("correctors");
// A save fills the temporary directory first, then moves the current one to the backup name and
// the temporary one into its place, so a failed save can go back to the old files.
const QString temporaryDir = QStringLiteral("correctors.tmp");
const QString backupDir = QStringLiteral("correctors.bak");

// Two correctors conflict as soon as one ScanPorts value occurs in both lists; the rest of their
// ports may differ.
bool sharesParameter(const ICorrector& a, const ICorrector& b)
{
    const auto pa = a.correctedPorts();
    const auto pb = b.correctedPorts();
    return std::any_of(pa.begin(), pa.end(), [&](const vna::ScanPorts& p) {
        return std::find(pb.begin(), pb.end(), p) != pb.end();
    });
}

} // namespace

// ---- CorrectorCollection ----

CorrectorCollection::CorrectorCollection(QObject* parent) : objkit::CollectionBase<CorrectorInfo>(parent)
{
    // Adding or removing a row can change the active set without any enabled flag being edited.
    connect(this, &objkit::ListModelBase::sizeChanged, this, &CorrectorCollection::activeCorrectorsChanged);
}

QString CorrectorCollection::portsText(std::span<const int> ports)
{
    QStringList parts;
    // Ports are counted from 0 inside and from 1 for the user: {0, 2} becomes "1, 3".
    for (int p : ports)
        parts << QString::number(p + 1);
    return parts.join(QStringLiteral(", "));
}

QVariant CorrectorCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    const CorrectorInfo& info = at(row, objkit::details::raw_tag);
    // Answered before the null check, so a row without a corrector still reports its flag.
    if (role == EnabledRole)
        return info.enabled;
    if (!info.corrector)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case CalibrationTypeRole:
        return vna::correctorTypeName(info.corrector->type());
    case CorrectorRole:
        // The variant holds a bare pointer; ownership stays with the collection's shared pointer.
        return QVariant::fromValue(info.corrector.get());
    case PortsRole:
        return portsText(info.corrector->ports());
    case DateRole:
        if (const auto* meta = info.corrector->calibrationMeta())
            return meta->date.toLocalTime();
        return {};
    default:
        return {};
    }
}

QHash<int, QByteArray> CorrectorCollection::roleNames() const
{
    return {{Qt::DisplayRole, "display"},
            {EnabledRole, "enabled"},
            {CorrectorRole, "corrector"},
            {PortsRole, "ports"},
            {CalibrationTypeRole, "calibrationType"},
            {DateRole, "date"}};
}

// Turns off the enabled correctors that share a parameter with the given one, skipping exceptRow.
// It emits dataChanged for the rows it changes but not activeCorrectorsChanged, which is left to
// the callers so that the set is announced after the whole change.
void CorrectorCollection::disableConflicting(const ICorrector& corrector, int exceptRow)
{
    for (int row = 0; row < size(); ++row) {
        if (row == exceptRow)
            continue;
        CorrectorInfo& info = mutableAt(row);
        if (!info.corrector || !sharesParameter(*info.corrector, corrector))
            continue;
        if (info.enabled) {
            info.enabled = false;
            emit dataChanged(index(row), index(row), {EnabledRole});
        }
    }
}

void CorrectorCollection::appendCorrector(std::shared_ptr<ICorrector> corrector, bool enabled)
{
    if (!corrector)
        return;
    // Runs before the append so that the new corrector cannot conflict with itself; -1 matches no
    // row. The change of the active set is then announced through the size change.
    if (enabled)
        disableConflicting(*corrector, -1);
    append(CorrectorInfo{enabled, std::move(corrector)});
}

bool CorrectorCollection::set(int row, const QVariant& value, int role)
{
    if (role != EnabledRole || row < 0 || row >= size())
        return false;
    CorrectorInfo& info = mutableAt(row);
    info.enabled = value.toBool();
    // Enabling a row turns its rivals off, but disabling it does not turn them on again.
    if (info.enabled && info.corrector)
        disableConflicting(*info.corrector, row);
    emit dataChanged(index(row), index(row), {EnabledRole});
    // The row count stays the same here, so the sizeChanged connection would not report the new
    // active set.
    emit activeCorrectorsChanged();
    return true;
}

// The result shares ownership, so a caller can go on using these correctors after their rows have
// been removed.
std::vector<std::shared_ptr<ICorrector>> CorrectorCollection::activeCorrectors() const
{
    std::vector<std::shared_ptr<ICorrector>> result;
    for (int row = 0; row < size(); ++row) {
        const CorrectorInfo& info = at(row, objkit::details::raw_tag);
        if (info.enabled && info.corrector)
            result.push_back(info.corrector);
    }
    return result;
}

// ---- CorrectorBuilder ----

CorrectorBuilder::CorrectorBuilder(std::shared_ptr<StimulusFrequencyPoints> frequencies, int portCount)
    : m_frequencies(std::move(frequencies)), m_portCount(portCount)
{}

// Creates the terms on first access, sized for the port count and the current number of points, or
// 0 points without frequencies. The reference is valid until build, adapt or reset drops the
// terms.
vna::ErrorTerms& CorrectorBuilder::terms()
{
    if (!m_terms)
        m_terms = std::make_unique<vna::ErrorTerms>(m_portCount, m_frequencies ? m_frequencies->size() : 0);
    return *m_terms;
}

// Needs a type, terms, at least one port and frequency points; otherwise the result is null. The
// collected state is dropped in either case, so a failed build has to be filled again from the
// start.
std::unique_ptr<ICorrector> CorrectorBuilder::build()
{
    std::unique_ptr<ICorrector> result;
    // The corrector takes ownership of its frequency points, so it gets a clone and the builder
    // keeps its own for the next build.
    if (m_type && m_terms && !m_ports.empty() && m_frequencies)
        result =
            CorrectorFactory::createCorrector(*m_type, m_frequencies->clone(), std::move(*m_terms), m_ports);
    reset();
    return result;
}

void CorrectorBuilder::adapt(std::shared_ptr<StimulusFrequencyPoints> frequencies)
{
    m_frequencies = std::move(frequencies);
    // Terms collected so far have one value per old frequency point and do not fit the new points.
    reset();
}

void CorrectorBuilder::reset()
{
    m_terms.reset();
    m_ports.clear();
    m_type.reset();
}

// ---- CorrectionManager ----

CorrectionManager::CorrectionManager(std::unique_ptr<StimulusFrequencyPoints> frequencies, int portCount,
                                     QObject* parent)
    : QObject(parent), m_frequencies(std::move(frequencies)), m_portCount(portCount), m_collection(this),
      m_builder(m_frequencies, portCount)
{
    connect(&m_collection, &CorrectorCollection::activeCorrectorsChanged, this,
            &CorrectionManager::activeCorrectorsChanged);
}

CorrectionManager::~CorrectionManager() = default;

void CorrectionManager::setSaveAdaptedTerms(bool save)
{
    if (save == m_saveAdaptedTerms)
        return;
    m_saveAdaptedTerms = save;
    emit saveAdaptedTermsChanged();
}

// Takes ownership of the corrector. Null is ignored, and a corrector with more ports than the VNA
// is refused: three ports on a two-port device give a warning and no row.
void CorrectionManager::appendCorrector(std::unique_ptr<ICorrector> corrector, bool enabled)
{
    if (!corrector)
        return;
    if (static_cast<int>(corrector->ports().size()) > m_portCount) {
        qCWarning(correctionLog) << "The corrector uses more ports than the VNA has";
        return;
    }
    // Adapted before it enters the collection, so listeners that react to the new row find it on
    // the current points.
    if (m_frequencies)
        corrector->adapt(*m_frequencies);
    std::shared_ptr<ICorrector> shared = std::move(corrector);
    // The signal below needs the pointer after shared has been moved into the collection.
    ICorrector* raw = shared.get();
    m_collection.appendCorrector(std::move(shared), enabled);
    emit newCorrectorAdded(raw);
}

void CorrectionManager::adapt(const std::shared_ptr<StimulusFrequencyPoints>& frequencies)
{
    // Equal points end the call here, which spares the recalculation and keeps the terms the
    // builder has collected.
    if (!frequencies || (m_frequencies && m_frequencies->equal(*frequencies)))
        return;
    m_frequencies = frequencies;
    for (const auto& info : m_collection) {
        if (info.corrector)
            info.corrector->adapt(*m_frequencies);
    }
    m_builder.adapt(m_frequencies);
    // Comes last, so listeners find the correctors and the builder already on the new points.
    emit activeCorrectorsChanged();
}

std::vector<std::shared_ptr<ICorrector>> CorrectionManager::activeCorrectors() const
{
    return m_collection.activeCorrectors();
}

// Returns the first enabled corrector that covers the given ports, or null. Enabling a corrector
// turns off those that share a parameter, so a second match is not expected. The pointer is not
// owned by the caller.
ICorrector* CorrectionManager::activeCorrectorForPorts(const vna::ScanPorts& ports) const
{
    for (const auto& info : m_collection) {
        if (!info.enabled || !info.corrector)
            continue;
        const auto corrected = info.corrector->correctedPorts();
        if (std::find(corrected.begin(), corrected.end(), ports) != corrected.end())
            return info.corrector.get();
    }
    return nullptr;
}

// Adds the source ports that an active corrector needs as soon as one of them is to be measured.
// With a corrector whose source ports are 0 and 1, a request for {0} becomes {0, 1}, while a
// request for {2} stays as it is.
void CorrectionManager::updateActivePortsToMeasure(dud::not_null<QSet<int>*> ports) const
{
    for (const auto& info : m_collection) {
        if (!info.enabled || !info.corrector)
            continue;
        QSet<int> sources;
        for (const auto& p : info.corrector->correctedPorts())
            sources.insert(p.activePort);
        if (sources.intersects(*ports))
            ports->unite(sources);
    }
}

void CorrectionManager::duplicateCorrectorFrom(ICorrector* corrector)
{
    // The copy corrects the same parameters as its source; appended as enabled, it would turn the
    // source off.
    if (corrector)
        appendCorrector(corrector->clone(), false);
}

void CorrectionManager::removeCorrector(int index)
{
    if (index < 0 || index >= m_collection.size())
        return;
    // The corrector is released after the row's remove notifications.
    const CorrectorInfo taken = m_collection.takeAt(index);
    Q_UNUSED(taken)
}

void CorrectionManager::clearCorrectors()
{
    if (!m_collection.isEmpty())
        m_collection.clear();
}

bool CorrectionManager::saveCorrector(const QString& path, ICorrector* corrector)
{
    if (!corrector)
        return false;
    // The current frequency points go along because they describe the adapted terms; CorrectorIO
    // uses the corrector's own points when it writes the original ones.
    return CorrectorIO::write(path, *corrector,
                              m_saveAdaptedTerms ? CorrectorIO::TermsType::Adapted
                                                 : CorrectorIO::TermsType::Original,
                              m_frequencies.get());
}

// True means that the file was read and gave a corrector; appendCorrector still applies its own
// port check afterwards.
bool CorrectionManager::loadCorrector(const QString& path, bool enabled)
{
    auto corrector = CorrectorIO::read(path);
    if (!corrector)
        return false;
    appendCorrector(std::move(corrector), enabled);
    return true;
}

// Writes the correctors to numbered files and their enabled flags to the settings. False has two
// meanings: an early return leaves the settings untouched, while a false at the end means that the
// state was saved but a corrector was left out or the backup could not be cleared.
bool CorrectionManager::save(QSettings& settings, QDir& dir)
{
    const QString where = dir.absolutePath();
    const auto removeTemporary = [&] {
        if (dir.exists(temporaryDir))
            QDir(dir.absoluteFilePath(temporaryDir)).removeRecursively();
    };
    // Does nothing if there is no backup, for example when the move to the backup name is what
    // failed.
    const auto restoreBackup = [&] {
        if (dir.exists(backupDir))
            dir.rename(backupDir, correctorsDir);
    };
    // Files left by an interrupted save must not mix with the new ones: an old file 5 would end up
    // among the correctors of a save that writes only 0 to 2.
    if (dir.exists(temporaryDir) && !QDir(dir.absoluteFilePath(temporaryDir)).removeRecursively()) {
        qCWarning(correctionLog).noquote() << "Failed to clear temporary correctors directory in" << where;
        // The failure is recorded under the final directory, not under the temporary name.
        utils::WriteFailureWatch::record(utils::FileSaveError::CannotWrite,
                                         dir.absoluteFilePath(correctorsDir));
        return false;
    }
    bool complete = true;
    std::vector<bool> written;
    // With an empty collection no temporary directory is made. The steps below then move the old
    // files to the backup and delete them, which leaves no saved correctors.
    if (!m_collection.isEmpty()) {
        if (!dir.mkdir(temporaryDir)) {
            qCWarning(correctionLog).noquote() << "Failed to create temporary correctors dir in" << where;
            utils::WriteFailureWatch::record(utils::FileSaveError::CannotWrite,
                                             dir.absoluteFilePath(correctorsDir));
            return false;
        }
        const QDir temporary(dir.absoluteFilePath(temporaryDir));
        // Files are numbered by their element in the settings array: a corrector that cannot be
        // written is left out of both.
        int next = 0;
        for (const auto& info : m_collection) {
            if (info.corrector &&
                saveCorrector(temporary.absoluteFilePath(QString::number(next)), info.corrector.get())) {
                written.push_back(info.enabled);
                // Advances on success only. If the second of three correctors fails, the first
                // becomes file 0 and the third file 1, and written holds just their two flags.
                ++next;
            } else {
                qCWarning(correctionLog).noquote()
                    << "A corrector could not be saved; the state is saved without it in" << where;
                complete = false;
            }
        }
    }
    // The rename below needs the backup name to be free.
    if (dir.exists(backupDir) && !QDir(dir.absoluteFilePath(backupDir)).removeRecursively()) {
        qCWarning(correctionLog).noquote() << "Failed to clear backup correctors directory in" << where;
        utils::WriteFailureWatch::record(utils::FileSaveError::CannotWrite,
                                         dir.absoluteFilePath(correctorsDir));
        removeTemporary();
        return false;
    }
    // Up to here the saved files have not been touched, so the failures above had nothing to
    // restore.
    if (dir.exists(correctorsDir) && !dir.rename(correctorsDir, backupDir)) {
        qCWarning(correctionLog).noquote() << "Failed to back up saved correctors directory in" << where;
        utils::WriteFailureWatch::record(utils::FileSaveError::CannotWrite,
                                         dir.absoluteFilePath(correctorsDir));
        removeTemporary();
        restoreBackup();
        return false;
    }
    if (dir.exists(temporaryDir) && !dir.rename(temporaryDir, correctorsDir)) {
        qCWarning(correctionLog).noquote() << "Failed to finalize saved correctors directory in" << where;
        utils::WriteFailureWatch::record(utils::FileSaveError::CannotWrite,
                                         dir.absoluteFilePath(correctorsDir));
        removeTemporary();
        restoreBackup();
        return false;
    }
    if (dir.exists(backupDir) && !QDir(dir.absoluteFilePath(backupDir)).removeRecursively()) {
        // The new files are in place: the flags written below belong to them.
        qCWarning(correctionLog).noquote()
            << "Failed to clear backup correctors directory after save in" << where;
        complete = false;
    }
    // The settings change only after the files are in place, so an early return leaves the old
    // flags with the old files. Removing the array first clears surplus elements: after five
    // correctors, a save of two would otherwise leave the keys of three behind.
    settings.remove(QStringLiteral("correctors"));
    if (!written.empty()) {
        settings.beginWriteArray(QStringLiteral("correctors"), static_cast<int>(written.size()));
        for (std::size_t i = 0; i < written.size(); ++i) {
            settings.setArrayIndex(static_cast<int>(i));
            // An element of std::vector<bool> is a proxy object; the cast gives QVariant a real
            // bool.
            settings.setValue(QStringLiteral("enabled"), static_cast<bool>(written[i]));
        }
        settings.endArray();
    }
    return complete;
}

// Replaces the collection with the saved state. The array index is also the file name, so element
// 2 belongs to file "2". The correctors present before are dropped even if nothing can be
// recalled.
void CorrectionManager::recall(QSettings& settings, QDir& dir)
{
    const int count = settings.beginReadArray(QStringLiteral("correctors"));
    clearCorrectors();
    // The count is tested first, so dir is not moved when there is nothing to read. endArray is
    // needed on this path too, or later settings keys would land inside the array.
    if (count <= 0 || !dir.cd(correctorsDir)) {
        settings.endArray();
        return;
    }
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const bool enabled = settings.value(QStringLiteral("enabled"), false).toBool();
        const QString path = dir.absoluteFilePath(QString::number(i));
        // A missing file is skipped: the correctors after it are still recalled.
        if (!QFileInfo::exists(path)) {
            qCWarning(correctionLog).noquote() << "Skipping missing corrector file" << path;
            continue;
        }
        loadCorrector(path, enabled);
    }
    // cd above moved the caller's own QDir, so it is put back here.
    dir.cdUp();
    settings.endArray();
}

} // namespace dud::core

#include <dud/core/calibration/moc_correctionmanager.cpp>
