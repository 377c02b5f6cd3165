// The system command group's view of the core plug-in's objects.
#pragma once

#include <dud/core/remote/system_commands.h>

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
    QObject* channelController() const override;
    QFuture<void> holdAllChannels() override;
    std::optional<QList<QFuture<void>>> requestSystemCorrection(bool enable) override;
    std::optional<bool> isSystemCorrectionEnabled() const override;
    void setAllWindowsVisible(bool visible) override;
    void setOperationMode(int mode) override;
    SystemDistanceUnit distanceUnit() const override { return m_distanceUnit; }
    void setDistanceUnit(SystemDistanceUnit unit) override { m_distanceUnit = unit; }
    SystemTemperatureUnit temperatureUnit() const override { return m_temperatureUnit; }
    void setTemperatureUnit(SystemTemperatureUnit unit) override { m_temperatureUnit = unit; }
    QFuture<void> zeroPowerSensor() override;

private:
    ZadUdoPlugin* m_plugin;
    SystemDistanceUnit m_distanceUnit = SystemDistanceUnit::METers;
    SystemTemperatureUnit m_temperatureUnit = SystemTemperatureUnit::C;
};

} // namespace dud::core
