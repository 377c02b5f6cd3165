// The SDK's object for one low-noise amplifier unit: its own thread and state machine (Detached, Attached,
// Connecting, Connected, Busy), the unit it binds among the devices the manager offers, the description read
// and the preset applied when it connects, the queue of its callback operations and the settle wait after
// every switch.
#pragma once

#include <sdk/accessoryspecs.h>
#include <sdk/devicecallqueue.h>
#include <sdk/ilna.h>
#include <sdk/lnausbio.h>
#include <sdk/usbdevicebase.h>

#include <asio/steady_timer.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace sdk {

class LnaDevice final : public ILna, public UsbDeviceBase<ILna::State, LnaEvent>
{
public:
    // Throws std::bad_weak_ptr when the manager is gone.
    LnaDevice(std::shared_ptr<internal::DeviceManagerPrivate> manager, const LnaCommonSpecs* specs,
              const DeviceId& id);
    // Answers every queued call before it returns; never on the device thread.
    ~LnaDevice() override;

    void connect(std::function<void(std::error_code)> callback) override;
    void disconnect() override;
    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;
    State state() override;
    DeviceId deviceId() override;
    std::optional<LnaProperties> properties() override;
    void preset(Completion&& callback) override;
    void switchFilterForFrequency(double frequency, Completion&& callback) override;
    void switchFilterFrequency(double frequency, Completion&& callback) override;
    void switchGain(int gain, Completion&& callback) override;
    void setExternalPower(bool on, Completion&& callback) override;
    void externalTemperature(TemperatureCallback&& callback) override;
    void internalTemperature(TemperatureCallback&& callback) override;

    // The filter frequency switchFilterForFrequency chooses among ascending filters: the first one above the
    // frequency, or the highest; none without filters.
    static std::optional<double> filterForFrequency(const std::vector<double>& filters, double frequency);

protected:
    void processEvents() override;
    asio::awaitable<void> shutdown() override;
    void onStateChanged(State state) override;
    void onDeviceAttached() override;
    void onDeviceDetached() override;

private:
    void moveTo(State state) { CoroStateMachine::setState(state); }
    void post(LnaEvent event) { postEvent(static_cast<std::uint16_t>(event)); }
    static void writeError(std::error_code error);
    void answerConnect(std::error_code error);

    asio::awaitable<void> detachedState();
    asio::awaitable<void> attachedState();
    asio::awaitable<void> connectingState();
    asio::awaitable<void> connectedState();
    asio::awaitable<void> busyState();

    asio::awaitable<std::error_code> settle();
    asio::awaitable<std::error_code> setExternalPowerProcedure(bool on);
    asio::awaitable<std::error_code> switchGainProcedure(int gain);
    asio::awaitable<std::error_code> switchFilterProcedure(double frequency);
    asio::awaitable<std::error_code> presetProcedure();
    // A procedure followed by the settle wait when it succeeded.
    asio::awaitable<std::error_code> settled(asio::awaitable<std::error_code> procedure);

    const LnaCommonSpecs* m_specs;
    std::shared_ptr<ILnaUsbIO> m_io;
    LnaInfo m_info;
    asio::steady_timer m_settleTimer;
    std::vector<Observer*> m_observers;
    std::function<void(std::error_code)> m_connectCallback;
    std::optional<double> m_currentFilterFrequency;
    std::atomic<State> m_publicState{State::Detached};
    std::unique_ptr<DeviceCallQueue> m_calls;
};

} // namespace sdk
