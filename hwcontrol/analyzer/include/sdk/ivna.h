// The exported analyzer object that `DeviceManager::createVna` hands out.
#pragma once

#include <sdk/device.h>
#include <sdk/ivnacontrol.h>
#include <sdk/vnaproperties.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <system_error>

namespace sdk {

struct DeviceSpec;
class AbstractVnaMeasure;
class IConnector;
class IMeasureFactory;
namespace internal {
class DeviceManagerPrivate;
}

class IVna
{
public:
    enum class State : std::uint32_t
    {
        Detached = 0,
        Attaching = 1,
        Disconnected = 2,
        Connecting = 3,
        Connected = 4,
        Measuring = 5,
        Disconnecting = 6
    };
    enum class ControlState : std::uint32_t
    {
        AboutToBeUnavailable = 0,
        Unavailable = 1,
        Available = 2
    };

    // Called on the analyzer's thread; must not wait for a call into this analyzer from another thread.
    class IObserver
    {
    public:
        virtual ~IObserver() = default;
        virtual void temperatureChanged(float) {}
        virtual void stateChanged(State) {}
        virtual void errorOccurred(std::error_code) {}
        virtual void supportedFactoryCorrectionsChanged() {}
        virtual void validFactoryCorrectionsChanged() {}
        virtual void propertiesChanged() {}
        virtual void controlStateChanged(ControlState) {}
        virtual void rfOutChanged(bool) {}
        // The output's state reached the analyzer (or its request failed with the error); told at once
        // when the state asked for is in force already.
        virtual void rfOutApplied(bool, std::error_code) {}
        // The running sweep's reply stream brought nothing for its time-out: twice the expected time of the
        // sweep's slowest point and the margin. The sweep ends failed and the connection with it.
        virtual void sweepRepliesTimedOut(std::chrono::duration<double> slowestPoint, std::chrono::milliseconds margin)
        {
            (void)slowestPoint;
            (void)margin;
        }
    };

    virtual ~IVna() = default;
    virtual IMeasureFactory* measureFactory() = 0;
    virtual std::span<IConnector* const> connectors() = 0;
    virtual VnaProperties properties() = 0;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void addObserver(IObserver* observer) = 0;
    virtual void removeObserver(IObserver* observer) = 0;
    // The callback gets the sweep's code once it ended (general error 6 when it cannot start).
    virtual void startMeasure(AbstractVnaMeasure* measure, std::function<void(std::error_code)> callback) = 0;
    // Asks the running measurement to stop.
    virtual void stopMeasure() = 0;
    virtual void setRfOut(bool on) = 0;
    virtual bool rfOut() = 0;
    virtual float temperature() = 0;
    virtual State state() = 0;
    virtual ControlState controlState() = 0;
    virtual std::uint16_t supportedFactoryCorrections() = 0;
    virtual std::uint16_t validFactoryCorrections() = 0;
    virtual DeviceId deviceId() = 0;
    virtual std::shared_ptr<IVnaControl> control(Key key) = 0;

protected:
    IVna() = default;
    IVna(const IVna&) = default;
    IVna& operator=(const IVna&) = default;
};

// Through it the connector set and the family modules stop the analyzer's running measurement.
struct StopMeasureHandle
{
    IVna* vna = nullptr;
    void stopMeasure() const
    {
        if (vna)
            vna->stopMeasure();
    }
};

// The analyzer object of a model record, subscribed to the manager.
std::unique_ptr<IVna> createVnaObject(std::shared_ptr<internal::DeviceManagerPrivate> manager,
                                      const DeviceSpec* spec, const DeviceId& id);

} // namespace sdk
