// The keeper of the guided kit calibration (it creates the calibration only while a window has it
// open and keeps the user's choices in between), the saved form of those choices, and the group
// that saves the four quick calibrations' configurations with an application state.
#pragma once

#include <dud/core/calibrationworkflow/basiccalibration.h>
#include <dud/core/calibration/quickcalibration.h>
#include <dud/core/calibration/quickcalibrationconfig.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/utils/association.h>

#include <QObject>
#include <QPointer>
#include <QSettings>

#include <memory>

namespace dud::core {

class BasicCalibrationKeeper : public QuickCalibration
{
    Q_OBJECT
    Q_PROPERTY(dud::core::BasicCalibration* calibration READ calibration NOTIFY calibrationChanged)

public:
    BasicCalibrationKeeper(utils::Association<TriggerControl> triggerControl,
                           utils::Association<ChannelController> channelController,
                           utils::Association<CalibrationKitCollection> kits,
                           utils::Association<ConnectorCollection> connectors,
                           utils::Association<SystemImpedanceController> impedance,
                           utils::Association<DeviceSelector> deviceSelector, QObject* parent = nullptr);
    ~BasicCalibrationKeeper() override;

    // Part of the QuickCalibration interface, so a caller can open and close this calibration
    // without knowing its concrete type.
    void initialize() override;
    void deinitialize() override;
    Q_INVOKABLE bool applyCalibration();

    // Null while no calibration is open. The keeper owns the object, so follow calibrationChanged
    // rather than storing the pointer.
    BasicCalibration* calibration() const { return m_calibration.get(); }
    void setPhysicalPortCount(int count);
    int physicalPortCount() const { return m_physicalPortCount; }
    BasicCalibration::Data data() const;
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void calibrationChanged();

private:
    struct CalibrationDeleter
    {
        // Runs in place of delete when m_calibration gives up its object. The guarded members of
        // BasicCalibration allow for a deferred deletion, after which it may outlive the objects
        // it uses.
        void operator()(BasicCalibration* calibration) const;
    };

    void setCalibration(BasicCalibration* calibration);
    void updateWatchedProcess();
    void updateState();

    utils::Association<TriggerControl> m_triggerControl;
    utils::Association<ChannelController> m_channelController;
    utils::Association<CalibrationKitCollection> m_kits;
    utils::Association<ConnectorCollection> m_connectors;
    utils::Association<SystemImpedanceController> m_impedance;
    utils::Association<DeviceSelector> m_deviceSelector;
    // Kept in the keeper, which outlasts the single calibrations, so that the count is at hand for
    // one created later; 0 until it is set.
    int m_physicalPortCount = 0;
    int m_initializeCount = 0;
    std::unique_ptr<BasicCalibration, CalibrationDeleter> m_calibration;
    // Weak, because the process belongs to the calibration, which can replace it at a change of
    // type. The pointer turns null once the process is destroyed.
    QPointer<ICalibrationProcess> m_watchedProcess;
    // Separate from m_calibration, so the choices have a place while no calibration object exists.
    BasicCalibration::Data m_storedData;
};

namespace basiccalibration {
// A thru-reflect-line type without trlAvailable is refused like an unknown type.
BasicCalibration::Record recallRecord(QSettings& settings, bool trlAvailable = true);
// Has to agree with recallRecord on keys and values; change the two together, or saved choices are
// lost on recall.
void saveRecord(QSettings& settings, const BasicCalibration::Record& record);
QList<BasicCalibration::PortRelation> recallPortRelations(QSettings& settings);
} // namespace basiccalibration

class CalibrationStateGroup : public QObject
{
    Q_OBJECT

public:
    // The three configurations have the same type, so the compiler cannot catch swapped arguments:
    // the order is acm, power, receiver.
    CalibrationStateGroup(utils::Association<BasicCalibrationKeeper> keeper,
                          utils::Association<QuickCalibrationConfig> acmConfig,
                          utils::Association<QuickCalibrationConfig> powerConfig,
                          utils::Association<QuickCalibrationConfig> receiverConfig,
                          QObject* parent = nullptr);
    ~CalibrationStateGroup() override;

    // Saving writes to the settings and leaves the group as it is, hence const; recall goes the
    // other way.
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    utils::Association<BasicCalibrationKeeper> m_keeper;
    utils::Association<QuickCalibrationConfig> m_acmConfig;
    utils::Association<QuickCalibrationConfig> m_powerConfig;
    utils::Association<QuickCalibrationConfig> m_receiverConfig;
};

} // namespace dud::core
