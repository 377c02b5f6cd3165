/*
 * Loads connector specifications into a collection, writes the user's ones back to disk when they
 * change, and tracks the gender chosen for a connector. The controller first reads the predefined
 * files from the resources, then the user's folder, and only afterwards connects to the collection
 * and to each specification. From then on a change starts a timer whose timeout runs
 * saveConnectors. That method serializes the user's connectors, compares the bytes with those last
 * written, and rewrites the folder through UserDirectoryWriter if they differ. Connectors marked
 * as predefined are never written.
 */
#include <dud/core/calkits/connectors.h>

#include <dud/core/calkits/connectorspecificationio.h>

#include <dud/utils/savefile.h>
#include <dud/utils/userdirectorywriter.h>

#include <QDebug>
#include <QDir>
#include <QJSEngine>
#include <QStandardPaths>

namespace dud::core {

namespace {

const char* const predefinedDirectories[] = {
    "://resources/predefinedConnectors/coaxial/",
    "://resources/predefinedConnectors/waveguide/",
    "://resources/predefinedConnectors/noncoaxial/",
};

// Runs parallel to mediaOrder: saveConnectors uses one index for both arrays, so they must keep
// the same length and order. Loading uses these folder names too, so renaming one would leave
// existing user files unread.
const char* const mediaDirectories[] = {"Coaxial", "Waveguide", "NonCoaxial"};
const ConnectorEnums::MediaType mediaOrder[] = {ConnectorEnums::MediaType::Coaxial,
                                                ConnectorEnums::MediaType::Waveguide,
                                                ConnectorEnums::MediaType::NonCoaxial};

// The user's folders are listed whole (links, FIFOs and devices too): what is not read from
// them is kept by the saves.
void setupDirFilters(QDir& dir, ConnectorEnums::ImportType importType)
{
    dir.setNameFilters({QStringLiteral("*.cn")});
    dir.setFilter(importType == ConnectorEnums::ImportType::User
                      ? QDir::Files | QDir::System | QDir::NoDotAndDotDot
                      : QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    // The order is textual and ignores case, so 10_CN.cn comes before 2_CN.cn. It decides the row
    // order of the loaded connectors within a folder.
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
}

// Takes the directory by value, so the filters and sorting are set on a copy and the caller's QDir
// stays as it was.
QStringList listConnectorFiles(QDir dir, ConnectorEnums::ImportType importType)
{
    setupDirFilters(dir, importType);
    QStringList files;
    for (const QFileInfo& info : dir.entryInfoList())
        files.append(info.absoluteFilePath());
    return files;
}

} // namespace

// ConnectorWrapper

ConnectorWrapper::ConnectorWrapper(ConnectorEnums::ImportType importType,
                                   std::unique_ptr<IConnectorSpecification> connector, QObject* parent)
    : QObject(parent), m_connector(std::move(connector)), m_importType(importType)
{}

ConnectorWrapper::~ConnectorWrapper() = default;

// ConnectorCollection

const ConnectorWrapper* ConnectorCollection::find(const QString& type) const
{
    // The first match in row order wins, and the comparison is case-sensitive. Empty entries are
    // skipped, and the result stays owned by the collection.
    for (const ConnectorWrapper* wrapper : *this) {
        if (wrapper != nullptr && wrapper->connector() != nullptr && wrapper->connector()->type() == type)
            return wrapper;
    }
    return nullptr;
}

QVariant ConnectorCollection::get(int row, int role) const
{
    // A bad row, an empty entry or an unknown role gives an invalid QVariant, which QML sees as
    // undefined.
    if (row < 0 || row >= size())
        return {};
    ConnectorWrapper* wrapper = (*this)[row];
    if (wrapper == nullptr)
        return {};
    switch (role) {
    case WrapperRole:
        return QVariant::fromValue(wrapper);
    case ConnectorRole:
        return QVariant::fromValue(wrapper->connector());
    case ImportTypeRole:
        return QVariant::fromValue(wrapper->importType());
    default:
        return {};
    }
}

QHash<int, QByteArray> ConnectorCollection::roleNames() const
{
    return {{WrapperRole, QByteArrayLiteral("connectorWrapper")},
            {ConnectorRole, QByteArrayLiteral("connector")},
            {ImportTypeRole, QByteArrayLiteral("importType")}};
}

void ConnectorCollection::onItemAdded(int row, ConnectorWrapper* item)
{
    Q_UNUSED(row)
    if (item == nullptr || item->connector() == nullptr)
        return;
    // The wrapper owns its specification through a unique_ptr. If the object had passed through
    // QML and was left under JavaScript ownership, the garbage collector could delete it too, so
    // ownership is moved back to C++.
    if (QJSEngine::objectOwnership(item->connector()) == QJSEngine::JavaScriptOwnership)
        QJSEngine::setObjectOwnership(item->connector(), QJSEngine::CppOwnership);
}

// ConnectorController

ConnectorController::ConnectorController(ConnectorCollection* collection, QObject* parent)
    : ConnectorController(collection, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                          parent)
{}

ConnectorController::ConnectorController(ConnectorCollection* collection, const QString& dataDirectory,
                                         QObject* parent)
    : QObject(parent), m_collection(collection), m_dataDirectory(dataDirectory)
{
    m_saveTimer.setSingleShot(true);
    // An interval of zero fires once control returns to the event loop, so a burst of changes in
    // one call ends in a single save.
    m_saveTimer.setInterval(0);
    connect(&m_saveTimer, &QTimer::timeout, this, &ConnectorController::saveConnectors);
    if (m_collection == nullptr)
        return;
    m_loading = true;
    loadPredefinedConnectors();
    loadUserConnectors();
    m_loading = false;
    // Snapshot of what was just loaded. Without it the first save would find a difference and
    // rewrite the folder although nothing was edited.
    m_written = userContents();
    // With an empty collection the range is 0 to -1 and the loop in watch does not run.
    watch(0, m_collection->size() - 1);
    // New rows need their own connections, otherwise later edits to them would not trigger a save.
    connect(m_collection, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                watch(first, last);
                scheduleSave();
            });
    connect(m_collection, &QAbstractItemModel::rowsRemoved, this, &ConnectorController::scheduleSave);
    connect(m_collection, &QAbstractItemModel::modelReset, this, [this] {
        watch(0, m_collection->size() - 1);
        scheduleSave();
    });
}

// A pending timeout would never be delivered after destruction, so the last changes are saved
// directly here.
ConnectorController::~ConnectorController()
{
    m_saveTimer.stop();
    saveConnectors();
}

QString ConnectorController::userDirectory() const
{
    return m_dataDirectory + QStringLiteral("/Connectors");
}

// Both ends of the range are included, and each row in it must hold a wrapper, though its
// specification may be null. A property that is stored in the file but has no connection here
// would not be saved when it alone changes.
void ConnectorController::watch(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        IConnectorSpecification* spec = (*m_collection)[row]->connector();
        if (spec == nullptr)
            continue;
        const auto changed = [this] { scheduleSave(); };
        connect(spec, &IConnectorSpecification::typeChanged, this, changed);
        connect(spec, &IConnectorSpecification::isGenderlessChanged, this, changed);
        connect(spec, &IConnectorSpecification::impedanceChanged, this, changed);
        connect(spec, &IConnectorSpecification::minFreqChanged, this, changed);
        connect(spec, &IConnectorSpecification::maxFreqChanged, this, changed);
        if (auto* waveguide = qobject_cast<WaveguideConnectorSpecification*>(spec))
            connect(waveguide, &WaveguideConnectorSpecification::heightChanged, this, changed);
    }
}

void ConnectorController::scheduleSave()
{
    // Starting a running timer restarts it, so repeated calls still give one timeout. Connectors
    // arriving from disk during loading are not edits and schedule nothing.
    if (!m_loading)
        m_saveTimer.start();
}

void ConnectorController::loadPredefinedConnectors()
{
    for (const char* path : predefinedDirectories) {
        const QDir dir(QString::fromLatin1(path));
        if (!dir.exists() || dir.isEmpty())
            continue;
        readConnectors(listConnectorFiles(dir, ConnectorEnums::ImportType::Predefined),
                       ConnectorEnums::ImportType::Predefined);
    }
}

void ConnectorController::loadUserConnectors()
{
    // Has to come before the folder is listed, so that the files are read in the state recovery
    // leaves them.
    utils::UserDirectoryWriter::recover(userDirectory());
    QDir dir(userDirectory());
    if (!dir.exists() || dir.isEmpty())
        return;
    for (const char* media : mediaDirectories) {
        // cd changes the object it is called on, so each media folder is entered from a fresh copy
        // of the parent.
        QDir sub = dir;
        if (!sub.cd(QString::fromLatin1(media)))
            continue;
        readConnectors(listConnectorFiles(sub, ConnectorEnums::ImportType::User), ConnectorEnums::ImportType::User);
    }
}

void ConnectorController::readConnectors(const QStringList& files, ConnectorEnums::ImportType importType)
{
    for (const QString& file : files) {
        // Symbolic links are not followed; they take the same path as a file that fails to parse.
        std::unique_ptr<IConnectorSpecification> spec =
            QFileInfo(file).isSymLink() ? nullptr : ConnectorSpecificationIO::read(file);
        if (!spec) {
            // A user's file the program cannot read stays as it is, and is reported this once.
            if (importType == ConnectorEnums::ImportType::User) {
                qWarning().noquote()
                    << tr("The connector file \"%1\" cannot be read; it is kept as it is.").arg(file);
            }
            continue;
        }
        // Only files that were read are recorded, with paths such as Coaxial/1_CN.cn.
        // saveConnectors replaces the files in this set, so one that could not be read must not
        // enter it.
        if (importType == ConnectorEnums::ImportType::User)
            m_ownedUserFiles.insert(QDir(userDirectory()).relativeFilePath(file));
        m_collection->append(std::make_unique<ConnectorWrapper>(importType, std::move(spec)));
    }
}

// Groups by media in the order of mediaOrder, then by row: rows waveguide A, coaxial B, waveguide
// C give B, A, C. saveConnectors relies on this order when it assigns the entries to files.
QList<QByteArray> ConnectorController::userContents() const
{
    QList<QByteArray> contents;
    for (const ConnectorEnums::MediaType media : mediaOrder) {
        for (const ConnectorWrapper* wrapper : *m_collection) {
            if (wrapper->importType() == ConnectorEnums::ImportType::User && wrapper->connector() != nullptr &&
                wrapper->connector()->media() == media)
                contents.append(ConnectorSpecificationIO::toBytes(*wrapper->connector()));
        }
    }
    return contents;
}

// Returns true when the folder already matches or the commit succeeded, and false without a
// collection or on a failed step. After a failure m_written is unchanged, so the next change or
// the destructor tries again.
bool ConnectorController::saveConnectors()
{
    m_saveTimer.stop();
    if (m_collection == nullptr)
        return false;
    const QList<QByteArray> contents = userContents();
    // Comparing bytes means that an edit which was undone before the timeout writes nothing.
    if (contents == m_written)
        return true;
    m_lastSaveError.reset();
    utils::UserDirectoryWriter writer(userDirectory());
    const auto failed = [this, &writer] {
        m_lastSaveError = writer.error();
        emit saveFailed(tr("The connectors could not be saved: %1. The previous files are kept.")
                            .arg(utils::fileSaveReason(writer.error())));
        return false;
    };
    if (!writer.begin())
        return failed();
    // The owned files are excluded because their connectors are written anew below; one that was
    // removed from the collection thereby disappears from disk.
    if (!writer.keepAllExcept(m_ownedUserFiles))
        return failed();
    QSet<QString> written;
    // Runs on across the media folders and is not reset for each one, because contents is one flat
    // list.
    qsizetype next = 0;
    for (std::size_t m = 0; m < std::size(mediaOrder); ++m) {
        const QString sub = QString::fromLatin1(mediaDirectories[m]);
        if (!writer.makeDirectory(sub))
            return failed();
        int n = 1;
        // The conditions below must select the same connectors as userContents does; otherwise
        // next would point at another connector's bytes or past the end.
        for (const ConnectorWrapper* wrapper : *m_collection) {
            if (wrapper->importType() != ConnectorEnums::ImportType::User ||
                wrapper->connector() == nullptr || wrapper->connector()->media() != mediaOrder[m])
                continue;
            // Numbers start at 1 in each folder and skip names in use: if Coaxial/1_CN.cn is taken
            // by a kept file, the first coaxial connector becomes Coaxial/2_CN.cn and the search
            // goes on from 3.
            while (writer.isTaken(QStringLiteral("%1/%2_CN.cn").arg(sub).arg(n)))
                ++n;
            const QString relative = QStringLiteral("%1/%2_CN.cn").arg(sub).arg(n);
            // A connector that cannot be written fails the save: the previous files stay.
            if (!writer.writeFile(relative, contents.at(next++)))
                return failed();
            written.insert(relative);
            ++n;
        }
    }
    if (!writer.commit())
        return failed();
    // Updated only after the commit, so a failed save leaves both members describing the files
    // still on disk.
    m_ownedUserFiles = written;
    m_written = contents;
    return true;
}

// Common path for added, copied and duplicated connectors. It takes ownership, ignores null and
// marks the result as the user's, which makes it part of the next save.
void ConnectorController::appendConnector(std::unique_ptr<IConnectorSpecification> connector,
                                          InsertType insertType)
{
    if (!connector)
        return;
    if (auto* base = qobject_cast<BaseConnectorSpecification*>(connector.get())) {
        // Duplicating "N" gives "N - Copy", and duplicating that one gives "N - Copy - Copy".
        if (insertType == InsertType::Duplicate)
            base->setType(base->type() + QStringLiteral(" - Copy"));
        base->setValidator(std::make_unique<ConnectorTypeValidator>(m_collection));
    }
    // No save is requested here: the rowsInserted signal leads to watch and scheduleSave.
    m_collection->append(
        std::make_unique<ConnectorWrapper>(ConnectorEnums::ImportType::User, std::move(connector)));
}

void ConnectorController::addConnector(std::unique_ptr<IConnectorSpecification> connector)
{
    appendConnector(std::move(connector), InsertType::Regular);
}

// Works on a clone with the same type name, so the caller's object is neither taken over nor
// changed.
void ConnectorController::insertCopyConnector(IConnectorSpecification* connector)
{
    if (connector == nullptr)
        return;
    appendConnector(connector->clone(), InsertType::Regular);
}

void ConnectorController::duplicateConnector(int index)
{
    if (index < 0 || index >= m_collection->size())
        return;
    IConnectorSpecification* spec = (*m_collection)[index]->connector();
    if (spec != nullptr)
        appendConnector(spec->clone(), InsertType::Duplicate);
}

void ConnectorController::removeConnector(int index)
{
    if (index < 0 || index >= m_collection->size())
        return;
    m_collection->removeAt(index);
}

void ConnectorController::removeConnector(ConnectorWrapper* wrapper)
{
    // A null wrapper turns into index -1, which the index overload ignores.
    removeConnector(indexOf(wrapper));
}

int ConnectorController::indexOf(ConnectorWrapper* wrapper) const
{
    if (wrapper == nullptr)
        return -1;
    return m_collection->indexOf(wrapper);
}

QString ConnectorController::generateType() const
{
    // The number is the count of rows, predefined ones included: with 12 rows the name is "New
    // Connector 12".
    return tr("New Connector %1").arg(m_collection->size());
}

// Genders

QList<ConnectorEnums::Gender> gendersOf(const IConnectorSpecification& specification)
{
    // The list is never empty, and its first entry serves as the default: None for a genderless
    // connector, Male otherwise.
    if (specification.isGenderless())
        return {ConnectorEnums::Gender::None};
    return {ConnectorEnums::Gender::Male, ConnectorEnums::Gender::Female};
}

GenderedSpecBasedConnector::GenderedSpecBasedConnector(
    const std::shared_ptr<IConnectorSpecification>& specification)
    : m_specification(specification)
{
    // Without a specification nothing is connected and the genders keep their initial values. The
    // shared pointer keeps the specification alive as long as this object.
    if (m_specification) {
        m_availableGenders = gendersOf(*m_specification);
        m_gender = m_availableGenders.first();
        connect(m_specification.get(), &IConnectorSpecification::isGenderlessChanged, this,
                &GenderedSpecBasedConnector::updateAvailableGenders);
    }
}

GenderedSpecBasedConnector::~GenderedSpecBasedConnector() = default;

void GenderedSpecBasedConnector::setGender(ConnectorEnums::Gender gender)
{
    // A gender outside the current list is ignored silently, and setting the same one again emits
    // no signal.
    if (gender == m_gender || !m_availableGenders.contains(gender))
        return;
    m_gender = gender;
    emit genderChanged();
}

QVariantList GenderedSpecBasedConnector::availableGendersList() const
{
    QVariantList list;
    // The values go out as plain integers, which QML can compare with the enum values.
    for (ConnectorEnums::Gender gender : m_availableGenders)
        list.append(static_cast<int>(gender));
    return list;
}

void GenderedSpecBasedConnector::updateAvailableGenders()
{
    // The pointer needs no check, as this slot is connected only when a specification exists.
    const QList<ConnectorEnums::Gender> genders = gendersOf(*m_specification);
    if (genders == m_availableGenders)
        return;
    m_availableGenders = genders;
    emit availableGendersChanged();
    // After every observer heard of the new list, the gender falls back to its first entry.
    initDefaultGender();
}

void GenderedSpecBasedConnector::initDefaultGender()
{
    // If a connector set to Female becomes genderless, the list is now just None and the gender
    // changes to it; switching back selects Male, not the earlier Female.
    if (!m_availableGenders.isEmpty())
        setGender(m_availableGenders.first());
}

} // namespace dud::core

#include <dud/core/calkits/moc_connectors.cpp>
