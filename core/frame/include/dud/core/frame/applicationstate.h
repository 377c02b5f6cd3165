// Saving and recalling whole set-ups of the application.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

namespace dud::objkit {
class UndoManager;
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

class ApplicationState : public QObject
{
    Q_OBJECT

public:
    enum class StartupType { Default = 0, Recent = 1, User = 2 };
    Q_ENUM(StartupType)

    // The collaborators whose settings a state holds, in the order they are saved.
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

    // The folder "default state" in the application-data location.
    static QString defaultStateFolder();

    // Recalls the state chosen for start-up; finishes when the recall has finished.
    QFuture<void> startupRecall(StartupType type);
    StartupType lastStartupType() const { return m_lastStartupType; }
    // Writes the current settings to the default state folder; false when it cannot be written.
    bool saveToDefaultLocation();
    int defaultSaveCount() const { return m_defaultSaveCount; }

signals:
    void savedToDefaultLocation();

private:
    Collaborators m_collaborators;
    StartupType m_lastStartupType = StartupType::Recent;
    int m_defaultSaveCount = 0;
};

} // namespace dud::core
