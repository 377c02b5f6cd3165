// The analyzer's binary memory taken as a whole: read, write, erase and check it, with progress reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

namespace dud::devices::service {

class IMemoryOperationsControl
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
    class IObserver
    {
    public:
        virtual ~IObserver() = default;
        virtual void onIntegrityCheckProgress(const Progress& progress) = 0;
        virtual void onEraseProgress(const Progress& progress) = 0;
        virtual void onReadProgress(const Progress& progress) = 0;
        virtual void onWriteProgress(const Progress& progress) = 0;
    };

    IMemoryOperationsControl() = default;
    IMemoryOperationsControl(const IMemoryOperationsControl&) = default;
    IMemoryOperationsControl& operator=(const IMemoryOperationsControl&) = default;
    virtual ~IMemoryOperationsControl() {}

    virtual std::expected<std::vector<std::byte>, Error> read() = 0;
    virtual std::expected<void, Error> write(const std::vector<std::byte>& data) = 0;
    virtual std::expected<void, Error> erase() = 0;
    virtual std::expected<void, Error> integrityCheck() = 0;
    // Not owned; an observer added twice hears every report twice; one removal takes all its entries.
    virtual void addObserver(IObserver* observer) = 0;
    virtual void removeObserver(IObserver* observer) = 0;
};

} // namespace dud::devices::service
