// Saving and recalling whole set-ups of the application: the default state, user states as zip
// archives in the stored-states folder or anywhere, and the preset.
#pragma once

#include <dud/core/frame/stategroup.h>
#include <dud/core/remote/core_commands_host.h>

#include <QDateTime>
#include <QDir>
#include <QFileSystemWatcher>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringListModel>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

class QSettings;
class QTemporaryDir;

namespace dud::objkit {
class UndoManager;
}

namespace dud::devices {
class IDevicePool;
}

namespace dud::core {

class DeviceSelector;
class TriggerControl;
class ChannelController;
class ApplicationSettings;
class SystemImpedanceController;
class CableCorrectionsManager;
class ConnectorFunctionsHub;
class AutomationControl;
class TriggerInputPortController;
class TriggerOutputPortController;
class ReportManager;
class ExternalDevicesController;
class BasicPowerCalibrationConfig;
class AcmCharacterization;
class CalibrationStateGroup;

class ApplicationState : public QObject, public StateArchive
{
    Q_OBJECT
    Q_PROPERTY(QStringListModel* storageStates READ storageStates CONSTANT)
    Q_PROPERTY(StartupType startup READ startupType WRITE setStartupType NOTIFY startupTypeChanged)
    Q_PROPERTY(QString startupStateName READ startupStateName WRITE setStartupStateName NOTIFY
                   startupStateNameChanged)
    Q_PROPERTY(
        QString presetStateName READ presetStateName WRITE setPresetStateName NOTIFY presetStateNameChanged)

public:
    enum StartupType
    {
        Default = 0,
        Recent = 1,
        User = 2
    };
    Q_ENUM(StartupType)

    // The collaborators whose settings a state holds.
    struct Collaborators
    {
        DeviceSelector* deviceSelector = nullptr;
        TriggerControl* triggerControl = nullptr;
        ChannelController* channelController = nullptr;
        ApplicationSettings* applicationSettings = nullptr;
        objkit::UndoManager* undoManager = nullptr;
        SystemImpedanceController* impedanceController = nullptr;
        CableCorrectionsManager* cableCorrections = nullptr;
        ConnectorFunctionsHub* connectorFunctions = nullptr;
        AutomationControl* automationControl = nullptr;
        TriggerInputPortController* triggerInputs = nullptr;
        TriggerOutputPortController* triggerOutputs = nullptr;
        ReportManager* reportManager = nullptr;
        ExternalDevicesController* externalDevices = nullptr;
        BasicPowerCalibrationConfig* powerCalibrationConfig = nullptr;
        AcmCharacterization* acmCharacterization = nullptr;
        CalibrationStateGroup* calibrationGroup = nullptr;
    };

    explicit ApplicationState(const Collaborators& collaborators, QObject* parent = nullptr);
    ~ApplicationState() override;

    // The groups written after the application state's own key, in saving order.
    const std::vector<std::unique_ptr<StateGroup>>& groups() const { return m_groups; }

    static QDir dataLocation();
    // The folder "default state" in the application-data location.
    static QString defaultStateFolder();
    QDir stateStorageLocation() const;

    QStringListModel* storageStates() const { return m_storageStates.get(); }
    StartupType startupType() const { return m_startupType; }
    void setStartupType(StartupType type);
    QString startupStateName() const { return m_startupStateName; }
    void setStartupStateName(const QString& name);
    // The base name of the chosen preset state; empty for the factory preset.
    QString presetStateName() const;
    void setPresetStateName(const QString& path);
    QString presetStatePath() const { return m_presetStatePath; }

    // Writes a user state archive; false when the name or the file cannot be written (an
    // existing archive is then kept).
    Q_INVOKABLE bool save(const QString& filepath) override;
    Q_INVOKABLE QFuture<void> requestRecall(const QString& filepath) override;
    Q_INVOKABLE bool saveToStorage(const QString& name) override;
    Q_INVOKABLE bool saveToStorage();
    Q_INVOKABLE QFuture<void> recallFromStorage(const QString& stateName);
    Q_INVOKABLE void removeFromStorage(const QString& stateName);
    Q_INVOKABLE void removeAllFromStorage();
    Q_INVOKABLE bool saveStorageStateToFile(const QString& stateName, const QString& filepath);
    Q_INVOKABLE QDateTime storageStateLastModified(const QString& storageStateName) const;
    Q_INVOKABLE QString storageStateInfo(const QString& storageStateName) const;
    Q_INVOKABLE QFuture<void> preset();
    // A preset or recall the user asks for in the window: one asked while another recall or preset
    // runs waits for it to end and then runs, as a remote command's does (the plain operations
    // above answer with the running one and apply nothing).
    Q_INVOKABLE QFuture<void> presetWhenIdle();
    Q_INVOKABLE QFuture<void> requestRecallWhenIdle(const QString& filepath);
    Q_INVOKABLE QFuture<void> recallFromStorageWhenIdle(const QString& stateName);
    // A save the user asks for while a recall or preset runs waits for it (and for any started
    // meanwhile) to end and then writes the state it left, as `save` and `saveToStorage` do; at
    // once when none runs (the plain saves write nothing while one runs). The future finishes once
    // the file is written, canceled when nothing was stored (saveFailed then says why). The quick
    // save takes its new name when it writes.
    Q_INVOKABLE QFuture<void> saveWhenIdle(const QString& filepath);
    Q_INVOKABLE QFuture<void> saveToStorageWhenIdle(const QString& name);
    Q_INVOKABLE QFuture<void> saveToStorageWhenIdle();
    Q_INVOKABLE void setPresetState(const QString& storageStateName);
    Q_INVOKABLE void resetPresetState();
    Q_INVOKABLE void resetUserStartupState();

    // Recalls the state chosen for start-up: the default state (its channels only with Recent),
    // then, unless the type is Default, the stored start-up state when the default state chose
    // User. Finishes when both have finished.
    QFuture<void> startupRecall(StartupType type);
    // Writes the current settings to the default state folder; false when it cannot be written
    // (the previous default state is then kept).
    bool saveToDefaultLocation();
    int defaultSaveCount() const { return m_defaultSaveCount; }
    std::optional<utils::FileSaveError> lastSaveError() const override { return m_lastSaveError; }
    QString lastSaveRefusal() const override { return m_lastSaveRefusal; }
    StartupType lastStartupType() const { return m_lastStartupType; }
    bool isOperationRunning() const { return m_operation.isRunning(); }
    // The recall or preset last started (finished when none runs).
    QFuture<void> runningOperation() const override;

    // A state name from outside: no path separators, no "..", not empty.
    static bool isValidStateName(const QString& name);
    QString generateUniqueStorageStateName(const QString& base) const;

signals:
    void presetStateNameChanged();
    void startupTypeChanged();
    void startupStateNameChanged();
    void savedToDefaultLocation();
    // A state (a user state or the default state) could not be written; the previous file is kept.
    // The message is for the user.
    void saveFailed(const QString& message);
    // A recall asked for was not applied (a missing, empty, damaged or refused state file); the
    // current state is kept. The message is for the user.
    void recallFailed(const QString& message);

public:
    // Finishes when every channel has carried out the configuration asked of it so far.
    QFuture<void> waitForChannels();

private:
    // After a recall: the time-domain and gate ranges held as saved become the traces' own once
    // every channel's traces took their recalled sweep.
    QFuture<void> releaseRecalledTimeRanges();
    enum class SaveType
    {
        DefaultLocation = 0,
        UserState = 1
    };

    bool saveImpl(const QString& path, SaveType type);
    // Before the default state is read or written: a swap cut off between its renames left the
    // previous state aside, and it is put back.
    static void recoverDefaultState();
    void saveInternalState(QSettings& settings) const;
    void updateStorageStates();
    QString storedStatePath(const QString& name) const;
    // Why a recall was not applied: the remote-control error and the message for the user.
    struct RecallFailure
    {
        short code;
        QString message;
    };
    static constexpr short fileNameError = -257;
    static constexpr short fileNotFound = -256;
    static constexpr short massStorageError = -250;
    std::expected<QFuture<void>, RecallFailure> tryRecallState(const QString& path);
    // What refuses a state file before anything of it is applied: no state in it, an array past its
    // bound, channels whose sweeps would take more than their memory budget. `name` names it;
    // `settings` is the file at `settingsPath`, read once for the check and the recall.
    std::optional<RecallFailure> refusalOf(QSettings& settings, const QString& settingsPath,
                                           const QString& name) const;
    QFuture<void> failRecall(const RecallFailure& failure);
    QFuture<void> requestRecallImpl(const std::shared_ptr<QSettings>& settings, StartupType type,
                                    std::shared_ptr<QTemporaryDir> folder = {});
    QFuture<void> presetImpl();
    // The trigger system is stopped before a recall or preset and started again after it.
    QFuture<void> stopTrigger(const std::shared_ptr<devices::IDevicePool*>& pool);
    void restartTrigger(devices::IDevicePool* pool);
    // Finishes when the device selector's selection under way (if any) has ended.
    QFuture<void> waitForSelection();
    // Step 1 of a recall: the analyzer the state names ("devices"), selected before anything else.
    QFuture<void> recallDevices(const std::shared_ptr<QSettings>& settings);
    // Warns of the groups and keys under "Core" that no part recalls.
    void warnUnknownEntries(QSettings& settings) const;
    // The group "channel" (for Recent only), a channel in each turn: finishes once the channels
    // replaced the current ones.
    QFuture<void> recallChannels(const std::shared_ptr<QSettings>& settings, StartupType type);
    // The groups after the channels, in their recall order.
    void recallGroups(QSettings& settings, devices::IDevicePool* pool);
    // After the channel group: the traces' time domain is switched off where the analyzer has none.
    void resetUnsupportedTimeDomain();
    void recallInternalState(QSettings& settings);
    void recallFirstVersionStartupType(QSettings& settings);

    Collaborators m_collaborators;
    std::vector<std::unique_ptr<StateGroup>> m_groups;
    StateGroup* m_channelGroup = nullptr;
    QFuture<void> m_operation;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::unique_ptr<QStringListModel> m_storageStates;
    QString m_startupStateName;
    QString m_presetStatePath;
    StartupType m_startupType = Recent;
    StartupType m_lastStartupType = Recent;
    int m_defaultSaveCount = 0;
    std::optional<utils::FileSaveError> m_lastSaveError;
    QString m_lastSaveRefusal;
};

} // namespace dud::core
