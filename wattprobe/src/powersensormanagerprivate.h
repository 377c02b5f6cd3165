// The core behind the manager handles: the I/O thread, the wiring of USB triggers, discovery and the VISA
// source, the found sensors and the sensor requests, and the sensor handle given out for a request.
#pragma once
#include <sdk/powersensors/discovery.h>
#include <sdk/powersensors/powersensormanager.h>
#include <sdk/powersensors/triggers.h>
#include <sdk/powersensors/visapowersensorsource.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sdk::powersensors {

using PowerSensorDiscovery = DeviceDiscovery<PowerSensorDiscoveryInfo, IPowerSensor>;

class PluggedSensorProxy
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void onInfoChanged(PluggedSensorProxy* sensor, std::shared_ptr<const DeviceInfo> previous,
                                   std::shared_ptr<const DeviceInfo> current) = 0;
    };
    PluggedSensorProxy(std::shared_ptr<DeviceInfo> info, std::string id,
                       std::function<std::unique_ptr<IPowerSensor>()> create);

    std::shared_ptr<const DeviceInfo> info() const { return m_info; }
    const std::string& id() const { return m_id; }
    bool inUse() const { return m_info->inUse; }
    void setInUse(bool inUse);
    std::unique_ptr<IPowerSensor> createSensor() const;
    void setObserver(Observer* observer) { m_observer = observer; }

private:
    std::shared_ptr<DeviceInfo> m_info;
    std::string m_id;
    std::function<std::unique_ptr<IPowerSensor>()> m_create;
    Observer* m_observer = nullptr;
};

class SensorInstanceReceiver
{
public:
    virtual ~SensorInstanceReceiver() = default;
    virtual void receiveSensor(std::unique_ptr<IPowerSensor> sensor) = 0;
};

class SensorInstanceReceiverProxy
{
public:
    SensorInstanceReceiverProxy(SensorRequest request, SensorInstanceReceiver* receiver);
    virtual ~SensorInstanceReceiverProxy();
    bool tryAccept(PluggedSensorProxy& sensor);
    bool release(PluggedSensorProxy& sensor);
    SensorInstanceReceiver* receiver() const { return m_receiver; }

private:
    SensorRequest m_request;
    PluggedSensorProxy* m_held = nullptr;
    SensorInstanceReceiver* m_receiver;
};

class PowerSensorManagerImpl : public PowerSensorDiscovery::IObserver, public PluggedSensorProxy::Observer
{
public:
    // Runs on the I/O thread.
    PowerSensorManagerImpl(asio::io_context& context, const PowerSensorManagerOptions& options);
    ~PowerSensorManagerImpl() override;

    void addObserver(PowerSensorManager::IObserver* observer) { m_observers.add(observer); }
    void removeObserver(PowerSensorManager::IObserver* observer) { m_observers.remove(observer); }
    std::vector<std::shared_ptr<const DeviceInfo>> devices() const;
    void addSensorRequest(SensorInstanceReceiver* receiver, const SensorRequest& request);
    void removeSensorRequest(SensorInstanceReceiver* receiver);

    void onDeviceDetected(PowerSensorDiscovery::DiscoveredDevice device) override;
    void onDeviceLost(PowerSensorDiscovery::DiscoveredDevice device) override;
    void onInfoChanged(PluggedSensorProxy* sensor, std::shared_ptr<const DeviceInfo> previous,
                       std::shared_ptr<const DeviceInfo> current) override;

private:
    void handleDeviceDetected(PowerSensorDiscovery::DiscoveredDevice device);
    void handleDeviceLost(const std::string& id);

    asio::io_context& m_context;
    std::unique_ptr<sdk::usb::UsbService> m_usb;
    std::unique_ptr<UsbHotPlugTriggerHub> m_hub;
    std::shared_ptr<EchoTrigger> m_echo;
    PowerSensorDiscovery m_discovery;
    std::vector<std::unique_ptr<PluggedSensorProxy>> m_found;
    std::vector<std::unique_ptr<SensorInstanceReceiverProxy>> m_requests;
    ObserverList<PowerSensorManager::IObserver> m_observers;
};

class PowerSensorManagerPrivate : public std::enable_shared_from_this<PowerSensorManagerPrivate>
{
public:
    // A core owned as the library wants it: the last reference dropped on the I/O thread finishes the
    // destruction on a thread of its own (the destructor joins the I/O thread).
    static std::shared_ptr<PowerSensorManagerPrivate> create(const PowerSensorManagerOptions& options);
    virtual ~PowerSensorManagerPrivate();

    bool onIoThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    PowerSensorManagerImpl& impl() { return *m_impl; }

    // Runs f on the I/O thread (at once when already there) and returns its result; a std::exception it
    // throws reaches the caller with the same text.
    template <typename F> auto runOnIoThread(F f) -> decltype(f())
    {
        using R = decltype(f());
        if (onIoThread())
            return f();
        std::promise<R> promise;
        auto future = promise.get_future();
        asio::post(m_context, [&] {
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                    promise.set_value();
                } else {
                    promise.set_value(f());
                }
            } catch (const std::exception& e) {
                promise.set_exception(std::make_exception_ptr(std::runtime_error(e.what())));
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        });
        return future.get();
    }

private:
    explicit PowerSensorManagerPrivate(const PowerSensorManagerOptions& options);

    asio::io_context m_context;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::thread m_thread;
    std::unique_ptr<PowerSensorManagerImpl> m_impl;
};

// The handle createSensor gives out: forwards to the sensor instance its request holds, if any.
class PowerSensorDevice : public IPowerSensor, public IPowerSensor::IObserver, public SensorInstanceReceiver
{
public:
    PowerSensorDevice(std::shared_ptr<PowerSensorManagerPrivate> core, const SensorRequest& request);
    ~PowerSensorDevice() override;

    PowerSensorInfo info() const override;
    State state() const override { return m_state; }
    std::expected<void, ErrorCode> open() override;
    std::expected<void, ErrorCode> close() override;
    std::expected<bool, ErrorCode> isOpen() override;
    std::expected<void, ErrorCode> zero() override;
    std::expected<double, ErrorCode> measure(double frequency) override;
    std::expected<void, ErrorCode> addObserver(IPowerSensor::IObserver* observer) override;
    std::expected<void, ErrorCode> removeObserver(IPowerSensor::IObserver* observer) override;

    void onStateChanged(State state) override { setState(state); }
    void receiveSensor(std::unique_ptr<IPowerSensor> sensor) override;

private:
    void setState(State state);
    // Runs a call on the attached instance; calls and the replacement of the instance never overlap.
    template <typename R, typename F> std::expected<R, ErrorCode> call(F f);

    // The attached instance with the lock its calls take. A replacement puts the new instance in place
    // at once and closes the old one once a call still running on it has ended; a call never uses an
    // instance being destroyed, and a waiting replacement never starves behind new calls.
    struct Attached
    {
        std::recursive_mutex callMutex;
        std::unique_ptr<IPowerSensor> sensor;
        bool retired = false;
    };
    std::shared_ptr<Attached> attached() const;

    std::atomic<State> m_state{State::NotAvailable};
    mutable std::mutex m_slotMutex;
    std::shared_ptr<Attached> m_attached;
    mutable std::mutex m_observersMutex;
    ObserverList<IPowerSensor::IObserver> m_observers;
    std::shared_ptr<PowerSensorManagerPrivate> m_core;
};

} // namespace sdk::powersensors
