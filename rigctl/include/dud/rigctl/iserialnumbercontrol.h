// The serial number stored in the analyzer: read it, write a new one with progress reports.
#pragma once

#include <cstdint>
#include <expected>

namespace dud::devices::service {

class ISerialNumberControl
{
public:
    enum class Error : std::int32_t
    {
        Failed = 0,
    };
    struct Progress
    {
        std::uint32_t total = 0;
        std::uint32_t done = 0;
    };
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void onWriteProgress(const Progress& progress) = 0;
    };

    ISerialNumberControl() = default;
    ISerialNumberControl(const ISerialNumberControl&) = default;
    ISerialNumberControl& operator=(const ISerialNumberControl&) = default;
    virtual ~ISerialNumberControl() {}

    virtual std::expected<unsigned int, Error> serialNumber() const = 0;
    virtual std::expected<void, Error> writeSerialNumber(unsigned int serial) = 0;
    // Not owned; an observer added twice hears every report twice; one removal takes all its entries.
    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
};

} // namespace dud::devices::service
