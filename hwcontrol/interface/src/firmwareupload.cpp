/*
 * Sends a device its images as a series of control requests: the optional preload images in order,
 * then the firmware itself. Each writer cuts its image into chunks and awaits one request before
 * it builds the next. The first error ends the whole upload, so later chunks and images are not
 * sent. The requests carry views into the image bytes, which must stay valid until the upload has
 * ended.
 */
#include <sdk/errorcategories.h>
#include <sdk/firmwareupload.h>
#include <sdk/ivnaio.h>

#include <algorithm>

namespace sdk {

namespace {

IVnaIO::ControlRequest commandRequest(std::uint16_t command, std::uint16_t first, std::uint16_t second,
                                      std::span<const std::uint8_t> bytes)
{
    // The low byte of the command becomes the direction and the high byte the request, so 0x1240
    // would give direction 0x40 and request 0x12.
    return {.direction = static_cast<std::uint8_t>(command & 0xFF),
            .request = static_cast<std::uint8_t>(command >> 8),
            .index = first,
            .value = second,
            .data = bytes};
}

std::span<const std::uint8_t> bytesOf(const ImageData& image)
{
    return image.data ? std::span<const std::uint8_t>(image.data, image.size)
                      : std::span<const std::uint8_t>{};
}

} // namespace

asio::awaitable<std::error_code> writeAdditionalImage(std::uint16_t command, IVnaIO* io,
                                                      std::span<const std::uint8_t> image,
                                                      std::size_t chunkSize)
{
    if (!io)
        co_return makeGeneralErrorCode(6);
    for (std::size_t offset = 0; offset < image.size(); offset += chunkSize) {
        const std::size_t length = std::min(image.size() - offset, chunkSize);
        // Index flags the last chunk and value the first. With 10000 bytes and chunks of 4096 the
        // lengths are 4096, 4096 and 1808 and the pairs (last, first) are (0, 1), (0, 0) and (1,
        // 0); an image that fits into one chunk sends (1, 1). The chunk size must not be 0, or the
        // offset would not advance.
        const std::uint16_t last = offset + length >= image.size() ? 1 : 0;
        const std::uint16_t first = offset == 0 ? 1 : 0;
        if (auto error = co_await io->controlRequest(
                commandRequest(command, last, first, image.subspan(offset, length))))
            co_return error;
    }
    co_return std::error_code{};
}

asio::awaitable<std::error_code> writeMainImage(IVnaIO* io, std::span<const std::uint8_t> image,
                                                std::size_t chunkSize)
{
    if (!io)
        co_return makeGeneralErrorCode(6);
    for (std::size_t offset = 0; offset < image.size(); offset += chunkSize) {
        const std::size_t length = std::min(image.size() - offset, chunkSize);
        // Unlike the preload images, index holds the chunk length here and value the low 16 bits
        // of the offset.
        if (auto error = co_await io->controlRequest(
                commandRequest(kFirmwareImageCommand, static_cast<std::uint16_t>(length),
                               static_cast<std::uint16_t>(offset & 0xFFFF), image.subspan(offset, length))))
            co_return error;
    }
    co_return std::error_code{};
}

asio::awaitable<std::error_code> uploadFirmware(IVnaIO* io, const DeviceSpec& spec)
{
    if (spec.preloadImage1.size > 0) {
        if (auto error =
                co_await writeAdditionalImage(kPreloadImage1Command, io, bytesOf(spec.preloadImage1), 4096))
            co_return error;
    }
    if (spec.preloadImage2.size > 0) {
        if (auto error =
                co_await writeAdditionalImage(kPreloadImage2Command, io, bytesOf(spec.preloadImage2), 4096))
            co_return error;
    }
    co_return co_await writeMainImage(io, bytesOf(spec.firmwareImage), 1024);
}

} // namespace sdk
