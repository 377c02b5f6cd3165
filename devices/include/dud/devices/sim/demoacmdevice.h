// The simulated automatic calibration module as the device layer offers it.
#pragma once

#include <dud/devices/acmdevice.h>
#include <dud/devices/deviceinfo.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dud::devices::sim {

class SimBench;
class SimAcmModule;

class DemoAcmDevice : public IAcmDevice
{
public:
    DemoAcmDevice(const DemoAcmDeviceInfo& info, SimBench& bench);
    ~DemoAcmDevice() override;

    std::unique_ptr<IWatcher> createWatcher() override;
    void connect() override;
    void disconnect() override;
    ConnectionState connectionState() const override { return m_state.load(); }

    Result<std::string> modelName() const override;
    Result<int> serialNumber() const override;
    Result<int> revision() const override;
    Result<unsigned> portCount() const override;
    std::vector<int> terminatedPorts() const override;
    Result<unsigned> userCharacterizationCount() const override;
    Result<acm::CharacterizationData> characterizationData(std::uint32_t index) const override;
    Result<void> eraseCharacterization(std::uint32_t index) override;
    Result<std::map<unsigned, std::vector<acm::PortState>>> portStates() const override;
    Result<acm::PortState> portState(unsigned port) const override;
    Result<void> setPortState(acm::PortState state, unsigned port) override;
    Result<void> setPortState(acm::PortState state, const std::vector<unsigned>& ports) override;
    Result<void> setPortsState(acm::PortState state, const std::vector<unsigned>& ports) override;
    Result<bool> thermocompensationAvailable() const override;
    Result<acm::Standard> standard(std::uint32_t index, acm::PortState state,
                                   std::vector<std::uint32_t> ports,
                                   std::uint32_t thermocompensation) const override;
    Result<bool> isCheckSupported() const override;
    Result<std::vector<acm::PortPair>> checkReflectionPairs() const override;
    Result<acm::CharacterizationLimits> characterizationLimits() const override;
    Result<double> temperature() const override;
    Result<void> writeCharacterization(std::uint32_t slot,
                                       const acm::Characterization& characterization) override;

    // --- Hooks of the simulation ---
    SimAcmModule& module() const { return *m_module; }
    // The next call of the named operation ("standard", "writeCharacterization", ...) fails with code.
    void failNext(const std::string& operation, ErrorCode code);
    // Every call of the named operation first waits this long (real time).
    void setLatency(const std::string& operation, int milliseconds);
    // Unplugged: Unavailable; a write under way is abandoned and the slot keeps what it held.
    void simulateUnplug();
    void simulatePlug();
    void setOccupied(bool occupied);

private:
    class Hub;
    template <class T> Result<T> guard(const char* operation) const;
    void setState(ConnectionState state);
    void tick();

    SimBench& m_bench;
    std::shared_ptr<SimAcmModule> m_module;
    std::shared_ptr<Hub> m_hub;
    // Kept by the device alone: the bench tells the watchers through it when this module's cables change.
    std::shared_ptr<const std::function<void(const std::string&, int)>> m_cablingListener;
    std::atomic<ConnectionState> m_state{ConnectionState::Available};
    mutable std::mutex m_mutex;
    mutable std::map<std::string, ErrorCode> m_failures;
    std::map<std::string, int> m_latencies;
    std::mutex m_tickMutex;
    std::condition_variable m_tickWake;
    bool m_stopping = false;
    std::thread m_ticker;
};

} // namespace dud::devices::sim
