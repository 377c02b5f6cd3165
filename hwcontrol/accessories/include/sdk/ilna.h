// The exported face of one low-noise amplifier unit (LNA): its connection, its gains, filters and external
// power, and its two temperatures. Synchronous operations run on the device's thread while the caller waits;
// callback operations return at once and answer through their callback, once.
#pragma once

#include <sdk/device.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

namespace sdk {

struct LnaProperties
{
    double minFrequency = 0.0;             // Hz
    double maxFrequency = 0.0;             // Hz
    std::vector<int> gains;                // the unit's gain values, in its order
    std::vector<double> filterFrequencies; // Hz, in the unit's order

    friend bool operator==(const LnaProperties&, const LnaProperties&) = default;
};

// Values of the "lna" error category.
enum class LnaError : int
{
    GainNotFound = 1,
    ExternalSensorNotFound = 2,
    NotConnected = 3,
    Cancelled = 4,
    FilterNotFound = 5,
};
std::error_code makeLnaErrorCode(LnaError error);

enum class LnaEvent : std::uint16_t
{
    ConnectRequested = 0x01,
    DisconnectRequested = 0x02,
    TaskQueued = 0x04,
    DeviceAttached = 0x10,
    DeviceDetached = 0x20,
    Failure = 0x40,
};

class ILna
{
public:
    enum class State : std::int32_t
    {
        Detached = 0,
        Attached = 1,
        Connecting = 2,
        Connected = 3,
        Busy = 4,
    };

    // Called on the device thread.
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void stateChanged(State state) = 0;
    };

    using Completion = std::function<void(std::error_code)>;
    using TemperatureCallback = std::function<void(double, std::error_code)>;

    virtual ~ILna() = default;
    virtual void connect(std::function<void(std::error_code)> callback) = 0;
    virtual void disconnect() = 0;
    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
    virtual State state() = 0;
    virtual DeviceId deviceId() = 0;
    // Only while connected (or busy).
    virtual std::optional<LnaProperties> properties() = 0;
    virtual void preset(Completion&& callback) = 0;
    // The nearest filter above the frequency (the highest when none is above).
    virtual void switchFilterForFrequency(double frequency, Completion&& callback) = 0;
    virtual void switchFilterFrequency(double frequency, Completion&& callback) = 0;
    virtual void switchGain(int gain, Completion&& callback) = 0;
    virtual void setExternalPower(bool on, Completion&& callback) = 0;
    virtual void externalTemperature(TemperatureCallback&& callback) = 0;
    virtual void internalTemperature(TemperatureCallback&& callback) = 0;
};

} // namespace sdk
