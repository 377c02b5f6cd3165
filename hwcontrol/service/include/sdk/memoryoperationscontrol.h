// The service control over the analyzer's binary memory: read, rewrite, erase and test the service area
// as a whole. The Ravuvi and ZE3146 devices hand out the R2I4 form, the Qa and FY devices the Qa form;
// they differ in the address range and in the write unlock of their memory object.
#pragma once

#include <sdk/devicetraits.h>
#include <sdk/ivnacontrol.h>
#include <sdk/vnabinarymemory.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaIO;
struct DeviceSpec;

namespace service {

inline constexpr Key kMemoryOperationsControlKey = 0x5d412bfd18b02258ULL;

// A span of device addresses, end exclusive; usable when begin < end.
struct AddressRange
{
    std::uint32_t begin = 0;
    std::uint32_t end = 0;

    bool usable() const { return begin < end; }
    std::uint32_t size() const { return usable() ? end - begin : 0; }
};

class IMemoryOperationsControl : public virtual IVnaControl
{
public:
    // Progress of the running operation, (done, total), on the device thread.
    class IObserver
    {
    public:
        virtual ~IObserver() = default;
        virtual void onReadProgress(std::uint32_t done, std::uint32_t total) = 0;
        virtual void onWriteProgress(std::uint32_t done, std::uint32_t total) = 0;
        virtual void onEraseProgress(std::uint32_t done, std::uint32_t total) = 0;
        virtual void onIntegrityCheckProgress(std::uint32_t done, std::uint32_t total) = 0;
    };
    using ReadCallback = std::function<void(std::vector<std::byte>, std::error_code)>;
    using ResultCallback = std::function<void(std::error_code)>;

    // Each returns at once and calls back once, on the device thread.
    virtual void read(ReadCallback callback) = 0;
    virtual void write(std::vector<std::byte> data, ResultCallback callback) = 0;
    virtual void erase(ResultCallback callback) = 0;
    virtual void integrityCheck(ResultCallback callback) = 0;
    // Not owned; the same observer may be added more than once, and one removal takes all its entries.
    virtual void addObserver(IObserver* observer) = 0;
    virtual void removeObserver(IObserver* observer) = 0;
    virtual std::uint32_t beginAddress() const = 0;
    virtual std::uint32_t endAddress() const = 0;

protected:
    // A fresh memory object over the control's I/O, for one operation (or one block of a check).
    virtual std::unique_ptr<IVnaBinaryMemory> createBinaryMemory() const = 0;
};

// The block of an integrity check filled with its own addresses: each little-endian 16-bit word at an even
// offset i holds the low byte of a + i and bits 8..15 of a + i + 1; an odd last byte stays 0.
std::vector<std::uint8_t> makeAddressPattern(std::uint32_t address, std::size_t size);

// The memory-operations control over one address range of the binary memory. One operation runs at a
// time; a second one started while the first runs is refused with device_or_resource_busy.
class BinaryMemoryOperationsControl : public IMemoryOperationsControl,
                                      public std::enable_shared_from_this<BinaryMemoryOperationsControl>
{
public:
    // Size of the blocks of the integrity check.
    static constexpr std::uint32_t kCheckBlock = 4096;

    BinaryMemoryOperationsControl(asio::any_io_executor executor, IVnaIO* io, const DeviceSpec* spec);

    bool isAvailable() const override;
    void read(ReadCallback callback) override;
    void write(std::vector<std::byte> data, ResultCallback callback) override;
    void erase(ResultCallback callback) override;
    void integrityCheck(ResultCallback callback) override;
    void addObserver(IObserver* observer) override;
    void removeObserver(IObserver* observer) override;
    // The device's I/O after an attach or a detach (synchronous on the device executor).
    void setIo(IVnaIO* io);
    // The I/O the control holds (synchronous on the device executor).
    IVnaIO* io() const;

protected:
    std::unique_ptr<IVnaBinaryMemory> createBinaryMemory() const override;
    const DeviceSpec* spec() const { return m_spec; }
    IVnaIO* currentIo() const { return m_io; }

private:
    enum class Kind
    {
        Read,
        Write,
        Erase,
        Check
    };
    // Runs one operation on the device executor: the availability and busy checks, then the coroutine of
    // `body()`, whose result (or the failure that kept it from one) goes to `deliver` once.
    template <typename Body, typename Deliver> void start(Body body, Deliver deliver);
    void notify(Kind kind, std::uint32_t done, std::uint32_t total) const;

    asio::awaitable<std::expected<std::vector<std::byte>, std::error_code>> runRead();
    asio::awaitable<std::error_code> runWrite(const std::vector<std::byte>& data);
    asio::awaitable<std::error_code> runErase();
    asio::awaitable<std::error_code> runIntegrityCheck();

    const DeviceSpec* m_spec;
    asio::any_io_executor m_executor;
    IVnaIO* m_io;
    std::vector<IObserver*> m_observers;
    bool m_busy = false;
};

// The Ravuvi and ZE3146 form: from 0 to the model's memory limit − 1, writes opened by the write-enable
// request before each chunk.
class R2I4MemoryOperationsControlImpl final : public BinaryMemoryOperationsControl
{
public:
    R2I4MemoryOperationsControlImpl(asio::any_io_executor executor, IVnaIO* io, const DeviceSpec* spec);
    std::uint32_t beginAddress() const override;
    std::uint32_t endAddress() const override;

protected:
    std::unique_ptr<IVnaBinaryMemory> createBinaryMemory() const override;
};

// The Qa and FY form: the range follows the model's capability bits (0x10: 0x1000 up to 0x40000, or 0x80000
// at revisions 3 and 5; 0x20: 0 up to 0xFDFC0; neither: empty).
class QaMemoryOperationsControlImpl final : public BinaryMemoryOperationsControl
{
public:
    QaMemoryOperationsControlImpl(asio::any_io_executor executor, IVnaIO* io, const DeviceSpec* spec);
    std::uint32_t beginAddress() const override;
    std::uint32_t endAddress() const override;

private:
    AddressRange m_range;
};

} // namespace service
} // namespace sdk
