// Settings of the calibration with a module: what was asked for (kept as it is) and what the
// analyzer and the module allow of it (fitted again on every change), the port relations as a
// model for the window, the status that gates a start, and the saved form of the settings.
#pragma once

#include <dud/core/externaldevices/acmdevice.h>
#include <dud/core/acm/acmdevicelists.h>
#include <dud/core/externaldevices/acmdeviceview.h>
#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/calibration/quickcalibrationconfig.h>
#include <dud/core/calibrationworkflow/portpresetmodel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/association.h>
#include <dud/utils/range.h>

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSettings>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace dud::core {

class AcmCharacterizationList;
class BasicAcmCalibrationConfig;

namespace acmcalibration {

// One row per applied port relation: the analyzer port (256) and the module port (257).
class VnaAcmPortModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        VnaPortIndex = 256,
        AcmPortIndex = 257,
    };

    explicit VnaAcmPortModel(BasicAcmCalibrationConfig* config);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    void reset();
    void relationChanged(int row);

private:
    BasicAcmCalibrationConfig* m_config;
};

} // namespace acmcalibration

class BasicAcmCalibrationConfig : public QuickCalibrationConfig
{
    Q_OBJECT
    Q_PROPERTY(dud::core::AcmDeviceList* acmDevicesModel READ acmDevicesModel NOTIFY acmDevicesModelChanged)
    Q_PROPERTY(dud::core::AcmDeviceView* acmDeviceView READ acmDeviceView NOTIFY acmDeviceViewChanged)
    Q_PROPERTY(dud::devices::VnaBase* vnaDeviceView READ vnaDeviceView NOTIFY vnaDeviceViewChanged)
    Q_PROPERTY(QAbstractItemModel* characterizationsModel READ characterizationsModel NOTIFY
                   characterizationsModelChanged)
    Q_PROPERTY(quint32 characterizationIndex READ characterizationIndex NOTIFY characterizationIndexChanged)
    Q_PROPERTY(
        dud::core::AvailableCalibrationTypesModel* calibrationTypesModel READ calibrationTypesModel CONSTANT)
    Q_PROPERTY(int calibrationType READ calibrationTypeValue NOTIFY calibrationTypeChanged)
    Q_PROPERTY(QAbstractItemModel* portRelationsModel READ portRelationsModel CONSTANT)
    Q_PROPERTY(Orientation orientation READ orientation NOTIFY orientationChanged)
    Q_PROPERTY(int usedPortCount READ usedPortCount NOTIFY usedPortCountChanged)
    Q_PROPERTY(int acmPortCount READ acmPortCount NOTIFY acmPortCountChanged)
    Q_PROPERTY(int vnaPortCount READ vnaPortCount NOTIFY vnaPortCountChanged)
    Q_PROPERTY(int maxPortCount READ maxPortCount NOTIFY maxPortCountChanged)
    Q_PROPERTY(bool hasSourcePortRelation READ hasSourcePortRelation NOTIFY hasSourcePortRelationChanged)
    Q_PROPERTY(int sourcePortRelationIndex READ sourcePortRelationIndex NOTIFY sourcePortRelationIndexChanged)
    Q_PROPERTY(QList<int> availableSourcePorts READ availableSourcePorts NOTIFY availableSourcePortsChanged)
    Q_PROPERTY(ErrorStatus errorStatus READ errorStatus NOTIFY errorStatusChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorStatusChanged)

public:
    enum Orientation
    {
        Manual = 0,
        Auto = 1,
    };
    Q_ENUM(Orientation)

    enum ErrorStatus
    {
        NoError = 0,
        VnaDeviceNotSet,
        AcmDeviceNotSet,
        NotUniqueVnaPorts,
        NotUniqueAcmPorts,
        CalibrationTypeNotSupported,
        InvalidSourcePort,
        CharacterizationEmpty,
        StimulusOutsideAcmRange,
        AcmDeviceNotConnected,
    };
    Q_ENUM(ErrorStatus)

    using CharacterizationIndex = std::uint32_t;
    static constexpr CharacterizationIndex FactoryCharacterization =
        devices::IAcmDevice::kFactoryCharacterization;
    static constexpr int InvalidPortRelationIndex = -1;

    struct PortRelation
    {
        std::int32_t vnaPort = 0;
        std::int32_t acmPort = 0;
        friend bool operator==(const PortRelation&, const PortRelation&) = default;
    };

    struct Record
    {
        int usedPortCount = 1;
        CharacterizationIndex characterizationIndex = FactoryCharacterization;
        CalibrationType calibrationType = CalibrationType::FullNPort;
        std::vector<PortRelation> portRelations;
        int sourcePortRelationIndex = InvalidPortRelationIndex;
        Orientation orientation = Manual;
        friend bool operator==(const Record&, const Record&) = default;
    };

    struct AppliedConfiguration
    {
        int maxPortCount = 0;
        int usedPortCount = 0;
        CharacterizationIndex characterizationIndex = 0;
        CalibrationType calibrationType = CalibrationType::FullOnePort;
        std::vector<PortRelation> portRelations;
        int sourcePortRelationIndex = 0;
        friend bool operator==(const AppliedConfiguration&, const AppliedConfiguration&) = default;
    };

    BasicAcmCalibrationConfig(utils::Association<AcmCollection> acms,
                              utils::Association<ChannelController> channelController,
                              QObject* parent = nullptr);
    ~BasicAcmCalibrationConfig() override;

    AcmDeviceList* acmDevicesModel() { return &m_acmDevices; }
    AcmDeviceView* acmDeviceView() const { return m_acm.data(); }
    devices::VnaBase* vnaDeviceView() const;
    QAbstractItemModel* characterizationsModel() const;
    CharacterizationIndex characterizationIndex() const { return m_applied.characterizationIndex; }
    AvailableCalibrationTypesModel* calibrationTypesModel() const { return m_calibrationTypes.get(); }
    CalibrationType calibrationType() const { return m_applied.calibrationType; }
    int calibrationTypeValue() const { return static_cast<int>(m_applied.calibrationType); }
    QAbstractItemModel* portRelationsModel() { return &m_portRelationsModel; }
    Orientation orientation() const { return m_orientation; }
    int usedPortCount() const { return m_applied.usedPortCount; }
    int acmPortCount() const { return static_cast<int>(m_acmPortCount); }
    int vnaPortCount() const { return m_vnaPortCount; }
    int maxPortCount() const { return m_applied.maxPortCount; }
    bool hasSourcePortRelation() const;
    int sourcePortRelationIndex() const { return m_applied.sourcePortRelationIndex; }
    QList<int> availableSourcePorts() const { return m_availableSourcePorts; }
    ErrorStatus errorStatus() const { return m_errorStatus; }
    QString errorMessage() const { return m_errorMessage; }

    const Record& record() const { return m_record; }
    const AppliedConfiguration& applied() const { return m_applied; }
    // The first usedPortCount applied relations.
    std::vector<PortRelation> portRelations() const;
    // Detected relations from a run: each stores its module port on the first applied relation of
    // the same analyzer port, without cancelling the calibration.
    void setPortRelations(const std::vector<PortRelation>& relations);

    Q_INVOKABLE void setVnaDeviceView(dud::devices::VnaBase* device);
    // The user's choice of module (the window's ACM box): kept until the user chooses another or it
    // goes; without it the settings take a module the bench cables to the calibrated ports.
    Q_INVOKABLE void setAcmDeviceView(dud::core::AcmDeviceView* device);
    // The module a calibration of these analyzer ports (from 0; every analyzer port when empty)
    // uses: the user's choice when it is cabled to them or nothing tells of its cables, else the first
    // connected module cabled to them, else one that nothing tells of. Null when none is: a module
    // cabled to none of the ports is never used.
    AcmDeviceView* moduleForPorts(const std::vector<int>& vnaPorts) const;
    // Makes moduleForPorts the settings' module (not the user's choice); false, with the reason in
    // `reason`, when there is none.
    bool selectModuleForPorts(const std::vector<int>& vnaPorts, QString* reason = nullptr);
    // At a start from the window: takes the module the bench cables to the calibrated ports unless the
    // user chose one, and whether the module is cabled to them (or nothing tells). From then on the
    // error status says whenever the module is not, as its cables change, until the user chooses a module.
    bool moduleFitsThePorts();
    // Whether the bench cables that module to every one of these analyzer ports (from 0), or nothing
    // tells of its cables.
    bool moduleCabledTo(const AcmDeviceView* module, const std::vector<int>& vnaPorts) const;
    Q_INVOKABLE void setCharacterizationIndex(quint32 value);
    Q_INVOKABLE void setCalibrationType(int value);
    void setCalibrationType(CalibrationType value) { setCalibrationType(static_cast<int>(value)); }
    Q_INVOKABLE void setOrientation(dud::core::BasicAcmCalibrationConfig::Orientation value);
    Q_INVOKABLE void setUsedPortCount(int value);
    Q_INVOKABLE void setSourcePortRelationIndex(int relationIndex);
    Q_INVOKABLE int acmPortForRelation(int relationIndex) const;
    Q_INVOKABLE void setAcmPortForRelation(int relationIndex, int acmPortIndex);
    Q_INVOKABLE int vnaPortForRelation(int relationIndex) const;
    Q_INVOKABLE void setVnaPortForRelation(int relationIndex, int vnaPortIndex);
    Q_INVOKABLE void startCalibration();
    Q_INVOKABLE void cancelCalibration();

    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void acmDeviceViewChanged();
    void acmDevicesModelChanged();
    void acmPortCountChanged();
    void calibrationTypeChanged();
    void characterizationIndexChanged();
    void characterizationsModelChanged();
    void maxPortCountChanged();
    void orientationChanged();
    void portRelationChanged(int relationIndex);
    void portRelationsReset();
    void hasSourcePortRelationChanged();
    void sourcePortRelationIndexChanged();
    void availableSourcePortsChanged();
    void usedPortCountChanged();
    void vnaDeviceViewChanged();
    void vnaPortCountChanged();
    void errorStatusChanged();
    void startCalibrationRequested();
    void cancelCalibrationRequested();

private:
    using CharacterizationRead = std::expected<utils::Range<double>, devices::IAcmDevice::ErrorCode>;

    int devicePortCount() const;
    int appliedPort(int relationIndex, std::int32_t PortRelation::*port) const;
    void setRecordedPort(int relationIndex, std::int32_t PortRelation::*port, int value);
    AppliedConfiguration computeApplied() const;
    void growRecord();
    template <class F> void changeRecord(F&& change);
    void notify(const AppliedConfiguration& before);
    void applyRecord(const Record& record);
    void refreshData();
    void refreshCharacterizationsModel();
    void refreshCalibrationTypes();
    void refreshSourcePorts();
    void readSelectedCharacterization();
    void updateErrorStatus();
    std::pair<ErrorStatus, QString> evaluateErrorStatus() const;
    void watchActiveChannel();
    void onDevicesInserted(int first, int last);
    void onDevicesAboutToBeRemoved(int first, int last);
    // How the module is cabled to the analyzer ports (to any of them when `vnaPorts` is empty).
    enum class Cabling
    {
        All,
        Unknown,
        Some,
        None
    };
    Cabling cablingOf(const AcmDeviceView* module, const std::vector<int>& vnaPorts) const;
    std::vector<int> calibratedVnaPorts() const;
    // The module the settings take by themselves, leaving out the rows first to last (about to go).
    AcmDeviceView* automaticModule(int excludedFirst = -1, int excludedLast = -2) const;
    void selectModule(AcmDeviceView* device);
    void refreshAutomaticModule();
    // Listens to the cabling of every listed module; a change takes the module cabled to the ports
    // (unless the user chose one), tells the error status again and stops a calibration the
    // module's cables no longer fit.
    void watchCabling();
    void onCablingChanged();

    ConnectedAcmProxyModel m_connectedAcms;
    AcmDeviceList m_acmDevices;
    QPointer<devices::VnaBase> m_vna;
    QPointer<AcmDeviceView> m_acm;
    unsigned m_acmPortCount = 0;
    int m_vnaPortCount = 0;
    std::unique_ptr<AcmCharacterizationList> m_characterizations;
    std::unique_ptr<AvailableCalibrationTypesModel> m_calibrationTypes;
    acmcalibration::VnaAcmPortModel m_portRelationsModel;
    QList<int> m_availableSourcePorts;
    Record m_record;
    Orientation m_orientation = Manual;
    AppliedConfiguration m_applied;
    ErrorStatus m_errorStatus = NoError;
    QString m_errorMessage;
    utils::Association<ChannelController> m_channelController;
    QMetaObject::Connection m_stimulusConnection;
    QMetaObject::Connection m_vnaConnection;
    QMetaObject::Connection m_acmConnection;
    std::optional<CharacterizationRead> m_selectedCharacterization;
    quint64 m_readGeneration = 0;
    bool m_replacingRelations = false;
    bool m_moduleChosen = false;
    bool m_cablingChecked = false; // a start looked at the module's cables: the status tells of them
};

} // namespace dud::core
