// The simulated power sensor: reads what the bench's wave solution delivers to it.
#pragma once

#include <dud/devices/deviceinfo.h>
#include <dud/devices/powersensor.h>

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace dud::devices::sim {

class SimBench;

class DemoPowerSensor : public IPowerSensor
{
public:
    enum class ZeroFailure
    {
        None,
        Fails,   // zero() answers Failed
        TimesOut // zero() takes 10 s (times the speed factor), then answers Failed
    };

    DemoPowerSensor(const DemoPowerSensorInfo& info, SimBench& bench);
    ~DemoPowerSensor() override;

    std::unique_ptr<IWatcher> createWatcher() override;
    PowerSensorInfo info() const override;
    State state() const override;
    std::expected<void, ErrorCode> connect() override;
    std::expected<void, ErrorCode> disconnect() override;
    std::expected<void, ErrorCode> zero() override;
    std::expected<double, ErrorCode> measure(double frequencyHz) override;
    int terminatedPort() const override;

    // --- Hooks of the simulation ---
    QString serial() const { return m_serial; }
    bool zeroed() const { return m_zeroed.load(); }
    double zeroOffsetWatts() const override;
    bool isZeroed() const override { return zeroed(); }
    void setZeroFailure(ZeroFailure failure) { m_zeroFailure.store(failure); }
    void simulateUnplug();
    void simulatePlug();
    // The bench's truth at every reading since the last call: frequency and the power the sensor
    // absorbed (W), in reading order.
    std::vector<std::pair<double, double>> takeTruth();

private:
    class Hub;
    void setState(State state);

    SimBench& m_bench;
    const QString m_model;
    const QString m_serial;
    std::atomic<State> m_state{State::ReadyForConnect};
    std::atomic<bool> m_zeroed{false};
    std::atomic<ZeroFailure> m_zeroFailure{ZeroFailure::None};
    std::shared_ptr<Hub> m_hub;
    std::mutex m_truthMutex;
    std::vector<std::pair<double, double>> m_truth;
};

} // namespace dud::devices::sim
