// The quick calibration with a module that the window and the remote commands drive: the settings,
// and for each calibration a process with its step-by-step front (measure, apply, cancel, one
// readable message for an error and its causes). A running calibration stops, with its reason, when
// what it was set up for changes: the analyzer, the module or its cables, the ports, the calibration
// type, or its channel's stimulus.
#pragma once

#include <dud/core/acm/acmcalibrationprocess.h>
#include <dud/core/externaldevices/acmdeviceview.h>
#include <dud/core/acm/basicacmcalibrationconfig.h>
#include <dud/core/calibration/quickcalibration.h>
#include <dud/utils/association.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class TriggerControl;
class ChannelController;
class ConnectorCollection;
class SystemImpedanceController;

class BasicAcmSingleStepCalibrationProcess : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    enum State
    {
        Idle = 0,
        FetchingKit = 1,
        ReadyToMeasure = 2,
        DetectingOrientation = 3,
        Measuring = 4,
        ReadyToApply = 5,
        Completed = 6,
    };
    Q_ENUM(State)

    BasicAcmSingleStepCalibrationProcess(AcmCalibrationProcess::Config config,
                                         utils::Association<AcmCalibrationProcess> process);
    ~BasicAcmSingleStepCalibrationProcess() override;

    State state() const { return m_state; }
    QString errorMessage() const { return m_errorMessage; }
    std::optional<AcmCalibrationProcess::ErrorCode> lastErrorCode() const;
    // What went wrong in the last run, with its causes; empty when nothing did. Kept after the
    // error message is cleared by the next state.
    QString lastErrorText() const;
    const AcmCalibrationProcess::Config& config() const { return m_config; }

    Q_INVOKABLE void startCalibration();
    Q_INVOKABLE void triggerMeasurement();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void applyCorrection();

    // The text the user reads for an error of the process: its code's sentence, then the messages
    // of its causes; and the text of the debug log, one cause per line.
    static QString userText(const AcmCalibrationProcess::Error& error);
    static QString logText(const AcmCalibrationProcess::Error& error);

signals:
    void stateChanged(dud::core::BasicAcmSingleStepCalibrationProcess::State state);
    void errorMessageChanged();

private:
    void setState(State state);
    void setErrorMessage(const QString& message);
    bool vnaConnected() const;

    utils::Association<AcmCalibrationProcess> m_process;
    AcmCalibrationProcess::Config m_config;
    State m_state = Idle;
    QString m_errorMessage;
};

class BasicAcmCalibration : public QuickCalibration
{
    Q_OBJECT
    Q_PROPERTY(
        dud::core::BasicAcmCalibrationConfig* configuration READ configuration NOTIFY configurationChanged)
    Q_PROPERTY(dud::core::BasicAcmSingleStepCalibrationProcess* process READ process NOTIFY processChanged)
    Q_PROPERTY(QString stopMessage READ stopMessage NOTIFY stopMessageChanged)
    Q_PROPERTY(bool windowShown READ windowShown WRITE setWindowShown NOTIFY windowShownChanged)

public:
    BasicAcmCalibration(utils::Association<AcmCollection> acms,
                        utils::Association<TriggerControl> triggerControl,
                        utils::Association<ChannelController> channelController,
                        utils::Association<ConnectorCollection> connectors,
                        utils::Association<SystemImpedanceController> impedance, QObject* parent = nullptr);
    ~BasicAcmCalibration() override;

    BasicAcmCalibrationConfig* configuration() const { return m_configuration.get(); }
    BasicAcmSingleStepCalibrationProcess* process() const { return m_process.get(); }
    // The process of the running calibration, null between calibrations.
    AcmCalibrationProcess* calibrationProcess() const { return m_calibrationProcess.get(); }

    // The analyzer, or null to release it; passed on to the configuration.
    void setVnaDeviceView(devices::VnaBase* vna);
    devices::VnaBase* vnaDeviceView() const { return m_vna.data(); }

    void initialize() override;
    void deinitialize() override;
    Q_INVOKABLE void startCalibration();
    Q_INVOKABLE void cancelCalibration();
    // A calibration that a remote client drives to its end: while the window is shown, its completion
    // returns to the settings instead of finishing (which closes the window).
    void startRemoteCalibration();

    // Whether the calibration window is shown; the window sets it. A remote run then leaves the
    // calibration to the window instead of putting it away.
    bool windowShown() const { return m_windowShown; }
    void setWindowShown(bool shown);

    // What the settings page says of the last run stopped by a change ("Calibration stopped: " and
    // the reason) or failed remotely ("Calibration failed: " and the error); empty when none was. Gone
    // at the next start and when the calibration is deinitialized; not shown while the settings have
    // an error of their own.
    QString stopMessage() const { return m_stopMessage; }
    // A remote run that failed with that error, back on the settings of the shown window: the
    // settings page says so until the next start. Nothing of the run was applied.
    void showRunFailure(const QString& reason);

signals:
    void configurationChanged();
    void processChanged();
    void stopMessageChanged();
    void windowShownChanged();
    // A running calibration is about to stop because what it was set up for changed: `reason`
    // says what ("the calibration type changed from Full Calibration to Response Open"). Emitted
    // before the processes are cancelled.
    void calibrationStopped(const QString& reason);

private:
    // What a run was set up for, kept at its start.
    struct RunSetup
    {
        QPointer<devices::VnaBase> vna;
        QPointer<AcmDeviceView> acm;
        QString acmName;
        std::vector<BasicAcmCalibrationConfig::PortRelation> relations;
        int sourcePortRelationIndex = -1;
        CalibrationType calibrationType = CalibrationType::FullNPort;
        bool autoOrientation = false;
        bool remote = false;
    };

    void start(bool remote);
    // Puts the running calibration's processes away and returns to the settings.
    void endRun();

    AcmCalibrationProcess::Config processConfig() const;
    // Stops the running calibration for that reason: told first, then cancelled as by the user.
    void stopCalibration(const QString& reason);
    void setStopMessage(const QString& message);
    // What differs between the running calibration's set-up and the settings now, one clause per
    // difference joined by "; "; empty when nothing does.
    QString changedSetup() const;
    // The running module taken off the calibrated ports or replaced in the settings.
    QString moduleChange() const;
    void watchStimulus();
    void stopWatchingStimulus();
    void onAcmDeviceViewAboutToBeRemoved(AcmDeviceView* view);
    // Drops both processes: they go on the next turn of the event loop, since the call that
    // drops them may come from inside their own signals (Completed closes the window).
    void retireProcesses();

    utils::Association<AcmCollection> m_acms;
    utils::Association<TriggerControl> m_triggerControl;
    utils::Association<ChannelController> m_channelController;
    utils::Association<ConnectorCollection> m_connectors;
    utils::Association<SystemImpedanceController> m_impedance;
    QPointer<devices::VnaBase> m_vna;
    std::unique_ptr<BasicAcmCalibrationConfig> m_configuration;
    std::unique_ptr<AcmCalibrationProcess> m_calibrationProcess;
    std::unique_ptr<BasicAcmSingleStepCalibrationProcess> m_process;
    // What the running calibration was set up for; its module's removal stops it.
    RunSetup m_run;
    QString m_stopMessage;
    bool m_windowShown = false;
    std::vector<std::unique_ptr<QObject>> m_retired;
    QPointer<Channel> m_watchedChannel;
    QMetaObject::Connection m_stimulusConnection;
};

} // namespace dud::core
