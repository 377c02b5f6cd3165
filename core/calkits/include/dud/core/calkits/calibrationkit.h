// A calibration kit: its standards, metadata, SOLT and TRL classes and the connector
// collection its standards take their connectors from; and the decorator through which the
// kit library holds a kit.
#pragma once

#include <dud/core/calkits/families.h>
#include <dud/core/calkits/standardview.h>
#include <dud/not_null.h>

#include <QPointer>
#include <QStringList>

namespace dud::core {

// Models a calibration kit as a QObject tree that Qt properties can reach. An abstract kit
// interface exposes standards, metadata and classes; the concrete kit owns those three parts and
// refers to a connector collection it does not own. Metadata and classes are both built on the
// kit's standards collection, so that collection has to exist before them and outlive them. The
// decorator owns a concrete kit, forwards the interface calls to it and adds the state a library
// needs: origin, favourite flag and kit index.
class CalibrationKitMetaData;
class CalibrationKitClasses;

// The three properties are CONSTANT, so a binding reads the pointer without expecting a change
// signal. An implementation must therefore keep the same sub-objects for its whole life and change
// their contents, not replace them. The non-const getters return pointers because the property
// system needs QObject pointers; the const overloads give read access by reference.
class ICalibrationKit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::StandardViewCollection* standards READ standards CONSTANT)
    Q_PROPERTY(dud::core::CalibrationKitMetaData* meta READ meta CONSTANT)
    Q_PROPERTY(dud::core::CalibrationKitClasses* classes READ classes CONSTANT)

public:
    using QObject::QObject;

    // Invokable and virtual, so a call by name through the meta-object still reaches the override
    // of the actual kit class.
    Q_INVOKABLE virtual dud::core::StandardView* addStandard() = 0;
    Q_INVOKABLE virtual void removeStandard(int index) = 0;
    virtual const StandardViewCollection& standards() const = 0;
    virtual StandardViewCollection* standards() = 0;
    virtual const CalibrationKitMetaData& meta() const = 0;
    virtual CalibrationKitMetaData* meta() = 0;
    virtual const CalibrationKitClasses& classes() const = 0;
    virtual CalibrationKitClasses* classes() = 0;
    // Returned as a pointer, unlike the other const getters, because the collection can be absent:
    // CalibrationKit yields null once it has been destroyed.
    virtual const ConnectorCollection* connectorsLibrary() const = 0;
    virtual ConnectorCollection* connectorsLibrary() = 0;
};

class CalibrationKitClasses : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::SOLTFamily* solt READ solt CONSTANT)
    Q_PROPERTY(dud::core::TRLFamily* trl READ trl CONSTANT)

public:
    explicit CalibrationKitClasses(not_null<StandardViewCollection*> standards);

    // Points into this object, so the family must not be deleted by the caller or used after the
    // classes object is gone.
    SOLTFamily* solt() { return &m_solt; }
    const SOLTFamily& solt() const { return m_solt; }
    TRLFamily* trl() { return &m_trl; }
    const TRLFamily& trl() const { return m_trl; }

private:
    SOLTFamily m_solt;
    TRLFamily m_trl;
};

// The sorted, duplicate-free connector types the standards of a kit use.
class UsedConnectorsMonitor : public QObject
{
    Q_OBJECT

public:
    explicit UsedConnectorsMonitor(not_null<const StandardViewCollection*> standards);

    const QStringList& usedConnectorsTypes() const { return m_usedConnectorsTypes; }

signals:
    // CalibrationKitMetaData has its own usedConnectorsChanged for the property built on this
    // list; bindings there listen to that signal, not to this one.
    void usedConnectorsTypesChanged();

private:
    // Takes a single view, as does disconnectRow, so connections can follow individual rows as
    // they come and go; a row connected here needs its counterpart when it leaves.
    void connectRow(StandardView* view);
    void disconnectRow(StandardView* view);
    void connectConnectorChanged(StandardView* view);
    void setUsedConnectorsTypes(const QList<QString>& types);
    void updateUsedConnectorsTypes();

    // A guarded pointer: it turns null when the collection is destroyed, so it has to be tested
    // before use outside the constructor.
    QPointer<const StandardViewCollection> m_standards;
    QStringList m_usedConnectorsTypes;
};

class CalibrationKitMetaData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QString manufacturer READ manufacturer WRITE setManufacturer NOTIFY manufacturerChanged)
    Q_PROPERTY(QStringList usedConnectors READ usedConnectors NOTIFY usedConnectorsChanged)

public:
    enum class Error
    {
        None = 0,
        Empty = 1,
    };
    Q_ENUM(Error)

    explicit CalibrationKitMetaData(not_null<StandardViewCollection*> standards);
    CalibrationKitMetaData(not_null<StandardViewCollection*> standards,
                           std::shared_ptr<INameValidator> kitNameValidator,
                           std::shared_ptr<INameValidator> standardNameValidator);

    QString name() const { return m_name; }
    QString description() const { return m_description; }
    QString manufacturer() const { return m_manufacturer; }
    void setName(const QString& name);
    void setDescription(const QString& description);
    void setManufacturer(const QString& manufacturer);
    void setNameValidator(std::shared_ptr<INameValidator> validator);
    // Has no setter, since the list is derived from the standards and held by the monitor;
    // metadata keeps no second copy that could drift from it.
    QStringList usedConnectors() const { return m_monitor.usedConnectorsTypes(); }
    Error error() const { return m_error; }
    std::shared_ptr<INameValidator> calibrationStandardNameValidator() const
    {
        return m_standardNameValidator;
    }

signals:
    void nameChanged();
    void descriptionChanged();
    void manufacturerChanged();
    void usedConnectorsChanged();
    void errorChanged();

private:
    void updateError();

    // Held by value, so the monitor lives exactly as long as the metadata and usedConnectors() can
    // read it without a null check.
    UsedConnectorsMonitor m_monitor;
    std::shared_ptr<INameValidator> m_kitNameValidator;
    std::shared_ptr<INameValidator> m_standardNameValidator;
    QString m_name;
    QString m_description;
    QString m_manufacturer;
    Error m_error = Error::None;
    QPointer<StandardViewCollection> m_standards;
};

// Owns its standards, classes and metadata through unique pointers, while the connector collection
// belongs to someone else and must be supplied at construction.
class CalibrationKit : public ICalibrationKit
{
    Q_OBJECT

public:
    explicit CalibrationKit(not_null<ConnectorCollection*> connectors);
    CalibrationKit(not_null<ConnectorCollection*> connectors,
                   std::shared_ptr<INameValidator> kitNameValidator);
    ~CalibrationKit() override;

    StandardView* addStandard() override;
    // A row outside the kit is ignored.
    void removeStandard(int index) override;
    const StandardViewCollection& standards() const override { return *m_standards; }
    StandardViewCollection* standards() override { return m_standards.get(); }
    const CalibrationKitMetaData& meta() const override { return *m_meta; }
    CalibrationKitMetaData* meta() override { return m_meta.get(); }
    const CalibrationKitClasses& classes() const override { return *m_classes; }
    CalibrationKitClasses* classes() override { return m_classes.get(); }
    // Null after the collection has been destroyed, because the guarded pointer clears itself;
    // callers that may outlive the collection must check.
    const ConnectorCollection* connectorsLibrary() const override { return m_connectors.data(); }
    ConnectorCollection* connectorsLibrary() override { return m_connectors.data(); }
    std::shared_ptr<INameValidator> calibrationStandardNameValidator() const
    {
        return m_standardNameValidator;
    }

private:
    QPointer<ConnectorCollection> m_connectors;
    // Declared before m_classes and m_meta on purpose: members are destroyed in reverse order, so
    // metadata goes first, then classes, and the standards both were built on go last. Moving this
    // below them would destroy the collection while they still exist.
    std::unique_ptr<StandardViewCollection> m_standards;
    std::shared_ptr<INameValidator> m_standardNameValidator;
    std::unique_ptr<CalibrationKitClasses> m_classes;
    std::unique_ptr<CalibrationKitMetaData> m_meta;
};

// Sub-objects handed out here are those of the wrapped kit, so a connection made to meta() or
// standards() observes the kit directly. The favourite flag and index belong to the decorator
// itself and are unknown to the kit.
class CalibrationKitDecorator : public ICalibrationKit
{
    Q_OBJECT
    Q_PROPERTY(bool predefined READ isPredefined CONSTANT)
    Q_PROPERTY(bool favourite READ isFavourite WRITE setFavourite NOTIFY favouriteChanged)
    Q_PROPERTY(int kitIndex READ kitIndex WRITE setKitIndex NOTIFY kitIndexChanged)

public:
    enum class ImportType
    {
        Predefined = 0,
        User = 1,
    };
    Q_ENUM(ImportType)
    using KitIndex = int;

    // validate returns an int instead of a yes or no, so an implementation can answer with a
    // different index from the one passed in.
    class IKitIndexValidator
    {
    public:
        virtual ~IKitIndexValidator() = default;
        virtual int validate(const int& index) = 0;
    };

    // kit must not be null.
    CalibrationKitDecorator(std::unique_ptr<CalibrationKit> kit, ImportType importType, bool favourite);
    ~CalibrationKitDecorator() override;

    StandardView* addStandard() override { return m_kit->addStandard(); }
    void removeStandard(int index) override { m_kit->removeStandard(index); }
    // std::as_const is needed because a const unique_ptr still gives a mutable kit. Without it the
    // non-const overload would be chosen, and its pointer cannot bind to the reference returned
    // here.
    const StandardViewCollection& standards() const override { return std::as_const(*m_kit).standards(); }
    StandardViewCollection* standards() override { return m_kit->standards(); }
    const CalibrationKitMetaData& meta() const override { return std::as_const(*m_kit).meta(); }
    CalibrationKitMetaData* meta() override { return m_kit->meta(); }
    const CalibrationKitClasses& classes() const override { return std::as_const(*m_kit).classes(); }
    CalibrationKitClasses* classes() override { return m_kit->classes(); }
    const ConnectorCollection* connectorsLibrary() const override
    {
        // Here both overloads return pointers, so dropping std::as_const would still compile but
        // would silently go through the mutable overload.
        return std::as_const(*m_kit).connectorsLibrary();
    }
    ConnectorCollection* connectorsLibrary() override { return m_kit->connectorsLibrary(); }

    // The decorator keeps ownership; the pointer is mutable even though the method is const, and
    // it must not be deleted or kept beyond the decorator.
    CalibrationKit* kit() const { return m_kit.get(); }
    // Derived from the import type given at construction, for which there is no setter; this is
    // what lets the property be CONSTANT.
    bool isPredefined() const { return m_importType == ImportType::Predefined; }
    bool isFavourite() const { return m_favourite; }
    KitIndex kitIndex() const { return m_kitIndex; }
    void setFavourite(bool favourite);
    void setKitIndex(int index);
    void setKitIndexValidator(std::shared_ptr<IKitIndexValidator> validator);

signals:
    void favouriteChanged();
    void kitIndexChanged();

private:
    std::unique_ptr<CalibrationKit> m_kit;
    ImportType m_importType;
    bool m_favourite;
    std::shared_ptr<IKitIndexValidator> m_indexValidator;
    // Stays 0 until an index is set, since the constructor takes none.
    KitIndex m_kitIndex = 0;
};

} // namespace dud::core
