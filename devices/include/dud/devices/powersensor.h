// A power sensor as the device layer offers it.
#pragma once

#include <QString>

#include <expected>
#include <memory>
#include <string>

namespace dud::devices {

struct PowerSensorInfo
{
    int kind = 0; // the sensor family, 0 to 2
    std::string modelName;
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
        Connected = 2
    };
    enum class ErrorCode
    {
        Failed = 0,
        NotConnected = 1,
        Busy = 2,
        Canceled = 3
    };

    class IWatcher
    {
    public:
        class IObserver
        {
        public:
            virtual ~IObserver() = default;
            // May be called from any thread.
            virtual void stateChanged(State state) = 0;
        };

        virtual ~IWatcher() = default;
        virtual void addObserver(IObserver* observer) = 0;
        virtual void removeObserver(IObserver* observer) = 0;
    };

    virtual ~IPowerSensor() = default;
    virtual std::unique_ptr<IWatcher> createWatcher() = 0;
    virtual PowerSensorInfo info() const = 0;
    virtual State state() const = 0;
    virtual std::expected<void, ErrorCode> connect() = 0;
    virtual std::expected<void, ErrorCode> disconnect() = 0;
    virtual std::expected<void, ErrorCode> zero() = 0;
    // The power reading at a frequency, in watts.
    virtual std::expected<double, ErrorCode> measure(double frequencyHz) = 0;
    // The analyzer port (from 0) the sensor is known to terminate, as the simulation bench cables its
    // sensors; -1 when it is attached to no port or nothing tells (a sensor on a real bench). Any thread.
    virtual int terminatedPort() const { return -1; }
    // The largest power (W) the sensor may read with nothing at its input while it is not zeroed,
    // and whether it has been zeroed since it was connected; 0 when nothing tells (its offset is then
    // taken as of no weight). Any thread.
    virtual double zeroOffsetWatts() const { return 0.0; }
    virtual bool isZeroed() const { return false; }
};

// What the user is told of a failed reading (`zeroing` false) or zeroing of a sensor.
QString powerSensorFaultText(IPowerSensor::ErrorCode error, bool zeroing);

} // namespace dud::devices
