// Settings of the quick source-power calibration: the analyzer and power sensor to use, the source
// port (made valid against the ports the channel can measure), the sensor loss table and the
// multi-pass settings; saved and recalled with the calibration state.
#pragma once

#include <dud/core/calibration/losscompensations.h>
#include <dud/core/calibration/quickcalibrationconfig.h>
#include <dud/core/externaldevices/connectedpowersensorproxymodel.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/utils/association.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <vector>

// Forward declarations are enough for QSettings and VnaBase here, as both appear only by reference
// or pointer. Q_MOC_INCLUDE below gives the generated meta-object code the full VnaBase type that
// its pointer property needs.
class QSettings;

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

// Two kinds of value live side by side: what the user set (stored port index, chosen sensor) and
// what follows from it and the hardware (applied port index, used sensor, port count, error
// status). The second kind has no public setter, so a change to an input has to be followed by the
// matching private refresh or setter.
class BasicPowerCalibrationConfig : public QuickCalibrationConfig
{
    Q_OBJECT
    Q_MOC_INCLUDE("dud/devices/vnabase.h")
    Q_PROPERTY(QAbstractItemModel* powerSensorsModel READ powerSensorsModel CONSTANT)
    Q_PROPERTY(dud::core::PowerSensorDeviceView* powerSensor READ powerSensor NOTIFY powerSensorChanged)
    Q_PROPERTY(dud::core::PowerSensorDeviceView* usedPowerSensor READ usedPowerSensor NOTIFY usedPowerSensorChanged)
    Q_PROPERTY(dud::devices::VnaBase* vnaDeviceView READ vnaDeviceView NOTIFY vnaDeviceViewChanged)
    Q_PROPERTY(int vnaPortCount READ vnaPortCount NOTIFY vnaPortCountChanged)
    Q_PROPERTY(QList<int> availableSourcePorts READ availableSourcePorts NOTIFY availableSourcePortsChanged)
    Q_PROPERTY(
        int sourcePortIndex READ sourcePortIndex WRITE setSourcePortIndex NOTIFY sourcePortIndexChanged)
    Q_PROPERTY(bool lossCompensationEnabled READ lossCompensationEnabled WRITE setLossCompensationEnabled
                   NOTIFY lossCompensationEnabledChanged)
    Q_PROPERTY(dud::core::LossCompensationsModel* lossCompensations READ lossCompensations CONSTANT)
    Q_PROPERTY(
        bool multiPassEnabled READ multiPassEnabled WRITE setMultiPassEnabled NOTIFY multiPassEnabledChanged)
    Q_PROPERTY(int passCountLimit READ passCountLimit WRITE setPassCountLimit NOTIFY passCountLimitChanged)
    Q_PROPERTY(double tolerance READ tolerance WRITE setTolerance NOTIFY toleranceChanged)
    Q_PROPERTY(ErrorStatus errorStatus READ errorStatus NOTIFY errorStatusChanged)

public:
    using VnaDeviceView = devices::VnaBase;
    using PowerSensor = PowerSensorDeviceView;

    // One value at a time: with both the analyzer and the sensor absent, the status can name only
    // one of them.
    enum ErrorStatus
    {
        NoError = 0,
        VnaDeviceNotSet = 1,
        PowerSensorNotSet = 2
    };
    Q_ENUM(ErrorStatus)

    // The settings that are saved.
    struct Record
    {
        // These defaults repeat the initial values of the matching members below (0, false, false,
        // 2 and 1.0). Change both places together, or a default Record no longer describes a new
        // configuration.
        int sourcePortIndex = 0;
        bool lossCompensationEnabled = false;
        bool multiPassEnabled = false;
        int passCountLimit = 2;
        double tolerance = 1.0;
    };

    static constexpr int MinPassCount = 1;
    static constexpr int MaxPassCount = 10;

    explicit BasicPowerCalibrationConfig(utils::Association<PowerSensorsCollection> sensors,
                                         QObject* parent = nullptr);
    ~BasicPowerCalibrationConfig() override;

    QAbstractItemModel* powerSensorsModel() { return &m_powerSensorsModel; }
    // The sensor the user chose, or null.
    PowerSensorDeviceView* powerSensor() const { return m_powerSensor.data(); }
    // The sensor a run uses: the chosen one while connected, else a connected one found for the source
    // port by `calibrationPowerSensor`; null for none.
    PowerSensorDeviceView* usedPowerSensor() const;
    // Null while no analyzer is set, and also once the analyzer object is destroyed, because m_vna
    // is a QPointer.
    VnaDeviceView* vnaDeviceView() const;
    int vnaPortCount() const { return m_vnaPortCount; }
    QList<int> availableSourcePorts() const { return m_availableSourcePorts; }
    // The applied index: the stored one made valid against the available ports.
    int sourcePortIndex() const { return appliedSourcePortIndex(); }
    bool lossCompensationEnabled() const { return m_lossCompensationEnabled; }
    // The table is returned even while compensation is off, so a caller has to check
    // lossCompensationEnabled() before using its entries.
    LossCompensationsModel* lossCompensations() { return &m_lossCompensations; }
    const LossCompensationsModel* lossCompensations() const { return &m_lossCompensations; }
    bool multiPassEnabled() const { return m_multiPassEnabled; }
    // Returned whether or not multiPassEnabled() holds; the limit alone does not tell that a run
    // has several passes.
    int passCountLimit() const { return m_passCountLimit; }
    double tolerance() const { return m_tolerance; }
    ErrorStatus errorStatus() const { return m_errorStatus; }

    // The type is spelled in full, not by the alias VnaDeviceView, because moc records parameter
    // types by name as written.
    Q_INVOKABLE void setVnaDeviceView(dud::devices::VnaBase* device);
    Q_INVOKABLE void setPowerSensor(dud::core::PowerSensorDeviceView* sensor);
    // Reading sourcePortIndex back can give another value than the one set here, since the getter
    // returns the applied index.
    Q_INVOKABLE void setSourcePortIndex(int value);
    Q_INVOKABLE void setLossCompensationEnabled(bool enabled);
    Q_INVOKABLE void setMultiPassEnabled(bool enabled);
    Q_INVOKABLE void setPassCountLimit(int value);
    Q_INVOKABLE void setTolerance(double value);
    Q_INVOKABLE void requestEditCompensationTable();
    Q_INVOKABLE void requestZeroCorrection();
    Q_INVOKABLE QString errorStatusString(dud::core::BasicPowerCalibrationConfig::ErrorStatus status) const;

    // The ports of a run: at most the applied source port.
    std::vector<int> selectedVnaPorts() const;
    // A new list can change the applied source port, and so what sourcePortIndex() returns,
    // without the user touching that setting.
    void setAvailableSourcePorts(QList<int> ports);
    void resetLossCompensation();
    // Inside the group "quick_power_calibration".
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void powerSensorChanged();
    // Separate from powerSensorChanged, because a chosen sensor that disconnects changes the
    // sensor in use while the choice stays.
    void usedPowerSensorChanged();
    void vnaDeviceViewChanged();
    void vnaPortCountChanged();
    void availableSourcePortsChanged();
    void sourcePortIndexChanged();
    void lossCompensationEnabledChanged();
    void multiPassEnabledChanged();
    void passCountLimitChanged();
    void toleranceChanged();
    void editCompensationTableRequested();
    void zeroCorrectionRequested();
    void errorStatusChanged();

private:
    int appliedSourcePortIndex() const;
    void applyRecord(const Record& record);
    void refreshErrorStatus();
    void refreshUsedPowerSensor();
    void setErrorStatus(ErrorStatus status);
    void setVnaPortCount(int count);

    // Members are built in declaration order, so this is set before m_powerSensorsModel and
    // outlives it.
    utils::Association<PowerSensorsCollection> m_sensors;
    ConnectedPowerSensorProxyModel m_powerSensorsModel;
    LossCompensationsModel m_lossCompensations;
    // Held as a plain QObject, so vnaDeviceView() has to convert it back to VnaBase.
    QPointer<QObject> m_vna;
    QPointer<PowerSensorDeviceView> m_powerSensor;
    QPointer<PowerSensorDeviceView> m_usedPowerSensor;
    int m_vnaPortCount = 0;
    QList<int> m_availableSourcePorts;
    int m_sourcePortIndex = 0;
    bool m_lossCompensationEnabled = false;
    bool m_multiPassEnabled = false;
    int m_passCountLimit = 2;
    double m_tolerance = 1.0;
    // Matches the empty m_vna of a new object, which therefore reports the missing analyzer from
    // the start.
    ErrorStatus m_errorStatus = VnaDeviceNotSet;
};

} // namespace dud::core
