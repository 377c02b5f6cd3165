// A power sensor as the library hands it out: its description, its state, and the operations that open,
// zero and read it.
#pragma once
#include <expected>
#include <string>

namespace sdk::powersensors {

enum class SensorKind
{
    RS_NRPxx = 0,
    Keysight_U848x = 1,
    Keysight_U20xx = 2,
};

struct PowerSensorInfo
{
    SensorKind kind = SensorKind::RS_NRPxx;
    std::string model;
    std::string serialNumber;
    std::string manufacturer;
};

class IPowerSensor
{
public:
    enum class State
    {
        NotAvailable = 0,
        ReadyForConnect = 1,
        Connected = 2,
    };
    enum class ErrorCode
    {
        Failed = 0,
        NotConnected = 1,
        Locked = 2, // the instrument is held elsewhere
    };
    class IObserver
    {
    public:
        virtual ~IObserver() = default;
        virtual void onStateChanged(State state) = 0;
    };

    virtual ~IPowerSensor() = default;
    virtual PowerSensorInfo info() const = 0;
    virtual State state() const = 0;
    virtual std::expected<void, ErrorCode> open() = 0;
    virtual std::expected<void, ErrorCode> close() = 0;
    virtual std::expected<bool, ErrorCode> isOpen() = 0;
    virtual std::expected<void, ErrorCode> zero() = 0;
    // The power in watts at a frequency in hertz.
    virtual std::expected<double, ErrorCode> measure(double frequency) = 0;
    virtual std::expected<void, ErrorCode> addObserver(IObserver* observer) = 0;
    virtual std::expected<void, ErrorCode> removeObserver(IObserver* observer) = 0;
};

} // namespace sdk::powersensors
