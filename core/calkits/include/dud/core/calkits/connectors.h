// The connector library: the list of connectors, the controller that fills, edits and stores
// it, and connectors with a chosen gender.
#pragma once

#include <dud/core/calkits/connectorspecification.h>
#include <dud/core/calkits/uniquenamevalidator.h>
#include <dud/objkit/collections.h>
#include <dud/utils/savefile.h>

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantList>

#include <memory>
#include <optional>

namespace dud::core {

// One entry of the library: a specification and how it entered the library.
class ConnectorWrapper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::IConnectorSpecification* connector READ connector CONSTANT)
    Q_PROPERTY(dud::core::ConnectorEnums::ImportType importType READ importType CONSTANT)

public:
    ConnectorWrapper(ConnectorEnums::ImportType importType,
                     std::unique_ptr<IConnectorSpecification> connector, QObject* parent = nullptr);
    ~ConnectorWrapper() override;

    IConnectorSpecification* connector() const { return m_connector.get(); }
    ConnectorEnums::ImportType importType() const { return m_importType; }

private:
    std::unique_ptr<IConnectorSpecification> m_connector;
    ConnectorEnums::ImportType m_importType;
};

class ConnectorCollection : public objkit::ValueCollection<std::unique_ptr<ConnectorWrapper>,
                                                           objkit::details::get_ptr<ConnectorWrapper>>
{
    Q_OBJECT

public:
    enum Roles
    {
        WrapperRole = Qt::UserRole,
        ConnectorRole,
        ImportTypeRole,
    };

    ConnectorCollection() : ConnectorCollection(nullptr) {}
    explicit ConnectorCollection(QObject* parent) : ValueCollection(parent) {}
    ~ConnectorCollection() override = default;

    // The first entry whose type equals the argument exactly.
    const ConnectorWrapper* find(const QString& type) const;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    void onItemAdded(int row, ConnectorWrapper* item) override;
};

// The name of a connector entry is its specification's type.
struct ConnectorTypeExtractor
{
    QString operator()(const ConnectorWrapper& wrapper) const
    {
        return wrapper.connector() != nullptr ? wrapper.connector()->type() : QString();
    }
};

using ConnectorTypeValidator = UniqueNameValidator<ConnectorCollection, ConnectorTypeExtractor>;

// Loads the predefined and the user's connectors, edits the list and keeps the user's
// connectors on disk: they are written whenever they change (at destruction too when a change is
// not written yet); a library that has not changed writes nothing.
class ConnectorController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ConnectorCollection* collection READ collection CONSTANT)

public:
    // The user's connectors live in the application-data location.
    explicit ConnectorController(ConnectorCollection* collection, QObject* parent = nullptr);
    // The user's connectors live under dataDirectory.
    ConnectorController(ConnectorCollection* collection, const QString& dataDirectory, QObject* parent);
    ~ConnectorController() override;

    ConnectorCollection* collection() const { return m_collection; }
    QString userDirectory() const;

    void addConnector(std::unique_ptr<IConnectorSpecification> connector);
    Q_INVOKABLE void duplicateConnector(int index);
    Q_INVOKABLE void removeConnector(int index);
    Q_INVOKABLE void removeConnector(dud::core::ConnectorWrapper* wrapper);
    Q_INVOKABLE int indexOf(dud::core::ConnectorWrapper* wrapper) const;
    Q_INVOKABLE QString generateType() const;

    // Writes the user's connectors now when they differ from what was last written (or read);
    // false when they could not be written: the previous files are then kept and saveFailed says why.
    bool saveConnectors();
    bool hasPendingSave() const { return m_saveTimer.isActive(); }
    // Why the last save of the user's connectors failed; empty after a save that succeeded.
    std::optional<utils::FileSaveError> lastSaveError() const { return m_lastSaveError; }

protected:
    Q_INVOKABLE void insertCopyConnector(dud::core::IConnectorSpecification* connector);

private:
    enum class InsertType
    {
        Regular = 0,
        Duplicate = 1,
    };

    void appendConnector(std::unique_ptr<IConnectorSpecification> connector, InsertType insertType);
    void loadPredefinedConnectors();
    void loadUserConnectors();
    void readConnectors(const QStringList& files, ConnectorEnums::ImportType importType);
    void watch(int first, int last);
    void scheduleSave();
    // What a save writes: the user's connector files, media by media.
    QList<QByteArray> userContents() const;

    ConnectorCollection* m_collection;
    QString m_dataDirectory;
    QTimer m_saveTimer;
    // The user connector files the library read or last wrote (relative to the user directory):
    // a save writes these anew; every other entry of the folder (files it could not read, files
    // of other names, sub-folders) is carried over as it is.
    QSet<QString> m_ownedUserFiles;
    // The contents last written or read.
    QList<QByteArray> m_written;
    bool m_loading = false;
    std::optional<utils::FileSaveError> m_lastSaveError;

signals:
    // The user's connectors could not be written: why, for the user.
    void saveFailed(const QString& message);
};

// The genders a specification offers: None when genderless, else Male and Female.
QList<ConnectorEnums::Gender> gendersOf(const IConnectorSpecification& specification);

class IGenderedConnector : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual ConnectorEnums::Gender gender() const = 0;

signals:
    void genderChanged();
};

class GenderedSpecBasedConnector : public IGenderedConnector
{
    Q_OBJECT
    Q_PROPERTY(dud::core::IConnectorSpecification* specification READ specification CONSTANT)
    Q_PROPERTY(dud::core::ConnectorEnums::Gender gender READ gender WRITE setGender NOTIFY genderChanged)
    Q_PROPERTY(QVariantList availableGenders READ availableGendersList NOTIFY availableGendersChanged)

public:
    explicit GenderedSpecBasedConnector(const std::shared_ptr<IConnectorSpecification>& specification);
    ~GenderedSpecBasedConnector() override;

    IConnectorSpecification* specification() const { return m_specification.get(); }
    const std::shared_ptr<IConnectorSpecification>& sharedSpecification() const { return m_specification; }
    ConnectorEnums::Gender gender() const override { return m_gender; }
    void setGender(ConnectorEnums::Gender gender);
    const QList<ConnectorEnums::Gender>& availableGenders() const { return m_availableGenders; }

signals:
    void availableGendersChanged();

private:
    QVariantList availableGendersList() const;
    void updateAvailableGenders();
    void initDefaultGender();

    std::shared_ptr<IConnectorSpecification> m_specification;
    QList<ConnectorEnums::Gender> m_availableGenders;
    ConnectorEnums::Gender m_gender = ConnectorEnums::Gender::None;
};

} // namespace dud::core
