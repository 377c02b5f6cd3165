/*
 * Keeps the list of calibration kits and mirrors the user's part of it to a folder. At start the
 * predefined kits and then the user's files are loaded, and a properties file gives each kit its
 * index and favourite flag back. Afterwards a signal from a kit or its parts starts a zero-length
 * timer, whose saveNow compares the serialized library with what was last written and replaces the
 * files only when they differ. Since parts can be exchanged, the signal connections are rebuilt
 * after each save. Two proxy models filter and sort the kits for display.
 */
#include <dud/core/calkits/calibrationkitlibrary.h>

#include <dud/core/calkits/calibrationkitio.h>
#include <dud/utils/files.h>
#include <dud/utils/namedfile.h>
#include <dud/utils/savefile.h>
#include <dud/utils/userdirectorywriter.h>

#include <QDebug>
#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QStandardPaths>

namespace dud::core {

namespace {

const QString predefinedKitsPath = QStringLiteral(":/resources/predefinedCalibrationKits/");
const QString propertiesFileName = QStringLiteral(".internal_properties");
using KitNameValidator = UniqueNameValidator<CalibrationKitCollection, CalibrationKitNameExtractor>;

// Connects every signal of an object to a slot of the receiver.
void watchSignals(QObject* object, QObject* receiver, int slot, QList<QMetaObject::Connection>& connections)
{
    if (object == nullptr)
        return;
    const QMetaObject* meta = object->metaObject();
    // Starts after QObject's own methods, so destroyed and objectNameChanged do not count as
    // changes. Inherited signals of the classes in between are included.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            connections << QMetaObject::connect(object, i, receiver, slot);
    }
}

} // namespace

// Collection

CalibrationKitDecorator* CalibrationKitCollection::kitByIndex(int kitIndex) const
{
    // The first match is enough, as the validator keeps indices unique.
    for (CalibrationKitDecorator* kit : *this) {
        if (kit != nullptr && kit->kitIndex() == kitIndex)
            return kit;
    }
    return nullptr;
}

// The one place where a row's values are read; a row outside the list and an unknown role both
// give an empty variant.
QVariant CalibrationKitCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    CalibrationKitDecorator* kit = (*this)[row];
    // Roles that Qt gives other types (decoration, font, colours, size hint) stay empty.
    if (role == Model || role == Qt::EditRole || role == Qt::ToolTipRole)
        return kit->meta()->name();
    switch (role) {
    case Description:
        return kit->meta()->description();
    case Connector:
        return kit->meta()->usedConnectors();
    case Manufacturer:
        return kit->meta()->manufacturer();
    case Predefined:
        return kit->isPredefined();
    case Error:
        return QVariant::fromValue(kit->meta()->error());
    case Favourite:
        return kit->isFavourite();
    case Kit:
        return QVariant::fromValue(kit);
    case IndexId:
        return kit->kitIndex();
    default:
        return {};
    }
}

QHash<int, QByteArray> CalibrationKitCollection::roleNames() const
{
    static const QHash<int, QByteArray> names{{Model, "display"},         {Description, "description"},
                                              {Connector, "connector"},   {Manufacturer, "manufacturer"},
                                              {Predefined, "predefined"}, {Error, "error"},
                                              {Favourite, "favourite"},   {Kit, "kit"},
                                              {IndexId, "indexId"}};
    return names;
}

std::function<void()> CalibrationKitCollection::createNotifyFunction(CalibrationKitDecorator* kit,
                                                                     const QList<int>& roles)
{
    return [this, kit, roles] {
        // The row is looked up when the signal arrives, not when the connection is made, because
        // kits added or removed in the meantime shift it.
        const int row = indexOf(kit);
        if (row < 0)
            return;
        emit dataChanged(index(row), index(row), roles);
    };
}

void CalibrationKitCollection::onItemAdded(int row, CalibrationKitDecorator* kit)
{
    Q_UNUSED(row)
    CalibrationKitMetaData* meta = kit->meta();
    connect(meta, &CalibrationKitMetaData::nameChanged, this, createNotifyFunction(kit, {Model}));
    connect(meta, &CalibrationKitMetaData::descriptionChanged, this,
            createNotifyFunction(kit, {Description}));
    connect(meta, &CalibrationKitMetaData::usedConnectorsChanged, this,
            createNotifyFunction(kit, {Connector}));
    connect(meta, &CalibrationKitMetaData::manufacturerChanged, this,
            createNotifyFunction(kit, {Manufacturer}));
    connect(meta, &CalibrationKitMetaData::errorChanged, this, createNotifyFunction(kit, {Error}));
    connect(kit, &CalibrationKitDecorator::favouriteChanged, this, createNotifyFunction(kit, {Favourite}));
    // Announced last, when the kit's own changes are already being followed.
    emit kitAdded(kit);
}

void CalibrationKitCollection::onItemAboutToBeRemoved(int row, CalibrationKitDecorator* kit)
{
    Q_UNUSED(row)
    emit kitAboutToBeRemoved(kit);
    disconnect(kit, nullptr, this, nullptr);
    disconnect(kit->meta(), nullptr, this, nullptr);
}

// Index validator

int CalibrationKitUniqueIndexValidator::validate(const int& index)
{
    if (m_kits.isNull())
        return index;
    // A positive index that is free is kept; otherwise the lowest free one from 1 up is given.
    // With 1, 2 and 4 taken, 3 stays 3, while 2, 4 and 0 all become 3.
    if (index > 0 && m_kits->kitByIndex(index) == nullptr)
        return index;
    int free = 1;
    while (m_kits->kitByIndex(free) != nullptr)
        ++free;
    return free;
}

// Library

CalibrationKitLibrary::CalibrationKitLibrary(ConnectorCollection* connectors, QObject* parent)
    : CalibrationKitLibrary(connectors, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                            parent)
{}

CalibrationKitLibrary::CalibrationKitLibrary(ConnectorCollection* connectors, const QString& dataDirectory,
                                             QObject* parent)
    : QObject(parent), m_connectors(connectors), m_dataDirectory(dataDirectory),
      m_kits(std::make_unique<CalibrationKitCollection>()),
      m_nameValidator(std::make_shared<KitNameValidator>(m_kits.get())),
      m_indexValidator(std::make_shared<CalibrationKitUniqueIndexValidator>(m_kits.get()))
{
    m_saveTimer.setSingleShot(true);
    // An interval of 0 lets the timer fire once control is back in the event loop, so a burst of
    // changes in one call ends in a single save.
    m_saveTimer.setInterval(0);
    connect(&m_saveTimer, &QTimer::timeout, this, &CalibrationKitLibrary::saveNow);
    m_loading = true;
    // Runs before anything is read from the folder, so that the properties and kits below are
    // loaded from its recovered state.
    utils::UserDirectoryWriter::recover(userKitsDirectory());
    const QHash<QString, InternalProperty> props = loadInternalProperties();
    // Predefined kits come first and so keep their names; a user's kit with the same name is the
    // one that gets a number added.
    loadKits(predefinedKitsPath, CalibrationKitDecorator::ImportType::Predefined, props);
    loadKits(userKitsDirectory(), CalibrationKitDecorator::ImportType::User, props);
    m_loading = false;
    // What is on the disk now: a library nobody changes writes nothing, not even at exit. The kit
    // properties are compared as the file holds them: a first start (no file yet), a damaged file
    // or one of the first version is written once, so that every kit keeps its number.
    m_written = userContents();
    const auto properties = utils::readNamedFile(userKitsDirectory() + QLatin1Char('/') + propertiesFileName,
                                                 utils::fileLimits::textTable);
    // The last element of the list is the properties file. An empty array never equals what
    // internalProperties() produces, so a missing file makes the next save write.
    m_written.last() = properties ? *properties : QByteArray();
    // Marks the properties file as the library's own even when it does not exist yet, so that a
    // save replaces it instead of keeping it.
    m_ownedUserFiles.insert(propertiesFileName);
    watchKits();
}

CalibrationKitLibrary::~CalibrationKitLibrary()
{
    m_saveTimer.stop();
    // The watches are cut so that no signal starts the timer again during the final save.
    for (const QMetaObject::Connection& connection : std::as_const(m_watches))
        disconnect(connection);
    // Only what changed since the last save is written.
    saveNow();
    // saveNow has connected everything again through watchKits. Without this second pass, signals
    // sent while the kits are destroyed could still reach the library.
    for (const QMetaObject::Connection& connection : std::as_const(m_watches))
        disconnect(connection);
    m_watches.clear();
}

QString CalibrationKitLibrary::userKitsDirectory() const
{
    return QStringLiteral("%1/%2").arg(m_dataDirectory, QStringLiteral("calibration_kits"));
}

QStringList CalibrationKitLibrary::orderKitFiles(const QStringList& names)
{
    // Only digits followed by an underscore count as a number. 10_a, 2_b and 000001.ckit get the
    // keys 10, 2 and -1 and load as 000001.ckit, 2_b, 10_a. A number too large for 64 bits also
    // gets -1.
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)_.*"));
    QList<std::pair<qint64, QString>> keyed;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = numbered.match(name);
        bool ok = false;
        const qint64 key = match.hasMatch() ? match.captured(1).toLongLong(&ok) : -1;
        keyed.append({ok ? key : -1, name});
    }
    // Stable, so files with the same key keep the name order in which they were passed in.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList ordered;
    for (const auto& entry : keyed)
        ordered.append(entry.second);
    return ordered;
}

QHash<QString, CalibrationKitLibrary::InternalProperty> CalibrationKitLibrary::loadInternalProperties() const
{
    QHash<QString, InternalProperty> props;
    const auto file =
        utils::openNamedFile(userKitsDirectory() + QLatin1Char('/') + propertiesFileName, utils::fileLimits::textTable);
    if (!file)
        return props;
    QDataStream stream(file->get());
    qint32 version = 0;
    qint32 count = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok)
        return props;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return props;
    // Entries are read one by one; nothing is reserved from the stored count.
    for (qint32 i = 0; i < count; ++i) {
        QString name;
        bool favourite = false;
        // Version 1 stores no index, so the position in the file stands in for it. The first entry
        // thus asks for 0, which the validator replaces with the lowest free index.
        qint32 kitIndex = i;
        stream >> name >> favourite;
        if (version != 1)
            stream >> kitIndex;
        // A damaged entry ends the reading, but the complete ones before it are still used.
        if (stream.status() != QDataStream::Ok)
            break;
        props.insert(name, {favourite, kitIndex});
    }
    return props;
}

void CalibrationKitLibrary::loadKits(const QString& path, CalibrationKitDecorator::ImportType importType,
                                     const QHash<QString, InternalProperty>& props)
{
    QDir dir(path);
    if (!dir.exists() || dir.isEmpty())
        return;
    const bool user = importType == CalibrationKitDecorator::ImportType::User;
    // The user's folder is listed whole (links, FIFOs and devices too): what is not read from it
    // is kept by the saves.
    dir.setFilter(user ? QDir::Files | QDir::System | QDir::NoDotAndDotDot
                       : QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    for (const QString& name : orderKitFiles(dir.entryList())) {
        if (name == propertiesFileName)
            continue;
        std::unique_ptr<CalibrationKit> kit =
            QFileInfo(dir.absoluteFilePath(name)).isSymLink()
                ? nullptr
                : CalibrationKitIO::deserialize(dir.absoluteFilePath(name), m_connectors);
        if (!kit) {
            // A user's file the program cannot read stays as it is, and is reported this once.
            if (user) {
                // Not added to m_ownedUserFiles, so a save leaves this file in place.
                m_unreadableUserFiles.append(name);
                qWarning().noquote() << tr("The calibration kit file \"%1\" cannot be read; it is kept as it is.")
                                            .arg(dir.absoluteFilePath(name));
            }
            continue;
        }
        // Owned files are the ones a save may replace; their kits are written again under new
        // names.
        if (user)
            m_ownedUserFiles.insert(name);
        auto decorator = std::make_unique<CalibrationKitDecorator>(std::move(kit), importType, false);
        // Both validators are set before the kit is appended, as it would otherwise find its own
        // name and index taken.
        decorator->meta()->setNameValidator(m_nameValidator);
        decorator->setKitIndexValidator(m_indexValidator);
        // Looked up by the name after it was made unique, which is also the name
        // internalProperties() writes.
        const auto found = props.constFind(decorator->meta()->name());
        if (found != props.constEnd()) {
            const InternalProperty wanted = found.value();
            decorator->setKitIndex(wanted.kitIndex);
            decorator->setFavourite(wanted.favourite);
            // The stored index was taken by a kit loaded earlier, so the two swap. If the holder
            // has 2 and this kit was given 5, the holder moves to 5, which is free because this
            // kit is not in the list yet, and then 2 is free for this kit.
            if (decorator->kitIndex() != wanted.kitIndex) {
                if (CalibrationKitDecorator* holder = m_kits->kitByIndex(wanted.kitIndex)) {
                    holder->setKitIndex(decorator->kitIndex());
                    decorator->setKitIndex(wanted.kitIndex);
                }
            }
        }
        m_kits->append(std::move(decorator));
    }
}

// The common end of all ways to add a kit at run time. As in loadKits, the validators come before
// the append: a kit called A that was already in the list would be renamed to A (1) because of
// itself.
CalibrationKitDecorator* CalibrationKitLibrary::adopt(std::unique_ptr<CalibrationKit> kit,
                                                      CalibrationKitDecorator::ImportType importType,
                                                      bool favourite)
{
    auto decorator = std::make_unique<CalibrationKitDecorator>(std::move(kit), importType, favourite);
    decorator->meta()->setNameValidator(m_nameValidator);
    decorator->setKitIndexValidator(m_indexValidator);
    CalibrationKitDecorator* added = decorator.get();
    m_kits->append(std::move(decorator));
    onKitChanged();
    return added;
}

CalibrationKitDecorator* CalibrationKitLibrary::addKit()
{
    return adopt(
        std::make_unique<CalibrationKit>(not_null<ConnectorCollection*>(m_connectors), m_nameValidator),
        CalibrationKitDecorator::ImportType::User, false);
}

CalibrationKitDecorator* CalibrationKitLibrary::addKit(const QString& name, const QString& description,
                                                       const QString& manufacturer, bool favourite)
{
    auto kit =
        std::make_unique<CalibrationKit>(not_null<ConnectorCollection*>(m_connectors), m_nameValidator);
    // An empty name is ignored, so the kit then keeps the New Kit name it was built with.
    kit->meta()->setName(name);
    kit->meta()->setDescription(description);
    kit->meta()->setManufacturer(manufacturer);
    return adopt(std::move(kit), CalibrationKitDecorator::ImportType::User, favourite);
}

CalibrationKitDecorator* CalibrationKitLibrary::addKit(std::unique_ptr<CalibrationKit> kit)
{
    // The kit must use this library's connector collection; one built on another is refused and
    // destroyed, as ownership was passed in.
    if (!kit || kit->connectorsLibrary() != m_connectors)
        return nullptr;
    return adopt(std::move(kit), CalibrationKitDecorator::ImportType::User, false);
}

void CalibrationKitLibrary::removeKit(CalibrationKitDecorator* kit)
{
    if (kit == nullptr)
        return;
    const int row = m_kits->indexOf(kit);
    if (row < 0)
        return;
    m_kits->removeAt(row);
    onKitChanged();
}

bool CalibrationKitLibrary::removeKitOnceWritten(CalibrationKitDecorator* kit)
{
    const int row = kit != nullptr ? m_kits->indexOf(kit) : -1;
    if (row < 0)
        return false;
    // The library without the kit is written first: when it cannot be, the kit stays as it is, and nothing
    // that follows the kits hears of a removal.
    m_saveTimer.stop();
    // Serializes the library as it will be without the kit, so the disk is settled before the list
    // changes.
    const bool written = writeContents(userContents(kit));
    if (written) {
        m_kits->removeAt(row);
        // The save this schedules finds the same contents as just written and leaves the disk
        // alone.
        onKitChanged();
    }
    // Also needed when the write failed, so that changes to the kits that remain are followed with
    // their current parts.
    watchKits();
    return written;
}

void CalibrationKitLibrary::takeBackUnwrittenKit(CalibrationKitDecorator* kit)
{
    removeKit(kit);
    // removeKit has just scheduled a save. The failed one wrote nothing, so the files already
    // match the library without this kit and no new attempt is needed.
    m_saveTimer.stop();
}

bool CalibrationKitLibrary::saveKitToFile(const QString& filePath, ICalibrationKit* kit)
{
    if (kit == nullptr)
        return false;
    // The path with the extension is used for both the write and the error text, so the user sees
    // the real file name.
    const QString path = utils::addExtension(filePath, QStringLiteral("ckit"));
    const auto saved = CalibrationKitIO::save(path, *kit);
    if (!saved)
        emit saveFailed(utils::fileSaveErrorText(saved.error(), path));
    return saved.has_value();
}

void CalibrationKitLibrary::loadKitFromFile(const QString& filePath)
{
    if (std::unique_ptr<CalibrationKit> kit = CalibrationKitIO::deserialize(filePath, m_connectors))
        adopt(std::move(kit), CalibrationKitDecorator::ImportType::User, true);
}

void CalibrationKitLibrary::copyKitIdToClipboard(CalibrationKitDecorator* kit)
{
    // The clipboard belongs to QGuiApplication, so nothing is copied in a program that runs
    // without one.
    if (kit == nullptr || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::number(kit->kitIndex()));
}

QByteArray CalibrationKitLibrary::internalProperties(const CalibrationKitDecorator* without) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    // The count must match the entries that follow, so one is taken off only if the kit to leave
    // out is really in the list. The 2 is the version that stores an index with each entry.
    stream << qint32(2)
           << qint32(m_kits->size() - (without != nullptr && m_kits->indexOf(without) >= 0 ? 1 : 0));
    // Predefined kits are listed too: their files are never rewritten, so this is the only place
    // where their favourite flag and index are kept.
    for (const CalibrationKitDecorator* kit : *m_kits) {
        if (kit != without)
            stream << kit->meta().name() << kit->isFavourite() << qint32(kit->kitIndex());
    }
    return bytes;
}

void CalibrationKitLibrary::onKitChanged()
{
    // Starting a running timer only restarts it, so many signals still give one save. Nothing is
    // scheduled during loading.
    if (!m_loading)
        m_saveTimer.start();
}

void CalibrationKitLibrary::watchKits()
{
    // The old connections are dropped first; otherwise each save would add another set for the
    // same objects.
    for (const QMetaObject::Connection& connection : std::as_const(m_watches))
        disconnect(connection);
    m_watches.clear();
    // Looked up by name because watchSignals connects by method index. The slot takes no
    // arguments, so it fits signals of any signature.
    const int slot = metaObject()->indexOfSlot("onKitChanged()");
    watchSignals(m_kits.get(), this, slot, m_watches);
    for (CalibrationKitDecorator* kit : *m_kits) {
        // The list may contain nulls, for example a class the family does not have or a standard
        // without a tract; watchSignals leaves them out.
        QList<QObject*> objects{kit, kit->meta(), kit->standards()};
        for (IFamily* family :
             {static_cast<IFamily*>(kit->classes()->solt()), static_cast<IFamily*>(kit->classes()->trl())}) {
            objects << family->mainCollection();
            for (int id : {0, 256, 257, 258, 259})
                objects << family->classCollection(id);
        }
        for (StandardView* view : *kit->standards()) {
            objects << view;
            IStandard* standard = view->standard();
            objects << standard;
            if (standard == nullptr)
                continue;
            objects << standard->property("tract").value<QObject*>();
            // One-port standards have connector, two-port ones connector1 and connector2. A
            // property that does not exist gives an empty variant and so a null pointer, which
            // spares a cast to each type.
            for (const char* name : {"connector", "connector1", "connector2"}) {
                auto* connector = standard->property(name).value<GenderedSpecBasedConnector*>();
                objects << connector;
                if (connector != nullptr)
                    objects << connector->specification();
            }
        }
        for (QObject* object : std::as_const(objects))
            watchSignals(object, this, slot, m_watches);
    }
}

// Everything a save would write, as a list: one element per user kit in list order, then the
// properties as the last element. writeContents relies on that last place.
QList<QByteArray> CalibrationKitLibrary::userContents(const CalibrationKitDecorator* without) const
{
    QList<QByteArray> contents;
    for (const CalibrationKitDecorator* kit : *m_kits) {
        if (!kit->isPredefined() && kit != without)
            contents.append(CalibrationKitIO::toBytes(*kit));
    }
    contents.append(internalProperties(without));
    return contents;
}

bool CalibrationKitLibrary::saveNow()
{
    // A direct call also covers a pending save, so the timer need not fire afterwards.
    m_saveTimer.stop();
    const bool ok = writeContents(userContents());
    // Standards, connectors and offsets may have been replaced: follow the current ones.
    watchKits();
    return ok;
}

bool CalibrationKitLibrary::writeContents(const QList<QByteArray>& contents)
{
    bool ok = true;
    // Unchanged contents count as a success without touching the disk.
    if (contents != m_written) {
        utils::UserDirectoryWriter writer(userKitsDirectory());
        // Everything in the folder that the library did not read or write stays as it is.
        ok = writer.begin() && writer.keepAllExcept(m_ownedUserFiles);
        QSet<QString> written{propertiesFileName};
        int number = 0;
        // Stops before the last element, which is written under its own name below. Once a write
        // fails, ok ends the loop.
        for (qsizetype i = 0; ok && i + 1 < contents.size(); ++i) {
            QString name;
            // Numbers run on across kits and skip names in use. If 000000.ckit is a file that is
            // being kept, two kits become 000001.ckit and 000002.ckit.
            do {
                name = utils::addExtension(QStringLiteral("%1").arg(number++, 6, 10, QLatin1Char('0')),
                                           QStringLiteral("ckit"));
            } while (writer.isTaken(name));
            ok = writer.writeFile(name, contents.at(i));
            written.insert(name);
        }
        // commit comes last and only when all files were written, so a failure before it leaves
        // the previous files in place.
        ok = ok && writer.writeFile(propertiesFileName, contents.last()) && writer.commit();
        m_lastSaveError.reset();
        if (ok) {
            // Updated only after a successful commit. After a failure the old value stays, so the
            // next save sees a difference and tries again.
            m_written = contents;
            m_ownedUserFiles = written;
        } else {
            m_lastSaveError = writer.error();
            emit saveFailed(tr("The calibration kits could not be saved: %1. The previous files are kept.")
                                .arg(utils::fileSaveReason(writer.error())));
        }
    }
    return ok;
}

// Filter proxy

void OrderedCalibrationKitCollection::setSearchWord(const QString& word)
{
    if (word == m_searchWord)
        return;
    m_searchWord = word;
    invalidateFilter();
    emit searchWordChanged();
}

void OrderedCalibrationKitCollection::setShowOnlyFavourite(bool only)
{
    if (only == m_showOnlyFavourite)
        return;
    m_showOnlyFavourite = only;
    invalidateFilter();
    emit showOnlyFavouriteChanged();
}

bool OrderedCalibrationKitCollection::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    // The favourite setting is a condition of its own: a kit that is not a favourite stays hidden
    // even when the search word matches.
    if (m_showOnlyFavourite && !index.data(CalibrationKitCollection::Favourite).toBool())
        return false;
    // The word may appear anywhere in the name, description, manufacturer or a connector type, in
    // either case. An empty word accepts the row.
    for (int role : {CalibrationKitCollection::Model, CalibrationKitCollection::Description,
                     CalibrationKitCollection::Manufacturer}) {
        if (index.data(role).toString().contains(m_searchWord, Qt::CaseInsensitive))
            return true;
    }
    const QStringList connectors = index.data(CalibrationKitCollection::Connector).toStringList();
    if (m_searchWord.isEmpty())
        return true;
    return std::any_of(connectors.begin(), connectors.end(), [this](const QString& type) {
        return type.contains(m_searchWord, Qt::CaseInsensitive);
    });
}

// Sort proxy

void SortedCalibrationKitsProxyModel::setSourceModel(QAbstractItemModel* model)
{
    auto* kits = qobject_cast<CalibrationKitCollection*>(model);
    // Null and other kinds of model are ignored and the present source stays, since the favourite
    // check needs the kits themselves.
    if (kits == nullptr || kits == m_source)
        return;
    if (m_source != nullptr)
        disconnect(m_source, nullptr, this, nullptr);
    // The base class connects to the source first. Slots run in the order of connection, so its
    // row mapping is up to date when updateHasFavourites reads rowCount().
    QSortFilterProxyModel::setSourceModel(kits);
    m_source = kits;
    connect(kits, &QAbstractItemModel::rowsInserted, this,
            &SortedCalibrationKitsProxyModel::updateHasFavourites);
    connect(kits, &QAbstractItemModel::rowsRemoved, this,
            &SortedCalibrationKitsProxyModel::updateHasFavourites);
    connect(kits, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.contains(CalibrationKitCollection::Favourite))
                    updateHasFavourites();
            });
    updateHasFavourites();
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

void SortedCalibrationKitsProxyModel::updateHasFavourites()
{
    bool any = false;
    if (m_source != nullptr) {
        for (const CalibrationKitDecorator* kit : *m_source)
            any = any || kit->isFavourite();
    }
    if (any == m_hasFavourites)
        return;
    m_hasFavourites = any;
    // The section of every row depends on this one flag, so all rows are reported as changed, not
    // just the kit that was switched.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {SectionRole});
}

QVariant SortedCalibrationKitsProxyModel::data(const QModelIndex& index, int role) const
{
    if (role != SectionRole)
        return QSortFilterProxyModel::data(index, role);
    // With no favourites the section stays empty and the list shows no headings. As soon as one
    // kit is a favourite, each row gets one of the two titles.
    if (!m_hasFavourites || !index.isValid())
        return {};
    return index.data(CalibrationKitCollection::Favourite).toBool() ? QObject::tr("Favorite Kits")
                                                                    : QObject::tr("Other Kits");
}

QHash<int, QByteArray> SortedCalibrationKitsProxyModel::roleNames() const
{
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(SectionRole, QByteArrayLiteral("section"));
    return names;
}

ICalibrationKit* SortedCalibrationKitsProxyModel::kitAt(int row) const
{
    // The row is that of the sorted list. One outside it gives an invalid index, an empty variant
    // and so null.
    return index(row, 0).data(CalibrationKitCollection::Kit).value<CalibrationKitDecorator*>();
}

bool SortedCalibrationKitsProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const bool leftFavourite = left.data(CalibrationKitCollection::Favourite).toBool();
    const bool rightFavourite = right.data(CalibrationKitCollection::Favourite).toBool();
    // Favourites come first whatever their names: a favourite called Z stands before another kit
    // called A.
    if (leftFavourite != rightFavourite)
        return leftFavourite;
    const int order =
        QString::compare(left.data(CalibrationKitCollection::Model).toString(),
                         right.data(CalibrationKitCollection::Model).toString(), Qt::CaseInsensitive);
    if (order != 0)
        return order < 0;
    // Names that differ only in case fall back to their order in the source, which gives equal
    // names a fixed place.
    return left.row() < right.row();
}

} // namespace dud::core

#include <dud/core/calkits/moc_calibrationkitlibrary.cpp>
