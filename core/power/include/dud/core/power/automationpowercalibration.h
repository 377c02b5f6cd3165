// The remote-control front of the source-power calibration: collects the power calibration of one
// port of one channel with the configured power sensor, and reads and writes the loss table and
// its switch of the quick calibration's configuration. Failures are AutomationErrors.
#pragma once

#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/core/power/powercalibrationcontroller.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/core/power/powertarget.h>
#include <dud/core/powercorrection/powercorrectorrecord.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/utils/association.h>
#include <dud/utils/range.h>

#include <QFuture>
#include <QFutureInterface>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <vector>

namespace dud::core {

class PowerCorrectionManager;

class AutomationPowerCalibration : public QObject
{
    Q_OBJECT

public:
    // Entries of a loss table at most.
    static constexpr int MaxLossEntries = 10001;
    static constexpr double MaxLossDb = 100.0;

    AutomationPowerCalibration(utils::Association<TriggerControl> triggerControl,
                               utils::Association<ChannelController> channelController,
                               utils::Association<PowerCalibrationKeeper> keeper,
                               utils::Association<DeviceSelector> deviceSelector, QObject* parent = nullptr);
    ~AutomationPowerCalibration() override;

    // Zero-based channel and port; the future ends once the corrector is in place, or with the
    // AutomationError of the failure.
    QFuture<void> requestCollect(int channel, int port);
    // N, f1, l1, ..., fN, lN.
    std::vector<double> lossTable(int channel, int port) const;
    void setLossTable(int channel, int port, const std::vector<double>& values);
    bool lossCompensationEnabled(int channel, int port) const;
    void setLossCompensationEnabled(int channel, int port, bool enabled);

private:
    // What the handlers of one collection share.
    struct CollectContext
    {
        std::shared_ptr<PowerCalibrationController> controller;
        QPointer<Channel> channel;
        int port = -1;
        QList<PowerCorrectionPoint> lossTable;
        QString vnaModel;
        QString sensorSerial;
        utils::Range<double> sourceRange; // the power the analyzer's source can be set to, dBm
        QPointer<PowerSensorDeviceView> sensor;
        double toleranceDb = 1.0; // how far the corrected port may stay from its target
        std::shared_ptr<QFutureInterface<void>> result;
        std::shared_ptr<bool> completed;
        // The corrector on trial while the port is measured again with it, and the correctors it set aside.
        std::shared_ptr<QUuid> trial;
        std::shared_ptr<std::vector<QUuid>> setAside;
        std::shared_ptr<QList<PowerCorrectionPoint>> trialPoints;
        std::shared_ptr<CorrectionAxisType> trialAxis;
        // Over a power sweep: its frequency, where the corrector along the level holds.
        std::shared_ptr<std::optional<double>> trialFrequency;
        PowerTarget target; // what the port is set to put out at each point
    };

    Channel* validatedChannelAndPort(int channel, int port) const;
    void assertPortInRange(int port) const;
    static void finishWithCode(const CollectContext& context, short code, const QString& reason = {});
    // In a handler: the exception being handled ends the collection, an AutomationError with its code and
    // text, any other with 200.
    static void finishWithCurrentError(const CollectContext& context);
    // What the collection's last sweep measured at its port, and the channel's power correction
    // manager; AutomationError -200 when either is missing.
    static PowerCalibrationPortData measuredPort(const CollectContext& context,
                                                 PowerCorrectionManager*& manager);
    // Ends the collection when its sweep failed or was cancelled, else goes on with `next`.
    static void afterSweep(CollectContext& context, const QFuture<void>& finished,
                           void (*next)(const CollectContext&));
    static void collect(const CollectContext& context);
    // Ends the collection once the port, measured again with the corrector in force, meets its target.
    static void verify(const CollectContext& context);
    // Adds the corrector that passed, enabled and kept, and ends the collection.
    static void keepCorrector(const CollectContext& context, PowerCorrectionManager& manager,
                              const QList<PowerCorrectionPoint>& points);
    // The corrector on trial goes and what it set aside is in force again.
    static void withdrawTrial(const CollectContext& context);

    utils::Association<TriggerControl> m_triggerControl;
    utils::Association<ChannelController> m_channelController;
    utils::Association<PowerCalibrationKeeper> m_keeper;
    utils::Association<DeviceSelector> m_deviceSelector;
};

} // namespace dud::core
