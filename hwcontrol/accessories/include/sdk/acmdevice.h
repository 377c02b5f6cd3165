// The SDK's object for one calibration module: its own thread and state machine (Detached, Attached,
// Connecting, Connected, Busy), the module it binds among the devices the manager offers, its identification,
// the queue of its callback operations, the temperature poller and the procedures behind sdk::IAcm.
#pragma once

#include <sdk/accessoryspecs.h>
#include <sdk/acmmemoryallocation.h>
#include <sdk/acmswitchselection.h>
#include <sdk/acmusbio.h>
#include <sdk/devicecallqueue.h>
#include <sdk/iacm.h>
#include <sdk/usbdevicebase.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace sdk {

class AcmDevice final : public IAcm, public UsbDeviceBase<IAcm::State, AcmEvent>
{
public:
    // Throws std::bad_weak_ptr when the manager is gone.
    AcmDevice(std::shared_ptr<internal::DeviceManagerPrivate> manager, const AcmCommonSpecs* specs,
              const DeviceId& id);
    // Answers every queued call before it returns; never on the device thread.
    ~AcmDevice() override;

    void connect(const Completion& completion) override;
    void disconnect() override;
    std::uint8_t portCount() override;
    AcmProperties properties() override;
    State state() override;
    void portState(std::uint8_t port, Callback<AcmPortState>&& callback) override;
    void portStates(Callback<std::map<std::uint8_t, AcmPortState>&&>&& callback) override;
    void setState(std::uint8_t port, AcmPortState state, Completion&& callback) override;
    void setThru(std::uint8_t portA, std::uint8_t portB, Completion&& callback) override;
    void setCheck(Completion&& callback) override;
    void setComplexState(const std::map<std::uint8_t, AcmPortState>& states, Completion&& callback) override;
    std::vector<std::map<std::uint8_t, AcmPortState>> complexStates() override;
    std::optional<std::map<std::uint8_t, AcmPortState>> complexStateFor(AcmPortState state,
                                                                        std::uint8_t port) override;
    void isThermocompensationAvailable(Callback<bool>&& callback) override;
    void characterizationInfo(AcmCharacterizationSelector which,
                              Callback<AcmCharacterizationInfo&&>&& callback) override;
    void thermocompensationInfo(Callback<AcmThermocompensationInfo&&>&& callback) override;
    void currentTemperature(Callback<double>&& callback) override;
    void reflectStd(AcmCharacterizationSelector which, std::uint8_t port, AcmPortState state, StdMode mode,
                    Callback<AcmPoints&&>&& callback) override;
    void thruStd(AcmCharacterizationSelector which, std::uint8_t portA, std::uint8_t portB, StdMode mode,
                 Callback<AcmStandardSet&&>&& callback) override;
    void checkStd(AcmCharacterizationSelector which, StdMode mode,
                  Callback<AcmStandardSet&&>&& callback) override;
    void writeCharacterization(AcmUserData slot, AcmCharacterization data,
                               std::function<void(unsigned int, unsigned int)>&& progress,
                               Completion&& callback) override;
    void eraseCharacterization(AcmUserData slot, Completion&& callback) override;
    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;
    DeviceId deviceId() override;

protected:
    void processEvents() override;
    asio::awaitable<void> shutdown() override;
    void onStateChanged(State state) override;
    void onDeviceAttached() override;
    void onDeviceDetached() override;

private:
    template <typename T> using Expected = std::expected<T, std::error_code>;
    using BlockOf = std::function<std::optional<std::uint8_t>(std::uint8_t receive, std::uint8_t source)>;
    struct ThermocompensationContext
    {
        double temperature = 0.0;
        std::uint32_t tablePoints = 0;
        double startFrequency = 0.0;
        double stopFrequency = 0.0;
    };

    void moveTo(State state) { CoroStateMachine::setState(state); }
    void post(AcmEvent event) { postEvent(static_cast<std::uint16_t>(event)); }
    void reportError(std::error_code error);
    void answerConnect(std::error_code error);

    asio::awaitable<void> detachedState();
    asio::awaitable<void> attachedState();
    asio::awaitable<void> connectingState();
    asio::awaitable<void> connectedState();
    asio::awaitable<void> busyState();
    asio::awaitable<void> pollTemperature();

    // The procedures (device thread).
    asio::awaitable<Expected<double>> readCurrentTemperature();
    asio::awaitable<Expected<AcmCharacterizationInfo>>
    readCharacterizationInfo(AcmCharacterizationSelector which);
    asio::awaitable<Expected<AcmThermocompensationInfo>> readThermocompensationInfo();
    asio::awaitable<Expected<bool>> thermocompensationAvailable();
    Expected<AcmPortState> portStateNow(std::uint8_t port) const;
    std::map<std::uint8_t, AcmPortState> portStatesNow() const;
    asio::awaitable<std::error_code> switchToState(std::uint8_t port, AcmPortState state);
    asio::awaitable<std::error_code> switchToThru(std::uint8_t portA, std::uint8_t portB);
    asio::awaitable<std::error_code> switchToCheck();
    asio::awaitable<std::error_code> switchToComplexState(std::map<std::uint8_t, AcmPortState> states);
    asio::awaitable<Expected<AcmPoints>> readReflectStd(AcmCharacterizationSelector which, std::uint8_t port,
                                                        AcmPortState state, StdMode mode);
    asio::awaitable<Expected<AcmStandardSet>>
    readThruStd(AcmCharacterizationSelector which, std::uint8_t portA, std::uint8_t portB, StdMode mode);
    asio::awaitable<Expected<AcmStandardSet>> readCheckStd(AcmCharacterizationSelector which, StdMode mode);
    asio::awaitable<std::error_code>
    writeUserCharacterization(AcmUserData slot, const AcmCharacterization& data,
                              const std::function<void(unsigned, unsigned)>& progress);
    asio::awaitable<std::error_code> eraseUserCharacterization(AcmUserData slot);

    // Shared steps.
    Expected<std::uint32_t> characterizationAddress(AcmCharacterizationSelector which) const;
    std::error_code checkSettableState(std::uint8_t port, AcmPortState state) const;
    asio::awaitable<std::error_code> switchTo(std::uint32_t code);
    asio::awaitable<Expected<AcmStandardSet>> readStandardSet(std::uint32_t address, std::uint8_t n,
                                                              StdMode mode, const BlockOf& blockOf);
    asio::awaitable<Expected<ThermocompensationContext>> prepareThermocompensation();
    asio::awaitable<Expected<AcmPoints>> thermocompensateStandard(const AcmPoints& data,
                                                                  const std::vector<double>& frequencies,
                                                                  double referenceTemperature,
                                                                  std::uint8_t block);
    struct PlanEntry
    {
        std::uint8_t block = 0;
        const AcmPoints* points = nullptr;
    };
    Expected<std::vector<PlanEntry>> planCharacterizationWrite(const AcmCharacterization& data,
                                                               std::size_t pointCount) const;
    // The procedures that need the module's memory record fail without one.
    std::error_code noRecordError() const;

    std::vector<Observer*> m_observers;
    std::shared_ptr<IAcmUsbIO> m_usbIO;
    Completion m_connectCallback;
    const AcmCommonSpecs* m_specs;
    const AcmMemoryRecord* m_memoryRecord = nullptr;
    std::uint32_t m_currentSwitchCode = acm::kNoSwitchCode;
    std::unique_ptr<acm::usb::IAcmMemoryAllocation> m_memoryAllocation;
    std::optional<std::vector<std::map<std::uint8_t, AcmPortState>>> m_complexStatesCache;
    std::atomic<State> m_publicState{State::Detached};
    std::unique_ptr<DeviceCallQueue> m_calls;
};

// Thermocompensation of one standard: each point's level and phase moved by the table slopes interpolated at
// its frequency times the temperature difference; a point within 1e-12 of zero counts as -200 dB.
std::vector<std::complex<double>>
applyThermocompensation(const std::vector<std::complex<double>>& data, const std::vector<double>& frequencies,
                        double referenceTemperature, double currentTemperature,
                        const std::vector<double>& magnitudeSlopes, const std::vector<double>& phaseSlopes,
                        double startFrequency, double stopFrequency);

} // namespace sdk
