// The system command group: IEEE 488.2 common commands the core answers (*IDN?, *CLS, *RST) and
// the SYSTem subtree. The core's objects are reached through SystemCommandsHost, which the
// plug-in implements over its members.
#pragma once

#include <dud/automation/scpi_commands.h>
#include <dud/core/remote/keyword_tables.h>

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace dud::core {

struct AnalyzerIdentity
{
    QString model;
    QString serialNumber;
    int version = 0;
};

// What the system commands use of the core. "No value" means the object the command needs is
// missing; the command then fails with error 200.
class SystemCommandsHost
{
public:
    virtual ~SystemCommandsHost() = default;

    // The selected analyzer's texts; no value when none is selected.
    virtual std::optional<AnalyzerIdentity> selectedAnalyzerIdentity() const = 0;
    // Whether the selected analyzer's connection state is connected.
    virtual std::optional<bool> isSelectedAnalyzerConnected() const = 0;
    // The IF bandwidth list of the selected analyzer's constraints.
    virtual std::optional<QList<double>> selectedAnalyzerIfBandwidths() const = 0;
    // The selected analyzer's temperature of its sensor 0.
    virtual std::optional<double> selectedAnalyzerTemperature() const = 0;

    // ApplicationState::preset: recalls the preset state.
    virtual QFuture<void> preset() = 0;
    // The application state's recall or preset that runs; a finished future when none runs.
    virtual QFuture<void> runningStateOperation() const = 0;
    // The channel controller (the thread the trigger modes change on); null when missing.
    virtual QObject* channelController() const = 0;
    // All channels to trigger mode Hold (ChannelController::applyTriggerModeToAllChannels).
    virtual QFuture<void> holdAllChannels() = 0;
    // The futures of switching system correction in every ratio measurement; no value without
    // channel controller or channel collection.
    virtual std::optional<QList<QFuture<void>>> requestSystemCorrection(bool enable) = 0;
    // Whether one ratio measurement has system correction on and the analyzer loaded its factory
    // corrections (one whose corrections could not be loaded has none in force).
    virtual std::optional<bool> isSystemCorrectionEnabled() const = 0;

    virtual void setAllWindowsVisible(bool visible) = 0;
    // ApplicationSettings::OperationMode: Local 0, Remote 1, RemoteWithLock 2.
    virtual void setOperationMode(int mode) = 0;

    // Units of the measurement-system settings; a unit without a keyword reads as METers or C.
    virtual SystemDistanceUnit distanceUnit() const = 0;
    virtual void setDistanceUnit(SystemDistanceUnit unit) = 0;
    virtual SystemTemperatureUnit temperatureUnit() const = 0;
    virtual void setTemperatureUnit(SystemTemperatureUnit unit) = 0;

    // Zeroes the power sensor of the power calibration; completes when zeroing completes.
    // Throws or reports AutomationError 200 (no keeper), 240 (no connected sensor) or -200.
    virtual QFuture<void> zeroPowerSensor() = 0;
};

// "Velmorrow Instruments, <model>, <serial>, 2.1.1/<version>" from the application's identity;
// without an analyzer the model and serial fields are empty.
QString identificationText(const std::optional<AnalyzerIdentity>& analyzer);

// Registers the 24 system commands in their order.
void registerSystemCommands(SystemCommandsHost* host, automation::ScpiCommands& commands);

} // namespace dud::core
