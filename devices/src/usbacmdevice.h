// A calibration module on USB as the device layer offers it: the instrument SDK's module object behind
// the layer's module interface. Every call waits for the SDK's answer, at most `kAnswerTimeout`.
#pragma once

#include <dud/devices/acmdevice.h>

#include <sdk/iacm.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

namespace dud::devices {

class UsbAcmDevice : public IAcmDevice
{
public:
    static constexpr std::chrono::seconds kAnswerTimeout{30};

    // `terminatedPorts` tells the analyzer ports the module's ports are cabled to where the bench knows
    // them (empty: nothing tells).
    explicit UsbAcmDevice(std::unique_ptr<sdk::IAcm> acm,
                          std::function<std::vector<int>()> terminatedPorts = {});
    ~UsbAcmDevice() override;

    std::unique_ptr<IWatcher> createWatcher() override;
    void connect() override;
    void disconnect() override;
    ConnectionState connectionState() const override;

    Result<std::string> modelName() const override;
    Result<int> serialNumber() const override;
    Result<int> revision() const override;
    Result<unsigned> portCount() const override;
    Result<unsigned> userCharacterizationCount() const override;
    Result<acm::CharacterizationData> characterizationData(std::uint32_t index) const override;
    Result<void> eraseCharacterization(std::uint32_t index) override;
    std::vector<int> terminatedPorts() const override
    {
        return m_terminatedPorts ? m_terminatedPorts() : std::vector<int>{};
    }
    Result<std::map<unsigned, std::vector<acm::PortState>>> portStates() const override;
    Result<acm::PortState> portState(unsigned port) const override;
    Result<void> setPortState(acm::PortState state, unsigned port) override;
    Result<void> setPortState(acm::PortState state, const std::vector<unsigned>& ports) override;
    Result<void> setPortsState(acm::PortState state, const std::vector<unsigned>& ports) override;
    Result<bool> thermocompensationAvailable() const override;
    Result<acm::Standard> standard(std::uint32_t index, acm::PortState state, std::vector<std::uint32_t> ports,
                                   std::uint32_t thermocompensation) const override;
    Result<bool> isCheckSupported() const override;
    Result<std::vector<acm::PortPair>> checkReflectionPairs() const override;
    Result<acm::CharacterizationLimits> characterizationLimits() const override;
    Result<double> temperature() const override;
    Result<void> writeCharacterization(std::uint32_t slot,
                                       const acm::Characterization& characterization) override;

    // The layer's code for an error of the SDK's module (its "acm" category, or the transport's).
    static ErrorCode errorCode(std::error_code error);
    // The SDK's characterization header as the layer describes it (time on the leap-second scale).
    static acm::CharacterizationData describe(const sdk::AcmCharacterizationInfo& info);

private:
    class Hub;
    class Relay;
    static sdk::AcmCharacterizationSelector selector(std::uint32_t index);

    std::unique_ptr<sdk::IAcm> m_acm;
    std::function<std::vector<int>()> m_terminatedPorts;
    std::shared_ptr<Hub> m_hub;
    std::unique_ptr<Relay> m_relay;
    // Told of every state change: a connect waits for the SDK to bind a module it has just found.
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    std::atomic<bool> m_bound{false};
};

} // namespace dud::devices
