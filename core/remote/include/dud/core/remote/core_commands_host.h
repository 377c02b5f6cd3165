// What the remote-command groups use of the program's objects. The plug-in implements it over its
// members; a missing object reads as null, and the command that needs it fails with error 200.
#pragma once

#include <dud/utils/savefile.h>

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

namespace dud::core {

class AutomationAcmCalibration;
class AutomationCalibration;
class AutomationKitLibrary;
class AutomationPowerCalibration;
class ChannelController;
class ConnectorFunctionsHub;
class CSVManager;
class DeviceSelector;
class ReportManager;
class SystemCommandsHost;
class SystemImpedanceController;
class TouchstoneManager;
class TraceCommandsHost;
class TriggerControl;
class TriggerInputPortController;
class TriggerOutputPortController;

// The application state's archive as the state commands use it (MMEMory:LOAD and :STORe).
class StateArchive
{
public:
    virtual ~StateArchive() = default;

    // Writes the state to a file; false when nothing was stored.
    virtual bool save(const QString& filepath) = 0;
    virtual QFuture<void> requestRecall(const QString& filepath) = 0;
    // The recall or preset that runs; a finished future when none runs.
    virtual QFuture<void> runningOperation() const = 0;
    // Writes the state under a name in the state storage; false when nothing was stored.
    virtual bool saveToStorage(const QString& name) = 0;
    // Why the last save failed to write its file (the disk is full, or another failure); empty
    // when it succeeded or failed before writing (a recall running, a bad name).
    virtual std::optional<utils::FileSaveError> lastSaveError() const = 0;
    // Why the last save stored nothing without a failed write (a state past the archive's bounds, a
    // recall running); empty when it did not refuse.
    virtual QString lastSaveRefusal() const { return {}; }
};

// The switches of the window content the display commands turn (DISPlay:ENABle and the channel
// content).
class DisplayContentSwitches
{
public:
    virtual ~DisplayContentSwitches() = default;

    virtual void setWindowContentEnabled(bool enabled) = 0;
    virtual bool isChannelContentEnabled() const = 0;
    virtual void setChannelContentEnabled(bool enabled) = 0;
};

class CoreCommandsHost
{
public:
    virtual ~CoreCommandsHost() = default;

    // The object on whose thread the commands' continuations run and with which they end.
    virtual QObject* context() = 0;
    virtual ChannelController* channelController() const = 0;
    virtual DeviceSelector* deviceSelector() const = 0;
    virtual TriggerControl* triggerControl() const = 0;
    virtual TriggerInputPortController* triggerInputPortController() const = 0;
    virtual TriggerOutputPortController* triggerOutputPortController() const = 0;
    virtual ConnectorFunctionsHub* connectorFunctionsHub() const = 0;
    virtual SystemImpedanceController* systemImpedanceController() const = 0;
    virtual AutomationCalibration* automationCalibration() const = 0;
    virtual AutomationAcmCalibration* automationAcmCalibration() const = 0;
    virtual AutomationKitLibrary* automationKitLibrary() const = 0;
    virtual AutomationPowerCalibration* automationPowerCalibration() const = 0;
    virtual TouchstoneManager* touchstoneManager() const = 0;
    virtual CSVManager* csvManager() const = 0;
    virtual ReportManager* reportManager() const = 0;
    virtual StateArchive* stateArchive() const = 0;
    virtual DisplayContentSwitches& displayContentSwitches() = 0;
    // The hosts of the system and trace command groups.
    virtual SystemCommandsHost* systemCommands() const = 0;
    virtual TraceCommandsHost* traceCommands() const = 0;
};

} // namespace dud::core
