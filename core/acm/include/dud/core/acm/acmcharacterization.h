// The user characterization of a module's standards as its window drives it: the settings while
// the window is open, orientation detection, the run with its single-step front, and the records
// and the module chosen last kept between openings. A characterization being written into the
// module is protected: closing waits for the write, and removing the module abandons it.
#pragma once

#include <dud/core/acm/acmcharacterizationconfig.h>
#include <dud/core/acm/acmcharacterizationprocess.h>
#include <dud/core/acm/acmcharacterizationrecords.h>
#include <dud/core/externaldevices/acmdeviceview.h>
#include <dud/core/acm/acmsinglestepcharacterizationprocess.h>
#include <dud/utils/association.h>

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class TriggerControl;
class ChannelController;
class Channel;

class AcmCharacterization : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(dud::core::AcmCharacterizationConfig* configuration READ configuration NOTIFY
                   configurationChanged FINAL)
    Q_PROPERTY(
        dud::core::AcmSingleStepCharacterizationProcess* process READ process NOTIFY processChanged FINAL)
    Q_PROPERTY(bool orientationRunning READ orientationRunning NOTIFY orientationRunningChanged FINAL)

public:
    enum State
    {
        Uninitialized = 0,
        Configuration = 1,
        InProgress = 2,
        Finished = 3,
    };
    Q_ENUM(State)

    AcmCharacterization(utils::Association<AcmCollection> acms,
                        utils::Association<TriggerControl> triggerControl,
                        utils::Association<ChannelController> channelController, QObject* parent = nullptr);
    ~AcmCharacterization() override;

    void setVnaDeviceView(devices::VnaBase* vna);
    devices::VnaBase* vnaDeviceView() const { return m_vna.data(); }

    State state() const { return m_state; }
    AcmCharacterizationConfig* configuration() const { return m_configuration.get(); }
    AcmSingleStepCharacterizationProcess* process() const { return m_singleStep.get(); }
    // The engine of orientation detection and of the run, null before the first use.
    AcmCharacterizationProcess* characterizationProcess() const { return m_process.get(); }
    bool orientationRunning() const { return m_orientationRunning; }

    Q_INVOKABLE void initialize();
    Q_INVOKABLE void deinitialize();
    Q_INVOKABLE void characterize();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void detectOrientation();

    // The application state's group "acm_characterization": the records the user entered and the
    // module chosen last ("selected_acm").
    void save(QSettings& settings) const;
    void recall(QSettings& settings);
    const AcmCharacterizationRecords::Data& savedRecords() const { return m_savedRecords; }
    int selectedAcmSerial() const;

signals:
    void stateChanged();
    void configurationChanged();
    void processChanged();
    void orientationRunningChanged();
    void errorOccurred(QString message);

private:
    enum class AbandonReason
    {
        VnaDeviceLost,
        AcmDeviceRemoved,
    };
    enum class PendingTeardown
    {
        None,
        Run,
        Deinitialize,
    };
    struct PreparedRun
    {
        AcmCharacterizationProcess* process = nullptr;
        AcmCharacterizationProcess::Config config;
    };

    std::optional<PreparedRun> prepareRun();
    void ensureProcess();
    void teardownRun();
    void completePendingTeardown();
    void abandonRun(AbandonReason reason);
    void connectToChannelConfigurationChanges();
    void disconnectFromChannelConfigurationChanges();
    void onChannelConfigurationChanged();
    void onSingleStepStateChanged();
    void onAcmDeviceViewAboutToBeRemoved(AcmDeviceView* view);
    void captureSelectedAcmSerial();
    AcmDeviceView* savedAcmDeviceView() const;
    void setState(State state);
    void setOrientationRunning(bool running);
    bool writeInProgress() const;
    // Objects may be dropped from inside their own signals: they go on the next turn of the loop.
    void retire(std::unique_ptr<QObject> object);

    utils::Association<AcmCollection> m_acms;
    utils::Association<TriggerControl> m_triggerControl;
    utils::Association<ChannelController> m_channelController;
    QPointer<devices::VnaBase> m_vna;
    State m_state = Uninitialized;
    bool m_orientationRunning = false;
    PendingTeardown m_pendingTeardown = PendingTeardown::None;
    std::unique_ptr<AcmCharacterizationConfig> m_configuration;
    std::unique_ptr<AcmCharacterizationProcess> m_process;
    std::unique_ptr<AcmSingleStepCharacterizationProcess> m_singleStep;
    QPointer<Channel> m_watchedChannel;
    QMetaObject::Connection m_channelConnection;
    QPointer<AcmDeviceView> m_runAcm;
    AcmCharacterizationRecords::Data m_savedRecords;
    int m_selectedAcmSerial = 0;
    std::vector<std::unique_ptr<QObject>> m_retired;
};

} // namespace dud::core
