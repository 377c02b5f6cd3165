// The quick source-power calibration of the active channel: measures the power a port delivers to
// a power sensor at every point, in one pass or several with the corrections so far acting on the
// source between passes, and on Apply hands the summed corrections to the channel's power
// correction manager as a new corrector. Also Check Power and the sensor's zeroing.
#pragma once

#include <dud/core/calibration/losscompensations.h>
#include <dud/core/calibration/quickcalibration.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/power/basicpowercalibrationconfig.h>
#include <dud/core/power/basicpowercalibrationprocess.h>
#include <dud/core/power/powercalibrationcontroller.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/core/power/powertarget.h>
#include <dud/core/powercorrection/powercorrectorrecord.h>
#include <dud/utils/association.h>
#include <dud/utils/range.h>

#include <QList>
#include <QMap>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace dud::core {

// target − measured − loss at each point the data has both values for; x is the point's frequency, over a
// power sweep its level.
QList<PowerCorrectionPoint> computePowerCorrectionData(const PowerCalibrationPortData& data, double targetDbm,
                                                       const QList<PowerCorrectionPoint>& lossTable);
QList<PowerCorrectionPoint> computePowerCorrectionData(const PowerCalibrationPortData& data,
                                                       const PowerTarget& target,
                                                       const QList<PowerCorrectionPoint>& lossTable);
class PowerCorrectionManager;
// The corrections that are to replace the port's corrector in force: that corrector acted on the
// source while the port was measured (at each point's frequency, or over a level axis at the level the
// point was set to), so what it moved the source by there is added to them. The source goes no further
// than its range (sourceRange, where the level is set): a correction beyond it moved the source only as
// far as the range's end.
QList<PowerCorrectionPoint> includingActiveCorrection(const PowerCorrectionManager* manager, int port,
                                                      QList<PowerCorrectionPoint> points,
                                                      const PowerCalibrationPortData& data, const PowerTarget& target,
                                                      std::optional<utils::Range<double>> sourceRange = std::nullopt);
// Why corrections measured at a port cannot be applied: at some point the level they ask the source for
// (the target plus the correction) lies outside the range it can be set to. Empty when every point lies
// within the range. With the readings behind the corrections (dBm at the sensor, one a point) the text
// names what the sensor read there, and a reading no higher than the sensor's own zero offset
// (sensorOffsetWatts) is told as the sensor not reading the port.
QString powerCorrectionBeyondSource(const QList<PowerCorrectionPoint>& corrections, double targetDbm,
                                    utils::Range<double> sourceRange, int port);
QString powerCorrectionBeyondSource(const QList<PowerCorrectionPoint>& corrections, const PowerTarget& target,
                                    utils::Range<double> sourceRange, int port,
                                    const QList<double>& frequencies = {}, const QList<double>& readingsDbm = {},
                                    double sensorOffsetWatts = 0.0);
// Why the level measured at a port does not count as the target: at some point it misses the target
// (after the loss table) by more than toleranceDb, as when the source did not follow its correction.
// Empty when every point meets it.
QString powerMissesTarget(const PowerCalibrationPortData& data, double targetDbm,
                          const QList<PowerCorrectionPoint>& lossTable, double toleranceDb);
QString powerMissesTarget(const PowerCalibrationPortData& data, const PowerTarget& target,
                          const QList<PowerCorrectionPoint>& lossTable, double toleranceDb);
class PowerSensorDeviceView;
// The power (W) a sensor may read with nothing at its input: its zero offset while it is not zeroed, 0 once
// it is (or with no sensor). What powerCorrectionBeyondSource weighs a reading against.
double unzeroedSensorOffsetWatts(const PowerSensorDeviceView* sensor);
// Why readings of a sensor cannot be trusted for a calibration: it was not zeroed when it read them (by
// default: it is not zeroed now), and the offset it may read could move some reading of the data by more than
// a tenth of toleranceDb (0.01 dB at least). Empty otherwise.
QString unzeroedSensorOffsetMatters(const PowerSensorDeviceView* sensor, const PowerCalibrationPortData& data,
                                    double toleranceDb, std::optional<bool> readZeroed = std::nullopt);
// Why a sensor cannot measure a port: it is known to be connected to another analyzer port (zero-based
// `port`), so it reads nothing of this one. Empty when it is on the port or where it is is not known.
QString sensorOnAnotherPort(const PowerSensorDeviceView* sensor, int port);
// The manager's enabled power correctors: a preview corrector enabled for a port sets those of its ports
// aside, and they are enabled again when it goes unapplied.
std::vector<QUuid> enabledPowerCorrectors(const PowerCorrectionManager* manager);
void enablePowerCorrectors(PowerCorrectionManager* manager, const std::vector<QUuid>& ids);
// The loss table sorted by frequency as correction points (x in Hz, value the loss in dB).
QList<PowerCorrectionPoint> lossEntriesToCorrectionData(const QList<LossCompensationsModel::Entry>& entries);

class BasicPowerCalibration : public QuickCalibration
{
    Q_OBJECT
    Q_PROPERTY(
        dud::core::BasicPowerCalibrationConfig* configuration READ configuration NOTIFY configurationChanged)
    Q_PROPERTY(dud::core::BasicPowerCalibrationProcess* process READ process NOTIFY processChanged)
    Q_PROPERTY(bool checkPowerInProgress READ checkPowerInProgress NOTIFY checkPowerInProgressChanged)
    Q_PROPERTY(bool zeroingInProgress READ zeroingInProgress NOTIFY zeroingInProgressChanged)
    Q_PROPERTY(int currentPass READ currentPass NOTIFY currentPassChanged)
    Q_PROPERTY(double lastMaxDeviationDb READ lastMaxDeviationDb NOTIFY lastMaxDeviationDbChanged)
    Q_PROPERTY(double targetPowerDbm READ targetPowerDbm NOTIFY targetPowerDbmChanged)

public:
    enum ZeroingResult
    {
        Succeeded = 0,
        Failed = 1,
        Canceled = 2
    };
    Q_ENUM(ZeroingResult)

    using CorrectionMap = QMap<int, QList<PowerCorrectionPoint>>;

    BasicPowerCalibration(utils::Association<PowerCalibrationKeeper> keeper,
                          utils::Association<TriggerControl> triggerControl,
                          utils::Association<ChannelController> channelController, QObject* parent = nullptr);
    ~BasicPowerCalibration() override;

    BasicPowerCalibrationConfig* configuration() const;
    BasicPowerCalibrationProcess* process() const { return m_process.get(); }
    bool checkPowerInProgress() const { return m_checkPowerInProgress; }
    bool zeroingInProgress() const;
    int currentPass() const { return m_currentPassIndex + 1; }
    double lastMaxDeviationDb() const { return m_lastMaxDeviationDb; }
    // The target the last evaluation used (0 dBm for a stimulus that is not a frequency sweep).
    double targetPowerDbm() const { return m_targetPowerDbm; }
    // The summed corrections of the run so far.
    CorrectionMap accumulatedCorrections() const { return m_accumulatedCorrections; }

    Q_INVOKABLE void initialize() override;
    Q_INVOKABLE void deinitialize() override;
    Q_INVOKABLE void startCalibration();
    Q_INVOKABLE void checkPower();
    Q_INVOKABLE void cancelCalibration();

signals:
    void configurationChanged();
    void processChanged();
    void checkPowerInProgressChanged();
    void zeroingInProgressChanged();
    void checkPowerCompleted(bool success, const QString& errorMessage, double maxDeviationDb);
    void zeroingCompleted(dud::core::BasicPowerCalibration::ZeroingResult result,
                          const QString& errorMessage);
    void calibrationFailed(const QString& errorMessage);
    void currentPassChanged();
    void lastMaxDeviationDbChanged();
    void targetPowerDbmChanged();

private:
    static QList<PowerCorrectionPoint> computeCorrectionData(const PowerCalibrationPortData& data,
                                                             double targetDbm,
                                                             const QList<PowerCorrectionPoint>& lossTable)
    {
        return computePowerCorrectionData(data, targetDbm, lossTable);
    }
    static QList<PowerCorrectionPoint> computeLossTable(const QList<LossCompensationsModel::Entry>& entries)
    {
        return lossEntriesToCorrectionData(entries);
    }

    QList<int> computeAvailableSourcePorts(Channel* channel) const;
    void refreshAvailableSourcePorts();
    void connectToChannelConfigurationChanges();
    void disconnectFromChannelConfigurationChanges();
    void processPassResult();
    enum class NextPass
    {
        Pass,  // a further pass that adds what is left over
        Check, // the port measured with the summed corrections in force, adding nothing
    };
    void scheduleNextPass(NextPass next);
    void applyTransientCorrection(const CorrectionMap& corrections);
    void onApplyRequested();
    void setCheckPowerInProgress(bool inProgress);
    bool isVnaConnected() const;
    void onProcessStateChanged();
    void onCheckPowerResult(int port);
    void endCheck(bool success, const QString& message, double deviation);
    void removeTransientCorrector();
    void dropRun();
    void setTargetPowerDbm(double target);
    void remeasureInterruptedStep();
    QList<PowerCorrectionPoint> lossTable() const;
    QString vnaInfo() const;
    QString sensorInfo() const;

    utils::Association<PowerCalibrationKeeper> m_keeper;
    utils::Association<TriggerControl> m_triggerControl;
    utils::Association<ChannelController> m_channelController;
    std::unique_ptr<PowerCalibrationController> m_calibrationController;
    std::unique_ptr<BasicPowerCalibrationProcess> m_process;
    QPointer<Channel> m_watchedChannel;
    int m_currentPassIndex = 0;
    double m_lastMaxDeviationDb = 0.0;
    double m_targetPowerDbm = 0.0;
    CorrectionMap m_accumulatedCorrections;
    // The axis the corrections follow: the frequency, or over a power sweep the level.
    CorrectionAxisType m_axis = CorrectionAxisType::FrequencyAxis;
    // Over a power sweep: its frequency, where the corrections along the level hold.
    std::optional<double> m_sweepFrequency;
    QUuid m_transientCorrectorId;
    std::vector<QUuid> m_setAside; // enabled before the preview corrector was
    bool m_betweenPasses = false;
    bool m_verifying = false; // the sweep under way checks the summed corrections
    static constexpr int maxInterruptions = 5;
    int m_interruptions = 0;
    bool m_checkPowerInProgress = false;
    std::unique_ptr<PowerCalibrationController> m_checkPowerController;
    QPointer<Channel> m_checkedChannel;
    QMetaObject::Connection m_stimulusLink;
    QMetaObject::Connection m_destroyedLink;
    QMetaObject::Connection m_zeroRequestLink;
};

} // namespace dud::core
