/*
 * Lists the USB identities a device can take and writes a chosen one to its memory as a small
 * record. The list is drawn from the device registry, keeping specs whose record would lie in the
 * same kind of memory. A write runs as a coroutine on the executor: it reads the device's serial
 * number, builds the record around it and stores it at an address picked from the device's
 * capabilities. It needs both an io and a spec.
 */
#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>
#include <sdk/executesync.h>
#include <sdk/fy/fyflashimage.h>
#include <sdk/idevicebinder.h>
#include <sdk/memoryusbidcontrol.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/vnadevicefactory.h>

#include <cstdio>
#include <cstring>

namespace sdk::service {

namespace {

// One filled set is enough, either the one before or the one after the firmware load.
bool carriesUsbIds(const DeviceSpec& spec)
{
    return spec.usbIdsBeforeFirmware != UsbIds{} || spec.usbIdsAfterFirmware != UsbIds{};
}

// Vendor, product and release are taken from the set before the firmware load. A null spec, or one
// without ids, gives a default UsbId.
UsbId usbIdOf(const DeviceSpec* spec)
{
    if (!spec || !carriesUsbIds(*spec))
        return {};
    return {spec->usbIdsBeforeFirmware.vendorId,
            spec->usbIdsBeforeFirmware.productId,
            spec->usbIdsBeforeFirmware.release,
            spec->model,
            spec->hardwareRevision,
            spec->minFrequency,
            spec->maxFrequency};
}

// The capability bits the record's place depends on: 0x10 and 0x20.
std::uint8_t memoryBits(const DeviceSpec& spec)
{
    const DeviceCapabilities capabilities(spec);
    return static_cast<std::uint8_t>((capabilities.qa ? 0x10 : 0) | (capabilities.fy ? 0x20 : 0));
}

// Low byte first: 0x1234 is stored as 34 12.
void putWord16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

// Layout: magic at 0, vendor at 4, product at 6, eight serial digits at 8 and release at 16, with
// the numbers stored low byte first.
std::array<std::uint8_t, kUsbIdRecordSize - 4>
makeUsbIdRecord(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t release, std::uint32_t serial)
{
    std::array<std::uint8_t, kUsbIdRecordSize - 4> record{};
    for (int i = 0; i < 4; ++i)
        record[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kUsbIdRecordMagic >> (8 * i));
    putWord16(&record[4], vendorId);
    putWord16(&record[6], productId);
    // At least eight digits, of which the first eight are kept.
    char digits[16];
    // Serial 1234567 becomes "01234567", while 1234567890 is cut to "12345678". The buffer has
    // room for the ten digits of the largest value, and the closing zero is not copied into the
    // record.
    std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(serial));
    std::memcpy(&record[8], digits, 8);
    putWord16(&record[16], release);
    return record;
}

// Bit 0x20 is tested first, so it decides when both bits are set. A spec with neither bit gets 0.
std::uint32_t usbIdRecordAddress(const DeviceSpec& spec)
{
    const std::uint8_t bits = memoryBits(spec);
    if (bits & 0x20)
        return 0xFDFC0;
    if (bits & 0x10)
        return 0xF7FC0;
    return 0;
}

QaMemoryUsbIdControlImpl::QaMemoryUsbIdControlImpl(asio::any_io_executor executor, IVnaIO* io,
                                                   const DeviceSpec* spec)
    : m_executor(std::move(executor)), m_io(io), m_spec(spec)
{}

bool QaMemoryUsbIdControlImpl::isAvailable() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_io != nullptr; });
}

void QaMemoryUsbIdControlImpl::setIo(IVnaIO* io)
{
    executeSync(m_executor, weak_from_this(), [this, io] {
        if (io != m_io)
            m_io = io;
    });
}

// Needs no hop to the executor, because no method here changes m_spec after construction.
UsbId QaMemoryUsbIdControlImpl::usbId() const
{
    return usbIdOf(m_spec);
}

std::vector<UsbId> QaMemoryUsbIdControlImpl::supportedUsbIds() const
{
    std::vector<UsbId> ids;
    if (!m_spec || !carriesUsbIds(*m_spec))
        return ids;
    const std::uint8_t ownBits = memoryBits(*m_spec);
    for (const DeviceSpec* spec : deviceSpecRegistry().records()) {
        if (!spec || !carriesUsbIds(*spec))
            continue;
        // Drops the device's own entry and any other spec with the same ids, since writing those
        // would change nothing in the list's terms.
        if (spec->usbIdsBeforeFirmware == m_spec->usbIdsBeforeFirmware)
            continue;
        // Different bits would mean another record address, so such a spec is no choice for this
        // device.
        if (memoryBits(*spec) != ownBits)
            continue;
        ids.push_back(usbIdOf(spec));
    }
    return ids;
}

void QaMemoryUsbIdControlImpl::writeUsbIds(const UsbId& ids, std::function<void(std::error_code)> callback)
{
    // The fields are copied because ids is a reference that may be gone when the coroutine runs.
    // The other members of UsbId are not part of the record.
    const std::uint16_t vendorId = ids.vendorId;
    const std::uint16_t productId = ids.productId;
    const std::uint16_t release = ids.release;
    spawnDetached(
        m_executor, weak_from_this(),
        [this, vendorId, productId, release, callback = std::move(callback)]() -> asio::awaitable<void> {
            std::error_code result;
            // Exceptions are turned into io_error so that the callback is still called.
            try {
                result = co_await writeRecord(vendorId, productId, release);
            } catch (const std::exception&) {
                result = std::make_error_code(std::errc::io_error);
            }
            if (callback)
                callback(result);
        });
}

asio::awaitable<std::error_code>
QaMemoryUsbIdControlImpl::writeRecord(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t release)
{
    if (!m_io)
        co_return std::make_error_code(std::errc::not_connected);
    if (!m_spec)
        co_return std::make_error_code(std::errc::not_supported);
    // Keeps one io for the serial read, the prepare request and the write, even if setIo runs
    // between them.
    IVnaIO* io = m_io;
    const auto reader = vnaDeviceFactory().createSerialReader(io, m_spec);
    const SerialNumberResult serial = co_await reader->readSerialNumber();
    // No serial number (a failed read, or the 0 of an erased memory) writes nothing: the record would
    // carry a wrong identity.
    if (!serial || *serial == 0)
        co_return std::make_error_code(std::errc::io_error);
    const auto record = makeUsbIdRecord(vendorId, productId, release, *serial);
    // Only specs with bit 0x20 need this request before the write, and its failure ends the job
    // with no record written. It comes after the serial number check, so a device without a number
    // is not prepared for nothing.
    if (memoryBits(*m_spec) & 0x20) {
        if (const auto error = co_await fy::sendFlashPrepareRequest(io))
            co_return error;
    }
    VnaBinaryMemory memory(io);
    co_return co_await fy::writeCheckedBlock(&memory, nullptr, usbIdRecordAddress(*m_spec), record);
}

} // namespace sdk::service
