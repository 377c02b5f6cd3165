// A low-noise amplifier unit as the device layer offers it: its identity, its gains and filters, its
// external power and its two temperatures. Every call waits for the unit's answer.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace dud::devices {

class ILna
{
public:
    enum class ConnectionState
    {
        Unavailable = 0,
        Available = 1,
        Connecting = 2,
        Connected = 3,
    };
    enum class ErrorCode
    {
        Unknown = 1,
        NotConnected = 2,
        GainNotFound = 3,
        FilterNotFound = 4,
        ExternalSensorNotFound = 5,
        Canceled = 6,
        ReadFailed = 7, // the unit did not answer as it should, or not in time
    };
    template <class T> using Result = std::expected<T, ErrorCode>;

    class IWatcher
    {
    public:
        // Called on the unit's thread or the caller's; every notification has an empty default.
        class IObserver
        {
        public:
            virtual ~IObserver() = default;
            virtual void connectionStateChanged(ConnectionState) {}
            // A failed operation of the unit, in words for the user.
            virtual void errorOccurred(const std::string&) {}
        };

        virtual ~IWatcher() = default;
        virtual void addObserver(IObserver* observer) = 0;
        virtual void removeObserver(IObserver* observer) = 0;
    };

    virtual ~ILna() = default;
    virtual std::unique_ptr<IWatcher> createWatcher() = 0;
    virtual Result<void> connect() = 0;
    virtual void disconnect() = 0;
    virtual ConnectionState connectionState() const = 0;

    virtual std::string modelName() const = 0;
    virtual int serialNumber() const = 0;
    // Gains in dB and filter frequencies in Hz, in the unit's order (while connected).
    virtual Result<std::vector<int>> gains() const = 0;
    virtual Result<std::vector<double>> filterFrequencies() const = 0;
    virtual Result<void> setGain(int gainDb) = 0;
    // The nearest filter above the frequency (the highest when none is above).
    virtual Result<void> setFilterForFrequency(double frequencyHz) = 0;
    virtual Result<void> setExternalPower(bool on) = 0;
    virtual Result<double> internalTemperature() const = 0;
    virtual Result<double> externalTemperature() const = 0;
};

} // namespace dud::devices
