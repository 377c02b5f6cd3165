// What the user chooses for a quick receiver calibration: analyzer and power sensor, receiver and
// source port, which receivers, offsets and loss tables; which ports the active channel can
// calibrate, and one error status that says whether a calibration can start.
#pragma once

#include <dud/core/calibration/losscompensations.h>
#include <dud/core/calibration/quickcalibrationconfig.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/utils/association.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSettings>

#include <memory>

class QAbstractItemModel;

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class ConnectedPowerSensorProxyModel;
class PowerSensorDeviceView;

class ReceiverPowerCalibrationConfig : public QuickCalibrationConfig
{
    Q_OBJECT
    Q_MOC_INCLUDE("dud/devices/vnabase.h")
    Q_PROPERTY(QAbstractItemModel* powerSensorsModel READ powerSensorsModel CONSTANT)
    Q_PROPERTY(dud::core::PowerSensorDeviceView* powerSensor READ powerSensor NOTIFY powerSensorChanged)
    Q_PROPERTY(dud::core::PowerSensorDeviceView* usedPowerSensor READ usedPowerSensor NOTIFY usedPowerSensorChanged)
    Q_PROPERTY(dud::devices::VnaBase* vnaDeviceView READ vnaDeviceView NOTIFY vnaDeviceViewChanged)
    Q_PROPERTY(int vnaPortCount READ vnaPortCount NOTIFY vnaPortCountChanged)
    Q_PROPERTY(int receiverPortIndex READ receiverPortIndex WRITE setReceiverPortIndex NOTIFY
                   receiverPortIndexChanged)
    Q_PROPERTY(
        int sourcePortIndex READ sourcePortIndex WRITE setSourcePortIndex NOTIFY sourcePortIndexChanged)
    Q_PROPERTY(ReceiverSelection receiverSelection READ receiverSelection WRITE setReceiverSelection NOTIFY
                   receiverSelectionChanged)
    Q_PROPERTY(double referenceOffsetDb READ referenceOffsetDb WRITE setReferenceOffsetDb NOTIFY
                   referenceOffsetDbChanged)
    Q_PROPERTY(double testOffsetDb READ testOffsetDb WRITE setTestOffsetDb NOTIFY testOffsetDbChanged)
    Q_PROPERTY(bool lossCompensationEnabled READ lossCompensationEnabled WRITE setLossCompensationEnabled
                   NOTIFY lossCompensationEnabledChanged)
    Q_PROPERTY(
        LossTableMode lossTableMode READ lossTableMode WRITE setLossTableMode NOTIFY lossTableModeChanged)
    Q_PROPERTY(dud::core::LossCompensationsModel* referenceLossCompensations READ referenceLossCompensations
                   CONSTANT)
    Q_PROPERTY(dud::core::LossCompensationsModel* testLossCompensations READ testLossCompensations CONSTANT)
    Q_PROPERTY(ErrorStatus errorStatus READ errorStatus NOTIFY errorStatusChanged)

public:
    using VnaDeviceView = devices::VnaBase;
    using PowerSensor = PowerSensorDeviceView;

    enum class ReceiverSelection
    {
        Reference = 0,
        Test = 1,
        Both = 2,
    };
    Q_ENUM(ReceiverSelection)
    enum class LossTableMode
    {
        Shared = 0,
        Separate = 1,
    };
    Q_ENUM(LossTableMode)
    enum class ErrorStatus
    {
        // The status holds a single value, so when several things are missing at once only one of
        // them is reported, and another may show up after the first is put right.
        NoError = 0,
        VnaDeviceNotSet = 1,
        PowerSensorNotSet = 2,
        NoSupportedReceiverPort = 3,
        NoSupportedSourcePort = 4,
    };
    Q_ENUM(ErrorStatus)

    struct Record
    {
        // These defaults repeat the initial values of the matching members below, so a default
        // Record describes a fresh configuration. Change both together. The analyzer, the sensor
        // and the loss table entries have no field here.
        int receiverPortIndex = 0;
        int sourcePortIndex = 1;
        ReceiverSelection receiverSelection = ReceiverSelection::Reference;
        double referenceOffsetDb = 0.0;
        double testOffsetDb = 0.0;
        bool lossCompensationEnabled = false;
        LossTableMode lossTableMode = LossTableMode::Shared;
    };

    ReceiverPowerCalibrationConfig(utils::Association<PowerSensorsCollection> sensors,
                                   utils::Association<ChannelController> channelController,
                                   QObject* parent = nullptr);
    // Defined out of line because m_sensorModel is a unique_ptr to a type that is only forward
    // declared here, and deleting it needs the complete type.
    ~ReceiverPowerCalibrationConfig() override;

    QAbstractItemModel* powerSensorsModel() const;
    // The sensor the user chose, or null.
    PowerSensorDeviceView* powerSensor() const { return m_powerSensor.data(); }
    // The sensor a run uses: the chosen one while connected, else a connected one found by
    // `calibrationPowerSensor` for the port it measures first (the receiver port, or the source port
    // when only the test receiver is calibrated); null for none.
    PowerSensorDeviceView* usedPowerSensor() const;
    VnaDeviceView* vnaDeviceView() const;
    int vnaPortCount() const { return m_vnaPortCount; }
    // Returns the index in effect, which can differ from the one last passed to the setter. Code
    // that needs the user's own request has to read m_requestedReceiverPortIndex.
    int receiverPortIndex() const { return appliedReceiverPortIndex(); }
    void setReceiverPortIndex(int index);
    int sourcePortIndex() const { return appliedSourcePortIndex(); }
    void setSourcePortIndex(int index);
    ReceiverSelection receiverSelection() const { return m_receiverSelection; }
    void setReceiverSelection(ReceiverSelection selection);
    double referenceOffsetDb() const { return m_referenceOffsetDb; }
    void setReferenceOffsetDb(double value);
    double testOffsetDb() const { return m_testOffsetDb; }
    void setTestOffsetDb(double value);
    bool lossCompensationEnabled() const { return m_lossCompensationEnabled; }
    void setLossCompensationEnabled(bool enabled);
    LossTableMode lossTableMode() const { return m_lossTableMode; }
    void setLossTableMode(LossTableMode mode);
    LossCompensationsModel* referenceLossCompensations() const { return m_referenceLoss; }
    LossCompensationsModel* testLossCompensations() const { return m_testLoss; }
    ErrorStatus errorStatus() const { return m_errorStatus; }

    // The vnaDeviceView property has no WRITE accessor, so QML changes the analyzer by calling
    // this method, not by assigning to the property. The same holds for powerSensor and
    // setPowerSensor.
    Q_INVOKABLE void setVnaDeviceView(dud::devices::VnaBase* device);
    Q_INVOKABLE void setPowerSensor(dud::core::PowerSensorDeviceView* sensor);
    // Only emits the signal; the zeroing itself is left to whoever is connected, and with no
    // listener the call has no effect. The two loss table requests below work the same way.
    Q_INVOKABLE void requestZeroCorrection() { emit zeroCorrectionRequested(); }
    Q_INVOKABLE void requestEditReferenceLossTable() { emit editReferenceLossTableRequested(); }
    Q_INVOKABLE void requestEditTestLossTable() { emit editTestLossTableRequested(); }
    // Takes the status as an argument instead of reading the member, so a QML binding that passes
    // errorStatus depends on that property and updates the text when it changes.
    Q_INVOKABLE QString
    errorStatusString(dud::core::ReceiverPowerCalibrationConfig::ErrorStatus status) const;
    // Hands out the cached list. As a method it has no notify signal of its own, so QML has to
    // call it again on supportedReceiverPortsChanged.
    Q_INVOKABLE QList<int> supportedReceiverPorts() const { return m_supportedReceiverPorts; }
    // The receiver port is a parameter because the possible sources depend on it, so a caller can
    // ask about a port other than the selected one.
    Q_INVOKABLE QList<int> supportedSourcePorts(int receiverPort) const;

    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void powerSensorChanged();
    void usedPowerSensorChanged();
    void vnaDeviceViewChanged();
    void vnaPortCountChanged();
    void receiverPortIndexChanged();
    void sourcePortIndexChanged();
    void receiverSelectionChanged();
    void referenceOffsetDbChanged();
    void testOffsetDbChanged();
    void lossCompensationEnabledChanged();
    void lossTableModeChanged();
    void zeroCorrectionRequested();
    void editReferenceLossTableRequested();
    void editTestLossTableRequested();
    void errorStatusChanged();
    void supportedReceiverPortsChanged();
    void supportedSourcePortsChanged();

private:
    QList<int> computeSupportedReceiverPorts() const;
    QList<int> computeSupportedSourcePorts(int receiverPort) const;
    void refreshSupportedPorts();
    // errorStatus() returns a stored value, so this has to run after a change to the analyzer, the
    // sensor or the supported ports; otherwise the old status stays visible.
    void refreshErrorStatus();
    void refreshUsedPowerSensor();
    void setErrorStatus(ErrorStatus status);
    void setVnaPortCount(int count);
    // The index signals for the applied indices that differ from these.
    void emitAppliedIndexChanges(int receiver, int source);
    int appliedReceiverPortIndex() const;
    int appliedSourcePortIndex() const;
    void applyRecord(const Record& record);
    void onActiveChannelChanged();

    utils::Association<PowerSensorsCollection> m_sensors;
    utils::Association<ChannelController> m_channelController;
    std::unique_ptr<ConnectedPowerSensorProxyModel> m_sensorModel;
    // Exposed through CONSTANT properties, as is m_testLoss, so both pointers must keep naming the
    // same models for the life of the configuration. Change the entries inside a model and do not
    // replace it.
    LossCompensationsModel* m_referenceLoss;
    LossCompensationsModel* m_testLoss;
    // Stored as a plain QObject, so vnaDeviceView() has to cast it back to the analyzer type. It
    // becomes null when the device is destroyed.
    QPointer<QObject> m_vna;
    QPointer<PowerSensorDeviceView> m_powerSensor;
    // Kept beside the user's choice because the two can part: when the chosen sensor disconnects,
    // m_powerSensor may stay as it is while a run would use another one.
    QPointer<PowerSensorDeviceView> m_usedPowerSensor;
    int m_vnaPortCount = 0;
    QList<int> m_supportedReceiverPorts;
    QList<int> m_supportedSourcePorts;
    // What was asked for, as opposed to the applied index that the getters return. The defaults, 0
    // here and 1 for the source, name two different ports.
    int m_requestedReceiverPortIndex = 0;
    int m_requestedSourcePortIndex = 1;
    ReceiverSelection m_receiverSelection = ReceiverSelection::Reference;
    // In dB, and added to the expected level in the exponent that computeCorrectionTable divides
    // by 20. An offset of 0 leaves the factors unchanged, 20 multiplies them by 10, and -20
    // divides them by 10.
    double m_referenceOffsetDb = 0.0;
    double m_testOffsetDb = 0.0;
    bool m_lossCompensationEnabled = false;
    LossTableMode m_lossTableMode = LossTableMode::Shared;
    // Matches the initial state, in which m_vna is null, so a new configuration does not report
    // itself ready before an analyzer is set.
    ErrorStatus m_errorStatus = ErrorStatus::VnaDeviceNotSet;
};

} // namespace dud::core
