/*
 * Keeps a list of cable corrections (type name, velocity factor, loss, frequency) and connects it
 * to item views, a storage folder and INI files. The controller owns the records and announces
 * additions after they happen and removals before they happen; the collection mirrors the list
 * through these signals, and the filter model narrows it by name. The file storage fills the
 * controller when constructed and writes the user's records back when destroyed, so the controller
 * must still exist then for them to be saved. The manager carries out user actions and handles
 * single INI files, passing every change of the list to the controller.
 */
#include <dud/core/calibration/cablecorrections.h>

#include <dud/utils/files.h>
#include <dud/utils/namedfile.h>
#include <dud/utils/userdirectorywriter.h>

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QLoggingCategory>
#include <dud/utils/savefile.h>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <set>

namespace dud::core {

namespace {

Q_LOGGING_CATEGORY(cableLog, "dud.calibration.cable")

bool fuzzyEqual(double a, double b)
{
    // The tolerance is relative to the smaller magnitude. Around 1e9 a difference of 0.0001 gives
    // 1e8, which is below 1e9 and counts as equal, while 0.01 gives 1e10 and does not. Zero equals
    // only zero, and NaN equals nothing, so a setter can always replace a stored NaN.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// NaN falls to the lower bound.
double clamp(double value, double low, double high)
{
    // Negated on purpose: comparisons with NaN are false, so a plain "value < low" would let NaN
    // through both tests.
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

} // namespace

// ---- CableCorrection ----

CableCorrection::CableCorrection(QObject* parent) : QObject(parent) {}

// Stores the values without clamping them and without signals; the ranges are applied only by the
// setters. A velocity factor of 1.5 given here stays 1.5 until an update brings it to 1.0.
CableCorrection::CableCorrection(Config config, QObject* parent)
    : QObject(parent), m_parameters{std::move(config.typeName), config.velocityFactor, config.loss,
                                    config.frequency},
      m_predefined(config.predefined)
{}

void CableCorrection::setTypeName(const QString& name)
{
    if (name == m_parameters.typeName)
        return;
    m_parameters.typeName = name;
    emit typeNameChanged();
}

void CableCorrection::setVelocityFactor(double value)
{
    // Clamping comes before the comparison, so what is compared is what would be stored. With 1.0
    // held, a request for 1.5 becomes 1.0 and no signal is sent.
    value = clamp(value, 0.01, 1.0);
    if (fuzzyEqual(value, m_parameters.velocityFactor))
        return;
    m_parameters.velocityFactor = value;
    emit velocityFactorChanged();
}

void CableCorrection::setLoss(double value)
{
    value = clamp(value, 0.0, 200.0);
    if (fuzzyEqual(value, m_parameters.loss))
        return;
    m_parameters.loss = value;
    emit lossChanged();
}

void CableCorrection::setFrequency(double value)
{
    value = clamp(value, 0.0, 1e12);
    if (fuzzyEqual(value, m_parameters.frequency))
        return;
    m_parameters.frequency = value;
    emit frequencyChanged();
}

// Each value goes through its own setter and signals separately, so a slot that reads the whole
// record on the first signal may see new and old values mixed. The name is taken as given; making
// it unique is the controller's job.
void CableCorrection::setParameters(const CableCorrectionParameters& parameters)
{
    setFrequency(parameters.frequency);
    setLoss(parameters.loss);
    setTypeName(parameters.typeName);
    setVelocityFactor(parameters.velocityFactor);
}

// ---- CableCorrectionsController ----

CableCorrectionsController::CableCorrectionsController(QObject* parent) : QObject(parent) {}

CableCorrectionsController::~CableCorrectionsController() = default;

// Returns the name itself if it is free, otherwise the first free numbered variant. With "RG58"
// and "RG58 (1)" taken, k = 0 gives "RG58 (1)" and k = 1 gives "RG58 (2)". Each candidate begins
// with the requested name, so only records with that prefix can collide. The comparison is
// case-sensitive.
QString CableCorrectionsController::uniqueCableTypeName(const QString& name) const
{
    std::set<QString> taken;
    for (const auto& record : m_records) {
        if (record->typeName().startsWith(name))
            taken.insert(record->typeName());
    }
    QString candidate = name;
    for (int k = 0; taken.contains(candidate); ++k)
        candidate = QStringLiteral("%1 (%2)").arg(name).arg(k + 1);
    return candidate;
}

const CableCorrection* CableCorrectionsController::addCableCorrection(CableCorrection::Config config)
{
    config.typeName = uniqueCableTypeName(config.typeName);
    m_records.push_back(std::make_unique<CableCorrection>(std::move(config)));
    const CableCorrection* added = m_records.back().get();
    // The list owns its records: one handed to QML (the windows ask the models for it) must not
    // pass to the script engine's collector, which would delete it under the list.
    QJSEngine::setObjectOwnership(m_records.back().get(), QJSEngine::CppOwnership);
    // Sent once the record is in the list and its ownership is settled, so a slot can already look
    // it up by index. The pointer stays valid while the list grows, because the records are
    // allocated separately and the list holds only their owners.
    emit cableCorrectionsAdded({added});
    return added;
}

// Turns the const pointer handed out to callers back into the writable record. Only addresses are
// compared and the argument is never dereferenced, so a null or unknown pointer simply yields
// nullptr.
CableCorrection* CableCorrectionsController::find(const CableCorrection* record) const
{
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [record](const auto& owned) { return owned.get() == record; });
    return it == m_records.end() ? nullptr : it->get();
}

// Unknown and predefined records are left alone, with no signal. For the others the updated signal
// follows even if no value changed.
void CableCorrectionsController::updateCableCorrection(const CableCorrection* record,
                                                       const CableCorrectionParameters& parameters)
{
    CableCorrection* target = find(record);
    if (!target || target->predefined() == CableCorrection::Yes)
        return;
    // The target's own name counts as taken, so without this test an update that keeps "RG58"
    // would rename the record to "RG58 (1)".
    if (parameters.typeName != target->typeName())
        target->setTypeName(uniqueCableTypeName(parameters.typeName));
    target->setVelocityFactor(parameters.velocityFactor);
    target->setLoss(parameters.loss);
    target->setFrequency(parameters.frequency);
    emit cableCorrectionUpdated({target});
}

void CableCorrectionsController::removeCableCorrection(const CableCorrection* record)
{
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [record](const auto& owned) { return owned.get() == record; });
    if (it == m_records.end())
        return;
    // Sent while the record is still alive, since receivers need to disconnect from it and find
    // its row. A slot must not add or remove records here: the iterator is used again right after.
    emit cableCorrectionsAboutToBeRemoved({record});
    m_records.erase(it);
}

void CableCorrectionsController::removeAllCableCorrections()
{
    if (m_records.empty())
        return;
    CableCorrectionConstAssociations all;
    for (const auto& record : m_records)
        all.push_back(record.get());
    // One signal covers the whole list. Its pointers are valid only during the signal, because the
    // next step destroys the records.
    emit cableCorrectionsAboutToBeRemoved(all);
    m_records.clear();
}

std::optional<const CableCorrection*> CableCorrectionsController::cableCorrection(std::size_t index) const
{
    if (index >= m_records.size())
        return std::nullopt;
    return m_records[index].get();
}

// Exact, case-sensitive match.
std::optional<const CableCorrection*>
CableCorrectionsController::cableCorrection(const QString& typeName) const
{
    for (const auto& record : m_records) {
        if (record->typeName() == typeName)
            return record.get();
    }
    return std::nullopt;
}

std::optional<std::size_t>
CableCorrectionsController::cableCorrectionIndex(const CableCorrection* record) const
{
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].get() == record)
            return i;
    }
    return std::nullopt;
}

// ---- CableCorrectionsCollection ----

CableCorrectionsCollection::CableCorrectionsCollection(CableCorrectionsController* controller,
                                                       QObject* parent)
    : objkit::CollectionBase<CableCorrectionItem>(parent)
{
    if (!controller)
        return;
    CableCorrectionConstAssociations records;
    for (std::size_t i = 0; i < controller->cableCorrectionCount(); ++i)
        records.push_back(*controller->cableCorrection(i));
    // Records that already exist enter through the same function as later ones, so they get the
    // same change connections.
    addRecords(records);
    connect(controller, &CableCorrectionsController::cableCorrectionsAdded, this,
            &CableCorrectionsCollection::addRecords);
    connect(controller, &CableCorrectionsController::cableCorrectionsAboutToBeRemoved, this,
            &CableCorrectionsCollection::removeRecords);
}

void CableCorrectionsCollection::addRecords(const CableCorrectionConstAssociations& records)
{
    std::vector<CableCorrectionItem> items;
    for (const CableCorrection* record : records)
        items.push_back({record});
    insertRange(size(), items.begin(), items.end());
    for (const CableCorrection* record : records) {
        const auto rowChanged = [this, record](int role) {
            // The row is looked up when the signal arrives and not captured, because removing an
            // earlier record shifts the rows after it.
            const int row = indexOf(CableCorrectionItem{record});
            if (row >= 0)
                emit dataChanged(index(row), index(row), {role});
        };
        connect(record, &CableCorrection::typeNameChanged, this, [rowChanged] { rowChanged(TypeName); });
        connect(record, &CableCorrection::velocityFactorChanged, this,
                [rowChanged] { rowChanged(VelocityFactor); });
        connect(record, &CableCorrection::lossChanged, this, [rowChanged] { rowChanged(Loss); });
        connect(record, &CableCorrection::frequencyChanged, this, [rowChanged] { rowChanged(Frequency); });
    }
}

void CableCorrectionsCollection::removeRecords(const CableCorrectionConstAssociations& records)
{
    for (const CableCorrection* record : records) {
        // Drops the four connections made in addRecords. The record can still be used here because
        // the controller signals before it deletes.
        disconnect(record, nullptr, this, nullptr);
        const int row = indexOf(CableCorrectionItem{record});
        if (row >= 0)
            removeAt(row);
    }
}

QVariant CableCorrectionsCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    const CableCorrection* cable = at(row, objkit::details::raw_tag).cable;
    if (!cable)
        return {};
    switch (role) {
    case Cable:
        // The variant holds the non-const pointer type; the record still belongs to the
        // controller.
        return QVariant::fromValue(const_cast<CableCorrection*>(cable));
    case TypeName:
        return cable->typeName();
    case VelocityFactor:
        return cable->velocityFactor();
    case Loss:
        return cable->loss();
    case Frequency:
        return cable->frequency();
    case Predefined:
        return QVariant::fromValue(cable->predefined());
    default:
        return {};
    }
}

QHash<int, QByteArray> CableCorrectionsCollection::roleNames() const
{
    return {{Cable, "cable"}, {TypeName, "type"},       {VelocityFactor, "velocityFactor"},
            {Loss, "loss"},   {Frequency, "frequency"}, {Predefined, "predefined"}};
}

// Returns the first matching row, or -1 when there is none, which includes an empty list.
int CableCorrectionsCollection::indexForValueAndRole(const QVariant& value, int role) const
{
    for (int row = 0; row < size(); ++row) {
        if (get(row, role) == value)
            return row;
    }
    return -1;
}

// ---- CableCorrectionsFilterModel ----

void CableCorrectionsFilterModel::setSearchWord(const QString& word)
{
    if (word == m_searchWord)
        return;
    m_searchWord = word;
    // Filtering again before the signal lets listeners find the rows already matching the new
    // word.
    invalidateFilter();
    emit searchWordChanged();
}

void CableCorrectionsFilterModel::setSourceModel(QAbstractItemModel* model)
{
    if (model == sourceModel())
        return;
    QSortFilterProxyModel::setSourceModel(model);
    invalidateFilter();
}

// A source that is not a cable collection shows no rows at all. An empty search word accepts every
// valid row; otherwise "rg" finds both "RG58" and "My rg cable".
bool CableCorrectionsFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const auto* collection = qobject_cast<const CableCorrectionsCollection*>(sourceModel());
    if (!collection)
        return false;
    const QModelIndex index = collection->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    return m_searchWord.isEmpty() || index.data(CableCorrectionsCollection::TypeName)
                                         .toString()
                                         .contains(m_searchWord, Qt::CaseInsensitive);
}

// ---- CableCorrectionBinIO ----

void CableCorrectionBinIO::serialize(QDataStream& stream, const CableCorrectionParameters& parameters)
{
    // The leading 1 is the layout version that deserialize insists on. The order of the fields
    // must match the reading side, and a changed layout needs another number.
    stream << qint32(1) << parameters.typeName << parameters.velocityFactor << parameters.loss
           << parameters.frequency;
}

bool CableCorrectionBinIO::deserialize(QDataStream& stream, CableCorrectionParameters& parameters)
{
    qint32 version = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok || version != 1)
        return false;
    // Read into a local first, so the caller's parameters stay untouched when the data ends early.
    // One status check after the chain is enough, because the stream keeps its first error.
    CableCorrectionParameters read;
    stream >> read.typeName >> read.velocityFactor >> read.loss >> read.frequency;
    if (stream.status() != QDataStream::Ok)
        return false;
    parameters = std::move(read);
    return true;
}

// ---- CableCorrectionsFileStorage ----

CableCorrectionsFileStorage::CableCorrectionsFileStorage(CableCorrectionsController* controller,
                                                         QObject* parent)
    : QObject(parent), m_controller(controller)
{
    if (!m_controller)
        return;
    // Predefined records go first, so they keep their plain names and the lowest indexes. A user
    // record with the same name as a predefined one gets a numbered suffix.
    loadDirectory(*m_controller, predefinedDirectory(), CableCorrection::Yes);
    // A save that a kill interrupted between its two renames left the previous set aside.
    utils::UserDirectoryWriter::recover(userDirectory());
    loadDirectory(*m_controller, userDirectory(), CableCorrection::No);
}

CableCorrectionsFileStorage::~CableCorrectionsFileStorage()
{
    // There is no one left to take the result here; a failed save is only logged.
    if (m_controller)
        saveUserRecords(*m_controller, userDirectory());
}

QString CableCorrectionsFileStorage::predefinedDirectory()
{
    return QStringLiteral(":/resources/predefinedCableCorrections/");
}

QString CableCorrectionsFileStorage::userDirectory()
{
    return QStringLiteral("%1/%2").arg(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                       QStringLiteral("cable_corrections"));
}

// A missing folder, as before the first save, adds nothing. Sorting makes the load order
// repeatable, and with it the suffixes given to equal names. A file that cannot be opened or
// decoded is skipped and the rest still load.
void CableCorrectionsFileStorage::loadDirectory(CableCorrectionsController& controller, const QString& path,
                                                CableCorrection::Predefined mark)
{
    const QDir dir(path);
    if (!dir.exists())
        return;
    const auto files = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : files) {
        const auto file = utils::openNamedFile(info.absoluteFilePath(), utils::fileLimits::correctionFile);
        if (!file)
            continue;
        QDataStream stream(file->get());
        CableCorrectionParameters parameters;
        if (!CableCorrectionBinIO::deserialize(stream, parameters))
            continue;
        controller.addCableCorrection(
            {parameters.typeName, parameters.velocityFactor, parameters.loss, parameters.frequency, mark});
    }
}

bool CableCorrectionsFileStorage::saveUserRecords(const CableCorrectionsController& controller,
                                                  const QString& path)
{
    // Must come before the folder is listed, so that a set left aside by an interrupted save is
    // back in place and counted as stored.
    utils::UserDirectoryWriter::recover(path);
    // The files the records were read from: every plain file of the folder that holds a record, as
    // loadDirectory reads them. A file that holds none (damaged, or from a later version) is not
    // ours to replace: it stays as the user left it.
    const QDir current(path);
    QMap<QString, QByteArray> stored;
    QSet<QString> foreign;
    for (const QFileInfo& info : current.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        const auto bytes = utils::readNamedFile(info.absoluteFilePath(), utils::fileLimits::correctionFile);
        CableCorrectionParameters parameters;
        QDataStream stream(bytes ? *bytes : QByteArray());
        if (bytes && CableCorrectionBinIO::deserialize(stream, parameters))
            stored.insert(info.fileName(), *bytes);
        else
            foreign.insert(info.fileName());
    }
    // What the folder is to hold: a file for each of the user's records, named by its index (or the
    // next free number where a file the program does not read holds that name).
    QMap<QString, QByteArray> records;
    // Spare numbers start at the record count, so they cannot meet an index used as a name. With
    // five records, the first three predefined, the user's files are "3" and "4"; if a foreign
    // file is called "3", that record becomes "5".
    for (std::size_t i = 0, free = controller.cableCorrectionCount(); i < controller.cableCorrectionCount(); ++i) {
        const CableCorrection* record = *controller.cableCorrection(i);
        if (record->predefined() == CableCorrection::Yes)
            continue;
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        CableCorrectionBinIO::serialize(stream, record->parameters());
        QString name = QString::number(i);
        while (foreign.contains(name))
            name = QString::number(free++);
        records.insert(name, bytes);
    }
    // Names and bytes must both match for the write to be skipped. Removing record 3 of 3 and 4
    // turns 4 into 3, so the set is written again although that record's content is the same.
    if (stored == records && (current.exists() || records.isEmpty()))
        return true;
    // The new set takes the old one's place in whole: a kill at any point leaves one or the other.
    // Whatever else the user keeps in the folder stays.
    const QSet<QString> owned(stored.keyBegin(), stored.keyEnd());
    utils::UserDirectoryWriter writer(path);
    // Carries over everything except the files that held records. The new names avoid the foreign
    // ones, so the two groups do not overwrite each other.
    bool written = writer.begin() && writer.keepAllExcept(owned);
    for (auto it = records.constBegin(); written && it != records.constEnd(); ++it)
        written = writer.writeFile(it.key(), it.value());
    // The commit is reached only if every file was written; one failure ends the loop and leaves
    // the old set in force.
    if (!written || !writer.commit()) {
        qCWarning(cableLog).noquote() << "Cannot save the cable corrections in" << path << ":"
                                      << utils::fileSaveReason(writer.error()) << "; the saved ones are kept";
        return false;
    }
    return true;
}

// ---- CableCorrectionsManager ----

CableCorrectionsManager::CableCorrectionsManager(CableCorrectionsController* controller, QObject* parent)
    : QObject(parent), m_controller(controller), m_collection(controller, this)
{}

CableCorrectionsManager::~CableCorrectionsManager() = default;

void CableCorrectionsManager::createCableCorrection(const CableCorrectionParameters& parameters)
{
    // The values are taken as they are; a number that is not finite would only poison the
    // distance scale of the time domain and takes its default.
    const CableCorrectionParameters defaults;
    // Replaces only NaN and infinities. A finite value outside the setters' ranges goes through
    // unchanged.
    const auto finiteOr = [](double value, double fallback) {
        return std::isfinite(value) ? value : fallback;
    };
    m_controller->addCableCorrection(
        {parameters.typeName, finiteOr(parameters.velocityFactor, defaults.velocityFactor),
         finiteOr(parameters.loss, defaults.loss), finiteOr(parameters.frequency, defaults.frequency)});
}

void CableCorrectionsManager::updateCableCorrection(const CableCorrection* cableCorrection,
                                                    const CableCorrectionParameters& parameters)
{
    m_controller->updateCableCorrection(cableCorrection, parameters);
}

void CableCorrectionsManager::duplicateCableCorrection(const CableCorrection* cableCorrection)
{
    // The pointer is looked up by address before it is dereferenced. The test is on the optional
    // and not on the index, so the record at index 0 passes.
    if (!cableCorrection || !m_controller->cableCorrectionIndex(cableCorrection))
        return;
    const auto values = cableCorrection->parameters();
    // The copy goes in under the same name and the controller adds the suffix: a duplicate of
    // "RG58" becomes "RG58 (1)".
    m_controller->addCableCorrection({values.typeName, values.velocityFactor, values.loss, values.frequency});
}

void CableCorrectionsManager::removeCableCorrection(const CableCorrection* cableCorrection)
{
    m_controller->removeCableCorrection(cableCorrection);
}

bool CableCorrectionsManager::saveCableCorrectionToFile(const QString& filePath,
                                                        const CableCorrection* cableCorrection)
{
    if (!cableCorrection || filePath.isEmpty())
        return false;
    const QString path = utils::addExtension(filePath, cableFileExtension());
    // Cleared before the attempt, so that an error from an earlier save is not taken for this
    // one's.
    m_lastSaveError.reset();
    const auto failed = [this, &path](utils::FileSaveError error) {
        m_lastSaveError = error;
        emit saveFailed(utils::fileSaveErrorText(error, path));
        return false;
    };
    // The record goes into a draft of the file (its other groups stay), made by the settings in a
    // temporary folder; the draft's bytes replace the file through the checked writer, so that on
    // a full disk the old file stays whole and the failure is told.
    QTemporaryDir folder;
    if (!folder.isValid())
        return failed(utils::FileSaveError::CannotCreate);
    const QString draft = folder.filePath(QStringLiteral("cable.ini"));
    if (QFileInfo::exists(path)) {
        // A file that cannot be read is not replaced: its groups would be lost.
        const auto old = utils::readNamedFile(path, utils::fileLimits::correctionFile);
        if (!old)
            return failed(utils::FileSaveError::CannotCreate);
        QFile copy(draft);
        // The flush belongs to the check: writes are buffered, and a full disk may show only when
        // the buffer goes out.
        if (!copy.open(QIODevice::WriteOnly) || copy.write(*old) != old->size() || !copy.flush())
            return failed(utils::FileSaveError::CannotWrite);
    }
    {
        QSettings file(draft, QSettings::IniFormat);
        // The group is always the same, so saving again to an existing file replaces its "Cable1"
        // values and adds no second record.
        file.beginGroup(QStringLiteral("Cable1"));
        file.setValue(QStringLiteral("Type"), cableCorrection->typeName());
        file.setValue(QStringLiteral("VelocityFactor"), cableCorrection->velocityFactor());
        file.setValue(QStringLiteral("Loss"), cableCorrection->loss());
        file.setValue(QStringLiteral("Frequency"), cableCorrection->frequency());
        file.endGroup();
        // Forces the values out so that the status below reflects the write. Left to the
        // destructor, an error would appear only after the check. The enclosing block closes the
        // settings before the draft is read back.
        file.sync();
        if (file.status() != QSettings::NoError)
            return failed(utils::FileSaveError::CannotWrite);
    }
    const auto bytes = utils::readNamedFile(draft, utils::fileLimits::correctionFile);
    if (!bytes)
        return failed(utils::FileSaveError::CannotWrite);
    if (const auto saved = utils::saveFile(path, *bytes); !saved)
        return failed(saved.error());
    return true;
}

bool CableCorrectionsManager::loadCableCorrectionFromFile(const QString& filePath)
{
    // QSettings treats a missing file as an empty one without an error, so existence is checked
    // separately.
    if (!QFileInfo(filePath).isFile())
        return false;
    QSettings file(filePath, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return false;
    int added = 0;
    // The group names are taken once, at the top level, before beginGroup changes the position.
    // Each round must return with endGroup, or the next group would be looked up inside the
    // current one.
    for (const QString& group : file.childGroups()) {
        if (!group.startsWith(QStringLiteral("Cable")))
            continue;
        // Only added records count towards the limit; groups with other names do not.
        if (added >= MaxFileRecords) {
            qCWarning(cableLog).noquote() << "Cable correction file" << filePath << "holds more than"
                                          << MaxFileRecords << "records; the rest is ignored";
            break;
        }
        file.beginGroup(group);
        CableCorrectionParameters parameters;
        // An unquoted name with commas reads as a list.
        parameters.typeName =
            file.value(QStringLiteral("Type"), parameters.typeName).toStringList().join(", ");
        // A missing key gives the default, but text that is not a number converts to 0.
        parameters.velocityFactor =
            file.value(QStringLiteral("VelocityFactor"), parameters.velocityFactor).toDouble();
        parameters.loss = file.value(QStringLiteral("Loss"), parameters.loss).toDouble();
        parameters.frequency = file.value(QStringLiteral("Frequency"), parameters.frequency).toDouble();
        file.endGroup();
        // Goes through the same path as a record created by hand, so non-finite numbers take their
        // defaults and repeated names get suffixes.
        createCableCorrection(parameters);
        ++added;
    }
    // A readable file without a single cable group counts as a failure.
    return added > 0;
}

} // namespace dud::core

#include <dud/core/calibration/moc_cablecorrections.cpp>
