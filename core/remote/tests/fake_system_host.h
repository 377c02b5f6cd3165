// A system-commands host over plain fields, for tests and the test server.
#pragma once

#include <dud/core/remote/system_commands.h>

#include <QFutureInterface>

namespace dud::test {

// Tests set the public fields to stage a situation and read them back to see what a command did.
// Two fields act as switches: analyzer without a value means no analyzer is selected, and
// hasChannels set to false takes the channels away.
class FakeSystemHost : public core::SystemCommandsHost
{
public:
    std::optional<core::AnalyzerIdentity> selectedAnalyzerIdentity() const override { return analyzer; }
    std::optional<bool> isSelectedAnalyzerConnected() const override
    {
        // Without an analyzer the answer is no value rather than false, so callers can tell "none
        // selected" from "not connected".
        return analyzer ? std::optional<bool>(connected) : std::nullopt;
    }
    std::optional<QList<double>> selectedAnalyzerIfBandwidths() const override
    {
        return analyzer ? std::optional<QList<double>>(ifBandwidths) : std::nullopt;
    }
    std::optional<double> selectedAnalyzerTemperature() const override
    {
        return analyzer ? std::optional<double>(temperature) : std::nullopt;
    }
    // As the application state: while a recall or preset runs, a preset is answered with its
    // future and not applied.
    QFuture<void> preset() override
    {
        // Returns before the counter, so presets counts only those that were applied.
        if (running && !running->isFinished())
            return *running;
        ++presets;
        // A test can supply an unfinished future here to hold the preset open; otherwise it is
        // done at once.
        return presetFuture ? *presetFuture : QtFuture::makeReadyFuture();
    }
    QFuture<void> runningStateOperation() const override
    {
        // An operation that has finished counts as none, so running need not be reset after a
        // recall.
        return running && !running->isFinished() ? *running : QtFuture::makeReadyFuture();
    }
    QObject* channelController() const override { return hasChannels ? controller : nullptr; }
    QFuture<void> holdAllChannels() override
    {
        held = true;
        return QtFuture::makeReadyFuture();
    }
    std::optional<QList<QFuture<void>>> requestSystemCorrection(bool enable) override
    {
        if (!hasChannels)
            return std::nullopt;
        QList<QFuture<void>> futures;
        // The loop variable is a reference so that the stored flags change. Each entry adds one
        // finished future.
        for (bool& c : correction) {
            c = enable;
            futures.append(QtFuture::makeReadyFuture());
        }
        return futures;
    }
    std::optional<bool> isSystemCorrectionEnabled() const override
    {
        if (!hasChannels)
            return std::nullopt;
        // One corrected channel is enough: false and true give true, while an empty list gives
        // false.
        for (bool c : correction)
            if (c)
                return true;
        return false;
    }
    void setAllWindowsVisible(bool visible) override { windowsVisible = visible; }
    void setOperationMode(int mode) override { operationMode = mode; }
    core::SystemDistanceUnit distanceUnit() const override { return distance; }
    void setDistanceUnit(core::SystemDistanceUnit unit) override { distance = unit; }
    core::SystemTemperatureUnit temperatureUnit() const override { return temperatureUnitValue; }
    void setTemperatureUnit(core::SystemTemperatureUnit unit) override { temperatureUnitValue = unit; }
    // Throws directly instead of returning a failed future, so a caller meets the error during the
    // call itself.
    QFuture<void> zeroPowerSensor() override { throw automation::AutomationError(240); }

    std::optional<core::AnalyzerIdentity> analyzer;
    bool connected = true;
    QList<double> ifBandwidths;
    double temperature = 31.5;
    std::optional<QFuture<void>> presetFuture;
    std::optional<QFuture<void>> running; // a recall of the application state
    int presets = 0;
    bool hasChannels = true;
    // Not owned: the test that sets it keeps it alive.
    QObject* controller = nullptr;
    bool held = false;
    // One flag per channel. It starts empty even though hasChannels is true, so a test has to fill
    // it to see a correction change.
    QList<bool> correction;
    bool windowsVisible = true;
    int operationMode = 0;
    core::SystemDistanceUnit distance = core::SystemDistanceUnit::METers;
    core::SystemTemperatureUnit temperatureUnitValue = core::SystemTemperatureUnit::C;
};

} // namespace dud::test
