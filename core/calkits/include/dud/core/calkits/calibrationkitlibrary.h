// The library of calibration kits: the predefined kits from the resources and the user's kits,
// with favourites and kit indices, kept on disk whenever they change; and its proxy models.
#pragma once

#include <dud/core/calkits/calibrationkit.h>
#include <dud/objkit/collections.h>
#include <dud/utils/savefile.h>

#include <QHash>
#include <QObject>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <memory>
#include <optional>

namespace dud::core {

class CalibrationKitCollection
    : public objkit::ValueCollection<std::unique_ptr<CalibrationKitDecorator>,
                                     objkit::details::get_ptr<CalibrationKitDecorator>>
{
    Q_OBJECT

public:
    enum Roles
    {
        Model = 0,
        Description = 256,
        Connector = 257,
        Manufacturer = 258,
        Predefined = 259,
        Error = 260,
        Favourite = 261,
        Kit = 262,
        IndexId = 263,
        EnumSize = 264,
    };
    Q_ENUM(Roles)

    CalibrationKitCollection() : CalibrationKitCollection(nullptr) {}
    explicit CalibrationKitCollection(QObject* parent) : ValueCollection(parent) {}
    // The kits leave with row notifications while the collection is still whole: a kit that
    // changes while it is destroyed must not reach a half-destroyed model.
    ~CalibrationKitCollection() override { clear(); }

    CalibrationKitDecorator* kitByIndex(int kitIndex) const;
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void kitAdded(dud::core::ICalibrationKit* kit);
    void kitAboutToBeRemoved(dud::core::ICalibrationKit* kit);

protected:
    void onItemAdded(int row, CalibrationKitDecorator* kit) override;
    void onItemAboutToBeRemoved(int row, CalibrationKitDecorator* kit) override;

private:
    std::function<void()> createNotifyFunction(CalibrationKitDecorator* kit, const QList<int>& roles);
};

// The name of a kit entry is its metadata's name.
struct CalibrationKitNameExtractor
{
    QString operator()(const CalibrationKitDecorator& kit) const { return kit.kit()->meta()->name(); }
};

class CalibrationKitUniqueIndexValidator : public CalibrationKitDecorator::IKitIndexValidator
{
public:
    explicit CalibrationKitUniqueIndexValidator(CalibrationKitCollection* kits) : m_kits(kits) {}
    int validate(const int& index) override;

private:
    QPointer<CalibrationKitCollection> m_kits;
};

class CalibrationKitLibrary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::CalibrationKitCollection* kits READ kits CONSTANT)

public:
    struct InternalProperty
    {
        bool favourite = false;
        int kitIndex = 0;
    };

    // The user's kits live in the application-data location.
    explicit CalibrationKitLibrary(ConnectorCollection* connectors, QObject* parent = nullptr);
    // The user's kits live under dataDirectory.
    CalibrationKitLibrary(ConnectorCollection* connectors, const QString& dataDirectory, QObject* parent);
    ~CalibrationKitLibrary() override;

    CalibrationKitCollection* kits() const { return m_kits.get(); }
    QAbstractItemModel* kitsModel() const { return m_kits.get(); }
    ConnectorCollection* connectorsLibrary() const { return m_connectors; }
    QString userKitsDirectory() const;

    Q_INVOKABLE dud::core::CalibrationKitDecorator* addKit();
    Q_INVOKABLE dud::core::CalibrationKitDecorator* addKit(const QString& name, const QString& description,
                                                           const QString& manufacturer,
                                                           bool favourite = false);
    CalibrationKitDecorator* addKit(std::unique_ptr<CalibrationKit> kit);
    Q_INVOKABLE void removeKit(dud::core::CalibrationKitDecorator* kit);
    // Removes a kit once the library without it is written; false when it could not be written (the
    // previous files are kept, lastSaveError and saveFailed say why) or the kit is not in the library:
    // the kit then stays as it was.
    bool removeKitOnceWritten(dud::core::CalibrationKitDecorator* kit);
    // Takes back a kit whose addition could not be written (saveNow failed): the library is as that failed
    // save left it, with nothing of the kit to write.
    void takeBackUnwrittenKit(dud::core::CalibrationKitDecorator* kit);
    Q_INVOKABLE bool saveKitToFile(const QString& filePath, dud::core::ICalibrationKit* kit);
    Q_INVOKABLE void loadKitFromFile(const QString& filePath);
    Q_INVOKABLE void copyKitIdToClipboard(dud::core::CalibrationKitDecorator* kit);

    // Writes the user's kits and the kit properties now when they differ from what was last
    // written (or read); false when they could not be written: the previous files are then kept
    // and saveFailed says why.
    bool saveNow();
    bool hasPendingSave() const { return m_saveTimer.isActive(); }
    // Why the last save of the user's kits failed; empty after a save that succeeded.
    std::optional<utils::FileSaveError> lastSaveError() const { return m_lastSaveError; }

    // Library order of kit files: a leading "<number>_" orders first by that number.
    static QStringList orderKitFiles(const QStringList& names);

signals:
    // The user's kits, or a kit saved to a file, could not be written: why, for the user.
    void saveFailed(const QString& message);

private slots:
    void onKitChanged();

private:
    QHash<QString, InternalProperty> loadInternalProperties() const;
    void loadKits(const QString& path, CalibrationKitDecorator::ImportType importType,
                  const QHash<QString, InternalProperty>& props);
    CalibrationKitDecorator* adopt(std::unique_ptr<CalibrationKit> kit,
                                   CalibrationKitDecorator::ImportType importType, bool favourite);
    QByteArray internalProperties(const CalibrationKitDecorator* without = nullptr) const;
    // What a save writes: each user kit's file, then the kit properties; all but `without`'s.
    QList<QByteArray> userContents(const CalibrationKitDecorator* without = nullptr) const;
    // Writes the contents when they differ from what was last written; false when they could not be.
    bool writeContents(const QList<QByteArray>& contents);
    void watchKits();

    ConnectorCollection* m_connectors;
    QString m_dataDirectory;
    std::unique_ptr<CalibrationKitCollection> m_kits;
    std::shared_ptr<INameValidator> m_nameValidator;
    std::shared_ptr<CalibrationKitUniqueIndexValidator> m_indexValidator;
    QTimer m_saveTimer;
    QList<QMetaObject::Connection> m_watches;
    QList<QByteArray> m_written;
    // User kit files that could not be read: carried over as they are by every save.
    QStringList m_unreadableUserFiles;
    // The files of the user's folder the library read or last wrote (relative paths): a save
    // writes these anew; every other entry (hidden files, sub-folders, files it could not read,
    // FIFOs) is carried over as it is.
    QSet<QString> m_ownedUserFiles;
    bool m_loading = false;
    std::optional<utils::FileSaveError> m_lastSaveError;
};

// The kit window's filter: favourites only, and a search word in the kit's texts.
class OrderedCalibrationKitCollection : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString searchWord READ searchWord WRITE setSearchWord NOTIFY searchWordChanged)
    Q_PROPERTY(bool showOnlyFavourite READ showOnlyFavourite WRITE setShowOnlyFavourite NOTIFY
                   showOnlyFavouriteChanged)

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    QString searchWord() const { return m_searchWord; }
    void setSearchWord(const QString& word);
    bool showOnlyFavourite() const { return m_showOnlyFavourite; }
    void setShowOnlyFavourite(bool only);

signals:
    void searchWordChanged();
    void showOnlyFavouriteChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool m_showOnlyFavourite = false;
    QString m_searchWord;
};

// Kits for choosers: favourites first, then by name; role "section" heads the groups.
class SortedCalibrationKitsProxyModel : public QSortFilterProxyModel
{
public:
    static constexpr int SectionRole = 265;

    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setSourceModel(QAbstractItemModel* model) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    ICalibrationKit* kitAt(int row) const;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void updateHasFavourites();

    CalibrationKitCollection* m_source = nullptr;
    bool m_hasFavourites = false;
};

} // namespace dud::core
