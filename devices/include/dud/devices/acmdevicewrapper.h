// An automatic calibration module behind a worker thread: every call runs on the wrapper's
// activity, one at a time in call order, and answers at once with a future of an expected value.
// A future ends once; canceling it while the call waits removes the call, canceling a running call
// drops its result.
#pragma once

#include <dud/devices/acmdevice.h>
#include <dud/devices/devicewrapperrelay.h>
#include <dud/utils/error.h>

#include <QFuture>

#include <expected>
#include <memory>
#include <utility>

namespace dud::devices {

// Gives an owned IAcmDevice an asynchronous face. The public methods pack their arguments by value
// into a closure and pass it to call(), which hands it to the activity together with the raw
// device pointer. Queries and commands that can report an error code take the detour through
// expected(), which rebuilds the device's answer as a Result. Watchers come back wrapped in a
// Relay that is given only a weak reference to the activity. The closures rely on the device
// outliving the activity's work, so the destructor lets go of the activity first.
template <class Activity> class AcmDeviceWrapper
{
public:
    using ErrorCode = IAcmDevice::ErrorCode;
    using Error = utils::EnumError<ErrorCode>;
    // What the future of an expected() call carries: the value, or the device's ErrorCode wrapped
    // in Error.
    template <class T> using Result = std::expected<T, Error>;

    // Takes ownership of the module, which must not be null because call() dereferences it
    // unchecked. Activity must be default-constructible.
    explicit AcmDeviceWrapper(std::unique_ptr<IAcmDevice> device)
        : m_device(std::move(device)), m_activity(std::make_shared<Activity>())
    {}
    // Deleting the copies also leaves the class without a move, so a wrapper stays where it was
    // made.
    AcmDeviceWrapper(const AcmDeviceWrapper&) = delete;
    AcmDeviceWrapper& operator=(const AcmDeviceWrapper&) = delete;
    // Ends the worker (queued calls end canceled, a running one completes), then the module.
    ~AcmDeviceWrapper() { m_activity.reset(); }

    // Runs f(IAcmDevice&) on the worker thread; the future carries f's result as it is.
    template <class F> auto call(F&& f)
    {
        // The closure owns its own f, since it may run after call() has returned, but it holds the
        // device only as a raw pointer. That pointer is good as long as the activity stops before
        // m_device is destroyed.
        return m_activity->run(
            [device = m_device.get(), f = std::forward<F>(f)]() mutable { return f(*device); });
    }

    // Plain results.
    auto createWatcher()
    {
        // A weak reference, so a watcher the caller still keeps does not hold the activity alive
        // past the wrapper. The relay is built and started inside the closure, and start() comes
        // after construction, when Relay's overrides are in place. The result is a move-only
        // pointer, so it has to be taken out of the future, not copied.
        return call([activity = std::weak_ptr<Activity>(m_activity)](IAcmDevice& d) {
            auto relay = std::make_unique<Relay>(d.createWatcher(), activity);
            relay->start();
            return std::unique_ptr<IAcmDevice::IWatcher>(std::move(relay));
        });
    }
    auto connect()
    {
        // The closure returns nothing, so the future tells only that connect() has run; the state
        // has to be asked for with connectionState().
        return call([](IAcmDevice& d) { d.connect(); });
    }
    auto disconnect()
    {
        return call([](IAcmDevice& d) { d.disconnect(); });
    }
    auto connectionState()
    {
        return call([](IAcmDevice& d) { return d.connectionState(); });
    }

    // Expected results.
    auto modelName()
    {
        return expected([](IAcmDevice& d) { return d.modelName(); });
    }
    auto serialNumber()
    {
        return expected([](IAcmDevice& d) { return d.serialNumber(); });
    }
    auto revision()
    {
        return expected([](IAcmDevice& d) { return d.revision(); });
    }
    auto portCount()
    {
        return expected([](IAcmDevice& d) { return d.portCount(); });
    }
    auto userCharacterizationCount()
    {
        return expected([](IAcmDevice& d) { return d.userCharacterizationCount(); });
    }
    auto characterizationData(std::uint32_t index)
    {
        return expected([index](IAcmDevice& d) { return d.characterizationData(index); });
    }
    auto eraseCharacterization(std::uint32_t index)
    {
        return expected([index](IAcmDevice& d) { return d.eraseCharacterization(index); });
    }
    auto portStates()
    {
        return expected([](IAcmDevice& d) { return d.portStates(); });
    }
    // Makes the same device query as portStates().
    auto supportedPortStates() { return portStates(); }
    auto portState(unsigned port)
    {
        return expected([port](IAcmDevice& d) { return d.portState(port); });
    }
    auto setPortState(acm::PortState state, unsigned port)
    {
        return expected([state, port](IAcmDevice& d) { return d.setPortState(state, port); });
    }
    // The list is taken by value and moved into the closure, so the caller's vector may change or
    // go away while the call waits.
    auto setPortState(acm::PortState state, std::vector<unsigned> ports)
    {
        return expected(
            [state, ports = std::move(ports)](IAcmDevice& d) { return d.setPortState(state, ports); });
    }
    auto setPortsState(acm::PortState state, std::vector<unsigned> ports)
    {
        return expected(
            [state, ports = std::move(ports)](IAcmDevice& d) { return d.setPortsState(state, ports); });
    }
    auto thermocompensationAvailable()
    {
        return expected([](IAcmDevice& d) { return d.thermocompensationAvailable(); });
    }
    auto standard(std::uint32_t index, acm::PortState state, std::vector<std::uint32_t> ports,
                  std::uint32_t thermocompensation)
    {
        // The default copy capture takes index, state and thermocompensation; ports is named
        // separately so that it is moved instead of copied. Capturing by reference would leave the
        // closure with dead parameters once standard() returns.
        return expected([=, ports = std::move(ports)](IAcmDevice& d) {
            return d.standard(index, state, ports, thermocompensation);
        });
    }
    auto isCheckSupported()
    {
        return expected([](IAcmDevice& d) { return d.isCheckSupported(); });
    }
    auto checkReflectionPairs()
    {
        return expected([](IAcmDevice& d) { return d.checkReflectionPairs(); });
    }
    auto characterizationLimits()
    {
        return expected([](IAcmDevice& d) { return d.characterizationLimits(); });
    }
    auto temperature()
    {
        return expected([](IAcmDevice& d) { return d.temperature(); });
    }
    auto writeCharacterization(std::uint32_t slot, acm::Characterization characterization)
    {
        // Moved in once and then passed to the device from the closure, which keeps the data alive
        // for the length of the write call.
        return expected([slot, c = std::move(characterization)](IAcmDevice& d) {
            return d.writeCharacterization(slot, c);
        });
    }

    // The device itself, for the simulation's hooks (not for calls: they belong on the worker).
    IAcmDevice* device() const { return m_device.get(); }
    // The reference is good only while the wrapper lives.
    Activity& activity() const { return *m_activity; }

private:
    // Runs f through call() and converts its std::expected-like answer to Result<T>, with T taken
    // from the answer's own value_type. An answer holding an error code gives a Result holding
    // Error(code); one holding a value gives a Result with that value moved in.
    template <class F> auto expected(F&& f)
    {
        return call([f = std::forward<F>(f)](IAcmDevice& d) mutable {
            auto r = f(d);
            using T = typename decltype(r)::value_type;
            // Each branch names Result<T> explicitly because the closure's return type is deduced
            // and must be the same in all of them.
            if (!r) {
                return Result<T>(std::unexpect, Error(r.error()));
            }
            // A void answer has no value to move, so success is a default-constructed Result.
            if constexpr (std::is_void_v<T>) {
                return Result<T>();
            } else {
                return Result<T>(std::move(*r));
            }
        });
    }

    // Receives the device watcher's notifications and posts each one as a closure to be applied to
    // an observer.
    class Relay
        : public details::RelayWatcherBase<IAcmDevice::IWatcher, IAcmDevice::IWatcher::IObserver, Activity>
    {
        using Observer = IAcmDevice::IWatcher::IObserver;

    public:
        using details::RelayWatcherBase<IAcmDevice::IWatcher, Observer, Activity>::RelayWatcherBase;
        // Stops here, not in the base destructor: by then the overrides below would already be
        // gone and a notification could not reach them.
        ~Relay() override { this->stop(); }

    private:
        void temperatureChanged(double celsius) override
        {
            this->post([celsius](Observer& o) { o.temperatureChanged(celsius); });
        }
        void characterizationChanged(std::uint32_t index, const acm::CharacterizationData& data) override
        {
            // The data is captured by copy, so the posted closure does not depend on the caller's
            // reference.
            this->post([index, data](Observer& o) { o.characterizationChanged(index, data); });
        }
        void userCharacterizationCountChanged(unsigned count) override
        {
            this->post([count](Observer& o) { o.userCharacterizationCountChanged(count); });
        }
        void connectionStateChanged(IAcmDevice::ConnectionState state) override
        {
            this->post([state](Observer& o) { o.connectionStateChanged(state); });
        }
        void deviceInfoChanged(std::string model, int serial, int revision, unsigned ports) override
        {
            // The model text is copied again at each invocation, which leaves the closure intact
            // if it is applied more than once.
            this->post([=](Observer& o) { o.deviceInfoChanged(model, serial, revision, ports); });
        }
        void writeProgress(const acm::WriteProgress& progress) override
        {
            this->post([progress](Observer& o) { o.writeProgress(progress); });
        }
        void cablingChanged() override
        {
            this->post([](Observer& o) { o.cablingChanged(); });
        }
        void errorOccurred(const std::string& message) override
        {
            this->post([message](Observer& o) { o.errorOccurred(message); });
        }
    };

    // Declared before m_activity so that member destruction, too, ends the activity first.
    std::unique_ptr<IAcmDevice> m_device;
    // Shared only so that watchers can refer to it weakly.
    std::shared_ptr<Activity> m_activity;
};

} // namespace dud::devices
