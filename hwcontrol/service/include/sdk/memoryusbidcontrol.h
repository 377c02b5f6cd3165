// The service control of the USB identity record that the Qa and FY analyzers keep in their memory: the
// device's own identity, the identities it may be given, and the write of a new record.
#pragma once

#include <sdk/devicespec.h>
#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaIO;

namespace service {

inline constexpr Key kMemoryUsbIdControlKey = 0x8bba7f494ad7c259ULL;

// A model's USB identity and what goes with it.
struct UsbId
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t release = 0;
    Model model;
    std::int32_t hardwareRevision = 1;
    double minFrequency = 0.0;
    double maxFrequency = 0.0;

    friend bool operator==(const UsbId&, const UsbId&) = default;
};

class IMemoryUsbIdControl : public virtual IVnaControl
{
public:
    // The device's identity (zeros, no model and revision 1 for a model without USB ids).
    virtual UsbId usbId() const = 0;
    // The identities of the registry's models that this device can be given, in registry order.
    virtual std::vector<UsbId> supportedUsbIds() const = 0;
    // Writes the identity record with these ids (vendor, product and release are used); calls back once on
    // the device thread.
    virtual void writeUsbIds(const UsbId& ids, std::function<void(std::error_code)> callback) = 0;
};

// The 64-byte record: magic, vendor, product, eight serial digits, release, zeros and the CRC-32 of the rest.
inline constexpr std::size_t kUsbIdRecordSize = 64;
inline constexpr std::uint32_t kUsbIdRecordMagic = 0xAA556382;
// The record without its CRC (bytes 0..59).
std::array<std::uint8_t, kUsbIdRecordSize - 4>
makeUsbIdRecord(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t release, std::uint32_t serial);
// Where the record lives: 0xFDFC0 with capability bit 0x20, 0xF7FC0 with bit 0x10, else 0.
std::uint32_t usbIdRecordAddress(const DeviceSpec& spec);

class QaMemoryUsbIdControlImpl final : public IMemoryUsbIdControl,
                                       public std::enable_shared_from_this<QaMemoryUsbIdControlImpl>
{
public:
    QaMemoryUsbIdControlImpl(asio::any_io_executor executor, IVnaIO* io, const DeviceSpec* spec);

    bool isAvailable() const override;
    UsbId usbId() const override;
    std::vector<UsbId> supportedUsbIds() const override;
    void writeUsbIds(const UsbId& ids, std::function<void(std::error_code)> callback) override;
    // The device's I/O after an attach or a detach (synchronous on the device executor).
    void setIo(IVnaIO* io);

private:
    // The serial number read from the device, the unlock on the FY models, then the record with its CRC-32.
    // A serial number that cannot be read ends with io_error before anything is written.
    asio::awaitable<std::error_code> writeRecord(std::uint16_t vendorId, std::uint16_t productId,
                                                 std::uint16_t release);

    asio::any_io_executor m_executor;
    IVnaIO* m_io;
    const DeviceSpec* m_spec;
};

} // namespace service
} // namespace sdk
