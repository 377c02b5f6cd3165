// Settings of a user characterization as the characterization window edits them: the module and
// the analyzer, the user slot, the orientation mode, operator and location, the cabling of module
// ports to analyzer ports with each module port's connector, the status that gates a start, and
// the process configuration of a run. Values the module already holds for the slot fill the
// fields the user has not edited.
#pragma once

#include <dud/core/acm/acmcharacterizationenums.h>
#include <dud/core/acm/acmcharacterizationprocess.h>
#include <dud/core/acm/acmcharacterizationrecords.h>
#include <dud/core/acm/acmdevicelists.h>
#include <dud/core/externaldevices/acmdeviceview.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/utils/association.h>

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

// Holds the editable state behind the characterization window and offers it to QML as properties,
// models and signals. The getters and setters for slot, orientation, names, cabling and connectors
// work on one AcmCharacterizationRecords member, while device pointers, port counts and the start
// status are kept beside it. Changes of module, analyzer or channel are meant to run through the
// private refresh methods, and the records' diffs are turned into signals. At the start of a run,
// toProcessConfig() hands the settings over as a value; recordsSnapshot() hands the entries back
// so a later configuration can be built from them.
class QSettings;

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class AcmCharacterizationConfig;
class AcmCharacterizationList;

// The user slots of a module's characterization list (the factory row hidden).
class UserCharacterizationsModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit UserCharacterizationsModel(QObject* parent);

protected:
    // Rows dropped here make proxy rows and source rows differ, so a row number from this model
    // has to go through mapToSource() before it is used on the source list.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// One row per port relation: module port, analyzer port and the module port's connector.
class AcmCharacterizationPortsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        // 256 equals Qt::UserRole, the first value Qt leaves to applications. The roles below
        // count on from it, from VnaPortIndex at 257 to Note at 261, and a smaller start would
        // collide with Qt's own roles.
        AcmPortIndex = 256,
        VnaPortIndex,
        ConnectorType,
        Gender,
        GenderChoices,
        Note,
    };

    explicit AcmCharacterizationPortsModel(AcmCharacterizationConfig* config);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // QML delegates reach a role by the name given here, so a role added to the enum also needs an
    // entry in this hash.
    QHash<int, QByteArray> roleNames() const override;

private:
    // A plain pointer without ownership: the configuration must outlive every call into the model.
    AcmCharacterizationConfig* m_config;
};

class AcmCharacterizationConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        dud::core::AcmDeviceList* acmDevicesModel READ acmDevicesModel NOTIFY acmDevicesModelChanged FINAL)
    Q_PROPERTY(dud::core::AcmDeviceView* acmDeviceView READ acmDeviceView NOTIFY acmDeviceViewChanged FINAL)
    Q_PROPERTY(dud::devices::VnaBase* vnaDeviceView READ vnaDeviceView NOTIFY vnaDeviceViewChanged FINAL)
    Q_PROPERTY(QAbstractItemModel* characterizationsModel READ characterizationsModel NOTIFY
                   characterizationsModelChanged FINAL)
    Q_PROPERTY(unsigned characterizationIndex READ characterizationIndex WRITE setCharacterizationIndex NOTIFY
                   characterizationIndexChanged FINAL)
    Q_PROPERTY(dud::core::AcmCharacterizationEnums::Orientation orientation READ orientation WRITE
                   setOrientation NOTIFY orientationChanged FINAL)
    Q_PROPERTY(QAbstractItemModel* portRelationsModel READ portRelationsModel CONSTANT FINAL)
    Q_PROPERTY(int acmPortCount READ acmPortCount NOTIFY acmPortCountChanged FINAL)
    Q_PROPERTY(int vnaPortCount READ vnaPortCount NOTIFY vnaPortCountChanged FINAL)
    Q_PROPERTY(QString analyzerName READ analyzerName NOTIFY analyzerNameChanged FINAL)
    Q_PROPERTY(QString locationName READ locationName WRITE setLocationName NOTIFY locationNameChanged FINAL)
    Q_PROPERTY(QString operatorName READ operatorName WRITE setOperatorName NOTIFY operatorNameChanged FINAL)
    Q_PROPERTY(QStringList connectorTypesModel READ connectorTypesModel CONSTANT FINAL)
    Q_PROPERTY(ErrorStatus errorStatus READ errorStatus NOTIFY errorStatusChanged FINAL)
    Q_PROPERTY(QString errorStatusText READ errorStatusText NOTIFY errorStatusChanged FINAL)

public:
    // One status is held at a time, so when several problems exist at once the evaluation has to
    // settle on one. The numbers are visible to QML through Q_ENUM.
    enum ErrorStatus
    {
        NoError = 0,
        VnaDeviceNotSet = 1,
        AcmDeviceNotSet = 2,
        AcmConnectionLost = 3,
        NotEnoughAnalyzerPorts = 4,
        NotUniqueVnaPorts = 5,
        NotUniqueAcmPorts = 6,
        InvalidSlot = 7,
        PortNotCalibrated = 8,
    };
    Q_ENUM(ErrorStatus)

    using Orientation = AcmCharacterizationEnums::Orientation;
    using Type = AcmCharacterizationRecords::Type;
    using Gender = AcmCharacterizationRecords::Gender;

    // The channel controller is optional, so code that uses it has to test for it first. The
    // records arrive by value, and edits made here do not reach the caller's copy; it has to fetch
    // recordsSnapshot().
    AcmCharacterizationConfig(utils::Association<AcmCollection> acms,
                              std::optional<utils::Association<ChannelController>> channelController,
                              AcmCharacterizationRecords::Data records, QObject* parent = nullptr);
    // Declared here and defined elsewhere because m_characterizations points to a type that is
    // only forward-declared; destroying that unique_ptr needs the complete type.
    ~AcmCharacterizationConfig() override;

    AcmDeviceList* acmDevicesModel() { return m_acmDevices.get(); }
    AcmDeviceView* acmDeviceView() const { return m_acm.data(); }
    devices::VnaBase* vnaDeviceView() const;
    int acmPortCount() const { return static_cast<int>(m_acmPortCount); }
    int vnaPortCount() const { return m_vnaPortCount; }
    QString analyzerName() const { return m_analyzerName; }
    ErrorStatus errorStatus() const { return m_errorStatus; }
    QString errorStatusText() const;
    // The analyzer ports (zero-based) the last evaluation found uncalibrated.
    const std::vector<int>& uncalibratedVnaPorts() const { return m_uncalibratedVnaPorts; }

    unsigned characterizationIndex() const { return m_records.characterizationIndex(); }
    void setCharacterizationIndex(unsigned index);
    Orientation orientation() const { return m_records.orientation(); }
    void setOrientation(Orientation orientation);
    QString locationName() const { return m_records.locationName(); }
    void setLocationName(const QString& name);
    QString operatorName() const { return m_records.operatorName(); }
    void setOperatorName(const QString& name);

    // Returns a copy, unlike the records' own accessor. Keep it in a variable before iterating:
    // begin() and end() from two separate calls would belong to two different vectors.
    std::vector<AcmCharacterizationRecords::PortRelation> portRelations() const
    {
        return m_records.portRelations();
    }
    // This is the number of cabling rows, not the port count of either device. Valid relation
    // indexes run from 0 to this value minus one.
    int maxPortCount() const { return static_cast<int>(m_records.portRelations().size()); }
    // The index goes unchecked into a vector, so the caller must keep it below maxPortCount(). It
    // names a row, not a port: row 0 may hold module port 2.
    int vnaPortForRelation(int relationIndex) const { return m_records.vnaPortForRelation(relationIndex); }
    int acmPortForRelation(int relationIndex) const { return m_records.acmPortForRelation(relationIndex); }
    Type connectorTypeForRelation(int relationIndex) const;
    Gender genderForRelation(int relationIndex) const;
    QString adapterForRelation(int relationIndex) const;
    void setVnaPortForRelation(int relationIndex, int vnaPort);
    void setAcmPortForRelation(int relationIndex, int acmPort);
    void setConnectorTypeForRelation(int relationIndex, Type type);
    void setGenderForRelation(int relationIndex, Gender gender);
    void setAdapterForRelation(int relationIndex, const QString& adapter);
    // Relations found by the orientation detection.
    void setPortRelations(const AcmCharacterizationProcess::Config::PortRelations& relations);

    // The display name of the chosen slot ("User 1" …), empty when the list does not show it.
    QString characterizationName() const;
    QAbstractItemModel* characterizationsModel() const;
    QAbstractItemModel* portRelationsModel() const;

    static QStringList connectorTypeNames();
    QStringList connectorTypesModel() const { return connectorTypeNames(); }
    // The optional result lets a caller tell an integer without a matching connector type from a
    // real one, which a bare cast to the enum would hide.
    static std::optional<Type> connectorTypeFromIndex(int value);
    static std::optional<Gender> connectorGenderFromValue(int value);
    static QVariantList genderChoicesForType(Type type);

    // Not invokable, and the vnaDeviceView property has no WRITE accessor, so QML can choose the
    // module but the analyzer has to be set from C++.
    void setVnaDeviceView(devices::VnaBase* vna);
    Q_INVOKABLE void setAcmDeviceView(dud::core::AcmDeviceView* device);
    Q_INVOKABLE void resetCurrentRecord();

    // The settings in the result are copies. An edit made afterwards does not reach a process that
    // was already given this value; it needs a new one.
    AcmCharacterizationProcess::Config toProcessConfig() const;
    AcmCharacterizationRecords::Data recordsSnapshot() const { return m_records.snapshot(); }
    static AcmCharacterizationRecords::Data recallRecords(QSettings& settings);
    static void saveRecords(QSettings& settings, const AcmCharacterizationRecords::Data& data);

signals:
    void acmDeviceViewChanged();
    void acmDevicesModelChanged();
    void acmPortCountChanged();
    void characterizationIndexChanged();
    void characterizationsModelChanged();
    void portCountsChanged();
    void orientationChanged();
    // The ports model is a CONSTANT property, so QML never sees the object replaced. Changes of
    // its content have to travel through the row index given here and in portConnectorChanged, or
    // through portRelationsReset for the whole list.
    void portRelationChanged(int relationIndex);
    void portConnectorChanged(int relationIndex);
    void portRelationsReset();
    void vnaDeviceViewChanged();
    void vnaPortCountChanged();
    void analyzerNameChanged();
    void locationNameChanged();
    void operatorNameChanged();
    // Both errorStatus and errorStatusText use this as their NOTIFY signal, so a binding to the
    // text is not evaluated again unless it is emitted.
    void errorStatusChanged();

private:
    void refreshData();
    void refreshVnaPortCount();
    void refreshAcmPortCount();
    void refreshRecord();
    void refreshCharacterizations();
    void refreshIndexRelations();
    void refreshErrorStatus();
    void requestPrefill(unsigned slot);
    void rewireChannelSubscriptions();
    // The records are no QObject and raise no signals. Values swapped in by a restore reach QML
    // bindings only if the flags of this diff are turned into the matching signals.
    void emitRestoreDiff(const AcmCharacterizationRecords::RestoreDiff& diff);
    void setAcmPortCount(unsigned count);
    void setVnaPortCount(int count);
    void setAnalyzerName(const QString& name);
    void setErrorStatus(ErrorStatus status);
    bool isValidUserSlot(unsigned slot) const;
    void onDevicesInserted(int first);
    void onDevicesAboutToBeRemoved(int first, int last);

    std::unique_ptr<ConnectedAcmProxyModel> m_connectedAcms;
    std::unique_ptr<AcmDeviceList> m_acmDevices;
    // QPointer becomes null by itself when the device view is destroyed, without any signal from
    // this class, so each use has to expect null.
    QPointer<AcmDeviceView> m_acm;
    QPointer<devices::VnaBase> m_vna;
    unsigned m_acmPortCount = 0;
    int m_vnaPortCount = 0;
    std::unique_ptr<AcmCharacterizationList> m_characterizations;
    UserCharacterizationsModel* m_userCharacterizations;
    AcmCharacterizationPortsModel* m_portsModel;
    QString m_analyzerName;
    AcmCharacterizationRecords m_records;
    ErrorStatus m_errorStatus = NoError;
    std::optional<utils::Association<ChannelController>> m_channelController;
    // Destroying or clearing a QMetaObject::Connection does not disconnect it. Each entry must be
    // disconnected before the list is emptied, or the old channel keeps calling in. Separate lists
    // for channel, module and analyzer let one source be rewired without touching the others.
    std::vector<QMetaObject::Connection> m_channelConnections;
    std::vector<QMetaObject::Connection> m_acmConnections;
    std::vector<QMetaObject::Connection> m_vnaConnections;
    std::vector<int> m_uncalibratedVnaPorts;
};

} // namespace dud::core
