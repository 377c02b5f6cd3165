// The system command group's view of the core plug-in's objects.
#pragma once

#include <dud/core/remote/system_commands.h>

// Answers the system commands' queries and carries out their actions through one pointer to the
// plug-in, the only state kept here. Queries about the selected analyzer return optionals, which
// keeps an absent answer apart from false or zero, and actions that take time hand back futures
// for the caller to wait on.
class ZadUdoPlugin;

namespace dud::core {

class CoreSystemCommandsHost : public SystemCommandsHost
{
public:
    explicit CoreSystemCommandsHost(ZadUdoPlugin* plugin) : m_plugin(plugin) {}

    std::optional<AnalyzerIdentity> selectedAnalyzerIdentity() const override;
    std::optional<bool> isSelectedAnalyzerConnected() const override;
    std::optional<QList<double>> selectedAnalyzerIfBandwidths() const override;
    std::optional<double> selectedAnalyzerTemperature() const override;
    QFuture<void> preset() override;
    QFuture<void> runningStateOperation() const override;
    QObject* channelController() const override;
    QFuture<void> holdAllChannels() override;
    // An empty optional and an empty list are different results: the first carries no answer, the
    // second an answer with nothing to wait for.
    std::optional<QList<QFuture<void>>> requestSystemCorrection(bool enable) override;
    std::optional<bool> isSystemCorrectionEnabled() const override;
    void setAllWindowsVisible(bool visible) override;
    void setOperationMode(int mode) override;
    // The units of the application settings' measurement system.
    SystemDistanceUnit distanceUnit() const override;
    void setDistanceUnit(SystemDistanceUnit unit) override;
    SystemTemperatureUnit temperatureUnit() const override;
    void setTemperatureUnit(SystemTemperatureUnit unit) override;
    QFuture<void> zeroPowerSensor() override;

private:
    // Set once by the constructor, without a null check there; the plug-in must outlive every call
    // made through this host.
    ZadUdoPlugin* m_plugin;
};

} // namespace dud::core
