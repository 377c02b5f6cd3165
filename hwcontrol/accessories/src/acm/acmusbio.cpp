#include <sdk/acmcodecs.h>
#include <sdk/acmswitchcodes.h>
#include <sdk/acmusbio.h>
#include <sdk/deviceerrors.h>
#include <sdk/errorcategories.h>
#include <sdk/sleepfor.h>
#include <sdk/timescale.h>
#include <sdk/utils/crc.h>

#include <algorithm>
#include <chrono>

namespace sdk {

namespace {

constexpr std::uint8_t kTemperatureRequest = 1;
constexpr std::uint8_t kReadRequest = 2;
constexpr std::uint8_t kWriteRequest = 3;
constexpr std::uint8_t kStatusRequest = 6;
constexpr std::int64_t kFlashDeadlineMs = 10'000;
constexpr std::int64_t kFlashPollMs = 10;

usb::ControlRequest vendorRequest(int direction, std::uint8_t request, std::uint32_t address)
{
    return {.direction = direction,
            .type = 2,
            .recipient = 0,
            .request = request,
            .index = static_cast<std::uint16_t>(address & 0xFFFF),
            .value = static_cast<std::uint16_t>(address >> 16)};
}

std::error_code statusError(const usb::TransferResult& result)
{
    return makeTransferErrorCode(static_cast<int>(result.status));
}

} // namespace

asio::awaitable<std::expected<std::shared_ptr<usb::UsbDeviceHandle>, std::error_code>>
openDevice(std::shared_ptr<usb::UsbDevice> device)
{
    if (!device)
        co_return std::unexpected(makeUsbErrorCode(6));
    auto handle = co_await device->open();
    if (!handle)
        co_return std::unexpected(makeUsbErrorCode(6));
    if (!co_await handle->claimInterface(0))
        co_return std::unexpected(makeUsbErrorCode(7));
    co_return handle;
}

asio::awaitable<std::error_code> openOnce(const std::shared_ptr<usb::UsbDevice>& device,
                                          std::shared_ptr<usb::UsbDeviceHandle>& handle)
{
    if (handle)
        co_return std::error_code{};
    auto opened = co_await openDevice(device);
    if (!opened)
        co_return opened.error();
    handle = std::move(*opened);
    co_return std::error_code{};
}

AcmUsbIO::AcmUsbIO(const std::shared_ptr<usb::UsbDevice>& device) : m_device(device) {}

std::uint64_t AcmUsbIO::characterizationBlockAddress(std::uint32_t area, std::uint32_t block,
                                                     std::uint32_t points)
{
    return std::uint64_t{area} + 302 + std::uint64_t{block} * (6 * std::uint64_t{points} + 8);
}

asio::awaitable<std::error_code> AcmUsbIO::ensureOpen()
{
    co_return co_await openOnce(m_device, m_handle);
}

asio::awaitable<std::error_code> AcmUsbIO::readMemory(std::uint32_t address, std::span<std::uint8_t> buffer)
{
    // Chunks end on multiples of the chunk size in the module's address space.
    std::size_t offset = 0;
    while (offset < buffer.size()) {
        const std::uint64_t at = std::uint64_t{address} + offset;
        const std::uint64_t end = std::min<std::uint64_t>(at - at % kChunk + kChunk, address + buffer.size());
        const auto count = static_cast<std::size_t>(end - at);
        if (count == 0)
            break;
        usb::ControlRequest request = vendorRequest(0, kReadRequest, static_cast<std::uint32_t>(at));
        request.buffer = buffer.subspan(offset, count);
        const auto result = co_await m_handle->controlTransfer(request, scaledTimeout(kTimeoutMs));
        if (result.status != usb::TransferStatus::Completed)
            co_return statusError(result);
        offset += count;
    }
    co_return std::error_code{};
}

asio::awaitable<std::error_code> AcmUsbIO::writeMemory(std::uint32_t address,
                                                       std::span<const std::uint8_t> data)
{
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::uint64_t at = std::uint64_t{address} + offset;
        const std::size_t count = std::min<std::size_t>(data.size() - offset, kChunk - at % kChunk);
        usb::ControlRequest request = vendorRequest(1, kWriteRequest, static_cast<std::uint32_t>(at));
        request.data = data.subspan(offset, count);
        const auto result = co_await m_handle->controlTransfer(request, scaledTimeout(kTimeoutMs));
        if (result.status != usb::TransferStatus::Completed)
            co_return statusError(result);
        if (result.transferred != static_cast<std::int64_t>(count))
            co_return makeGeneralErrorCode(6);
        if (auto error = co_await waitFlashReady())
            co_return error;
        offset += count;
    }
    co_return std::error_code{};
}

asio::awaitable<std::error_code> AcmUsbIO::waitFlashReady()
{
    const auto deadline = std::chrono::steady_clock::now() + scaledWait(kFlashDeadlineMs);
    for (;;) {
        if (auto error = co_await sleepFor(scaledWait(kFlashPollMs).count()))
            co_return error;
        std::array<std::uint8_t, 2> word{};
        usb::ControlRequest request = vendorRequest(0, kStatusRequest, 0);
        request.buffer = word;
        const auto result = co_await m_handle->controlTransfer(request, scaledTimeout(kTimeoutMs));
        if (result.status != usb::TransferStatus::Completed)
            co_return statusError(result);
        if (result.transferred != 2)
            co_return makeGeneralErrorCode(6);
        if ((word[0] | word[1] << 8) == 0)
            co_return std::error_code{};
        // The deadline is looked at only after a busy answer.
        if (std::chrono::steady_clock::now() > deadline)
            co_return makeAcmErrorCode(7);
    }
}

IAcmUsbIO::Result<std::vector<std::uint8_t>> AcmUsbIO::readCrcBlock(std::uint32_t address, std::size_t size)
{
    std::vector<std::uint8_t> buffer(size + 4, 0);
    if (auto error = co_await readMemory(address, buffer))
        co_return std::unexpected(error);
    if (!utils::crc::checkCrc32(buffer.data(), static_cast<std::uint32_t>(size)))
        co_return std::unexpected(utils::crc::make_error_code(utils::crc::CrcError::Mismatch));
    buffer.resize(size);
    co_return buffer;
}

namespace {

std::vector<std::uint8_t> withCrc(std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> bytes(data.begin(), data.end());
    const std::uint32_t crc =
        utils::crc::calculateCrc32(data.data(), static_cast<std::uint32_t>(data.size()));
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return bytes;
}

} // namespace

asio::awaitable<std::error_code> AcmUsbIO::writeVerifiedBlock(std::uint32_t address,
                                                              std::span<const std::uint8_t> data)
{
    // The record and its CRC are read back whole and compared with what was written: a byte the flash
    // changed is a failed verification, not a damaged record.
    const std::vector<std::uint8_t> written = withCrc(data);
    if (auto error = co_await writeMemory(address, written))
        co_return error;
    std::vector<std::uint8_t> back(written.size(), 0);
    if (auto error = co_await readMemory(address, back))
        co_return error;
    if (back != written)
        co_return makeAcmErrorCode(8);
    co_return std::error_code{};
}

IAcmUsbIO::Result<AcmIdentity> AcmUsbIO::readIdentity()
{
    if (auto error = co_await ensureOpen())
        co_return std::unexpected(error);
    std::vector<std::uint8_t> block(124, 0);
    if (auto error = co_await readMemory(0, block))
        co_return std::unexpected(error);
    AcmIdentity identity;
    for (std::size_t i = 64; i < 72; ++i) {
        if (block[i] < '0' || block[i] > '9') {
            identity.serialNumber = 0;
            break;
        }
        identity.serialNumber = identity.serialNumber * 10 + (block[i] - '0');
    }
    identity.modelId = static_cast<std::uint16_t>(block[72] | block[73] << 8);
    co_return identity;
}

asio::awaitable<std::error_code> AcmUsbIO::setSwitchCode(int code)
{
    if (auto error = co_await ensureOpen())
        co_return error;
    const auto pair = acm::usb::switchCodeRequest(code);
    if (!pair)
        co_return makeAcmErrorCode(2);
    usb::ControlRequest request{.direction = 1, .type = 2, .recipient = 0, .request = pair->request};
    request.value = pair->value;
    request.index = pair->index;
    const auto result = co_await m_handle->controlTransfer(request, scaledTimeout(kTimeoutMs));
    if (result.status != usb::TransferStatus::Completed)
        co_return statusError(result);
    co_return std::error_code{};
}

IAcmUsbIO::Result<AcmCharacterizationInfo> AcmUsbIO::readCharacterizationInfo(std::uint32_t address)
{
    if (auto error = co_await ensureOpen())
        co_return std::unexpected(error);
    const auto header = co_await readCrcBlock(address, kAcmCharacterizationHeaderSize);
    if (!header) {
        if (header.error() == utils::crc::make_error_code(utils::crc::CrcError::Mismatch))
            co_return std::unexpected(makeAcmErrorCode(11));
        co_return std::unexpected(header.error());
    }
    co_return decodeCharacterizationHeader(*header);
}

IAcmUsbIO::Result<AcmThermocompensationInfo> AcmUsbIO::readThermocompensationInfo(std::uint32_t address)
{
    if (auto error = co_await ensureOpen())
        co_return std::unexpected(error);
    const auto header = co_await readCrcBlock(address, kAcmThermocompensationHeaderSize);
    if (!header)
        co_return std::unexpected(header.error());
    co_return decodeThermocompensationHeader(*header);
}

IAcmUsbIO::Result<std::vector<std::complex<double>>>
AcmUsbIO::readCharacterizationBlock(std::uint32_t area, std::uint32_t block, std::uint32_t points)
{
    // A count no module could store, or a block beyond the address space, is refused before any buffer.
    const std::uint64_t address = characterizationBlockAddress(area, block, points);
    if (points > static_cast<std::uint32_t>(kAcmMaxStoredPoints) || address > 0xFFFFFFFFu)
        co_return std::unexpected(makeAcmErrorCode(9));
    if (auto error = co_await ensureOpen())
        co_return std::unexpected(error);
    const auto bytes = co_await readCrcBlock(static_cast<std::uint32_t>(address), acmPointBlockSize(points));
    if (!bytes)
        co_return std::unexpected(bytes.error());
    co_return decodePointBlock(*bytes, points);
}

IAcmUsbIO::Result<IAcmUsbIO::Tables>
AcmUsbIO::readThermocompensationBlock(std::uint32_t area, std::uint32_t block, std::uint32_t points)
{
    if (points == 0)
        co_return std::unexpected(makeGeneralErrorCode(6)); // no phase table to apply
    const std::uint64_t size = acmCoefficientTableSize(points);
    const std::uint64_t address =
        std::uint64_t{area} + 80 + std::uint64_t{block} * (4 * std::uint64_t{points} + 16);
    if (points > static_cast<std::uint32_t>(kAcmMaxStoredPoints) || address + 2 * size + 8 > 0xFFFFFFFFu)
        co_return std::unexpected(makeAcmErrorCode(9));
    if (auto error = co_await ensureOpen())
        co_return std::unexpected(error);
    const auto magnitude = co_await readCrcBlock(static_cast<std::uint32_t>(address), size);
    if (!magnitude)
        co_return std::unexpected(magnitude.error());
    const auto phase = co_await readCrcBlock(static_cast<std::uint32_t>(address + size + 4), size);
    if (!phase)
        co_return std::unexpected(phase.error());
    auto magnitudes = decodeCoefficientTable(*magnitude, points);
    auto phases = decodeCoefficientTable(*phase, points);
    if (!magnitudes || !phases)
        co_return std::unexpected(acmRecordError());
    if (magnitudes->size() != phases->size() || phases->empty())
        co_return std::unexpected(makeGeneralErrorCode(6));
    co_return Tables{std::move(*magnitudes), std::move(*phases)};
}

IAcmUsbIO::Result<double> AcmUsbIO::readTemperature()
{
    if (auto error = co_await ensureOpen())
        co_return std::unexpected(error);
    std::array<std::uint8_t, 2> word{};
    usb::ControlRequest request = vendorRequest(0, kTemperatureRequest, 0);
    request.buffer = word;
    const auto result = co_await m_handle->controlTransfer(request, scaledTimeout(kTimeoutMs));
    if (result.status != usb::TransferStatus::Completed)
        co_return std::unexpected(statusError(result));
    co_return acm::usb::decodeTemperature(word[0], word[1]);
}

asio::awaitable<std::error_code> AcmUsbIO::writeCharacterizationInfo(std::uint32_t address,
                                                                     const AcmCharacterizationInfo& info)
{
    if (auto error = co_await ensureOpen())
        co_return error;
    const AcmCharacterizationHeader header = encodeCharacterizationHeader(info);
    co_return co_await writeVerifiedBlock(address, header);
}

asio::awaitable<std::error_code>
AcmUsbIO::writeCharacterizationBlock(std::uint32_t area, std::uint32_t block, std::uint32_t points,
                                     std::span<const std::complex<double>> data)
{
    const std::uint64_t address = characterizationBlockAddress(area, block, points);
    if (data.size() != points || points > static_cast<std::uint32_t>(kAcmMaxStoredPoints) ||
        address > 0xFFFFFFFFu)
        co_return makeAcmErrorCode(9);
    if (auto error = co_await ensureOpen())
        co_return error;
    const std::vector<std::uint8_t> bytes = encodePointBlock(data);
    co_return co_await writeVerifiedBlock(static_cast<std::uint32_t>(address), bytes);
}

asio::awaitable<std::error_code> AcmUsbIO::eraseCharacterizationInfo(std::uint32_t address)
{
    if (auto error = co_await ensureOpen())
        co_return error;
    const std::vector<std::uint8_t> zeros(kAcmCharacterizationHeaderSize + 4, 0);
    co_return co_await writeMemory(address, zeros);
}

} // namespace sdk
