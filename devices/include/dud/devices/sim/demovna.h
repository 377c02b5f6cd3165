// The simulated analyzer: a VnaBase whose device side runs on a thread of its own.
#pragma once

#include <dud/devices/deviceinfo.h>
#include <dud/devices/vnabase.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

namespace dud::devices::sim {

class SimBench;
class SimScanner;
class SimMeasurePlanFactory;
class SimConnectors;
class SimEncoder;
class SimAttenuators;
class SimTriggerControl;

class DemoVna : public VnaBase
{
    Q_OBJECT
public:
    enum class RfOutFailure
    {
        None,
        Exception,
        Canceled
    };

    DemoVna(const DemoVnaDeviceInfo& info, SimBench& bench, QObject* parent = nullptr);
    ~DemoVna() override;

    QString modelName() const override { return m_modelName; }
    QString serialNumber() const override { return m_serialNumber; }
    InterfaceType interfaceType() const override { return InterfaceType::Demo; }
    int hardwareRevision() const override { return m_hardwareRevision; }

    ConnectionState connectionState() const override { return m_state.load(); }
    void connectDevice() override;
    void disconnectDevice() override;

    DeviceConstraints constraints() const override { return m_constraints; }
    IScanner* scanner() override;
    IMeasurePlanFactory* measurePlanFactory() override;

    double temperature(int sensor = 0) const override;
    bool rfOut() const override { return m_rfOut.load(); }
    QFuture<void> requestSetRfOut(bool on) override;

    std::vector<FactoryCorrection> supportedFactoryCorrections() const override;
    std::vector<FactoryCorrection> loadedFactoryCorrections() const override;

    sdk::IConnectors* connectors() const override;
    void* controlById(const char* interfaceId) const override;

    // --- Hooks of the simulation ---
    SimBench& bench() const { return m_bench; }
    SimBench* simulationBench() const override { return &m_bench; }
    void simulateUnplug();
    void simulatePlug();
    void setOccupied(bool occupied);
    void failNextConnect() { m_failNextConnect = true; }
    void setRfOutFailure(RfOutFailure failure) { m_rfOutFailure = failure; }
    // Fixes the temperature (the slow drift around 35 degrees stops).
    void setTemperature(double celsius);
    void setFactoryCorrections(std::vector<FactoryCorrection> supported,
                               std::vector<FactoryCorrection> loaded);
    // Why the scanner refused its last sweep, at its start or once set up (empty when it was accepted).
    std::error_code lastScanError() const;
    // An external trigger event (a pulse at the trigger input).
    void fireExternalTrigger();
    // Advances the encoder counter (analyzers with an encoder).
    void encoderPulses(int count);
    // Pulses sent by the trigger control's fire().
    int pulseCount() const;
    // Step attenuation of a receiver as a linear amplitude factor (1 = 0 dB).
    double attenuationFactor(int port, bool reference) const;

    // The thread of the device side (timers, notifications, scanning).
    QObject* deviceContext() const { return m_deviceContext; }

private:
    void setState(ConnectionState state);
    void finishConnect();
    bool limitsAccepted() const;
    void onEncoderCounter(int counter);
    void applyRfOut(bool on);

    SimBench& m_bench;
    QString m_modelName;
    QString m_serialNumber;
    int m_hardwareRevision = 0;
    DeviceConstraints m_constraints;
    std::atomic<ConnectionState> m_state{Available};
    bool m_connectedOnce = false;
    bool m_failNextConnect = false;
    std::atomic<bool> m_rfOut{true};
    RfOutFailure m_rfOutFailure = RfOutFailure::None;
    double m_temperature = 35.0;
    bool m_temperatureDrift = true;
    QTimer* m_temperatureTimer = nullptr;
    qint64 m_drift = 0;
    QTimer* m_encoderTimer = nullptr;
    QElapsedTimer m_encoderClock;
    double m_encoderCarry = 0.0;
    std::vector<FactoryCorrection> m_supportedCorrections;
    std::vector<FactoryCorrection> m_loadedCorrections;

    QThread m_thread;
    QObject* m_deviceContext = nullptr;
    std::unique_ptr<SimConnectors> m_connectors;
    std::unique_ptr<SimEncoder> m_encoder;
    std::unique_ptr<SimAttenuators> m_attenuators;
    std::unique_ptr<SimTriggerControl> m_triggerControl;
    std::unique_ptr<SimMeasurePlanFactory> m_planFactory;
    std::unique_ptr<SimScanner> m_scanner;
};

} // namespace dud::devices::sim
