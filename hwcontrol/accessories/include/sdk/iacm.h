// The exported face of one automatic calibration module (ACM): its connection, its properties, the port
// states of its switch matrix, its stored standards and characterizations, and the observers that watch it.
// Synchronous operations run on the device's thread while the caller waits; callback operations return at
// once and answer through their callback, once, on the device's thread (on the caller's thread when the
// device is not connected).
#pragma once

#include <sdk/acmportstate.h>
#include <sdk/acmrecords.h>
#include <sdk/device.h>
#include <sdk/ports.h>

#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

namespace sdk {

// Selects the factory characterization.
struct AcmFactoryData
{
};
// Selects user characterization slot `number`, counted from 0.
struct AcmUserData
{
    std::uint32_t number = 0;
};
using AcmCharacterizationSelector = std::variant<AcmFactoryData, AcmUserData>;

struct AcmProperties
{
    std::uint8_t userCharacterizationCount = 0;
    std::map<std::uint8_t, std::vector<AcmPortState>> settableStates;
    std::uint32_t maxPointsCount = 0;
    std::uint32_t maxSegmentsCount = 0;

    friend bool operator==(const AcmProperties&, const AcmProperties&) = default;
};

using AcmPoints = std::vector<std::complex<double>>;
using AcmStandardSet = std::map<PortDirection, AcmPoints>;

struct AcmReflectionStandard
{
    std::uint8_t port = 0;
    AcmPortState state = AcmPortState::Reflection0;
    AcmPoints points;
};

struct AcmThruStandard
{
    std::uint8_t portA = 0;
    std::uint8_t portB = 0;
    AcmStandardSet points; // directions within the pair: 0 stands for portA, 1 for portB
};

// What writeCharacterization stores: every standard has the info's point count.
struct AcmCharacterization
{
    AcmCharacterizationInfo info;
    std::vector<AcmReflectionStandard> reflections;
    std::vector<AcmThruStandard> thrus;
    AcmStandardSet checks; // module port numbers
};

enum class AcmEvent : std::uint16_t
{
    ConnectRequested = 0x01,
    DisconnectRequested = 0x02,
    TaskQueued = 0x04,
    DeviceAttached = 0x10,
    DeviceDetached = 0x20,
    Failure = 0x40,
};

class IAcm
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
    enum class StdMode : std::int32_t
    {
        Stored = 0,
        Thermocompensated = 1,
    };

    // Every call comes on the device thread.
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void stateChanged(State state) = 0;
        virtual void errorOccurred(std::error_code error) = 0;
        virtual void propertiesChanged(const AcmProperties& properties) = 0;
        virtual void temperatureChanged(double celsius) = 0;
    };

    using Completion = std::function<void(std::error_code)>;
    template <typename T> using Callback = std::function<void(T, std::error_code)>;

    virtual ~IAcm() = default;
    virtual void connect(const Completion& completion) = 0;
    virtual void disconnect() = 0;
    virtual std::uint8_t portCount() = 0;
    virtual AcmProperties properties() = 0;
    virtual State state() = 0;
    virtual void portState(std::uint8_t port, Callback<AcmPortState>&& callback) = 0;
    virtual void portStates(Callback<std::map<std::uint8_t, AcmPortState>&&>&& callback) = 0;
    virtual void setState(std::uint8_t port, AcmPortState state, Completion&& callback) = 0;
    virtual void setThru(std::uint8_t portA, std::uint8_t portB, Completion&& callback) = 0;
    virtual void setCheck(Completion&& callback) = 0;
    virtual void setComplexState(const std::map<std::uint8_t, AcmPortState>& states,
                                 Completion&& callback) = 0;
    virtual std::vector<std::map<std::uint8_t, AcmPortState>> complexStates() = 0;
    virtual std::optional<std::map<std::uint8_t, AcmPortState>> complexStateFor(AcmPortState state,
                                                                                std::uint8_t port) = 0;
    virtual void isThermocompensationAvailable(Callback<bool>&& callback) = 0;
    virtual void characterizationInfo(AcmCharacterizationSelector which,
                                      Callback<AcmCharacterizationInfo&&>&& callback) = 0;
    virtual void thermocompensationInfo(Callback<AcmThermocompensationInfo&&>&& callback) = 0;
    virtual void currentTemperature(Callback<double>&& callback) = 0;
    virtual void reflectStd(AcmCharacterizationSelector which, std::uint8_t port, AcmPortState state,
                            StdMode mode, Callback<AcmPoints&&>&& callback) = 0;
    virtual void thruStd(AcmCharacterizationSelector which, std::uint8_t portA, std::uint8_t portB,
                         StdMode mode, Callback<AcmStandardSet&&>&& callback) = 0;
    virtual void checkStd(AcmCharacterizationSelector which, StdMode mode,
                          Callback<AcmStandardSet&&>&& callback) = 0;
    // progress(done, total) after the header and after each block; may be empty.
    virtual void writeCharacterization(AcmUserData slot, AcmCharacterization data,
                                       std::function<void(unsigned int, unsigned int)>&& progress,
                                       Completion&& callback) = 0;
    virtual void eraseCharacterization(AcmUserData slot, Completion&& callback) = 0;
    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
    virtual DeviceId deviceId() = 0;
};

} // namespace sdk
