// The quick receiver calibration: with a power sensor it calibrates the absolute level of the
// reference receiver, the test receiver or both of one port on the active channel, and hands the
// result to that channel's receiver correction manager as a user receiver corrector.
#pragma once

#include <dud/core/power/powertarget.h>

#include <dud/core/calibration/quickcalibration.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/powercorrection/powercorrectorrecord.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/power/powersensorzeroingcontroller.h>
#include <dud/core/power/receivercalibrationcontroller.h>
#include <dud/core/power/receivercalibrationprocess.h>
#include <dud/core/powercorrection/receivercorrectorrecord.h>
#include <dud/core/power/receiverpowercalibrationconfig.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/utils/association.h>

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class PowerCalibrationController;

class ReceiverPowerCalibration : public QuickCalibration
{
    Q_OBJECT
    Q_MOC_INCLUDE("dud/devices/vnabase.h")
    Q_PROPERTY(dud::core::ReceiverPowerCalibrationConfig* configuration READ configuration NOTIFY
                   configurationChanged)
    Q_PROPERTY(dud::core::ReceiverCalibrationProcess* process READ process NOTIFY processChanged)
    Q_PROPERTY(bool zeroingInProgress READ zeroingInProgress NOTIFY zeroingInProgressChanged)

public:
    using ZeroingResult = PowerSensorZeroingController::Result;

    ReceiverPowerCalibration(utils::Association<PowerSensorsCollection> sensors,
                             utils::Association<TriggerControl> triggerControl,
                             utils::Association<ChannelController> channelController,
                             QObject* parent = nullptr);
    ~ReceiverPowerCalibration() override;

    void initialize() override;
    void deinitialize() override;

    void setVnaDeviceView(devices::VnaBase* vna);
    devices::VnaBase* vnaDeviceView() const;
    ReceiverPowerCalibrationConfig* configuration() { return m_configuration.get(); }
    const ReceiverPowerCalibrationConfig* configuration() const { return m_configuration.get(); }
    ReceiverCalibrationProcess* process() { return m_process.get(); }
    const ReceiverCalibrationProcess* process() const { return m_process.get(); }
    bool zeroingInProgress() const { return m_zeroingInProgress; }

    Q_INVOKABLE void startCalibration();
    Q_INVOKABLE void cancelCalibration();

    // The factors that make the raw receiver read the expected level: 10^((P - s + offset - l) / 20)
    // divided by the reading, with l and s the loss and source correction at each abscissa value.
    static ReceiverCorrectionTable
    computeCorrectionTable(const ReceiverCalibrationPortData& portData, double powerDbm, double offsetDb,
                           const QList<PowerCorrectionPoint>& lossTable,
                           const QList<PowerCorrectionPoint>& sourceCorrection);
    // The same over the level the port is set to at each point: over a power sweep the table follows the level
    // (its abscissa the levels; the loss is taken at each point's frequency, the source correction at its
    // level).
    static ReceiverCorrectionTable
    computeCorrectionTable(const ReceiverCalibrationPortData& portData, const PowerTarget& target, double offsetDb,
                           const QList<PowerCorrectionPoint>& lossTable,
                           const QList<PowerCorrectionPoint>& sourceCorrection);

signals:
    void configurationChanged();
    void processChanged();
    void zeroingInProgressChanged();
    void zeroingCompleted(dud::core::PowerSensorZeroingController::Result result,
                          const QString& errorMessage);
    void calibrationCompleted(const dud::core::ReceiverCorrectorRecord& record);
    void calibrationFailed(const QString& errorMessage);

private:
    struct ProcessDeleter
    {
        void operator()(ReceiverCalibrationProcess* process) const;
    };

    void setupConnectionsToProcess();
    void connectToChannelConfigurationChanges();
    void disconnectFromChannelConfigurationChanges();
    void onProcessStateChanged();
    void onSourcePowerMeasureRequested(int stepIndex, int sourcePort);
    std::optional<QFuture<void>> measureSourcePowerInto(int port);
    QList<PowerCorrectionPoint> getSourceCorrectionData(int port) const;
    void cacheStepData(int stepIndex);
    void onApplyRequested();
    void performZeroing();
    void setZeroingInProgress(bool inProgress);
    void endRun();
    // Cancels and drops the run's process, controller and data.
    void releaseRun();
    void failRun(const QString& message);
    double channelSourcePower() const;
    // What the port is set to at each point: the channel's power over a frequency sweep, each point's level
    // over a power sweep.
    PowerTarget sweepTarget(int port) const;

    utils::Association<PowerSensorsCollection> m_sensors;
    utils::Association<TriggerControl> m_triggerControl;
    utils::Association<ChannelController> m_channelController;
    QPointer<QObject> m_vna;
    std::unique_ptr<ReceiverPowerCalibrationConfig> m_configuration;
    std::unique_ptr<ReceiverCalibrationController> m_receiverController;
    PowerCalibrationController* m_powerController;
    std::unique_ptr<ReceiverCalibrationProcess, ProcessDeleter> m_process;
    QPointer<Channel> m_channel;
    QMetaObject::Connection m_channelLink;
    QMap<int, QList<ReceiverCalibrationPortData>> m_stepDataCache;
    QMap<int, QList<PowerCorrectionPoint>> m_sourcePowerData;
    // Whether the sensor was not zeroed while it read some step of the run: its readings keep its offset
    // even when it is zeroed before Apply.
    bool m_readUnzeroed = false;
    PowerSensorZeroingController* m_zeroing;
    bool m_zeroingInProgress = false;
};

} // namespace dud::core
